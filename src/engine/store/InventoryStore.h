// The one SQLite file that keeps the folder sources, the collection library and the full-text index.
// Thread rules: a store belongs to one thread. The model keeps the read-write store on the main thread; each
// search opens a read-only store of its own on its background task.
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

    // Writes the source row alone.
    void saveCheckpoint(const InventorySource& source);
    // Writes the source row and rewrites all its full-text rows, in one transaction.
    void save(const InventorySource& source);
    // Writes the source row and rewrites only the full-text rows of files that are new, changed or gone since
    // `updatingIndexFrom`, the snapshot whose rows the index holds; one transaction.
    void save(const InventorySource& source, const FileInventory& updatingIndexFrom);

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

    // Relative paths of the source's files whose folded path and document text contain every term of `query`.
    // Throws DatabaseError, or Cancelled (noticed between rows and inside long statements).
    QSet<QString> matchingPaths(const QString& query, const QUuid& sourceID,
                                const CancellationToken& token = CancellationToken::none());
    // The same on a read-only store opened for this call alone.
    static QSet<QString> matchingPaths(const QString& query, const QUuid& sourceID, const QString& databasePath,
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
    void open(bool readOnly);
    qint64 userVersion();
    bool hasRow(const char* sql);
    QList<InventorySource> decodeAllSources();
    QByteArray storedPayload(qint64 rowid) const;
    void saveSourceRow(const InventorySource& source);
    void saveLibrary(const QList<LibraryAlbum>& albums);
    template <typename Entries> void insertSearchEntries(const Entries& entries, const QUuid& id);
    void deleteSearchIndex(const QUuid& id);
    QString migrationBackup(const QString& databasePath);
    void migrateVersionOne();

    mutable SqliteDatabase m_database;
    std::optional<QString> m_warning;
};

namespace GlobalSearch {
// The launcher's folder search: nothing without a database, else the store's search of every source.
// Throws what InventoryStore::globalSearch throws. `query` is passed trimmed.
Results directories(const QList<InventorySource>& sources, const QString& query,
                    const std::optional<QString>& databasePath,
                    const CancellationToken& token = CancellationToken::none());
} // namespace GlobalSearch

} // namespace veldmark
