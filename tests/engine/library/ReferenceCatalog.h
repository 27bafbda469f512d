// The collections catalogue made the plain way, one pass per collection and per rule, for tests that hold the
// indexed build to the same results.
#pragma once

#include "engine/library/LibraryCatalog.h"

namespace veldmark::test {

struct ReferenceCatalog {
    QHash<LibraryReference, FileEntry> files;
    QList<LibraryReference> fileOrder; // the keys of `files` in the order they were first met
    QList<LibraryGroup> groups;
    QList<LibraryGroup> review;

    static ReferenceCatalog build(const QList<InventorySource>& sources, const QHash<QUuid, QString>& errors,
                                  const QList<LibraryAlbum>& albums, const std::function<Date()>& now);
};

} // namespace veldmark::test
