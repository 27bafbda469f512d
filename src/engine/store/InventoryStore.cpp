#include "engine/store/InventoryStore.h"

#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/TextRules.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace veldmark {

namespace {

constexpr int kBusyTimeoutMilliseconds = 2000;
// A search waits this long in all for a lock before it shows the error.
constexpr auto kSearchLockPatience = std::chrono::seconds(20);
// SQLite refuses an expression deeper than 1000 terms; past this many the rest are matched in memory.
constexpr qsizetype kStatementTerms = 200;

const char* const kCreateSourceTable = "CREATE TABLE IF NOT EXISTS inventory_source (\n"
                                       "    id TEXT PRIMARY KEY NOT NULL,\n"
                                       "    payload BLOB NOT NULL\n"
                                       ")";
const char* const kCreateLibraryTable =
    "CREATE TABLE IF NOT EXISTS file_library (id INTEGER PRIMARY KEY, payload BLOB NOT NULL)";
const char* const kCreateFullTextTable = "CREATE VIRTUAL TABLE IF NOT EXISTS inventory_fts USING fts5(source "
                                         "UNINDEXED, path UNINDEXED, body, tokenize='trigram')";
const char* const kCreateSchemaTable = "CREATE TABLE IF NOT EXISTS inventory_schema (fts_initialized INTEGER NOT NULL)";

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

const FileEntry& record(const FileEntry& entry) {
    return entry;
}
const FileEntry& record(const FileEntry* entry) {
    return *entry;
}

void removeFolder(const QString& folder) {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(FileSystem::encode(folder).toStdString()), error);
    if (error) {
        throwErrno(error.value(), folder);
    }
}

} // namespace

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
    if (version >= 2) {
        throw DatabaseError(QStringLiteral("清单数据库来自较新版本，请使用支持该版本的应用。"));
    }
    // Readers never wait for a writer in WAL mode, so searches go on during a long save. The -wal and -shm
    // files take the database file's mode.
    m_database.execute("PRAGMA journal_mode = WAL");
    m_database.execute("PRAGMA synchronous = FULL");
    m_database.execute(kCreateSourceTable);
    m_database.execute(kCreateLibraryTable);
    if (version != 0) {
        return;
    }

    std::optional<QString> backup;
    if (hasRow("SELECT 1 FROM inventory_source LIMIT 1")) {
        backup = migrationBackup(m_database.path());
    }
    try {
        ImmediateTransaction::run(m_database, [this] { migrateVersionOne(); });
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

QList<InventorySource> InventoryStore::decodeAllSources() {
    SqliteStatement statement(m_database, "SELECT rowid FROM inventory_source ORDER BY rowid");
    QList<InventorySource> result;
    while (statement.step()) {
        const QByteArray payload = storedPayload(statement.columnInt64(0));
        if (payload.isEmpty()) {
            throw DatabaseError(QStringLiteral("目录记录缺少数据"));
        }
        result.append(decodePayload(payload));
    }
    return result;
}

QByteArray InventoryStore::storedPayload(qint64 rowid) const {
    // Read straight into a buffer the payload reader can use in place: a payload of a large snapshot is
    // hundreds of megabytes, and every copy of it costs as much as reading it.
    return m_database.readBlob("inventory_source", "payload", rowid, kPayloadRoom);
}

InventoryStore::LoadedSources InventoryStore::sources() const {
    SqliteStatement statement(m_database, "SELECT id, rowid FROM inventory_source ORDER BY rowid");
    LoadedSources result;
    while (statement.step()) {
        const QString id = statement.columnText(0);
        const QByteArray payload = storedPayload(statement.columnInt64(1));
        try {
            if (payload.isEmpty()) {
                throw DatabaseError(QStringLiteral("目录记录缺少数据"));
            }
            result.sources.append(decodePayload(payload));
        } catch (const Error& error) {
            // One damaged row must not hide every other folder; the row stays as it is for a later repair.
            result.problems.append(QStringLiteral("已跳过无法读取的目录记录 ") + id + QStringLiteral("：") +
                                   error.message());
        }
    }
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

template <typename Entries> void InventoryStore::insertSearchEntries(const Entries& entries, const QUuid& id) {
    if (entries.begin() == entries.end()) {
        return;
    }
    SqliteStatement statement(m_database, "INSERT INTO inventory_fts(source, path, body) VALUES (?1, ?2, ?3)");
    statement.bindText(1, Json::uuidText(id));
    for (const auto& item : entries) {
        const FileEntry& entry = record(item);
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
    statement.bindBlob(2, encodePayload(source));
    statement.run();
}

void InventoryStore::saveCheckpoint(const InventorySource& source) {
    saveSourceRow(source);
}

void InventoryStore::save(const InventorySource& source) {
    ImmediateTransaction::run(m_database, [&] {
        saveSourceRow(source);
        deleteSearchIndex(source.id);
        if (source.snapshot) {
            insertSearchEntries(source.snapshot->entries(), source.id);
        }
    });
}

void InventoryStore::save(const InventorySource& source, const FileInventory& updatingIndexFrom) {
    // A path lies in one level only, and levels both snapshots share hold the same records: only the levels
    // whose records differ can hold rows to write or delete.
    const FileInventory current = source.snapshot ? *source.snapshot : FileInventory();
    std::vector<const FileEntry*> changed;
    QSet<const FileInventory::LevelFiles*> changedLevels;
    QStringList deleted;
    QStringList rewritten;
    for (const FileInventory::LevelChange& level : FileInventory::differingLevels(updatingIndexFrom, current)) {
        QHash<QString, const FileEntry*> previous;
        if (level.before) {
            previous.reserve(level.before->size());
            for (const FileEntry& entry : level.before->entries()) {
                if (!previous.contains(entry.relativePath)) {
                    previous.insert(entry.relativePath, &entry);
                }
            }
        }
        QSet<QString> currentPaths;
        if (level.after) {
            currentPaths.reserve(level.after->size());
            for (const FileEntry& entry : level.after->entries()) {
                currentPaths.insert(entry.relativePath);
            }
        }
        for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
            if (!currentPaths.contains(it.key())) {
                deleted.append(it.key());
            }
        }
        if (!level.after) {
            continue;
        }
        for (const FileEntry& entry : level.after->entries()) {
            const auto old = previous.constFind(entry.relativePath);
            if (old == previous.cend()) {
                changed.push_back(&entry);
            } else if (indexedSections(entry) != indexedSections(**old)) {
                changed.push_back(&entry);
                rewritten.append(entry.relativePath);
            } else {
                continue;
            }
            changedLevels.insert(level.after.get());
        }
    }
    deleted.append(rewritten);
    if (changedLevels.size() > 1) {
        // Rows are written in snapshot order, which interleaves levels.
        const QSet<const FileEntry*> wanted(changed.begin(), changed.end());
        changed.clear();
        const FileInventory::Entries all = current.entries();
        for (auto it = all.begin(); it != all.end(); ++it) {
            if (changedLevels.contains(it.ref().files) && wanted.contains(it.ref().entry)) {
                changed.push_back(it.ref().entry);
            }
        }
    }

    ImmediateTransaction::run(m_database, [&] {
        saveSourceRow(source);
        if (!deleted.isEmpty()) {
            m_database.execute("CREATE TEMP TABLE IF NOT EXISTS changed_fts_path (path TEXT PRIMARY KEY)");
            {
                // A path listed twice (a snapshot with a repeated path) must not break the update.
                SqliteStatement insert(m_database, "INSERT OR IGNORE INTO changed_fts_path VALUES (?1)");
                for (const QString& path : deleted) {
                    insert.bindText(1, path);
                    insert.run();
                    insert.reset();
                }
            }
            SqliteStatement remove(m_database, "DELETE FROM inventory_fts WHERE rowid IN (\n"
                                               "    SELECT inventory_fts.rowid FROM inventory_fts\n"
                                               "    WHERE source = ?1 AND path IN (SELECT path FROM changed_fts_path)\n"
                                               ")");
            remove.bindText(1, Json::uuidText(source.id));
            remove.run();
            m_database.execute("DELETE FROM changed_fts_path");
        }
        insertSearchEntries(changed, source.id);
    });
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
        deleteSearchIndex(id);
        SqliteStatement statement(m_database, "DELETE FROM inventory_source WHERE id = ?1");
        statement.bindText(1, Json::uuidText(id));
        statement.run();
    });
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

QSet<QString> InventoryStore::matchingPaths(const QString& query, const QUuid& sourceID, const QString& databasePath,
                                            const CancellationToken& token) {
    return withReadOnlyStore(databasePath, token, [&](InventoryStore& store) {
        return store.matchingPaths(query, sourceID, token);
    });
}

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
