// The model's search: paging, the page of a selected file, clamping, debouncing, scopes and failures.
#include "InventoryModelTestSupport.h"

#include <QDir>
#include <QFile>

namespace veldmark::test {
namespace {

// Runs a real model against small folders in a temporary home and checks what its search
// publishes. Apart from the fresh-model test, the tests open a store, write files and call
// addSource, which makes the folder current and waits for its first scan. Where a new result is
// needed they change the query, scope, filters or selection and call updateSearch, or rescan with
// startScan. Scans and searches finish later, so settle() comes before a result is read, and
// checks placed before it look at the state in between.
class InventoryModelSearch : public ModelTest {};

TEST_F(InventoryModelSearch, FreshModel_HasDefaultsAndSuspendsQuietly) {
    // A second model exists only so that two tray pulses can be compared: even untouched models
    // must not share one.
    InventoryModel other(m_locator, m_clock);
    EXPECT_EQ(InventoryModel::pageSize, 500);
    EXPECT_EQ(model().page(), 0);
    EXPECT_EQ(model().searchScope(), FileSearchScope::loaded);
    EXPECT_TRUE(model().sources().isEmpty());
    EXPECT_EQ(model().store(), nullptr);
    EXPECT_NE(model().trayPulse(), other.trayPulse());

    // Suspending before any load has nothing to stop or save, so it must neither start a scan nor
    // open a store.
    model().suspend();
    EXPECT_FALSE(model().isScanning());
    // Both models share this clock, so zero means that neither of them left a delay behind.
    EXPECT_EQ(m_clock->pendingCount(), 0);
    EXPECT_EQ(model().store(), nullptr);
}

// Page counts round up: 1001 files at 500 a page give 3 pages, the last holding 1 file. An empty
// result has 0 pages, yet page() still reads 0.
TEST_F(InventoryModelSearch, Paging_CountsPagesAndSlicesTheCurrentOne) {
    struct Case {
        const char* name;
        int files;
        int pages;
        int lastPageSize;
    };
    const Case cases[] = {
        {"no files", 0, 0, 0},
        {"two full pages", 1000, 2, 500},
        {"one more file opens a third page", 1001, 3, 1},
    };
    openStore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file count in the name gives each case a folder of its own. The model is shared by
        // the cases, and adding the next folder must bring it back to page 0.
        const QString folder = path(QStringLiteral("paging-%1").arg(c.files));
        makeFiles(folder, c.files);
        addSource(folder);
        EXPECT_EQ(model().matches().size(), c.files);
        EXPECT_EQ(model().pageCount(), c.pages);
        EXPECT_EQ(model().page(), 0);
        EXPECT_EQ(model().visibleMatches().size(), std::min(c.files, 500));

        // changePage takes a step, not a page number. A step back from page 0 stays there.
        model().changePage(-1);
        EXPECT_EQ(model().page(), 0);
        // The anchor is set just before the step so that the check below can see it being cleared.
        model().setScrollAnchor(QStringLiteral("/somewhere"));
        // Steps from page 0 straight to the last page: by 1 for 1000 files, by 2 for 1001. With no
        // files the step is 0, which is why the anchor is checked only where there is a second
        // page.
        model().changePage(std::max(c.pages - 1, 0));
        EXPECT_EQ(model().page(), std::max(c.pages - 1, 0));
        if (c.pages > 1) {
            EXPECT_FALSE(model().scrollAnchor().has_value()) << "a page change clears the anchor";
        }
        EXPECT_EQ(model().visibleMatches().size(), c.lastPageSize);
        model().changePage(1);
        EXPECT_EQ(model().page(), std::max(c.pages - 1, 0)) << "no page after the last";
    }
}

// Index 1234 at 500 a page falls on page 2 (1234 / 500 = 2), the third and last page of 1300
// files.
TEST_F(InventoryModelSearch, SelectedFile_OpensItsPageAndAsksForAScroll) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder, 1300);
    addSource(folder);
    // Copied, because the searches below replace the list the entry comes from.
    const FileEntry chosen = model().matches().at(1234);
    model().setSelection(chosen.url);

    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().page(), 2);
    ASSERT_TRUE(model().scrollRequest().has_value());
    EXPECT_EQ(model().scrollRequest()->anchor, chosen.url);
    // The anchor will be the same file next time, so the id is all that tells a repeated request
    // from the one already served.
    const QUuid firstRequest = model().scrollRequest()->id;

    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    EXPECT_NE(model().scrollRequest()->id, firstRequest) << "every scroll request is new";

    // The model is still on page 2 here. Without a selected file to follow, the same search goes
    // back to page 0.
    model().setSelection(std::nullopt);
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().page(), 0);
}

TEST_F(InventoryModelSearch, RescanWithFewerFiles_KeepsThePageUnlessItIsGone) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder, 1300);
    const QUuid id = addSource(folder);
    model().changePage(1);
    ASSERT_EQ(model().page(), 1);

    // A rescan with the same files keeps page 1.
    model().startScan(id);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().page(), 1);

    // Deletes f0300.txt to f1299.txt, which leaves 300 files, less than one page. The model has
    // not rescanned yet, so its old 1300 matches still give the three pages that the next step
    // needs.
    for (int i = 300; i < 1300; ++i) {
        QFile::remove(QStringLiteral("%1/f%2.txt").arg(folder).arg(i, 4, 10, QLatin1Char('0')));
    }
    model().changePage(1); // page 2 of 3
    ASSERT_EQ(model().page(), 2);
    model().startScan(id);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().matches().size(), 300);
    // Page 2 no longer exists among 300 matches, whose only page is 0.
    EXPECT_EQ(model().page(), 0) << "clamped to the last page of the shorter result";
}

TEST_F(InventoryModelSearch, QuickDebouncedRequests_PublishOneResult) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder, 5, QStringLiteral("alpha"));
    makeFiles(folder, 5, QStringLiteral("beta"));
    addSource(folder);

    // Notes searching() at the moment of each signal. A false marks a finished result; a true is a
    // signal sent while a search was still pending.
    QList<bool> searchingSeen;
    QObject::connect(&model(), &InventoryModel::resultsChanged, [&] { searchingSeen.append(model().searching()); });
    // All three texts occur in the beta names and in none of the alpha names, so the final matches
    // would look alike whichever request won. Only the count of finished signals shows that the
    // first two were dropped.
    for (const QString& typed : {QStringLiteral("b"), QStringLiteral("be"), QStringLiteral("bet")}) {
        model().setQuery(typed);
        model().updateSearch(true, true);
    }
    // The model counts as searching from the request on, before the delay has run out.
    EXPECT_TRUE(model().searching());
    // The requests were made at the same clock time, so whatever delays they left fall due in this
    // one step, and the superseded ones must stay silent.
    m_clock->advance(0.14);
    ASSERT_TRUE(settle());

    EXPECT_EQ(searchingSeen.count(false), 1) << "only the last request publishes";
    EXPECT_FALSE(searchingSeen.isEmpty());
    EXPECT_FALSE(searchingSeen.last());
    ASSERT_EQ(model().matches().size(), 5);
    for (const FileEntry& entry : model().matches()) {
        EXPECT_TRUE(entry.relativePath.startsWith(QStringLiteral("beta")));
    }
}

// The source holds 2 files at the top and 3 in sub. The counts 3, 5 and 3 therefore tell the open
// folder alone from all loaded levels.
TEST_F(InventoryModelSearch, Scopes_QueryCoversLoadedLevelsOrOnlyTheFolder) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder, 2, QStringLiteral("top"));
    makeFiles(folder + QStringLiteral("/sub"), 3, QStringLiteral("low"));
    const QUuid id = addSource(folder);
    // The first scan read the top level only. This one loads sub and also makes it the open
    // folder.
    model().startScan(id, QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    ASSERT_EQ(model().folder(), QStringLiteral("sub"));
    EXPECT_EQ(model().matches().size(), 3) << "the plain view lists the folder's own files";

    model().setQuery(QStringLiteral("txt"));
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().matches().size(), 5) << "every loaded level";

    model().setSearchScope(FileSearchScope::folder);
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().matches().size(), 3);

    // With no query, sub alone would list its 3 files, so the empty result below can only come
    // from the collection.
    model().setQuery(QString());
    model().setCollection(QStringLiteral("不存在"));
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(model().matches().isEmpty()) << "an unknown collection matches nothing";
}

TEST_F(InventoryModelSearch, SwitchingSource_ClearsTheOldResultAtOnce) {
    openStore();
    makeFiles(path(QStringLiteral("one")), 3);
    makeFiles(path(QStringLiteral("two")), 4);
    const QUuid one = addSource(path(QStringLiteral("one")));
    const QUuid two = addSource(path(QStringLiteral("two")));
    ASSERT_EQ(model().matches().size(), 4);

    model().setSourceID(one);
    model().updateSearch(false, true);
    // Checked before settle(): the 4 files of the other source must be gone while the new search
    // is still under way, or they would show under the wrong source.
    EXPECT_TRUE(model().matches().isEmpty());
    EXPECT_FALSE(model().browser().has_value());
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().matches().size(), 3);

    // A rescan of the same source keeps the list until the new one replaces it.
    model().startScan(one);
    // Read while the rescan may still be running. Unlike a switch of source, it must not blank the
    // list.
    EXPECT_EQ(model().matches().size(), 3);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().matches().size(), 3);
    (void)two;
}

TEST_F(InventoryModelSearch, SelectionFollowsTheSnapshotNotTheFilter) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder, 3, QStringLiteral("keep"));
    makeFiles(folder, 1, QStringLiteral("gone"));
    const QUuid id = addSource(folder);
    QSet<QString> all;
    for (const FileEntry& entry : model().matches()) {
        all.insert(entry.url);
    }
    model().setSelectedFileIDs(all);

    // Leaves 1 of the 4 selected files in view. The selection is compared with the scanned files,
    // not with the matches, so it keeps all 4.
    model().setQuery(QStringLiteral("keep0000"));
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().matches().size(), 1);
    EXPECT_EQ(model().selectedFileIDs().size(), 4) << "filtered out is still selected";

    // This file was already hidden by the query, so only its absence from the new scan can
    // unselect it: 4 - 1 = 3, two of which are still filtered out.
    QFile::remove(folder + QStringLiteral("/gone0000.txt"));
    model().startScan(id);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().selectedFileIDs().size(), 3) << "a file gone from the snapshot is unselected";
}

TEST_F(InventoryModelSearch, QueryAnswersFromTheSnapshotsTextWhileTheDatabaseIsAway) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder, 3);
    addSource(folder);
    model().setSelection(model().matches().first().url);

    // A save in progress or a moved file must not empty the list: the text searched is the snapshot's own.
    const QString database = *model().databaseURL();
    ASSERT_TRUE(QFile::rename(database, database + QStringLiteral(".away")));
    // The capital F also checks that case is ignored, as the file is named f0001.txt.
    model().setQuery(QStringLiteral("F0001"));
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(model().storageError().has_value());
    ASSERT_EQ(model().matches().size(), 1);
    EXPECT_TRUE(model().matches().first().relativePath.startsWith(QStringLiteral("f0001")));
    EXPECT_EQ(model().selectedFileIDs().size(), 1) << "a file filtered out stays selected";
    // QFile::rename does not overwrite, so this would also fail if a new database had been created
    // at the old path meanwhile.
    ASSERT_TRUE(QFile::rename(database + QStringLiteral(".away"), database));
}

TEST_F(InventoryModelSearch, TextExtractedAfterTheScan_IsFoundInTheSameScansIndex) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    writeFile(folder + QStringLiteral("/note.txt"), "季度报告 quarterly");
    const QUuid id = addSource(folder);
    // The word stands only in the file's content, not in its name, so a match needs the extracted
    // text.
    model().setQuery(QStringLiteral("quarterly"));
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(model().matches().isEmpty()) << "no document text yet";

    model().setDocumentSearch(true, id);
    m_clock->advance(0.4);
    ASSERT_TRUE(settle());
    // settle() does not look at indexingDocuments(), so the end of the extraction is awaited
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isScanning() && !model().indexingDocuments(); }, 20000));
    // The query is unchanged and the test starts no scan of its own; the repeated search must find
    // the text added since.
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    ASSERT_EQ(model().matches().size(), 1);
    EXPECT_TRUE(model().matches().first().document.has_value()) << "the record of the current snapshot";
}

// Numbers 0 and 3 become md files; even numbers go to a, odd ones to b. That leaves 1, 2, 4 and 5
// as txt files, with sizes of 101, 102, 104 and 105 bytes.
TEST_F(InventoryModelSearch, QueryFacetsFolderAndOrder_NarrowTheHitsInTheFiltersOrder) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    // Sizes grow with the number, so "largest first" reverses the snapshot order.
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("%1/%2/季度报告%3.%4")
                                 .arg(folder, i % 2 ? QStringLiteral("b") : QStringLiteral("a"))
                                 .arg(i)
                                 .arg(i % 3 ? QStringLiteral("txt") : QStringLiteral("md"));
        test::writeFile(name, QByteArray(100 + i, 'x'));
    }
    // Has the right type but not the searched character, so only the query can keep it out.
    test::writeFile(folder + QStringLiteral("/a/其他.txt"), "y");
    const QUuid id = addSource(folder);
    // Adding the source loaded just the top level, which holds no files. Both subfolders need a
    // scan, and the last one scanned stays the open folder.
    model().startScan(id, QStringLiteral("a"));
    ASSERT_TRUE(settle());
    model().startScan(id, QStringLiteral("b"));
    ASSERT_TRUE(settle());

    const auto names = [&] {
        QStringList result;
        for (const FileEntry& entry : model().matches()) {
            result.append(entry.relativePath);
        }
        return result;
    };
    model().setQuery(QStringLiteral("报"));
    model().setFileType(QStringLiteral("txt"));
    InventoryFileFilters largest;
    largest.sort = InventoryFileFilters::Sort::largest;
    model().setFileFilters(largest);
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(names(), (QStringList{QStringLiteral("b/季度报告5.txt"), QStringLiteral("a/季度报告4.txt"),
                                    QStringLiteral("a/季度报告2.txt"), QStringLiteral("b/季度报告1.txt")}));

    ASSERT_EQ(model().folder(), QStringLiteral("b"));
    // Query, type and sort stay set. Narrowing to b must drop 4 and 2 and keep the order of the
    // other two.
    model().setSearchScope(FileSearchScope::folder);
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(names(), (QStringList{QStringLiteral("b/季度报告5.txt"), QStringLiteral("b/季度报告1.txt")}));
    EXPECT_EQ(model().visibleMatches().size(), 2);
}

} // namespace
} // namespace veldmark::test
