#include "engine/library/LibraryReferenceList.h"

namespace veldmark {

LibraryReferenceList::LibraryReferenceList(std::shared_ptr<const Origin> origin, std::vector<Item> items) {
    if (!items.empty()) {
        m_items = std::make_shared<const Items>(Items{std::move(origin), std::move(items)});
    }
}

QList<LibraryReference> LibraryReferenceList::toList() const {
    if (!m_items) {
        return m_plain;
    }
    return QList<LibraryReference>(begin(), end());
}

void LibraryReferenceList::append(const LibraryReference& reference) {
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
