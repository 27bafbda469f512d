// File records and the snapshot of one folder source: entries, per-file issues and the levels read so far.
// Thread rules: plain implicitly shared values; copy freely between threads.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/Date.h"
#include "engine/documents/DocumentText.h"
#include "engine/inventory/FileAvailability.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace veldmark {

// One regular file below a folder source's root. Only the level scanner makes these.
struct FileEntry {
    QString url;           // absolute path of the file below the canonical root (JSON: file URL text)
    QString relativePath;  // components below the root joined with "/"
    std::optional<qint64> size;
    std::optional<Date> modifiedAt;
    std::optional<QString> typeDescription;
    std::optional<qint64> allocatedSize;
    std::optional<QString> filesystemID;
    std::optional<FileAvailability> observedAvailability;
    std::optional<Date> changedAt;
    std::optional<DocumentText> document;

    const QString& id() const { return url; }
    QString name() const;
    FileAvailability availability() const { return observedAvailability.value_or(FileAvailability::unavailable); }
    // The reason text when the document is unavailable; nullopt otherwise.
    std::optional<QString> documentStatus() const;

    // Whether `other`, an older record, describes the same unchanged file.
    bool sameDocument(const FileEntry& other) const;
    // The excerpt of the document text around the first query term the path does not contain.
    std::optional<DocumentMatch> documentMatch(const QString& query) const;
};

// A problem with one item, collected beside a result.
struct ScanIssue {
    QString path;     // absolute file-system path
    QString message;  // shown unchanged
    friend bool operator==(const ScanIssue&, const ScanIssue&) = default;
};

struct FileInventory {
    QList<FileEntry> entries;
    QList<ScanIssue> issues;
    // Level path ("" for the root) -> relative paths of that level's immediate sub-folders.
    std::optional<QMap<QString, QStringList>> loadedDirectories;

    // Entries where every whitespace-separated term is in the path or in a section of the document text.
    QList<FileEntry> search(const QString& query) const;
    // The same snapshot with every document removed.
    FileInventory metadataOnly() const;
    // True when some entry of a supported extension has no document yet.
    bool needsDocumentIndexing() const;

    // Document text carried over from `previous` for provably unchanged files. Throws Cancelled.
    FileInventory reusingDocuments(const std::optional<FileInventory>& previous,
                                   const CancellationToken& token = CancellationToken::none()) const;
    // Document text extracted where missing. Throws the root's canonicalDirectory errors and Cancelled.
    FileInventory indexingDocuments(const QString& root,
                                    const CancellationToken& token = CancellationToken::none()) const;
};

// Checkpoint of a resumable whole-folder scan: never created, only read and carried.
struct ScanProgress {
    QString root; // absolute path (JSON: file URL text)
    bool indexDocumentText = false;
    QStringList pending;
    QList<FileEntry> entries;
    QList<ScanIssue> issues;
};

QJsonObject toJson(const FileEntry& entry);
FileEntry fileEntryFromJson(const QJsonObject& object);
QJsonObject toJson(const ScanIssue& issue);
ScanIssue scanIssueFromJson(const QJsonObject& object);
QJsonObject toJson(const FileInventory& inventory);
FileInventory fileInventoryFromJson(const QJsonObject& object);
QJsonObject toJson(const ScanProgress& progress);
ScanProgress scanProgressFromJson(const QJsonObject& object);

// The identity text "<volume>:<file id>"; nullopt when either part is missing.
std::optional<QString> filesystemIdentity(const std::optional<QString>& volume, std::optional<quint64> fileId);
// The volume part of identities on the device `dev`: the file system's UUID where the mount has one,
// else "dev:<st_dev>". Cached per device.
QString volumeIdentifier(dev_t dev);


} // namespace veldmark
