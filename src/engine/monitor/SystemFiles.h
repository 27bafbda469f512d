// Bounded reads of the kernel's small text files under /proc and /sys, and the number forms they hold.
// Thread rules: pure functions over the file system; safe on any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace veldmark::SystemFiles {

// The largest file read: a process's status, stat or cgroup; the interface table; one sensor or interface value.
constexpr qint64 kProcessFileLimit = 64 * 1024;
constexpr qint64 kInterfaceTableLimit = 1024 * 1024;
constexpr qint64 kValueLimit = 4 * 1024;

// The whole regular file at `path` (bytes), opened without waiting. nullopt when it does not exist or its
// process ended (ENOENT, ESRCH). Throws FileError 259 naming the file when it is no regular file or holds more
// than `limit` bytes, SystemError for every other failure.
std::optional<QByteArray> read(const QByteArray& path, qint64 limit);
// The same for the file `name` in the folder open as `folder`; `path` names it in errors.
std::optional<QByteArray> readAt(int folder, const char* name, const QByteArray& path, qint64 limit);

// A decimal number without sign, space or anything else around it; nullopt otherwise.
std::optional<quint64> unsignedNumber(QByteArrayView text);
// The same with an optional leading "-".
std::optional<qint64> signedNumber(QByteArrayView text);
// The lines of `text`, without their line feeds (a final line feed ends the last line, it starts none).
QList<QByteArrayView> lines(QByteArrayView text);
// A hexadecimal number written "0x1003"; nullopt otherwise.
std::optional<quint64> hexadecimal(QByteArrayView text);
// The one-line value of a sysfs attribute: `text` without its final line feed.
QByteArrayView attributeValue(QByteArrayView text);

// The value of "`key`:   1234 kB" in a status-like file, in bytes (kB × 1024; a plain number as it stands);
// nullopt when no line holds the key or its value is no number.
std::optional<quint64> statusBytes(QByteArrayView text, QByteArrayView key);
// The words after "`key`:" of such a file, split at white space; empty when no line holds the key.
QList<QByteArrayView> statusWords(QByteArrayView text, QByteArrayView key);

} // namespace veldmark::SystemFiles
