#include "engine/inventory/InventoryChange.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/inventory/FileScanner.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace veldmark;

namespace {

struct File {
    const char* path;
    std::optional<qint64> size = 1;
    std::optional<double> modified = 100;
    std::optional<const char*> identity = std::nullopt;
};

FileInventory inventory(std::initializer_list<File> files, int issues = 0) {
    QList<FileEntry> entries;
    for (const File& file : files) {
        FileEntry entry;
        entry.relativePath = QString::fromUtf8(file.path);
        entry.url = QStringLiteral("/root/") + entry.relativePath;
        entry.size = file.size;
        if (file.modified) {
            entry.modifiedAt = Date{*file.modified};
        }
        if (file.identity) {
            entry.filesystemID = QString::fromUtf8(*file.identity);
        }
        entries.append(entry);
    }
    FileInventory result(entries);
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

TEST(InventoryChange, CompareYieldsOneLinePerChangedFile) {
    struct Case {
        const char* name;
        FileInventory previous;
        FileInventory current;
        QStringList expected;
    };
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
        const QList<InventoryChange> changes =
            InventoryChange::compare(c.previous, c.current, Date{10}, Date{20});
        EXPECT_EQ(summaries(changes), c.expected);
        for (const InventoryChange& change : changes) {
            EXPECT_EQ(change.start, Date{10});
            EXPECT_EQ(change.end, Date{20});
        }
    }
}

// Lines between snapshots that share every level but the rescanned one are those of comparing every record:
// the same snapshots rebuilt as flat lists share nothing, so every level is compared.
TEST(InventoryChange, OneLevelRescanGivesTheLinesOfTheWholeCompare) {
    struct Case {
        const char* name;
        QStringList files;
        std::vector<std::pair<const char*, const char*>> hardLinks; // (existing, new name)
        std::function<void(const QString& root)> change;
        const char* rescanned;
        bool issue;
        QStringList expected;
    };
    const auto move = [](const char* from, const char* to) {
        return [from, to](const QString& root) {
            ASSERT_TRUE(QFile::rename(root + QLatin1Char('/') + QString::fromUtf8(from),
                                      root + QLatin1Char('/') + QString::fromUtf8(to)));
        };
    };
    const auto remove = [](const char* path) {
        return [path](const QString& root) {
            ASSERT_TRUE(QDir(root + QLatin1Char('/') + QString::fromUtf8(path)).removeRecursively() ||
                        QFile::remove(root + QLatin1Char('/') + QString::fromUtf8(path)));
        };
    };
    const QStringList tree{QStringLiteral("a.txt"), QStringLiteral("A/x.txt"), QStringLiteral("A/y.txt"),
                           QStringLiteral("B/b.txt"), QStringLiteral("B/C/c.txt")};
    const Case cases[] = {
        {"move within the level", tree, {}, move("A/x.txt", "A/z.txt"), "A", false,
         {QStringLiteral("移动 A/x.txt → A/z.txt")}},
        {"move across levels, the target read again", tree, {}, move("A/x.txt", "B/x.txt"), "B", false,
         {QStringLiteral("新增 B/x.txt")}},
        {"move across levels, the source read again", tree, {}, move("A/x.txt", "B/x.txt"), "A", false,
         {QStringLiteral("移除 A/x.txt")}},
        {"a hard link in a level not read again blocks the move", tree, {{"A/x.txt", "B/link.txt"}},
         move("A/x.txt", "A/z.txt"), "A", false,
         {QStringLiteral("新增 A/z.txt"), QStringLiteral("移除 A/x.txt")}},
        {"a hard link in the same level blocks the move", tree, {{"A/x.txt", "A/link.txt"}},
         move("A/x.txt", "A/z.txt"), "A", false,
         {QStringLiteral("新增 A/z.txt"), QStringLiteral("移除 A/x.txt")}},
        {"changed size",
         tree, {},
         [](const QString& root) { test::writeFile(root + QStringLiteral("/A/y.txt"), "longer"); }, "A", false,
         {QStringLiteral("更新 A/y.txt")}},
        {"a removed folder takes its levels", tree, {}, remove("B"), "", false,
         {QStringLiteral("移除 B/C/c.txt"), QStringLiteral("移除 B/b.txt")}},
        {"issues keep removals back", tree, {}, remove("A/x.txt"), "A", true, {}},
        {"folders whose names are one text composed and decomposed",
         {QStringLiteral("caf\u00e9/x.txt"), QStringLiteral("cafe\u0301/x.txt"), QStringLiteral("cafe\u0301/y.txt")},
         {}, remove("cafe\u0301/x.txt"), "cafe\u0301", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString root = FileSystem::realPath(dir.path());
        QStringList levels{QString()};
        for (const QString& file : c.files) {
            test::writeFile(root + QLatin1Char('/') + file);
            for (QString level = FileSystem::parentPath(file); !level.isEmpty(); level = FileSystem::parentPath(level)) {
                if (!levels.contains(level)) {
                    levels.append(level);
                }
            }
        }
        for (const auto& [existing, name] : c.hardLinks) {
            ASSERT_EQ(::link(FileSystem::encode(root + QLatin1Char('/') + QString::fromUtf8(existing)).constData(),
                             FileSystem::encode(root + QLatin1Char('/') + QString::fromUtf8(name)).constData()),
                      0);
        }
        std::stable_sort(levels.begin(), levels.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
        std::optional<FileInventory> before;
        for (const QString& level : levels) {
            before = FileScanner::scanLevel(root, level, before);
        }
        c.change(root);
        FileInventory after = FileScanner::scanLevel(root, QString::fromUtf8(c.rescanned), before);
        if (c.issue) {
            after.issues.append(ScanIssue{root + QStringLiteral("/A/gone"), QStringLiteral("无法读取")});
        }
        for (const QString& level : after.levelPaths()) {
            if (level != QString::fromUtf8(c.rescanned)) {
                EXPECT_EQ(after.filesIn(level), before->filesIn(level)) << "shared: " << level.toStdString();
            }
        }

        const auto flat = [](const FileInventory& inventory) {
            return FileInventory(inventory.entries().toList(), inventory.issues, inventory.loadedDirectories()->toMap());
        };
        const QStringList lines = summaries(InventoryChange::compare(*before, after, Date{1}, Date{2}));
        EXPECT_EQ(lines, summaries(InventoryChange::compare(flat(*before), flat(after), Date{1}, Date{2})));
        EXPECT_EQ(lines, c.expected);
    }
}

TEST(InventoryChange, JsonNeedsAllThreeKeys) {
    const InventoryChange change{Date{1.5}, Date{2.25}, QStringLiteral("新增 a.txt")};
    QJsonObject object = toJson(change);
    object.insert(QStringLiteral("extra"), 1);
    const InventoryChange back = inventoryChangeFromJson(object);
    EXPECT_EQ(back.start, change.start);
    EXPECT_EQ(back.end, change.end);
    EXPECT_EQ(back.summary, change.summary);
    for (const char* key : {"start", "end", "summary"}) {
        SCOPED_TRACE(key);
        QJsonObject missing = object;
        missing.remove(QString::fromLatin1(key));
        EXPECT_THROW(inventoryChangeFromJson(missing), DecodingError);
    }
}
