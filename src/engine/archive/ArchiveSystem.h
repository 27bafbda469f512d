// The system calls of the archive journal behind one small interface, so that tests can fail a call, end the
// process at it or act in the gap before it. The base class is the real thing (POSIX).
// Thread rules: the POSIX implementation holds no state and may be shared by every thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>

namespace veldmark {

class ArchiveSystem {
public:
    virtual ~ArchiveSystem() = default;

    // Each call returns what the POSIX call returns (-1 with errno set on failure).
    // openat with O_RDONLY|O_DIRECTORY|O_NOFOLLOW|O_CLOEXEC (`dirFd` may be AT_FDCWD).
    virtual int openDirectory(int dirFd, const QByteArray& name);
    // openat with O_RDONLY|O_NONBLOCK|O_NOFOLLOW|O_CLOEXEC.
    virtual int openFile(int dirFd, const QByteArray& name);
    virtual int fileStatus(int fd, struct stat* status);
    // fstatat with AT_SYMLINK_NOFOLLOW.
    virtual int nameStatus(int dirFd, const QByteArray& name, struct stat* status);
    virtual ssize_t read(int fd, void* buffer, size_t size);
    // renameat2 with RENAME_NOREPLACE: never replaces an existing name.
    virtual int renameExclusive(int fromDirFd, const QByteArray& from, int toDirFd, const QByteArray& to);
    // fsync of an open folder.
    virtual int syncFolder(int dirFd);
    // One journal file written atomically and durably; throws SystemError.
    virtual void writeJournal(const QString& path, const QByteArray& data);

    // The shared real implementation.
    static std::shared_ptr<ArchiveSystem> posix();
};

} // namespace veldmark
