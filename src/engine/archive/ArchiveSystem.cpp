#include "engine/archive/ArchiveSystem.h"

#include "engine/core/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace veldmark {

int ArchiveSystem::openDirectory(int dirFd, const QByteArray& name) {
    return ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int ArchiveSystem::openFile(int dirFd, const QByteArray& name) {
    return ::openat(dirFd, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
}

int ArchiveSystem::fileStatus(int fd, struct stat* status) {
    return ::fstat(fd, status);
}

int ArchiveSystem::nameStatus(int dirFd, const QByteArray& name, struct stat* status) {
    return ::fstatat(dirFd, name.constData(), status, AT_SYMLINK_NOFOLLOW);
}

ssize_t ArchiveSystem::read(int fd, void* buffer, size_t size) {
    ssize_t n = 0;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

int ArchiveSystem::renameExclusive(int fromDirFd, const QByteArray& from, int toDirFd, const QByteArray& to) {
    return ::renameat2(fromDirFd, from.constData(), toDirFd, to.constData(), RENAME_NOREPLACE);
}

int ArchiveSystem::syncFolder(int dirFd) {
    return ::fsync(dirFd);
}

void ArchiveSystem::writeJournal(const QString& path, const QByteArray& data) {
    FileSystem::writeAtomically(path, data);
}

std::shared_ptr<ArchiveSystem> ArchiveSystem::posix() {
    static const auto system = std::make_shared<ArchiveSystem>();
    return system;
}

} // namespace veldmark
