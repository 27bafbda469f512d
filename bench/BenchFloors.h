// What several benchmark programs measure beside the engine: the raw level loop that is the floor of a
// level scan, and the resident memory of the process and its peak, and the bytes it wrote.
#pragma once

#include "engine/core/FileSystem.h"

#include <QFile>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>

// The floor: list a folder and lstat every item, nothing kept.
inline qint64 rawLevel(const QString& folder) {
    const int fd = ::open(veldmark::FileSystem::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = ::fdopendir(fd);
    qint64 total = 0;
    while (const dirent* item = ::readdir(dir)) {
        if (item->d_name[0] == '.') {
            continue;
        }
        struct stat st {};
        if (::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            total += st.st_size + 1;
        }
    }
    ::closedir(dir);
    return total;
}

// A size line of /proc/self/status ("VmRSS:", "VmHWM:") in kilobytes; 0 when it cannot be read.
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

inline double residentMegabytes() {
    return double(statusKilobytes("VmRSS:")) / 1024.0;
}

inline double peakMegabytes() {
    return double(statusKilobytes("VmHWM:")) / 1024.0;
}

// Sets the peak mark (VmHWM) back to what is resident now.
inline void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

// Bytes this process handed to write() so far (all its threads); 0 when it cannot be read.
inline qint64 bytesWritten() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:")) {
            return line.mid(6).trimmed().toLongLong();
        }
    }
    return 0;
}

// Peak resident growth of `work` in bytes: freed memory handed back first, the peak mark reset.
template <typename Work>
qint64 peakGrowth(Work&& work) {
    ::malloc_trim(0);
    resetPeak();
    const qint64 before = statusKilobytes("VmRSS:");
    work();
    return (statusKilobytes("VmHWM:") - before) * 1024;
}
