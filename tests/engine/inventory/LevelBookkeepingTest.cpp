/*
 * Reads a small folder tree in a temporary directory one level at a time and checks what the
 * source keeps beside its snapshot: the time of each level, the change lines and whether the level
 * paths are composed. The fixture's read() passes a level and a made-up time to readLevel, and the
 * tests look at the state this leaves in source. Reads build on one another, so their order within
 * a test matters. A change on disk shows once the level that lists it is read again.
 */
#include "engine/core/FileSystem.h"
#include "engine/inventory/FileScanner.h"
#include "engine/inventory/InventorySource.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace veldmark;

namespace {

using test::makeFolder;
using test::writeFile;

// A tree whose folder names sort right around "A/": "A.x" before it, "A0" right after it, "AB" further on.
class ReadLevelFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString root;
    InventorySource source;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The resolved path, so that a temporary directory reached through a symbolic link still
        // gives one spelling of the root.
        root = FileSystem::realPath(dir.path()) + QStringLiteral("/root");
        for (const char* folder : {"A/B/C", "A.x", "A0", "AB", "Z"}) {
            makeFolder(at(QString::fromLatin1(folder)));
        }
        for (const char* file : {"r.txt", "A/a.txt", "A/B/b.txt", "A/B/C/c.txt", "A.x/x.txt", "A0/o.txt", "AB/ab.txt",
                                 "Z/z.txt"}) {
            writeFile(at(QString::fromLatin1(file)), "x");
        }
        source.id = QUuid::createUuid();
        source.directory = root;
    }
    QString at(const QString& relative) const { return root + QLatin1Char('/') + relative; }

    // An empty level is the root itself. The time given is what loadedAt and scannedAt must show
    // afterwards.
    void read(const QString& level, double now) {
        source.readLevel(FileScanner::LevelReader(root), level, Date{now}, CancellationToken::none());
    }
    // The levels the snapshot holds as read; the level times must name exactly these.
    QStringList snapshotLevels() const { return source.snapshot->loadedDirectories()->keys(); }
};

TEST_F(ReadLevelFixture, LevelTimesFollowTheLevelsAPassKeeps) {
    // Parents come before their sub-folders, and the times run from 1 to 8 in this order: A/B/C is
    // fourth and gets 4, Z is last and sets scannedAt to 8.
    const QStringList all{QString(),          QStringLiteral("A"),   QStringLiteral("A/B"), QStringLiteral("A/B/C"),
                          QStringLiteral("A.x"), QStringLiteral("A0"), QStringLiteral("AB"),  QStringLiteral("Z")};
    double now = 1;
    for (const QString& level : all) {
        read(level, now++);
    }
    ASSERT_TRUE(source.loadedAt);
    EXPECT_EQ(source.loadedAt->keys(), snapshotLevels());
    EXPECT_EQ(source.loadedAt->value(QStringLiteral("A/B/C")), Date{4});
    EXPECT_EQ(source.scannedAt, Date{8});
    EXPECT_FALSE(source.changes) << "no level was read twice";

    struct Case {
        const char* name;
        const char* removed; // folder removed from disk before the pass
        const char* level;   // the level read again
        QStringList times;   // the levels with a time after the pass
    };
    QStringList sorted = all; // code-unit order: "A.x" before "A/B"
    // '.' is 0x2E, '/' 0x2F and '0' 0x30, so the order is the root, A, A.x, A/B, A/B/C, A0, AB, Z:
    // A.x stands between A and the levels below it.
    sorted.sort();
    const Case cases[] = {
        {"a level read again keeps every time", nullptr, "A/B", sorted},
        {"a gone sub-folder takes the levels below it", "A/B", "A",
         {QString(), QStringLiteral("A"), QStringLiteral("A.x"), QStringLiteral("A0"), QStringLiteral("AB"),
          QStringLiteral("Z")}},
        {"names that share its start stay", "A", "",
         {QString(), QStringLiteral("A.x"), QStringLiteral("A0"), QStringLiteral("AB"), QStringLiteral("Z")}},
    };
    // The cases share one source and one disk, so the last starts without A/B, which the second
    // removed. The clock stands at 9 after the first readings, and the cases read at 10, 11 and
    // 12.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.removed) {
            ASSERT_TRUE(QDir(at(QString::fromLatin1(c.removed))).removeRecursively());
        }
        const QString level = QString::fromLatin1(c.level);
        read(level, ++now);
        EXPECT_EQ(source.loadedAt->keys(), c.times);
        EXPECT_EQ(source.loadedAt->keys(), snapshotLevels());
        EXPECT_EQ(source.loadedAt->value(level), Date{now});
        EXPECT_EQ(source.scannedAt, Date{now});
    }
}

TEST_F(ReadLevelFixture, ALevelReadAgainAddsItsChangeLines) {
    read(QString(), 1);
    read(QStringLiteral("A"), 2);
    writeFile(at(QStringLiteral("A/new.txt")), "n");
    ASSERT_TRUE(QFile::remove(at(QStringLiteral("A/a.txt"))));
    read(QStringLiteral("Z"), 3); // first reading: nothing to compare with
    EXPECT_FALSE(source.changes);
    read(QStringLiteral("A"), 4);
    ASSERT_TRUE(source.changes);
    QStringList summaries;
    for (const InventoryChange& change : *source.changes) {
        summaries.append(change.summary);
        // The line starts at A's own earlier reading, 2, and not at the reading of Z at 3.
        EXPECT_EQ(change.start, Date{2});
        EXPECT_EQ(change.end, Date{4});
    }
    EXPECT_EQ(summaries, (QStringList{QStringLiteral("新增 A/new.txt"), QStringLiteral("移除 A/a.txt")}));
}

TEST_F(ReadLevelFixture, ASnapshotWithoutLevelsKeepsNoOldTimes) {
    FileEntry entry;
    entry.url = at(QStringLiteral("r.txt"));
    entry.relativePath = QStringLiteral("r.txt");
    // Built from records alone, this snapshot has no levels read, so none of the three times has a
    // level to belong to; even the root's goes, although r.txt lies there.
    source.snapshot = FileInventory(QList<FileEntry>{entry});
    source.loadedAt = LevelTimes{{QString(), Date{1}}, {QStringLiteral("A"), Date{1}}, {QStringLiteral("gone"), Date{1}}};
    read(QStringLiteral("A"), 5);
    EXPECT_EQ(source.loadedAt->keys(), snapshotLevels());
    EXPECT_EQ(source.loadedAt->keys(), QStringList{QStringLiteral("A")});
}

// The count of levels whose path is not composed follows every level a pass adds, replaces or drops.
TEST_F(ReadLevelFixture, ComposedPathsAreCountedAsLevelsComeAndGo) {
    const QString decomposed = QStringLiteral("Z/cafe\u0301");
    read(QString(), 1);
    read(QStringLiteral("Z"), 2);
    EXPECT_TRUE(source.snapshot->levelPathsAreNfc());

    struct Case {
        const char* name;
        bool makeFolder;   // or remove it
        const char* level; // read after the change
        bool nfc;
    };
    // The table is one history, each row going on from the last. Listing the folder does not count
    // it; reading it does. Had the second reading counted it twice, the flag would stay false
    // after the folder is gone.
    const Case cases[] = {
        {"a decomposed folder listed but not read", true, "Z", true},
        {"the decomposed level read", true, "Z/cafe\u0301", false},
        {"read again", true, "Z/cafe\u0301", false},
        {"a level above it read again", true, "Z", false},
        {"the folder gone", false, "Z", true},
        {"back, read from the root down", true, "", true},
    };
    double now = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.makeFolder) {
            makeFolder(at(decomposed));
            writeFile(at(decomposed + QStringLiteral("/menu.txt")), "m");
        } else {
            ASSERT_TRUE(QDir(at(decomposed)).removeRecursively());
        }
        read(QString::fromUtf8(c.level), now++);
        EXPECT_EQ(source.snapshot->levelPathsAreNfc(), c.nfc);
    }
    read(QStringLiteral("Z"), now++);
    // Counted once more, so that removing Z has to drop a level two steps below the root.
    read(decomposed, now++);
    EXPECT_FALSE(source.snapshot->levelPathsAreNfc());
    ASSERT_TRUE(QDir(at(QStringLiteral("Z"))).removeRecursively());
    read(QString(), now++);
    EXPECT_TRUE(source.snapshot->levelPathsAreNfc()) << "dropped with the level above it";
}

} // namespace
