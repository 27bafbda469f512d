// Browser places: back and forward, opening folders, filter resets, saved workspaces and source changes.
#include "InventoryModelTestSupport.h"

namespace veldmark::test {
namespace {

class InventoryModelHistory : public ModelTest {
protected:
    // A source with 600 files at its root and 2 in "sub", both levels loaded, root shown.
    QUuid makeSource() {
        openStore();
        const QString folder = path(QStringLiteral("src"));
        makeFiles(folder, 600);
        makeFiles(folder + QStringLiteral("/sub"), 2, QStringLiteral("s"));
        const QUuid id = addSource(folder);
        model().startScan(id, QStringLiteral("sub"));
        EXPECT_TRUE(settle());
        model().showFolder(QString());
        EXPECT_TRUE(settle());
        return id;
    }
};

TEST_F(InventoryModelHistory, BackThenForward_ReturnsToTheSamePlace) {
    makeSource();
    model().setQuery(QStringLiteral("f0"));
    model().setSearchScope(FileSearchScope::folder);
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    model().changePage(1);
    const FileEntry picked = model().visibleMatches().at(3);
    model().setSelection(picked.url);
    model().setScrollAnchor(picked.url);

    model().openFolder(QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().folder(), QStringLiteral("sub"));
    EXPECT_TRUE(model().query().isEmpty());
    EXPECT_EQ(model().history().past.size(), 1);

    model().navigate(false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().folder(), QString());
    EXPECT_EQ(model().query(), QStringLiteral("f0"));
    EXPECT_EQ(model().searchScope(), FileSearchScope::folder);
    EXPECT_EQ(model().page(), 1);
    EXPECT_EQ(model().selectedFileIDs(), QSet<QString>{picked.url});
    ASSERT_TRUE(model().scrollRequest().has_value());
    EXPECT_EQ(model().scrollRequest()->anchor, picked.url);
    EXPECT_FALSE(model().pendingLocation().has_value());

    model().navigate(true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().folder(), QStringLiteral("sub"));
    EXPECT_TRUE(model().query().isEmpty());
    EXPECT_EQ(model().page(), 0) << "the saved page is limited to the new result";
    EXPECT_TRUE(model().history().future.isEmpty());
}

TEST_F(InventoryModelHistory, OpeningAFolderAfterGoingBack_EmptiesTheForwardList) {
    makeSource();
    model().openFolder(QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    model().openFolder(QString());
    ASSERT_TRUE(settle());
    model().navigate(false);
    ASSERT_TRUE(settle());
    model().navigate(false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().history().future.size(), 2);

    model().openFolder(QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(model().history().future.isEmpty());

    const auto pastBefore = model().history().past.size();
    model().navigate(true);
    EXPECT_EQ(model().history().past.size(), pastBefore) << "no forward step, nothing changes";
    EXPECT_FALSE(model().pendingLocation().has_value());
}

TEST_F(InventoryModelHistory, OpenFolder_RecordsAndScansOnlyWhenThePlaceChanges) {
    makeSource();
    model().openFolder(QString());
    EXPECT_TRUE(model().history().past.isEmpty());
    EXPECT_FALSE(model().isScanning());

    model().setQuery(QStringLiteral("f1"));
    model().openFolder(QString());
    EXPECT_EQ(model().history().past.size(), 1);
    EXPECT_TRUE(model().query().isEmpty());
    EXPECT_TRUE(model().isScanning());
    ASSERT_TRUE(settle());

    model().setQuery(QStringLiteral("f1"));
    model().setFileType(QStringLiteral("txt"));
    model().resetFilters(InventoryFileFilters{});
    EXPECT_EQ(model().query(), QStringLiteral("f1")) << "a filter reset keeps the query";
    EXPECT_TRUE(model().fileType().isEmpty());
    model().showFolder(QString());
    EXPECT_TRUE(model().query().isEmpty());
    ASSERT_TRUE(settle());
}

TEST_F(InventoryModelHistory, Restore_RefusesWhatIsNotThereAndAppliesTheRest) {
    const QUuid id = makeSource();
    const auto workspace = [&](QString folder, QString collection) {
        SavedWorkspace saved;
        saved.id = QUuid::createUuid();
        saved.source = id;
        saved.folder = std::move(folder);
        saved.collection = std::move(collection);
        saved.rule.query = QStringLiteral("s0001");
        return saved;
    };
    struct Case {
        const char* name;
        SavedWorkspace saved;
    };
    SavedWorkspace unknownSource = workspace(QString(), QString());
    unknownSource.source = QUuid::createUuid();
    const Case refused[] = {
        {"unknown source", unknownSource},
        {"folder never scanned", workspace(QStringLiteral("nowhere"), QString())},
        {"collection gone", workspace(QString(), QStringLiteral("旧合集"))},
    };
    model().setQuery(QStringLiteral("keep"));
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(model().restore(c.saved));
        EXPECT_EQ(model().query(), QStringLiteral("keep"));
        EXPECT_EQ(model().folder(), QString());
    }

    model().setSearchScope(FileSearchScope::folder);
    EXPECT_TRUE(model().restore(workspace(QStringLiteral("sub"), QString())));
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().folder(), QStringLiteral("sub"));
    EXPECT_EQ(model().query(), QStringLiteral("s0001"));
    EXPECT_EQ(model().searchScope(), FileSearchScope::loaded) << "a workspace without a scope searches everything";
    EXPECT_EQ(model().matches().size(), 1);
}

TEST_F(InventoryModelHistory, SelectingAnotherSource_ResetsTheBrowser) {
    makeSource();
    makeFiles(path(QStringLiteral("other")), 1);
    model().openFolder(QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    model().setQuery(QStringLiteral("s"));
    model().setProject(QStringLiteral("sub"));
    model().setSelection(model().matches().first().url);

    const QUuid other = addSource(path(QStringLiteral("other")));
    EXPECT_EQ(model().sourceID(), other);
    EXPECT_TRUE(model().history().past.isEmpty());
    EXPECT_TRUE(model().history().future.isEmpty());
    EXPECT_EQ(model().folder(), QString());
    EXPECT_TRUE(model().query().isEmpty());
    EXPECT_TRUE(model().project().isEmpty());
    EXPECT_EQ(model().searchScope(), FileSearchScope::loaded);
    EXPECT_EQ(model().matches().size(), 1);
    EXPECT_TRUE(model().selectedFileIDs().isEmpty());
}

} // namespace
} // namespace veldmark::test
