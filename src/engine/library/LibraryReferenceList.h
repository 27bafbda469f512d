// A group's members in display order: references held as they are, or records of folder sources read in place,
// each named by its source and relative path only when read. A catalogue's lists point into the sources'
// snapshots, which they keep alive, so a list of a million members costs its pointers, not a million copied
// references. Thread rules: immutable once made; copies share everything and may be read on any thread.
#pragma once

#include "engine/inventory/FileInventory.h"
#include "engine/library/Library.h"

#include <QList>
#include <QUuid>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace veldmark {

class LibraryReferenceList {
public:
    // One member read in place: a record and the place of its source in the origin.
    struct Item {
        const FileEntry* entry;
        qint32 source;
    };
    // What items point into: the sources' ids, and their snapshots or only the levels holding the records,
    // which keep the records alive.
    struct Origin {
        std::vector<QUuid> sources;
        QList<FileInventory> snapshots;
        std::vector<FileInventory::LevelFilesPtr> levels;
    };

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = LibraryReference;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = LibraryReference;

        const_iterator() = default;
        LibraryReference operator*() const { return m_list->at(m_at); }
        const_iterator& operator++() {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++m_at;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }

    private:
        friend class LibraryReferenceList;
        const_iterator(const LibraryReferenceList* list, qsizetype at) : m_list(list), m_at(at) {}
        const LibraryReferenceList* m_list = nullptr;
        qsizetype m_at = 0;
    };
    using iterator = const_iterator;
    using value_type = LibraryReference;

    LibraryReferenceList() = default;
    LibraryReferenceList(QList<LibraryReference> references) : m_plain(std::move(references)) {}
    LibraryReferenceList(std::shared_ptr<const Origin> origin, std::vector<Item> items);
    // A list of `count` items whose first ones are `head`; the rest are made by `make` when first read (once,
    // on whichever thread reads first), so that a long list nobody opens is never put in order.
    static LibraryReferenceList later(std::shared_ptr<const Origin> origin, qsizetype count, std::vector<Item> head,
                                      std::function<std::vector<Item>()> make);

    qsizetype size() const { return m_items ? m_items->count : m_plain.size(); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    // 0 <= index < size().
    LibraryReference at(qsizetype index) const {
        if (!m_items) {
            return m_plain.at(index);
        }
        const Item& item = m_items->item(index);
        return LibraryReference{m_items->origin->sources[size_t(item.source)], item.entry->relativePath};
    }
    // The member at `index`, or an empty reference outside the list.
    LibraryReference value(qsizetype index) const {
        return index >= 0 && index < size() ? at(index) : LibraryReference{};
    }
    QList<LibraryReference> toList() const;

    // Plain lists only take more; a list of items becomes a plain one first.
    void append(const LibraryReference& reference);
    LibraryReferenceList& operator<<(const LibraryReference& reference) {
        append(reference);
        return *this;
    }

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    friend bool operator==(const LibraryReferenceList& a, const LibraryReferenceList& b);

private:
    struct Items {
        std::shared_ptr<const Origin> origin;
        qsizetype count = 0;
        std::shared_ptr<const std::vector<Item>> fixed; // lists made at once
        std::vector<Item> head;                        // lists made later: the first items, and the rest
        std::function<std::vector<Item>()> make;
        mutable std::once_flag made;
        mutable std::vector<Item> items;

        const Item& item(qsizetype index) const {
            if (fixed) {
                return (*fixed)[size_t(index)];
            }
            if (size_t(index) < head.size()) {
                return head[size_t(index)];
            }
            std::call_once(made, [this] { items = make(); });
            return items[size_t(index)];
        }
    };
    QList<LibraryReference> m_plain;
    std::shared_ptr<const Items> m_items;
};

} // namespace veldmark
