// Property lists (XML and binary) read through libplist, checked first so that a hostile list can neither
// exhaust the stack nor expand without end, and read into Qt values.
// Thread rules: pure functions; safe on any thread; never change the file system.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>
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

// The largest property-list file read: 1 MiB.
inline constexpr qint64 kSizeLimit = 1'048'576;

// The value of a node: QVariantMap for a dictionary, QVariantList for an array, QString, qint64 (quint64 above
// its range, and for a UID), double, bool, QByteArray for data, QDateTime for a date.
QVariant value(plist_t node);

// The value of the regular file at `path`: FileSystem::readRegularFile's errors (263 above `limit`), then
// parse()'s.
QVariant read(const QString& path, qint64 limit = kSizeLimit);
// read() of a file whose top level is a dictionary; FileError 259 when it is something else.
QVariantMap readDictionary(const QString& path, qint64 limit = kSizeLimit);

} // namespace veldmark::PropertyList
