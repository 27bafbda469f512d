// The record of one verified copy of a document into another folder, and the flow it carries: the copy made
// and proven (or one already there proven), the source set aside under a hidden name beside itself once the
// copy is proven, and put back on request. Each record is one JSON file in a records folder.
// Thread rules: a plain value; copy it freely. Its operations block and may run on any thread; those on one
// records folder run one at a time in the process (see lock()), each saving the record itself when it changed.
#pragma once

#include "engine/copies/CopySystem.h"
#include "engine/core/CancellationToken.h"
#include "engine/core/Date.h"
#include "engine/core/FolderLock.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

namespace veldmark {

struct ArchiveCopy {
    // What a regular file was, by a status taken without following a link.
    struct Identity {
        quint64 device = 0; // st_dev, all of it
        quint64 inode = 0;
        qint64 changedSeconds = 0;
        qint64 changedNanoseconds = 0;

        // Device and inode alone: the same file, whatever renames changed its change time.
        bool sameFile(const Identity& other) const { return device == other.device && inode == other.inode; }
        friend bool operator==(const Identity&, const Identity&) = default;

        // The identity of the file at `path`; nullopt when nothing is there. Throws SystemError when the status
        // cannot be taken, FileError 259 when the item is not a regular file (a folder, a link, anything else).
        static std::optional<Identity> readIfPresent(const QString& path);
    };

    QUuid id;
    QString source;    // the document, as given when the record was made
    QString directory; // the destination folder, canonical
    Date startedAt;
    std::optional<Date> verifiedAt;         // the copy was last proven equal to the source
    std::optional<Date> metadataVerifiedAt; // set with verifiedAt, to the same instant
    std::optional<Identity> sourceIdentity;
    std::optional<Identity> targetIdentity;
    std::optional<bool> sourceStaged; // true while set aside, false once put back, absent before

    // The hidden name of a source set aside: this prefix and the record's id, beside the source.
    static inline const QString kStagedPrefix = QStringLiteral(".veldmark-original-");
    // A record file holds at most this much.
    static constexpr qint64 kRecordLimit = qint64(1) << 20;

    ArchiveCopy() = default;
    // A new record (not saved yet) for copying the file `source` into the folder `directory`. Throws
    // canonicalDirectory's errors for `directory`, FileError 260 when nothing is at `source`, the identity's
    // errors, SystemError when the destination's free space cannot be read, and FileError 640 when it is
    // smaller than the source's size (equal passes, as does a volume that does not say).
    ArchiveCopy(const QString& source, const QString& directory, CopySystem& system = CopySystem::posix());

    // Where the copy lives: `directory` with the source's name.
    QString target() const;
    // Where the source lies while it is set aside.
    QString stagedSource() const;
    // Both identities and the metadata proof are there (staged or not).
    bool canStageSource() const { return sourceIdentity && targetIdentity && metadataVerifiedAt; }

    // The application's records folder: "Veldmark/ArchiveCopies" in the data folder.
    static QString standardFolder();
    // The lock of a records folder: each operation below takes it, and a caller that reads a record and acts on
    // it (or lists and reconciles) holds it across both, so no other writer saves a stale record in between.
    static FolderLock::Lock lock(const QString& folder);

    // Writes "<ID>.json" atomically, creating the folder (0700) when it is missing. Throws SystemError.
    void save(const QString& folder, CopySystem& system = CopySystem::posix()) const;
    // Every record of the folder, newest first; empty when the folder does not exist. The first file that
    // cannot be read or decoded fails the whole listing with its error: SystemError, FileError 256 (not a
    // regular file), FileError 263 (over kRecordLimit), DecodingError.
    static QList<ArchiveCopy> records(const QString& folder);
    // The record `id` as its file holds it now. Throws FileError 260 when there is none, FileError 259 when
    // the file names another record, and the listing's errors for its file.
    static ArchiveCopy record(const QUuid& id, const QString& folder);

    // What a sheet lists: the records (only those of `source` when given, compared as text), each reconciled in
    // turn under the folder's lock. A record that cannot be reconciled stays listed as it was read, and
    // its source path, " · " and the error's message go to `problems`, in listing order.
    struct Listing {
        QList<ArchiveCopy> records;
        QStringList problems;
    };
    // Throws what records() throws.
    static Listing list(const QString& folder, const std::optional<QString>& source = std::nullopt,
                        CopySystem& system = CopySystem::posix());
    // Holds the folder's lock, reads the record `id` afresh and runs `operation` on it. Throws what record()
    // and `operation` throw.
    static void update(const QUuid& id, const QString& folder, const std::function<void(ArchiveCopy&)>& operation);

    // --- the flow; each saves the record itself whenever it changed it ---
    // Checks the source is still what the record saw, opens the recorded destination folder with no link
    // followed, and once the opened source proves to be the recorded file and the target's name is free, saves
    // the record (so an interrupted copy is known) and clears temporaries crashed copies left there. Then
    // copies and proves the file with its metadata into the folder held open, and records the copy. Throws
    // FileError 260 and 259 for a missing or changed source, 259 for a destination folder that a link or
    // another folder took the place of, SystemError EEXIST when the target's name is taken (all these before
    // anything is saved), VerifiedSampleCopy::restore's errors (the record stays as first saved), the
    // identity's errors and SystemError of a save.
    void copy(const QString& folder, const CancellationToken& token = CancellationToken::none(),
              CopySystem& system = CopySystem::posix());
    // Proves a copy already at target() by contents and metadata, and records it with its identity. Throws
    // FileError 260 when the source or the copy is missing, 259 when either is not what the record saw or
    // changed during the proof or the contents differ, and the metadata failure of the proof.
    void verifyExistingTarget(const QString& folder, const CancellationToken& token = CancellationToken::none(),
                              CopySystem& system = CopySystem::posix());
    // Brings `sourceStaged` in line with the disk. Throws the identity's errors, FileError 259 when something
    // else lies under the staged name, and SystemError of a save.
    void reconcile(const QString& folder, CopySystem& system = CopySystem::posix());
    // Proves the copy once more and sets the source aside under its staged name. Throws FileError 259 when the
    // record is not ready or a file is not what it saw, 260 when one is missing, the proof's errors, and
    // SystemError (EEXIST: the staged name is taken; nothing is replaced).
    void stageSource(const QString& folder, const CancellationToken& token = CancellationToken::none(),
                     CopySystem& system = CopySystem::posix());
    // Puts the staged source back under its own name and records its new identity. Throws FileError 260 when
    // it is not staged, SystemError (EEXIST: a file has the source's name again; both stay as they are).
    void restoreSource(const QString& folder, CopySystem& system = CopySystem::posix());

    friend bool operator==(const ArchiveCopy&, const ArchiveCopy&) = default;

private:
    // Renames `from` to `to` within the source's folder, held open, once `from` proves to be `matching`;
    // syncs the folder.
    void renameSource(const QString& from, const QString& to, const Identity& matching, CopySystem& system) const;
    void reconcileLocked(const QString& folder, CopySystem& system);
};

// The compact record text, keys in the record's order.
QByteArray encodeArchiveCopy(const ArchiveCopy& record);
// Throws DecodingError for a missing required key, a value of the wrong type or a URL that is not a file URL.
ArchiveCopy archiveCopyFromJson(const QJsonObject& object);

} // namespace veldmark
