/*
 * Holds a list's members in one of two stores, plain references or a shared block of record
 * pointers, and reads from the block whenever it is set. An empty list never gets a block, and the
 * first append turns the block into plain references.
 */
#include "engine/library/LibraryReferenceList.h"

namespace veldmark {

LibraryReferenceList::LibraryReferenceList(std::shared_ptr<const Origin> origin, std::vector<Item> items) {
    if (!items.empty()) {
        auto made = std::make_shared<Items>();
        made->origin = std::move(origin);
        made->count = qsizetype(items.size());
        made->fixed = std::make_shared<const std::vector<Item>>(std::move(items));
        m_items = std::move(made);
    }
}

// `make` must return all `count` items, the head included, because `Items::item` uses the index
// unshifted: with a head of 3, index 3 reads element 3 of its result.
LibraryReferenceList LibraryReferenceList::later(std::shared_ptr<const Origin> origin, qsizetype count,
                                                 std::vector<Item> head, std::function<std::vector<Item>()> make) {
    LibraryReferenceList list;
    if (count > 0) {
        auto made = std::make_shared<Items>();
        made->origin = std::move(origin);
        made->count = count;
        made->head = std::move(head);
        made->make = std::move(make);
        list.m_items = std::move(made);
    }
    return list;
}

QList<LibraryReference> LibraryReferenceList::toList() const {
    if (!m_items) {
        return m_plain;
    }
    return QList<LibraryReference>(begin(), end());
}

void LibraryReferenceList::append(const LibraryReference& reference) {
    // `toList` reads through the block, so it must run before the reset.
    if (m_items) {
        m_plain = toList();
        m_items.reset();
    }
    m_plain.append(reference);
}

bool operator==(const LibraryReferenceList& a, const LibraryReferenceList& b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Copies sharing a block are equal without running `make`, which the loop below may trigger.
    if (a.m_items && a.m_items == b.m_items) {
        return true;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!(a.at(i) == b.at(i))) {
            return false;
        }
    }
    return true;
}

} // namespace veldmark
