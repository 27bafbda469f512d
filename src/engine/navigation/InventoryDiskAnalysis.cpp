#include "engine/navigation/InventoryDiskAnalysis.h"

#include "engine/core/TextRules.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <vector>

namespace veldmark {
namespace {

// A candidate for the largest files: its size beside its place in stored order, so comparisons read no record.
struct Sized {
    qint64 size;
    qsizetype position;
};

// Largest first; equal sizes keep stored order. This is the stable "largest" order of the file filters,
// so keeping the first k of it equals selecting the k least elements of this relation.
bool before(const Sized& a, const Sized& b) {
    return a.size != b.size ? a.size > b.size : a.position < b.position;
}

// The best `count` of the candidates offered one by one: a max-heap under `before` whose top is the weakest
// kept one.
class Largest {
public:
    explicit Largest(int count) : m_count(size_t(std::max(count, 0))) { m_kept.reserve(std::min<size_t>(m_count, 4096)); }
    void offer(const Sized& candidate) {
        if (m_kept.size() < m_count) {
            m_kept.push_back(candidate);
            std::push_heap(m_kept.begin(), m_kept.end(), before);
        } else if (m_count > 0 && before(candidate, m_kept.front())) {
            std::pop_heap(m_kept.begin(), m_kept.end(), before);
            m_kept.back() = candidate;
            std::push_heap(m_kept.begin(), m_kept.end(), before);
        }
    }
    std::vector<Sized> sorted() {
        std::sort_heap(m_kept.begin(), m_kept.end(), before);
        return std::move(m_kept);
    }

private:
    size_t m_count;
    std::vector<Sized> m_kept;
};

// The identities met so far, as positions of their first entry. Each slot keeps 32 bits of the text's hash
// beside the position, so a probe reads another entry's text only when those bits agree.
class IdentitySet {
public:
    explicit IdentitySet(const FileInventory::Entries& entries) : m_entries(entries) {
        size_t capacity = 16;
        while (capacity < static_cast<size_t>(entries.size()) * 2) {
            capacity *= 2;
        }
        m_slots.assign(capacity, Slot{});
        m_mask = capacity - 1;
    }

    // True when the identity `text` of the entry at `position` was not met before.
    bool insert(const QString& text, qsizetype position) {
        const size_t hash = qHash(text);
        const quint32 tag = static_cast<quint32>(hash >> 32) | 1u; // never 0, which marks a free slot
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            Slot& slot = m_slots[i];
            if (slot.tag == 0) {
                slot = Slot{tag, static_cast<quint32>(position)};
                return true;
            }
            if (slot.tag == tag && *m_entries.at(slot.position).filesystemID == text) {
                return false;
            }
        }
    }

private:
    struct Slot {
        quint32 tag = 0;
        quint32 position = 0;
    };
    const FileInventory::Entries& m_entries;
    std::vector<Slot> m_slots;
    size_t m_mask = 0;
};

} // namespace

InventoryDiskAnalysis::InventoryDiskAnalysis(const FileInventory& inventory, int largestCount,
                                             const CancellationToken& token) {
    // The records are read where the snapshot holds them; nothing of them is copied but the largest files.
    const FileInventory::Entries entries = inventory.entries();
    IdentitySet seen(entries);
    Largest largest(largestCount);
    // Every record of a level lies below the same first-level folder: it is found once per level.
    const FileInventory::LevelFiles* lastLevel = nullptr;
    qsizetype directoryOfLevel = 0;
    QHash<QStringView, qsizetype> positions;
    qsizetype position = 0;
    for (auto it = entries.begin(); it != entries.end(); ++it, ++position) {
        token.throwIfCancelled();
        const FileEntry& entry = *it;
        qint64 contribution = 0;
        if (entry.size) {
            contribution = *entry.size;
            logicalBytes += contribution;
            if (largestCount > 0 && contribution >= 1) {
                largest.offer(Sized{contribution, position});
            }
        } else {
            ++unknownSizes;
        }
        if (!entry.allocatedSize || !entry.filesystemID) {
            ++unknownAllocations;
        } else if (seen.insert(*entry.filesystemID, position)) {
            allocatedBytes += *entry.allocatedSize;
        }
        if (it.ref().files != lastLevel) {
            lastLevel = it.ref().files;
            // Keys are views into the entries' own strings: the snapshot outlives this pass.
            const QString& relative = entry.relativePath;
            const qsizetype slash = relative.indexOf(QLatin1Char('/'));
            const QStringView key = slash < 0 ? QStringView() : QStringView(relative).left(slash);
            auto found = positions.find(key);
            if (found == positions.end()) {
                found = positions.insert(key, directories.size());
                directories.append(Directory{key.toString(), 0, 0});
            }
            directoryOfLevel = *found;
        }
        Directory& directory = directories[directoryOfLevel];
        directory.logicalBytes += contribution;
        ++directory.count;
    }
    std::stable_sort(directories.begin(), directories.end(), [](const Directory& a, const Directory& b) {
        if (a.logicalBytes != b.logicalBytes) {
            return a.logicalBytes > b.logicalBytes;
        }
        return TextRules::compareScalars(a.path, b.path) < 0;
    });
    token.throwIfCancelled();
    if (largestCount > 0) {
        const std::vector<Sized> kept = largest.sorted();
        largestFiles.reserve(qsizetype(kept.size()));
        for (const Sized& file : kept) {
            largestFiles.append(entries.at(file.position));
        }
    }
}

} // namespace veldmark
