// Requests from outside the window, the tool table, the toolbar per face and the browser operations.
#include "app/shell/WindowTestSupport.h"

#include "app/archive/RenameView.h"
#include "app/history/ArchiveCopyView.h"
#include "app/history/BackupView.h"
#include "app/shell/ActionIds.h"
#include "app/shell/UnreadableItemsSheet.h"
#include "app/shellenv/ShellView.h"

#include <QAction>

namespace veldmark::test {
namespace {

using Destination = LauncherController::Destination;
using Tool = InventoryOverview::Tool;
using MainWindowRequests = WindowTest;

TEST_F(MainWindowRequests, DestinationsChangeTheFaceOrOpenTheChooser) {
    open();
    const WindowState before = state();
    window().handleRequest();
    EXPECT_EQ(state().showsOverview, before.showsOverview) << "no destination changes nothing";
    EXPECT_EQ(presented<QFileDialog>(), nullptr);

    launcher().show(Destination::Files{});
    settleEvents();
    ASSERT_NE(presented<QFileDialog>(), nullptr) << "files without a folder asks for one";
    presented<QFileDialog>()->reject();
    settleEvents();
    EXPECT_TRUE(state().showsOverview);

    addScanned(QStringLiteral("docs"));
    window().change([](WindowState& state) { state.showsOverview = true; });
    launcher().show(Destination::Files{});
    settleEvents();
    EXPECT_FALSE(state().showsOverview);
    EXPECT_EQ(presented<QFileDialog>(), nullptr);

    launcher().show(Destination::Home{});
    settleEvents();
    EXPECT_TRUE(state().showsOverview);

    launcher().show(Destination::AddFolder{});
    settleEvents();
    EXPECT_NE(presented<QFileDialog>(), nullptr);
}

TEST_F(MainWindowRequests, ARequestIsDroppedWhileAModalDialogIsUp) {
    open();
    window().acceptFolder({QUrl::fromLocalFile(path(QStringLiteral("a"))), QUrl::fromLocalFile(path())});
    settleEvents();
    ASSERT_NE(presented<KitAlert>(), nullptr);
    const std::optional<QUuid> request = launcher().requestID();
    launcher().show(Destination::AddFolder{});
    EXPECT_EQ(launcher().requestID(), request);
    EXPECT_FALSE(launcher().pending());
    press(presented<KitAlert>(), QStringLiteral("好"));
    EXPECT_EQ(presented<QFileDialog>(), nullptr) << "nothing of the dropped request happens afterwards";

    window().chooseDirectory();
    settleEvents();
    launcher().show(Destination::Tool{Tool::memory});
    EXPECT_EQ(launcher().requestID(), request);
    EXPECT_FALSE(state().showsMemoryUsage);
}

TEST_F(MainWindowRequests, ToolsSetTheirFieldsAndSheetsNotBuiltYetAreDismissedAtOnce) {
    open();
    addScanned(QStringLiteral("docs"));
    model().setSelectedFileIDs({model().inventory()->entries().first().url});

    EXPECT_TRUE(window().toolAvailable(Tool::renames));
    window().openTool(Tool::renames);
    EXPECT_TRUE(state().showsRename);
    EXPECT_TRUE(state().renameFiles.isEmpty()) << "from the home face the rename starts with no files";
    settleEvents();
    RenameView* sheet = presented<RenameView>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->files().isEmpty());
    sheet->reject();
    settleEvents();
    EXPECT_FALSE(state().showsRename);

    window().change([](WindowState& state) { state.showsOverview = false; });
    window().openTool(Tool::renames);
    ASSERT_EQ(state().renameFiles.size(), 1) << "from the browser face it takes the selection";
    settleEvents();
    sheet = presented<RenameView>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->files().size(), 1);
    EXPECT_EQ(sheet->files().first().url, model().inventory()->entries().first().url);
    sheet->reject();
    settleEvents();
    EXPECT_TRUE(state().renameFiles.isEmpty()) << "its dismissal clears the hand-over";

    window().openTool(Tool::backup);
    EXPECT_TRUE(state().showsBackup);
    settleEvents();
    BackupView* backup = presented<BackupView>();
    ASSERT_NE(backup, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([backup] { return !backup->working(); }, 20000));
    backup->reject();
    settleEvents();
    EXPECT_FALSE(state().showsBackup);

    window().change([](WindowState& state) { state.opensShellDiagnosis = true; });
    window().openTool(Tool::shell);
    EXPECT_TRUE(state().showsShell);
    EXPECT_FALSE(state().opensShellDiagnosis);
    settleEvents();
    ShellView* shell = presented<ShellView>();
    ASSERT_NE(shell, nullptr);
    shell->reject();
    settleEvents();
    EXPECT_FALSE(state().showsShell);

    window().openTool(Tool::projects);
    EXPECT_TRUE(state().searchProject);
    EXPECT_TRUE(state().showsDevelopment);

    launcher().show(Destination::Tool{Tool::archiveRecords});
    EXPECT_TRUE(state().showsArchiveCopyRecords) << "a tool destination goes through the same table";
    settleEvents();
    ArchiveCopyView* copies = presented<ArchiveCopyView>();
    ASSERT_NE(copies, nullptr);
    EXPECT_FALSE(copies->entry());
    copies->reject();
    settleEvents();
    EXPECT_FALSE(state().showsArchiveCopyRecords);
}

TEST_F(MainWindowRequests, ToolbarItemsFollowTheFace) {
    const auto action = [this](const QString& name) { return window().findChild<QAction*>(name); };
    EXPECT_FALSE(action(ActionIds::addFolder)->isEnabled()) << "no store yet";
    open();
    EXPECT_TRUE(action(ActionIds::addFolder)->isEnabled());
    EXPECT_FALSE(action(ActionIds::browseFiles)->isVisible())
        << "home without a folder: the place stays empty";
    EXPECT_FALSE(action(ActionIds::backHome)->isVisible());

    addScanned(QStringLiteral("docs"));
    window().change([](WindowState& state) { state.showsOverview = true; });
    settleEvents();
    EXPECT_TRUE(action(ActionIds::browseFiles)->isVisible());
    EXPECT_EQ(action(ActionIds::browseFiles)->toolTip(), QStringLiteral("切换到文件清单 (Ctrl+2)"));
    action(ActionIds::browseFiles)->trigger();
    settleEvents();
    EXPECT_FALSE(state().showsOverview);
    EXPECT_FALSE(action(ActionIds::browseFiles)->isVisible());
    EXPECT_TRUE(action(ActionIds::backHome)->isVisible());
    EXPECT_EQ(action(ActionIds::backHome)->toolTip(), QStringLiteral("返回管理台首页 (Ctrl+1)"));
    EXPECT_TRUE(action(ActionIds::globalSearch)->isEnabled());
    EXPECT_EQ(action(ActionIds::globalSearch)->toolTip(), QStringLiteral("全局搜索 (Ctrl+K)"));
}

TEST_F(MainWindowRequests, HiddenToolbarItemsTakeNoShortcut) {
    open();
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    QTest::keyClick(&window(), Qt::Key_2, Qt::ControlModifier);
    settleEvents();
    EXPECT_TRUE(state().showsOverview) << "Ctrl+2 without a folder";

    addScanned(QStringLiteral("docs"));
    QTest::keyClick(&window(), Qt::Key_2, Qt::ControlModifier);
    settleEvents();
    EXPECT_FALSE(state().showsOverview);
    QTest::keyClick(&window(), Qt::Key_2, Qt::ControlModifier);
    settleEvents();
    EXPECT_FALSE(state().showsOverview);
    QTest::keyClick(&window(), Qt::Key_1, Qt::ControlModifier);
    settleEvents();
    EXPECT_TRUE(state().showsOverview);
}

TEST_F(MainWindowRequests, PresetsShowTheWholeFolderThroughTheirFilters) {
    open();
    addScanned(QStringLiteral("docs"));
    const QString kept = model().inventory()->entries().first().url;
    struct Case {
        const char* name;
        std::function<void()> apply;
        InventoryFileFilters::Size size;
        InventoryFileFilters::Modified modified;
        InventoryFileFilters::Sort sort;
    };
    const QList<Case> cases{
        {"large files", [this] { window().showLargeFiles(); }, InventoryFileFilters::Size::large,
         InventoryFileFilters::Modified::any, InventoryFileFilters::Sort::largest},
        {"recent files", [this] { window().showRecentFiles(); }, InventoryFileFilters::Size::any,
         InventoryFileFilters::Modified::week, InventoryFileFilters::Sort::newest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window().change([](WindowState& state) { state.showsOverview = true; });
        model().setQuery(QStringLiteral("f0"));
        model().setFileType(QStringLiteral("txt"));
        model().setSearchScope(FileSearchScope::folder);
        model().setSelection(kept);
        c.apply();
        EXPECT_FALSE(state().showsOverview);
        EXPECT_EQ(model().query(), QString());
        EXPECT_EQ(model().fileType(), QString());
        EXPECT_EQ(model().searchScope(), FileSearchScope::loaded);
        EXPECT_EQ(model().fileFilters().size, c.size);
        EXPECT_EQ(model().fileFilters().modified, c.modified);
        EXPECT_EQ(model().fileFilters().sort, c.sort);
        EXPECT_EQ(model().fileFilters().kind, InventoryFileFilters::Kind::any);
        EXPECT_FALSE(model().fileFilters().largerThan);
        EXPECT_FALSE(model().fileFilters().directory);
        EXPECT_EQ(model().selection(), kept) << "no file given: the selection stays";
        m_clock->advance(0.14);
        ASSERT_TRUE(settle());
    }
}

TEST_F(MainWindowRequests, SearchSourceSkipsFoldersWithAnError) {
    open();
    const QUuid id = addScanned(QStringLiteral("docs"));
    EXPECT_TRUE(window().searchSource(id));
    EXPECT_FALSE(window().searchSource(QUuid::createUuid()));
    // A folder that is gone has an error recorded at the next start.
    window().close();
    m_window.reset();
    m_launcher.reset();
    ASSERT_TRUE(QDir(path(QStringLiteral("docs"))).removeRecursively());
    m_launcher = std::make_unique<LauncherController>(
        LauncherController::ModelServices{m_locator, m_clock, m_monitors.factory()});
    m_window = std::make_unique<MainWindow>(*m_launcher);
    open();
    ASSERT_TRUE(model().sourceErrors().contains(id));
    EXPECT_FALSE(window().searchSource(id));
}

} // namespace
} // namespace veldmark::test

namespace veldmark::test {
namespace {

TEST_F(MainWindowRequests, TheScreenshotTourWalksTheFacesAndEveryBuiltSheet) {
    open();
    addScanned(QStringLiteral("docs"));
    QStringList names;
    const QList<ScreenshotTour::Stop> stops = window().screenshotStops();
    for (const ScreenshotTour::Stop& stop : stops) {
        names.append(stop.name);
    }
    for (const char* expected :
         {"face-home-880", "face-home-1200", "face-home-1231", "face-browser-list", "face-browser-gallery",
          "face-browser-timeline", "face-browser-space", "sheet-dropError", "sheet-removal",
          "sheet-showsIssues", "sheet-trashRequest"}) {
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
    }
    EXPECT_TRUE(names.contains(QStringLiteral("sheet-showsMemoryUsage")));
    for (const SheetPresenter::Row& row : window().sheets().rows()) {
        if (!row.build) {
            EXPECT_FALSE(names.contains(QStringLiteral("sheet-") + row.name))
                << "not built yet: " << row.name.toStdString();
        }
    }
    EXPECT_FALSE(names.contains(QStringLiteral("sheet-pendingCollectionDeletion")))
        << "no collection to ask with";
    EXPECT_FALSE(state().removal) << "listing the stops asks for nothing";

    for (const ScreenshotTour::Stop& stop : stops) {
        if (stop.name == QStringLiteral("sheet-showsIssues")) {
            stop.enter();
            settleEvents();
            EXPECT_NE(presented<UnreadableItemsSheet>(), nullptr);
            stop.leave();
            settleEvents();
            EXPECT_EQ(presented<UnreadableItemsSheet>(), nullptr);
            EXPECT_FALSE(model().showsIssues());
        }
    }
}

} // namespace
} // namespace veldmark::test

namespace veldmark::test {
namespace {

TEST_F(MainWindowRequests, BrowserOperationsShowOneFileOrCollectionInTheBrowser) {
    open();
    makeFiles(path(QStringLiteral("docs/sub")), 2);
    addScanned(QStringLiteral("docs"), 2);
    model().openFolder(QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    FileEntry top;
    const FileInventory snapshot = *model().inventory();
    for (const FileEntry& entry : snapshot.entries()) {
        if (!entry.relativePath.contains(QLatin1Char('/'))) {
            top = entry;
        }
    }
    ASSERT_FALSE(top.url.isEmpty());

    // A file at the top level shows the root folder with it selected.
    const qsizetype past = model().history().past.size();
    window().revealEntry(top);
    EXPECT_FALSE(state().showsOverview);
    EXPECT_EQ(model().folder(), QString());
    EXPECT_EQ(model().selection(), top.url);
    EXPECT_EQ(model().history().past.size(), past + 1) << "the place before goes onto the back history";
    ASSERT_TRUE(settle());

    // A name that is no collection of the folder still clears the rest and searches for it.
    window().change([](WindowState& state) { state.showsOverview = true; });
    model().setQuery(QStringLiteral("f0"));
    model().setFileType(QStringLiteral("txt"));
    window().openCollection(QStringLiteral("不存在"));
    EXPECT_FALSE(state().showsOverview);
    EXPECT_EQ(model().query(), QString());
    EXPECT_EQ(model().fileType(), QString());
    EXPECT_FALSE(model().selection());
    EXPECT_EQ(model().collection(), QStringLiteral("不存在"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(model().matches().isEmpty());

    // Filters with a file to select replace the selection.
    window().applyFileFilters(MainWindow::recentFilesPreset(), top.url);
    EXPECT_EQ(model().selection(), top.url);
    EXPECT_EQ(model().collection(), QString());
    EXPECT_EQ(model().fileFilters(), MainWindow::recentFilesPreset());
    ASSERT_TRUE(settle());
}

} // namespace
} // namespace veldmark::test
