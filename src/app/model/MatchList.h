// The result of the model's search: positions into the snapshot's entries, in the result's order. It reads
// like a list of file records, but holds one number per match, so a result of most of a large snapshot
// costs no copy of its records; only a page is made into records.
// Thread rules: an implicitly shared value; copy freely.
#pragma once

#include "engine/inventory/FileInventory.h"

#include <QList>
#include <iterator>

namespace veldmark {

class MatchList {
public:
    MatchList() = default;
    MatchList(FileInventory::Entries entries, QList<qsizetype> positions)
        : m_entries(std::move(entries)), m_positions(std::move(positions)) {}

    qsizetype size() const { return m_positions.size(); }
    bool isEmpty() const { return m_positions.isEmpty(); }
    const FileEntry& at(qsizetype i) const { return m_entries.at(m_positions.at(i)); }
    const FileEntry& operator[](qsizetype i) const { return at(i); }
    const FileEntry& first() const { return at(0); }
    const FileEntry& last() const { return at(size() - 1); }
    // The records of matches [from, from + count), clamped to the list.
    QList<FileEntry> mid(qsizetype from, qsizetype count) const {
        QList<FileEntry> result;
        const qsizetype end = std::min(size(), from + count);
        result.reserve(std::max<qsizetype>(end - from, 0));
        for (qsizetype i = std::max<qsizetype>(from, 0); i < end; ++i) {
            result.append(at(i));
        }
        return result;
    }
    QList<FileEntry> toList() const { return mid(0, size()); }
    operator QList<FileEntry>() const { return toList(); }
    const QList<qsizetype>& positions() const { return m_positions; }

    template <typename Predicate>
    void removeIf(Predicate drop) {
        m_positions.removeIf([&](qsizetype position) { return drop(m_entries.at(position)); });
    }
    void clear() { *this = MatchList(); }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = FileEntry;
        using difference_type = qsizetype;
        using pointer = const FileEntry*;
        using reference = const FileEntry&;

        const_iterator(const MatchList* list, qsizetype index) : m_list(list), m_index(index) {}
        reference operator*() const { return m_list->at(m_index); }
        pointer operator->() const { return &m_list->at(m_index); }
        const_iterator& operator++() {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }

    private:
        const MatchList* m_list;
        qsizetype m_index;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

private:
    FileInventory::Entries m_entries;
    QList<qsizetype> m_positions;
};

} // namespace veldmark
