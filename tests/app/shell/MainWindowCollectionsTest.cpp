// The main window presenting the collections window: the tool entry, the starting tab and rule, and the ways
// from the window back into the browser.
#include "WindowTestSupport.h"

#include "app/archive/ArchiveView.h"
#include "app/browser/BrowserFace.h"
#include "app/browser/FilePreviewDialog.h"
#include "app/browser/FolderSidebar.h"
#include "app/collections/AlbumEditor.h"
#include "app/collections/CollectionDock.h"
#include "app/collections/FileCollectionsView.h"
#include "engine/core/Json.h"

#include <QMenu>

namespace veldmark::test {
namespace {

using Tool = InventoryOverview::Tool;

class MainWindowCollections : public WindowTest {
protected:
    FileCollectionsView* sheet() { return presented<FileCollectionsView>(); }

    void ask(const std::function<void(WindowState&)>& edit) {
        window().change(edit);
        settleEvents();
    }

    void close() {
        ASSERT_NE(sheet(), nullptr);
        sheet()->reject();
        settleEvents();
        ASSERT_EQ(sheet(), nullptr);
    }
};

TEST_F(MainWindowCollections, TheToolOpensTheWindowOnItsTabAndClosingForgetsTabAndRule) {
    open();
    ASSERT_TRUE(window().toolAvailable(Tool::collections));
    window().openTool(Tool::collections);
    settleEvents();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->tab(), LibraryTab::all);
    close();

    const LibraryRule rule = LibraryRule::parse(QStringLiteral("近一周"));
    ask([&rule](WindowState& state) {
        state.initialLibraryTab = LibraryTab::review;
        state.draftRule = rule;
        state.showsCollections = true;
    });
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->tab(), LibraryTab::review);
    ASSERT_TRUE(QTest::qWaitFor([this] { return sheet()->editor() != nullptr; }, 2000));
    EXPECT_EQ(sheet()->editor()->album().rule, rule);
    sheet()->editor()->reject();
    settleEvents();
    close();
    EXPECT_EQ(state().initialLibraryTab, LibraryTab::all);
    EXPECT_FALSE(state().draftRule.has_value());

    window().openTool(Tool::collections);
    settleEvents();
    ASSERT_NE(sheet(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet()->editor(), nullptr) << "the rule was handed in once";
    EXPECT_EQ(sheet()->tab(), LibraryTab::all);
}

TEST_F(MainWindowCollections, OpeningAFolderCollectionShowsItInTheBrowser) {
    open();
    const QUuid first = addScanned(QStringLiteral("first"));
    model().createEmptyCollection(QStringLiteral("报告"), first);
    addScanned(QStringLiteral("second"));
    ASSERT_NE(model().sourceID(), first);
    model().setQuery(QStringLiteral("旧"));
    ASSERT_TRUE(settle());
    ask([](WindowState& state) { state.showsCollections = true; });
    FileCollectionsView* view = sheet();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([view] { return !view->loading(); }, 10000));

    // A collection that is gone meanwhile leaves the window open.
    view->enter([&] {
        LibraryGroup group;
        group.id = Json::uuidText(first) + QStringLiteral("不在了");
        group.title = QStringLiteral("不在了");
        group.folder = first;
        return group;
    }());
    settleEvents();
    ASSERT_EQ(sheet(), view);

    view->enter(
        *std::find_if(view->catalog().groups.cbegin(), view->catalog().groups.cend(),
                      [](const LibraryGroup& group) { return group.title == QStringLiteral("报告"); }));
    settleEvents();
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_FALSE(state().showsOverview);
    EXPECT_EQ(model().sourceID(), first);
    EXPECT_EQ(model().collection(), QStringLiteral("报告"));
    EXPECT_TRUE(model().query().isEmpty());
}

TEST_F(MainWindowCollections, LocatingAMemberSelectsItInItsFolder) {
    open();
    const QUuid first = addScanned(QStringLiteral("first"));
    const FileEntry member = model().inventory()->entries().at(1);
    const LibraryAlbum album = LibraryAlbum::make(QStringLiteral("手动"), {{first, member.relativePath}});
    model().saveAlbums({album});
    addScanned(QStringLiteral("second"));
    ask([](WindowState& state) { state.showsCollections = true; });
    FileCollectionsView* view = sheet();
    ASSERT_TRUE(QTest::qWaitFor([view] { return !view->loading(); }, 10000));
    view->enter(view->catalog().groups.first());
    ASSERT_NE(view->members(), nullptr);
    view->members()->locate({first, member.relativePath});
    settleEvents();
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_FALSE(state().showsOverview);
    EXPECT_EQ(model().sourceID(), first);
    EXPECT_EQ(model().selection(), member.url);
}

TEST_F(MainWindowCollections, ArchivingAFolderCollectionOpensTheArchiveSheetWithItsMembersInSnapshotOrder) {
    open();
    const QUuid first = addScanned(QStringLiteral("first"), 4);
    const QList<FileEntry> entries = model().inventory()->entries().toList();
    model().createEmptyCollection(QStringLiteral("归档这些"), first);
    model().addToCollection({entries.at(2).relativePath, entries.at(0).relativePath},
                            QStringLiteral("归档这些"));
    addScanned(QStringLiteral("second"));
    ask([](WindowState& state) { state.showsCollections = true; });
    FileCollectionsView* view = sheet();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([view] { return !view->loading(); }, 10000));
    const auto group =
        std::find_if(view->catalog().groups.cbegin(), view->catalog().groups.cend(),
                     [](const LibraryGroup& g) { return g.title == QStringLiteral("归档这些"); });
    ASSERT_NE(group, view->catalog().groups.cend());
    QMenu* menu = view->operations(*group, view); // goes with the window
    QAction* archive = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("归档…"))
            archive = action;
    }
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(archive->isEnabled());
    archive->trigger();
    settleEvents();

    EXPECT_EQ(sheet(), nullptr);
    ArchiveView* archiveSheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (archiveSheet = presented<ArchiveView>()) != nullptr; }, 2000));
    EXPECT_EQ(archiveSheet->inputs().collectionName, QStringLiteral("归档这些"));
    QStringList offered;
    for (const FileEntry& entry : archiveSheet->inputs().files)
        offered << entry.relativePath;
    EXPECT_EQ(offered, (QStringList{entries.at(0).relativePath, entries.at(2).relativePath}));
    EXPECT_EQ(model().sourceID(), first);
    EXPECT_EQ(model().collection(), QStringLiteral("归档这些"));
}

TEST_F(MainWindowCollections, TheDockAtTheFootOfTheBrowserOpensTheWindowOnItsTabAndCtrlLWhileItShows) {
    open();
    addScanned(QStringLiteral("first"));
    window().show();
    QApplication::setActiveWindow(&window());
    auto* dock = window().browserFace()->sidebar()->findChild<CollectionDock*>();
    ASSERT_NE(dock, nullptr);
    ask([](WindowState& state) { state.showsOverview = true; });
    ASSERT_FALSE(dock->isVisible());
    QTest::keyClick(&window(), Qt::Key_L, Qt::ControlModifier);
    settleEvents();
    EXPECT_EQ(sheet(), nullptr) << "no dock on screen, no key";

    ask([](WindowState& state) { state.showsOverview = false; });
    ASSERT_TRUE(dock->isVisible());
    QTest::mouseClick(dock->findChild<QAbstractButton*>(CollectionDock::kReviewName), Qt::LeftButton);
    settleEvents();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->tab(), LibraryTab::review);
    close();

    QApplication::setActiveWindow(&window());
    QTest::keyClick(&window(), Qt::Key_L, Qt::ControlModifier);
    settleEvents();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->tab(), LibraryTab::all);
}

TEST_F(MainWindowCollections, QuickLookShowsOneMemberOverTheWindowAndClosingItClearsThePreview) {
    open();
    const QUuid first = addScanned(QStringLiteral("first"));
    const FileEntry member = model().inventory()->entries().at(0);
    ASSERT_EQ(member.observedAvailability, FileAvailability::local);
    model().saveAlbums({LibraryAlbum::make(QStringLiteral("手动"), {{first, member.relativePath}})});
    ask([](WindowState& state) { state.showsCollections = true; });
    FileCollectionsView* view = sheet();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([view] { return !view->loading(); }, 10000));
    view->enter(view->catalog().groups.first());
    ASSERT_NE(view->members(), nullptr);
    view->members()->previewFile(member);
    auto* preview = view->findChild<FilePreviewDialog*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->current(), member.url);
    EXPECT_EQ(view->members()->previewing(), member.url);
    preview->close();
    settleEvents();
    EXPECT_FALSE(view->members()->previewing().has_value());
}

} // namespace
} // namespace veldmark::test
