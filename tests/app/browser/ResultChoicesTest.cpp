// The result area's choices (face, content, no-match state, footer), the scroll anchor, the breadcrumbs and the
// recognized-filters text, as tables over their inputs.
#include "app/browser/BrowserHeader.h"
#include "app/browser/ResultArea.h"
#include "app/model/InventoryModelTestSupport.h"

namespace veldmark::test {
namespace {

using Facts = ResultArea::Facts;
using Face = ResultArea::Face;
using Content = ResultArea::Content;
using NoMatch = ResultArea::NoMatch;

// The common starting point of the tables: a source with a snapshot of 20 entries, browsing a
// loaded folder, with no matches, subfolders, filters or errors. A case changes only what it is
// about, so altering a value here shifts the meaning of many rows.
Facts loaded() {
    Facts facts;
    facts.hasSource = true;
    facts.storeOpen = true;
    facts.hasInventory = true;
    facts.browsingFolder = true;
    facts.folderLoaded = true;
    facts.entryCount = 20;
    return facts;
}

TEST(ResultChoices, FaceTakesTheFirstConditionThatHolds) {
    struct Case {
        const char* name;
        std::function<void(Facts&)> edit;
        Face face;
    };
    const QList<Case> cases{
        {"first scan of the selected source",
         [](Facts& f) {
             // All three values are needed for the scanning face. The next case turns on the same
             // scan flags with the snapshot in place, and the results stay up.
             f.hasInventory = false;
             f.scanningThisSource = true;
             f.isScanning = true;
         },
         Face::scanning},
        {"a scan once a snapshot exists", [](Facts& f) { f.scanningThisSource = f.isScanning = true; }, Face::results},
        {"unreachable folder despite a snapshot", [](Facts& f) { f.errorMessage = QStringLiteral("不可用"); },
         Face::unavailable},
        {"snapshot", [](Facts&) {}, Face::results},
        {"no source at all",
         [](Facts& f) {
             // Without a source there is no snapshot either, so this also shows that a missing
             // folder is decided before "not scanned".
             f.hasSource = false;
             f.hasInventory = false;
         },
         Face::noFolder},
        {"never scanned, another source scanning",
         [](Facts& f) {
             // isScanning alone says that some scan is running. Only scanningThisSource would
             // bring up the scanning face for the selected source.
             f.hasInventory = false;
             f.isScanning = true;
         },
         Face::notScanned},
        {"paused without snapshot",
         [](Facts& f) {
             f.hasInventory = false;
             f.scanPaused = true;
         },
         Face::notScanned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh facts, so an edit cannot leak into the next row.
        Facts facts = loaded();
        c.edit(facts);
        EXPECT_EQ(ResultArea::face(facts), c.face);
    }
}

TEST(ResultChoices, ContentFollowsTheFolderLevelAndTheMatches) {
    struct Case {
        const char* name;
        std::function<void(Facts&)> edit;
        Content content;
    };
    const QList<Case> cases{
        {"folder error in a plain folder view", [](Facts& f) { f.folderError = QStringLiteral("x"); },
         Content::folderError},
        {"folder error is not shown for a search",
         [](Facts& f) {
             // The error belongs to the folder level. Once the view is a search across levels, the
             // three matches decide and the error is passed over.
             f.folderError = QStringLiteral("x");
             f.browsingFolder = false;
             f.matchCount = 3;
         },
         Content::files},
        {"matches", [](Facts& f) { f.matchCount = 3; }, Content::files},
        {"searching without matches yet", [](Facts& f) { f.searching = true; }, Content::searching},
        {"child folders without files", [](Facts& f) { f.subfolderCount = 2; }, Content::files},
        {"child folders do not count for a search",
         [](Facts& f) {
             // Subfolders are rows of a folder view only. In a search the two of them fill
             // nothing, so zero matches means the no-match state.
             f.subfolderCount = 2;
             f.browsingFolder = false;
         },
         Content::noMatch},
        {"nothing", [](Facts&) {}, Content::noMatch},
        {"level not loaded while this source scans",
         [](Facts& f) {
             // Both cases of an unloaded level end without files; the running scan of this source
             // is what turns "not loaded" into "loading".
             f.folderLoaded = false;
             f.scanningThisSource = true;
         },
         Content::loading},
        {"level not loaded", [](Facts& f) { f.folderLoaded = false; }, Content::notLoaded},
        {"a search does not need the level loaded",
         [](Facts& f) {
             // A search draws on the entries that are already loaded, so the state of the current
             // level must not hide its match.
             f.folderLoaded = false;
             f.browsingFolder = false;
             f.matchCount = 1;
         },
         Content::files},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Facts facts = loaded();
        c.edit(facts);
        EXPECT_EQ(ResultArea::content(facts), c.content);
    }
}

TEST(ResultChoices, AnEmptyCollectionWinsOverFilteredAndPlain) {
    // The flags are added one after another and never cleared, so each step shows the new state
    // winning over those already set.
    Facts facts = loaded();
    EXPECT_EQ(ResultArea::noMatch(facts), NoMatch::plain);
    facts.filtered = true;
    EXPECT_EQ(ResultArea::noMatch(facts), NoMatch::filtered);
    facts.emptyCollection = true;
    EXPECT_EQ(ResultArea::noMatch(facts), NoMatch::emptyCollection);
}

// Unlike the tables above, these tests derive the facts from a real model, which checks how
// Facts::of reads it.
class ResultFacts : public ModelTest {};

TEST_F(ResultFacts, FilteredCountsTheUntrimmedQueryAndTheCollection) {
    openStore();
    makeFiles(path(QStringLiteral("docs")), 2);
    addSource(path(QStringLiteral("docs")));
    struct Case {
        const char* name;
        std::function<void(InventoryModel&)> edit;
        bool browsing;
        bool filtered;
        bool onlyCollection;
    };
    // The whitespace-only row is the subtle one: two blanks count as a filter, yet the view still
    // counts as browsing a folder. A facet or a collection ends folder browsing, and
    // onlyCollection holds when the collection is the single filter in force.
    const QList<Case> cases{
        {"plain folder", [](InventoryModel&) {}, true, false, false},
        {"whitespace-only query", [](InventoryModel& m) { m.setQuery(QStringLiteral("  ")); }, true, true, false},
        {"a facet", [](InventoryModel& m) { m.setFileType(QStringLiteral("txt")); }, false, true, false},
        {"only a collection", [](InventoryModel& m) { m.setCollection(QStringLiteral("C")); }, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One model serves all the rows, so query, type and collection are cleared before each.
        // Otherwise the blanks of the second row would still count as a filter in the later ones.
        model().setQuery(QString());
        model().setFileType(QString());
        model().setCollection(QString());
        c.edit(model());
        const Facts facts = Facts::of(model());
        EXPECT_EQ(facts.browsingFolder, c.browsing);
        EXPECT_EQ(facts.filtered, c.filtered);
        EXPECT_EQ(facts.onlyCollection, c.onlyCollection);
    }
}

TEST_F(ResultFacts, ACollectionStoredWithoutMembersIsEmpty) {
    openStore();
    makeFiles(path(QStringLiteral("docs")), 2);
    addSource(path(QStringLiteral("docs")));
    model().addToCollection(QStringList{QStringLiteral("f0000.txt")}, QStringLiteral("有成员"));
    // Adding a member and taking it out again leaves the collection stored with nobody in it,
    // which is the state this test needs.
    model().addToCollection(QStringList{QStringLiteral("f0000.txt")}, QStringLiteral("空"));
    model().removeFromCollection(QStringList{QStringLiteral("f0000.txt")}, QStringLiteral("空"));
    // The collection changes have to be finished before the facts are read from the model.
    ASSERT_TRUE(settle());
    model().setCollection(QStringLiteral("空"));
    EXPECT_TRUE(Facts::of(model()).emptyCollection);
    model().setCollection(QStringLiteral("有成员"));
    EXPECT_FALSE(Facts::of(model()).emptyCollection);
    // A name that was never stored is not an empty collection, so it must not bring up the message
    // for one.
    model().setCollection(QStringLiteral("没有这个"));
    EXPECT_FALSE(Facts::of(model()).emptyCollection);
}

TEST(ResultChoices, FooterPagesCountsAndScanSigns) {
    struct Case {
        const char* name;
        std::function<void(Facts&)> edit;
        QString count;
        bool pages;
        QString pageText;
        bool next;
        bool scanTime;
    };
    // Rows that call this have a scan time to show, so a false scanTime in them comes from another
    // rule. A row without it has no time at all.
    const auto scanned = [](Facts& f) { f.scannedAt = Date{800000000.0}; };
    const QList<Case> cases{
        {"plain folder, 500 files",
         [&](Facts& f) {
             // 500 matches still fit on one page, so the page controls stay away and the scan time
             // can be shown.
             scanned(f);
             f.matchCount = 500;
             f.pageCount = 1;
             f.subfolderCount = 2;
         },
         QStringLiteral("本层 2 个子目录 · 500 个文件"), false, QStringLiteral("1 / 1 页"), false, true},
        {"501 matches, second page",
         [&](Facts& f) {
             // Pages are counted from zero, so page 1 of 2 reads "2 / 2" and, being the last, has
             // no next page. The scan time is set but not shown, because the page controls are up.
             scanned(f);
             f.browsingFolder = false;
             f.matchCount = 501;
             f.entryCount = 900;
             f.pageCount = 2;
             f.page = 1;
         },
         QStringLiteral("501 / 900 个已加载文件"), true, QStringLiteral("2 / 2 页"), false, false},
        {"501 matches, first page",
         [&](Facts& f) {
             // No scan time is set here. A folder view names its subfolders even when there are
             // none, hence the zero in the expected text.
             f.matchCount = 501;
             f.pageCount = 2;
         },
         QStringLiteral("本层 0 个子目录 · 501 个文件"), true, QStringLiteral("1 / 2 页"), true, false},
        {"no match outside a plain folder",
         [&](Facts& f) {
             // Outside a folder view the count is matches over loaded entries, and the 20 comes
             // from the common starting point. With no page controls, the scan time may show here
             // too.
             scanned(f);
             f.browsingFolder = false;
         },
         QStringLiteral("0 / 20 个已加载文件"), false, QStringLiteral("1 / 0 页"), true, true},
        {"scan time hidden while a scan runs",
         [&](Facts& f) {
             scanned(f);
             f.isScanning = true;
         },
         QStringLiteral("本层 0 个子目录 · 0 个文件"), false, QStringLiteral("1 / 0 页"), true, false},
        {"scan time gives way to the issues",
         [&](Facts& f) {
             // Issues need the user's attention more than the time does, so three of them replace
             // it although the scan time is set.
             scanned(f);
             f.issueCount = 3;
         },
         QStringLiteral("本层 0 个子目录 · 0 个文件"), false, QStringLiteral("1 / 0 页"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Facts facts = loaded();
        c.edit(facts);
        const ResultArea::Footer footer = ResultArea::footer(facts);
        EXPECT_EQ(footer.count, c.count);
        EXPECT_EQ(footer.pageControls, c.pages);
        // Page text and next button are compared only where the controls are shown. In the other
        // rows the expected "1 / 0" and true are mere fillers that nothing checks.
        if (c.pages) {
            EXPECT_EQ(footer.pageText, c.pageText);
            EXPECT_EQ(footer.nextEnabled, c.next);
        }
        EXPECT_EQ(footer.scanTime, c.scanTime);
    }
    Facts issues = loaded();
    issues.issueCount = 3;
    EXPECT_EQ(ResultArea::footer(issues).issues, QStringLiteral("3 项未能读取"));
    Facts searching = loaded();
    searching.pageCount = 2;
    // There is a second page to go to, but a running search may still change the matches, so the
    // next button is disabled meanwhile.
    searching.searching = true;
    EXPECT_FALSE(ResultArea::footer(searching).nextEnabled);
}

TEST(ResultChoices, FooterScanControlPrefersPauseWhileScanning) {
    Facts facts = loaded();
    EXPECT_EQ(ResultArea::footer(facts).scanControl, ResultArea::ScanControl::none);
    facts.scanPaused = true;
    EXPECT_EQ(ResultArea::footer(facts).scanControl, ResultArea::ScanControl::resume);
    // scanPaused is left on deliberately: with both flags set, the control must offer pause for
    // the running scan and not resume.
    facts.scanningThisSource = true;
    facts.indexingDocuments = true;
    const ResultArea::Footer footer = ResultArea::footer(facts);
    EXPECT_EQ(footer.scanControl, ResultArea::ScanControl::pause);
    EXPECT_TRUE(footer.indexing);
    EXPECT_TRUE(footer.activity);
}

TEST(ResultChoices, TheAnchorIsTheHighestRowAtMostTwelvePointsAbove) {
    struct Case {
        const char* name;
        // A hash has no order of its own, so the anchor has to be found by comparing the tops; the
        // order in which a case lists its rows means nothing.
        QHash<QString, double> rows;
        std::optional<QString> anchor;
    };
    // Tops are measured from the upper edge, with negative values above it. -12.0 is still allowed
    // and beats 30.0, while -12.5 is out, which leaves the row at 30.0. If each row is too far up,
    // as at -40.0, there is no anchor rather than a nearest guess.
    const QList<Case> cases{
        {"twelve points above still counts", {{QStringLiteral("a"), -12.0}, {QStringLiteral("b"), 30.0}},
         QStringLiteral("a")},
        {"twelve and a half points above does not",
         {{QStringLiteral("a"), -12.5}, {QStringLiteral("b"), 30.0}},
         QStringLiteral("b")},
        {"the smallest qualifying top", {{QStringLiteral("c"), 80.0}, {QStringLiteral("b"), 5.0}},
         QStringLiteral("b")},
        {"every row too far up", {{QStringLiteral("a"), -40.0}}, std::nullopt},
        {"no rows", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResultArea::scrollAnchor(BrowserRowPositions{c.rows}), c.anchor);
    }
}

TEST(BrowserHeaderParts, BreadcrumbsAccumulateTheNonEmptyParts) {
    using Segment = BrowserHeader::Segment;
    // The root segment leads each list, and its empty path is what selects the root level.
    const Segment root{QStringLiteral("根目录"), QString()};
    struct Case {
        const char* name;
        QString folder;
        QList<Segment> segments;
    };
    // Each path extends the one before it, so "a/b/c" gives "a", "a/b" and "a/b/c". In "a//b/" the
    // empty parts are skipped and the result equals that of "a/b", without doubled slashes in the
    // paths.
    const QList<Case> cases{
        {"root", QString(), {root}},
        {"two levels", QStringLiteral("a/b"), {root, {QStringLiteral("a"), QStringLiteral("a")}, {QStringLiteral("b"), QStringLiteral("a/b")}}},
        {"doubled and trailing slashes",
         QStringLiteral("a//b/"),
         {root, {QStringLiteral("a"), QStringLiteral("a")}, {QStringLiteral("b"), QStringLiteral("a/b")}}},
        {"three levels",
         QStringLiteral("a/b/c"),
         {root,
          {QStringLiteral("a"), QStringLiteral("a")},
          {QStringLiteral("b"), QStringLiteral("a/b")},
          {QStringLiteral("c"), QStringLiteral("a/b/c")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Segment> got = BrowserHeader::breadcrumbSegments(c.folder);
        // The sizes must agree before the loop, since it indexes both lists with the same counter.
        ASSERT_EQ(got.size(), c.segments.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].title, c.segments[i].title);
            EXPECT_EQ(got[i].path, c.segments[i].path);
        }
    }
}

TEST(BrowserHeaderParts, RecognizedFiltersBeginWithTheSortLabel) {
    // No sort is asked for, so the label of the path order leads; the leftover word and the
    // recognized file type follow.
    EXPECT_EQ(BrowserHeader::recognizedFilters(QStringLiteral("季度视频")), QStringLiteral("路径 · 季度 · 视频"));
    // Naming this month also changes the order to latest modified first, so the sort label differs
    // from the line above although no sort was typed.
    EXPECT_EQ(BrowserHeader::recognizedFilters(QStringLiteral("本月表格")), QStringLiteral("最新修改 · 表格 · 本月"));
    // The phrase holds two size conditions, "more than 100 MB" and "large file". Both are listed,
    // and the order turns to largest first.
    EXPECT_EQ(BrowserHeader::recognizedFilters(QStringLiteral("超过100MB的大文件")),
              QStringLiteral("大小从大到小 · > 100 MB · 100 MB 及以上"));
    // A plain word on its own is an ordinary search with nothing recognized, so there is no text
    // to show. In the first check the plain word is listed only because a file type was recognized
    // beside it.
    EXPECT_EQ(BrowserHeader::recognizedFilters(QStringLiteral("报告")), std::nullopt);
}

} // namespace
} // namespace veldmark::test
