/*
 * Wraps the POSIX file calls behind QString paths that can also hold names that are not UTF-8.
 * decode() keeps each invalid byte as one lone code unit and encode() turns it back, so a path
 * returned here still names the same item when passed in again. UniqueFd owns open descriptors.
 * Failures of the system mostly become SystemError through throwErrno(), while refusals by the
 * readers and directory openers become FileError. In the functions that change the disk, the order
 * of steps carries the guarantees.
 */
#include "engine/core/FileSystem.h"

#include "engine/core/Error.h"

#include <QFile>
#include <QByteArrayList>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace veldmark::FileSystem {

// Closes the descriptor held so far, then takes the other's. Without the self check, the object
// would close its own descriptor and go on holding the dead number.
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

// After this the caller must close the descriptor; the stored -1 makes the destructor and a later
// assignment skip it.
int UniqueFd::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

namespace {

// 0xDC80 to 0xDCFF are the bytes 0x80 to 0xFF with 0xDC00 added, as decode() stores them. Lower
// bytes are ASCII and never need it.
bool isKeptByte(char16_t unit) {
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// Length of the valid UTF-8 sequence starting at `at`, or 0 when the byte there does not start one.
qsizetype utf8SequenceLength(const unsigned char* bytes, qsizetype size, qsizetype at) {
    const unsigned char lead = bytes[at];
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // No overlong forms, and no encoded surrogates: those are bytes to keep, not characters.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // 0xF0 followed by less than 0x90 would be overlong, and 0xF4 followed by more than 0x8F
        // would pass U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > size)
        return 0;
    if (bytes[at + 1] < low || bytes[at + 1] > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i)
        if (bytes[at + i] < 0x80 || bytes[at + i] > 0xBF)
            return 0;
    return length;
}

} // namespace

// Names without kept bytes take the short way through toUtf8(). Otherwise the runs between kept
// bytes are encoded as UTF-8 and each kept byte is written raw: U+DCFF becomes the single byte
// 0xFF.
QByteArray encode(const QString& path) {
    const bool kept = std::any_of(path.cbegin(), path.cend(), [](QChar c) { return isKeptByte(c.unicode()); });
    if (!kept)
        return path.toUtf8();
    QByteArray out;
    out.reserve(path.size() * 3);
    qsizetype start = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        // U+1F480 is stored as 0xD83D 0xDC80: its second half lies in the kept range, and only the
        // high surrogate before it tells them apart.
        const char16_t unit = path.at(i).unicode();
        // A low surrogate right after a high one is half of a real character, not a kept byte.
        if (!isKeptByte(unit) || (i > 0 && path.at(i - 1).isHighSurrogate()))
            continue;
        out.append(QStringView(path).mid(start, i - start).toUtf8());
        out.append(static_cast<char>(unit - 0xDC00));
        start = i + 1;
    }
    out.append(QStringView(path).mid(start).toUtf8());
    return out;
}

// Moves through valid sequences without converting them and flushes the run when a bad byte turns
// up. The bytes 0x61 0xFF 0x62 give a, U+DCFF, b.
QString decode(QByteArrayView bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    QString out; // only for a name with a byte that is not UTF-8
    qsizetype start = 0; // start of the valid run not yet decoded
    qsizetype i = 0;
    while (i < size) {
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        const qsizetype length = utf8SequenceLength(data, size, i);
        if (length > 0) {
            i += length;
            continue;
        }
        // start is 0 only until the first bad byte has been handled; the test after the loop
        // relies on the same fact to convert a fully valid name in one go.
        if (start == 0) {
            out.reserve(size);
        }
        out.append(QString::fromUtf8(bytes.data() + start, i - start));
        out.append(QChar(char16_t(0xDC00 + data[i])));
        start = ++i;
    }
    if (start == 0)
        return QString::fromUtf8(bytes);
    out.append(QString::fromUtf8(bytes.data() + start, size - start));
    return out;
}

// For display only: the replacement character cannot be turned back into the byte, so the result
// must not be used to open anything.
QString displayText(const QString& path) {
    QString out = path;
    for (qsizetype i = 0; i < out.size(); ++i)
        if (isKeptByte(out.at(i).unicode()) && !(i > 0 && out.at(i - 1).isHighSurrogate()))
            out[i] = QChar::ReplacementCharacter;
    return out;
}

QString realPath(const QString& path) {
    const QByteArray encoded = encode(path);
    char buffer[PATH_MAX];
    if (::realpath(encoded.constData(), buffer) == nullptr) {
        throwErrno(errno, path);
    }
    return decode(QByteArray(buffer));
}

// Any failure gives nullopt, a folder that may not be searched as much as a missing item; use
// lstatOrThrow() where the difference matters.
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

// The dot must come after at least one character of the last component: for "/a/.profile" slash is
// 2 and dot is 3, so the result is empty, as it is for "/a.d/file". "x.tar.gz" gives gz.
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

// Works on the text alone and follows no links, so "/a/link/.." becomes "/a" wherever link points.
QString standardize(const QString& path) {
    const bool absolute = path.startsWith(QLatin1Char('/'));
    QStringList out;
    for (const QString& part : components(path)) {
        if (part == QStringLiteral(".")) {
            continue;
        }
        if (part == QStringLiteral("..")) {
            // A ".." at the root of an absolute path vanishes, while a relative path keeps its
            // leading ones: "/../a" gives "/a" and "../../a" stays as it is.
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
    // O_NOFOLLOW guards only the last component of name, which is why openDirectoryChain() passes
    // one component at a time and refuses a slash.
    const int fd = ::openat(dirFd, encode(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throwErrno(errno, name);
    }
    return UniqueFd(fd);
}

UniqueFd openDirectoryChain(int rootFd, const QStringList& relativeComponents) {
    // Works on a duplicate, so the caller keeps rootFd and an empty list still returns a
    // descriptor of its own.
    UniqueFd current(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    if (!current.valid()) {
        throwErrno(errno);
    }
    for (const QString& part : relativeComponents) {
        if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..") ||
            part.contains(QLatin1Char('/'))) {
            throw FileError(FileError::ReadInvalidFileName, part);
        }
        // The child is opened before the assignment closes its parent.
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

// Reads stay whole buffers (some /proc files refuse odd sizes), so at most one buffer past the limit is ever
// read.
QByteArray readAll(int fd, const QString& path, std::optional<qint64> limit) {
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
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
        // Exactly the limit passes; one byte more throws.
        if (limit && data.size() > *limit) {
            throw FileError(FileError::ReadTooLarge, path);
        }
    }
}

QStringList folderNames(const QString& path, bool withHidden, int extraFlags, const EntryFilter& keep) {
    const int fd = ::open(encode(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
    if (fd < 0) {
        throwErrno(errno, path);
    }
    // On success the stream owns fd and closedir() closes it; only when fdopendir() fails is it
    // still ours to close.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        throwErrno(error, path);
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    QByteArrayList raw;
    for (;;) {
        // readdir() returns null both at the end and on failure, so only an errno cleared
        // beforehand tells them apart.
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr) {
            if (errno != 0) {
                throwErrno(errno, path);
            }
            break;
        }
        const char* name = item->d_name;
        const bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
        if (!dots && (withHidden || name[0] != '.') && (!keep || keep(::dirfd(dir), name))) {
            raw.append(QByteArray(name));
        }
    }
    // Sorting the raw bytes gives the same order in every locale.
    std::sort(raw.begin(), raw.end());
    QStringList names;
    names.reserve(raw.size());
    for (const QByteArray& name : raw) {
        names.append(decode(name));
    }
    return names;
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
    return readAll(file.get(), path);
}

namespace {

// `openFlags` add to the read-only, non-blocking open (O_NOFOLLOW: a link is refused like any other item that
// is not a regular file). `own`: only a file of this user that no one else may write to is read.
QByteArray readRegular(const QString& path, qint64 limit, int openFlags, bool own) {
    // Non-blocking open: a FIFO standing there must not hold the caller before the type is known.
    const int fd = ::open(encode(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | openFlags);
    if (fd < 0) {
        if (errno == ENOENT) {
            throw FileError(FileError::ReadNoSuchFile, path);
        }
        if (errno == ELOOP && (openFlags & O_NOFOLLOW) != 0) {
            throw FileError(FileError::ReadUnknown, path);
        }
        throwErrno(errno, path);
    }
    const UniqueFd file(fd);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw FileError(FileError::ReadUnknown, path);
    }
    // The mask 022 covers writing by group and others: 0644 passes, 0664 is refused.
    if (own && (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)) {
        throw FileError(FileError::ReadNoPermission, path);
    }
    // Blocking reads again for the regular file, so a short read is never taken for the end.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throwErrno(errno, path);
    }
    // The size is only a first check: a file that grows while read, or one under /proc that reports 0 and
    // reads on, is stopped by the read itself.
    if (st.st_size > limit) {
        throw FileError(FileError::ReadTooLarge, path);
    }
    return readAll(file.get(), path, limit);
}

} // namespace

QByteArray readRegularFile(const QString& path, qint64 limit) {
    return readRegular(path, limit, 0, false);
}

QByteArray readBoundedRegularFile(const QString& path, qint64 limit) {
    return readRegular(path, limit, O_NOFOLLOW, true);
}

// Readers see either the old content or the whole new one, because the data goes to a temporary
// file that is renamed over path. It sits in the same folder since rename() cannot cross file
// systems.
void writeAtomically(const QString& path, const QByteArray& data, mode_t mode) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // The temporary ends in a suffix no reader lists, so a crash mid-write leaves nothing that reads as a record.
    const QString temporary = folder + QStringLiteral("/.veldmark-") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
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
        // The data must reach the disk before the rename, or a crash could leave path naming an
        // incomplete file.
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
    // Until the folder is synced the new name may not survive a crash; a write that cannot promise it failed.
    const UniqueFd directory(::open(encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The rename has happened by now, so an exception from here leaves the new content in place,
    // unlike the ones above.
    if (!directory.valid() || ::fsync(directory.get()) != 0) {
        throwErrno(errno, path);
    }
}

// Ends with path being a folder of this user with mode 0700, made if missing, or a link to a
// folder of this user that group and others have no write bits on. Anything else throws.
void makePrivateFolder(const QString& path) {
    const QByteArray bytes = encode(path);
    const auto refuse = [&] {
        throw Error(QStringLiteral("无法使用数据文件夹“%1”：它不归你所有，或其他人也可以写入其中。").arg(displayText(path)));
    };
    const auto openFolder = [&] { return UniqueFd(::open(bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)); };
    UniqueFd folder = openFolder();
    if (!folder.valid() && errno == ENOENT) {
        makeDirectory(path, 0700);
        // folder still holds -1, so the assignment calls no close() and errno from this second
        // open survives for the check below.
        folder = openFolder();
    }
    if (!folder.valid()) {
        const int error = errno;
        struct stat link {};
        if (::lstat(bytes.constData(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            throwErrno(error, path);
        }
        // Never change the folder a link leads to: it may be anyone's, even "/".
        struct stat target {};
        if (::stat(bytes.constData(), &target) != 0) {
            throwErrno(errno, path);
        }
        if (!S_ISDIR(target.st_mode)) {
            throwErrno(ENOTDIR, path);
        }
        if (target.st_uid != ::geteuid() || (target.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            refuse();
        }
        return;
    }
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0) {
        throwErrno(errno, path);
    }
    if (st.st_uid != ::geteuid()) {
        refuse();
    }
    // 07777 takes in the set-id and sticky bits, so 02700 is reset too. Changing through the
    // descriptor reaches the very folder whose owner was just checked.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) {
        throwErrno(errno, path);
    }
}

QString temporaryFolder() {
    // An unset, empty or relative TMPDIR fails the first test and leads to "/tmp". standardize()
    // drops a trailing slash, so "/var/tmp/" gives "/var/tmp".
    const QByteArray chosen = qgetenv("TMPDIR");
    struct stat st {};
    if (chosen.startsWith('/') && ::stat(chosen.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return standardize(decode(chosen));
    }
    return QStringLiteral("/tmp");
}

QString applicationDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Veldmark");
}

// Takes path as absolute and creates it from the top down; for "/a/b" it tries "/a", then "/a/b".
// Parents made on the way ask for 0755 and only the last folder gets mode.
void makeDirectory(const QString& path, mode_t mode) {
    const QStringList parts = components(path);
    QString current;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        current += QLatin1Char('/') + parts.at(i);
        const bool last = i == parts.size() - 1;
        const QByteArray bytes = encode(current);
        if (::mkdir(bytes.constData(), last ? mode : 0755) == 0) {
            // mkdir() applies the umask, so the exact mode is set afterwards.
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
        // An existing folder is changed only when it allows something mode does not: with mode
        // 0700, 0755 is narrowed, but 0500 is left alone.
        if (last && (st.st_mode & 0777 & ~mode) != 0 && st.st_uid == ::getuid()) {
            if (::chmod(bytes.constData(), mode) != 0) {
                throwErrno(errno, current);
            }
        }
    }
}

// Gives mode to every folder it creates, where makeDirectory() alone would ask for 0755 on the
// parents.
void makeMissingDirectories(const QString& path, mode_t mode) {
    QStringList missing;
    // Climbs until something exists. For "/a/b" with neither present, missing becomes "/a",
    // "/a/b"; at "/" the length of 1 ends the loop.
    for (QString folder = standardize(path); folder.size() > 1 && !lstat(folder);) {
        missing.prepend(folder);
        folder = folder.left(std::max<qsizetype>(folder.lastIndexOf(QLatin1Char('/')), 1));
    }
    for (const QString& folder : std::as_const(missing)) {
        makeDirectory(folder, mode);
    }
}

} // namespace veldmark::FileSystem
