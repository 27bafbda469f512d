#include "engine/copies/VerifiedSampleCopy.h"

#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/Sha256.h"
#include "engine/documents/DocumentText.h"
#include "engine/inventory/FileAvailability.h"
#include "engine/inventory/FileScanner.h"

#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace veldmark {
namespace {

using FileSystem::UniqueFd;
using MetadataFailure = VerifiedSampleCopy::MetadataFailure;

constexpr size_t kChunkSize = 262144;
// The kernel copies this much per call at most; cancellation is noticed between calls.
constexpr size_t kCopyStep = size_t(64) << 20;
const QByteArray kUserNamespace = "user.";

QString nameOf(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// A local regular file below its canonical parent, opened one component at a time with that parent held.
struct OpenedFile {
    QString path;
    UniqueFd folder;
    UniqueFd file;
    struct stat status {};
};

OpenedFile openLocal(const QString& path) {
    OpenedFile opened;
    const QString name = nameOf(path);
    const QString parent = FileScanner::canonicalDirectory(path.left(path.size() - name.size()));
    opened.path = joined(parent, name);
    if (FileAvailabilityRules::inspect(opened.path) != FileAvailability::local) {
        throw FileError(FileError::ReadNoSuchFile, opened.path);
    }
    const UniqueFd root = FileSystem::openDirectoryAt(AT_FDCWD, parent);
    opened.folder = DocumentText::openParentFolder(root.get(), {name});
    opened.file = DocumentText::openFileIn(opened.folder.get(), name, opened.status);
    return opened;
}

QByteArray digest(int fd, const QString& path, const CancellationToken& token, CopySystem& system) {
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        throwErrno(errno, path);
    }
    thread_local std::vector<unsigned char> buffer(kChunkSize);
    Sha256 sha(path);
    for (;;) {
        const ssize_t count = system.read(fd, buffer.data(), buffer.size());
        if (count < 0) {
            throwErrno(errno, path);
        }
        if (count == 0) {
            return sha.finish();
        }
        token.throwIfCancelled();
        sha.update(buffer.data(), size_t(count));
    }
}

bool isUserName(const QByteArray& name) {
    return name.startsWith(kUserNamespace);
}

// The user.* attribute names of a descriptor, raw. A volume without extended attributes has none. Each
// failure is `failed(errno)`.
template <typename Failed>
std::set<QByteArray> rawAttributeNames(int fd, CopySystem& system, Failed failed) {
    std::set<QByteArray> names;
    const ssize_t size = system.listAttributes(fd, nullptr, 0);
    if (size < 0 && errno == ENOTSUP) {
        return names;
    }
    if (size < 0) {
        failed(errno);
    }
    if (size == 0) {
        return names;
    }
    QByteArray list(size, '\0');
    const ssize_t length = system.listAttributes(fd, list.data(), size_t(list.size()));
    if (length < 0) {
        failed(errno);
    }
    for (const QByteArray& part : list.left(length).split('\0')) {
        if (!part.isEmpty() && isUserName(part)) {
            names.insert(part);
        }
    }
    return names;
}

// The value of one attribute; `changed()` when its size changed between the two reads.
template <typename Failed, typename Changed>
QByteArray rawAttribute(int fd, const QByteArray& name, CopySystem& system, Failed failed, Changed changed) {
    const ssize_t size = system.getAttribute(fd, name.constData(), nullptr, 0);
    if (size < 0) {
        failed(errno);
    }
    QByteArray value(size, '\0');
    const ssize_t length = size == 0 ? 0 : system.getAttribute(fd, name.constData(), value.data(), size_t(size));
    if (length < 0) {
        failed(errno);
    }
    if (length != size) {
        changed();
    }
    return value;
}

// The user extended attributes of the source, set on the copy. A destination that takes none (ENOTSUP)
// ends the copy of attributes; the data alone is copied then.
void copyAttributes(int from, int to, CopySystem& system) {
    const auto failed = [](int errnum) { throwErrno(errnum); };
    for (const QByteArray& name : rawAttributeNames(from, system, failed)) {
        const QByteArray value = rawAttribute(from, name, system, failed, [] { throwErrno(EAGAIN); });
        if (system.setAttribute(to, name.constData(), value.constData(), size_t(value.size())) != 0) {
            if (errno == ENOTSUP) {
                return;
            }
            throwErrno(errno);
        }
    }
}

// Data and user extended attributes, descriptor to descriptor in the kernel: copy_file_range, or sendfile
// where the first call says the two files cannot be copied between that way. At most `size` bytes, the
// size seen at open: a source that keeps growing is not followed.
void copyData(int from, int to, off_t size, const CancellationToken& token, CopySystem& system) {
    bool first = true;
    bool send = false;
    off_t left = size;
    while (left > 0) {
        const size_t step = size_t(std::min<off_t>(left, off_t(kCopyStep)));
        const ssize_t count = send ? system.sendFile(to, from, step) : system.copyRange(from, to, step);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (first && !send && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                send = true;
                continue;
            }
            throwErrno(errno);
        }
        if (count == 0) {
            break;
        }
        first = false;
        left -= count;
        token.throwIfCancelled();
    }
    copyAttributes(from, to, system);
}

std::set<QByteArray> attributeNames(int fd, CopySystem& system) {
    const std::set<QByteArray> names =
        rawAttributeNames(fd, system, [](int errnum) { throw MetadataFailure::read(errnum); });
    for (const QByteArray& name : names) {
        // A name must be text that reads back as the same bytes.
        if (QString::fromUtf8(name).toUtf8() != name) {
            throw MetadataFailure::mismatch(QStringLiteral("扩展属性名称"));
        }
    }
    return names;
}

QByteArray attribute(const QByteArray& name, int fd, CopySystem& system) {
    return rawAttribute(
        fd, name, system, [](int errnum) { throw MetadataFailure::read(errnum); },
        [&name] { throw MetadataFailure::mismatch(QStringLiteral("扩展属性 ") + QString::fromUtf8(name)); });
}

void verifyMetadata(int source, int copy, const CancellationToken& token, CopySystem& system) {
    struct stat from {};
    struct stat to {};
    if (::fstat(source, &from) != 0 || ::fstat(copy, &to) != 0) {
        throw MetadataFailure::read(errno);
    }
    if ((from.st_mode & 0777) != (to.st_mode & 0777)) {
        throw MetadataFailure::mismatch(QStringLiteral("文件权限"));
    }
    if (from.st_mtim.tv_sec != to.st_mtim.tv_sec || from.st_mtim.tv_nsec != to.st_mtim.tv_nsec) {
        throw MetadataFailure::mismatch(QStringLiteral("修改时间"));
    }
    const std::set<QByteArray> names = attributeNames(source, system);
    if (names != attributeNames(copy, system)) {
        throw MetadataFailure::mismatch(QStringLiteral("扩展属性列表"));
    }
    for (const QByteArray& name : names) {
        token.throwIfCancelled();
        const QByteArray value = attribute(name, source, system);
        if (value != attribute(name, copy, system)) {
            throw MetadataFailure::mismatch(QStringLiteral("扩展属性 ") + QString::fromUtf8(name));
        }
    }
}

// The hidden copy in the destination folder: closed and removed on every way out, unless it took its name.
class Temporary {
public:
    Temporary(int folder, CopySystem& system)
        : m_folder(folder), m_system(system),
          m_name(FileSystem::encode(VerifiedSampleCopy::kTemporaryPrefix + Json::uuidText(QUuid::createUuid()))) {
        m_fd = UniqueFd(system.createExclusive(folder, m_name, 0600));
        if (!m_fd.valid()) {
            throwErrno(errno);
        }
    }
    ~Temporary() {
        m_fd = UniqueFd();
        if (!m_placed) {
            m_system.unlink(m_folder, m_name);
        }
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    int fd() const { return m_fd.get(); }
    const QByteArray& name() const { return m_name; }
    void placed() { m_placed = true; }

private:
    int m_folder;
    CopySystem& m_system;
    QByteArray m_name;
    UniqueFd m_fd;
    bool m_placed = false;
};

bool sameChangeTime(const struct stat& a, const struct stat& b) {
    return a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

MetadataFailure MetadataFailure::apply(int errnum) {
    return MetadataFailure(Kind::apply, QStringLiteral("目标卷无法保存文件权限或修改时间：") + SystemError::describe(errnum));
}

MetadataFailure MetadataFailure::read(int errnum) {
    return MetadataFailure(Kind::read, QStringLiteral("无法读取文件元数据：") + SystemError::describe(errnum));
}

MetadataFailure MetadataFailure::mismatch(const QString& what) {
    return MetadataFailure(Kind::mismatch, QStringLiteral("源文件与副本的") + what + QStringLiteral("不一致"));
}

VerifiedSampleCopy VerifiedSampleCopy::restore(const QString& file, const QString& into, bool verifyArchiveMetadata,
                                               const CancellationToken& token, CopySystem& system) {
    return restore(file, into, verifyArchiveMetadata, token, system, Held());
}

VerifiedSampleCopy VerifiedSampleCopy::restore(const QString& file, const QString& into, bool verifyArchiveMetadata,
                                               const CancellationToken& token, CopySystem& system, const Held& held) {
    const QString destinationFolder = held.folder >= 0 ? into : FileScanner::canonicalDirectory(into);
    const QString name = nameOf(file);
    const QString parent = FileScanner::canonicalDirectory(file.left(file.size() - name.size()));
    const QString sourcePath = joined(parent, name);
    if (FileAvailabilityRules::inspect(sourcePath) != FileAvailability::local) {
        throw FileError(FileError::ReadNoSuchFile, sourcePath);
    }
    const QString destination = joined(destinationFolder, name);

    const UniqueFd opened = held.folder >= 0 ? UniqueFd() : FileSystem::openDirectoryAt(AT_FDCWD, destinationFolder);
    const int folder = held.folder >= 0 ? held.folder : opened.get();
    const UniqueFd root = FileSystem::openDirectoryAt(AT_FDCWD, parent);
    const UniqueFd sourceFolder = DocumentText::openParentFolder(root.get(), {name});
    struct stat first {};
    const UniqueFd source = DocumentText::openFileIn(sourceFolder.get(), name, first);
    if (held.ready) {
        held.ready(first);
    }

    Temporary temporary(folder, system);
    copyData(source.get(), temporary.fd(), first.st_size, token, system);
    token.throwIfCancelled();
    const QByteArray sourceDigest = digest(source.get(), sourcePath, token, system);
    const QByteArray copyDigest = digest(temporary.fd(), destination, token, system);

    if (verifyArchiveMetadata) {
        const struct timespec times[2] = {first.st_atim, first.st_mtim};
        if (system.changeMode(temporary.fd(), first.st_mode & 0777) != 0 ||
            system.changeTimes(temporary.fd(), times) != 0) {
            throw MetadataFailure::apply(errno);
        }
        verifyMetadata(source.get(), temporary.fd(), token, system);
    }

    // The path must still name the file that was opened, and that file must not have been written to.
    struct stat second {};
    struct stat named {};
    if (::fstat(source.get(), &second) != 0 ||
        ::fstatat(sourceFolder.get(), FileSystem::encode(name).constData(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        throw FileError(FileError::ReadCorruptFile, sourcePath);
    }
    if (first.st_dev != second.st_dev || first.st_ino != second.st_ino || named.st_dev != first.st_dev ||
        named.st_ino != second.st_ino || first.st_size != second.st_size || !sameChangeTime(first, second) ||
        sourceDigest != copyDigest) {
        throw FileError(FileError::ReadCorruptFile, sourcePath);
    }

    if (system.sync(temporary.fd()) != 0) {
        throwErrno(errno, destination);
    }
    if (system.renameExclusive(folder, temporary.name(), folder, FileSystem::encode(name)) != 0) {
        throwExclusiveRenameErrno(errno, destination);
    }
    temporary.placed();
    const Date verifiedAt = Date::now();
    // Until the folder is synced the new name may not survive a crash.
    if (system.sync(folder) != 0) {
        throwErrno(errno, destinationFolder);
    }
    return VerifiedSampleCopy{destination, verifiedAt};
}

bool VerifiedSampleCopy::matches(const QString& source, const QString& copy, bool verifyArchiveMetadata,
                                 const CancellationToken& token, CopySystem& system) {
    const OpenedFile first = openLocal(source);
    const OpenedFile second = openLocal(copy);
    const bool equal = digest(first.file.get(), first.path, token, system) ==
                       digest(second.file.get(), second.path, token, system);
    if (equal && verifyArchiveMetadata) {
        verifyMetadata(first.file.get(), second.file.get(), token, system);
    }
    return equal;
}

bool VerifiedSampleCopy::contentsMatch(const QString& source, const QString& copy, const CancellationToken& token) {
    return matches(source, copy, false, token);
}

} // namespace veldmark
