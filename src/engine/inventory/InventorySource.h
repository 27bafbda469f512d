// A folder the user added: its location and bookmark, the volume it was on, the last snapshot, scan times,
// change history, own collections and switches. Stored as one JSON payload per source.
// Thread rules: plain value; copies are independent. The operations that reach the file system go through a
// FolderLocator and may run on any thread.
#pragma once

#include "engine/core/Date.h"
#include "engine/core/SharedMap.h"
#include "engine/inventory/FileInventory.h"
#include "engine/inventory/FileScanner.h"
#include "engine/inventory/InventoryChange.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>
#include <exception>
#include <optional>

namespace veldmark {

// What a folder source needs of the platform: bookmarks and volumes. The Linux form is
// platform/FolderBookmark; tests pass fakes. Every member may throw the platform's error unchanged.
class FolderLocator {
public:
    struct Resolved {
        QString path;       // where the folder is now
        bool stale = false; // found, but the bookmark should be renewed
    };
    struct Volume {
        std::optional<QString> root; // mount point of the volume holding the folder
        std::optional<QString> uuid; // that volume's UUID text, when it has one
    };
    struct MountedVolume {
        QString root;
        std::optional<QString> uuid;
    };

    virtual ~FolderLocator() = default;
    virtual QByteArray makeBookmark(const QString& path) const = 0;
    virtual Resolved resolveBookmark(const QByteArray& bookmark) const = 0;
    virtual Volume volume(const QString& path) const = 0;
    // The mounted volumes; nullopt when the list cannot be obtained.
    virtual std::optional<QList<MountedVolume>> mountedVolumes() const = 0;
};

// Level path ("" for the root) -> when that level was last scanned. Kept in shared blocks, so a source
// copied for a scan and given one level's time shares the times of every other level.
using LevelTimes = SharedMap<QString, Date>;

class InventorySource {
public:
    QUuid id;
    QString directory;   // absolute path (JSON: file URL text)
    QByteArray bookmark; // JSON: Base64
    std::optional<FileInventory> snapshot;
    std::optional<Date> scannedAt;
    std::optional<LevelTimes> loadedAt;
    std::optional<QList<InventoryChange>> changes; // oldest first
    std::optional<ScanProgress> checkpoint;        // only ever carried, never made
    // Collection name -> relative paths of its members.
    std::optional<QMap<QString, QSet<QString>>> collections;
    std::optional<bool> scanPaused;

    // The record of a newly added folder: a new id, a bookmark and the folder's volume.
    // Throws the locator's error; then no record is made.
    static InventorySource create(const QString& directory, const FolderLocator& locator);

    // Finds the folder through the bookmark. When a volume UUID was recorded the folder must still be on that
    // volume, else throws DatabaseError "当前目录所在的卷与原授权卷不一致。". Throws the locator's error.
    FolderLocator::Resolved resolve(const FolderLocator& locator) const;

    // Stores a resolved location; with `renewBookmark`, first a new bookmark and the volume of `path`.
    // Throws the locator's error: after a failed volume read the new bookmark stays and `directory` does not
    // change.
    void updateDirectory(const QString& path, bool renewBookmark, const FolderLocator& locator);

    // The text to show when resolving or reading the folder failed with `error`; never fails.
    QString availabilityMessage(const std::exception& error, const FolderLocator& locator) const;

    // Reads level `path` again with `reader` at `now`: the snapshot takes the level's records (with the text
    // of provably unchanged documents carried over when the source indexes text), the change lines against
    // the level's last reading are added, the level's time is set and the times of levels gone with the pass
    // go. Costs the level, not the snapshot. Throws the reader's errors and Cancelled.
    void readLevel(const FileScanner::LevelReader& reader, const QString& path, Date now,
                   const CancellationToken& token);

    // Stores the switch and clears the checkpoint; switching off drops every document text of the snapshot.
    void setDocumentSearch(bool enabled);
    bool indexesDocumentText() const { return m_documentSearchEnabled.value_or(false); }

    std::optional<QString> volumeRoot() const { return m_volumeRoot; }
    std::optional<QString> volumeUUID() const { return m_volumeUUID; }
    std::optional<bool> documentSearchEnabled() const { return m_documentSearchEnabled; }

private:
    std::optional<QString> m_volumeRoot; // absolute path (JSON: file URL text)
    std::optional<QString> m_volumeUUID;
    std::optional<bool> m_documentSearchEnabled;

    friend QJsonObject toJson(const InventorySource& source);
    friend QByteArray encodePayload(const InventorySource& source);
    friend InventorySource decodePayload(const QByteArray& payload);
    friend InventorySource inventorySourceFromJson(const QJsonObject& object);
};

// Compact JSON keyed by field names; absent values left out.
QJsonObject toJson(const InventorySource& source);
// The bytes of Json::compact(toJson(source)), written as they go: the whole source in one text, as stores
// before the levels were kept apart held it. Any thread.
QByteArray encodePayload(const InventorySource& source);
// The record of a stored payload: the same record, or the same DecodingError, as
// inventorySourceFromJson(Json::parseObject(payload)) gives, read in one pass without a document. A payload
// with kPayloadRoom bytes allocated after its end is read in place, any other is copied first. Any thread.
InventorySource decodePayload(const QByteArray& payload);
inline constexpr qsizetype kPayloadRoom = 64;
// The records of one level's stored text (encodeLevelEntries), or the same DecodingError, as the document
// reader gives for the array; read in place like a payload. `expected`: how many records the text probably
// holds, so the list is made at its size at once. Any thread.
QList<FileEntry> decodeLevelEntries(const QByteArray& payload, qsizetype expected = 0);
// A JSON array of strings, as the document reader reads it. Throws DecodingError.
QStringList decodeStringArray(const QByteArray& payload);
// Throws DecodingError when "id", "directory" or "bookmark" is missing or mistyped, or a nested record is
// unreadable. Optional keys that are missing or null read as absent; other keys are ignored.
InventorySource inventorySourceFromJson(const QJsonObject& object);

} // namespace veldmark
