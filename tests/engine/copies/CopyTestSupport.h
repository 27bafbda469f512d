// Fixtures of the verified-copy tests: files with attributes and times in a temporary home (the archive tests'
// file helpers), and a system whose calls can be recorded, failed or acted on in the gap before them.
#pragma once

#include "engine/archive/ArchiveTestSupport.h"
#include "engine/copies/CopySystem.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>

#include <functional>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace veldmark::test {

// The real system with a hook before every call. The hook gets the call's kind and its number among calls of
// that kind (from 1) and returns 0 to go on or an errno value to fail the call with.
class ScriptedCopySystem : public CopySystem {
public:
    enum class Call {
        create, copyRange, sendFile, read, listAttributes, getAttribute, setAttribute, changeMode, changeTimes,
        sync, rename, unlink, freeSpace, record
    };
    std::function<int(Call, int)> before = [](Call, int) { return 0; };
    // Replaces what freeSpace() reports (when set).
    std::optional<std::optional<qint64>> reportedSpace;
    QList<Call> calls;

    int createExclusive(int dirFd, const QByteArray& name, mode_t mode) override {
        return fail(Call::create) ? -1 : CopySystem::createExclusive(dirFd, name, mode);
    }
    ssize_t copyRange(int fromFd, int toFd, size_t size) override {
        return fail(Call::copyRange) ? -1 : CopySystem::copyRange(fromFd, toFd, size);
    }
    ssize_t sendFile(int toFd, int fromFd, size_t size) override {
        return fail(Call::sendFile) ? -1 : CopySystem::sendFile(toFd, fromFd, size);
    }
    ssize_t read(int fd, void* buffer, size_t size) override {
        return fail(Call::read) ? -1 : CopySystem::read(fd, buffer, size);
    }
    ssize_t listAttributes(int fd, char* names, size_t size) override {
        return fail(Call::listAttributes) ? -1 : CopySystem::listAttributes(fd, names, size);
    }
    ssize_t getAttribute(int fd, const char* name, void* value, size_t size) override {
        return fail(Call::getAttribute) ? -1 : CopySystem::getAttribute(fd, name, value, size);
    }
    int setAttribute(int fd, const char* name, const void* value, size_t size) override {
        return fail(Call::setAttribute) ? -1 : CopySystem::setAttribute(fd, name, value, size);
    }
    int changeMode(int fd, mode_t mode) override {
        return fail(Call::changeMode) ? -1 : CopySystem::changeMode(fd, mode);
    }
    int changeTimes(int fd, const struct timespec times[2]) override {
        return fail(Call::changeTimes) ? -1 : CopySystem::changeTimes(fd, times);
    }
    int sync(int fd) override { return fail(Call::sync) ? -1 : CopySystem::sync(fd); }
    int renameExclusive(int fromDirFd, const QByteArray& from, int toDirFd, const QByteArray& to) override {
        return fail(Call::rename) ? -1 : CopySystem::renameExclusive(fromDirFd, from, toDirFd, to);
    }
    int unlink(int dirFd, const QByteArray& name) override {
        return fail(Call::unlink) ? -1 : CopySystem::unlink(dirFd, name);
    }
    int freeSpace(const QString& path, std::optional<qint64>& bytes) override {
        if (fail(Call::freeSpace)) {
            return -1;
        }
        if (reportedSpace) {
            bytes = *reportedSpace;
            return 0;
        }
        return CopySystem::freeSpace(path, bytes);
    }
    void writeRecord(const QString& path, const QByteArray& data) override {
        if (const int error = step(Call::record)) {
            throw SystemError(error, path);
        }
        CopySystem::writeRecord(path, data);
    }

    int count(Call call) const { return static_cast<int>(calls.count(call)); }

private:
    int step(Call call) {
        calls.append(call);
        return before(call, count(call));
    }
    bool fail(Call call) {
        if (const int error = step(call)) {
            errno = error;
            return true;
        }
        return false;
    }
};

// The error code or errno a statement throws (a test failure when it throws something else or nothing).
template <typename Statement>
int fileErrorCode(Statement statement) {
    try {
        statement();
    } catch (const FileError& error) {
        return error.code();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "other error: " << error.what();
        return -1;
    }
    ADD_FAILURE() << "no error";
    return 0;
}

template <typename Statement>
int systemErrno(Statement statement) {
    try {
        statement();
    } catch (const SystemError& error) {
        return error.errnum();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "other error: " << error.what();
        return -1;
    }
    ADD_FAILURE() << "no error";
    return 0;
}

// The message a statement throws.
template <typename Statement>
QString failureText(Statement statement) {
    try {
        statement();
    } catch (const Error& error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

inline void setAttribute(const QString& path, const char* name, const QByteArray& value) {
    ASSERT_EQ(::lsetxattr(FileSystem::encode(path).constData(), name, value.constData(), size_t(value.size()), 0), 0)
        << name << ": " << errno;
}

inline QByteArray attributeOf(const QString& path, const char* name) {
    char buffer[4096];
    const ssize_t n = ::lgetxattr(FileSystem::encode(path).constData(), name, buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, int(n));
}

// Whether files in `folder` take user extended attributes (tmpfs before Linux 6.6 does not).
inline bool takesUserAttributes(const QString& folder) {
    const QString probe = folder + QStringLiteral("/.attribute-probe");
    writeFile(probe, "x");
    const bool takes = ::lsetxattr(FileSystem::encode(probe).constData(), "user.probe", "1", 1, 0) == 0;
    QFile::remove(probe);
    return takes;
}

// Sets the access and modification times of `path` to whole seconds plus nanoseconds.
inline void setTimes(const QString& path, time_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, FileSystem::encode(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

} // namespace veldmark::test
