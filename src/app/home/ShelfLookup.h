// How the shelf bar finds the entries of its references: the key that decides when to look again, the
// order of the tiles and the lookup itself.
// Thread rules: `contents` reads the model on the main thread; `lookUp` works on copies on any thread.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/Date.h"
#include "engine/inventory/FileInventory.h"
#include "engine/inventory/InventorySource.h"
#include "engine/library/Library.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>
#include <optional>

namespace veldmark {

class InventoryModel;

namespace ShelfLookup {

// Equal keys need no new lookup: the same references, no folder scanned since, the same folders unusable.
struct Contents {
    QSet<LibraryReference> refs;
    QHash<QUuid, std::optional<Date>> scans; // every source's scannedAt; none when never scanned
    QSet<QUuid> unavailable;                 // sources with an error at present
    friend bool operator==(const Contents&, const Contents&) = default;
};

Contents contents(const InventoryModel& model, const QSet<LibraryReference>& refs);

// The tiles' order: by path in code points of the canonical forms, then by the source id's text.
QList<LibraryReference> ordered(const QSet<LibraryReference>& refs);

// The entries of `refs` found in the last snapshot of their usable sources, walked in `sources` order.
// Stops at cancellation (checked before each entry) and gives what it found so far.
QHash<LibraryReference, FileEntry> lookUp(const QList<InventorySource>& sources, const QSet<LibraryReference>& refs,
                                         const QSet<QUuid>& unavailable, const CancellationToken& token);

} // namespace ShelfLookup
} // namespace veldmark
