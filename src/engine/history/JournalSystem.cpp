#include "engine/history/JournalSystem.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veldmark {

int JournalSystem::makeDirectory(int dirFd, const QByteArray& name, mode_t mode) {
    int result = 0;
    do {
        result = ::mkdirat(dirFd, name.constData(), mode);
    } while (result < 0 && errno == EINTR);
    return result;
}

int JournalSystem::close(int fd) {
    // Linux frees the descriptor whatever close reports, so an interrupted close is not repeated.
    return ::close(fd);
}

int JournalSystem::listNames(int dirFd, QList<QByteArray>& names) {
    // The listing gets a descriptor of its own, so the caller's stays open and at its place.
    const int own = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) {
        return -1;
    }
    DIR* directory = ::fdopendir(own);
    if (!directory) {
        const int saved = errno;
        ::close(own);
        errno = saved;
        return -1;
    }
    names.clear();
    int result = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (!entry) {
            result = errno != 0 ? -1 : 0;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.append(QByteArray(entry->d_name));
        }
    }
    const int saved = errno;
    ::closedir(directory);
    errno = saved;
    return result;
}

JournalSystem& JournalSystem::posix() {
    static JournalSystem system;
    return system;
}

} // namespace veldmark
