// The move journal shared by archiving and batch rename: batches of planned moves inside one scanned folder,
// each kept as one JSON file, carried out one proven exclusive rename at a time, resumed and undone.
// Thread rules: a small value with no state beyond its folder; operations block and may run on any thread.
// Operations on one journal folder run one at a time in the process (see lock()).
#pragma once

#include "engine/archive/ArchiveBatch.h"
#include "engine/core/CancellationToken.h"
#include "engine/core/FileSystem.h"
#include "engine/core/FolderLock.h"
#include "engine/inventory/FileInventory.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace veldmark {

class ArchiveSystem;
struct RenameRule;

class ArchiveJournal {
public:
    // `system` defaults to the real system calls.
    explicit ArchiveJournal(QString directory, std::shared_ptr<ArchiveSystem> system = nullptr);

    // The application's two journals: "Veldmark/Archive" and "Veldmark/Renames" in the data folder.
    static ArchiveJournal archive();
    static ArchiveJournal renames();

    const QString& directory() const { return m_directory; }

    // Whether the entry counts as a document to archive: one of the document extensions (any letter case),
    // and no component of its relative path hidden or a dependency or build folder. Touches no file.
    static bool isDocument(const FileEntry& entry);

    // Holds this journal folder's lock: every operation takes it, so a caller that lists and reconciles
    // holds it across both and no run on the same folder interleaves. Re-entrant on one thread. Taking it
    // removes the temporaries of crashed writes older than the folder's newest record.
    using Lock = FolderLock::Lock;
    Lock lock() const;

    // Paths and names compare as text under canonical equivalence (NFC); files are still addressed by the
    // stored text exactly.
    static QString textKey(const QString& text);
    static bool sameText(const QString& a, const QString& b);

    // --- the folder ---
    // Every batch in the folder, newest first (equal times in listing order). Creates a missing folder
    // (0700). Throws the folder's SystemError, or the read or DecodingError of the first bad file.
    QList<ArchiveBatch> batches() const;
    // Writes `batch` to "<ID>.json" atomically, creating the folder. Throws SystemError.
    void persist(const ArchiveBatch& batch) const;

    // --- planning; reads only ---
    // A batch moving the documents among `entries` into `folder` (relative to `root`, "" for the root
    // itself), each with its identity. Throws canonicalDirectory's errors for `root`, and ArchiveError
    // invalidPath or SystemError when `folder` is not a real folder below it. A file that cannot be
    // identified (a cancelled token included) becomes a failed item; planning goes on.
    ArchiveBatch preview(const QString& root, const QList<FileEntry>& entries, const QString& folder,
                         const CancellationToken& token = CancellationToken::none()) const;
    // What stands in the way of moving `item` of `batch`, or nullopt. Never throws.
    std::optional<QString> conflict(const ArchiveBatch& batch, const ArchiveBatch::Item& item) const;
    // A batch renaming every entry by `rule` within its own folder (every file, document or not), in list
    // order. Unchanged names are unselected ready items without identity; a file whose new name is invalid,
    // that is not local, has been replaced since the scan, cannot be read, or whose new name is taken or
    // shared (letter case ignored) becomes a failed item. Throws canonicalDirectory's errors for `root` and
    // Cancelled once `token` is cancelled (checked before every file and every chunk).
    ArchiveBatch previewRename(const QString& root, const QList<FileEntry>& entries, const RenameRule& rule,
                               const CancellationToken& token = CancellationToken::none()) const;

    // --- moves ---
    // Each changes `batch` in place. They throw only when the journal cannot be written or a folder
    // cannot be synced; `batch` then holds every change made so far and the file the last good write.
    // Reconciles, then moves every selected, ready item to its destination.
    void execute(ArchiveBatch& batch) const;
    // Decides items left moving or reverting by an interruption from what is on disk.
    void reconcile(ArchiveBatch& batch) const;
    // Reconciles, then moves every moved item back to its source, last first.
    void undo(ArchiveBatch& batch) const;

    // --- the conflict pass: conflict() for every item of a batch at once ---
    struct Conflicts {
        QList<std::optional<QString>> texts; // per item, in item order
        QList<qsizetype> unchecked;          // items whose answer is still the look-up of their target
    };
    // The checks that need no file, for every item; what only the disk can decide is left unchecked.
    static Conflicts plainConflicts(const ArchiveBatch& batch);
    // Answers the unchecked items from the disk, walking each target folder once. Once `token` is cancelled
    // the rest stays unchecked. Never throws; may run off the main thread.
    void lookUpConflicts(const ArchiveBatch& batch, Conflicts& conflicts,
                         const CancellationToken& token = CancellationToken::none()) const;

private:
    // The held parent folder of a relative path and the path's last component.
    struct Parent {
        FileSystem::UniqueFd folder;
        QByteArray name;
    };
    // The components of a relative path; throws ArchiveError invalidPath for an empty or hidden component
    // or a NUL, before anything is touched.
    static QStringList checkedComponents(const QString& relativePath);
    // Walks `relativePath` below `root` one folder at a time, never following a link. Throws what
    // checkedComponents() throws and SystemError from the walk.
    Parent openParent(const QString& root, const QString& relativePath) const;
    // The identity of `name` in `folder`, proven unchanged while it was read. Throws SystemError,
    // ArchiveError changed, and Cancelled before a chunk once `token` is cancelled.
    ArchiveBatch::Identity fingerprint(int folder, const QByteArray& name, const CancellationToken& token) const;
    // "目标路径已存在" when anything is at the item's destination; nullopt when nothing is. Throws the walk's
    // and the status' errors.
    std::optional<QString> destinationIssue(const ArchiveBatch& batch, const ArchiveBatch::Item& item) const;
    // The same for `name` in the open `folder`; throws the status' error.
    std::optional<QString> nameIssue(int folder, const QByteArray& name) const;
    void setup() const;

    void reconcileLocked(ArchiveBatch& batch) const;
    // Moves the items at `indices` one group at a time; backward for undo.
    void run(ArchiveBatch& batch, const QList<qsizetype>& indices, bool undo) const;
    // Proves and renames one item whose transitional state is written; sets its outcome in `batch`.
    void moveOne(ArchiveBatch& batch, qsizetype index, bool undo) const;
    std::optional<ArchiveBatch::Identity> identityAt(const QString& root, const QString& relativePath) const;

    class Writer;

    QString m_directory;
    std::shared_ptr<ArchiveSystem> m_system;
};

} // namespace veldmark
