#include "engine/shellenv/ManagedEditSystem.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace veldmark {

namespace {

template <typename Call>
auto retried(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

int ManagedEditSystem::openDirectory(int dirFd, const QByteArray& name) {
    return retried([&] { return ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
}

int ManagedEditSystem::nameStatus(int dirFd, const QByteArray& name, struct stat* status) {
    return ::fstatat(dirFd, name.constData(), status, AT_SYMLINK_NOFOLLOW);
}

int ManagedEditSystem::openFile(int dirFd, const QByteArray& name) {
    return retried([&] { return ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
}

int ManagedEditSystem::fileStatus(int fd, struct stat* status) {
    return ::fstat(fd, status);
}

ssize_t ManagedEditSystem::readAt(int fd, void* buffer, size_t size, off_t offset) {
    return retried([&] { return ::pread(fd, buffer, size, offset); });
}

int ManagedEditSystem::createFile(int dirFd, const QByteArray& name, mode_t mode) {
    return retried([&] {
        return ::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
}

ssize_t ManagedEditSystem::write(int fd, const void* buffer, size_t size) {
    return retried([&] { return ::write(fd, buffer, size); });
}

int ManagedEditSystem::changeOwner(int fd, uid_t owner, gid_t group) {
    return ::fchown(fd, owner, group);
}

int ManagedEditSystem::changeMode(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}

int ManagedEditSystem::sync(int fd) {
    return retried([&] { return ::fsync(fd); });
}

int ManagedEditSystem::exchange(int dirFd, const QByteArray& first, const QByteArray& second) {
    return ::renameat2(dirFd, first.constData(), dirFd, second.constData(), RENAME_EXCHANGE);
}

int ManagedEditSystem::rename(int dirFd, const QByteArray& from, const QByteArray& to) {
    return ::renameat(dirFd, from.constData(), dirFd, to.constData());
}

int ManagedEditSystem::renameExclusive(int dirFd, const QByteArray& from, const QByteArray& to) {
    return ::renameat2(dirFd, from.constData(), dirFd, to.constData(), RENAME_NOREPLACE);
}

int ManagedEditSystem::unlink(int dirFd, const QByteArray& name) {
    return ::unlinkat(dirFd, name.constData(), 0);
}

ManagedEditSystem& ManagedEditSystem::posix() {
    static ManagedEditSystem system;
    return system;
}

} // namespace veldmark
