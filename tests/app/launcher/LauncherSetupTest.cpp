// The welcome and launcher settings face through the real window and controller: its two forms, the hot-key
// choice and its error, leaving it, and the first-run welcome at start-up.
#include "app/launcher/LauncherSetup.h"
#include "app/launcher/LumaroStatusItem.h"
#include "app/model/Settings.h"
#include "app/shell/WindowTestSupport.h"

#include "app/kit/KitWidgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QToolBar>
#include <QLabel>
#include <QSignalSpy>

namespace veldmark::test {
namespace {

using S = LauncherShortcut;

// The tests read the face from two sides: the state kept by the window and controller, and the
// child widgets found by object name. Keys go straight to the setup widget, and settleEvents runs
// before the results of an action are read.
class LauncherSetupTest : public WindowTest {
protected:
    LauncherSetup* setup() { return window().findChild<LauncherSetup*>(); }
    // Looks a part up by its short name: "title" finds the child named "launcherSetup.title". A
    // wrong name or a wrong type gives null, and most callers use the result without a check.
    template <typename T>
    T* part(const char* name) {
        return setup()->findChild<T*>(QStringLiteral("launcherSetup.") + QString::fromLatin1(name));
    }
    // Asks about visibility relative to the face, so a part hidden inside it counts as hidden
    // whatever the state of the window around it.
    bool shown(const char* name) { return part<QWidget>(name)->isVisibleTo(setup()); }

    // Opens the face in one form and gives it the keyboard.
    void showSetup(bool welcoming) {
        window().showSetup(welcoming);
        settleEvents();
        // Ends only this helper when it fails; the calling test goes on.
        ASSERT_TRUE(setup()->isVisible());
        window().activateWindow();
        setup()->setFocus();
    }

    // Qt emits activated for a choice by the user and not for an index set in code, so the helper
    // emits it itself. The index is the shortcut's place in allCases, which the rows of the box
    // must follow. Emitting does not move the box's current row, so the text shown afterwards
    // comes from the page's own update.
    void choose(S shortcut) {
        emit part<QComboBox>("shortcut")->activated(int(LauncherShortcuts::allCases().indexOf(shortcut)));
        settleEvents();
    }
    QString shownShortcut() { return part<QComboBox>("shortcut")->currentText(); }
};

TEST_F(LauncherSetupTest, TheTwoFormsAndWhatLeavesThem) {
    open();
    showSetup(false);
    EXPECT_TRUE(launcher().showingSetup());
    EXPECT_FALSE(window().findChild<QToolBar*>()->isVisible()) << "no toolbar over the setup face";
    EXPECT_EQ(part<QLabel>("title")->text(), QStringLiteral("启动器设置"));
    EXPECT_EQ(part<QLabel>("subtitle")->text(), QStringLiteral("Lumaro"));
    EXPECT_FALSE(shown("notes"));
    EXPECT_FALSE(shown("chooseFolder"));
    EXPECT_FALSE(shown("skip"));
    EXPECT_TRUE(shown("done"));

    // The face is already open in the settings form, so this request must not switch it to the
    // other form.
    launcher().show(LauncherController::Destination::Welcome{});
    settleEvents();
    EXPECT_FALSE(state().welcoming) << "a welcome request while the face shows keeps the settings form";

    QTest::keyClick(setup(), Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(state().showsSetup);
    // The window's state and the controller's answer are checked separately, because both must
    // learn that the face has gone.
    EXPECT_FALSE(launcher().showingSetup());

    showSetup(true);
    EXPECT_EQ(part<QLabel>("title")->text(), QStringLiteral("欢迎使用 Lumaro"));
    EXPECT_EQ(part<QLabel>("subtitle")->text(), QStringLiteral("选择第一个文件夹"));
    EXPECT_TRUE(shown("notes"));
    EXPECT_TRUE(shown("skip"));
    QTest::keyClick(setup(), Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(state().showsSetup) << "Escape leaves the welcome as 跳过 does";
    EXPECT_EQ(presented<QFileDialog>(), nullptr);

    showSetup(true);
    QTest::keyClick(setup(), Qt::Key_Return);
    settleEvents();
    EXPECT_FALSE(state().showsSetup);
    ASSERT_NE(presented<QFileDialog>(), nullptr) << "with an open store Return chooses a folder";
    // Closes the dialog so that it is not left open when the fixture is torn down.
    presented<QFileDialog>()->reject();
}

TEST_F(LauncherSetupTest, WithoutASystemTrayTheTraySwitchIsOffAndSaysWhyAndClosingTheWindowEndsTheProgram) {
    m_hotKeys->supported = false; // no hot key either: only a tray could bring the window back
    open();
    for (const bool tray : {false, true}) {
        SCOPED_TRACE(tray ? "a tray" : "no tray");
        // Set before the form opens, so each round shows the form under its own tray state.
        LumaroStatusItem::setTrayAvailableOverride(tray);
        showSetup(false);
        auto* toggle = part<QAbstractButton>("menuBar");
        EXPECT_EQ(toggle->text(), QStringLiteral("在系统托盘显示 Lumaro"));
        EXPECT_EQ(toggle->isEnabled(), tray);
        EXPECT_EQ(shown("noTray"), !tray);
        EXPECT_EQ(part<KitLabel>("noTray")->fullText(), QStringLiteral("当前桌面没有系统托盘。"));
        // The setting is on in both rounds, and only the round with a tray counts as reachable:
        // wanting the item is not enough without a place to put it.
        launcher().setMenuVisible(true);
        EXPECT_EQ(launcher().reachableWithoutWindow(), tray) << "without a way back, closing the window ends the program";
        // Switched off again so the second round does not start with the setting left on by the
        // first.
        launcher().setMenuVisible(false);
        QTest::keyClick(setup(), Qt::Key_Escape);
        settleEvents();
    }
    // The override is static and would outlive this test, so it is cleared for those that follow.
    LumaroStatusItem::setTrayAvailableOverride(std::nullopt);
}

TEST_F(LauncherSetupTest, WithoutAStoreTheWelcomeCannotChooseAFolder) {
    int finished = 0;
    std::optional<bool> chose;
    // This page stands alone, outside the main window, with a callback that records how it was
    // left. The callback holds references to the two locals above, which are declared first and so
    // outlive the page.
    LauncherSetup page(launcher(), [&](bool chooseFolder) {
        ++finished;
        chose = chooseFolder;
    });
    page.setWelcoming(true);
    page.setReady(false);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.activateWindow();
    page.setFocus();
    auto* chooseFolder = page.findChild<QAbstractButton*>(QStringLiteral("launcherSetup.chooseFolder"));
    EXPECT_FALSE(chooseFolder->isEnabled());
    // Return goes to the page and not to the button, so the disabled button alone would not stop
    // it.
    QTest::keyClick(&page, Qt::Key_Return);
    EXPECT_EQ(finished, 0) << "Return does nothing";
    page.setReady(true);
    QTest::keyClick(&page, Qt::Key_Return);
    EXPECT_EQ(finished, 1);
    // The optional tells a callback that did not run from one that ran with false; here it must
    // hold true, the choice of a folder.
    EXPECT_EQ(chose, true);
}

TEST_F(LauncherSetupTest, ATakenShortcutShowsRetryUntilAGoodChoice) {
    open();
    showSetup(false);
    EXPECT_FALSE(shown("error"));
    // The fake refuses combinations in this list. It has to be filled before the choice, because
    // choosing is what tries to take the key.
    m_hotKeys->takenElsewhere.append(*LauncherShortcuts::combination(S::commandShiftSpace));
    choose(S::commandShiftSpace);
    ASSERT_TRUE(shown("error"));
    EXPECT_EQ(part<KitLabel>("errorText")->fullText(), QStringLiteral("Shift+Super 空格 已被占用，请更换快捷键。"));
    EXPECT_EQ(shownShortcut(), QStringLiteral("Shift+Super 空格")) << "the choice stays shown";
    EXPECT_EQ(Settings::shared().shortcut(), QStringLiteral("commandShiftSpace")) << "and remembered";
    EXPECT_FALSE(m_hotKeys->held.has_value()) << "not even the earlier key is held";

    // Read after the first refusal, so the difference counts the retry alone: one click, one more
    // attempt, with the same shortcut still chosen.
    const int grabs = m_hotKeys->grabs;
    QTest::mouseClick(part<QAbstractButton>("retry"), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(m_hotKeys->grabs, grabs + 1);
    EXPECT_TRUE(shown("error")) << "the conflict remains";

    choose(S::controlOptionP);
    EXPECT_FALSE(shown("error"));
    // A free key both clears the error and is really held.
    EXPECT_EQ(m_hotKeys->held, LauncherShortcuts::combination(S::controlOptionP));

    // A second conflict puts the error back, so that its absence after disabling the shortcut
    // shows it was removed.
    m_hotKeys->takenElsewhere.append(*LauncherShortcuts::combination(S::optionSpace));
    choose(S::optionSpace);
    ASSERT_TRUE(shown("error"));
    choose(S::disabled);
    EXPECT_FALSE(shown("error")) << "关闭 removes the error";
    EXPECT_FALSE(m_hotKeys->held.has_value());
    EXPECT_EQ(shownShortcut(), QStringLiteral("关闭"));
}

TEST_F(LauncherSetupTest, TheFirstLaunchOnAnEmptyStoreWelcomesOnce) {
    // The mark has to go before open(), since start-up reads it to decide on the welcome.
    Settings::shared().remove(Settings::kDidWelcome);
    open();
    EXPECT_TRUE(state().showsSetup);
    EXPECT_TRUE(state().welcoming);
    EXPECT_TRUE(launcher().showingSetup()) << "the hot key brings the window forward instead of the panel";
    // The mark is set by showing the welcome. Nobody has skipped it or chosen a folder at this
    // point.
    EXPECT_TRUE(Settings::shared().didWelcome());

    // The next launch, still without folders, opens on the home face.
    m_window.reset();
    // The window was built on a reference to the old controller, so it had to be destroyed first.
    // The new controller uses the same locator and clock, and the settings keep the mark from the
    // first launch.
    m_launcher = std::make_unique<LauncherController>(
        LauncherController::ModelServices{m_locator, m_clock, m_monitors.factory()}, fakeHotKeys(m_hotKeys));
    m_window = std::make_unique<MainWindow>(*m_launcher);
    open();
    EXPECT_FALSE(state().showsSetup);
    EXPECT_TRUE(state().showsOverview);
}

TEST_F(LauncherSetupTest, AStoreThatFailsToOpenWelcomesNobodyAndLeavesTheMark) {
    Settings::shared().remove(Settings::kDidWelcome);
    // A file where the data folder belongs.
    writeFile(path(QStringLiteral("home/.local/share/Veldmark")), "not a folder");
    window().show();
    // The connection completes even when the store cannot open, so it can be waited for here. The
    // null store is then checked on its own.
    ASSERT_TRUE(QTest::qWaitFor([this] { return launcher().connected(); }, 5000));
    settleEvents();
    ASSERT_EQ(model().store(), nullptr);
    EXPECT_FALSE(state().showsSetup);
    // A missing value and a stored false both count as unmarked, which leaves the welcome for a
    // later launch.
    EXPECT_FALSE(Settings::shared().storedBool(Settings::kDidWelcome).value_or(false));
}

} // namespace
} // namespace veldmark::test
