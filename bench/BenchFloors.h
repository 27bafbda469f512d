// What several benchmark programs measure beside the engine: the raw level loop that is the floor of a
// level scan, and the resident memory of the process.
#pragma once

#include "engine/core/FileSystem.h"

#include <QFile>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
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

inline double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}
