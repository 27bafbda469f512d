// The system calls of a managed start-up file edit (and of a dependency staging's guarded rename) behind one
// small interface, so that tests can fail a call, end the process at it or act in the gap before it. The base
// class is the real thing (Linux).
// Thread rules: the real implementation holds no state and may be shared by every thread.
#pragma once

#include <QByteArray>
#include <sys/stat.h>
#include <sys/types.h>

namespace veldmark {

class ManagedEditSystem {
public:
    virtual ~ManagedEditSystem() = default;

    // Each call returns what the system call returns (-1 with errno set on failure); interrupted calls are
    // retried inside.
    // openat with O_RDONLY|O_DIRECTORY|O_NOFOLLOW|O_CLOEXEC (`dirFd` may be AT_FDCWD).
    virtual int openDirectory(int dirFd, const QByteArray& name);
    // fstatat with AT_SYMLINK_NOFOLLOW.
    virtual int nameStatus(int dirFd, const QByteArray& name, struct stat* status);
    // openat with O_RDONLY|O_NOFOLLOW|O_NONBLOCK|O_CLOEXEC.
    virtual int openFile(int dirFd, const QByteArray& name);
    virtual int fileStatus(int fd, struct stat* status);
    // pread.
    virtual ssize_t readAt(int fd, void* buffer, size_t size, off_t offset);
    // openat with O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC and `mode`.
    virtual int createFile(int dirFd, const QByteArray& name, mode_t mode);
    virtual ssize_t write(int fd, const void* buffer, size_t size);
    // fchown.
    virtual int changeOwner(int fd, uid_t owner, gid_t group);
    // fchmod.
    virtual int changeMode(int fd, mode_t mode);
    // fsync of a file or a folder.
    virtual int sync(int fd);
    // renameat2 with RENAME_EXCHANGE: both names stay, their files trade places.
    virtual int exchange(int dirFd, const QByteArray& first, const QByteArray& second);
    // renameat: `to` is replaced when it exists.
    virtual int rename(int dirFd, const QByteArray& from, const QByteArray& to);
    // renameat2 with RENAME_NOREPLACE: never replaces an existing name.
    virtual int renameExclusive(int dirFd, const QByteArray& from, const QByteArray& to);
    // unlinkat of a file.
    virtual int unlink(int dirFd, const QByteArray& name);

    // The shared real implementation.
    static ManagedEditSystem& posix();
};

} // namespace veldmark
