/*
 * Compares pairs of small hand-built inventories and checks the resulting change lines, word for
 * word and in order. The builders turn short file descriptions into entries, and the comparison's
 * summaries are collected into a list that is matched with the expected one. A last test sends one
 * change through JSON and back, then removes required keys one at a time.
 */
#include "engine/inventory/InventoryChange.h"

#include "engine/core/Error.h"

#include <QJsonObject>
#include <gtest/gtest.h>

using namespace veldmark;

namespace {

// The defaults let {"a.txt"} stand for a file of size 1, date 100 and no identity, so a case
// spells out only what it is about.
struct File {
    const char* path;
    std::optional<qint64> size = 1;
    std::optional<double> modified = 100;
    std::optional<const char*> identity = std::nullopt;
};

// Entries keep the order given, duplicates included, which the first-record-wins case depends on.
FileInventory inventory(std::initializer_list<File> files, int issues = 0) {
    QList<FileEntry> entries;
    for (const File& file : files) {
        FileEntry entry;
        entry.relativePath = QString::fromUtf8(file.path);
        entry.url = QStringLiteral("/root/") + entry.relativePath;
        entry.size = file.size;
        // Without a value the field stays unset, which the comparison treats as different from
        // zero.
        if (file.modified) {
            entry.modifiedAt = Date{*file.modified};
        }
        if (file.identity) {
            entry.filesystemID = QString::fromUtf8(*file.identity);
        }
        entries.append(entry);
    }
    FileInventory result(entries);
    // Only the presence of issues matters to the cases: a scan with issues may have missed files,
    // so absent ones are not reported as removed.
    for (int i = 0; i < issues; ++i) {
        result.issues.append(ScanIssue{QStringLiteral("/root/x"), QStringLiteral("无法读取")});
    }
    return result;
}

QStringList summaries(const QList<InventoryChange>& changes) {
    QStringList lines;
    for (const InventoryChange& change : changes) {
        lines.append(change.summary);
    }
    return lines;
}

} // namespace

// Lines come grouped as moved, updated, added, removed, with paths ascending inside a group.
TEST(InventoryChange, CompareYieldsOneLinePerChangedFile) {
    struct Case {
        const char* name;
        FileInventory previous;
        FileInventory current;
        QStringList expected;
    };
    // A move needs an identity that occurs once on each side and an old path that is now free.
    // With v:1 at a/x.txt before and b/x.txt after, one move line results, even though the size
    // went from 1 to 5. If a/x.txt is still occupied, b/x.txt counts as new. On a path present in
    // both, a different size or date gives an update, while a different identity alone gives
    // nothing.
    const Case cases[] = {
        {"equal snapshots", inventory({{"a.txt"}, {"b/c.txt"}}), inventory({{"a.txt"}, {"b/c.txt"}}), {}},
        {"all new, ascending",
         inventory({}),
         inventory({{"c.txt"}, {"a.txt"}, {"b.txt"}}),
         {QStringLiteral("新增 a.txt"), QStringLiteral("新增 b.txt"), QStringLiteral("新增 c.txt")}},
        {"all gone",
         inventory({{"b.txt"}, {"a.txt"}}),
         inventory({}),
         {QStringLiteral("移除 a.txt"), QStringLiteral("移除 b.txt")}},
        {"issues suppress removals", inventory({{"b.txt"}, {"a.txt"}}), inventory({}, 1), {}},
        {"issues keep other lines",
         inventory({{"a.txt"}, {"gone.txt"}}),
         inventory({{"a.txt", 2}, {"new.txt"}}, 1),
         {QStringLiteral("更新 a.txt"), QStringLiteral("新增 new.txt")}},
        {"move keeps identity",
         inventory({{"a/x.txt", 1, 100, "v:1"}}),
         inventory({{"b/x.txt", 5, 200, "v:1"}}),
         {QStringLiteral("移动 a/x.txt → b/x.txt")}},
        {"old path reused",
         inventory({{"a/x.txt", 1, 100, "v:1"}}),
         inventory({{"a/x.txt", 1, 100, "v:2"}, {"b/x.txt", 1, 100, "v:1"}}),
         {QStringLiteral("新增 b/x.txt")}},
        {"old path reused and changed",
         inventory({{"a/x.txt", 1, 100, "v:1"}}),
         inventory({{"a/x.txt", 3, 100, "v:2"}, {"b/x.txt", 1, 100, "v:1"}}),
         {QStringLiteral("更新 a/x.txt"), QStringLiteral("新增 b/x.txt")}},
        {"hard links before block a move",
         inventory({{"a.txt", 1, 100, "v:1"}, {"link.txt", 1, 100, "v:1"}}),
         inventory({{"z.txt", 1, 100, "v:1"}}),
         {QStringLiteral("新增 z.txt"), QStringLiteral("移除 a.txt"), QStringLiteral("移除 link.txt")}},
        {"hard links after block a move",
         inventory({{"a.txt", 1, 100, "v:1"}}),
         inventory({{"b.txt", 1, 100, "v:1"}, {"c.txt", 1, 100, "v:1"}}),
         {QStringLiteral("新增 b.txt"), QStringLiteral("新增 c.txt"), QStringLiteral("移除 a.txt")}},
        {"no identity",
         inventory({{"a.txt"}}),
         inventory({{"b.txt"}}),
         {QStringLiteral("新增 b.txt"), QStringLiteral("移除 a.txt")}},
        {"identity only before",
         inventory({{"a.txt", 1, 100, "v:1"}}),
         inventory({{"b.txt"}}),
         {QStringLiteral("新增 b.txt"), QStringLiteral("移除 a.txt")}},
        {"date alone",
         inventory({{"a.txt", 1, 100}}),
         inventory({{"a.txt", 1, 101}}),
         {QStringLiteral("更新 a.txt")}},
        {"size from absent",
         inventory({{"a.txt", std::nullopt}}),
         inventory({{"a.txt", 0}}),
         {QStringLiteral("更新 a.txt")}},
        {"both absent equal",
         inventory({{"a.txt", std::nullopt, std::nullopt}}),
         inventory({{"a.txt", std::nullopt, std::nullopt}}),
         {}},
        {"same size and date, other file",
         inventory({{"a.txt", 1, 100, "v:1"}}),
         inventory({{"a.txt", 1, 100, "v:9"}}),
         {}},
        {"line order",
         inventory({{"b.txt", 1, 100}, {"m/old.txt", 1, 100, "v:7"}, {"a-gone.txt"}, {"z-gone.txt"}}),
         inventory({{"b.txt", 2, 100}, {"c.txt"}, {"a/moved.txt", 1, 100, "v:7"}, {"d.txt"}}),
         {QStringLiteral("移动 m/old.txt → a/moved.txt"), QStringLiteral("更新 b.txt"),
          QStringLiteral("新增 c.txt"), QStringLiteral("新增 d.txt"), QStringLiteral("移除 a-gone.txt"),
          QStringLiteral("移除 z-gone.txt")}},
        {"first record of a path wins",
         inventory({{"a.txt", 1}, {"a.txt", 9}}),
         inventory({{"a.txt", 1}}),
         {}},
        {"composed and decomposed are one path",
         inventory({{"caf\xc3\xa9.txt"}}),
         inventory({{"cafe\xcc\x81.txt"}}),
         {}},
        {"scalar order beyond the basic plane",
         inventory({}),
         inventory({{"\xf0\x9f\x98\x80.txt"}, {"\xef\xbc\xa1.txt"}}),
         {QStringLiteral("新增 Ａ.txt"), QString::fromUtf8("新增 \xf0\x9f\x98\x80.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two different dates, so a swapped start and end would show below.
        const QList<InventoryChange> changes =
            InventoryChange::compare(c.previous, c.current, Date{10}, Date{20});
        // Order is part of the check. The last case puts U+FF21 before U+1F600, by scalar value;
        // comparing UTF-16 units would reverse them, since the second begins with the surrogate
        // D83D.
        EXPECT_EQ(summaries(changes), c.expected);
        for (const InventoryChange& change : changes) {
            EXPECT_EQ(change.start, Date{10});
            EXPECT_EQ(change.end, Date{20});
        }
    }
}

TEST(InventoryChange, JsonNeedsAllThreeKeys) {
    // Both dates are exact in binary, so plain equality holds after the round trip.
    const InventoryChange change{Date{1.5}, Date{2.25}, QStringLiteral("新增 a.txt")};
    QJsonObject object = toJson(change);
    // An unknown key must be ignored, not rejected.
    object.insert(QStringLiteral("extra"), 1);
    const InventoryChange back = inventoryChangeFromJson(object);
    EXPECT_EQ(back.start, change.start);
    EXPECT_EQ(back.end, change.end);
    EXPECT_EQ(back.summary, change.summary);
    for (const char* key : {"start", "end", "summary"}) {
        SCOPED_TRACE(key);
        // A new copy each time, so exactly one key is missing per attempt.
        QJsonObject missing = object;
        missing.remove(QString::fromLatin1(key));
        EXPECT_THROW(inventoryChangeFromJson(missing), DecodingError);
    }
}
