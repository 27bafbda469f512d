#include "engine/navigation/InventoryDiskAnalysis.h"

#include "engine/core/TextRules.h"

#include <QHash>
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

// The identities met so far, as positions of their first entry. Each slot keeps 32 bits of the text's hash
// beside the position, so a probe reads another entry's text only when those bits agree.
class IdentitySet {
public:
    explicit IdentitySet(const QList<FileEntry>& entries) : m_entries(entries) {
        size_t capacity = 16;
        while (capacity < static_cast<size_t>(entries.size()) * 2) {
            capacity *= 2;
        }
        m_slots.assign(capacity, Slot{});
        m_mask = capacity - 1;
    }

    // True when the identity of entry `index` was not met before.
    bool insert(qsizetype index) {
        const QString& text = *m_entries.at(index).filesystemID;
        const size_t hash = qHash(text);
        const quint32 tag = static_cast<quint32>(hash >> 32) | 1u; // never 0, which marks a free slot
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            Slot& slot = m_slots[i];
            if (slot.tag == 0) {
                slot = Slot{tag, static_cast<quint32>(index)};
                return true;
            }
            if (slot.tag == tag && *m_entries.at(slot.index).filesystemID == text) {
                return false;
            }
        }
    }

private:
    struct Slot {
        quint32 tag = 0;
        quint32 index = 0;
    };
    const QList<FileEntry>& m_entries;
    std::vector<Slot> m_slots;
    size_t m_mask = 0;
};

} // namespace

InventoryDiskAnalysis::InventoryDiskAnalysis(const FileInventory& inventory, int largestCount,
                                             const CancellationToken& token) {
    const QList<FileEntry> entries = inventory.entries().toList();
    // Keys are views into the entries' own strings: the snapshot outlives this pass, so none is copied.
    IdentitySet seen(entries);
    QHash<QStringView, qsizetype> positions;
    for (qsizetype index = 0; index < entries.size(); ++index) {
        token.throwIfCancelled();
        const FileEntry& entry = entries.at(index);
        qint64 contribution = 0;
        if (entry.size) {
            contribution = *entry.size;
            logicalBytes += contribution;
        } else {
            ++unknownSizes;
        }
        if (!entry.allocatedSize || !entry.filesystemID) {
            ++unknownAllocations;
        } else if (seen.insert(index)) {
            allocatedBytes += *entry.allocatedSize;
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
