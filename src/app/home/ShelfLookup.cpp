/*
 * Reduces the model's state to a comparable key, gives a hash set of references a stable sequence,
 * and resolves references to file entries by walking snapshots. The three functions share no
 * state: `lookUp` takes all it needs as arguments, so it can run apart from the model that
 * `contents` reads.
 */
#include "app/home/ShelfLookup.h"

#include "app/model/InventoryModel.h"
#include "engine/core/Json.h"
#include "engine/core/TextRules.h"

#include <algorithm>

namespace veldmark::ShelfLookup {

Contents contents(const InventoryModel& model, const QSet<LibraryReference>& refs) {
    Contents key;
    key.refs = refs;
    // Sources that no reference names go in too, so a scan of an unrelated folder also changes the
    // key.
    for (const InventorySource& source : model.sources())
        key.scans.insert(source.id, source.scannedAt);
    for (auto it = model.sourceErrors().cbegin(); it != model.sourceErrors().cend(); ++it)
        key.unavailable.insert(it.key());
    return key;
}

QList<LibraryReference> ordered(const QSet<LibraryReference>& refs) {
    QList<LibraryReference> list(refs.cbegin(), refs.cend());
    std::sort(list.begin(), list.end(), [](const LibraryReference& a, const LibraryReference& b) {
        const int byPath = TextRules::compareScalars(a.path, b.path);
        // Two folders can hold the same relative path; without the id the tie would fall to the
        // set's hash order.
        if (byPath != 0)
            return byPath < 0;
        return Json::uuidText(a.source) < Json::uuidText(b.source);
    });
    return list;
}

QHash<LibraryReference, FileEntry> lookUp(const QList<InventorySource>& sources, const QSet<LibraryReference>& refs,
                                         const QSet<QUuid>& unavailable, const CancellationToken& token) {
    QHash<LibraryReference, FileEntry> found;
    // Folders that no reference names are skipped whole, which spares walking their snapshots.
    QSet<QUuid> named;
    for (const LibraryReference& ref : refs)
        named.insert(ref.source);
    for (const InventorySource& source : sources) {
        if (!named.contains(source.id) || unavailable.contains(source.id) || !source.snapshot)
            continue;
        for (const FileEntry& entry : source.snapshot->entries()) {
            if (token.isCancelled())
                return found;
            const LibraryReference ref{source.id, entry.relativePath};
            if (refs.contains(ref))
                found.insert(ref, entry);
        }
    }
    return found;
}

} // namespace veldmark::ShelfLookup
