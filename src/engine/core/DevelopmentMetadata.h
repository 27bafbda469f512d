// The one reader of the small metadata files other programs write (manifests, receipts, start-up files):
// a bounded, strictly UTF-8 text, or a top-level JSON object.
// Thread rules: stateless; safe on any thread; never changes the file system.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace veldmark::DevelopmentMetadata {

// The largest file read: 4 MiB. A file of exactly this size is accepted.
inline constexpr qint64 kSizeLimit = 4'194'304;

// The whole regular file at `path` as text. Links are followed; nothing waits on a pipe or device.
// Throws FileError 260 when it does not exist, 256 when it is not a regular file, 263 when it is larger than
// `limit`, 259 when it is not valid UTF-8, and SystemError for other failures of opening or reading.
QString text(const QString& path, qint64 limit = kSizeLimit);

// `bytes` decoded as strict UTF-8; throws FileError 259 naming `path` for any invalid sequence.
QString decode(const QByteArray& bytes, const QString& path);

// The top-level JSON object of the file at `path`; a leading byte-order mark is dropped.
// Throws what text() throws; FileError 259 when the top level is a list or nesting is deeper than the parser
// allows; DecodingError (the parser's error, with where it stopped) for any other malformed text, a bare
// number or string at the top level and an empty file included.
QJsonObject json(const QString& path);

// The top-level JSON object of `bytes` read from `path`, as json() parses a file's bytes (without its UTF-8
// check): a leading byte-order mark dropped, the same errors.
QJsonObject jsonObject(QByteArray bytes, const QString& path);

} // namespace veldmark::DevelopmentMetadata
