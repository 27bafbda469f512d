// Property lists (XML and binary) read through libplist, checked first so that a hostile list can neither
// exhaust the stack nor expand without end.
// Thread rules: pure functions; safe on any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <type_traits>

#include <plist/plist.h>

namespace veldmark::PropertyList {

struct NodeDeleter {
    void operator()(plist_t node) const { ::plist_free(node); }
};
using Node = std::unique_ptr<std::remove_pointer_t<plist_t>, NodeDeleter>;

// Lists nested deeper than this are refused: libplist builds and frees its trees by recursion.
inline constexpr int kMaxDepth = 256;
// A binary list's objects as libplist builds them, every shared reference copied each time it is met.
inline constexpr qint64 kMaxNodes = 1 << 20;

// The root of an XML or binary property list. Throws FileError 259 naming `path` when libplist cannot read
// it, and before libplist sees it when it is nested deeper than kMaxDepth levels (XML: open elements;
// binary: the object graph below its top object) or, binary, would build more than kMaxNodes objects or
// refers to itself.
Node parse(const QByteArray& data, const QString& path);

} // namespace veldmark::PropertyList
