// Where the records of each level stand in a snapshot's order, so that a folder's positions cost its records
// and not the snapshot. The order is held in shared blocks; each block is summarised once (which chunks it
// holds records of, and where), and a snapshot made from another shares the summaries of the blocks they
// share, so after a level change only the blocks it touched are read.
// Thread rules: an immutable value; copies share their summaries; read from any thread.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/inventory/FileInventory.h"

#include <QList>
#include <memory>
#include <optional>

namespace veldmark {

class SnapshotPlaces {
public:
    SnapshotPlaces();
    // The places of `entries`, taking over the summaries `previous` (of any snapshot) made for blocks both
    // hold. Throws Cancelled.
    explicit SnapshotPlaces(const FileInventory::Entries& entries, const SnapshotPlaces* previous = nullptr,
                            const CancellationToken& token = CancellationToken::none());

    // Whether these are the places of this very list.
    bool isOf(const FileInventory::Entries& entries) const;
    // The positions in the order, ascending, of the records of `files`; empty for a chunk the snapshot does not
    // hold. Record i of the chunk stands at the i-th position.
    QList<qsizetype> positionsOf(const FileInventory::LevelFiles* files) const;
    // The position of `entry`, a record of `files`; nullopt when the snapshot does not hold it there.
    std::optional<qsizetype> positionOf(const FileInventory::LevelFiles* files, const FileEntry* entry) const;

    struct Summary;
    struct Data;

private:
    std::shared_ptr<const Data> d;
};

} // namespace veldmark
