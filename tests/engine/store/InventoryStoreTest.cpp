#include "engine/store/InventoryStore.h"

#include "engine/core/Json.h"
#include "engine/inventory/FileScanner.h"
#include "engine/library/Library.h"
#include "engine/store/FullTextArena.h"
#include "engine/store/SqliteDatabase.h"
#include "support/TestSupport.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <functional>
#include <future>
#include <thread>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace veldmark {
namespace {

using test::entry;
using test::InventoryStoreTest;
using test::makeSource;
using test::RawDatabase;
using test::text;

const char* const kOldSourceTable = "CREATE TABLE inventory_source (id TEXT PRIMARY KEY NOT NULL, payload BLOB NOT NULL)";

TEST_F(InventoryStoreTest, OpeningCreatesAndMigrates) {
    struct Case {
        const char* name;
        std::function<void(RawDatabase&)> setUp; // null: no file at all
        qint64 ftsRows;
    };
    const Case cases[] = {
        {"new file", nullptr, 0},
        {"version 0 with two sources",
         [](RawDatabase& raw) {
             raw.execute(kOldSourceTable);
             raw.insertSource(makeSource(QList<FileEntry>{entry(QStringLiteral("a.txt")), entry(QStringLiteral("b.txt"))}));
             raw.insertSource(makeSource(QList<FileEntry>{entry(QStringLiteral("c.txt"), text(QStringLiteral("Body")))}));
             raw.insertSource(makeSource(std::nullopt));
         },
         3},
        // The marker keeps the index from being rebuilt; a record without a row of its own still gets one.
        {"version 0 with the marker keeps its index",
         [](RawDatabase& raw) {
             raw.execute(kOldSourceTable);
             raw.execute("CREATE TABLE inventory_schema (fts_initialized INTEGER NOT NULL)");
             raw.execute("INSERT INTO inventory_schema VALUES (1)");
             raw.insertSource(makeSource(QList<FileEntry>{entry(QStringLiteral("a.txt"))}));
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(databasePath());
        if (c.setUp) {
            RawDatabase raw(databasePath());
            c.setUp(raw);
        }
        {
            InventoryStore store(databasePath());
            EXPECT_FALSE(store.warning());
        }
        RawDatabase raw(databasePath());
        EXPECT_EQ(raw.integer("PRAGMA user_version"), 3);
        for (const char* table : {"inventory_source", "file_library", "inventory_fts", "inventory_schema",
                                  "inventory_level", "inventory_level_files", "inventory_change"}) {
            EXPECT_TRUE(raw.tableExists(table)) << table;
        }
        EXPECT_EQ(raw.integer("SELECT count(*) FROM inventory_schema"), 1);
        EXPECT_EQ(raw.integer("SELECT fts_initialized FROM inventory_schema"), 1);
        EXPECT_EQ(raw.integer("SELECT count(*) FROM inventory_fts"), c.ftsRows);
        EXPECT_TRUE(migrationFolders().isEmpty());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(databasePath()).constData(), &st), 0);
        if (!c.setUp) {
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
    }
}

TEST_F(InventoryStoreTest, ReadOnlyOpeningOfAMissingFileCreatesNothing) {
    EXPECT_THROW(InventoryStore(databasePath(), true), DatabaseError);
    EXPECT_FALSE(QFile::exists(databasePath()));
}

TEST_F(InventoryStoreTest, FailedMigrationKeepsVersionZeroAndTheCopy) {
    const InventorySource good = makeSource(QList<FileEntry>{entry(QStringLiteral("a.txt"))});
    {
        RawDatabase raw(databasePath());
        raw.execute(kOldSourceTable);
        raw.insertSource(good);
        raw.insertSource(Json::uuidText(QUuid::createUuid()), QByteArrayLiteral("not json"));
    }
    QString message;
    try {
        InventoryStore store(databasePath());
        ADD_FAILURE() << "the migration should fail";
    } catch (const DatabaseError& error) {
        message = error.message();
    }
    const QStringList folders = migrationFolders();
    ASSERT_EQ(folders.size(), 1);
    const QString copy = m_dir.filePath(folders.first() + QStringLiteral("/inventory.sqlite"));
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(message.startsWith(QStringLiteral("清单迁移失败。迁移前备份位于 ") + copy + QStringLiteral("：")))
        << message.toStdString();
    EXPECT_TRUE(folders.first().size() == QStringLiteral("Migration-").size() + 36);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(m_dir.filePath(folders.first())).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    RawDatabase raw(databasePath());
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 0);
    EXPECT_FALSE(raw.tableExists("inventory_fts"));
    RawDatabase backup(copy);
    EXPECT_EQ(backup.integer("SELECT count(*) FROM inventory_source"), 2);
}

TEST_F(InventoryStoreTest, ALayoutWithoutItsTablesIsRefusedInWordsAndCopied) {
    struct Case {
        const char* name;
        bool withSource;
        const char* dropped;
    };
    const Case cases[] = {
        {"layout 2 without its level files, a source stored", true, "DROP TABLE inventory_level_files"},
        {"layout 2 without its levels, nothing stored", false, "DROP TABLE inventory_level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(databasePath());
        for (const QString& folder : migrationFolders()) {
            QDir(m_dir.filePath(folder)).removeRecursively();
        }
        if (c.withSource) {
            InventoryStore(databasePath()).save(makeSource(QList<FileEntry>{entry(QStringLiteral("a.txt"))}));
        } else {
            InventoryStore store(databasePath());
        }
        {
            RawDatabase raw(databasePath());
            raw.execute(c.dropped);
            raw.execute("PRAGMA user_version = 2");
        }
        QString message;
        try {
            InventoryStore store(databasePath());
            ADD_FAILURE() << "a damaged file should not open";
        } catch (const DatabaseError& error) {
            message = error.message();
        }
        const QStringList folders = migrationFolders();
        ASSERT_EQ(folders.size(), 1);
        const QString copy = m_dir.filePath(folders.first() + QStringLiteral("/inventory.sqlite"));
        EXPECT_TRUE(message.startsWith(QStringLiteral("清单迁移失败。迁移前备份位于 ") + copy + QStringLiteral("：")))
            << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("no such"))) << message.toStdString();
        RawDatabase backup(copy);
        EXPECT_EQ(backup.integer("PRAGMA user_version"), 2);
        EXPECT_EQ(backup.integer("SELECT count(*) FROM inventory_source"), c.withSource ? 1 : 0);
        RawDatabase raw(databasePath());
        EXPECT_EQ(raw.integer("PRAGMA user_version"), 2);
    }
}

TEST_F(InventoryStoreTest, NewerVersionIsRefusedUntouched) {
    {
        RawDatabase raw(databasePath());
        raw.execute("CREATE TABLE other (v INTEGER)");
        raw.execute("PRAGMA user_version = 4");
    }
    const QByteArray before = fileBytes();
    EXPECT_THROW_MESSAGE(InventoryStore store(databasePath()), DatabaseError,
                         "清单数据库来自较新版本，请使用支持该版本的应用。");
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(InventoryStoreTest, UnreadableSourceRowIsSkippedAndKept) {
    const InventorySource first = makeSource(std::nullopt, QStringLiteral("/data/one"));
    const InventorySource last = makeSource(std::nullopt, QStringLiteral("/data/two"));
    const QString badID = Json::uuidText(QUuid::createUuid());
    {
        InventoryStore store(databasePath());
        store.saveCheckpoint(first);
        RawDatabase(databasePath()).insertSource(badID, QByteArrayLiteral("{\"id\": 3}"));
        store.saveCheckpoint(last);
    }
    InventoryStore store(databasePath());
    const InventoryStore::LoadedSources loaded = store.sources();
    ASSERT_EQ(loaded.sources.size(), 2);
    EXPECT_EQ(loaded.sources.at(0).directory, QStringLiteral("/data/one"));
    EXPECT_EQ(loaded.sources.at(1).directory, QStringLiteral("/data/two"));
    ASSERT_EQ(loaded.problems.size(), 1);
    EXPECT_TRUE(loaded.problems.first().contains(badID)) << loaded.problems.first().toStdString();
    EXPECT_EQ(RawDatabase(databasePath()).payload(badID), QByteArrayLiteral("{\"id\": 3}"));
}

TEST_F(InventoryStoreTest, SavedSourcesReadBackInFirstStoredOrder) {
    InventoryStore store(databasePath());
    EXPECT_TRUE(store.sources().sources.isEmpty());
    InventorySource a = makeSource(QList<FileEntry>{entry(QStringLiteral("x.txt"))}, QStringLiteral("/a"));
    const InventorySource b = makeSource(std::nullopt, QStringLiteral("/b"));
    store.save(a);
    store.save(b);
    a.scanPaused = true;
    store.saveCheckpoint(a);
    const QList<InventorySource> loaded = store.sources().sources;
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded.at(0).id, a.id);
    EXPECT_EQ(loaded.at(0).scanPaused, std::optional<bool>(true));
    EXPECT_EQ(loaded.at(1).id, b.id);
}

TEST_F(InventoryStoreTest, StoredRowsAreTheDocumentsTextAndReadBack) {
    const QString root = QFileInfo(databasePath()).path() + QStringLiteral("/tree");
    for (const char* name : {"a b.txt", "报告/季度 #1.pdf", "报告/deep/x%y.md", "z.txt"}) {
        test::writeFile(root + QLatin1Char('/') + QString::fromUtf8(name), "text");
    }
    InventorySource source = makeSource(std::nullopt, root);
    std::optional<FileInventory> snapshot;
    for (const char* level : {"", "报告", "报告/deep"}) {
        snapshot = FileScanner::scanLevel(root, QString::fromUtf8(level), snapshot);
    }
    source.snapshot = snapshot;
    source.scannedAt = Date{788918400.25};
    source.loadedAt = QMap<QString, Date>{{QString(), Date{1.5}}, {QStringLiteral("报告"), Date{2}}};
    source.changes = QList<InventoryChange>{{Date{1}, Date{2}, QStringLiteral("新增 z.txt")}};
    source.collections = QMap<QString, QSet<QString>>{{QStringLiteral("合集"), {QStringLiteral("z.txt")}}};

    InventoryStore store(databasePath());
    store.save(source);
    RawDatabase raw(databasePath());
    // The source row is the source without its levels and its history; empty values stand for the level map,
    // the times and the history.
    InventorySource row = source;
    row.loadedAt = QMap<QString, Date>();
    row.changes = QList<InventoryChange>();
    row.snapshot = FileInventory({}, {}, QMap<QString, QStringList>());
    EXPECT_EQ(raw.payload(Json::uuidText(source.id)), Json::compact(toJson(row)));
    // Each level's records are the document's text of their array.
    snapshot->forEachLevel([&](const QString& path, const FileInventory::LevelFilesPtr& files) {
        QJsonArray array;
        for (const FileEntry& entry : files->entries()) {
            array.append(toJson(entry));
        }
        EXPECT_EQ(raw.levelEntries(source.id, path), QJsonDocument(array).toJson(QJsonDocument::Compact))
            << path.toStdString();
    });
    EXPECT_EQ(raw.integer("SELECT count(*) FROM inventory_level"), 3);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM inventory_level_files"), 3);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM inventory_change"), 1);

    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "another store" : "the same store");
        std::optional<InventoryStore> other;
        if (fresh) {
            other.emplace(databasePath());
        }
        const QList<InventorySource> loaded = (fresh ? *other : store).sources().sources;
        ASSERT_EQ(loaded.size(), 1);
        EXPECT_EQ(Json::compact(toJson(loaded.first())), Json::compact(toJson(source)));
        EXPECT_EQ(loaded.first().snapshot->levelPaths(), snapshot->levelPaths());
    }
}

TEST_F(InventoryStoreTest, FullTextRowsHoldTheFoldedBody) {
    InventoryStore store(databasePath());
    const InventorySource source = makeSource(QList<FileEntry>{
        entry(QStringLiteral("Ärger/ＡＢＣ.txt"), text(QStringLiteral("Erste Zeile"))),
        entry(QStringLiteral("none.txt")),
        entry(QStringLiteral("gone.pdf"), DocumentText::unavailable(QStringLiteral("无法读取"))),
        entry(QStringLiteral("two.docx"), DocumentText::searchable({{QStringLiteral("One"), 1, std::nullopt},
                                                                     {QStringLiteral("Two"), 2, std::nullopt}})),
    });
    store.save(source);
    const auto rows = RawDatabase(databasePath()).rows(source.id);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.value(QStringLiteral("Ärger/ＡＢＣ.txt")).second, QStringLiteral("arger/abc.txt\nerste zeile"));
    EXPECT_EQ(rows.value(QStringLiteral("none.txt")).second, QStringLiteral("none.txt\n"));
    EXPECT_EQ(rows.value(QStringLiteral("gone.pdf")).second, QStringLiteral("gone.pdf\n"));
    EXPECT_EQ(rows.value(QStringLiteral("two.docx")).second, QStringLiteral("two.docx\none\ntwo"));

    store.save(makeSource(std::nullopt)); // another source does not disturb these rows
    InventorySource smaller = source;
    QList<FileEntry> fewer = smaller.snapshot->entries().toList();
    fewer.removeLast();
    fewer.removeLast();
    smaller.snapshot = FileInventory(fewer, smaller.snapshot->issues);
    store.save(smaller);
    EXPECT_EQ(RawDatabase(databasePath()).rows(source.id).size(), 2);
}

TEST_F(InventoryStoreTest, IncrementalIndexUpdateRewritesOnlyChangedRows) {
    const QList<FileEntry> base{
        entry(QStringLiteral("a/x.txt")),
        entry(QStringLiteral("b.txt")),
        entry(QStringLiteral("c.pdf")),
        entry(QStringLiteral("d.pdf"), DocumentText::unavailable(QStringLiteral("无法读取"))),
        entry(QStringLiteral("e.txt"), text(QStringLiteral("old"))),
        // Stays last so that a rewritten row never takes back the highest rowid it had.
        entry(QStringLiteral("z.txt")),
    };
    struct Case {
        const char* name;
        std::function<std::optional<QList<FileEntry>>(QList<FileEntry>)> change;
        QStringList rewritten; // paths whose rows are new
        QStringList gone;      // paths whose rows were deleted
    };
    const Case cases[] = {
        {"unchanged: only the payload", [](QList<FileEntry> e) { return e; }, {}, {}},
        {"size changed but text did not",
         [](QList<FileEntry> e) {
             e[1].size = 99;
             return e;
         },
         {}, {}},
        {"rename",
         [](QList<FileEntry> e) {
             e[0].relativePath = QStringLiteral("a/y.txt");
             return e;
         },
         {QStringLiteral("a/y.txt")}, {QStringLiteral("a/x.txt")}},
        {"text newly extracted",
         [](QList<FileEntry> e) {
             e[2].document = text(QStringLiteral("extracted"));
             return e;
         },
         {QStringLiteral("c.pdf")}, {}},
        {"unavailable to absent keeps the row",
         [](QList<FileEntry> e) {
             e[3].document.reset();
             return e;
         },
         {}, {}},
        {"text changed and a file added",
         [](QList<FileEntry> e) {
             e[4].document = text(QStringLiteral("new"));
             e.insert(5, entry(QStringLiteral("f.txt")));
             return e;
         },
         {QStringLiteral("e.txt"), QStringLiteral("f.txt")}, {}},
        {"a repeated path in the new snapshot",
         [](QList<FileEntry> e) {
             e[4].document = text(QStringLiteral("new"));
             e.insert(5, e[4]);
             return e;
         },
         {QStringLiteral("e.txt")}, {}},
        {"snapshot gone",
         [](QList<FileEntry>) { return std::optional<QList<FileEntry>>(); },
         {}, {QStringLiteral("a/x.txt"), QStringLiteral("b.txt"), QStringLiteral("c.pdf"), QStringLiteral("d.pdf"),
              QStringLiteral("e.txt"), QStringLiteral("z.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(databasePath());
        InventoryStore store(databasePath());
        InventorySource source = makeSource(base);
        store.save(source);
        const auto before = RawDatabase(databasePath()).rows(source.id);

        const std::optional<QList<FileEntry>> now = c.change(base);
        if (now) {
            source.snapshot = FileInventory{*now, {}, std::nullopt};
        } else {
            source.snapshot.reset();
        }
        source.scanPaused = true;
        store.save(source, FileInventory{base, {}, std::nullopt});

        const auto after = RawDatabase(databasePath()).rows(source.id);
        QMap<QString, QString> expectedBodies;
        for (const FileEntry& e : now.value_or(QList<FileEntry>())) {
            expectedBodies.insert(e.relativePath, InventoryStore::searchBody(e));
        }
        QStringList newRows;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            EXPECT_EQ(it.value().second, expectedBodies.value(it.key())) << it.key().toStdString();
            if (!before.contains(it.key()) || before.value(it.key()).first != it.value().first) {
                newRows.append(it.key());
            }
        }
        QStringList goneRows;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (!after.contains(it.key())) {
                goneRows.append(it.key());
            }
        }
        EXPECT_EQ(newRows, c.rewritten);
        EXPECT_EQ(goneRows, c.gone);
        EXPECT_EQ(store.sources().sources.first().scanPaused, std::optional<bool>(true));
    }
}

TEST_F(InventoryStoreTest, LibraryRoundTrip) {
    InventoryStore store(databasePath());
    EXPECT_TRUE(store.albums().isEmpty());
    store.saveAlbums({});
    EXPECT_TRUE(store.albums().isEmpty());
    const LibraryAlbum album = LibraryAlbum::make(QStringLiteral("报告"), {LibraryReference{QUuid::createUuid(), QStringLiteral("a.txt")}});
    store.saveAlbums({album, album});
    const QList<LibraryAlbum> loaded = store.albums();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded.first().id, album.id);
    EXPECT_EQ(loaded.first().members, album.members);

    RawDatabase(databasePath()).execute("UPDATE file_library SET payload = x''");
    EXPECT_THROW(store.albums(), FileError);
}

class StoreWithTwoSources : public InventoryStoreTest {
protected:
    void SetUp() override {
        m_store.emplace(databasePath());
        m_mine = makeSource(QList<FileEntry>{entry(QStringLiteral("a/x.txt")), entry(QStringLiteral("b.txt"))});
        m_mine.collections = QMap<QString, QSet<QString>>{
            {QStringLiteral("Work"), {QStringLiteral("a/x.txt"), QStringLiteral("b.txt")}}};
        m_other = makeSource(QList<FileEntry>{entry(QStringLiteral("a/x.txt"))});
        m_store->save(m_mine);
        m_store->save(m_other);

        LibraryRule rule;
        rule.source = m_mine.id;
        m_smart = LibraryAlbum::make(QStringLiteral("Smart"), {}, rule);
        m_mixed = LibraryAlbum::make(QStringLiteral("Mixed"), {{m_mine.id, QStringLiteral("a/x.txt")},
                                                               {m_other.id, QStringLiteral("a/x.txt")}});
        m_store->saveAlbums({m_smart, m_mixed});
    }

    std::optional<InventoryStore> m_store;
    InventorySource m_mine;
    InventorySource m_other;
    LibraryAlbum m_smart;
    LibraryAlbum m_mixed;
};

TEST_F(StoreWithTwoSources, RemoveTouchesOnlyTheSource) {
    const auto otherRows = RawDatabase(databasePath()).rows(m_other.id);
    m_store->remove(m_mine.id);

    const QList<InventorySource> sources = m_store->sources().sources;
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources.first().id, m_other.id);
    EXPECT_TRUE(RawDatabase(databasePath()).rows(m_mine.id).isEmpty());
    EXPECT_EQ(RawDatabase(databasePath()).rows(m_other.id), otherRows);
    const QList<LibraryAlbum> albums = m_store->albums();
    ASSERT_EQ(albums.size(), 1);
    EXPECT_EQ(albums.first().id, m_mixed.id);
    EXPECT_EQ(albums.first().members, (QSet<LibraryReference>{{m_other.id, QStringLiteral("a/x.txt")}}));

    m_store->remove(QUuid::createUuid()); // an unknown source changes nothing
    EXPECT_EQ(m_store->sources().sources.size(), 1);
}

TEST_F(StoreWithTwoSources, FailedLibraryWriteRollsRemoveBack) {
    RawDatabase(databasePath())
        .execute("CREATE TRIGGER refuse BEFORE INSERT ON file_library BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW_MESSAGE(m_store->remove(m_mine.id), DatabaseError, "refused");
    EXPECT_EQ(m_store->sources().sources.size(), 2);
    EXPECT_EQ(RawDatabase(databasePath()).rows(m_mine.id).size(), 2);
    EXPECT_EQ(m_store->albums().size(), 2);

    EXPECT_THROW(m_store->remapReferences({{QStringLiteral("a/x.txt"), QStringLiteral("a/y.txt")}}, m_mine,
                                          m_store->albums()),
                 DatabaseError);
    EXPECT_EQ(m_store->sources().sources.first().collections, m_mine.collections);
}

TEST_F(StoreWithTwoSources, RemapFollowsMovedPathsOfOneSource) {
    const auto rowsBefore = RawDatabase(databasePath()).rows(m_mine.id);
    const auto [source, albums] = m_store->remapReferences(
        {{QStringLiteral("a/x.txt"), QStringLiteral("b.txt")}}, m_mine, m_store->albums());

    const QSet<QString> merged{QStringLiteral("b.txt")};
    EXPECT_EQ(source.collections->value(QStringLiteral("Work")), merged);
    EXPECT_EQ(m_store->sources().sources.first().collections->value(QStringLiteral("Work")), merged);
    const QSet<LibraryReference> members{{m_mine.id, QStringLiteral("b.txt")}, {m_other.id, QStringLiteral("a/x.txt")}};
    EXPECT_EQ(albums.at(1).members, members);
    EXPECT_EQ(m_store->albums().at(1).members, members);
    EXPECT_EQ(RawDatabase(databasePath()).rows(m_mine.id), rowsBefore);
}

TEST(InventoryStoreQueryTest, BuildsTheStatementFromTerms) {
    struct Case {
        const char* name;
        QString query;
        QString conditions;
        std::optional<QString> match;
        QStringList shortTerms;
    };
    const Case cases[] = {
        {"empty", QString(), QString(), std::nullopt, {}},
        {"whitespace only", QStringLiteral(" \t\n\u3000"), QString(), std::nullopt, {}},
        {"short term", QStringLiteral("报告"), QStringLiteral(" AND instr(body, ?2) > 0"), std::nullopt,
         {QStringLiteral("报告")}},
        {"long term", QStringLiteral("季度报告"), QStringLiteral(" AND body MATCH ?2"),
         QStringLiteral("\"季度报告\""), {}},
        {"double quote doubled", QStringLiteral("say\"hi"), QStringLiteral(" AND body MATCH ?2"),
         QStringLiteral("\"say\"\"hi\""), {}},
        {"mixed Latin and Chinese", QStringLiteral("Annual 报告 Q4"),
         QStringLiteral(" AND body MATCH ?2 AND instr(body, ?3) > 0 AND instr(body, ?4) > 0"),
         QStringLiteral("\"annual\""), {QStringLiteral("报告"), QStringLiteral("q4")}},
        {"full-width long term beside a short word", QStringLiteral("ＡＢＣ OR"), QStringLiteral(" AND body MATCH ?2 AND instr(body, ?3) > 0"),
         QStringLiteral("\"abc\""), {QStringLiteral("or")}},
        {"counted after folding", QStringLiteral("e\u0301t"), QStringLiteral(" AND instr(body, ?2) > 0"),
         std::nullopt, {QStringLiteral("et")}},
        {"surrogate pairs count once", QStringLiteral("𠀀𠀁"), QStringLiteral(" AND instr(body, ?2) > 0"),
         std::nullopt, {QStringLiteral("𠀀𠀁")}},
        {"FTS syntax is only text", QStringLiteral("NEAR(a*"), QStringLiteral(" AND body MATCH ?2"),
         QStringLiteral("\"near(a*\""), {}},
        {"repeated terms merged after folding", QStringLiteral("Abc abc ＡＢＣ q4 Q4"),
         QStringLiteral(" AND body MATCH ?2 AND instr(body, ?3) > 0"), QStringLiteral("\"abc\""), {QStringLiteral("q4")}},
        {"NUL separates terms", QStringLiteral("alpha\0beta"), QStringLiteral(" AND body MATCH ?2"),
         QStringLiteral("\"alpha\" AND \"beta\""), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InventoryStore::FullTextQuery built = InventoryStore::fullTextQuery(c.query);
        EXPECT_EQ(built.sql, QStringLiteral("SELECT path FROM inventory_fts WHERE source = ?1") + c.conditions);
        EXPECT_EQ(built.matchExpression, c.match);
        EXPECT_EQ(built.shortTerms, c.shortTerms);
    }
}

// The ids of a global search's hits, in order.
QStringList hitIds(const GlobalSearch::Results& results) {
    QStringList ids;
    for (const GlobalSearch::Hit& hit : results.hits) {
        ids.append(hit.id);
    }
    return ids;
}

class InventorySearchTest : public InventoryStoreTest {
protected:
    void SetUp() override {
        InventoryStore store(databasePath());
        m_source = makeSource(QList<FileEntry>{
            entry(QStringLiteral("docs/abc.txt")),
            entry(QStringLiteral("Annual.pdf"), text(QStringLiteral("第四季度报告 Q4 总结"))),
            entry(QStringLiteral("quote.txt"), text(QStringLiteral("he said \"hi\" twice"))),
            entry(QStringLiteral("note.md"), text(QStringLiteral("Café au lait"))),
        });
        m_other = makeSource(QList<FileEntry>{entry(QStringLiteral("abc-other.txt"))});
        store.save(m_source);
        store.save(m_other);
    }

    InventorySource m_source;
    InventorySource m_other;
};

TEST_F(InventorySearchTest, MatchesThroughFolding) {
    struct Case {
        const char* name;
        QString query;
        QSet<QString> expected;
    };
    const Case cases[] = {
        {"plain", QStringLiteral("abc"), {QStringLiteral("docs/abc.txt")}},
        {"upper case and umlaut", QStringLiteral("ÄBC"), {QStringLiteral("docs/abc.txt")}},
        {"full width", QStringLiteral("ＡＢＣ"), {QStringLiteral("docs/abc.txt")}},
        {"short term", QStringLiteral("bc"), {QStringLiteral("docs/abc.txt")}},
        {"mixed terms in path and text", QStringLiteral("annual 报告 Q4"), {QStringLiteral("Annual.pdf")}},
        {"one term missing", QStringLiteral("annual 报告 Q5"), {}},
        {"quote inside a term", QStringLiteral("\"hi\""), {QStringLiteral("quote.txt")}},
        {"accent in the body", QStringLiteral("cafe"), {QStringLiteral("note.md")}},
        {"empty query lists the source",
         QString(),
         {QStringLiteral("docs/abc.txt"), QStringLiteral("Annual.pdf"), QStringLiteral("quote.txt"),
          QStringLiteral("note.md")}},
    };
    InventoryStore store(databasePath(), true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.matchingPaths(c.query, m_source.id), c.expected);
    }
    EXPECT_EQ(store.matchingPaths(QStringLiteral("abc"), m_other.id),
              QSet<QString>{QStringLiteral("abc-other.txt")});
    EXPECT_TRUE(store.matchingPaths(QStringLiteral("abc"), QUuid::createUuid()).isEmpty());
}

TEST_F(InventorySearchTest, ThousandsOfTermsAndNulStillSearch) {
    // Every one of 2,000 distinct characters, each term given twice; a file missing one must not match.
    QString all;
    QStringList terms;
    for (char16_t i = 0; i < 2000; ++i) {
        all += QChar(char16_t(0x4E00 + i));
        terms << QString(QChar(char16_t(0x4E00 + i))) << QString(QChar(char16_t(0x4E00 + i)));
    }
    const QString missingOne = QString(all).remove(1500, 1);
    InventoryStore store(databasePath());
    InventorySource source = makeSource(QList<FileEntry>{entry(QStringLiteral("all.txt"), text(all)),
                                                         entry(QStringLiteral("some.txt"), text(missingOne))});
    store.save(source);
    EXPECT_EQ(store.matchingPaths(terms.join(QLatin1Char(' ')), source.id),
              QSet<QString>{QStringLiteral("all.txt")});
    EXPECT_EQ(store.matchingPaths(QStringLiteral("第四\0季度报告\0q4"), m_source.id),
              QSet<QString>{QStringLiteral("Annual.pdf")});
}

TEST_F(InventorySearchTest, NulSeparatesTermsInTheStoreInMemoryAndInASmartCollection) {
    const QString nul(QChar(u'\0'));
    struct Case {
        const char* name;
        QString query;
        QSet<QString> expected;
    };
    const QSet<QString> every{QStringLiteral("docs/abc.txt"), QStringLiteral("Annual.pdf"), QStringLiteral("quote.txt"),
                              QStringLiteral("note.md")};
    const Case cases[] = {
        {"two terms across NUL", QStringLiteral("annual") + nul + QStringLiteral("报告"), {QStringLiteral("Annual.pdf")}},
        {"NUL around a term", nul + QStringLiteral("abc") + nul, {QStringLiteral("docs/abc.txt")}},
        {"NUL between a path term and a missing one", QStringLiteral("docs") + nul + QStringLiteral("报告"), {}},
        {"NUL and white space only", nul + QStringLiteral(" \n") + nul, every},
        {"white space as before", QStringLiteral("  docs\tabc "), {QStringLiteral("docs/abc.txt")}},
    };
    InventoryStore store(databasePath(), true);
    const FileInventory::Entries entries = m_source.snapshot->entries();
    const FullTextArena arena(entries);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.matchingPaths(c.query, m_source.id), c.expected);
        QSet<QString> inMemory;
        for (qsizetype position : arena.matching(InventoryStore::searchTerms(c.query))) {
            inMemory.insert(entries.at(position).relativePath);
        }
        EXPECT_EQ(inMemory, c.expected);
        LibraryRule rule;
        rule.query = c.query;
        QSet<QString> collected;
        for (const LibraryReference& reference : rule.resolve({m_source}, Date::now())) {
            collected.insert(reference.path);
        }
        EXPECT_EQ(collected, c.expected);
    }
}

TEST_F(InventorySearchTest, SearchesGoOnWhileAnotherConnectionWrites) {
    // A writer holding the file for longer than the busy time-out, as a large save does.
    RawDatabase writer(databasePath());
    writer.execute("BEGIN EXCLUSIVE");
    writer.execute("INSERT INTO inventory_source(id, payload) VALUES ('x', x'7b7d')");
    EXPECT_EQ(hitIds(InventoryStore::globalSearch(QStringLiteral("abc"), {m_other}, databasePath())),
              QStringList{Json::uuidText(m_other.id) + QStringLiteral(":file:abc-other.txt")});
    writer.execute("COMMIT");

    // The write-ahead files are as private as the database.
    const InventoryStore store(databasePath());
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(databasePath() + QString::fromLatin1(suffix)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(InventorySearchTest, ReaderWaitsOutALockLongerThanTheBusyTimeOut) {
    std::promise<void> holding;
    std::thread holder([&] {
        // Exclusive locking shuts readers out even in WAL mode, until the connection closes.
        RawDatabase exclusive(databasePath());
        exclusive.execute("PRAGMA locking_mode = EXCLUSIVE");
        exclusive.execute("INSERT INTO inventory_source(id, payload) VALUES ('x', x'7b7d')");
        holding.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    });
    holding.get_future().wait();
    GlobalSearch::Results found;
    EXPECT_NO_THROW(found = InventoryStore::globalSearch(QStringLiteral("abc"), {m_other}, databasePath()));
    holder.join();
    EXPECT_EQ(hitIds(found), QStringList{Json::uuidText(m_other.id) + QStringLiteral(":file:abc-other.txt")});
}

TEST_F(InventorySearchTest, CancellationAndFailures) {
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(
        InventoryStore(databasePath(), true).matchingPaths(QStringLiteral("abc"), m_source.id, token),
        Cancelled);
    EXPECT_THROW(InventoryStore::globalSearch(QStringLiteral("abc"), {m_source}, databasePath(), token), Cancelled);
    EXPECT_THROW(InventoryStore(databasePath() + QStringLiteral("x"), true), DatabaseError);
}

TEST_F(InventorySearchTest, GlobalSearchGoesSourceBySource) {
    const GlobalSearch::Results results =
        InventoryStore::globalSearch(QStringLiteral("abc"), {m_other, m_source}, databasePath());
    EXPECT_EQ(hitIds(results),
              (QStringList{Json::uuidText(m_other.id) + QStringLiteral(":file:abc-other.txt"),
                           Json::uuidText(m_source.id) + QStringLiteral(":file:docs/abc.txt")}));
    EXPECT_TRUE(results.issues.isEmpty());

    // A file that was never migrated has no index: each source reports its own line.
    const QString bare = m_dir.filePath(QStringLiteral("bare.sqlite"));
    RawDatabase(bare).execute(kOldSourceTable);
    const GlobalSearch::Results failed = InventoryStore::globalSearch(QStringLiteral("abc"), {m_source, m_other}, bare);
    EXPECT_TRUE(failed.hits.isEmpty());
    ASSERT_EQ(failed.issues.size(), 2);
    EXPECT_TRUE(failed.issues.at(0).startsWith(m_source.directory + QStringLiteral(" · no such table")))
        << failed.issues.at(0).toStdString();

    EXPECT_TRUE(InventoryStore::globalSearch(QStringLiteral("abc"), {}, databasePath()).hits.isEmpty());
    EXPECT_THROW(InventoryStore::globalSearch(QStringLiteral("abc"), {}, databasePath() + QStringLiteral("x")),
                 DatabaseError);

    // The launcher's entry: nothing without a database, else the same search.
    EXPECT_TRUE(GlobalSearch::directories({m_source}, QStringLiteral("abc"), std::nullopt).hits.isEmpty());
    EXPECT_EQ(GlobalSearch::directories({m_other, m_source}, QStringLiteral("abc"), databasePath()).hits.size(), 2);
    EXPECT_THROW(GlobalSearch::directories({}, QStringLiteral("abc"), databasePath() + QStringLiteral("x")),
                 DatabaseError);
}

} // namespace
} // namespace veldmark
