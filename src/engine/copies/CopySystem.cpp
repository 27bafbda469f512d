#include "engine/copies/CopySystem.h"

#include "engine/core/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace veldmark {

int CopySystem::createExclusive(int dirFd, const QByteArray& name, mode_t mode) {
    return ::openat(dirFd, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

ssize_t CopySystem::copyRange(int fromFd, int toFd, size_t size) {
    return ::copy_file_range(fromFd, nullptr, toFd, nullptr, size, 0);
}

ssize_t CopySystem::sendFile(int toFd, int fromFd, size_t size) {
    return ::sendfile(toFd, fromFd, nullptr, size);
}

ssize_t CopySystem::read(int fd, void* buffer, size_t size) {
    ssize_t n = 0;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t CopySystem::listAttributes(int fd, char* names, size_t size) {
    return ::flistxattr(fd, names, size);
}

ssize_t CopySystem::getAttribute(int fd, const char* name, void* value, size_t size) {
    return ::fgetxattr(fd, name, value, size);
}

int CopySystem::setAttribute(int fd, const char* name, const void* value, size_t size) {
    return ::fsetxattr(fd, name, value, size, 0);
}

int CopySystem::changeMode(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}

int CopySystem::changeTimes(int fd, const struct timespec times[2]) {
    return ::futimens(fd, times);
}

int CopySystem::sync(int fd) {
    return ::fsync(fd);
}

int CopySystem::renameExclusive(int fromDirFd, const QByteArray& from, int toDirFd, const QByteArray& to) {
    return ::renameat2(fromDirFd, from.constData(), toDirFd, to.constData(), RENAME_NOREPLACE);
}

int CopySystem::unlink(int dirFd, const QByteArray& name) {
    return ::unlinkat(dirFd, name.constData(), 0);
}

int CopySystem::freeSpace(const QString& path, std::optional<qint64>& bytes) {
    struct statvfs volume {};
    if (::statvfs(FileSystem::encode(path).constData(), &volume) != 0) {
        return -1;
    }
    bytes.reset();
    if (volume.f_frsize > 0) {
        bytes = qint64(volume.f_bavail) * qint64(volume.f_frsize);
    }
    return 0;
}

void CopySystem::writeRecord(const QString& path, const QByteArray& data) {
    FileSystem::writeAtomically(path, data);
}

CopySystem& CopySystem::posix() {
    static CopySystem system;
    return system;
}

} // namespace veldmark
