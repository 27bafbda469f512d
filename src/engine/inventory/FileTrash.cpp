/*
 * Proves that a recorded file is still the same one on disk, then hands it to a Trash. Each check
 * rebuilds the path from the canonical root, opens the parent folder without following links and
 * compares the identity made from volume and inode. The free functions build a new TrashCheck per
 * file, while a caller that keeps one TrashCheck reuses its root and folder descriptors across
 * records.
 */
#include "engine/inventory/FileTrash.h"

#include "engine/core/TextRules.h"
#include "engine/inventory/FileScanner.h"

#include <cerrno>
#include <fcntl.h>

namespace veldmark::FileScanner {

namespace {

QString describe(TrashError::Kind kind) {
    switch (kind) {
    case TrashError::Kind::fileChanged:
        return QStringLiteral(
            "文件可能已被替换，或清单缺少身份记录。重新扫描后，请核对文件再决定是否移到回收站。");
    case TrashError::Kind::identityUnavailable:
        break;
    }
    return QStringLiteral("此位置未提供可核对的文件身份，无法通过清单移到回收站。");
}

// Composed and decomposed spellings of one name, such as é as one or two code points, count as
// equal.
bool samePath(const QString& a, const QString& b) {
    return a == b || TextRules::nfc(a) == TextRules::nfc(b);
}

} // namespace

TrashError::TrashError(Kind kind) : Error(describe(kind)), m_kind(kind) {}

HeldFile validatedTrashFile(const FileEntry& entry, const QString& root) {
    return TrashCheck(root).validated(entry);
}

TrashCheck::TrashCheck(const QString& root) : m_root(canonicalDirectory(root)) {}

HeldFile TrashCheck::validated(const FileEntry& entry) {
    const QStringList parts = entry.relativePath.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        // An empty relative path splits into one empty part, so it fails here, as do "/a", "a//b"
        // and "a/".
        if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..") ||
            part.contains(QChar(u'\0'))) {
            throw FileError(FileError::WriteInvalidFileName, QString());
        }
    }

    const QString candidate =
        (m_root == QStringLiteral("/") ? m_root : m_root + QLatin1Char('/')) + entry.relativePath;
    if (!samePath(candidate, entry.url)) {
        throw FileError(FileError::WriteNoPermission, candidate);
    }
    const qsizetype slash = candidate.lastIndexOf(QLatin1Char('/'));
    // For "a/b.txt" this is 7 - 5 - 1 = 1, giving "a"; for "b.txt" it is -1, giving "" for the
    // root itself.
    const qsizetype folderLength = entry.relativePath.size() - parts.last().size() - 1;
    const QString folder = folderLength > 0 ? entry.relativePath.left(folderLength) : QString();

    HeldFile held;
    held.path = candidate;
    held.name = parts.last();
    auto found = m_folders.find(folder);
    if (found == m_folders.end()) {
        if (m_folders.size() >= kHeldFolders) {
            m_folders.clear(); // descriptors are few; records come mostly folder by folder
        }
        // A slash at 0 means a file directly under "/", where left(0) would give an empty path.
        const QString parent = slash == 0 ? QStringLiteral("/") : candidate.left(slash);
        if (!samePath(canonicalDirectory(parent), parent)) {
            throw FileError(FileError::WriteNoPermission, candidate);
        }
        // From here on everything happens relative to the folder held open: a link put in place of a folder
        // after the check above makes the walk fail instead of leading elsewhere.
        try {
            if (!m_rootFd.valid()) {
                m_rootFd = FileSystem::openDirectoryNoFollow(m_root);
            }
            FileSystem::UniqueFd opened =
                FileSystem::openDirectoryChain(m_rootFd.get(), parts.mid(0, parts.size() - 1));
            found = m_folders.emplace(folder, std::move(opened)).first;
        } catch (const SystemError& error) {
            // These codes mean that a folder on the way vanished or is no longer a plain folder,
            // so they are reported as a location mismatch; other errors pass through unchanged.
            if (error.errnum() == ELOOP || error.errnum() == ENOTDIR || error.errnum() == ENOENT) {
                throw FileError(FileError::WriteNoPermission, candidate);
            }
            throw;
        }
    }
    // The result gets its own duplicate, so it stays usable after the cache above is cleared or
    // the TrashCheck is destroyed.
    held.parent = FileSystem::UniqueFd(::fcntl(found->second.get(), F_DUPFD_CLOEXEC, 0));
    if (!held.parent.valid()) {
        throwErrno(errno, candidate);
    }
    // Looks the name up in the held folder, not by path; a link in the file's place is examined
    // itself and then fails the regular-file test.
    if (::fstatat(held.parent.get(), FileSystem::encode(held.name).constData(), &held.status,
                  AT_SYMLINK_NOFOLLOW) != 0) {
        throwErrno(errno, candidate);
    }
    if (!S_ISREG(held.status.st_mode)) {
        throw TrashError(TrashError::Kind::fileChanged);
    }
    const std::optional<QString> identity =
        filesystemIdentity(volumeIdentifier(held.status.st_dev), static_cast<quint64>(held.status.st_ino));
    if (!identity) {
        throw TrashError(TrashError::Kind::identityUnavailable);
    }
    // A record without an identity cannot be matched, so it is treated like a replaced file.
    if (!entry.filesystemID || *entry.filesystemID != *identity) {
        throw TrashError(TrashError::Kind::fileChanged);
    }
    return held;
}

QString validatedTrashURL(const FileEntry& entry, const QString& root) {
    return validatedTrashFile(entry, root).path;
}

std::optional<QString> moveToTrash(const FileEntry& entry, const QString& root, Trash& trash) {
    const HeldFile held = validatedTrashFile(entry, root);
    return trash.trashItem(held);
}

TrashBatch moveToTrash(const QList<FileEntry>& entries, const QString& root, Trash& trash) {
    TrashBatch batch;
    for (const FileEntry& entry : entries) {
        try {
            // Each record is checked just before its own move, so a repeated record whose file has
            // already left the folder ends in failures with fileChanged false.
            batch.moved.append({entry, moveToTrash(entry, root, trash)});
        } catch (const std::exception& error) {
            const auto* trashError = dynamic_cast<const TrashError*>(&error);
            batch.failures.append({entry, errorMessage(error),
                                   trashError && trashError->kind() == TrashError::Kind::fileChanged});
        }
    }
    return batch;
}

} // namespace veldmark::FileScanner
