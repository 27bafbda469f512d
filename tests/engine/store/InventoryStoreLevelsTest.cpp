// The store keeps each level of a snapshot in rows of its own: the migration of the former layout, saves
// that write only what changed, and a save killed half-way.
#include "StoreCrashStates.h"
#include "StoreTestSupport.h"

#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"
#include "engine/inventory/FileScanner.h"

#include <QProcess>
#include <algorithm>
#include <functional>
#include <random>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace veldmark {
namespace {

using test::entry;
using test::InventoryStoreTest;
using test::makeSource;
using test::RawDatabase;
using test::text;

// A source's record as stored text with its snapshot's records by path, so that two reads compare equal
// whatever order the collation of the day gives records of different levels.
struct SourceText {
    QByteArray rest;
    QMap<QString, QByteArray> records;
    friend bool operator==(const SourceText&, const SourceText&) = default;
};

SourceText textOf(const InventorySource& source) {
    SourceText result;
    InventorySource rest = source;
    if (rest.snapshot) {
        for (const FileEntry& entry : rest.snapshot->entries()) {
            result.records.insert(entry.relativePath, Json::compact(toJson(entry)));
        }
        const auto loaded = rest.snapshot->loadedDirectories();
        rest.snapshot = FileInventory({}, rest.snapshot->issues, loaded ? std::optional(loaded->toMap()) : std::nullopt);
    }
    result.rest = Json::compact(toJson(rest));
    return result;
}

void PrintTo(const SourceText& text, std::ostream* os) {
    *os << text.rest.toStdString() << " with " << text.records.size() << " records";
}

// Every full-text body of a source, as a sorted list: one per record, written from that record.
QStringList bodiesOf(RawDatabase& raw, const QUuid& source) {
    QStringList bodies;
    const auto rows = raw.rows(source);
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        bodies.append(it.value().second);
    }
    bodies.sort();
    return bodies;
}

QStringList expectedBodies(const InventorySource& source) {
    QStringList bodies;
    if (source.snapshot) {
        for (const FileEntry& entry : source.snapshot->entries()) {
            bodies.append(InventoryStore::searchBody(entry));
        }
    }
    bodies.sort();
    return bodies;
}

TEST_F(InventoryStoreTest, MigratesAStoreOfTheFormerLayout) {
    // Written by the store as it was before levels had rows of their own (one payload per source): three
    // sources, names that are not UTF-8, document text, a rescan saved on top, and a collection library.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELDMARK_FIXTURES_DIR "/store/inventory-v1.sqlite"), databasePath()));
    ASSERT_TRUE(QFile::setPermissions(databasePath(), QFile::ReadOwner | QFile::WriteOwner));
    const QStringList queries{QStringLiteral("合同"),        QStringLiteral("报"),   QStringLiteral("季度报告"),
                              QStringLiteral("bad"),         QStringLiteral("内容"), QStringLiteral("img_2"),
                              QStringLiteral("second page"), QStringLiteral("caf"),  QString()};
    QList<SourceText> sources;
    QList<QUuid> ids;
    QMap<qint64, QString> bodies;
    {
        RawDatabase raw(databasePath());
        ASSERT_EQ(raw.integer("PRAGMA user_version"), 1);
        bodies = raw.bodies();
    }
    {
        SqliteDatabase db(databasePath(), SqliteDatabase::Mode::readOnly);
        SqliteStatement statement(db, "SELECT payload FROM inventory_source ORDER BY rowid");
        while (statement.step()) {
            const InventorySource source = decodePayload(statement.columnBlob(0));
            sources.append(textOf(source));
            ids.append(source.id);
        }
    }
    ASSERT_EQ(sources.size(), 3);
    QMap<QString, QSet<QString>> hits;
    for (const QUuid& id : ids) {
        for (const QString& query : queries) {
            hits.insert(Json::uuidText(id) + query, InventoryStore::matchingPaths(query, id, databasePath()));
        }
    }
    const QList<LibraryAlbum> albums = InventoryStore(databasePath(), true).albums();
    ASSERT_EQ(albums.size(), 1);

    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "opened again" : "migrated");
        InventoryStore store(databasePath());
        EXPECT_FALSE(store.warning());
        const InventoryStore::LoadedSources loaded = store.sources();
        EXPECT_TRUE(loaded.problems.isEmpty()) << loaded.problems.join(QLatin1Char('\n')).toStdString();
        QList<SourceText> now;
        for (const InventorySource& source : loaded.sources) {
            now.append(textOf(source));
        }
        EXPECT_EQ(now, sources);
        for (const QUuid& id : ids) {
            for (const QString& query : queries) {
                EXPECT_EQ(store.matchingPaths(query, id), hits.value(Json::uuidText(id) + query))
                    << query.toStdString();
            }
        }
        EXPECT_EQ(store.albums().first().members, albums.first().members);
        RawDatabase raw(databasePath());
        EXPECT_EQ(raw.integer("PRAGMA user_version"), 2);
        EXPECT_EQ(raw.bodies(), bodies) << "the full-text rows are taken over, not written again";
        EXPECT_TRUE(migrationFolders().isEmpty());
    }
}

TEST_F(InventoryStoreTest, AnUnreadableSourceOfTheFormerLayoutStaysAndIsReported) {
    const InventorySource good = makeSource(QList<FileEntry>{entry(QStringLiteral("a.txt"))});
    const QString badID = Json::uuidText(QUuid::createUuid());
    {
        InventoryStore store(databasePath());
        store.save(good);
        RawDatabase raw(databasePath());
        raw.execute("DROP TABLE inventory_level");
        raw.execute("DROP TABLE inventory_level_files");
        raw.execute("PRAGMA user_version = 1");
        raw.execute("DELETE FROM inventory_source");
        raw.insertSource(good);
        raw.insertSource(badID, QByteArrayLiteral("not json"));
    }
    InventoryStore store(databasePath());
    const InventoryStore::LoadedSources loaded = store.sources();
    ASSERT_EQ(loaded.sources.size(), 1);
    EXPECT_EQ(textOf(loaded.sources.first()), textOf(good));
    ASSERT_EQ(loaded.problems.size(), 1);
    EXPECT_TRUE(loaded.problems.first().contains(badID)) << loaded.problems.first().toStdString();
    EXPECT_EQ(RawDatabase(databasePath()).payload(badID), QByteArrayLiteral("not json"));
}

// A source of three levels: the root with two sub-folders, each read.
InventorySource threeLevels() {
    InventorySource source = makeSource(std::nullopt);
    const QList<FileEntry> entries{
        entry(QStringLiteral("a.txt")),          entry(QStringLiteral("b.txt"), text(QStringLiteral("根"))),
        entry(QStringLiteral("one/x.txt")),      entry(QStringLiteral("one/y.txt"), text(QStringLiteral("旧"))),
        entry(QStringLiteral("two/z.txt")),
    };
    source.snapshot = FileInventory(entries, {},
                                    QMap<QString, QStringList>{{QString(), {QStringLiteral("one"), QStringLiteral("two")}},
                                                               {QStringLiteral("one"), {}},
                                                               {QStringLiteral("two"), {}}});
    source.loadedAt = QMap<QString, Date>{{QString(), Date{1}}, {QStringLiteral("one"), Date{2}}, {QStringLiteral("two"), Date{3}}};
    return source;
}

// The source after `level` was read again and found to hold `files` (and `subfolders`, `removed` gone).
InventorySource reread(const InventorySource& source, const QString& level, QList<FileEntry> files,
                       const QStringList& subfolders = {}, const QSet<QString>& removed = {}) {
    InventorySource next = source;
    next.snapshot = source.snapshot->replacingLevel(level, std::move(files), subfolders, removed,
                                                    CancellationToken::none());
    next.loadedAt->insert(level, Date{10});
    for (const QString& folder : removed) {
        next.loadedAt->remove(folder);
    }
    return next;
}

QList<FileEntry> filesOf(const InventorySource& source, const QString& level) {
    const auto files = source.snapshot->filesIn(level);
    return files ? files->entries() : QList<FileEntry>();
}

TEST_F(InventoryStoreTest, ASaveWritesTheRowsOfWhatChanged) {
    struct Case {
        const char* name;
        std::function<InventorySource(const InventorySource&)> change;
        qint64 rows; // rows SQLite counts as written by the save
    };
    const Case cases[] = {
        {"nothing changed: the source row", [](const InventorySource& s) { return s; }, 1},
        {"a collection changed: the source row",
         [](InventorySource s) {
             s.collections = QMap<QString, QSet<QString>>{{QStringLiteral("合集"), {QStringLiteral("a.txt")}}};
             return s;
         },
         1},
        {"a level read again unchanged: its time",
         [](const InventorySource& s) { return reread(s, QStringLiteral("one"), filesOf(s, QStringLiteral("one"))); }, 2},
        {"a file's size changed: its level's records",
         [](const InventorySource& s) {
             QList<FileEntry> files = filesOf(s, QStringLiteral("one"));
             files[0].size = 99;
             return reread(s, QStringLiteral("one"), files);
         },
         3},
        {"a file's text changed: its full-text row too",
         [](const InventorySource& s) {
             QList<FileEntry> files = filesOf(s, QStringLiteral("one"));
             files[1].document = text(QStringLiteral("新"));
             return reread(s, QStringLiteral("one"), files);
         },
         5},
        {"a file added and one gone",
         [](const InventorySource& s) {
             return reread(s, QStringLiteral("two"), {entry(QStringLiteral("two/w.txt"))});
         },
         5},
        {"a sub-folder gone with its level",
         [](const InventorySource& s) {
             return reread(s, QString(), filesOf(s, QString()), {QStringLiteral("one")}, {QStringLiteral("two")});
         },
         5},
        {"the last file of a level gone",
         [](const InventorySource& s) { return reread(s, QStringLiteral("two"), {}); }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(databasePath());
        InventoryStore store(databasePath());
        const InventorySource before = threeLevels();
        store.save(before);
        const InventorySource after = c.change(before);
        const qint64 written = store.rowsWritten();
        store.save(after);
        EXPECT_EQ(store.rowsWritten() - written, c.rows);

        const QList<InventorySource> loaded = InventoryStore(databasePath()).sources().sources;
        ASSERT_EQ(loaded.size(), 1);
        EXPECT_EQ(Json::compact(toJson(loaded.first())), Json::compact(toJson(after)));
        RawDatabase raw(databasePath());
        EXPECT_EQ(bodiesOf(raw, after.id), expectedBodies(after));
        EXPECT_EQ(raw.integer("SELECT count(*) FROM inventory_level"), after.snapshot->levelPaths().size());
    }
}

TEST_F(InventoryStoreTest, ASaveKilledHalfWayLeavesTheOldStateOrTheNew) {
    {
        InventoryStore store(databasePath());
        store.save(crash::state(0));
    }
    const SourceText states[] = {textOf(crash::state(0)), textOf(crash::state(1))};
    const QStringList bodies[] = {expectedBodies(crash::state(0)), expectedBodies(crash::state(1))};
    // A failure names its seed; VELDMARK_TEST_SEED replays it.
    const QByteArray given = qgetenv("VELDMARK_TEST_SEED");
    const unsigned seed = given.isEmpty() ? std::random_device{}() : given.toUInt();
    SCOPED_TRACE(testing::Message() << "VELDMARK_TEST_SEED=" << seed);
    std::mt19937 random(seed);
    for (int kill = 0; kill < 6; ++kill) {
        SCOPED_TRACE(kill);
        QProcess child;
        child.start(QStringLiteral(VELDMARK_STORE_CRASH_CHILD), {databasePath()});
        ASSERT_TRUE(child.waitForStarted());
        // Killed as the chosen save has just begun, the rows of half its levels written or none.
        const int saves = std::uniform_int_distribution<int>(1, 4)(random);
        int seen = 0;
        while (seen < saves && child.state() == QProcess::Running) {
            if (!child.canReadLine() && !child.waitForReadyRead(60000)) {
                break;
            }
            while (child.canReadLine()) {
                child.readLine();
                ++seen;
            }
        }
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
        child.kill();
        ASSERT_TRUE(child.waitForFinished(60000));

        InventoryStore store(databasePath());
        const InventoryStore::LoadedSources loaded = store.sources();
        ASSERT_TRUE(loaded.problems.isEmpty()) << loaded.problems.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(loaded.sources.size(), 1);
        const SourceText now = textOf(loaded.sources.first());
        ASSERT_TRUE(now == states[0] || now == states[1]);
        const int which = now == states[0] ? 0 : 1;
        RawDatabase raw(databasePath());
        EXPECT_EQ(bodiesOf(raw, crash::state(0).id), bodies[which]);
        EXPECT_EQ(raw.integer("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check != 'ok'"), 0);
    }
}


// Each record keeps its path once (the relative path is the end of the absolute one's text, the identity
// follows it in the same buffer), whether scanned or read back, and stays exactly what was saved.
void expectOnePathText(const InventorySource& source) {
    ASSERT_TRUE(source.snapshot);
    for (const FileEntry& e : source.snapshot->entries()) {
        SCOPED_TRACE(e.relativePath.toStdString());
        ASSERT_FALSE(e.relativePath.isEmpty());
        EXPECT_EQ(e.relativePath.constData(), e.url.constData() + e.url.size() - e.relativePath.size());
        ASSERT_TRUE(e.filesystemID);
        EXPECT_EQ(e.filesystemID->constData(), e.url.constData() + e.url.size() + 1);
    }
}

TEST_F(InventoryStoreTest, RecordsHoldTheirPathOnceThroughASaveARenameAndAReadBack) {
    QTemporaryDir tree;
    const QString root = FileSystem::realPath(tree.path());
    const QString odd = FileSystem::decode(QByteArray("\xff\xc4 名")); // not UTF-8
    const auto place = [&](const QString& relative) { return FileSystem::encode(root + QLatin1Char('/') + relative); };
    ASSERT_EQ(::mkdir(place(odd).constData(), 0755), 0);
    for (const QString& name : {QStringLiteral("a.txt"), odd + QLatin1Char('/') + odd, odd + QStringLiteral("/b.txt")}) {
        const int fd = ::open(place(name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const FileScanner::LevelReader reader(root);
    InventorySource scanned = makeSource(std::nullopt, root);
    for (const QString& level : {QString(), odd}) {
        scanned.readLevel(reader, level, Date{1}, CancellationToken::none());
    }
    expectOnePathText(scanned);
    InventoryStore(databasePath()).save(scanned);

    // A file renamed and its level read again over what was read back, as after a folder event.
    InventorySource loaded = InventoryStore(databasePath()).sources().sources.value(0);
    ASSERT_EQ(textOf(loaded), textOf(scanned));
    expectOnePathText(loaded);
    ASSERT_EQ(::rename(place(odd + QStringLiteral("/b.txt")).constData(), place(odd + QStringLiteral("/c.txt")).constData()),
              0);
    const QList<FileEntry> before = loaded.snapshot->entries().toList();
    loaded.readLevel(reader, odd, Date{2}, CancellationToken::none());
    scanned.readLevel(reader, odd, Date{2}, CancellationToken::none());
    ASSERT_EQ(textOf(loaded), textOf(scanned));
    expectOnePathText(loaded);
    // Records taken before the level changed are still what they were.
    ASSERT_EQ(before.size(), 3);
    EXPECT_TRUE(std::any_of(before.begin(), before.end(), [&](const FileEntry& e) {
        return e.relativePath == odd + QStringLiteral("/b.txt") && e.url == root + QLatin1Char('/') + e.relativePath;
    }));
    InventoryStore(databasePath()).save(loaded);
    const InventorySource again = InventoryStore(databasePath()).sources().sources.value(0);
    EXPECT_EQ(textOf(again), textOf(scanned));
    expectOnePathText(again);
}

} // namespace
} // namespace veldmark
