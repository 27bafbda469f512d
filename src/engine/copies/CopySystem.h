// The system calls of verified copies and their records behind one small interface, so that tests can fail a
// call, end the process at it or act in the gap before it. The base class is the real thing (Linux).
// Thread rules: the real implementation holds no state and may be shared by every thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace veldmark {

class CopySystem {
public:
    virtual ~CopySystem() = default;

    // Each call returns what the system call returns (-1 with errno set on failure).
    // openat with O_RDWR|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC.
    virtual int createExclusive(int dirFd, const QByteArray& name, mode_t mode);
    // copy_file_range between the descriptors' own offsets.
    virtual ssize_t copyRange(int fromFd, int toFd, size_t size);
    // sendfile from the source's own offset.
    virtual ssize_t sendFile(int toFd, int fromFd, size_t size);
    virtual ssize_t read(int fd, void* buffer, size_t size);
    virtual ssize_t listAttributes(int fd, char* names, size_t size);
    virtual ssize_t getAttribute(int fd, const char* name, void* value, size_t size);
    virtual int setAttribute(int fd, const char* name, const void* value, size_t size);
    virtual int changeMode(int fd, mode_t mode);
    // futimens with access and modification times.
    virtual int changeTimes(int fd, const struct timespec times[2]);
    // fsync of a file or an open folder.
    virtual int sync(int fd);
    // renameat2 with RENAME_NOREPLACE within or between held folders: never replaces an existing name.
    virtual int renameExclusive(int fromDirFd, const QByteArray& from, int toDirFd, const QByteArray& to);
    virtual int unlink(int dirFd, const QByteArray& name);
    // statvfs of `path`: `bytes` becomes what this user may still write there (f_bavail × f_frsize), nullopt
    // when the volume does not say.
    virtual int freeSpace(const QString& path, std::optional<qint64>& bytes);
    // One record file written atomically and durably; throws SystemError.
    virtual void writeRecord(const QString& path, const QByteArray& data);

    // The shared real implementation.
    static CopySystem& posix();
};

} // namespace veldmark
