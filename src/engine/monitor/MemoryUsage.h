// The host's memory in use.
// Thread rules: plain values and stateless readers; safe on any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace veldmark {

struct MemoryUsage {
    quint64 total = 0;      // installed memory, bytes
    quint64 used = 0;       // in use, never above total
    quint64 compressed = 0; // held compressed (zswap), bytes

    double fraction() const { return total == 0 ? 0 : double(used) / double(total); }

    // From `meminfoPath`: total = MemTotal, used = MemTotal − MemAvailable, compressed = Zswap (0 when the
    // kernel has none). Throws SystemError when the file cannot be read, FileError 256 when MemTotal is
    // missing or 0 or MemAvailable is missing.
    static MemoryUsage read(const QString& meminfoPath = QStringLiteral("/proc/meminfo"));
    static MemoryUsage parse(const QByteArray& meminfoText);

    // The physical footprint of process `pid`: RssAnon + VmSwap of `procRoot`/<pid>/status, in bytes. Never
    // throws: nullopt without any read for a pid below 1, and for a process that is gone, a file that cannot
    // be read or holds more than 64 KiB, or one without RssAnon (a kernel thread or a zombie).
    static std::optional<quint64> footprint(qint32 pid, const QString& procRoot = QStringLiteral("/proc"));

    bool operator==(const MemoryUsage&) const = default;
};

} // namespace veldmark
