// The one SQLite file that keeps the folder sources, the collection library and the full-text index.
// Each source is one small row, one row per folder level of its snapshot and rows of its change history, so
// a save writes the levels that changed, the full-text rows of the files that changed and the history lines
// added; the store remembers what it last read or wrote of every source to know what changed.
// Thread rules: a store belongs to one thread at a time. Each search opens a read-only store of its own on
// its background task.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/DatabaseError.h"
#include "engine/inventory/FileInventory.h"
#include "engine/inventory/InventorySource.h"
#include "engine/library/Library.h"
#include "engine/search/GlobalSearch.h"
#include "engine/store/SqliteDatabase.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <utility>

namespace veldmark {

class InventoryStore {
public:
    // Opens or creates the database read-write, applies the connection settings, creates what is missing and
    // migrates to the current layout. A database from a newer version is refused before anything is written.
    // Throws DatabaseError (SQLite's message, or the texts of a refused version or a failed migration) or the
    // file-system error of the safety copy. An unreadable stored source fails the migration, never the opening
    // of a current file.
    explicit InventoryStore(const QString& databasePath);
    // `readOnly`: opens an existing file for searching only; runs no statement and creates nothing.
    InventoryStore(const QString& databasePath, bool readOnly);

    InventoryStore(const InventoryStore&) = delete;
    InventoryStore& operator=(const InventoryStore&) = delete;

    // Set when the opening migrated the file but could not remove the safety copy afterwards: the text to
    // show. The store is fully usable.
    const std::optional<QString>& warning() const { return m_warning; }

    struct LoadedSources {
        QList<InventorySource> sources; // in the order each was first stored
        // One line per stored row that could not be read; such rows are skipped and left as they are.
        QStringList problems;
    };
    // Every stored folder source. Throws DatabaseError when the table cannot be read.
    LoadedSources sources() const;

    // Writes the source row and what changed since the source was last read or saved here: the rows of the
    // levels whose records, sub-folders or scan time differ, the full-text rows of files that are new,
    // changed or gone, and the history lines added (the whole history when it changed otherwise). A source this store has not seen replaces whatever the file holds for its id. One
    // transaction; nothing is remembered when it fails.
    void save(const InventorySource& source);
    // The same; for a source whose snapshot is the one saved, the source row alone.
    void saveCheckpoint(const InventorySource& source) { save(source); }
    // The same, with the records of `updatingIndexFrom` taken as those the level rows hold.
    void save(const InventorySource& source, const FileInventory& updatingIndexFrom);

    // Rows this store's statements have inserted, updated or deleted since it opened (SQLite's change count
    // of each statement).
    qint64 rowsWritten() const;

    // The collection library; empty when none was saved. Throws FileError(ReadCorruptFile) for an empty
    // payload and DecodingError for an unreadable one.
    QList<LibraryAlbum> albums() const;
    void saveAlbums(const QList<LibraryAlbum>& albums);

    // Applies old -> new relative paths to the source's collections and to the albums' references into this
    // source, saves both in one transaction and returns the new values. Full-text rows are not touched.
    std::pair<InventorySource, QList<LibraryAlbum>> remapReferences(const QHash<QString, QString>& moved,
                                                                    const InventorySource& source,
                                                                    const QList<LibraryAlbum>& albums);
    // Deletes a source, its full-text rows, the smart albums whose rule names it and its album references,
    // in one transaction.
    void remove(const QUuid& id);

    // Relative paths of the source's files whose folded path and document text contain every term of `query`:
    // what globalSearch finds of a source the window holds no snapshot of.
    // Throws DatabaseError, or Cancelled (noticed between rows and inside long statements).
    QSet<QString> matchingPaths(const QString& query, const QUuid& sourceID,
                                const CancellationToken& token = CancellationToken::none());
    // Searches every source on one read-only store and turns the matches into launcher hits; a source whose
    // search fails becomes one issue line ("<folder> · <error>"). Throws the opening error, or Cancelled.
    static GlobalSearch::Results globalSearch(const QString& query, const QList<InventorySource>& sources,
                                              const QString& databasePath,
                                              const CancellationToken& token = CancellationToken::none());

    // The statement of a full-text search and what is bound to it after the source at ?1.
    struct FullTextQuery {
        QString sql;
        std::optional<QString> matchExpression; // bound to ?2 when present
        QStringList shortTerms;                 // bound to the following parameters, in order
        // Terms past what one statement may hold: the rows the statement returns carry their body, and only
        // those whose body holds every one of these terms are kept.
        QStringList bodyTerms;
    };
    static FullTextQuery fullTextQuery(const QString& query);
    // The folded terms of a search text, in query order: split at whitespace and NUL, folded as bodies are,
    // empty ones and repeats dropped.
    static QStringList searchTerms(const QString& query);

    // The folded text a file is found by: its relative path, a line feed, its document text.
    static QString searchBody(const FileEntry& entry);

private:
    // What the file holds of a source's snapshot, as this store last read or wrote it.
    struct Saved {
        std::optional<FileInventory> snapshot;
        std::optional<LevelTimes> loadedAt;
        std::optional<QList<InventoryChange>> changes;
    };
    class LevelWriter;

    void open(bool readOnly);
    qint64 userVersion();
    bool hasRow(const char* sql);
    // The first table a file of layout `version` must hold and does not; empty when none is missing.
    QString missingTable(qint64 version);
    QList<InventorySource> decodeAllSources();
    QByteArray storedPayload(qint64 rowid) const;
    InventorySource readSource(const QByteArray& sourceRow) const;
    void saveSourceRow(const InventorySource& source);
    void writeSource(const InventorySource& source, const FileInventory* recordsBefore);
    void deleteLevels(const QUuid& id);
    QList<InventoryChange> storedHistory(const QUuid& id) const;
    void appendHistory(const QUuid& id, const QList<InventoryChange>& lines, qsizetype from);
    void deleteHistory(const QUuid& id);
    void writeHistory(const InventorySource& source, const Saved* saved);
    void saveLibrary(const QList<LibraryAlbum>& albums);
    void insertSearchEntries(const FileInventory::Entries& entries, const QUuid& id);
    void deleteSearchIndex(const QUuid& id);
    QString migrationBackup(const QString& databasePath);
    void migrateVersionOne();
    void migrateVersionTwo();
    void addLevelRoom();
    void migrateVersionThree();

    mutable SqliteDatabase m_database;
    std::optional<QString> m_warning;
    mutable QHash<QUuid, Saved> m_saved;
};

namespace GlobalSearch {
// The launcher's folder search: nothing without a database, else the store's search of every source.
// Throws what InventoryStore::globalSearch throws. `query` is passed trimmed.
Results directories(const QList<InventorySource>& sources, const QString& query,
                    const std::optional<QString>& databasePath,
                    const CancellationToken& token = CancellationToken::none());
} // namespace GlobalSearch

} // namespace veldmark
