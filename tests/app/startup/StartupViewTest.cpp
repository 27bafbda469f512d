// The startup items sheet opened through the main window over a real model and temporary store, reading and
// switching a fixture user's units and autostart entries with the real engine and the systemctl script that
// keeps each unit's state: the first reading, confirmed changes item by item with their banners, the group
// switch and the items' own buttons, sorting, expansion, shading, what stays usable while busy, a failed reload,
// the empty state's actions, the folder link and the keyboard.
#include "app/browser/SheetParts.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitSegmentedControl.h"
#include "app/kit/KitWidgets.h"
#include "app/shell/WindowTestSupport.h"
#include "app/startup/StartupList.h"
#include "app/startup/StartupView.h"
#include "platform/Workspace.h"
#include "support/StartupFixtures.h"

#include <QAccessible>
#include <QDir>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolTip>

namespace veldmark::test {
namespace {

using Tool = InventoryOverview::Tool;

// The desktop asked to open folders: records them and answers as told.
class AnsweringWorkspace final : public Workspace {
public:
    void reveal(const QStringList& paths) override { revealed.append(paths); }
    bool open(const QUrl& url) override {
        opened.append(url);
        return answer;
    }
    bool answer = true;
    QList<QStringList> revealed;
    QList<QUrl> opened;
};

class StartupViewTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        machine = std::make_unique<StartupMachine>();
        launcher().setStartupSource({machine->patientPlaces(), &workspace});
        m().desktopEntry(m().system(QStringLiteral("/usr/share/applications/org.example.Sync.desktop")),
                         "[Desktop Entry]\nType=Application\nName=Sync\nExec=/opt/sync/bin/sync %U\n");
        m().desktopEntry(m().system(QStringLiteral("/usr/share/applications/org.example.Notes.desktop")),
                         "[Desktop Entry]\nType=Application\nName=Notes\nExec=/opt/notes/notes\n");
        m().desktopEntry(m().system(QStringLiteral("/usr/share/applications/org.example.Tools.desktop")),
                         "[Desktop Entry]\nType=Application\nName=Tools\nExec=/opt/tools/tools\n");
    }

    void TearDown() override {
        release();
        if (StartupView* view = sheet()) {
            EXPECT_TRUE(idle(view));
        }
        QThreadPool::globalInstance()->waitForDone();
        WindowTest::TearDown();
        machine.reset();
    }

    FixtureMachine& m() { return machine->m; }
    void hold() {
        QFile::remove(machine->tool(QStringLiteral("release")));
        machine->behave("hold");
    }
    void release() {
        machine->toolFile(QStringLiteral("release"), "");
        QFile::remove(machine->tool(QStringLiteral("systemctl.behaviour")));
    }

    // Sync with three user units, all enabled; sync-b refuses to switch.
    void syncUnits() {
        for (const char* name : {"sync-a.service", "sync-b.service", "sync-c.service"}) {
            machine->userUnit(QString::fromLatin1(name), StartupMachine::service("/opt/sync/bin/sync --part"));
        }
        machine->toolFile(QStringLiteral("state"),
                          "sync-a.service enabled enabled\nsync-b.service enabled enabled\nsync-c.service enabled enabled\n");
        machine->toolFile(QStringLiteral("refuse.sync-b.service"), "Failed to disable unit: Access denied\n");
    }

    StartupView* sheet() { return presented<StartupView>(); }

    StartupView* openSheet() {
        open();
        EXPECT_TRUE(window().toolAvailable(Tool::startup));
        window().openTool(Tool::startup);
        settleEvents();
        return sheet();
    }

    static bool idle(StartupView* view) {
        return QTest::qWaitFor([view] { return !view->state().busy; }, 20000);
    }

    static int groupRow(StartupView* view, const QString& name) {
        for (const StartupGroup& group : view->groups()) {
            if (group.name == name) {
                return view->list()->groupRow(group.id);
            }
        }
        return -1;
    }

    static const StartupGroup* group(StartupView* view, const QString& name) {
        for (const StartupGroup& candidate : view->groups()) {
            if (candidate.name == name) {
                return &candidate;
            }
        }
        return nullptr;
    }

    static void click(StartupView* view, int row, const QString& part) {
        const QRect place = view->list()->partRect(row, part);
        ASSERT_FALSE(place.isEmpty()) << part.toStdString() << " of row " << row;
        QTest::mouseClick(view->list()->rows()->viewport(), Qt::LeftButton, {}, place.center());
        settleEvents();
    }

    static void answer(StartupView* view, const QString& text) {
        QMessageBox* box = view->confirmation();
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == text) {
                button->click();
                settleEvents();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }

    static QString bannerText(StartupView* view) {
        auto* banner = view->findChild<InventoryStatusBanner*>(StartupView::kBannerName);
        if (!banner || banner->isHidden()) {
            return {};
        }
        return banner->findChild<KitLabel*>(InventoryStatusBanner::kMessageName)->fullText();
    }

    static QString emptyTitle(StartupView* view) {
        for (KitLabel* label : view->findChild<InventoryEmptyState*>(StartupView::kEmptyName)->findChildren<KitLabel*>()) {
            if (label->objectName() != InventoryEmptyState::kMessageName) {
                return label->fullText();
            }
        }
        return {};
    }

    static void dismiss(StartupView* view) {
        QTest::mouseClick(view->findChild<InventoryStatusBanner*>(StartupView::kBannerName)
                              ->findChild<QWidget*>(InventoryStatusBanner::kDismissName),
                          Qt::LeftButton);
        settleEvents();
    }

    static QWidget* content(StartupView* view) {
        return view->findChild<QStackedWidget*>()->currentWidget();
    }

    std::unique_ptr<StartupMachine> machine;
    AnsweringWorkspace workspace;
};

TEST_F(StartupViewTest, AGroupIsDisabledItemByItemAndTheRefusedItemIsReported) {
    syncUnits();
    hold();
    StartupView* view = openSheet();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(content(view)->objectName(), StartupView::kLoadingName);
    EXPECT_FALSE(view->header()->closeButton()->isEnabled()) << "no closing while the first reading runs";
    release();
    ASSERT_TRUE(idle(view));
    EXPECT_TRUE(view->header()->closeButton()->isEnabled());
    ASSERT_EQ(view->groups().size(), 1);
    EXPECT_EQ(view->groups().first().name, QStringLiteral("Sync"));
    EXPECT_EQ(view->groups().first().state(), StartupGroup::State::allEnabled);

    // Cancel leaves nothing pending and changes nothing.
    click(view, 0, StartupList::kSwitch);
    ASSERT_NE(view->confirmation(), nullptr);
    EXPECT_EQ(view->confirmation()->text(), QStringLiteral("停用启动项？"));
    EXPECT_EQ(view->confirmation()->informativeText(),
              QStringLiteral("Sync · 3 项\n更改启动策略，当前运行的进程可能继续运行。"));
    answer(view, QStringLiteral("取消"));
    EXPECT_FALSE(view->state().pending);
    EXPECT_FALSE(view->state().busy);
    EXPECT_FALSE(machine->toolFileText(QStringLiteral("systemctl.calls")).contains("disable"));

    click(view, 0, StartupList::kSwitch);
    answer(view, QStringLiteral("确认停用"));
    EXPECT_FALSE(view->state().pending);
    ASSERT_TRUE(idle(view));
    EXPECT_EQ(bannerText(view), QStringLiteral("Sync · 已停用 2 项\nsync-b.service · 系统操作失败（3） · "
                                               "Failed to disable unit: Access denied"));
    EXPECT_EQ(view->findChild<InventoryStatusBanner*>(StartupView::kBannerName)->kind(),
              InventoryStatusBanner::Kind::error);
    // Read again: the refused one is still on.
    ASSERT_EQ(view->groups().size(), 1);
    EXPECT_EQ(view->groups().first().state(), StartupGroup::State::partlyEnabled);

    // One item enabled again through its own button: the success banner, then dismissed.
    click(view, 0, StartupList::kItems);
    const QString groupId = view->groups().first().id;
    const int itemRow = view->list()->itemRow(groupId, m().home(QStringLiteral(".config/systemd/user/sync-a.service")));
    ASSERT_GT(itemRow, 0);
    EXPECT_EQ(view->list()->part(itemRow, StartupList::kAction)->look.title, QStringLiteral("启用…"));
    click(view, itemRow, StartupList::kAction);
    EXPECT_EQ(view->confirmation()->text(), QStringLiteral("启用启动项？"));
    answer(view, QStringLiteral("确认启用"));
    ASSERT_TRUE(idle(view));
    EXPECT_EQ(bannerText(view), QStringLiteral("sync-a.service · 已启用 1 项"));
    EXPECT_EQ(view->findChild<InventoryStatusBanner*>(StartupView::kBannerName)->kind(),
              InventoryStatusBanner::Kind::success);
    EXPECT_TRUE(view->state().expanded.contains(groupId)) << "the group stays open across the reload";
    dismiss(view);
    EXPECT_EQ(bannerText(view), QString());
}

TEST_F(StartupViewTest, SwitchesAskForWhatDiffersAndGroupsThatCannotSwitchShowADash) {
    machine->userUnit(QStringLiteral("notes-a.service"), StartupMachine::service("/opt/notes/notes --a"));
    machine->userUnit(QStringLiteral("notes-b.service"), StartupMachine::service("/opt/notes/notes --b"));
    machine->userUnit(QStringLiteral("tools-static.service"), StartupMachine::service("/opt/tools/tools --s"));
    machine->userUnit(QStringLiteral("tools-run.service"), StartupMachine::service("/opt/tools/tools --r"));
    const QString machineClock = machine->machineEntry(QStringLiteral("clock.desktop"), StartupMachine::entry("/usr/bin/clock", "Name[zh_CN]=时钟\n"));
    machine->toolFile(QStringLiteral("state"), "notes-a.service enabled enabled\nnotes-b.service disabled enabled\n"
                                               "tools-static.service static -\ntools-run.service enabled enabled\n");
    StartupView* view = openSheet();
    ASSERT_TRUE(idle(view));

    // Partly enabled: off, and turning it on asks for the disabled item only.
    const int notes = groupRow(view, QStringLiteral("Notes"));
    ASSERT_GE(notes, 0);
    const std::optional<KitCardList::Button> notesSwitch = view->list()->part(notes, StartupList::kSwitch);
    EXPECT_EQ(notesSwitch->checked, false);
    EXPECT_EQ(notesSwitch->accessibleName, QStringLiteral("设置 Notes 的启动项"));
    const QRect notesPlace = view->list()->partRect(notes, StartupList::kSwitch);
    QHelpEvent tip(QEvent::ToolTip, notesPlace.center(), view->list()->rows()->viewport()->mapToGlobal(notesPlace.center()));
    QApplication::sendEvent(view->list()->rows()->viewport(), &tip);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("启用全部启动项"));
    click(view, notes, StartupList::kSwitch);
    EXPECT_EQ(view->confirmation()->informativeText(),
              QStringLiteral("Notes · 1 项\n更改启动策略，当前运行的进程可能继续运行。"));
    answer(view, QStringLiteral("确认启用"));
    ASSERT_TRUE(idle(view));
    EXPECT_EQ(bannerText(view), QStringLiteral("Notes · 已启用 1 项"));
    EXPECT_EQ(group(view, QStringLiteral("Notes"))->state(), StartupGroup::State::allEnabled);

    // A static unit: no switch for the group, its changeable sibling keeps its button.
    const int tools = groupRow(view, QStringLiteral("Tools"));
    const std::optional<KitCardList::Button> dash = view->list()->part(tools, StartupList::kSwitch);
    EXPECT_FALSE(dash->look.enabled);
    EXPECT_FALSE(dash->checked);
    EXPECT_EQ(dash->accessibleName, QStringLiteral("整组设置不可用"));
    const QRect dashPlace = view->list()->partRect(tools, StartupList::kSwitch);
    QHelpEvent dashTip(QEvent::ToolTip, dashPlace.center(), view->list()->rows()->viewport()->mapToGlobal(dashPlace.center()));
    QApplication::sendEvent(view->list()->rows()->viewport(), &dashTip);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("展开查看各项可用操作"));
    click(view, tools, StartupList::kSwitch);
    EXPECT_EQ(view->confirmation(), nullptr) << "the dash is no switch";
    click(view, tools, StartupList::kItems);
    const QString toolsId = group(view, QStringLiteral("Tools"))->id;
    const int staticRow = view->list()->itemRow(toolsId, m().home(QStringLiteral(".config/systemd/user/tools-static.service")));
    const int runRow = view->list()->itemRow(toolsId, m().home(QStringLiteral(".config/systemd/user/tools-run.service")));
    ASSERT_GT(staticRow, tools);
    ASSERT_GT(runRow, tools);
    EXPECT_FALSE(view->list()->part(staticRow, StartupList::kAction));
    EXPECT_EQ(view->list()->part(runRow, StartupList::kAction)->look.title, QStringLiteral("停用…"));

    // A machine autostart entry, seen in the scope "全部": disabling it writes the user's own copy.
    EXPECT_EQ(group(view, QStringLiteral("时钟")), nullptr) << "not the user's in the user scope";
    view->findChild<QAbstractButton*>(QStringLiteral("startupScopeAll"))->click();
    settleEvents();
    const int clock = groupRow(view, QStringLiteral("时钟"));
    ASSERT_GE(clock, 0);
    // The entry's localized Name names the row, its file name is the detail.
    const QModelIndex clockRow = view->list()->rows()->model()->index(clock, 0);
    EXPECT_TRUE(clockRow.data(Qt::AccessibleTextRole).toString().startsWith(QStringLiteral("时钟 · ")));
    EXPECT_EQ(clockRow.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("clock.desktop"));
    click(view, clock, StartupList::kSwitch);
    answer(view, QStringLiteral("确认停用"));
    ASSERT_TRUE(idle(view));
    EXPECT_EQ(bannerText(view), QStringLiteral("时钟 · 已停用 1 项"));
    QFile copy(m().home(QStringLiteral(".config/autostart/clock.desktop")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll().contains("Hidden=true"));
    ASSERT_NE(group(view, QStringLiteral("时钟")), nullptr);
    EXPECT_EQ(group(view, QStringLiteral("时钟"))->state(), StartupGroup::State::allDisabled);
    EXPECT_EQ(group(view, QStringLiteral("时钟"))->items.first().agent.configuration, machineClock);
}

TEST_F(StartupViewTest, SortingExpansionShadingAndWhatWorksWhileBusy) {
    syncUnits();
    machine->userUnit(QStringLiteral("alpha.service"), StartupMachine::service("/usr/bin/alpha"));
    machine->userUnit(QStringLiteral("zulu.service"), StartupMachine::service("/usr/bin/zulu"));
    machine->toolFile(QStringLiteral("state"), machine->toolFileText(QStringLiteral("state")) +
                                                   "alpha.service disabled enabled\nzulu.service enabled enabled\n");
    StartupView* view = openSheet();
    ASSERT_TRUE(idle(view));
    const auto order = [view] {
        QStringList names;
        for (const StartupGroup& group : view->groups()) {
            names.append(group.name);
        }
        return names;
    };
    EXPECT_EQ(order(), (QStringList{QStringLiteral("alpha.service"), QStringLiteral("Sync"), QStringLiteral("zulu.service")}));

    StartupSortButton* byName = view->list()->sortButton(StartupSort::name);
    StartupSortButton* byState = view->list()->sortButton(StartupSort::state);
    const auto value = [](QWidget* button) { return QAccessible::queryAccessibleInterface(button)->text(QAccessible::Value); };
    EXPECT_EQ(value(byName), QStringLiteral("升序"));
    EXPECT_EQ(value(byState), QString());
    struct Press {
        StartupSortButton* button;
        QStringList order;
        QString nameValue;
        QString stateValue;
    } presses[] = {
        {byState, {QStringLiteral("Sync"), QStringLiteral("zulu.service"), QStringLiteral("alpha.service")}, {},
         QStringLiteral("升序")},
        {byState, {QStringLiteral("alpha.service"), QStringLiteral("Sync"), QStringLiteral("zulu.service")}, {},
         QStringLiteral("降序")},
        {byName, {QStringLiteral("alpha.service"), QStringLiteral("Sync"), QStringLiteral("zulu.service")},
         QStringLiteral("升序"), {}},
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.button->title().toStdString() + " " + press.order.join(QLatin1Char(',')).toStdString());
        press.button->click();
        settleEvents();
        EXPECT_EQ(order(), press.order);
        EXPECT_EQ(value(byName), press.nameValue);
        EXPECT_EQ(value(byState), press.stateValue);
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(byState)->text(QAccessible::Name), QStringLiteral("启用状态"));

    // The items button of the collapsed Sync row.
    const int sync = groupRow(view, QStringLiteral("Sync"));
    const std::optional<KitCardList::Button> items = view->list()->part(sync, StartupList::kItems);
    EXPECT_EQ(items->look.title, QStringLiteral("3 项"));
    EXPECT_EQ(items->look.trailingSymbol, QStringLiteral("chevron.down"));
    EXPECT_EQ(view->list()->rows()->accessibleButton(sync, 1)->text(QAccessible::Name),
              QStringLiteral("展开 Sync 的 3 个启动项"));

    // Rows 1 and 3 lie on the canvas, row 2 on the shading.
    const QImage picture = view->list()->rows()->viewport()->grab().toImage();
    const auto shade = [&](int row) {
        const QRect place = view->list()->rows()->visualRect(view->list()->rows()->model()->index(row, 0));
        return picture.pixelColor(place.left() + 4, place.top() + 4);
    };
    EXPECT_EQ(shade(0), shade(2));
    EXPECT_NE(shade(0), shade(1));
    EXPECT_GE(view->list()->rows()->visualRect(view->list()->rows()->model()->index(0, 0)).height(), 64);

    // While a reading runs every switch and item button is off; sorting and expanding still work.
    hold();
    view->findChild<KitButton*>(StartupView::kRefreshName)->click();
    settleEvents();
    ASSERT_TRUE(view->state().busy);
    EXPECT_FALSE(view->findChild<KitButton*>(StartupView::kRefreshName)->isEnabled());
    click(view, groupRow(view, QStringLiteral("Sync")), StartupList::kItems);
    ASSERT_TRUE(view->state().expanded.contains(group(view, QStringLiteral("Sync"))->id));
    byState->click();
    settleEvents();
    EXPECT_EQ(view->state().sort, StartupSort::state);
    for (int row = 0; row < view->list()->rows()->model()->rowCount(); ++row) {
        SCOPED_TRACE(row);
        for (const QString& part : {StartupList::kSwitch, StartupList::kAction}) {
            if (const std::optional<KitCardList::Button> button = view->list()->part(row, part)) {
                EXPECT_FALSE(button->look.enabled);
            }
        }
        if (const std::optional<KitCardList::Button> button = view->list()->part(row, StartupList::kItems)) {
            EXPECT_TRUE(button->look.enabled);
        }
    }
    click(view, groupRow(view, QStringLiteral("zulu.service")), StartupList::kSwitch);
    EXPECT_EQ(view->confirmation(), nullptr);
    release();
    ASSERT_TRUE(idle(view));
}

TEST_F(StartupViewTest, AFailedReloadEmptyStatesAndARefusedFolderLink) {
    syncUnits();
    StartupView* view = openSheet();
    ASSERT_TRUE(idle(view));
    auto* empty = view->findChild<InventoryEmptyState*>(StartupView::kEmptyName);
    auto* emptyAction = view->findChild<KitButton*>(StartupView::kEmptyActionName);

    // The folder link: the user's autostart folder's parent while it is missing; a refusal is said in the banner.
    view->findChild<KitButton*>(StartupView::kSettingsName)->click();
    settleEvents();
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened.first(), QUrl::fromLocalFile(m().home(QStringLiteral(".config"))));
    EXPECT_EQ(bannerText(view), QString());
    workspace.answer = false;
    view->findChild<KitButton*>(StartupView::kSettingsName)->click();
    settleEvents();
    EXPECT_EQ(bannerText(view), QStringLiteral("无法打开「自动启动设置」。请在系统设置中打开。"));
    EXPECT_EQ(content(view), view->list()) << "the list stays";

    // No row for a query: "清除搜索"; none in the user scope: "查看全部"; none at all: nothing offered.
    auto* search = view->findChild<QLineEdit*>(InventorySearchField::kTextName);
    QTest::keyClicks(search, QStringLiteral("nothing-like-this"));
    settleEvents();
    EXPECT_EQ(content(view), empty);
    EXPECT_TRUE(emptyAction->isVisibleTo(empty));
    EXPECT_EQ(emptyAction->title(), QStringLiteral("清除搜索"));
    emptyAction->click();
    settleEvents();
    EXPECT_EQ(view->state().query, QString());
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(content(view), view->list());

    // The reload fails (the home folder went): the list goes, "无法读取启动项", then "没有匹配的启动项".
    const QString home = m().home();
    ASSERT_TRUE(QDir().rename(home, home + QStringLiteral(".gone")));
    view->findChild<KitButton*>(StartupView::kRefreshName)->click();
    ASSERT_TRUE(idle(view));
    EXPECT_FALSE(view->state().report);
    EXPECT_EQ(content(view), empty);
    EXPECT_EQ(emptyTitle(view), QStringLiteral("无法读取启动项"));
    EXPECT_FALSE(bannerText(view).isEmpty());
    EXPECT_TRUE(emptyAction->isVisibleTo(empty));
    EXPECT_EQ(emptyAction->title(), QStringLiteral("查看全部"));
    dismiss(view);
    EXPECT_EQ(emptyTitle(view), QStringLiteral("没有匹配的启动项"));
    emptyAction->click();
    settleEvents();
    EXPECT_FALSE(view->state().userOnly);
    EXPECT_FALSE(emptyAction->isVisibleTo(empty)) << "all scopes and no query: nothing to offer";
    ASSERT_TRUE(QDir().rename(home + QStringLiteral(".gone"), home));
}

TEST_F(StartupViewTest, TheKeyboardReachesEveryControl) {
    syncUnits();
    StartupView* view = openSheet();
    ASSERT_TRUE(idle(view));
    auto* search = view->findChild<QLineEdit*>(InventorySearchField::kTextName);
    search->setFocus();
    QStringList reached;
    QWidget* focused = nullptr;
    for (int i = 0; i < 12 && focused != view->list()->rows(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        focused = QApplication::focusWidget();
        reached.append(focused ? focused->objectName() : QString());
    }
    for (const QString& name : {StartupView::kRefreshName, StartupView::kSettingsName, InventorySheetHeader::kCloseName,
                                QStringLiteral("startupScopeUser"), StartupList::kSortNameName,
                                StartupList::kSortStateName, StartupList::kRowsName}) {
        EXPECT_TRUE(reached.contains(name)) << name.toStdString() << " in " << reached.join(QLatin1Char(',')).toStdString();
    }
    ASSERT_EQ(QApplication::focusWidget(), view->list()->rows());
    EXPECT_EQ(view->list()->rows()->focusedButton(), std::pair(0, 0)) << "the group's switch first";
    QTest::keyClick(view->list()->rows(), Qt::Key_Tab);
    EXPECT_EQ(view->list()->rows()->focusedButton(), std::pair(0, 1));
    QTest::keyClick(view->list()->rows(), Qt::Key_Return);
    settleEvents();
    EXPECT_EQ(view->state().expanded.size(), 1);
    QTest::keyClick(view->list()->rows(), Qt::Key_Tab);
    EXPECT_EQ(view->list()->rows()->focusedButton(), std::pair(1, 0)) << "the first item's action";
    QTest::keyClick(view->list()->rows(), Qt::Key_Space);
    settleEvents();
    ASSERT_NE(view->confirmation(), nullptr);
    QTest::keyClick(view->confirmation(), Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(view->state().pending);

    // The sort buttons and the scope answer Space.
    view->list()->sortButton(StartupSort::state)->setFocus();
    QTest::keyClick(view->list()->sortButton(StartupSort::state), Qt::Key_Space);
    EXPECT_EQ(view->state().sort, StartupSort::state);
    QAbstractButton* all = view->findChild<QAbstractButton*>(QStringLiteral("startupScopeAll"));
    all->setFocus();
    QTest::keyClick(all, Qt::Key_Space);
    EXPECT_FALSE(view->state().userOnly);

    QTest::keyClick(view, Qt::Key_Escape);
    settleEvents();
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_FALSE(state().showsStartup);
}

} // namespace
} // namespace veldmark::test
