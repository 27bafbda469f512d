#include "engine/navigation/InventoryDiskAnalysis.h"

#include "engine/core/TextRules.h"

#include <QHash>
#include <QSet>
#include <QStringView>

#include <algorithm>
#include <vector>

namespace veldmark {
namespace {

// Largest first; equal sizes keep stored order. This is the stable "largest" order of the file filters,
// so keeping the first k of it equals selecting the k least elements of this relation.
struct BySizeThenPosition {
    const QList<FileEntry>* entries;
    bool operator()(qsizetype a, qsizetype b) const {
        const qint64 sa = *entries->at(a).size;
        const qint64 sb = *entries->at(b).size;
        return sa != sb ? sa > sb : a < b;
    }
};

QList<FileEntry> largestOf(const QList<FileEntry>& entries, int count, const CancellationToken& token) {
    const BySizeThenPosition before{&entries};
    // A max-heap under `before` holding the best `count` seen so far: its top is the weakest kept one.
    std::vector<qsizetype> kept;
    kept.reserve(static_cast<size_t>(std::min<qsizetype>(count, entries.size())));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        token.throwIfCancelled();
        const std::optional<qint64>& size = entries.at(i).size;
        if (!size || *size < 1) {
            continue;
        }
        if (kept.size() < static_cast<size_t>(count)) {
            kept.push_back(i);
            std::push_heap(kept.begin(), kept.end(), before);
        } else if (before(i, kept.front())) {
            std::pop_heap(kept.begin(), kept.end(), before);
            kept.back() = i;
            std::push_heap(kept.begin(), kept.end(), before);
        }
    }
    token.throwIfCancelled();
    std::sort_heap(kept.begin(), kept.end(), before);
    QList<FileEntry> result;
    result.reserve(static_cast<qsizetype>(kept.size()));
    for (const qsizetype index : kept) {
        result.append(entries.at(index));
    }
    return result;
}

} // namespace

InventoryDiskAnalysis::InventoryDiskAnalysis(const FileInventory& inventory, int largestCount,
                                             const CancellationToken& token) {
    const QList<FileEntry>& entries = inventory.entries;
    // Views into the entries' own strings: the snapshot outlives this pass, so no key is copied.
    QSet<QStringView> seen;
    seen.reserve(entries.size());
    QHash<QStringView, qsizetype> positions;
    for (const FileEntry& entry : entries) {
        token.throwIfCancelled();
        qint64 contribution = 0;
        if (entry.size) {
            contribution = *entry.size;
            logicalBytes += contribution;
        } else {
            ++unknownSizes;
        }
        if (!entry.allocatedSize || !entry.filesystemID) {
            ++unknownAllocations;
        } else {
            const qsizetype before = seen.size();
            seen.insert(QStringView(*entry.filesystemID));
            if (seen.size() != before) {
                allocatedBytes += *entry.allocatedSize;
            }
        }
        const QString& relative = entry.relativePath;
        const qsizetype slash = relative.indexOf(QLatin1Char('/'));
        const QStringView key = slash < 0 ? QStringView() : QStringView(relative).left(slash);
        auto position = positions.find(key);
        if (position == positions.end()) {
            position = positions.insert(key, directories.size());
            directories.append(Directory{key.toString(), 0, 0});
        }
        Directory& directory = directories[*position];
        directory.logicalBytes += contribution;
        ++directory.count;
    }
    std::stable_sort(directories.begin(), directories.end(), [](const Directory& a, const Directory& b) {
        if (a.logicalBytes != b.logicalBytes) {
            return a.logicalBytes > b.logicalBytes;
        }
        return TextRules::compareScalars(a.path, b.path) < 0;
    });
    if (largestCount > 0) {
        largestFiles = largestOf(entries, largestCount, token);
    }
}

} // namespace veldmark
