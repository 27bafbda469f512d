// Property lists (XML or binary) of application bundles, read into Qt values.
// Thread rules: stateless; safe on any thread; never changes the file system.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace veldmark::PropertyList {

// The largest property list read: 1 MiB.
inline constexpr qint64 kSizeLimit = 1'048'576;
// Deeper nesting is refused rather than walked.
inline constexpr int kDepthLimit = 256;

// The parsed value: QVariantMap for a dictionary, QVariantList for an array, QString, qint64 (or quint64 above
// its range), double, bool, QByteArray for data, QDateTime for a date.
// Throws FileError 259 naming `path` when `bytes` are no property list or nest deeper than kDepthLimit.
QVariant parse(const QByteArray& bytes, const QString& path);

// parse() of the regular file at `path`; throws what FileSystem::readRegularFile throws (263 above `limit`).
QVariant read(const QString& path, qint64 limit = kSizeLimit);

// The top-level dictionary of the file at `path`; FileError 259 when the top level is something else.
QVariantMap readDictionary(const QString& path, qint64 limit = kSizeLimit);

} // namespace veldmark::PropertyList
