/*
 * Checks the browser index built over a file snapshot: its facets (types, locations, projects),
 * lookup by url, filtering, and the positions of a folder's files. Small hand-made inventories fix
 * the exact answers. Larger ones are compared with an independent answer, either a plain pass over
 * the entries or an index built afresh from the same snapshot. The later tests build a browser
 * from an earlier browser plus a changed inventory, and require it to be indistinguishable from a
 * fresh one.
 */
#include "engine/navigation/InventoryBrowser.h"

#include "engine/core/Error.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace veldmark;

namespace {

const QString kRoot = u"/r"_qs;

// Entries keep the order of the list, duplicates included, so a test can name an entry by its
// index in the list it passed. Only the url and the relative path are set.
FileInventory inventoryOf(const QStringList& relativePaths) {
    QList<FileEntry> entries;
    for (const QString& relativePath : relativePaths) {
        FileEntry entry;
        entry.url = kRoot + QLatin1Char('/') + relativePath;
        entry.relativePath = relativePath;
        entries.append(entry);
    }
    return FileInventory(entries);
}

QStringList relativePaths(const QList<FileEntry>& entries) {
    QStringList result;
    for (const FileEntry& e : entries) {
        result.append(e.relativePath);
    }
    return result;
}

} // namespace

TEST(InventoryBrowserTest, Init_CollectsSortedFacetsAndPositions) {
    // An inventory without entries gives empty facets, and a lookup in it returns null instead of
    // failing.
    const InventoryBrowser empty{FileInventory{}};
    EXPECT_TRUE(empty.types().isEmpty());
    EXPECT_TRUE(empty.locations().isEmpty());
    EXPECT_TRUE(empty.projects().isEmpty());
    EXPECT_EQ(empty.find(kRoot + u"/a.txt"_qs), nullptr);

    // README, .hidden, Gemfile and NOTES add no type: a leading dot starts no extension, and
    // neither does a dot in a folder name. Types are lower-cased and listed once, so Report.PDF
    // and x.pdf give one "pdf". Locations are first path components in case-sensitive order, which
    // puts "Zeta" before "a". The project files at the root and in app/web and tools count, while
    // package.json under node_modules and Gemfile under vendor do not.
    const InventoryBrowser browser{inventoryOf({
        u"Report.PDF"_qs,
        u"docs/x.pdf"_qs,
        u"README"_qs,
        u".hidden"_qs,
        u"a/b/c.txt"_qs,
        u"Zeta/y.Md"_qs,
        u"package.json"_qs,
        u"app/web/package.json"_qs,
        u"web/node_modules/x/package.json"_qs,
        u"ruby/vendor/lib/Gemfile"_qs,
        u"tools/cli.csproj"_qs,
        u"v1.2/NOTES"_qs, // a dot in the folder only
        u"app/web/package.json"_qs, // a second entry for one url: the later index wins
    })};
    EXPECT_EQ(browser.types(), (QStringList{u"csproj"_qs, u"json"_qs, u"md"_qs, u"pdf"_qs, u"txt"_qs}));
    EXPECT_EQ(browser.locations(),
              (QStringList{u"Zeta"_qs, u"a"_qs, u"app"_qs, u"docs"_qs, u"ruby"_qs, u"tools"_qs, u"v1.2"_qs, u"web"_qs}));
    EXPECT_EQ(browser.projects(), (QStringList{u"."_qs, u"app/web"_qs, u"tools"_qs}));
    // Thirteen entries go in but two share a url, so looking up each entry's url gives twelve
    // distinct pointers. A null among them would mean that a stored url could not be found.
    QSet<const FileEntry*> found;
    for (const FileEntry& entry : browser.inventory().entries()) {
        found.insert(browser.find(entry.url));
    }
    EXPECT_EQ(found.size(), 12);
    EXPECT_FALSE(found.contains(nullptr));
    // Addresses are compared, so find has to return the entry held in the browser's own inventory,
    // not an equal copy.
    EXPECT_EQ(browser.find(kRoot + u"/docs/x.pdf"_qs), &browser.inventory().entries().at(1));
    EXPECT_EQ(browser.find(kRoot + u"/app/web/package.json"_qs), &browser.inventory().entries().at(12));
    EXPECT_EQ(browser.find(kRoot + u"/docs/missing.pdf"_qs), nullptr);
}

TEST(InventoryBrowserTest, Matches_AppliesEachRestrictionInSnapshotOrder) {
    const InventoryBrowser browser{inventoryOf({
        u"Docs/a.txt"_qs,
        u"Docs2/a.txt"_qs,
        u"docs/b.txt"_qs,
        u"Docs/c.PDF"_qs,
        u"app/src/main.txt"_qs,
        u"top.pdf"_qs,
    })};
    using Paths = std::optional<QSet<QString>>;
    // An optional set has two different empty states: {} is no set at all and restricts nothing,
    // while QSet<QString>{} is a set that is present but empty and keeps no entry. The string
    // fields need no such distinction, because an empty string means no restriction.
    struct Case {
        const char* name;
        Paths paths;
        QString type;
        QString location;
        QString project;
        Paths members;
        QStringList expected;
    };
    const QStringList all = relativePaths(browser.inventory().entries().toList());
    // Results follow the snapshot, not the set: the hits name top.pdf first, yet docs/b.txt comes
    // out first because it is stored earlier. Location "Docs" takes neither Docs2/a.txt nor
    // docs/b.txt, so the prefix ends at a folder boundary and respects case. In the combined case
    // the type drops Docs/a.txt from the three hits and the location drops top.pdf, which leaves
    // Docs/c.PDF.
    const QList<Case> cases{
        {"no restriction", {}, {}, {}, {}, {}, all},
        {"root project restricts nothing", {}, {}, {}, u"."_qs, {}, all},
        {"full-text hits", QSet<QString>{u"top.pdf"_qs, u"docs/b.txt"_qs}, {}, {}, {}, {},
         {u"docs/b.txt"_qs, u"top.pdf"_qs}},
        {"empty hits keep nothing", QSet<QString>{}, {}, {}, {}, {}, {}},
        {"type compares the lower-cased extension", {}, u"pdf"_qs, {}, {}, {}, {u"Docs/c.PDF"_qs, u"top.pdf"_qs}},
        {"upper-case type matches nothing", {}, u"PDF"_qs, {}, {}, {}, {}},
        {"location is a case-sensitive folder prefix", {}, {}, u"Docs"_qs, {}, {},
         {u"Docs/a.txt"_qs, u"Docs/c.PDF"_qs}},
        {"project prefix", {}, {}, {}, u"app"_qs, {}, {u"app/src/main.txt"_qs}},
        {"members", {}, {}, {}, {}, QSet<QString>{u"Docs2/a.txt"_qs}, {u"Docs2/a.txt"_qs}},
        {"empty members keep nothing", {}, {}, {}, {}, QSet<QString>{}, {}},
        {"restrictions combine", QSet<QString>{u"Docs/a.txt"_qs, u"Docs/c.PDF"_qs, u"top.pdf"_qs}, u"pdf"_qs,
         u"Docs"_qs, {}, {}, {u"Docs/c.PDF"_qs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(relativePaths(browser.matches(c.paths, c.type, c.location, c.project, c.members)), c.expected);
    }
}

TEST(InventoryBrowserTest, BuildingAndMatchingStopWhenCancelled) {
    CancellationToken token;
    token.cancel();
    const FileInventory inventory = inventoryOf({u"a.txt"_qs, u"b.txt"_qs});
    EXPECT_THROW(InventoryBrowser(inventory, token), Cancelled);
    // Built without the token, so that the calls below test cancellation in matches alone. A type
    // restriction makes matches look at entries and notice the token. With no restriction it
    // returns both entries although the token is cancelled.
    const InventoryBrowser browser{inventory};
    EXPECT_THROW(browser.matches(std::nullopt, u"txt"_qs, {}, {}, std::nullopt, token), Cancelled);
    EXPECT_EQ(browser.matches(std::nullopt, {}, {}, {}, std::nullopt, token).size(), 2)
        << "the fast path tests nothing per entry";
}

// A folder's positions come from the tags of the order's blocks; they are the places a pass over every record
// finds, for the root and folders one and five levels down, in a snapshot whose levels alternate record by
// record and in one sorted by path, before and after levels are read again (when the tags of the untouched
// blocks are carried over).
TEST(InventoryBrowserTest, PositionsInAFolderAreThoseOfAPassOverEveryRecord) {
    const QStringList folders{QString(), u"a"_qs, u"a/b/c/d/e"_qs, u"z"_qs, u"a/b"_qs};
    // The reference answer: it compares the parent path of each entry with the folder and uses
    // none of the index, so a fault in the index cannot hide in it.
    const auto byPass = [](const FileInventory& inventory, const QString& folder) {
        QList<qsizetype> positions;
        qsizetype i = 0;
        for (const FileEntry& entry : inventory.entries()) {
            if (FileSystem::parentPath(entry.relativePath) == folder) {
                positions.append(i);
            }
            ++i;
        }
        return positions;
    };
    // Interleaved, record i goes to folder i % 5, so neighbours never share a folder. Otherwise i
    // * 5 / count gives one unbroken run per folder: with 9000 records, 0 to 1799 lie in the root
    // and 1800 to 3599 in "a". The zero-padded number keeps names unique and of equal length.
    const auto records = [&](int count, bool interleaved) {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString folder = folders.at(interleaved ? i % folders.size() : i * folders.size() / count);
            paths.append((folder.isEmpty() ? QString() : folder + u"/"_qs) + u"f%1.txt"_qs.arg(i, 5, 10, QLatin1Char('0')));
        }
        return paths;
    };
    struct Case {
        const char* name;
        bool interleaved;
    };
    for (const Case& c : {Case{"levels alternating", true}, Case{"sorted by folder", false}}) {
        SCOPED_TRACE(c.name);
        // More records than one block of the order holds, so that folders span blocks.
        const FileInventory before = inventoryOf(records(9000, c.interleaved));
        const InventoryBrowser first(before);
        for (const QString& folder : folders) {
            SCOPED_TRACE(folder.toStdString());
            EXPECT_EQ(first.positionsIn(folder), byPass(before, folder));
            // The inventory answers the same question itself, and both answers must agree.
            EXPECT_EQ(first.positionsIn(folder), before.positionsIn(folder));
        }
        EXPECT_TRUE(first.positionsIn(u"absent"_qs).isEmpty());

        // Level "a" read again with fewer records and the root with more: every later position moves.
        QList<FileEntry> a, root;
        for (int i = 0; i < 40; ++i) {
            FileEntry entry;
            entry.relativePath = u"a/new%1.txt"_qs.arg(i);
            entry.url = kRoot + u"/"_qs + entry.relativePath;
            a.append(entry);
        }
        for (int i = 0; i < 3000; ++i) {
            FileEntry entry;
            entry.relativePath = u"r%1.txt"_qs.arg(i);
            entry.url = kRoot + u"/"_qs + entry.relativePath;
            root.append(entry);
        }
        // Replacing a level swaps only the files directly in it, and the subfolders passed along
        // stay with their contents. Level "a" goes from 1800 files to 40 and the root from 1800 to
        // 3000, while a/b, a/b/c/d/e and z keep their records at new positions.
        const FileInventory changed = before.replacingLevel(u"a"_qs, a, {u"a/b"_qs}, {}, CancellationToken::none())
                                          .replacingLevel(QString(), root, {u"a"_qs, u"z"_qs}, {}, CancellationToken::none());
        // Built from the earlier browser, which still describes the old snapshot. Any position
        // carried over without being shifted would differ from the pass over the changed
        // inventory.
        const InventoryBrowser next(first, changed);
        for (const QString& folder : folders) {
            SCOPED_TRACE("after the change: " + folder.toStdString());
            EXPECT_EQ(next.positionsIn(folder), byPass(changed, folder));
        }
        // A record's own position, as the selection is found.
        const QList<qsizetype> inA = next.positionsIn(u"a"_qs);
        // Stops the test here if the list is empty, since last() below needs an element.
        ASSERT_FALSE(inA.isEmpty());
        EXPECT_EQ(next.positionOf(changed.entries().at(inA.last()).url), inA.last());
        EXPECT_EQ(next.positionOf(kRoot + u"/a/gone.txt"_qs), std::nullopt);
    }
}

TEST(InventoryBrowserTest, FacetsBroughtUpLevelByLevelAreThoseOfAFreshIndex) {
    const auto files = [](const QString& folder, const QStringList& names) {
        QList<FileEntry> entries;
        for (const QString& name : names) {
            FileEntry entry;
            entry.relativePath = folder.isEmpty() ? name : folder + u"/"_qs + name;
            entry.url = kRoot + u"/"_qs + entry.relativePath;
            entries.append(entry);
        }
        return entries;
    };
    // One replacement of a level: its own files, the subfolders that remain and the folders that
    // go. In the steps below, reading "x" again loses pdf, json and the package.json project,
    // while zip is now held by both "x" and "E". The last step drops a.md and the whole of "é",
    // yet md survives through E/i.Md and txt through b.TXT. A facet may therefore vanish only with
    // its last holder.
    struct Step {
        QString level;
        QStringList names;
        QStringList subfolders;
        QSet<QString> removed;
    };
    // Types and places that come and go, in cases and accents that sort apart from their bytes.
    const QList<Step> steps{
        {QString(), {u"b.TXT"_qs, u"a.md"_qs}, {u"x"_qs, u"é"_qs, u"E"_qs}, {}},
        {u"x"_qs, {u"c.pdf"_qs, u"d.Json"_qs, u"package.json"_qs}, {}, {}},
        {u"é"_qs, {u"e.txt"_qs, u"f.ÉPUB"_qs, u"g.epub"_qs}, {}, {}},
        {u"E"_qs, {u"h.zip"_qs, u"i.Md"_qs}, {}, {}},
        {u"x"_qs, {u"j.zip"_qs}, {}, {}},
        {QString(), {u"b.TXT"_qs}, {u"x"_qs, u"E"_qs}, {u"é"_qs}},
    };
    FileInventory inventory(QList<FileEntry>{});
    std::optional<InventoryBrowser> browser;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.level.toStdString() + " " + step.names.join(u' ').toStdString());
        inventory = inventory.replacingLevel(step.level, files(step.level, step.names), step.subfolders, step.removed,
                                             CancellationToken::none());
        // The first step has no predecessor and indexes from scratch; each later one builds on the
        // browser of the step before. The new browser is complete before the assignment replaces
        // the one it was built from.
        browser = browser ? InventoryBrowser(*browser, inventory) : InventoryBrowser(inventory);
        const InventoryBrowser fresh(inventory);
        EXPECT_EQ(browser->types(), fresh.types());
        EXPECT_EQ(browser->locations(), fresh.locations());
        EXPECT_EQ(browser->projects(), fresh.projects());
    }
    EXPECT_FALSE(browser->types().contains(u"pdf"_qs));
    EXPECT_FALSE(browser->locations().contains(u"é"_qs));
}

TEST(InventoryBrowserTest, FacetsOfManyLevelsAskedInAnyOrderAreThoseOfAFreshIndex) {
    // More levels than an index leaves uncounted, each with types of its own and shared ones, read twice
    // with other types the second time; facets asked of the browsers out of order, and of a browser made
    // from an early one.
    const int count = 600;
    QStringList folders;
    for (int i = 0; i < count; ++i) {
        folders.append(u"d%1"_qs.arg(i, 3, 10, QLatin1Char('0')));
    }
    // The second round shifts each level's own type by one. Level 11 has u11 at first and u12 when
    // read again, while level 12 still holds u12 from the first round, so a type can gain a new
    // holder before it loses the old one. Seven levels, 0, 97 and so on to 582, are projects in
    // the first round only.
    const auto files = [](const QString& folder, int round, int i) {
        QStringList names{u"a.t%1"_qs.arg(i % 7), u"own%1.u%2"_qs.arg(i).arg(i + round)};
        if (i % 5 == 0) {
            names.append(round == 0 ? u"b.PNG"_qs : u"b.gif"_qs);
        }
        if (i % 97 == 0 && round == 0) {
            names.append(u"package.json"_qs);
        }
        QList<FileEntry> entries;
        for (const QString& name : names) {
            FileEntry entry;
            entry.relativePath = folder + u"/"_qs + name;
            entry.url = kRoot + u"/"_qs + entry.relativePath;
            entries.append(entry);
        }
        return entries;
    };
    FileInventory inventory(QList<FileEntry>{});
    inventory = inventory.replacingLevel(QString(), {}, folders, {}, CancellationToken::none());
    std::vector<InventoryBrowser> browsers{InventoryBrowser(inventory)};
    std::vector<FileInventory> snapshots{inventory};
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < count; ++i) {
            // The second round drops every tenth level whole.
            const bool drop = round == 1 && i % 10 == 0;
            // A drop is a replacement of the root level, which has no files of its own, with the
            // folder named in the removed set. Otherwise the level itself gets its files for this
            // round.
            inventory = inventory.replacingLevel(drop ? QString() : folders.at(i),
                                                 drop ? QList<FileEntry>{} : files(folders.at(i), round, i),
                                                 drop ? folders : QStringList{}, drop ? QSet<QString>{folders.at(i)}
                                                                                   : QSet<QString>{},
                                                 CancellationToken::none());
            // Each browser builds on the one before and is kept, together with its snapshot at the
            // same index. Index 0 is the root alone, 1 to 600 the first round and 601 to 1200 the
            // second. No facets are asked during the loop, so no query can bring an index up to
            // date midway.
            browsers.emplace_back(browsers.back(), inventory);
            snapshots.push_back(inventory);
        }
    }
    const auto expectFresh = [&](size_t at, const InventoryBrowser& browser) {
        SCOPED_TRACE(at);
        const InventoryBrowser fresh(snapshots.at(at));
        EXPECT_EQ(browser.types(), fresh.types());
        EXPECT_EQ(browser.locations(), fresh.locations());
        EXPECT_EQ(browser.projects(), fresh.projects());
    };
    const size_t last = browsers.size() - 1;
    // The newest browser is asked first and older ones after it, so an answer given for one must
    // not disturb another that shares its history. Index 120 is left out on purpose for the check
    // below, which spans 1080 replacements at once.
    for (const size_t at : {last, size_t(1), last / 2, size_t(700), size_t(299), last - 1, size_t(0), size_t(257)}) {
        expectFresh(at, browsers.at(at));
    }
    // From an early browser whose facets were never asked, to the last snapshot in one step.
    expectFresh(last, InventoryBrowser(browsers.at(120), snapshots.at(last)));
    // Levels such as d005 were read again with b.gif in place of b.PNG, and the other levels that
    // had b.PNG were dropped, so gif stays and png is gone.
    EXPECT_TRUE(browsers.at(last).types().contains(u"gif"_qs));
    EXPECT_FALSE(browsers.at(last).types().contains(u"png"_qs));
    EXPECT_FALSE(browsers.at(last).locations().contains(u"d010"_qs));
}
