// The tray item and its popup through the real launcher controller: showing and hiding the item, a fresh
// popup at each opening, the pinned list's height, the search entry's mark, and where each entry sends the
// user.
#include "app/kit/KitWidgets.h"
#include "app/launcher/ClipsView.h"
#include "app/launcher/LumaroStatusItem.h"
#include "app/model/Settings.h"
#include "app/monitor/PulseScript.h"
#include "app/shell/WindowTestSupport.h"

#include <QAccessible>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>

namespace veldmark::test {
namespace {

using Tool = InventoryOverview::Tool;

// Most tests connect the controller without opening the window, so a request made from the popup
// stays pending where it can be read. The popup's content is built for each opening and goes after
// closing, so pointers into it hold for one opening only. Clock and meter readings come from the
// test, which decides when time passes and what is measured.
class TrayItem : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A desktop with a tray to hold the item; the offscreen platform has none.
        LumaroStatusItem::setTrayAvailableOverride(true);
        // Set before a popup opens, so that its first readings already come from the script.
        launcher().setPulseSource(m_clock, m_script->readers());
        // Replaces quitting with a counter, so the test process lives on. It also notes whether
        // the popup was visible at the moment of the call, which could not be learned afterwards.
        item().setTerminate([this] {
            ++m_terminated;
            m_popoverOpenAtQuit = item().popover()->isVisible();
        });
    }

    void TearDown() override {
        LumaroStatusItem::setTrayAvailableOverride(std::nullopt);
        WindowTest::TearDown();
    }

    LumaroStatusItem& item() { return launcher().statusItem(); }
    // Connects the controller as the window would, without opening the window: requests stay pending.
    void connectOnly() { launcher().connect([] {}); }
    // Opens the popup only when it is hidden, because toggle would close an open one. On an open
    // popup it just lets pending events run. The reference returned is good until the popup
    // closes.
    LumaroMenu& openMenu() {
        if (!item().popover()->isVisible()) {
            item().toggle();
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(item().popover()));
        settleEvents();
        return *item().menu();
    }
    // Searches the present menu at each call, since an entry from an earlier opening belongs to
    // content that is gone.
    template <typename T = QAbstractButton>
    T* entry(const QString& name) {
        return item().menu()->findChild<T*>(name);
    }
    // Counts the icons owned by the status item, which shows up a duplicate or a leftover that
    // item() would not reveal.
    int trayIcons() { return int(item().findChildren<QSystemTrayIcon*>().size()); }

    std::shared_ptr<PulseScript> m_script = std::make_shared<PulseScript>();
    int m_terminated = 0;
    bool m_popoverOpenAtQuit = false;
};

TEST_F(TrayItem, TheFirstConnectShowsTheItemAndTheSettingFollows) {
    EXPECT_FALSE(item().item()) << "nothing in the tray before the window connects";
    // A toggle before the connection must do nothing, as there is no icon to open from.
    item().toggle();
    EXPECT_FALSE(item().popover()->isVisible());
    connectOnly();
    ASSERT_TRUE(item().item());
    EXPECT_EQ(item().item()->toolTip(), QStringLiteral("Lumaro"));
    item().setVisible(true);
    EXPECT_EQ(trayIcons(), 1) << "showing twice makes one item";

    launcher().setMenuVisible(false);
    EXPECT_FALSE(item().item());
    EXPECT_EQ(Settings::shared().storedBool(Settings::kMenuBar), false);
    launcher().setMenuVisible(true);
    EXPECT_TRUE(item().item());
    // Hiding and showing again leaves no old icon behind beside the new one.
    EXPECT_EQ(trayIcons(), 1);
}

TEST_F(TrayItem, TheSettingsSwitchShowsAndHidesTheItem) {
    open();
    ASSERT_TRUE(item().item());
    window().showSetup(false);
    settleEvents();
    auto* toggle = window().findChild<QAbstractButton*>(QStringLiteral("launcherSetup.menuBar"));
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(toggle->isEnabled());
    EXPECT_TRUE(toggle->isChecked());
    // A click passes through the switch's own signals, so this covers the way from the form to the
    // controller, the tray and the stored setting.
    toggle->click();
    settleEvents();
    EXPECT_FALSE(launcher().menuVisible());
    EXPECT_FALSE(item().item());
    EXPECT_EQ(Settings::shared().storedBool(Settings::kMenuBar), false);
    toggle->click();
    settleEvents();
    EXPECT_TRUE(item().item());
    EXPECT_TRUE(toggle->isChecked());
}

TEST_F(TrayItem, HidingTheItemClosesAnOpenPopupFirst) {
    connectOnly();
    openMenu();
    ASSERT_TRUE(item().popover()->isVisible());
    item().setVisible(false);
    EXPECT_FALSE(item().popover()->isVisible());
    EXPECT_FALSE(item().item());
    // The popup is hidden at once, but its content is checked only after events have run, as its
    // removal may be deferred.
    settleEvents();
    EXPECT_FALSE(item().menu()) << "the content goes with the closed popup";
    item().toggle();
    EXPECT_FALSE(item().popover()->isVisible()) << "no item, no popup";
}

TEST_F(TrayItem, AClickOnTheIconWhileOpenOnlyClosesThePopup) {
    connectOnly();
    openMenu();
    // The click lands outside the popup first, which closes it; then the icon reports it.
    item().popover()->hide();
    // The popup is already hidden when this arrives, so a plain toggle would open it again. It has
    // to be swallowed, and only this one: the next toggle follows immediately and must open.
    item().toggle();
    EXPECT_FALSE(item().popover()->isVisible());
    item().toggle();
    EXPECT_TRUE(item().popover()->isVisible()) << "the next click opens it again";
}

TEST_F(TrayItem, AReopenedPopupStartsFromNoReadings) {
    connectOnly();
    // 426 of 1000 is 42.6 percent, which meter 1 shows rounded as "43%".
    m_script->setMemory(426, 1000);
    LumaroMenu* menu = &openMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_script->readings() > 0; }, 5000));
    // Readings run on the thread pool. Draining it makes sure they are finished, and settling the
    // events then brings their results to the menu.
    QThreadPool::globalInstance()->waitForDone();
    settleEvents();
    EXPECT_EQ(menu->meterText(0), QStringLiteral("—"));
    EXPECT_FALSE(menu->meterHasValue(0)) << "an indeterminate bar";
    EXPECT_EQ(menu->meterText(1), QStringLiteral("43%"));
    // Meter 0 has nothing to show from the first reading, while meter 1 already does. It gains a
    // value only once the clock has moved on.
    m_clock->advance(0.8);
    QTRY_VERIFY(menu->meterHasValue(0));

    item().toggle();
    EXPECT_FALSE(item().popover()->isVisible());
    // Taken after closing, as the base for the comparison below.
    const int taken = m_script->readings();
    // Far more than the 0.8 that was enough for new readings while the popup was open. Draining
    // the pool afterwards makes a late reading count too.
    m_clock->advance(10);
    QThreadPool::globalInstance()->waitForDone();
    settleEvents();
    EXPECT_EQ(m_script->readings(), taken) << "a closed popup takes no readings";

    // Toggled directly and not through openMenu(), which settles events and could let the first
    // new reading in before the meters are checked. The dashes show that the earlier 43% was not
    // carried over.
    item().toggle();
    menu = item().menu();
    ASSERT_TRUE(menu);
    for (int meter = 0; meter < 3; ++meter) {
        SCOPED_TRACE(meter);
        EXPECT_EQ(menu->meterText(meter), QStringLiteral("—"));
        EXPECT_FALSE(menu->meterHasValue(meter));
    }
}

TEST_F(TrayItem, ReadingErrorsShowAsOneLine) {
    connectOnly();
    // Must come before the opening, so that the first readings already fail.
    m_script->failAll();
    LumaroMenu& menu = openMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.readings().errors.isEmpty(); }, 5000));
    auto* errors = menu.findChild<KitLabel*>(QStringLiteral("menu.errors"));
    EXPECT_TRUE(errors->isVisible());
    // Three errors become one text with two separators.
    EXPECT_EQ(errors->fullText(), menu.readings().errors.join(QStringLiteral(" · ")));
    EXPECT_EQ(menu.readings().errors.size(), 3);
}

TEST_F(TrayItem, ThePinnedListIsThirtyPointsARowUpToSix) {
    connectOnly();
    struct Case {
        const char* name;
        QString stored;
        // Rows left once memory and collections are taken out, as neither gets a row here:
        // "memory,collections,shell" leaves 1.
        int rows; // 0: no list
        bool scrolls;
    };
    const QList<Case> cases{
        {"the default", Settings::kPinnedToolsDefault, 5, false},
        {"memory, collections and one", QStringLiteral("memory,collections,shell"), 1, false},
        {"six", QStringLiteral("applications,shell,assistant,projects,history,clips"), 6, false},
        {"seven", QStringLiteral("applications,shell,assistant,projects,history,clips,startup"), 7, true},
        {"none", QString(), 0, false},
        {"only memory and collections", QStringLiteral("memory,collections"), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings::shared().setPinnedTools(c.stored);
        LumaroMenu& menu = openMenu();
        if (c.rows == 0) {
            EXPECT_FALSE(menu.pinnedList());
            EXPECT_FALSE(menu.pinnedDivider());
        } else {
            ASSERT_TRUE(menu.pinnedList());
            EXPECT_TRUE(menu.pinnedDivider());
            // Thirty a row with a ceiling at six: five rows give 150, six give 180, and seven
            // would need 210 but stay at 180.
            EXPECT_EQ(menu.pinnedList()->height(), std::min(30 * c.rows, 180));
            // Rows beyond the visible height still exist in the scrolled content, so seven pins
            // give seven buttons.
            EXPECT_EQ(menu.pinnedList()->widget()->findChildren<QAbstractButton*>().size(), c.rows);
            // A scroll bar's maximum is above zero only when the content is taller than the view,
            // as 210 is in 180.
            EXPECT_EQ(menu.pinnedList()->verticalScrollBar()->maximum() > 0, c.scrolls);
        }
        EXPECT_EQ(menu.width(), LumaroMenu::kWidth);
        // Closes the popup so that the next case gets newly built content; openMenu() would
        // otherwise hand back the open one.
        item().toggle();
    }
    // The list follows a change of the pins while the popup is open.
    Settings::shared().setPinnedTools(QStringLiteral("shell"));
    LumaroMenu& menu = openMenu();
    Settings::shared().setPinnedTools(QStringLiteral("shell,assistant"));
    settleEvents();
    // Asked for again after the change, because the list may have been rebuilt. Two pins at 30
    // give the 60 below.
    ASSERT_TRUE(menu.pinnedList());
    EXPECT_EQ(menu.pinnedList()->height(), 60);
}

TEST_F(TrayItem, TheAppIconIsPaintedOffTheAccessibilityBus) {
    connectOnly();
    LumaroMenu& menu = openMenu();
    settleEvents();
    // Nothing on the bus is a picture: the icon only decorates the title beside it.
    QList<QAccessibleInterface*> open{QAccessible::queryAccessibleInterface(&menu)};
    // Walks the whole accessible tree under the popup, taking the last node added and adding its
    // children, until none is left. A picture nested at any depth would be found.
    while (!open.isEmpty()) {
        QAccessibleInterface* node = open.takeLast();
        ASSERT_NE(node, nullptr);
        EXPECT_NE(node->role(), QAccessible::Graphic);
        for (int i = 0; i < node->childCount(); ++i) {
            open.append(node->child(i));
        }
    }
    // It is still drawn: the corner of the popup where it sits is not one flat colour.
    const QImage picture = menu.grab(QRect(14, 14, 30, 30)).toImage();
    // A set keeps each colour once, so a plain background would leave a single entry however many
    // pixels are read.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            colours.insert(picture.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 4);
    item().toggle();
}

TEST_F(TrayItem, TheSearchEntryShowsTheKeyOrTheWarning) {
    connectOnly();
    // At first the key is held and there is no error, which gives the keycap.
    EXPECT_EQ(openMenu().searchMark(), QStringLiteral("keycap"));
    // The combination must be marked as taken before select() tries to hold it.
    m_hotKeys->takenElsewhere.append(*LauncherShortcuts::combination(LauncherShortcut::controlOptionP));
    launcher().select(LauncherShortcut::controlOptionP);
    ASSERT_TRUE(launcher().error());
    settleEvents();
    // Reads the menu that is already open, without another toggle, so the mark must have changed
    // in place.
    EXPECT_EQ(item().menu()->searchMark(), QStringLiteral("warning")) << "the open popup follows the controller";
    launcher().select(LauncherShortcut::disabled);
    settleEvents();
    EXPECT_EQ(item().menu()->searchMark(), QString()) << "no key, no error: no mark";
    item().toggle();
}

TEST_F(TrayItem, EachEntryClosesThePopupThenSendsItsRequest) {
    Settings::shared().setPinnedTools(QStringLiteral("clips"));
    connectOnly();
    using Destination = LauncherController::Destination;
    // A tool request carries which tool is meant, so the kind alone is not enough: a request for
    // another tool has to fail.
    const auto isTool = [](Tool tool) {
        return [tool](const Destination& d) {
            const auto* request = std::get_if<Destination::Tool>(&d.value);
            return request && request->tool == tool;
        };
    };
    // The sample is used only for its type, and its value is not compared.
    const auto is = [](auto sample) {
        return [](const Destination& d) { return std::holds_alternative<decltype(sample)>(d.value); };
    };
    struct Case {
        const char* name;
        QString entry;
        // Says whether a pending request is the one this entry should send.
        std::function<bool(const Destination&)> sent;
    };
    const QList<Case> cases{
        {"首页", QStringLiteral("menu.home"), is(Destination::Home{})},
        {"启动器设置", QStringLiteral("menu.settings"), is(Destination::Settings{})},
        {"浏览文件", QStringLiteral("menu.files"), is(Destination::Files{})},
        {"添加扫描目录", QStringLiteral("menu.addFolder"), is(Destination::AddFolder{})},
        {"使用引导", QStringLiteral("menu.welcome"), is(Destination::Welcome{})},
        {"a pinned tool", QStringLiteral("menu.tool.clips"), isTool(Tool::clips)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openMenu();
        bool closedFirst = false;
        // The signal fires as the request is made, so the lambda sees whether the popup was
        // already hidden then. If no signal comes, the flag stays false and the test fails. The
        // menu is the connection's context, so the connection ends with the content of this
        // opening and does not reach the next case.
        QObject::connect(&launcher(), &LauncherController::requestIDChanged, item().menu(),
                         [&] { closedFirst = !item().popover()->isVisible(); });
        QTest::mouseClick(entry(c.entry), Qt::LeftButton);
        EXPECT_FALSE(item().popover()->isVisible());
        EXPECT_TRUE(closedFirst);
        // The request is still here because connectOnly() installed a handler that does nothing
        // with it.
        ASSERT_TRUE(launcher().pending());
        EXPECT_TRUE(c.sent(*launcher().pending()));
        // Removed so that the next case cannot pass on a request left from this one.
        launcher().takePending();
        settleEvents();
    }

    openMenu();
    QTest::mouseClick(entry(QStringLiteral("menu.search")), Qt::LeftButton);
    EXPECT_FALSE(item().popover()->isVisible());
    EXPECT_TRUE(launcher().panel()) << "the search panel opens";
    // Closes the search panel again before the popup is opened for the last entry.
    launcher().toggleSearch();

    openMenu();
    QTest::mouseClick(entry(QStringLiteral("menu.quit")), Qt::LeftButton);
    EXPECT_EQ(m_terminated, 1);
    // The value comes from the terminate callback, so it tells the popup's state during the quit
    // request and not after it.
    EXPECT_TRUE(m_popoverOpenAtQuit) << "quitting does not close the popup first";
}

TEST_F(TrayItem, ARequestBehindASheetIsDropped) {
    // Uses the real window, since it is the window that receives the request and finds a sheet in
    // the way.
    open();
    window().openTool(Tool::clips);
    settleEvents();
    ASSERT_TRUE(presented<ClipsView>());
    openMenu();
    QTest::mouseClick(entry(QStringLiteral("menu.home")), Qt::LeftButton);
    settleEvents();
    EXPECT_FALSE(item().popover()->isVisible());
    // Nothing is pending although the sheet is still open, so the request was not put aside for
    // later.
    EXPECT_FALSE(launcher().pending());
    EXPECT_TRUE(presented<ClipsView>()) << "the sheet stays in front";
    // Closing the sheet is when a request held back would be carried out, so the last check waits
    // until after it.
    presented<ClipsView>()->reject();
    settleEvents();
    EXPECT_TRUE(state().showsOverview) << "nothing of the earlier choice happens afterwards";
}

} // namespace
} // namespace veldmark::test
