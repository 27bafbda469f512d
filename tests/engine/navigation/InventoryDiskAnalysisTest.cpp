/*
 * Checks the disk usage summary computed from an inventory: total sizes, sizes per top-level
 * folder, allocated space and the list of largest files. The constructor does all the work and the
 * results are read as plain fields, so each test builds an inventory, constructs the analysis and
 * compares. Unknown sizes and allocations are counted separately and never taken as zero bytes.
 * The second constructor argument limits only the list of largest files and leaves the totals
 * alone.
 */
#include "engine/navigation/InventoryDiskAnalysis.h"

#include "engine/core/Error.h"
#include "engine/inventory/InventoryFileFilters.h"
#include "support/TestSupport.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace veldmark;

namespace {

// The defaults let a test that cares only about sizes write a path and a size. An empty optional
// means that the value is not known, which differs from a known size of 0.
struct Spec {
    QString relativePath;
    std::optional<qint64> size;
    std::optional<qint64> allocated = std::nullopt;
    std::optional<QString> identity = std::nullopt;
};

FileInventory inventoryOf(const QList<Spec>& specs) {
    QList<FileEntry> entries;
    for (const Spec& spec : specs) {
        FileEntry entry;
        entry.url = QStringLiteral("/root/") + spec.relativePath;
        entry.relativePath = spec.relativePath;
        entry.size = spec.size;
        entry.allocatedSize = spec.allocated;
        entry.filesystemID = spec.identity;
        entries.append(entry);
    }
    return FileInventory(entries);
}

QStringList pathsOf(const QList<FileEntry>& entries) {
    QStringList paths;
    for (const FileEntry& entry : entries) {
        paths.append(entry.relativePath);
    }
    return paths;
}

using Directory = InventoryDiskAnalysis::Directory;

} // namespace

namespace veldmark {
// GoogleTest finds PrintTo through the namespace of the argument's type, so this has to stand in
// veldmark and not in the unnamed namespace above. It makes a failed comparison of directory lists
// readable.
inline void PrintTo(const InventoryDiskAnalysis::Directory& d, std::ostream* os) {
    *os << '{' << d.path.toStdString() << ", " << d.logicalBytes << ", " << d.count << '}';
}
} // namespace veldmark

TEST(InventoryDiskAnalysisTest, EmptyInventory_YieldsZerosAndEmptyLists) {
    const InventoryDiskAnalysis analysis(FileInventory{}, 50);
    EXPECT_EQ(analysis.logicalBytes, 0);
    EXPECT_EQ(analysis.allocatedBytes, 0);
    EXPECT_EQ(analysis.unknownSizes, 0);
    EXPECT_EQ(analysis.unknownAllocations, 0);
    EXPECT_TRUE(analysis.directories.isEmpty());
    EXPECT_TRUE(analysis.largestFiles.isEmpty());
}

TEST(InventoryDiskAnalysisTest, Directories_GroupByFirstComponentWithRootFilesUnderTheEmptyPath) {
    // Folder "a" takes in files at any depth: 10 from a/b/c.txt and 5 from a/d.txt make 15. The
    // file of unknown size adds no bytes but still counts as the third file. The root's 40 bytes
    // put the empty path first, since directories are listed by size, largest first.
    const InventoryDiskAnalysis analysis(inventoryOf({
                                             {QStringLiteral("a/b/c.txt"), 10},
                                             {QStringLiteral("a/d.txt"), 5},
                                             {QStringLiteral("e.txt"), 40},
                                             {QStringLiteral("a/unknown.bin"), std::nullopt},
                                         }),
                                         50);
    EXPECT_EQ(analysis.directories,
              (QList<Directory>{{QStringLiteral(""), 40, 1}, {QStringLiteral("a"), 15, 3}}));
    EXPECT_EQ(analysis.logicalBytes, 55);
    EXPECT_EQ(analysis.unknownSizes, 1);
}

TEST(InventoryDiskAnalysisTest, Directories_OfEqualSizeFollowCodePointOrderOfTheirNames) {
    // "big" leads with 8 bytes; the rest tie at 7 and fall back to their names, upper case before
    // lower. Compared as stored, the decomposed name would begin with a plain "e" and come before
    // "f"; its composed form U+00E9 comes after. The path reported is still the decomposed one.
    const InventoryDiskAnalysis analysis(inventoryOf({
                                             {QStringLiteral("beta/x"), 7},
                                             {QStringLiteral("alpha/x"), 7},
                                             {QStringLiteral("big/x"), 8},
                                             {QStringLiteral("Alpha/x"), 7},
                                             // Decomposed "é": compares by its composed form, after "e".
                                             {QStringLiteral("e\u0301/x"), 7},
                                             {QStringLiteral("f/x"), 7},
                                         }),
                                         0);
    QStringList order;
    for (const Directory& directory : analysis.directories) {
        order.append(directory.path);
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("big"), QStringLiteral("Alpha"), QStringLiteral("alpha"),
                                  QStringLiteral("beta"), QStringLiteral("f"), QStringLiteral("e\u0301")}));
}

TEST(InventoryDiskAnalysisTest, Allocation_CountsEachIdentityOnceAndEntriesWithoutOneAsUnknown) {
    // An identity stands for one file on disk, so records that share it, as hard links do, must
    // not add their space twice. In the second case the total is 8192, neither 4096 nor the sum
    // 12288. An entry needs both an identity and an allocation to be counted; lacking either, it
    // adds one to the unknown count and nothing to the bytes.
    struct Case {
        const char* name;
        QList<Spec> specs;
        qint64 allocated;
        qint64 unknown;
    };
    const QString id = QStringLiteral("vol:1");
    const QList<Case> cases{
        {"two records of one file count once",
         {{QStringLiteral("a"), 10, 4096, id}, {QStringLiteral("b/a"), 10, 4096, id}},
         4096,
         0},
        {"the first record's allocation is the one that counts",
         {{QStringLiteral("a"), 10, 8192, id}, {QStringLiteral("b"), 10, 4096, id}},
         8192,
         0},
        {"allocation without identity is unknown", {{QStringLiteral("a"), 10, 4096, std::nullopt}}, 0, 1},
        {"identity without allocation is unknown", {{QStringLiteral("a"), 10, std::nullopt, id}}, 0, 1},
        {"distinct identities add up",
         {{QStringLiteral("a"), 1, 512, id}, {QStringLiteral("b"), 1, 1024, QStringLiteral("vol:2")}},
         1536,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InventoryDiskAnalysis analysis(inventoryOf(c.specs), 50);
        EXPECT_EQ(analysis.allocatedBytes, c.allocated);
        EXPECT_EQ(analysis.unknownAllocations, c.unknown);
    }
}

TEST(InventoryDiskAnalysisTest, LargestFiles_KeepNonEmptyKnownSizesLargestFirstInStoredOrderOnTies) {
    // "five" is stored before "five-again", so the tie between them must keep that order. The
    // empty file and the one of unknown size never qualify, which leaves three files even when 50
    // are asked for.
    const FileInventory inventory = inventoryOf({
        {QStringLiteral("five"), 5},
        {QStringLiteral("zero"), 0},
        {QStringLiteral("unknown"), std::nullopt},
        {QStringLiteral("nine"), 9},
        {QStringLiteral("five-again"), 5},
    });
    struct Case {
        const char* name;
        int count;
        QStringList expected;
    };
    const QList<Case> cases{
        {"two", 2, {QStringLiteral("nine"), QStringLiteral("five")}},
        {"fewer qualify than asked", 50, {QStringLiteral("nine"), QStringLiteral("five"), QStringLiteral("five-again")}},
        {"none asked", 0, {}},
        {"negative", -3, {}},
    };
    // The reference for the totals: whatever count is asked for, zero and negative ones included,
    // sizes and directories must come out the same as here.
    const InventoryDiskAnalysis full(inventory, 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InventoryDiskAnalysis analysis(inventory, c.count);
        EXPECT_EQ(pathsOf(analysis.largestFiles), c.expected);
        EXPECT_EQ(analysis.logicalBytes, full.logicalBytes);
        EXPECT_EQ(analysis.unknownSizes, full.unknownSizes);
        EXPECT_EQ(analysis.directories, full.directories);
    }
}

TEST(InventoryDiskAnalysisTest, LargestFiles_EqualTheFiltersStableLargestOrderOnManyTies) {
    // The fixed seed gives the same files on each run. About one file in forty has no size and the
    // others range from 0 to 29, so some 65 files share each size on average. With only 50 places,
    // the choice then depends mostly on how ties are broken.
    QRandomGenerator random(7);
    QList<Spec> specs;
    for (int i = 0; i < 2000; ++i) {
        const int roll = random.bounded(40);
        specs.append({QStringLiteral("d%1/f%2").arg(i % 9).arg(i),
                      roll == 0 ? std::nullopt : std::optional<qint64>(random.bounded(30))});
    }
    const FileInventory inventory = inventoryOf(specs);
    InventoryFileFilters largest;
    largest.sort = InventoryFileFilters::Sort::largest;
    QStringList expected;
    // The filters sort the whole list stably, a slower way to the same order. Unknown and zero
    // sizes are skipped here because the analysis leaves them out, and the first 50 that remain
    // are the expected list.
    for (const FileEntry& entry : largest.apply(inventory.entries().toList(), Date())) {
        if (entry.size && *entry.size >= 1 && expected.size() < 50) {
            expected.append(entry.relativePath);
        }
    }
    EXPECT_EQ(pathsOf(InventoryDiskAnalysis(inventory, 50).largestFiles), expected);
}

TEST(InventoryDiskAnalysisTest, Cancelled_ThrowsInsteadOfAPartialValue) {
    const FileInventory inventory = inventoryOf({{QStringLiteral("a"), 1}, {QStringLiteral("b/c"), 2}});
    CancellationToken token;
    token.cancel();
    // With a count of 0 there are no largest files to collect, so this also shows that the pass
    // for the totals heeds the token by itself.
    for (const int count : {0, 50}) {
        SCOPED_TRACE(count);
        EXPECT_THROW(InventoryDiskAnalysis(inventory, count, token), Cancelled);
    }
}
