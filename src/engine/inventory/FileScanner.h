// The level scanner: reads one folder level of a source and merges it into the previous snapshot.
// Thread rules: stateless and blocking; run on a background task.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/FileSystem.h"
#include "engine/inventory/FileInventory.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/stat.h>

namespace veldmark::FileScanner {

// The canonical form of a chosen folder: links resolved, absolute.
// Throws the lstat error, FileError 262 when not a folder, FileError 258 when not representable,
// SystemError from realpath.
QString canonicalDirectory(const QString& path);

// Reads level `path` ("" for the root) of the source at `root` and merges it into `previous`.
// Throws FileError 258 for a malformed path, 262 for a component that is not a plain folder,
// the file-system error of the root or the target, and Cancelled.
FileInventory scanLevel(const QString& root, const QString& path,
                        const std::optional<FileInventory>& previous,
                        const CancellationToken& token = CancellationToken::none());

// One pass over levels of one source: the root is made canonical and opened once, and every level is opened
// beneath it in one step that follows no link, so reading many levels costs no walk from "/" each.
// Thread rules: one reader per task; it holds a descriptor until destroyed.
class LevelReader {
public:
    // Throws what canonicalDirectory throws, and the error of opening the root.
    explicit LevelReader(const QString& root);
    // The canonical root.
    const QString& root() const { return m_root; }
    // scanLevel on the held root; `gone`, when given, receives the sub-folders of `path` that `previous` (with
    // a level map) held and the level no longer has, in no particular order.
    FileInventory scanLevel(const QString& path, const std::optional<FileInventory>& previous,
                            const CancellationToken& token = CancellationToken::none(),
                            QStringList* gone = nullptr) const;

private:
    QString m_root;
    QString m_rootPrefix; // the root and a "/" ("/" alone for the file-system root)
    FileSystem::UniqueFd m_rootFd;
};

// Folder extensions (lower case) that make a folder a package: listed as one item, never entered.
const QSet<QString>& packageExtensions();
// Whether a folder called `name` is a package (its extension compared case-insensitively).
bool isPackageName(const QString& name);

// What one level read found; internal to scanLevel, declared for its tests.
struct Batch {
    QList<FileEntry> entries;
    QStringList directories; // relative paths of the sub-folders met
    QList<ScanIssue> issues;
};
// Records the regular file at `filePath` with its lstat record `st` (nullptr when lstat failed) into `batch`;
// a file not below the canonical `root` adds the issue "无法确定相对路径" instead.
void append(const QString& filePath, const struct stat* st, const QString& root, Batch& batch);

// Loaded levels to read again after the file system reported `changed` absolute paths (nullopt: all).
QStringList loadedLevelsAffected(const std::optional<QSet<QString>>& changed, const QString& root,
                                 const std::optional<FileInventory>& snapshot);

// Whether the file on disk is still the one `entry` was made from (regular, local, same change time).
bool matchesScan(const FileEntry& entry);
// One entry with its document set. `root` must be canonical. Throws only Cancelled.
FileEntry indexDocument(const FileEntry& entry, const QString& root,
                        const CancellationToken& token = CancellationToken::none());

} // namespace veldmark::FileScanner
