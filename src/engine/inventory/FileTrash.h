// Moves of scanned files to the Trash, each only after the file at the rebuilt location proves to be the very
// file that was scanned. The check and the move act on one held parent folder, so a folder swapped for a link
// in between cannot redirect the move.
// Thread rules: stateless and blocking; run on a background task.
#pragma once

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/inventory/FileInventory.h"

#include <QList>
#include <QString>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>

namespace veldmark::FileScanner {

class TrashError : public Error {
public:
    enum class Kind { fileChanged, identityUnavailable };
    explicit TrashError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

struct TrashBatch {
    struct Move {
        FileEntry entry;
        std::optional<QString> destination; // where the file now lies in the Trash
    };
    struct Failure {
        FileEntry entry;
        QString message;
        bool fileChanged = false; // exactly when the error was TrashError::Kind::fileChanged
    };
    QList<Move> moved;       // in the order of the request
    QList<Failure> failures; // in the order of the request
};

// A checked file: its folder held open, its name there and its lstat record at the time of the check.
struct HeldFile {
    QString path;
    FileSystem::UniqueFd parent;
    QString name;
    struct stat status {};
};

// Where files go: the platform's Trash. Implementations move `file.name` out of `file.parent` by descriptor.
class Trash {
public:
    virtual ~Trash() = default;
    // Moves the held file into the Trash; returns its new path when known. Throws the platform's error.
    virtual std::optional<QString> trashItem(const HeldFile& file) = 0;
};

// The checked location of `entry` below `root`: rebuilt from the canonical folder and the relative path,
// never taken from `entry.url`. Throws canonicalDirectory's errors, FileError 514 for a malformed relative
// path, FileError 513 (with the rebuilt path) when it differs from the recorded one or a folder on the way is
// not canonical, SystemError when the file cannot be examined, and TrashError.
QString validatedTrashURL(const FileEntry& entry, const QString& root);
// The same checks, keeping the file's folder open for a move from it.
HeldFile validatedTrashFile(const FileEntry& entry, const QString& root);

// validatedTrashFile for many records of one pass below one root: the root is resolved once, and each folder
// is checked and opened once and then held for the records after it. A folder replaced during the pass is
// still the one held, never what now stands at its path; whoever acts on a file later proves it again.
class TrashCheck {
public:
    // Throws canonicalDirectory's errors.
    explicit TrashCheck(const QString& root);
    HeldFile validated(const FileEntry& entry);

private:
    static constexpr std::size_t kHeldFolders = 64;
    QString m_root;
    FileSystem::UniqueFd m_rootFd;
    std::unordered_map<QString, FileSystem::UniqueFd> m_folders; // by path below the root, "" for the root
};

// Validates, then moves the file into `trash`; returns its place in the Trash when known. Throws the
// validation error or the error of the move.
std::optional<QString> moveToTrash(const FileEntry& entry, const QString& root, Trash& trash);
// Tries every record in order; never throws and never stops early.
TrashBatch moveToTrash(const QList<FileEntry>& entries, const QString& root, Trash& trash);

} // namespace veldmark::FileScanner
