/*
 * Finds where the records of a chunk stand in a snapshot's order without scanning the whole order.
 * Each block of the order gets a summary that groups its offsets by chunk, and a lookup adds such
 * an offset to the start of its block. Summaries depend on their block alone, so a new snapshot
 * takes over those of blocks it shares with the previous one and computes the rest, on several
 * threads when there are many. Once constructed, the data is only read.
 */
#include "engine/inventory/SnapshotPlaces.h"

#include "engine/core/Parallel.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace veldmark {

// One block of the order: for every chunk it holds records of, the offsets of those records in the block.
struct SnapshotPlaces::Summary {
    // One chunk's stretch of `offsets`, from `begin` up to but not including `end`. Within it the
    // offsets ascend.
    struct Run {
        const FileInventory::LevelFiles* files;
        quint32 begin; // into `offsets`
        quint32 end;
    };
    std::vector<Run> runs; // by chunk address
    std::vector<quint32> offsets;

    // Binary search, so `runs` must stay sorted by address. Returns null when the block holds no
    // record of the chunk.
    const Run* find(const FileInventory::LevelFiles* files) const {
        const auto at = std::lower_bound(runs.cbegin(), runs.cend(), files,
                                         [](const Run& run, const FileInventory::LevelFiles* f) { return run.files < f; });
        return at != runs.cend() && at->files == files ? &*at : nullptr;
    }
};

struct SnapshotPlaces::Data {
    FileInventory::Entries entries;
    // Per block of the order, in order, with the block itself: held, its address is never met for another.
    std::vector<std::pair<std::shared_ptr<const FileInventory::Entries::Block>, std::shared_ptr<const Summary>>> blocks;
};

namespace {

// For a block with chunks A, B, A and A at the lower address, the counts are 2 and 1, the
// stretches start at 0 and 2, and the offsets become 0, 2, 1.
std::shared_ptr<const SnapshotPlaces::Summary> summarise(const FileInventory::Entries::Block& block) {
    using Run = SnapshotPlaces::Summary::Run;
    // The offsets grouped by chunk: count them, give each chunk its stretch, then place them in block order.
    QHash<const FileInventory::LevelFiles*, quint32> counts;
    const FileInventory::LevelFiles* last = nullptr;
    // Points into the hash, where an insertion may move values. That is harmless because the
    // pointer is fetched anew at each change of chunk, the only moment a key can be inserted.
    quint32* lastCount = nullptr;
    for (const FileInventory::EntryRef& ref : block) {
        if (ref.files != last) {
            last = ref.files;
            lastCount = &counts[ref.files];
        }
        ++*lastCount;
    }
    SnapshotPlaces::Summary summary;
    summary.runs.reserve(size_t(counts.size()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // `end` holds the count for now; the loop after the sort turns it into a position.
        summary.runs.push_back(Run{it.key(), 0, it.value()});
    }
    std::sort(summary.runs.begin(), summary.runs.end(), [](const Run& a, const Run& b) { return a.files < b.files; });
    quint32 start = 0;
    for (Run& run : summary.runs) {
        const quint32 count = run.end;
        run.begin = run.end = start; // `end` moves on as the offsets are placed
        start += count;
    }
    summary.offsets.resize(block.size());
    Run* run = nullptr;
    last = nullptr;
    for (quint32 offset = 0; offset < quint32(block.size()); ++offset) {
        const FileInventory::LevelFiles* files = block[offset].files;
        // Neighbouring records often share a chunk, so the search is repeated only when it
        // changes.
        if (files != last) {
            last = files;
            run = &*std::lower_bound(summary.runs.begin(), summary.runs.end(), files,
                                     [](const Run& r, const FileInventory::LevelFiles* f) { return r.files < f; });
        }
        summary.offsets[run->end++] = offset;
    }
    return std::make_shared<const SnapshotPlaces::Summary>(std::move(summary));
}

} // namespace

SnapshotPlaces::SnapshotPlaces() : d(std::make_shared<const Data>()) {}

SnapshotPlaces::SnapshotPlaces(const FileInventory::Entries& entries, const SnapshotPlaces* previous,
                               const CancellationToken& token) {
    // Addresses serve as keys because `previous` keeps its blocks alive: an equal address is the
    // same block, so its summary still holds.
    QHash<const FileInventory::Entries::Block*, std::shared_ptr<const Summary>> known;
    if (previous) {
        known.reserve(qsizetype(previous->d->blocks.size()));
        for (const auto& [block, summary] : previous->d->blocks) {
            known.insert(block.get(), summary);
        }
    }
    auto data = std::make_shared<Data>();
    data->entries = entries;
    data->blocks.reserve(size_t(entries.blockCount()));
    std::vector<size_t> fresh; // blocks no earlier snapshot summarised
    for (qsizetype b = 0; b < entries.blockCount(); ++b) {
        const auto& block = entries.blockPtr(b);
        std::shared_ptr<const Summary> summary = known.value(block.get());
        if (!summary) {
            fresh.push_back(size_t(b));
        }
        data->blocks.emplace_back(block, std::move(summary));
    }
    // A whole snapshot (the first after opening the store) is summarised on several threads.
    const unsigned threads = Parallel::threadCount(fresh.size() / 16);
    Parallel::onThreads(threads, [&](unsigned worker) {
        // Workers take every `threads`-th block: of three, worker 1 gets 1, 4, 7. No element is
        // written by two of them and the vector does not grow meanwhile, so no lock is needed.
        for (size_t i = worker; i < fresh.size(); i += threads) {
            token.throwIfCancelled();
            auto& [block, summary] = data->blocks[fresh[i]];
            summary = summarise(*block);
        }
    });
    // Set only when each block has its summary, which the lookups dereference without a test. A
    // cancellation leaves before this point.
    d = std::move(data);
}

bool SnapshotPlaces::isOf(const FileInventory::Entries& entries) const {
    return d->entries.isSharedWith(entries);
}

// Positions come out ascending, since blocks are visited in order and offsets ascend within a run.
// A null or unknown chunk gives an empty list.
QList<qsizetype> SnapshotPlaces::positionsOf(const FileInventory::LevelFiles* files) const {
    QList<qsizetype> positions;
    if (!files) {
        return positions;
    }
    positions.reserve(files->size());
    for (qsizetype b = 0; b < qsizetype(d->blocks.size()); ++b) {
        const Summary& summary = *d->blocks[size_t(b)].second;
        if (const Summary::Run* run = summary.find(files)) {
            const qsizetype start = d->entries.blockStart(b);
            for (quint32 i = run->begin; i < run->end; ++i) {
                positions.append(start + summary.offsets[i]);
            }
            // All records of the chunk are found, so the remaining blocks need no search.
            if (positions.size() == files->size()) {
                break;
            }
        }
    }
    return positions;
}

std::optional<qsizetype> SnapshotPlaces::positionOf(const FileInventory::LevelFiles* files,
                                                    const FileEntry* entry) const {
    if (!files || entry < files->entries().constData() || entry >= files->entries().constData() + files->size()) {
        return std::nullopt;
    }
    // The index within the chunk, counted down across blocks. With 2 records in the first block
    // and 3 in the next, index 3 becomes 1 and picks the second offset there. This relies on the
    // order keeping the chunk's records complete and in chunk order.
    qsizetype wanted = entry - files->entries().constData();
    for (qsizetype b = 0; b < qsizetype(d->blocks.size()); ++b) {
        const Summary& summary = *d->blocks[size_t(b)].second;
        if (const Summary::Run* run = summary.find(files)) {
            const qsizetype count = run->end - run->begin;
            if (wanted < count) {
                return d->entries.blockStart(b) + summary.offsets[run->begin + quint32(wanted)];
            }
            wanted -= count;
        }
    }
    return std::nullopt;
}

} // namespace veldmark
