/*
 * Searches the sources one after another and gathers their hits as parts, each covering a range of
 * indexes. A source with a snapshot is matched in its folded text, taken from a cache that a mutex
 * guards; one without goes to the store. File hits stay as snapshot positions until at() turns one
 * into a hit. With a page size, the search ends early and marks the result incomplete.
 */
#include "engine/store/FolderSearch.h"

#include "engine/store/InventoryStore.h"

#include <algorithm>

namespace veldmark {

FullTextArena FullTextArenas::arena(const QUuid& source, const FileInventory::Entries& entries,
                                    const CancellationToken& token) {
    {
        const QMutexLocker locker(&m_mutex);
        const auto kept = m_arenas.constFind(source);
        if (kept != m_arenas.cend() && kept->isOf(entries)) {
            return *kept;
        }
    }
    // Folded outside the lock: another source's search need not wait for this one.
    FullTextArena made(entries, token);
    // Two threads may both miss and fold the same source; the later insert stays, and each caller
    // still gets an arena of its own entries.
    const QMutexLocker locker(&m_mutex);
    m_arenas.insert(source, made);
    return made;
}

void FullTextArenas::retain(const QSet<QUuid>& sources) {
    QList<FullTextArena> gone; // freed after the lock
    const QMutexLocker locker(&m_mutex);
    for (auto it = m_arenas.begin(); it != m_arenas.end();) {
        if (sources.contains(it.key())) {
            ++it;
        } else {
            // This copy shares the arena's data, so the erase below frees nothing while the mutex
            // is held. `gone` is declared before the locker and therefore destroyed after it.
            gone.append(*it);
            it = m_arenas.erase(it);
        }
    }
}

namespace GlobalSearch {

qsizetype FolderHits::size() const {
    return m_parts.isEmpty() ? 0 : m_parts.last().end;
}

Hit FolderHits::at(qsizetype index) const {
    // Finds the first part whose end lies past the index: with ends 3 and 5, index 3 is offset 0
    // of the second part. The index must be below size(), or there is no part to read.
    const auto part = std::upper_bound(m_parts.cbegin(), m_parts.cend(), index,
                                       [](qsizetype i, const Part& p) { return i < p.end; });
    const qsizetype offset = index - (part == m_parts.cbegin() ? 0 : std::prev(part)->end);
    if (part->source) {
        return fileHit(*part->source, part->source->snapshot->entries().at(part->positions.at(offset)));
    }
    return part->hits.at(offset);
}

QList<Hit> FolderHits::toList() const {
    QList<Hit> list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) {
        list.append(at(i));
    }
    return list;
}

void FolderHits::append(const QList<Hit>& hits) {
    if (!hits.isEmpty()) {
        // size() is still the old total here, so `end` is a running sum. Skipping empty lists
        // keeps the ends strictly rising for the search in at().
        m_parts.append(Part{size() + hits.size(), hits, std::nullopt, {}});
    }
}

void FolderHits::appendFiles(const InventorySource& source, const QList<qsizetype>& positions) {
    if (!positions.isEmpty()) {
        m_parts.append(Part{size() + positions.size(), {}, source, positions});
    }
}

FolderHits folderHits(const QList<InventorySource>& sources, const QString& query, FullTextArenas& arenas,
                      const std::optional<QString>& databasePath, std::optional<qsizetype> firstPage,
                      const CancellationToken& token) {
    FolderHits hits;
    if (!databasePath) {
        return hits;
    }
    const QStringList terms = InventoryStore::searchTerms(query);
    const auto full = [&] { return firstPage && hits.size() >= *firstPage; };
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const InventorySource& source = sources.at(i);
        token.throwIfCancelled();
        // Tested only when another source follows, so a page filled by the last source can still
        // be complete.
        if (full()) {
            hits.complete = false;
            return hits;
        }
        if (!source.snapshot) {
            // A source the window holds no snapshot of: only the store knows its text.
            const Results stored = InventoryStore::globalSearch(query, {source}, *databasePath, token);
            hits.append(stored.hits);
            hits.issues += stored.issues;
            continue;
        }
        hits.append(collectionHits(source, query));
        const FullTextArena arena = arenas.arena(source.id, source.snapshot->entries(), token);
        // Asks for one file more than the page lacks, to learn whether it overflows: with a page
        // of 50 and 48 hits known, room is 3. Three matches mean two are kept and the page is cut;
        // two matches fit, and the search goes on.
        const std::optional<qsizetype> room =
            firstPage ? std::optional(std::max<qsizetype>(*firstPage - hits.size(), 0) + 1) : std::nullopt;
        QList<qsizetype> positions = arena.matching(terms, room, token);
        if (room && positions.size() == *room) {
            // More files than the page holds: the page ends inside this source's files.
            positions.removeLast();
            hits.appendFiles(source, positions);
            hits.complete = false;
            return hits;
        }
        hits.appendFiles(source, positions);
        hits.append(projectHits(source, query));
    }
    return hits;
}

} // namespace GlobalSearch
} // namespace veldmark
