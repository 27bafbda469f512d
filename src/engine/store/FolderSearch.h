// The launcher's folder search over the folded text the window keeps in memory: every source's text is folded
// once per snapshot (`FullTextArenas`, shared with the browser's search), and the hits are kept as places in
// the snapshots (`FolderHits`), each made into a hit only when it is shown. A first page is found apart from
// the rest, so the panel shows hits before the whole list is known.
// Thread rules: `FullTextArenas` may be asked from any thread at once; `FolderHits` is an immutable value
// once made, shared by its copies.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/inventory/InventorySource.h"
#include "engine/search/GlobalSearch.h"
#include "engine/store/FullTextArena.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QUuid>
#include <memory>
#include <optional>

namespace veldmark {

class FullTextArenas {
public:
    // The arena of `entries`, a snapshot's list of `source`: the kept one when it was made from this very list,
    // else one folded now and kept in its place. Throws Cancelled.
    FullTextArena arena(const QUuid& source, const FileInventory::Entries& entries,
                        const CancellationToken& token = CancellationToken::none());
    // Lets go of the arenas of sources not in `sources`.
    void retain(const QSet<QUuid>& sources);

private:
    QMutex m_mutex;
    QHash<QUuid, FullTextArena> m_arenas;
};

namespace GlobalSearch {

// Hits in the order of `directoryHits` over the sources in turn: per source its collections, its files, its
// projects.
class FolderHits {
public:
    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    // Made when asked for.
    Hit at(qsizetype index) const;
    QList<Hit> toList() const;

    // One line per source whose search failed.
    QStringList issues;
    // False for a first page: more hits may follow.
    bool complete = true;

    void append(const QList<Hit>& hits);
    // The files at `positions` (ascending) of the source's snapshot.
    void appendFiles(const InventorySource& source, const QList<qsizetype>& positions);

private:
    struct Part {
        qsizetype end = 0; // hits before this part's end, counted from the first part
        QList<Hit> hits;
        std::optional<InventorySource> source; // with `positions`, for file hits
        QList<qsizetype> positions;
    };
    QList<Part> m_parts;
};

// The folder hits of `query` (passed trimmed): sources with a snapshot are searched in their folded text,
// others in the store at `databasePath`, which alone knows them. Nothing without a database, as
// `directories`. With `firstPage`, the search stops once that many hits are known and `complete` tells
// whether they are all. A source whose search fails in the store becomes an issue line; the opening
// error is thrown, and Cancelled.
FolderHits folderHits(const QList<InventorySource>& sources, const QString& query, FullTextArenas& arenas,
                      const std::optional<QString>& databasePath, std::optional<qsizetype> firstPage = std::nullopt,
                      const CancellationToken& token = CancellationToken::none());

} // namespace GlobalSearch
} // namespace veldmark
