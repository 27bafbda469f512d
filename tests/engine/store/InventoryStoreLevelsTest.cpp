// The store keeps each level of a snapshot in rows of its own: the migration of the former layout, saves
// that write only what changed, and a save killed half-way.
#include "StoreCrashStates.h"
#include "StoreTestSupport.h"

#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"
#include "engine/inventory/FileScanner.h"

#include <QProcess>
#include <QScopeGuard>
#include <algorithm>
#include <filesystem>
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
            hits.insert(Json::uuidText(id) + query,
                        InventoryStore(databasePath(), true).matchingPaths(query, id));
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
        EXPECT_EQ(raw.integer("PRAGMA user_version"), 3);
        EXPECT_EQ(raw.bodies(), bodies) << "the full-text rows are taken over, not written again";
        EXPECT_TRUE(migrationFolders().isEmpty());
    }
}

TEST_F(InventoryStoreTest, MigratesAStoreWhoseHistoryIsInTheSourceRows) {
    // Written by the store as it was before the history had rows of its own: the former layout's fixture
    // migrated, then histories saved on top (lines of several scans, names that are not UTF-8, a line feed in a
    // name, 300 lines in one source, an empty history in another) and a level read again.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELDMARK_FIXTURES_DIR "/store/inventory-v2.sqlite"), databasePath()));
    ASSERT_TRUE(QFile::setPermissions(databasePath(), QFile::ReadOwner | QFile::WriteOwner));
    const QStringList queries{QStringLiteral("合同"), QStringLiteral("报"),  QStringLiteral("季度报告"),
                              QStringLiteral("bad"),  QStringLiteral("内容"), QStringLiteral("img_2"),
                              QStringLiteral("caf"),  QString()};
    const char* const levelRows = "SELECT source || '|' || path || '|' || ifnull(hex(subfolders), '-') || '|' || "
                                  "ifnull(loaded_at, '-') || '|' || ifnull(hex(f.entries), '-') || '|' || "
                                  "ifnull(hex(f.fts_rows), '-') FROM inventory_level l LEFT JOIN inventory_level_files f "
                                  "ON f.level = l.id ORDER BY l.id";
    QList<SourceText> sources;
    QList<QList<InventoryChange>> histories;
    QList<QUuid> ids;
    QMap<qint64, QString> bodies;
    QStringList levels;
    {
        RawDatabase raw(databasePath());
        ASSERT_EQ(raw.integer("PRAGMA user_version"), 2);
        bodies = raw.bodies();
        levels = raw.texts(levelRows);
        for (const InventorySource& source : raw.layoutTwoSources()) {
            sources.append(textOf(source));
            histories.append(source.changes.value_or(QList<InventoryChange>()));
            ids.append(source.id);
        }
    }
    ASSERT_EQ(sources.size(), 3);
    ASSERT_EQ(histories[0].size(), 6);
    ASSERT_EQ(histories[1].size(), 300);
    QMap<QString, QSet<QString>> hits;
    for (const QUuid& id : ids) {
        for (const QString& query : queries) {
            hits.insert(Json::uuidText(id) + query,
                        InventoryStore(databasePath(), true).matchingPaths(query, id));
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
        ASSERT_EQ(loaded.sources.size(), 3);
        for (qsizetype i = 0; i < 3; ++i) {
            const QList<InventoryChange> history = loaded.sources[i].changes.value_or(QList<InventoryChange>());
            ASSERT_EQ(history.size(), histories[i].size());
            for (qsizetype k = 0; k < history.size(); ++k) {
                EXPECT_EQ(history[k].summary, histories[i][k].summary) << k; // not UTF-8, byte for byte
            }
        }
        EXPECT_FALSE(loaded.sources[2].changes->size()) << "an empty history stays present";
        for (const QUuid& id : ids) {
            for (const QString& query : queries) {
                EXPECT_EQ(store.matchingPaths(query, id), hits.value(Json::uuidText(id) + query))
                    << query.toStdString();
            }
        }
        EXPECT_EQ(store.albums().first().members, albums.first().members);
        RawDatabase raw(databasePath());
        EXPECT_EQ(raw.integer("PRAGMA user_version"), 3);
        EXPECT_EQ(raw.bodies(), bodies) << "the full-text rows stay as they are";
        EXPECT_EQ(raw.texts(levelRows), levels) << "the level rows stay as they are";
        EXPECT_EQ(raw.texts("SELECT payload FROM inventory_source WHERE instr(payload, '\"summary\"') > 0"),
                  QStringList())
            << "no source row holds its history any more";
        EXPECT_TRUE(migrationFolders().isEmpty());
    }
}

TEST_F(InventoryStoreTest, AFailedMoveOfTheHistoryKeepsTheStoreAndTheCopy) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELDMARK_FIXTURES_DIR "/store/inventory-v2.sqlite"), databasePath()));
    ASSERT_TRUE(QFile::setPermissions(databasePath(), QFile::ReadOwner | QFile::WriteOwner));
    QStringList rows;
    {
        RawDatabase raw(databasePath());
        raw.execute("CREATE TABLE inventory_change (other INTEGER)"); // in the way of the history's rows
        rows = raw.texts("SELECT hex(payload) FROM inventory_source ORDER BY rowid");
    }
    try {
        InventoryStore store(databasePath());
        ADD_FAILURE() << "the migration should fail";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("清单迁移失败。迁移前备份位于 ")))
            << error.message().toStdString();
    }
    ASSERT_EQ(migrationFolders().size(), 1);
    RawDatabase raw(databasePath());
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 2);
    EXPECT_EQ(raw.texts("SELECT hex(payload) FROM inventory_source ORDER BY rowid"), rows);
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
    // Lines of two scans: two rows.
    source.changes = QList<InventoryChange>{{Date{0}, Date{1}, QStringLiteral("新增 a.txt")},
                                            {Date{0}, Date{1}, QStringLiteral("新增 b.txt")},
                                            {Date{1}, Date{2}, QStringLiteral("新增 one/x.txt")}};
    return source;
}

// The source with `lines` lines of one scan added to its history.
InventorySource withLines(InventorySource source, int lines, Date end = Date{10}) {
    for (int i = 0; i < lines; ++i) {
        source.changes->append(InventoryChange{Date{2}, end, QStringLiteral("更新 one/%1.txt").arg(i)});
    }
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
        {"a level's records and 1,000 lines of its reading: one history row",
         [](const InventorySource& s) {
             QList<FileEntry> files = filesOf(s, QStringLiteral("one"));
             files[0].size = 99;
             return withLines(reread(s, QStringLiteral("one"), files), 1000);
         },
         4},
        {"lines of two readings: two history rows",
         [](const InventorySource& s) { return withLines(withLines(s, 2), 3, Date{11}); }, 3},
        {"a line taken out: the history written again",
         [](InventorySource s) {
             s.changes->removeFirst();
             return s;
         },
         5},
        {"the history gone", [](InventorySource s) {
             s.changes.reset();
             return s;
         },
         3},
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
        EXPECT_EQ(loaded.first().changes.has_value(), after.changes.has_value());
    }
}

TEST_F(InventoryStoreTest, ALargeLevelChangedALittleIsWrittenInPlace) {
    // One level of 1,000 records (about 26 pages of records), its rows written again after a small change:
    // SQLite's write-ahead log counts the pages the save wrote. Were the row given new pages, the level
    // would cost its pages twice (the new ones, and the freed ones overwritten with zeros).
    struct Case {
        const char* name;
        std::function<void(FileEntry&)> change; // to the first record
        qint64 mostPages;
    };
    const Case cases[] = {
        {"a size of as many digits: the page that holds it", [](FileEntry& e) { e.size = 77; }, 6},
        {"a size of more digits: the pages from it on", [](FileEntry& e) { e.size = 7777777; }, 34},
    };
    QList<FileEntry> files;
    for (int i = 0; i < 1000; ++i) {
        files.append(entry(QStringLiteral("文件 %1.txt").arg(i)));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(databasePath());
        InventorySource source = makeSource(files);
        InventoryStore store(databasePath());
        store.save(source);
        RawDatabase raw(databasePath());
        const qint64 levelPages = raw.integer("SELECT (length(entries) + length(fts_rows)) / 4096 FROM inventory_level_files");
        ASSERT_GE(levelPages, 20);
        for (int round = 0; round < 3; ++round) { // the first round gives the row its room
            SCOPED_TRACE(round);
            raw.execute("PRAGMA wal_checkpoint(TRUNCATE)");
            QList<FileEntry> changed = filesOf(source, QString());
            if (round % 2 == 0) {
                c.change(changed[0]);
            } else {
                changed[0].size = 10;
            }
            source.snapshot = FileInventory(changed);
            store.save(source);
            if (round > 0) {
                const qint64 pages = raw.walPages();
                EXPECT_LE(pages, c.mostPages) << levelPages << " pages of records";
            }
        }
        EXPECT_EQ(textOf(InventoryStore(databasePath()).sources().sources.first()), textOf(source));
    }
}

TEST_F(InventoryStoreTest, ASaveKilledHalfWayLeavesTheOldStateOrTheNew) {
    struct Case {
        const char* name;
        bool historyAlone; // the two states differ in their history alone
    };
    const Case cases[] = {{"levels and history", false}, {"the history alone", true}};
    // A failure names its seed; VELDMARK_TEST_SEED replays it.
    const QByteArray given = qgetenv("VELDMARK_TEST_SEED");
    const unsigned seed = given.isEmpty() ? std::random_device{}() : given.toUInt();
    SCOPED_TRACE(testing::Message() << "VELDMARK_TEST_SEED=" << seed);
    std::mt19937 random(seed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(databasePath());
        {
            InventoryStore store(databasePath());
            store.save(crash::state(0, c.historyAlone));
        }
        const SourceText states[] = {textOf(crash::state(0, c.historyAlone)), textOf(crash::state(1, c.historyAlone))};
        const QStringList bodies[] = {expectedBodies(crash::state(0, c.historyAlone)),
                                      expectedBodies(crash::state(1, c.historyAlone))};
        QStringList arguments{databasePath()};
        if (c.historyAlone) {
            arguments.append(QStringLiteral("history"));
        }
        for (int kill = 0; kill < 6; ++kill) {
            SCOPED_TRACE(kill);
            QProcess child;
            child.start(QStringLiteral(VELDMARK_STORE_CRASH_CHILD), arguments);
            ASSERT_TRUE(child.waitForStarted());
            // Killed as the chosen save has just begun: the rows of half its levels written or none, its
            // history lines appended, written again, in part or not at all.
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
            const SourceText now = textOf(loaded.sources.first()); // the history is part of it
            ASSERT_TRUE(now == states[0] || now == states[1]);
            const int which = now == states[0] ? 0 : 1;
            RawDatabase raw(databasePath());
            EXPECT_EQ(bodiesOf(raw, crash::state(0).id), bodies[which]);
            EXPECT_EQ(raw.integer("SELECT count(*) FROM inventory_change"), which == 0 ? 3 : 15) << "a row a reading";
            EXPECT_EQ(raw.integer("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check != 'ok'"), 0);
        }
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
    // Qt cannot name these files to remove them; the bytes can.
    const auto removeTree = qScopeGuard([&root] {
        std::error_code ignored;
        std::filesystem::remove_all(FileSystem::encode(root).toStdString(), ignored);
    });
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
