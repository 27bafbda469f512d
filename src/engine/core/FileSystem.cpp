#include "engine/core/FileSystem.h"

#include "engine/core/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace veldmark::FileSystem {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int UniqueFd::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

QByteArray encode(const QString& path) {
    return QFile::encodeName(path);
}

QString decode(const QByteArray& bytes) {
    return QFile::decodeName(bytes);
}

QString realPath(const QString& path) {
    const QByteArray encoded = encode(path);
    char buffer[PATH_MAX];
    if (::realpath(encoded.constData(), buffer) == nullptr) {
        throwErrno(errno, path);
    }
    return decode(QByteArray(buffer));
}

std::optional<struct stat> lstat(const QString& path) {
    struct stat st {};
    if (::lstat(encode(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    return st;
}

struct stat lstatOrThrow(const QString& path) {
    struct stat st {};
    if (::lstat(encode(path).constData(), &st) != 0) {
        throwErrno(errno, path);
    }
    return st;
}

double changeTime(const struct stat& st) {
    return static_cast<double>(st.st_ctim.tv_sec) + static_cast<double>(st.st_ctim.tv_nsec) / 1e9;
}

double modificationTime(const struct stat& st) {
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

QString parentPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString extension(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1) {
        return {};
    }
    return path.mid(dot + 1);
}

QString lowerExtension(const QString& path) {
    return extension(path).toLower();
}

QStringList components(const QString& path) {
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString joinAbsolute(const QStringList& parts) {
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QString standardize(const QString& path) {
    const bool absolute = path.startsWith(QLatin1Char('/'));
    QStringList out;
    for (const QString& part : components(path)) {
        if (part == QStringLiteral(".")) {
            continue;
        }
        if (part == QStringLiteral("..")) {
            if (!out.isEmpty() && out.last() != QStringLiteral("..")) {
                out.removeLast();
            } else if (!absolute) {
                out.append(part);
            }
            continue;
        }
        out.append(part);
    }
    if (absolute) {
        return joinAbsolute(out);
    }
    return out.join(QLatin1Char('/'));
}

UniqueFd openDirectoryAt(int dirFd, const QString& name) {
    const int fd = ::openat(dirFd, encode(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throwErrno(errno, name);
    }
    return UniqueFd(fd);
}

UniqueFd openDirectoryChain(int rootFd, const QStringList& relativeComponents) {
    UniqueFd current(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    if (!current.valid()) {
        throwErrno(errno);
    }
    for (const QString& part : relativeComponents) {
        if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..") ||
            part.contains(QLatin1Char('/'))) {
            throw FileError(FileError::ReadInvalidFileName, part);
        }
        current = openDirectoryAt(current.get(), part);
    }
    return current;
}

UniqueFd openDirectoryNoFollow(const QString& absolutePath) {
    if (!absolutePath.startsWith(QLatin1Char('/'))) {
        throw FileError(FileError::ReadInvalidFileName, absolutePath);
    }
    const UniqueFd root = openDirectoryAt(AT_FDCWD, QStringLiteral("/"));
    return openDirectoryChain(root.get(), components(absolutePath));
}

void writeAll(int fd, const QByteArray& data, const QString& path) {
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno(errno, path);
        }
        written += n;
    }
}

std::optional<QByteArray> readFile(const QString& path) {
    const int fd = ::open(encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throwErrno(errno, path);
    }
    const UniqueFd file(fd);
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno(errno, path);
        }
        if (n == 0) {
            return data;
        }
        data.append(buffer, n);
    }
}

void writeAtomically(const QString& path, const QByteArray& data, mode_t mode) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString temporary =
        folder + QStringLiteral("/.veldmark-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
        QLatin1Char('-') + info.fileName() + QStringLiteral(".tmp");
    const QByteArray temporaryBytes = encode(temporary);
    const int fd = ::open(temporaryBytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        throwErrno(errno, path);
    }
    UniqueFd file(fd);
    try {
        // The umask may have narrowed the mode; the caller's mode is what the record must have.
        if (::fchmod(file.get(), mode) != 0) {
            throwErrno(errno, path);
        }
        writeAll(file.get(), data, path);
        if (::fsync(file.get()) != 0) {
            throwErrno(errno, path);
        }
        if (::rename(temporaryBytes.constData(), encode(path).constData()) != 0) {
            throwErrno(errno, path);
        }
    } catch (...) {
        ::unlink(temporaryBytes.constData());
        throw;
    }
    // Without the folder synced the rename may not survive a crash, so the write has not succeeded.
    const int dirFd = ::open(encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        throwErrno(errno, path);
    }
    const UniqueFd directory(dirFd);
    if (::fsync(directory.get()) != 0) {
        throwErrno(errno, path);
    }
}

QString applicationDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Veldmark");
}

void makeDirectory(const QString& path, mode_t mode) {
    const QStringList parts = components(path);
    QString current;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        current += QLatin1Char('/') + parts.at(i);
        const bool last = i == parts.size() - 1;
        const QByteArray bytes = encode(current);
        if (::mkdir(bytes.constData(), last ? mode : 0755) == 0) {
            if (last && ::chmod(bytes.constData(), mode) != 0) {
                throwErrno(errno, current);
            }
            continue;
        }
        if (errno != EEXIST) {
            throwErrno(errno, current);
        }
        struct stat st {};
        if (::stat(bytes.constData(), &st) != 0) {
            throwErrno(errno, current);
        }
        if (!S_ISDIR(st.st_mode)) {
            throwErrno(ENOTDIR, current);
        }
        if (last && (st.st_mode & 0777 & ~mode) != 0 && st.st_uid == ::getuid()) {
            if (::chmod(bytes.constData(), mode) != 0) {
                throwErrno(errno, current);
            }
        }
    }
}

void makeMissingDirectories(const QString& path, mode_t mode) {
    QStringList missing;
    for (QString folder = standardize(path); folder.size() > 1 && !lstat(folder);) {
        missing.prepend(folder);
        folder = folder.left(std::max<qsizetype>(folder.lastIndexOf(QLatin1Char('/')), 1));
    }
    for (const QString& folder : std::as_const(missing)) {
        makeDirectory(folder, mode);
    }
}

} // namespace veldmark::FileSystem
