#include "engine/store/InventoryStore.h"

#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/JsonWriter.h"
#include "engine/core/TextRules.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentMap>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <sys/stat.h>
#include <malloc.h>
#include <thread>

namespace veldmark {

namespace {

constexpr int kBusyTimeoutMilliseconds = 2000;
// A search waits this long in all for a lock before it shows the error.
constexpr auto kSearchLockPatience = std::chrono::seconds(20);
// SQLite refuses an expression deeper than 1000 terms; past this many the rest are matched in memory.
constexpr qsizetype kStatementTerms = 200;
// The layout this code writes: 1 kept each source whole in one payload, 2 keeps its levels apart, 3 its
// change history too.
constexpr qint64 kLayoutVersion = 3;
// Stored level text read ahead of its decoding on every core, a batch at a time: opening never holds all of it
// at once, and the freed batches leave little of the heap behind that the records do not reuse.
constexpr qsizetype kDecodeBatchBytes = 8 * 1024 * 1024;

const char* const kCreateSourceTable = "CREATE TABLE IF NOT EXISTS inventory_source (\n"
                                       "    id TEXT PRIMARY KEY NOT NULL,\n"
                                       "    payload BLOB NOT NULL\n"
                                       ")";
const char* const kCreateLibraryTable =
    "CREATE TABLE IF NOT EXISTS file_library (id INTEGER PRIMARY KEY, payload BLOB NOT NULL)";
const char* const kCreateFullTextTable = "CREATE VIRTUAL TABLE IF NOT EXISTS inventory_fts USING fts5(source "
                                         "UNINDEXED, path UNINDEXED, body, tokenize='trigram')";
const char* const kCreateSchemaTable = "CREATE TABLE IF NOT EXISTS inventory_schema (fts_initialized INTEGER NOT NULL)";
// One row per folder level of a source's snapshot: the sub-folders (a JSON array) when the level was read,
// and when it was last read. Its records, when it holds any, are the level's row in inventory_level_files:
// their JSON array and, 8 bytes per record, the rowid of each record's full-text row.
const char* const kCreateLevelTable = "CREATE TABLE IF NOT EXISTS inventory_level (\n"
                                      "    id INTEGER PRIMARY KEY,\n"
                                      "    source TEXT NOT NULL,\n"
                                      "    path TEXT NOT NULL,\n"
                                      "    subfolders BLOB,\n"
                                      "    loaded_at REAL,\n"
                                      "    UNIQUE (source, path)\n"
                                      ")";
// Layout 3 adds `room` (see levelRoom).
const char* const kCreateLevelFilesTable = "CREATE TABLE IF NOT EXISTS inventory_level_files (\n"
                                           "    level INTEGER PRIMARY KEY,\n"
                                           "    entries BLOB NOT NULL,\n"
                                           "    fts_rows BLOB NOT NULL\n"
                                           ")";

// A source's change history, oldest first: each row holds the lines of one stretch that share their scan
// window (the lines one level's reading added), their summaries as a JSON array. A save appends rows.
const char* const kCreateChangeTable = "CREATE TABLE IF NOT EXISTS inventory_change (\n"
                                       "    id INTEGER PRIMARY KEY,\n"
                                       "    source TEXT NOT NULL,\n"
                                       "    start REAL NOT NULL,\n"
                                       "    \"end\" REAL NOT NULL,\n"
                                       "    summaries BLOB NOT NULL\n"
                                       ")";
const char* const kCreateChangeIndex = "CREATE INDEX IF NOT EXISTS inventory_change_source ON inventory_change(source)";

// Sections that decide whether a file's full-text row must be written again.
QList<DocumentText::Section> indexedSections(const FileEntry& entry) {
    if (entry.document && entry.document->isSearchable()) {
        return entry.document->sections();
    }
    return {};
}

qsizetype scalarCount(const QString& text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())) {
            ++count;
        }
    }
    return count;
}

void removeFolder(const QString& folder) {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(FileSystem::encode(folder).toStdString()), error);
    if (error) {
        throwErrno(error.value(), folder);
    }
}

QByteArray rowidBytes(const std::vector<qint64>& rowids) {
    QByteArray bytes(qsizetype(rowids.size() * sizeof(qint64)), Qt::Uninitialized);
    for (size_t i = 0; i < rowids.size(); ++i) {
        qToLittleEndian<qint64>(rowids[i], bytes.data() + i * sizeof(qint64));
    }
    return bytes;
}

std::vector<qint64> rowidsOf(const QByteArray& bytes) {
    std::vector<qint64> rowids(size_t(bytes.size()) / sizeof(qint64));
    for (size_t i = 0; i < rowids.size(); ++i) {
        rowids[i] = qFromLittleEndian<qint64>(bytes.constData() + i * sizeof(qint64));
    }
    return rowids;
}

QByteArray stringArray(const QStringList& list) {
    QByteArray text;
    JsonWriter writer(text);
    writer.beginArray();
    for (const QString& item : list) {
        writer.string(item);
    }
    writer.endArray();
    return text;
}

std::optional<Date> timeOf(const LevelTimes& times, const QString& path) {
    const auto found = times.constFind(path);
    return found == times.cend() ? std::nullopt : std::optional<Date>(*found);
}

// The source row: the source without its levels and its change history, which have rows of their own.
// Empty markers stand for the level map, the scan times and the history, so that reading tells present from
// absent.
InventorySource sourceRowOf(const InventorySource& source) {
    InventorySource row = source;
    if (row.loadedAt) {
        row.loadedAt = LevelTimes();
    }
    if (row.changes) {
        row.changes = QList<InventoryChange>();
    }
    if (row.snapshot) {
        const bool levelMap = row.snapshot->loadedDirectories().has_value();
        row.snapshot = FileInventory(QList<FileEntry>(), row.snapshot->issues,
                                     levelMap ? std::optional(QMap<QString, QStringList>()) : std::nullopt);
    }
    return row;
}

// Bytes of an SQLite varint.
qint64 varintBytes(quint64 value) {
    qint64 bytes = 1;
    while (value >= 0x80 && bytes < 9) {
        value >>= 7;
        ++bytes;
    }
    return bytes;
}

// Rows of a level's records from this size on (past one page) get room.
constexpr qint64 kRoomFrom = 4 * 1024;

// The zeros stored after a large level's records, so that its row keeps one size (a multiple of an eighth of
// it, rounded down to a power of two) through small changes. SQLite writes a row of the same size again in
// place: only the pages whose bytes changed. A row of another size gets new pages, and with secure_delete the
// freed ones are overwritten with zeros too, which writes the level twice.
qint64 levelRoom(qint64 entries, qint64 rowids) {
    const qint64 used = entries + rowids;
    if (used < kRoomFrom) {
        return 0;
    }
    const qint64 granule = qint64(std::bit_floor(quint64(used / 8)));
    const qint64 total = (used + 64 + granule - 1) / granule * granule;
    // The record's header: its own length, the rowid's NULL and the three blobs' serial types (2n + 12).
    const qint64 fixed = 2 + varintBytes(quint64(2 * entries + 12)) + varintBytes(quint64(2 * rowids + 12));
    for (qint64 own = 1; own <= 9; ++own) {
        const qint64 room = total - used - fixed - own;
        if (varintBytes(quint64(2 * room + 12)) == own) {
            return room;
        }
    }
    return total - used - fixed - 3;
}

bool sameChange(const InventoryChange& a, const InventoryChange& b) {
    // Lines carried from one copy of the history to the next share their text.
    return a.start == b.start && a.end == b.end &&
           (a.summary.constData() == b.summary.constData() || a.summary == b.summary);
}

// How many lines at the start of `after` are those of `before`.
qsizetype commonLines(const QList<InventoryChange>& before, const QList<InventoryChange>& after) {
    const qsizetype most = std::min(before.size(), after.size());
    qsizetype kept = 0;
    while (kept < most && sameChange(before[kept], after[kept])) {
        ++kept;
    }
    return kept;
}

} // namespace

// Writes the rows of a source's levels, inside the caller's transaction. Full-text rows are found through
// the rowids each level row keeps, never by a search of the full-text table.
class InventoryStore::LevelWriter {
public:
    // `legacyRows`: full-text rows of the old layout, by path in the order written, to be taken over by the
    // records of the same path instead of the rowids a level row would keep.
    LevelWriter(SqliteDatabase& db, const QUuid& source, QHash<QString, std::deque<qint64>>* legacyRows = nullptr)
        : m_findLevel(db, "SELECT id FROM inventory_level WHERE source = ?1 AND path = ?2"),
          m_insertLevel(db, "INSERT INTO inventory_level(source, path, subfolders, loaded_at) VALUES (?1, ?2, ?3, ?4)"),
          m_updateLevel(db, "UPDATE inventory_level SET subfolders = ?2, loaded_at = ?3 WHERE id = ?1"),
          m_deleteLevel(db, "DELETE FROM inventory_level WHERE id = ?1"),
          m_readRowids(db, "SELECT fts_rows FROM inventory_level_files WHERE level = ?1"),
          m_writeFiles(db, "INSERT INTO inventory_level_files(level, entries, fts_rows, room)\n"
                           "VALUES (?1, ?2, ?3, zeroblob(?4))\n"
                           "ON CONFLICT(level) DO UPDATE SET entries = excluded.entries, fts_rows = excluded.fts_rows,\n"
                           "    room = excluded.room"),
          m_deleteFiles(db, "DELETE FROM inventory_level_files WHERE level = ?1"),
          m_insertText(db, "INSERT INTO inventory_fts(source, path, body) VALUES (?1, ?2, ?3)"),
          m_deleteText(db, "DELETE FROM inventory_fts WHERE rowid = ?1"),
          m_db(db),
          m_legacyRows(legacyRows) {
        const QString id = Json::uuidText(source);
        m_findLevel.bindText(1, id);
        m_insertLevel.bindText(1, id);
        m_insertText.bindText(1, id);
    }

    // Brings the rows of level `path` from `before` (what the rows hold; `recordsBefore` its records) to
    // `after`. A level neither read, holding records nor with a scan time loses its rows.
    void write(const QString& path, const FileInventory::Level* before, const FileInventory::Level* after,
               const std::optional<Date>& timeBefore, const std::optional<Date>& timeAfter) {
        const std::optional<qint64> found = findLevel(path);
        if (!after && !timeAfter) {
            if (found) {
                dropLevel(*found);
            }
            return;
        }
        const bool loaded = after && after->loaded;
        const bool wasLoaded = before && before->loaded;
        qint64 id = 0;
        if (!found) {
            bindLevel(m_insertLevel, 2, after, timeAfter);
            m_insertLevel.bindText(2, path);
            m_insertLevel.run();
            m_insertLevel.reset();
            id = m_db.lastInsertRowid();
        } else {
            id = *found;
            if (loaded != wasLoaded || (loaded && after->subfolders != before->subfolders) || timeBefore != timeAfter) {
                m_updateLevel.bindInt64(1, id);
                bindLevel(m_updateLevel, 1, after, timeAfter);
                m_updateLevel.run();
                m_updateLevel.reset();
            }
        }
        const FileInventory::LevelFilesPtr none;
        const FileInventory::LevelFilesPtr& from = found && before ? before->files : none;
        const FileInventory::LevelFilesPtr& to = after ? after->files : none;
        if (found && from == to) {
            return;
        }
        if (!to || to->size() == 0) {
            if (found) {
                dropFiles(id);
            }
            return;
        }
        if (found && from && from->entries() == to->entries()) {
            return; // read again, unchanged
        }
        writeFiles(id, found ? from.get() : nullptr, *to);
    }

    // Deletes a level's rows and its records' full-text rows.
    void dropLevel(qint64 id) {
        dropFiles(id);
        m_deleteLevel.bindInt64(1, id);
        m_deleteLevel.run();
        m_deleteLevel.reset();
    }

    // Full-text rows of the old layout that no record took over.
    void dropLegacyRows() {
        if (!m_legacyRows) {
            return;
        }
        for (const std::deque<qint64>& rowids : std::as_const(*m_legacyRows)) {
            for (const qint64 rowid : rowids) {
                deleteText(rowid);
            }
        }
        m_legacyRows->clear();
    }

private:
    std::optional<qint64> findLevel(const QString& path) {
        m_findLevel.bindText(2, path);
        std::optional<qint64> id;
        if (m_findLevel.step()) {
            id = m_findLevel.columnInt64(0);
        }
        m_findLevel.reset();
        return id;
    }

    // Binds the sub-folders at `at` and the scan time after it.
    static void bindLevel(SqliteStatement& statement, int at, const FileInventory::Level* level,
                          const std::optional<Date>& time) {
        if (level && level->loaded) {
            statement.bindBlob(at + 1, stringArray(level->subfolders));
        } else {
            statement.bindNull(at + 1);
        }
        if (time) {
            statement.bindDouble(at + 2, time->seconds);
        } else {
            statement.bindNull(at + 2);
        }
    }

    std::vector<qint64> storedRowids(qint64 id) {
        m_readRowids.bindInt64(1, id);
        std::vector<qint64> rowids;
        if (m_readRowids.step()) {
            rowids = rowidsOf(m_readRowids.columnBlob(0));
        }
        m_readRowids.reset();
        return rowids;
    }

    void dropFiles(qint64 id) {
        for (const qint64 rowid : storedRowids(id)) {
            deleteText(rowid);
        }
        m_deleteFiles.bindInt64(1, id);
        m_deleteFiles.run();
        m_deleteFiles.reset();
    }

    void deleteText(qint64 rowid) {
        m_deleteText.bindInt64(1, rowid);
        m_deleteText.run();
        m_deleteText.reset();
    }

    qint64 insertText(const FileEntry& entry) {
        m_insertText.bindText(2, entry.relativePath);
        m_insertText.bindText(3, InventoryStore::searchBody(entry));
        m_insertText.run();
        m_insertText.reset();
        return m_db.lastInsertRowid();
    }

    // The level's records and their full-text rows: a record whose path and indexed text an old record of
    // the level had keeps that record's row; the rest get new rows and the old rows left over go.
    void writeFiles(qint64 id, const FileInventory::LevelFiles* before, const FileInventory::LevelFiles& after) {
        const QList<FileEntry>& entries = after.entries();
        std::vector<qint64> rowids(size_t(entries.size()), 0);
        if (m_legacyRows) {
            for (qsizetype k = 0; k < entries.size(); ++k) {
                const auto found = m_legacyRows->find(entries[k].relativePath);
                if (found != m_legacyRows->end() && !found->empty()) {
                    rowids[size_t(k)] = found->front();
                    found->pop_front();
                } else {
                    rowids[size_t(k)] = insertText(entries[k]);
                }
            }
        } else {
            std::vector<qint64> old = storedRowids(id);
            if (!before || old.size() != size_t(before->size())) {
                // The rows do not match the records they were written from: none is kept.
                for (const qint64 rowid : old) {
                    deleteText(rowid);
                }
                old.clear();
                before = nullptr;
            }
            // Old records by path, the first of each path first (a snapshot may hold a path twice).
            QHash<QString, qsizetype> first;
            std::vector<qsizetype> next(old.size(), -1);
            if (before) {
                const QList<FileEntry>& previous = before->entries();
                first.reserve(previous.size());
                for (qsizetype i = previous.size() - 1; i >= 0; --i) {
                    auto slot = first.find(previous[i].relativePath);
                    if (slot != first.end()) {
                        next[size_t(i)] = *slot;
                        *slot = i;
                    } else {
                        first.insert(previous[i].relativePath, i);
                    }
                }
            }
            std::vector<bool> taken(old.size(), false);
            for (qsizetype k = 0; k < entries.size(); ++k) {
                const auto slot = first.find(entries[k].relativePath);
                if (slot != first.end() && *slot >= 0) {
                    const qsizetype i = *slot;
                    *slot = next[size_t(i)];
                    taken[size_t(i)] = true;
                    if (indexedSections(entries[k]) == indexedSections(before->entries()[i])) {
                        rowids[size_t(k)] = old[size_t(i)];
                        continue;
                    }
                    deleteText(old[size_t(i)]);
                }
                rowids[size_t(k)] = insertText(entries[k]);
            }
            for (size_t i = 0; i < old.size(); ++i) {
                if (!taken[i]) {
                    deleteText(old[i]);
                }
            }
        }
        const QByteArray encoded = encodeLevelEntries(entries);
        const QByteArray rowidText = rowidBytes(rowids);
        m_writeFiles.bindInt64(1, id);
        m_writeFiles.bindBlob(2, encoded);
        m_writeFiles.bindBlob(3, rowidText);
        m_writeFiles.bindInt64(4, levelRoom(encoded.size(), rowidText.size()));
        m_writeFiles.run();
        m_writeFiles.reset();
    }

    SqliteStatement m_findLevel;
    SqliteStatement m_insertLevel;
    SqliteStatement m_updateLevel;
    SqliteStatement m_deleteLevel;
    SqliteStatement m_readRowids;
    SqliteStatement m_writeFiles;
    SqliteStatement m_deleteFiles;
    SqliteStatement m_insertText;
    SqliteStatement m_deleteText;
    SqliteDatabase& m_db;
    QHash<QString, std::deque<qint64>>* m_legacyRows;
};

InventoryStore::InventoryStore(const QString& databasePath) : InventoryStore(databasePath, false) {}

InventoryStore::InventoryStore(const QString& databasePath, bool readOnly)
    : m_database(databasePath, readOnly ? SqliteDatabase::Mode::readOnly : SqliteDatabase::Mode::readWriteCreate) {
    open(readOnly);
}

void InventoryStore::open(bool readOnly) {
    m_database.setBusyTimeout(kBusyTimeoutMilliseconds);
    if (readOnly) {
        return;
    }
    // A connection setting, not a change of the file.
    m_database.execute("PRAGMA secure_delete = ON");
    // The version is read before anything is created, so a file of a newer layout stays untouched.
    const qint64 version = userVersion();
    if (version > kLayoutVersion) {
        throw DatabaseError(QStringLiteral("清单数据库来自较新版本，请使用支持该版本的应用。"));
    }
    // Readers never wait for a writer in WAL mode, so searches go on during a long save. The -wal and -shm
    // files take the database file's mode.
    m_database.execute("PRAGMA journal_mode = WAL");
    m_database.execute("PRAGMA synchronous = FULL");
    m_database.execute(kCreateSourceTable);
    m_database.execute(kCreateLibraryTable);
    if (version == kLayoutVersion) {
        return;
    }

    // A file that claims a layout without the tables of it is damaged: it is copied as it stands and the
    // migration refused in words, before any statement trips over the missing table.
    const QString missing = missingTable(version);
    std::optional<QString> backup;
    if (!missing.isEmpty() || hasRow("SELECT 1 FROM inventory_source LIMIT 1")) {
        backup = migrationBackup(m_database.path());
    }
    try {
        if (!missing.isEmpty()) {
            throw DatabaseError(QStringLiteral("清单数据库已损坏，缺少数据表“") + missing + QStringLiteral("”。"));
        }
        ImmediateTransaction::run(m_database, [&] {
            if (version == 0) {
                migrateVersionOne();
            }
            if (version <= 1) {
                migrateVersionTwo();
            }
            migrateVersionThree();
        });
    } catch (const std::exception& error) {
        if (!backup) {
            throw;
        }
        throw DatabaseError(QStringLiteral("清单迁移失败。迁移前备份位于 ") + *backup + QStringLiteral("：") +
                            errorMessage(error));
    }
    if (backup) {
        const QString folder = QFileInfo(*backup).path();
        try {
            removeFolder(folder);
        } catch (const Error& error) {
            // The migration is committed and the database is sound; only the copy is left over.
            // The file-system error names the folder.
            m_warning = QStringLiteral("清单已迁移，但未能删除迁移前备份：") + error.message();
        }
    }
}

qint64 InventoryStore::userVersion() {
    SqliteStatement statement(m_database, "PRAGMA user_version");
    if (!statement.step()) {
        // A pragma that yields no row leaves no reason of its own; the connection's message is the best text.
        m_database.raise(0);
    }
    return statement.columnInt64(0);
}

bool InventoryStore::hasRow(const char* sql) {
    SqliteStatement statement(m_database, sql);
    return statement.step();
}

QString InventoryStore::missingTable(qint64 version) {
    QStringList expected;
    if (version >= 1) {
        expected << QStringLiteral("inventory_fts") << QStringLiteral("inventory_schema");
    }
    if (version >= 2) {
        expected << QStringLiteral("inventory_level") << QStringLiteral("inventory_level_files");
    }
    for (const QString& table : expected) {
        SqliteStatement statement(m_database, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
        statement.bindText(1, table);
        if (!statement.step()) {
            return table;
        }
    }
    return {};
}

qint64 InventoryStore::rowsWritten() const {
    return m_database.rowsWritten();
}

QString InventoryStore::migrationBackup(const QString& databasePath) {
    const QFileInfo database(databasePath);
    const QString folder =
        database.path() + QStringLiteral("/Migration-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray nativeFolder = FileSystem::encode(folder);
    if (::mkdir(nativeFolder.constData(), 0700) != 0) {
        throwErrno(errno, folder);
    }
    // mkdir honours the umask; the copy holds private data either way.
    if (::chmod(nativeFolder.constData(), 0700) != 0) {
        const int error = errno;
        removeFolder(folder);
        throwErrno(error, folder);
    }
    const QString copy = folder + QLatin1Char('/') + database.fileName();
    try {
        SqliteStatement statement(m_database, "VACUUM INTO ?1");
        statement.bindText(1, copy);
        statement.run();
    } catch (const DatabaseError&) {
        removeFolder(folder);
        throw;
    }
    return copy;
}

void InventoryStore::migrateVersionOne() {
    m_database.execute(kCreateFullTextTable);
    m_database.execute(kCreateSchemaTable);
    if (!hasRow("SELECT 1 FROM inventory_schema LIMIT 1")) {
        for (const InventorySource& source : decodeAllSources()) {
            deleteSearchIndex(source.id);
            if (source.snapshot) {
                insertSearchEntries(source.snapshot->entries(), source.id);
            }
        }
        m_database.execute("INSERT INTO inventory_schema VALUES (1)");
    }
    m_database.execute("PRAGMA user_version = 1");
}

void InventoryStore::migrateVersionTwo() {
    m_database.execute(kCreateLevelTable);
    m_database.execute(kCreateLevelFilesTable);
    addLevelRoom();
    m_database.execute(kCreateChangeTable);
    m_database.execute(kCreateChangeIndex);
    // Each full-text row was written from one record of its source's payload: the rows stay and are taken
    // over by the records of their path, in the order both were written.
    QHash<QString, QHash<QString, std::deque<qint64>>> legacy; // source id text -> path -> rowids
    {
        SqliteStatement statement(m_database, "SELECT rowid, source, path FROM inventory_fts ORDER BY rowid");
        while (statement.step()) {
            legacy[statement.columnText(1)][statement.columnText(2)].push_back(statement.columnInt64(0));
        }
    }
    std::vector<std::pair<QString, qint64>> rows;
    {
        SqliteStatement statement(m_database, "SELECT id, rowid FROM inventory_source ORDER BY rowid");
        while (statement.step()) {
            rows.emplace_back(statement.columnText(0), statement.columnInt64(1));
        }
    }
    for (const auto& [id, rowid] : rows) {
        InventorySource source;
        try {
            const QByteArray payload = storedPayload(rowid);
            if (payload.isEmpty()) {
                continue;
            }
            source = decodePayload(payload);
        } catch (const Error&) {
            continue; // an unreadable row stays as it is and keeps being reported when the sources are read
        }
        LevelWriter writer(m_database, source.id, &legacy[Json::uuidText(source.id)]);
        const FileInventory none;
        const FileInventory after = source.snapshot.value_or(none);
        const LevelTimes noTimes;
        const LevelTimes& times = source.loadedAt ? *source.loadedAt : noTimes;
        after.forEachLevelState([&](const FileInventory::Level& level) {
            writer.write(level.path, nullptr, &level, std::nullopt, timeOf(times, level.path));
        });
        for (auto it = times.cbegin(); it != times.cend(); ++it) {
            if (!after.level(it.key())) {
                writer.write(it.key(), nullptr, nullptr, std::nullopt, it.value());
            }
        }
        writer.dropLegacyRows();
        // The history goes to rows of its own at once, as the next step would move it.
        if (source.changes) {
            appendHistory(source.id, *source.changes, 0);
        }
        saveSourceRow(source);
    }
    m_database.execute("PRAGMA user_version = 2");
}

void InventoryStore::addLevelRoom() {
    if (!hasRow("SELECT 1 FROM pragma_table_info('inventory_level_files') WHERE name = 'room'")) {
        // Rows written before keep their size until they are written again.
        m_database.execute("ALTER TABLE inventory_level_files ADD COLUMN room BLOB");
    }
}

void InventoryStore::migrateVersionThree() {
    addLevelRoom();
    m_database.execute(kCreateChangeTable);
    m_database.execute(kCreateChangeIndex);
    std::vector<qint64> rowids;
    {
        SqliteStatement statement(m_database, "SELECT rowid FROM inventory_source ORDER BY rowid");
        while (statement.step()) {
            rowids.push_back(statement.columnInt64(0));
        }
    }
    for (const qint64 rowid : rowids) {
        InventorySource source;
        try {
            const QByteArray payload = storedPayload(rowid);
            if (payload.isEmpty()) {
                continue;
            }
            source = decodePayload(payload);
        } catch (const Error&) {
            continue; // an unreadable row stays as it is and keeps being reported when the sources are read
        }
        if (!source.changes || source.changes->isEmpty()) {
            continue; // nothing to move: the row reads the same in either layout
        }
        appendHistory(source.id, *source.changes, 0);
        saveSourceRow(source);
    }
    m_database.execute("PRAGMA user_version = 3");
}

QList<InventorySource> InventoryStore::decodeAllSources() {
    std::vector<qint64> rowids;
    {
        SqliteStatement statement(m_database, "SELECT rowid FROM inventory_source ORDER BY rowid");
        while (statement.step()) {
            rowids.push_back(statement.columnInt64(0));
        }
    }
    QList<InventorySource> result;
    for (const qint64 rowid : rowids) {
        const QByteArray payload = storedPayload(rowid);
        if (payload.isEmpty()) {
            throw DatabaseError(QStringLiteral("目录记录缺少数据"));
        }
        result.append(decodePayload(payload));
    }
    return result;
}

QByteArray InventoryStore::storedPayload(qint64 rowid) const {
    // Read straight into a buffer the payload reader can use in place.
    return m_database.readBlob("inventory_source", "payload", rowid, kPayloadRoom);
}

InventorySource InventoryStore::readSource(const QByteArray& sourceRow) const {
    InventorySource source = decodePayload(sourceRow);
    if (source.changes && source.changes->isEmpty()) {
        source.changes = storedHistory(source.id);
    }
    if (!source.snapshot || !source.snapshot->entries().isEmpty()) {
        return source; // a source row of its own, without level rows
    }
    struct Pending {
        FileInventory::Level level;
        QByteArray entries;
        qsizetype count = 0; // from the full-text row ids, one per record
        std::optional<QString> error;
    };
    std::vector<FileInventory::Level> levels;
    QMap<QString, Date> times;
    // One batch is decoded on every core while the next is read: reading and decoding overlap, and no more
    // than two batches of stored text are held at once.
    std::vector<Pending> batch;
    qsizetype batchBytes = 0;
    std::vector<Pending> decoding;
    QFuture<void> decoded;
    const auto collect = [&] {
        decoded.waitForFinished();
        for (Pending& pending : decoding) {
            if (pending.error) {
                throw DecodingError(*pending.error);
            }
            levels.push_back(std::move(pending.level));
        }
        decoding.clear();
    };
    const auto decodeBatch = [&] {
        collect();
        decoding.swap(batch);
        batchBytes = 0;
        decoded = QtConcurrent::map(decoding, [](Pending& pending) {
            try {
                if (!pending.entries.isNull()) {
                    pending.level.files = std::make_shared<const FileInventory::LevelFiles>(
                        decodeLevelEntries(pending.entries, pending.count));
                }
            } catch (const Error& error) {
                pending.error = error.message();
            }
            pending.entries = QByteArray();
        });
    };
    // A failed read leaves while a batch may still be decoded: it must end before `decoding` goes.
    const auto finish = qScopeGuard([&] {
        try {
            decoded.waitForFinished();
        } catch (...) {
            // Only while another error leaves, which is the one reported.
        }
    });
    SqliteStatement statement(m_database, "SELECT l.path, l.subfolders, l.loaded_at, f.entries,\n"
                                          "       length(f.fts_rows) / 8\n"
                                          "FROM inventory_level l LEFT JOIN inventory_level_files f ON f.level = l.id\n"
                                          "WHERE l.source = ?1");
    statement.bindText(1, Json::uuidText(source.id));
    while (statement.step()) {
        Pending pending;
        pending.level.path = statement.columnText(0);
        if (!statement.columnIsNull(1)) {
            pending.level.loaded = true;
            pending.level.subfolders = decodeStringArray(statement.columnBlob(1));
        }
        if (!statement.columnIsNull(2)) {
            times.insert(pending.level.path, Date{statement.columnDouble(2)});
        }
        if (!statement.columnIsNull(3)) {
            pending.entries = statement.columnBlob(3, kPayloadRoom);
            pending.count = statement.columnInt64(4);
            batchBytes += pending.entries.size();
        }
        batch.push_back(std::move(pending));
        if (batchBytes >= kDecodeBatchBytes) {
            decodeBatch();
        }
    }
    decodeBatch();
    collect();
    const bool levelMap = source.snapshot->loadedDirectories().has_value();
    source.snapshot = FileInventory::fromLevels(std::move(levels), source.snapshot->issues, levelMap);
    if (source.loadedAt) {
        source.loadedAt = std::move(times);
    }
    return source;
}

InventoryStore::LoadedSources InventoryStore::sources() const {
    std::vector<std::pair<QString, qint64>> rows;
    {
        SqliteStatement statement(m_database, "SELECT id, rowid FROM inventory_source ORDER BY rowid");
        while (statement.step()) {
            rows.emplace_back(statement.columnText(0), statement.columnInt64(1));
        }
    }
    LoadedSources result;
    for (const auto& [id, rowid] : rows) {
        try {
            const QByteArray payload = storedPayload(rowid);
            if (payload.isEmpty()) {
                throw DatabaseError(QStringLiteral("目录记录缺少数据"));
            }
            InventorySource source = readSource(payload);
            m_saved.insert(source.id, Saved{source.snapshot, source.loadedAt, source.changes});
            result.sources.append(std::move(source));
        } catch (const Error& error) {
            // One damaged row must not hide every other folder; the row stays as it is for a later repair.
            result.problems.append(QStringLiteral("已跳过无法读取的目录记录 ") + id + QStringLiteral("：") +
                                   error.message());
        }
    }
    // Reading decodes on every core, and each core's heap keeps the room its read text and parsers took while
    // the records it made stay around them: give the free pages back.
    malloc_trim(0);
    return result;
}

QString InventoryStore::searchBody(const FileEntry& entry) {
    QString text;
    const QList<DocumentText::Section> sections = indexedSections(entry);
    for (qsizetype i = 0; i < sections.size(); ++i) {
        if (i > 0) {
            text += QLatin1Char('\n');
        }
        text += sections.at(i).text;
    }
    return TextRules::fold(FileSystem::displayText(entry.relativePath) + QLatin1Char('\n') + text);
}

void InventoryStore::insertSearchEntries(const FileInventory::Entries& entries, const QUuid& id) {
    if (entries.isEmpty()) {
        return;
    }
    SqliteStatement statement(m_database, "INSERT INTO inventory_fts(source, path, body) VALUES (?1, ?2, ?3)");
    statement.bindText(1, Json::uuidText(id));
    for (const FileEntry& entry : entries) {
        statement.bindText(2, entry.relativePath);
        statement.bindText(3, searchBody(entry));
        statement.run();
        statement.reset();
    }
}

void InventoryStore::deleteSearchIndex(const QUuid& id) {
    SqliteStatement statement(m_database, "DELETE FROM inventory_fts WHERE source = ?1");
    statement.bindText(1, Json::uuidText(id));
    statement.run();
}

void InventoryStore::saveSourceRow(const InventorySource& source) {
    SqliteStatement statement(m_database, "INSERT INTO inventory_source(id, payload) VALUES(?1, ?2)\n"
                                          "ON CONFLICT(id) DO UPDATE SET payload = excluded.payload");
    statement.bindText(1, Json::uuidText(source.id));
    statement.bindBlob(2, encodePayload(sourceRowOf(source)));
    statement.run();
}

void InventoryStore::deleteLevels(const QUuid& id) {
    std::vector<qint64> levels;
    {
        SqliteStatement statement(m_database, "SELECT id FROM inventory_level WHERE source = ?1");
        statement.bindText(1, Json::uuidText(id));
        while (statement.step()) {
            levels.push_back(statement.columnInt64(0));
        }
    }
    LevelWriter writer(m_database, id);
    for (const qint64 level : levels) {
        writer.dropLevel(level);
    }
}

QList<InventoryChange> InventoryStore::storedHistory(const QUuid& id) const {
    SqliteStatement statement(m_database,
                              "SELECT start, \"end\", summaries FROM inventory_change WHERE source = ?1 ORDER BY id");
    statement.bindText(1, Json::uuidText(id));
    QList<InventoryChange> lines;
    while (statement.step()) {
        const Date start{statement.columnDouble(0)};
        const Date end{statement.columnDouble(1)};
        for (QString& summary : decodeStringArray(statement.columnBlob(2))) {
            lines.append(InventoryChange{start, end, std::move(summary)});
        }
    }
    return lines;
}

void InventoryStore::appendHistory(const QUuid& id, const QList<InventoryChange>& lines, qsizetype from) {
    if (from >= lines.size()) {
        return;
    }
    SqliteStatement statement(m_database,
                              "INSERT INTO inventory_change(source, start, \"end\", summaries) VALUES (?1, ?2, ?3, ?4)");
    statement.bindText(1, Json::uuidText(id));
    for (qsizetype i = from; i < lines.size();) {
        const InventoryChange& first = lines[i];
        QByteArray summaries;
        JsonWriter writer(summaries);
        writer.beginArray();
        for (; i < lines.size() && lines[i].start == first.start && lines[i].end == first.end; ++i) {
            writer.string(lines[i].summary);
        }
        writer.endArray();
        statement.bindDouble(2, first.start.seconds);
        statement.bindDouble(3, first.end.seconds);
        statement.bindBlob(4, summaries);
        statement.run();
        statement.reset();
    }
}

void InventoryStore::deleteHistory(const QUuid& id) {
    SqliteStatement statement(m_database, "DELETE FROM inventory_change WHERE source = ?1");
    statement.bindText(1, Json::uuidText(id));
    statement.run();
}

void InventoryStore::writeHistory(const InventorySource& source, const Saved* saved) {
    const QList<InventoryChange> none;
    const QList<InventoryChange>& after = source.changes ? *source.changes : none;
    qsizetype kept = 0;
    if (!saved) {
        deleteHistory(source.id); // whatever the file holds for this id is replaced
    } else if (saved->changes) {
        const QList<InventoryChange>& before = *saved->changes;
        if (after.isSharedWith(before)) {
            return;
        }
        kept = commonLines(before, after);
        if (kept < before.size()) {
            // Lines were taken out or changed, which no save does today: the history is written again.
            deleteHistory(source.id);
            kept = 0;
        }
    }
    appendHistory(source.id, after, kept);
}

void InventoryStore::writeSource(const InventorySource& source, const FileInventory* recordsBefore) {
    const auto saved = m_saved.constFind(source.id);
    const bool known = saved != m_saved.cend();
    if (!known && !recordsBefore) {
        deleteLevels(source.id); // whatever the file holds for this id is replaced
    }
    const FileInventory none;
    const FileInventory& before = recordsBefore ? *recordsBefore : (known && saved->snapshot ? *saved->snapshot : none);
    const FileInventory& after = source.snapshot ? *source.snapshot : none;
    const LevelTimes noTimes;
    const LevelTimes& timesBefore = known && saved->loadedAt ? *saved->loadedAt : noTimes;
    const LevelTimes& timesAfter = source.loadedAt ? *source.loadedAt : noTimes;

    LevelWriter writer(m_database, source.id);
    QSet<QString> written;
    for (const FileInventory::LevelDifference& difference : FileInventory::levelDifferences(before, after)) {
        const QString& path = *difference.path;
        writer.write(path, difference.before, difference.after, timeOf(timesBefore, path), timeOf(timesAfter, path));
        written.insert(path);
    }
    // Scan times that changed on levels whose records and sub-folders did not; blocks of times both share
    // are not looked at.
    LevelTimes::forEachDifference(timesBefore, timesAfter,
                                  [&](const QString& path, const std::optional<Date>& from, const std::optional<Date>& to) {
                                      if (!written.contains(path)) {
                                          writer.write(path, before.level(path), after.level(path), from, to);
                                      }
                                  });
    writeHistory(source, known ? &*saved : nullptr);
    saveSourceRow(source);
}

void InventoryStore::save(const InventorySource& source) {
    ImmediateTransaction::run(m_database, [&] { writeSource(source, nullptr); });
    m_saved.insert(source.id, Saved{source.snapshot, source.loadedAt, source.changes});
}

void InventoryStore::save(const InventorySource& source, const FileInventory& updatingIndexFrom) {
    ImmediateTransaction::run(m_database, [&] { writeSource(source, &updatingIndexFrom); });
    m_saved.insert(source.id, Saved{source.snapshot, source.loadedAt, source.changes});
}

QList<LibraryAlbum> InventoryStore::albums() const {
    SqliteStatement statement(m_database, "SELECT payload FROM file_library WHERE id = 1");
    if (!statement.step()) {
        return {};
    }
    const QByteArray payload = statement.columnBlob(0);
    if (payload.isEmpty()) {
        throw FileError(FileError::ReadCorruptFile, QString());
    }
    return decodeLibrary(payload);
}

void InventoryStore::saveLibrary(const QList<LibraryAlbum>& albums) {
    SqliteStatement statement(m_database, "INSERT OR REPLACE INTO file_library (id, payload) VALUES (1, ?1)");
    statement.bindBlob(1, encodeLibrary(albums));
    statement.run();
}

void InventoryStore::saveAlbums(const QList<LibraryAlbum>& albums) {
    saveLibrary(albums);
}

std::pair<InventorySource, QList<LibraryAlbum>> InventoryStore::remapReferences(const QHash<QString, QString>& moved,
                                                                                const InventorySource& source,
                                                                                const QList<LibraryAlbum>& albums) {
    InventorySource newSource = source;
    if (newSource.collections) {
        for (auto it = newSource.collections->begin(); it != newSource.collections->end(); ++it) {
            QSet<QString> members;
            members.reserve(it.value().size());
            for (const QString& path : std::as_const(it.value())) {
                members.insert(moved.value(path, path));
            }
            it.value() = members;
        }
    }
    QList<LibraryAlbum> newAlbums = albums;
    for (LibraryAlbum& album : newAlbums) {
        album.members = remapping(album.members, moved, source.id);
    }
    ImmediateTransaction::run(m_database, [&] {
        saveSourceRow(newSource);
        saveLibrary(newAlbums);
    });
    return {newSource, newAlbums};
}

void InventoryStore::remove(const QUuid& id) {
    ImmediateTransaction::run(m_database, [&] {
        QList<LibraryAlbum> kept;
        for (LibraryAlbum album : albums()) {
            if (album.rule && album.rule->source == id) {
                continue;
            }
            album.members.removeIf([&](const LibraryReference& reference) { return reference.source == id; });
            kept.append(album);
        }
        saveLibrary(kept);
        deleteLevels(id);
        deleteHistory(id);
        SqliteStatement statement(m_database, "DELETE FROM inventory_source WHERE id = ?1");
        statement.bindText(1, Json::uuidText(id));
        statement.run();
    });
    m_saved.remove(id);
}

QStringList InventoryStore::searchTerms(const QString& query) {
    QStringList terms;
    QSet<QString> seen;
    for (const QString& part : TextRules::splitTerms(query)) {
        const QString term = TextRules::fold(part);
        if (!term.isEmpty() && !seen.contains(term)) {
            seen.insert(term);
            terms.append(term);
        }
    }
    return terms;
}

InventoryStore::FullTextQuery InventoryStore::fullTextQuery(const QString& query) {
    QStringList longTerms;
    FullTextQuery result;
    for (const QString& term : searchTerms(query)) {
        if (longTerms.size() + result.shortTerms.size() >= kStatementTerms) {
            result.bodyTerms.append(term);
            continue;
        }
        (scalarCount(term) >= 3 ? longTerms : result.shortTerms).append(term);
    }
    QStringList conditions{QStringLiteral("source = ?1")};
    int parameter = 2;
    if (!longTerms.isEmpty()) {
        QStringList quoted;
        for (const QString& term : std::as_const(longTerms)) {
            QString escaped = term;
            escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            quoted.append(QLatin1Char('"') + escaped + QLatin1Char('"'));
        }
        result.matchExpression = quoted.join(QStringLiteral(" AND "));
        conditions.append(QStringLiteral("body MATCH ?2"));
        parameter = 3;
    }
    for (qsizetype i = 0; i < result.shortTerms.size(); ++i) {
        conditions.append(QStringLiteral("instr(body, ?%1) > 0").arg(parameter + int(i)));
    }
    result.sql = (result.bodyTerms.isEmpty() ? QStringLiteral("SELECT path FROM inventory_fts WHERE ")
                                             : QStringLiteral("SELECT path, body FROM inventory_fts WHERE ")) +
                 conditions.join(QStringLiteral(" AND "));
    return result;
}

QSet<QString> InventoryStore::matchingPaths(const QString& query, const QUuid& sourceID,
                                            const CancellationToken& token) {
    const FullTextQuery built = fullTextQuery(query);
    SqliteStatement statement(m_database, built.sql.toUtf8().constData());
    statement.bindText(1, Json::uuidText(sourceID));
    int parameter = 2;
    if (built.matchExpression) {
        statement.bindText(parameter++, *built.matchExpression);
    }
    for (const QString& term : built.shortTerms) {
        statement.bindText(parameter++, term);
    }
    const SqliteDatabase::CancellationScope cancellation(m_database, token);
    QSet<QString> paths;
    token.throwIfCancelled();
    while (statement.step()) {
        if (!statement.columnIsNull(0)) {
            const bool kept = built.bodyTerms.isEmpty() || [&] {
                const QString body = statement.columnText(1);
                return std::all_of(built.bodyTerms.cbegin(), built.bodyTerms.cend(),
                                   [&](const QString& term) { return body.contains(term); });
            }();
            if (kept) {
                paths.insert(statement.columnText(0));
            }
        }
        token.throwIfCancelled();
    }
    return paths;
}

namespace {

// Runs one search on a read-only store of its own. A lock that outlasts the busy time-out (a writer taking
// the WAL over, a checkpoint) is waited out while the search is wanted, rather than shown as an error.
template <typename Search> auto withReadOnlyStore(const QString& databasePath, const CancellationToken& token,
                                                  Search&& search) {
    const auto giveUp = std::chrono::steady_clock::now() + kSearchLockPatience;
    for (;;) {
        token.throwIfCancelled();
        try {
            InventoryStore store(databasePath, true);
            return search(store);
        } catch (const DatabaseBusyError&) {
            if (std::chrono::steady_clock::now() >= giveUp) {
                throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

} // namespace

GlobalSearch::Results InventoryStore::globalSearch(const QString& query, const QList<InventorySource>& sources,
                                                   const QString& databasePath, const CancellationToken& token) {
    return withReadOnlyStore(databasePath, token, [&](InventoryStore& store) {
        GlobalSearch::Results results;
        for (const InventorySource& source : sources) {
            token.throwIfCancelled();
            try {
                const QSet<QString> paths = store.matchingPaths(query, source.id, token);
                results.hits += GlobalSearch::directoryHits(source, query, paths, token);
            } catch (const Cancelled&) {
                throw;
            } catch (const DatabaseBusyError&) {
                throw;
            } catch (const std::exception& error) {
                results.issues.append(source.directory + QStringLiteral(" · ") + errorMessage(error));
            }
        }
        return results;
    });
}

GlobalSearch::Results GlobalSearch::directories(const QList<InventorySource>& sources, const QString& query,
                                                const std::optional<QString>& databasePath,
                                                const CancellationToken& token) {
    if (!databasePath)
        return {};
    return InventoryStore::globalSearch(query, sources, *databasePath, token);
}

} // namespace veldmark
