// The home face on the real window: its layout breakpoints, the folder list and card, and the tool grid.
#include "app/home/FolderPanel.h"
#include "app/home/NavigationTools.h"
#include "app/home/SourceCard.h"
#include "app/home/SourceList.h"
#include "app/home/ToolLauncher.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/model/Settings.h"
#include "app/shell/UnreadableItemsSheet.h"
#include "app/shell/WindowTestSupport.h"

#include <QListView>
#include <QPushButton>
#include <QMenu>

namespace veldmark::test {
namespace {

using Tool = InventoryOverview::Tool;

class HomeFace : public WindowTest {
protected:
    InventoryOverview& home() { return *window().findChild<InventoryOverview*>(); }
    FolderPanel& panel() { return *home().folderPanel(); }
    SourceCard& card() { return *panel().card(); }
    SourceList& list() { return *panel().list(); }
    template <typename T>
    T* named(const QString& name) {
        return window().findChild<T*>(name);
    }

    // Resizes the window until the home face itself is `width` × `height`.
    void resizeFace(int width, int height) {
        window().resize(width, height + 200);
        settleEvents();
        const int extraHeight = window().height() - home().height();
        window().resize(width + window().width() - home().width(), height + extraHeight);
        settleEvents();
        ASSERT_EQ(home().size(), QSize(width, height));
    }

    QModelIndex rowOf(const QUuid& id) {
        for (int row = 0; row < list().model()->rowCount(); ++row) {
            const QModelIndex index = list().model()->index(row, 0);
            if (index.data(SourceListModel::IdRole).toUuid() == id) {
                return index;
            }
        }
        return {};
    }
};

TEST_F(HomeFace, LayoutFollowsTheWidthAndHeightBreakpoints) {
    open();
    struct Case {
        const char* name;
        int width;
        int height;
        int column;
        int margin;
        bool compact;
    };
    const QList<Case> cases{
        {"minimum width", 880, 700, 272, 16, false}, {"default width", 1200, 700, 312, 24, false},
        {"upper bound", 1231, 700, 320, 24, false},  {"narrow margin", 999, 700, 272, 16, false},
        {"wide margin", 1000, 700, 272, 24, false},  {"compact", 1000, 679, 272, 24, true},
        {"regular", 1000, 680, 272, 24, false},      {"very wide", 2000, 700, 320, 24, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resizeFace(c.width, c.height);
        EXPECT_EQ(panel().width(), c.column);
        EXPECT_EQ(home().currentSideMargin(), c.margin);
        EXPECT_EQ(home().currentlyCompact(), c.compact);
        const int grid = std::min(c.width - c.column - 2 * c.margin - 1, 1050);
        EXPECT_EQ(home().toolLauncher()->width(), grid);
        EXPECT_EQ(home().searchBar()->width(), grid) << "the search bar stops at the grid's width";
    }
}

TEST_F(HomeFace, GridColumnsFollowTheWidthAndThePins) {
    struct Case {
        const char* name;
        qreal width;
        int pinned;
        int columns;
    };
    const QList<Case> cases{
        {"300 points, five pins", 300, 5, 2},
        {"100 points", 100, 5, 1},
        {"1050 points, five pins", 1050, 5, 5},
        {"1050 points, twelve pins", 1050, 12, 9},
        {"no pins", 1050, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToolLauncher::columns(c.width, c.pinned), c.columns);
    }

    // Twelve pins at the widest grid: 9 columns, 2 rows.
    QStringList twelve;
    for (int i = 0; i < 12; ++i) {
        twelve.append(InventoryOverview::rawValue(InventoryOverview::allTools()[i]));
    }
    Settings::shared().setPinnedTools(twelve.join(QLatin1Char(',')));
    open();
    resizeFace(1600, 700);
    ToolLauncher& launcher = *home().toolLauncher();
    EXPECT_EQ(launcher.width(), 1050);
    EXPECT_EQ(launcher.gridColumns(), 9);
    QSet<int> rows;
    for (LauncherButton* tile : launcher.tiles()) {
        rows.insert(tile->y());
    }
    EXPECT_EQ(launcher.tiles().size(), 12);
    EXPECT_EQ(rows.size(), 2);
}

TEST_F(HomeFace, EditingPinsInsteadOfOpening) {
    Settings::shared().setPinnedTools(QStringLiteral("shell,memory"));
    QList<Tool> opened;
    ToolLauncher launcher([&](Tool tool) { opened.append(tool); }, [](Tool) { return true; });
    launcher.setWidth(800);
    launcher.show();
    const auto tile = [&](Tool tool) {
        for (LauncherButton* button : launcher.tiles()) {
            if (button->tool() == tool && button->isVisible()) {
                return button;
            }
        }
        return static_cast<LauncherButton*>(nullptr);
    };
    const auto row = [&](Tool tool) {
        for (LauncherButton* button : launcher.rows()) {
            if (button->tool() == tool && button->isVisible()) {
                return button;
            }
        }
        return static_cast<LauncherButton*>(nullptr);
    };

    ASSERT_NE(tile(Tool::shell), nullptr);
    EXPECT_EQ(row(Tool::clips)->toolTip(), QStringLiteral("本次会话手动收录的文本"));
    QTest::mouseClick(tile(Tool::shell), Qt::LeftButton);
    EXPECT_EQ(opened, QList<Tool>{Tool::shell}) << "out of editing a click opens";

    auto* edit = launcher.findChild<KitButton*>(ToolLauncher::kEditName);
    QTest::mouseClick(edit, Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(edit->title(), QStringLiteral("完成"));
    EXPECT_EQ(row(Tool::clips)->toolTip(), QStringLiteral("固定到常用"));
    QTest::mouseClick(tile(Tool::shell), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(Settings::shared().pinnedTools(), QStringLiteral("memory"));
    EXPECT_EQ(tile(Tool::shell), nullptr) << "its tile is gone";
    QTest::mouseClick(row(Tool::clips), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(Settings::shared().pinnedTools(), QStringLiteral("memory,clips"));
    EXPECT_NE(tile(Tool::clips), nullptr);
    EXPECT_EQ(opened.size(), 1) << "nothing opened while editing";

    QTest::mouseClick(edit, Qt::LeftButton);
    settleEvents();
    std::unique_ptr<QMenu> menu(row(Tool::memory)->contextMenu());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("移出常用"));
    menu->actions().first()->trigger();
    settleEvents();
    EXPECT_EQ(Settings::shared().pinnedTools(), QStringLiteral("clips"));

    // Unpinning the last leaves no grid; the edit switch still works.
    std::unique_ptr<QMenu>(tile(Tool::clips)->contextMenu())->actions().first()->trigger();
    settleEvents();
    EXPECT_EQ(Settings::shared().pinnedTools(), QString());
    EXPECT_FALSE(launcher.findChild<QWidget*>(ToolLauncher::kGridName)->isVisible());
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_TRUE(launcher.editing());
}

TEST_F(HomeFace, ToolsWhoseSheetIsNotBuiltAreOfferedDisabledButCanBePinned) {
    open();
    ToolLauncher& launcher = *home().toolLauncher();
    // A tool not built yet and not pinned by default.
    LauncherButton* unbuilt = nullptr;
    const QList<Tool> pinned = InventoryOverview::pinned(Settings::shared().pinnedTools());
    for (LauncherButton* button : launcher.rows()) {
        if (!unbuilt && !window().toolAvailable(button->tool()) && !pinned.contains(button->tool())) {
            unbuilt = button;
        }
    }
    if (unbuilt) {
        EXPECT_EQ(unbuilt->toolTip(), QStringLiteral("此功能尚未提供"));
        QTest::mouseClick(unbuilt, Qt::LeftButton);
        settleEvents();
        EXPECT_FALSE(window().sheets().current());
        std::unique_ptr<QMenu>(unbuilt->contextMenu())->actions().first()->trigger();
        EXPECT_TRUE(Settings::shared().pinnedTools().endsWith(QLatin1Char(',') +
                                                              InventoryOverview::rawValue(unbuilt->tool())));
    }

    auto* menu = named<QMenu>(QStringLiteral("toolsMenu"));
    ASSERT_NE(menu, nullptr);
    for (ToolGroup group : ToolGroups::allCases()) {
        for (InventoryOverview::Tool tool : ToolGroups::members(group)) {
            if (window().toolAvailable(tool)) {
                continue;
            }
            const QString name = NavigationTools::entryName(tool);
            SCOPED_TRACE(name.toStdString());
            auto* entry = menu->findChild<QAction*>(name);
            ASSERT_NE(entry, nullptr);
            EXPECT_FALSE(entry->isEnabled());
            EXPECT_EQ(entry->toolTip(), QStringLiteral("此功能尚未提供"));
        }
    }
    QAction* collections = menu->findChild<QAction*>(NavigationTools::entryName(Tool::collections));
    ASSERT_NE(collections, nullptr);
    EXPECT_TRUE(collections->isEnabled());
}

TEST_F(HomeFace, PillAndScanButtonTakeTheFirstStateThatHolds) {
    InventorySource paused;
    paused.scanPaused = true;
    struct Case {
        const char* name;
        SourceCard::Values values;
        QString pill;
        QString scan;
    };
    const QList<Case> cases{
        {"error wins over scanning", {paused, 10, true, QStringLiteral("gone"), true}, QStringLiteral("不可用"),
         QStringLiteral("暂停扫描")},
        {"scanning", {paused, 10, true, std::nullopt, true}, QStringLiteral("扫描中"), QStringLiteral("暂停扫描")},
        {"paused", {paused, 10, false, std::nullopt, true}, QStringLiteral("已暂停"), QStringLiteral("继续扫描")},
        {"never counted", {InventorySource{}, std::nullopt, false, std::nullopt, true}, QStringLiteral("待扫描"),
         QStringLiteral("刷新目录")},
        {"ready", {InventorySource{}, 0, false, std::nullopt, true}, QStringLiteral("已就绪"),
         QStringLiteral("刷新目录")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SourceCard::statusBadge(c.values).text, c.pill);
        EXPECT_EQ(SourceCard::scanButton(c.values).title, c.scan);
    }
    EXPECT_EQ(SourceCard::scanButton(cases[2].values).help, QStringLiteral("扫描当前层"));
    EXPECT_FALSE(SourceCard::statusBadge(cases[3].values).symbol);
    EXPECT_EQ(InventoryOverview::folderName(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(InventoryOverview::folderName(QStringLiteral("/srv/照片")), QStringLiteral("照片"));
}

TEST_F(HomeFace, TheCardFollowsTheSelectedFolderAndItsScan) {
    open();
    EXPECT_TRUE(named<QWidget>(FolderPanel::kEmptyStateName)->isVisible());
    EXPECT_FALSE(named<QWidget>(FolderPanel::kAddFolderName)->isVisible());
    EXPECT_FALSE(named<QWidget>(FolderPanel::kCardName)->isVisible());

    makeFolder(path(QStringLiteral("home")));
    const QUuid other = addScanned(QStringLiteral("other"), 2);
    const QUuid docs = addScanned(QStringLiteral("home/Documents"), 1234);
    settleEvents();
    EXPECT_FALSE(named<QWidget>(FolderPanel::kEmptyStateName)->isVisible());
    EXPECT_TRUE(named<QWidget>(FolderPanel::kAddFolderName)->isVisible());
    ASSERT_TRUE(card().isVisible());
    EXPECT_EQ(card().pill()->text(), QStringLiteral("已就绪"));
    EXPECT_EQ(named<KitLabel>(SourceCard::kCountName)->fullText(), QStringLiteral("1,234 项"));
    auto* path = named<KitLabel>(SourceCard::kPathName);
    EXPECT_EQ(path->fullText(), QStringLiteral("~/Documents"));
    EXPECT_EQ(path->toolTip(), model().source()->directory);
    EXPECT_EQ(rowOf(docs).data(SourceListModel::DisplayPathRole).toString(), QStringLiteral("~/Documents"));
    EXPECT_EQ(rowOf(docs).data(SourceListModel::CountRole).toLongLong(), 1234);
    EXPECT_TRUE(named<QWidget>(SourceCard::kLargeFilesName)->isEnabled());
    ASSERT_TRUE(named<QWidget>(SourceCard::kDiskAnalysisName)->isEnabled());
    QTest::mouseClick(named<KitButton>(SourceCard::kDiskAnalysisName), Qt::LeftButton);
    settleEvents();
    QDialog* analysis = presented<QDialog>();
    ASSERT_NE(analysis, nullptr);
    EXPECT_EQ(analysis->objectName(), QStringLiteral("showsDiskAnalysis"));
    analysis->reject();
    settleEvents();
    EXPECT_FALSE(state().showsDiskAnalysis);

    // A scan of another folder: the spinner is in that row only, the card keeps its refresh button.
    m_clock->hold();
    model().startScan(other);
    settleEvents();
    EXPECT_TRUE(rowOf(other).data(SourceListModel::ScanningRole).toBool());
    EXPECT_FALSE(rowOf(docs).data(SourceListModel::ScanningRole).toBool());
    EXPECT_EQ(named<KitButton>(SourceCard::kScanName)->title(), QStringLiteral("刷新目录"));
    m_clock->release();
    ASSERT_TRUE(settle());

    // The selected folder's own scan, paused from the card.
    m_clock->hold();
    QTest::mouseClick(named<KitButton>(SourceCard::kScanName), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(model().scanningID(), docs);
    EXPECT_EQ(card().pill()->text(), QStringLiteral("扫描中"));
    auto* scan = named<KitButton>(SourceCard::kScanName);
    EXPECT_EQ(scan->title(), QStringLiteral("暂停扫描"));
    QTest::mouseClick(scan, Qt::LeftButton);
    m_clock->release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(card().pill()->text(), QStringLiteral("已暂停"));
    EXPECT_EQ(scan->title(), QStringLiteral("继续扫描"));
    EXPECT_EQ(scan->toolTip(), QStringLiteral("扫描当前层"));
    QTest::mouseClick(scan, Qt::LeftButton);
    ASSERT_TRUE(settle());
    EXPECT_EQ(card().pill()->text(), QStringLiteral("已就绪"));

    // "大文件" shows the browser through its preset.
    QTest::mouseClick(named<KitButton>(SourceCard::kLargeFilesName), Qt::LeftButton);
    settleEvents();
    EXPECT_FALSE(state().showsOverview);
    EXPECT_EQ(model().fileFilters(), MainWindow::largeFilesPreset());
}

TEST_F(HomeFace, ASingleClickSelectsAndADoubleClickBrowses) {
    open();
    const QUuid first = addScanned(QStringLiteral("a"));
    const QUuid second = addScanned(QStringLiteral("b"));
    ASSERT_EQ(model().sourceID(), second);
    const QPoint firstRow = list().visualRect(rowOf(first)).center();
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, firstRow);
    settleEvents();
    EXPECT_EQ(model().sourceID(), first);
    EXPECT_TRUE(state().showsOverview);
    EXPECT_TRUE(rowOf(first).data(SourceListModel::SelectedRole).toBool());

    const QPoint secondRow = list().visualRect(rowOf(second)).center();
    // A user's double click: a click, then the second press that makes it double.
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, secondRow);
    QTest::mouseDClick(list().viewport(), Qt::LeftButton, {}, secondRow);
    settleEvents();
    EXPECT_EQ(model().sourceID(), second);
    EXPECT_FALSE(state().showsOverview);
}

TEST_F(HomeFace, TheContextMenuActsOnItsOwnRow) {
    open();
    const QUuid unselected = addScanned(QStringLiteral("a"));
    const QUuid selected = addScanned(QStringLiteral("b"));
    std::unique_ptr<QMenu> menu(list().contextMenu(rowOf(unselected)));
    auto* documents = menu->findChild<QAction*>(SourceList::kDocumentSearchEntry);
    ASSERT_NE(documents, nullptr);
    EXPECT_FALSE(documents->isChecked()) << "absent counts as off";
    documents->trigger();
    settleEvents();
    for (const InventorySource& source : model().sources()) {
        EXPECT_EQ(source.documentSearchEnabled() == true, source.id == unselected);
    }
    EXPECT_EQ(model().sourceID(), selected);

    menu.reset(list().contextMenu(rowOf(unselected)));
    EXPECT_TRUE(menu->findChild<QAction*>(SourceList::kDocumentSearchEntry)->isChecked());
    menu->findChild<QAction*>(SourceList::kRemoveEntry)->trigger();
    settleEvents();
    ASSERT_TRUE(state().removal);
    EXPECT_EQ(state().removal->id, unselected);
    press(presented<KitAlert>(), QStringLiteral("取消"));
}

TEST_F(HomeFace, ControlsThatNeedTheStoreWaitForIt) {
    InventoryOverview::Actions actions;
    actions.rescanSource = [](const QUuid&) {};
    InventoryOverview face(actions);
    InventorySource source;
    source.id = QUuid::createUuid();
    source.directory = path(QStringLiteral("x"));
    InventoryOverview::Values values;
    face.setValues(values);
    EXPECT_FALSE(face.findChild<QWidget*>(FolderPanel::kChooseFolderName)->isEnabled());
    values.ready = true;
    face.setValues(values);
    EXPECT_TRUE(face.findChild<QWidget*>(FolderPanel::kChooseFolderName)->isEnabled());

    values.ready = false;
    values.sources = {source};
    values.sourceID = source.id;
    face.setValues(values);
    EXPECT_FALSE(face.findChild<QWidget*>(FolderPanel::kAddFolderName)->isEnabled());
    EXPECT_FALSE(face.findChild<QWidget*>(SourceCard::kBrowseName)->isEnabled());
    EXPECT_TRUE(face.findChild<QWidget*>(SourceCard::kScanName)->isEnabled());
    EXPECT_TRUE(face.findChild<QWidget*>(SourceCard::kDocumentSearchName)->isEnabled());
    EXPECT_FALSE(face.findChild<QWidget*>(SourceCard::kLargeFilesName)->isEnabled()) << "never scanned";

    // A selection that names no folder of the list shows no card.
    values.sourceID = QUuid::createUuid();
    face.setValues(values);
    EXPECT_TRUE(face.findChild<QWidget*>(FolderPanel::kCardName)->isHidden());
    EXPECT_TRUE(face.findChild<QWidget*>(FolderPanel::kDividerName)->isHidden());
}

TEST_F(HomeFace, UnreadableItemsSheetCountsTheCurrentInventorysIssues) {
    open();
    addScanned(QStringLiteral("docs"));
    model().setShowsIssues(true);
    settleEvents();
    auto* sheet = presented<UnreadableItemsSheet>();
    ASSERT_NE(sheet, nullptr);
    QStringList texts;
    for (KitLabel* label : sheet->header()->findChildren<KitLabel*>()) {
        texts.append(label->fullText());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("共 0 项读取受限或出错"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("未能读取的项目")));
    EXPECT_EQ(sheet->findChild<QListView*>(UnreadableItemsSheet::kListName)->model()->rowCount(), 0);
    EXPECT_GE(sheet->minimumWidth(), 540);
    EXPECT_GE(sheet->minimumHeight(), 340);

    const std::optional<QUuid> request = launcher().requestID();
    launcher().show(LauncherController::Destination::Home{});
    EXPECT_EQ(launcher().requestID(), request) << "a request waits behind a sheet";

    QTest::mouseClick(sheet->header()->closeButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_FALSE(model().showsIssues());
    EXPECT_EQ(presented<UnreadableItemsSheet>(), nullptr);
}

} // namespace
} // namespace veldmark::test
