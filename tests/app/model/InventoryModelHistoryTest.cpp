// Back and forward through browser places, opening folders, saved workspaces and the reset on a new source.
#include "InventoryModelTestSupport.h"

#include "engine/navigation/SavedWorkspace.h"

#include <QDir>
#include <QFile>

namespace veldmark::test {
namespace {

class InventoryModelHistory : public ModelTest {
protected:
    // A source with 700 text files and one image in its root and three files in "sub".
    QUuid addBrowsedSource(const QString& name = QStringLiteral("src")) {
        const QString folder = path(name);
        makeFiles(folder, 700);
        writeFile(folder + QStringLiteral("/picture.png"));
        makeFiles(folder + QStringLiteral("/sub"), 3, QStringLiteral("s"));
        return addSource(folder);
    }
    InventoryFileFilters newestFirst() {
        InventoryFileFilters filters;
        filters.sort = InventoryFileFilters::Sort::newest;
        return filters;
    }
};

TEST_F(InventoryModelHistory, BackThenForward_ReturnsToTheSamePlace) {
    openStore();
    addBrowsedSource();
    model().setQuery(QStringLiteral("f0"));
    model().setFileType(QStringLiteral("txt"));
    model().setFileFilters(newestFirst());
    model().setSearchScope(FileSearchScope::folder);
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    ASSERT_EQ(model().matches().size(), 700);
    model().changePage(1);
    const FileEntry anchor = model().visibleMatches().at(10);
    model().setSelectedFileIDs({anchor.url});
    model().setScrollAnchor(anchor.url);
    const BrowserLocation before = model().browserLocation();

    model().openFolder(QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().folder(), QStringLiteral("sub"));
    EXPECT_TRUE(model().query().isEmpty());
    EXPECT_EQ(model().searchScope(), FileSearchScope::folder) << "opening a folder keeps the scope";
    EXPECT_EQ(model().matches().size(), 3);
    ASSERT_EQ(model().history().past.size(), 1);

    model().navigate(false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().folder(), before.folder);
    EXPECT_EQ(model().query(), before.query);
    EXPECT_EQ(model().fileType(), QStringLiteral("txt"));
    EXPECT_TRUE(model().fileFilters() == before.filters);
    EXPECT_EQ(model().searchScope(), FileSearchScope::folder);
    EXPECT_EQ(model().selectedFileIDs(), QSet<QString>{anchor.url});
    EXPECT_EQ(model().page(), 1);
    ASSERT_TRUE(model().scrollRequest().has_value());
    EXPECT_EQ(model().scrollRequest()->anchor, anchor.url);
    EXPECT_FALSE(model().pendingLocation().has_value()) << "the search consumed the place";
    EXPECT_TRUE(model().history().past.isEmpty());
    ASSERT_EQ(model().history().future.size(), 1);

    model().navigate(true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().folder(), QStringLiteral("sub"));
    EXPECT_EQ(model().matches().size(), 3);
    EXPECT_EQ(model().history().past.size(), 1);
    EXPECT_TRUE(model().history().future.isEmpty());

    const BrowserHistory atEnd = model().history();
    model().navigate(true);
    EXPECT_EQ(model().history().past.size(), atEnd.past.size());
    EXPECT_FALSE(model().pendingLocation().has_value()) << "no step at the end of the history";
}

TEST_F(InventoryModelHistory, StepBack_LimitsThePageToTheShorterResult) {
    openStore();
    addBrowsedSource();
    model().changePage(1);
    ASSERT_EQ(model().page(), 1);
    model().openFolder(QStringLiteral("sub"));
    ASSERT_TRUE(settle());

    for (int i = 100; i < 700; ++i) {
        QFile::remove(
            QStringLiteral("%1/f%2.txt").arg(path(QStringLiteral("src"))).arg(i, 4, 10, QLatin1Char('0')));
    }
    model().refreshAllLoadedLevels();
    m_clock->advance(1.0);
    ASSERT_TRUE(settle());
    ASSERT_EQ(model().history().past.size(), 1);

    model().navigate(false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().folder(), QString());
    EXPECT_EQ(model().matches().size(), 101);
    EXPECT_EQ(model().page(), 0);
}

TEST_F(InventoryModelHistory, OpeningAFolderAfterGoingBack_EmptiesTheForwardList) {
    openStore();
    addBrowsedSource();
    model().openFolder(QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    model().openFolder(QString());
    ASSERT_TRUE(settle());
    model().navigate(false);
    ASSERT_TRUE(settle());
    model().navigate(false);
    ASSERT_TRUE(settle());
    ASSERT_EQ(model().history().future.size(), 2);

    model().openFolder(QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(model().history().future.isEmpty());
    EXPECT_EQ(model().history().past.size(), 1);
}

TEST_F(InventoryModelHistory, OpeningTheShownFolder_RecordsOnlyWhenSomethingNarrowsTheList) {
    openStore();
    addBrowsedSource();
    model().openFolder(QString());
    EXPECT_TRUE(model().history().past.isEmpty());
    EXPECT_FALSE(model().isScanning());

    model().setQuery(QStringLiteral("f01"));
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    model().openFolder(QString());
    EXPECT_EQ(model().history().past.size(), 1);
    EXPECT_TRUE(model().query().isEmpty());
    EXPECT_TRUE(model().isScanning());
    ASSERT_TRUE(settle());
}

TEST_F(InventoryModelHistory, StepToALevelNotLoaded_ScansItUnlessScanningIsPaused) {
    openStore();
    addBrowsedSource();
    makeFiles(path(QStringLiteral("src/more")), 2, QStringLiteral("m"));
    struct Case {
        const char* name;
        QString level;
        bool pause; // the level's first scan is stopped by pausing rather than cancelling
    };
    const Case cases[] = {{"scan cancelled", QStringLiteral("sub"), false},
                          {"scanning paused", QStringLiteral("more"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model().openFolder(c.level);
        c.pause ? model().pauseScan() : model().cancelScan();
        model().navigate(false);
        ASSERT_TRUE(settle());

        model().navigate(true);
        EXPECT_EQ(model().folder(), c.level);
        EXPECT_FALSE(model().folderLoaded());
        EXPECT_EQ(model().isScanning(), !c.pause);
        EXPECT_EQ(model().source()->scanPaused == true, c.pause) << "a history step never resumes scanning";
        ASSERT_TRUE(settle());
        EXPECT_EQ(model().folderLoaded(), !c.pause);
    }
}

TEST_F(InventoryModelHistory, ResetFiltersKeepsTheQuery_ShowFolderClearsIt) {
    openStore();
    addBrowsedSource();
    model().setQuery(QStringLiteral("f01"));
    model().setFileType(QStringLiteral("txt"));
    model().setCollection(QStringLiteral("合集"));
    model().resetFilters(newestFirst());
    EXPECT_EQ(model().query(), QStringLiteral("f01"));
    EXPECT_TRUE(model().fileType().isEmpty());
    EXPECT_TRUE(model().collection().isEmpty());
    EXPECT_TRUE(model().fileFilters() == newestFirst());

    model().showFolder(QStringLiteral("sub"));
    EXPECT_TRUE(model().query().isEmpty());
    EXPECT_TRUE(model().fileFilters() == InventoryFileFilters{});
    EXPECT_TRUE(model().history().past.isEmpty());
    ASSERT_TRUE(settle());
}

TEST_F(InventoryModelHistory, Restore_RefusesWhatIsNotAvailable) {
    openStore();
    const QUuid id = addBrowsedSource();
    model().createEmptyCollection(QStringLiteral("报告"), id);
    makeFiles(path(QStringLiteral("broken")), 1);
    const QUuid broken = addSource(path(QStringLiteral("broken")));
    ASSERT_TRUE(QDir(path(QStringLiteral("broken"))).removeRecursively());
    model().startScan(broken);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(model().sourceErrors().contains(broken));
    makeFolder(path(QStringLiteral("never-scanned")));
    ASSERT_TRUE(model().add(path(QStringLiteral("never-scanned"))));
    const QUuid unscanned = *model().sourceID();
    model().cancelScan();
    ASSERT_TRUE(settle());
    model().setSourceID(id);
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());

    struct Case {
        const char* name;
        QUuid source;
        QString folder;
        QString collection;
    };
    const Case cases[] = {
        {"unknown source", QUuid::createUuid(), {}, {}},
        {"source that cannot be reached", broken, {}, {}},
        {"source without a snapshot", unscanned, {}, {}},
        {"folder level never scanned", id, QStringLiteral("sub/deeper"), {}},
        {"collection that no longer exists", id, {}, QStringLiteral("旧合集")},
    };
    model().setQuery(QStringLiteral("f01"));
    const BrowserLocation before = model().browserLocation();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavedWorkspace workspace;
        workspace.source = c.source;
        workspace.folder = c.folder;
        workspace.collection = c.collection;
        EXPECT_FALSE(model().restore(workspace));
        EXPECT_EQ(model().sourceID(), id);
        EXPECT_EQ(model().query(), before.query);
        EXPECT_EQ(model().folder(), before.folder);
    }
}

TEST_F(InventoryModelHistory, Restore_AppliesTheWorkspaceWithoutRecordingHistory) {
    openStore();
    const QUuid first = addBrowsedSource();
    model().createEmptyCollection(QStringLiteral("报告"), first);
    model().addToCollection(QStringLiteral("sub/s0001.txt"), QStringLiteral("报告"));
    model().openFolder(QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    const QUuid second = addBrowsedSource(QStringLiteral("other"));

    SavedWorkspace workspace;
    workspace.source = first;
    workspace.folder = QStringLiteral("sub");
    workspace.collection = QStringLiteral("报告");
    workspace.rule.query = QStringLiteral("s000");
    workspace.rule.type = QStringLiteral("txt");
    workspace.searchScope = FileSearchScope::folder;
    ASSERT_TRUE(model().restore(workspace));
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().sourceID(), first);
    EXPECT_EQ(model().folder(), QStringLiteral("sub"));
    EXPECT_EQ(model().searchScope(), FileSearchScope::folder);
    EXPECT_EQ(model().query(), QStringLiteral("s000"));
    EXPECT_EQ(model().fileType(), QStringLiteral("txt"));
    EXPECT_EQ(model().collection(), QStringLiteral("报告"));
    EXPECT_FALSE(model().isScanning()) << "restoring starts no scan";
    ASSERT_EQ(model().matches().size(), 1);
    EXPECT_EQ(model().matches().first().relativePath, QStringLiteral("sub/s0001.txt"));

    // Same source again: nothing resets, and restoring still records no history.
    model().openFolder(QString());
    ASSERT_TRUE(settle());
    const qsizetype recorded = model().history().past.size();
    workspace.searchScope.reset();
    workspace.collection.clear();
    ASSERT_TRUE(model().restore(workspace));
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().history().past.size(), recorded);
    EXPECT_EQ(model().searchScope(), FileSearchScope::loaded) << "no scope saved reads as all loaded levels";
    EXPECT_EQ(model().matches().size(), 3);
    Q_UNUSED(second);
}

TEST_F(InventoryModelHistory, AnotherSource_ResetsTheBrowsingState) {
    openStore();
    const QUuid first = addBrowsedSource();
    const QUuid second = addBrowsedSource(QStringLiteral("other"));
    model().setSourceID(first);
    model().openFolder(QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    model().setQuery(QStringLiteral("s"));
    model().setFileType(QStringLiteral("txt"));
    model().setSearchScope(FileSearchScope::folder);
    model().setSelectedFileIDs({model().matches().first().url});

    model().setSourceID(second);
    EXPECT_TRUE(model().history().past.isEmpty());
    EXPECT_TRUE(model().selectedFileIDs().isEmpty());
    EXPECT_TRUE(model().folder().isEmpty());
    EXPECT_TRUE(model().query().isEmpty());
    EXPECT_TRUE(model().fileType().isEmpty());
    EXPECT_EQ(model().searchScope(), FileSearchScope::loaded);
}

} // namespace
} // namespace veldmark::test
