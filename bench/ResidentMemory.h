// The resident memory of the benchmark process, read from /proc/self/status, and the peak growth of one piece of
// work measured with the kernel's high-water mark reset first.
#pragma once

#include <QByteArray>
#include <QFile>

#include <malloc.h>

// A "<field> <n> kB" line of /proc/self/status, in kilobytes; 0 when it cannot be read.
inline qint64 statusKilobytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

// Peak resident growth of `work` in bytes: freed memory handed back first, the peak mark reset.
template <typename Work>
qint64 peakGrowth(Work&& work) {
    ::malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
        clear.close();
    }
    const qint64 before = statusKilobytes("VmRSS:");
    work();
    return (statusKilobytes("VmHWM:") - before) * 1024;
}
