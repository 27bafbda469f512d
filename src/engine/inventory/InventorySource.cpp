/*
 * Builds, updates and stores the record of one scanned folder. A bookmark and a volume identity
 * are taken together when the record is made; resolving follows the bookmark and then holds the
 * volume found there against the recorded one. Reading a level works on local copies of the
 * snapshot and times and assigns them at the end, so a scan that throws leaves the record as it
 * was. The JSON object form, the direct byte writer and the JSON reader at the end share one set
 * of keys, so a field added to one needs its match in the others.
 */
#include "engine/inventory/InventorySource.h"

#include "engine/core/DatabaseError.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/JsonWriter.h"
#include "engine/inventory/InventoryChange.h"

#include <QJsonArray>
#include <algorithm>
#include <cerrno>

namespace veldmark {

namespace {

// Looks at the error's dynamic type, since callers hold only a std::exception: a FileError counts
// by its own code, a SystemError by errno, where both EACCES and EPERM mean refusal. Any other
// type answers false.
bool refusesAccess(const std::exception& error) {
    if (const auto* file = dynamic_cast<const FileError*>(&error)) {
        return file->code() == FileError::ReadNoPermission;
    }
    if (const auto* system = dynamic_cast<const SystemError*>(&error)) {
        return system->errnum() == EACCES || system->errnum() == EPERM;
    }
    return false;
}

// The recorded volume is known to be absent from the mounted ones.
bool volumeMissing(const std::optional<QString>& volumeRoot, const std::optional<QString>& volumeUUID,
                   const FolderLocator& locator) {
    // With no recorded root there is nothing to look for, and a folder on "/" is on a volume that
    // is mounted whenever the program runs. Both paths are standardized, so a differing spelling
    // of the same mount point does not matter.
    if (!volumeRoot || FileSystem::standardize(*volumeRoot) == QStringLiteral("/")) {
        return false;
    }
    std::optional<QList<FolderLocator::MountedVolume>> mounted;
    try {
        mounted = locator.mountedVolumes();
    } catch (const std::exception&) {
        // A list that cannot be read proves nothing about the volume, so a failure here counts as
        // "not known to be missing". This also keeps the error from escaping through
        // availabilityMessage.
        return false;
    }
    if (!mounted) {
        return false;
    }
    const QString root = FileSystem::standardize(*volumeRoot);
    // An empty list makes none_of true, so the volume then counts as missing.
    return std::none_of(mounted->begin(), mounted->end(), [&](const FolderLocator::MountedVolume& volume) {
        // A recorded UUID decides alone: the same volume mounted at another place is still
        // present, while another volume at the old mount point, or one without a UUID, is no
        // match. The mount point is compared only when no UUID was recorded.
        if (volumeUUID) {
            return volume.uuid && *volume.uuid == *volumeUUID;
        }
        return FileSystem::standardize(volume.root) == root;
    });
}

} // namespace

InventorySource InventorySource::create(const QString& directory, const FolderLocator& locator) {
    InventorySource source;
    source.id = QUuid::createUuid();
    source.directory = directory;
    source.bookmark = locator.makeBookmark(directory);
    const FolderLocator::Volume volume = locator.volume(directory);
    source.m_volumeRoot = volume.root;
    source.m_volumeUUID = volume.uuid;
    return source;
}

FolderLocator::Resolved InventorySource::resolve(const FolderLocator& locator) const {
    const FolderLocator::Resolved resolved = locator.resolveBookmark(bookmark);
    // Without a recorded UUID there is nothing to compare, so the bookmark's answer stands and the
    // volume is not asked for.
    if (!m_volumeUUID) {
        return resolved;
    }
    const FolderLocator::Volume volume = locator.volume(resolved.path);
    // Both sides are optionals: a folder now on a volume that reports no UUID differs from the
    // recorded one and is refused too.
    if (volume.uuid != m_volumeUUID) {
        throw DatabaseError(QStringLiteral("当前目录所在的卷与原授权卷不一致。"));
    }
    return resolved;
}

void InventorySource::updateDirectory(const QString& path, bool renewBookmark, const FolderLocator& locator) {
    if (renewBookmark) {
        bookmark = locator.makeBookmark(path);
        const FolderLocator::Volume volume = locator.volume(path);
        // Root and UUID are set only after the volume call has returned, so the two describe the
        // same volume even when that call throws.
        m_volumeRoot = volume.root;
        m_volumeUUID = volume.uuid;
    }
    directory = path;
}

QString InventorySource::availabilityMessage(const std::exception& error,
                                             const FolderLocator& locator) const {
    // Asked before the error is looked at, because an absent volume explains the failure better
    // than whatever error it led to.
    if (volumeMissing(m_volumeRoot, m_volumeUUID, locator)) {
        return QStringLiteral("原件所在的卷未挂载。");
    }
    const QString description = errorMessage(error);
    if (refusesAccess(error)) {
        return QStringLiteral("系统拒绝访问该目录。") + description;
    }
    return description;
}

void InventorySource::setDocumentSearch(bool enabled) {
    m_documentSearchEnabled = enabled;
    // Cleared on every call, even when the switch keeps its value.
    checkpoint.reset();
    // Switching on leaves the present records as they are; only switching off rewrites the
    // snapshot.
    if (!enabled && snapshot) {
        snapshot = snapshot->metadataOnly();
    }
}

void InventorySource::readLevel(const FileScanner::LevelReader& reader, const QString& path, Date now,
                                const CancellationToken& token) {
    const std::optional<FileInventory>& previous = snapshot; // replaced only at the end
    QStringList gone;
    FileInventory scanned = reader.scanLevel(path, previous, token, &gone);
    // A working copy: the member keeps its old times until the scan, the comparison and the
    // document reuse have succeeded.
    LevelTimes times = loadedAt.value_or(LevelTimes());
    if (previous && previous->loadedDirectories()) {
        // A pass drops the levels at and below the sub-folders of `path` that are gone, and only those.
        for (const QString& folder : gone) {
            times.remove(folder);
            // The range covers the keys that start with the folder and a slash. For a gone folder
            // "a" it takes "a/b" and "a/b/c" but leaves "a.b" and "ab", which sort before and
            // after it.
            times.removeRange(folder + QLatin1Char('/'), folder + QLatin1Char('0')); // '0' follows '/'
        }
    } else {
        // The first pass over levels: times of levels it does not hold mean nothing.
        const auto levels = scanned.loadedDirectories();
        for (const QString& level : times.keys()) {
            // When the scanned snapshot names no levels, every old time goes.
            if (!levels || !levels->contains(level)) {
                times.remove(level);
            }
        }
    }
    // The level's time is set and the one it had read in the same search; neither step above touches it.
    std::optional<Date> readBefore;
    const std::pair<QString, Date> read{path, now};
    times.adjust(&read, &read + 1, [](const std::pair<QString, Date>& item) -> const QString& { return item.first; },
                 [&](const std::pair<QString, Date>& item, const Date* held) {
                     if (held) {
                         // Stays empty when the level has no earlier time; the comparison below is
                         // then skipped and no change lines arise.
                         readBefore = *held;
                     }
                     return std::optional<Date>(item.second);
                 });
    // Must run before the next statement, which may move `scanned` away, and while `previous`
    // still refers to the old snapshot.
    const QList<InventoryChange> lines =
        previous && readBefore ? InventoryChange::compare(*previous, scanned, *readBefore, now) : QList<InventoryChange>();
    FileInventory next = indexesDocumentText() ? scanned.reusingDocuments(previous, token) : std::move(scanned);
    // The list is made only with the first line, so a source without changes keeps the member
    // absent and out of its payload. Appending keeps the oldest line first.
    if (!lines.isEmpty()) {
        if (!changes) {
            changes.emplace();
        }
        changes->append(lines);
    }
    loadedAt = std::move(times);
    // From here on `previous` refers to the new snapshot and must not be read as the old one.
    snapshot = std::move(next);
    scannedAt = now;
}

QJsonObject toJson(const InventorySource& source) {
    QJsonObject object;
    object.insert(QStringLiteral("id"), Json::uuidText(source.id));
    object.insert(QStringLiteral("directory"), Json::fileUrlText(source.directory));
    object.insert(QStringLiteral("bookmark"), Json::base64(source.bookmark));
    if (source.snapshot) {
        object.insert(QStringLiteral("snapshot"), toJson(*source.snapshot));
    }
    Json::setOptional(object, QStringLiteral("scannedAt"), source.scannedAt);
    // Presence is tested, not content: an empty map is stored as an empty object and reads back as
    // present and empty.
    if (source.loadedAt) {
        QJsonObject levels;
        for (auto it = source.loadedAt->cbegin(); it != source.loadedAt->cend(); ++it) {
            levels.insert(it.key(), it.value().seconds);
        }
        object.insert(QStringLiteral("loadedAt"), levels);
    }
    if (source.changes) {
        QJsonArray changes;
        for (const InventoryChange& change : *source.changes) {
            changes.append(toJson(change));
        }
        object.insert(QStringLiteral("changes"), changes);
    }
    if (source.checkpoint) {
        object.insert(QStringLiteral("checkpoint"), toJson(*source.checkpoint));
    }
    if (source.collections) {
        QJsonObject collections;
        for (auto it = source.collections->cbegin(); it != source.collections->cend(); ++it) {
            QStringList paths = it.value().values();
            paths.sort(); // a set has no order; sorting keeps the payload stable between saves
            collections.insert(it.key(), Json::stringArray(paths));
        }
        object.insert(QStringLiteral("collections"), collections);
    }
    Json::setOptional(object, QStringLiteral("scanPaused"), source.scanPaused);
    Json::setOptional(object, QStringLiteral("volumeRoot"), source.m_volumeRoot,
                      [](const QString& path) { return Json::fileUrlText(path); });
    Json::setOptional(object, QStringLiteral("volumeUUID"), source.m_volumeUUID);
    Json::setOptional(object, QStringLiteral("documentSearchEnabled"), source.m_documentSearchEnabled);
    return object;
}

// Repeats the conditions and value forms of toJson without building the object. Since the bytes
// must equal the compact form of toJson, a new member has to be added to both, here at its sorted
// place.
QByteArray encodePayload(const InventorySource& source) {
    QByteArray payload;
    JsonWriter writer(payload);
    // Members in the order QJsonObject keeps its keys.
    writer.beginObject();
    writer.key("bookmark");
    writer.string(Json::base64(source.bookmark));
    if (source.changes) {
        writer.key("changes");
        writer.beginArray();
        for (const InventoryChange& change : *source.changes) {
            writeJson(writer, change);
        }
        writer.endArray();
    }
    if (source.checkpoint) {
        writer.key("checkpoint");
        writeJson(writer, *source.checkpoint);
    }
    if (source.collections) {
        writer.key("collections");
        writer.beginObject();
        // QMap walks its keys in ascending order, which is the order QJsonObject would give them.
        for (auto it = source.collections->cbegin(); it != source.collections->cend(); ++it) {
            QStringList paths = it.value().values();
            paths.sort(); // a set has no order; sorting keeps the payload stable between saves
            writer.key(it.key());
            writer.beginArray();
            for (const QString& path : std::as_const(paths)) {
                writer.string(path);
            }
            writer.endArray();
        }
        writer.endObject();
    }
    writer.key("directory");
    writer.fileUrl(source.directory);
    // Tests whether the switch was ever stored, not its value, so a stored false is written as
    // false.
    if (source.m_documentSearchEnabled) {
        writer.key("documentSearchEnabled");
        writer.boolean(*source.m_documentSearchEnabled);
    }
    writer.key("id");
    writer.string(Json::uuidText(source.id));
    if (source.loadedAt) {
        writer.key("loadedAt");
        writer.beginObject();
        for (auto it = source.loadedAt->cbegin(); it != source.loadedAt->cend(); ++it) {
            writer.key(it.key());
            writer.number(it.value().seconds);
        }
        writer.endObject();
    }
    // Comes before "scannedAt" because keys sort by character code: after the shared "scan", "P"
    // (80) is less than "n" (110).
    if (source.scanPaused) {
        writer.key("scanPaused");
        writer.boolean(*source.scanPaused);
    }
    if (source.scannedAt) {
        writer.key("scannedAt");
        writer.number(source.scannedAt->seconds);
    }
    if (source.snapshot) {
        writer.key("snapshot");
        writeJson(writer, *source.snapshot);
    }
    if (source.m_volumeRoot) {
        writer.key("volumeRoot");
        writer.fileUrl(*source.m_volumeRoot);
    }
    if (source.m_volumeUUID) {
        writer.key("volumeUUID");
        writer.string(*source.m_volumeUUID);
    }
    writer.endObject();
    return payload;
}

// Fills a local record, so an error in any member leaves the caller with no half-read source.
InventorySource inventorySourceFromJson(const QJsonObject& object) {
    InventorySource source;
    source.id = Json::requireUuid(object, QStringLiteral("id"));
    source.directory = Json::pathFromFileUrl(Json::requireString(object, QStringLiteral("directory")));
    source.bookmark = Json::requireData(object, QStringLiteral("bookmark"));
    if (const auto snapshot = Json::optionalObject(object, QStringLiteral("snapshot"))) {
        source.snapshot = fileInventoryFromJson(*snapshot);
    }
    source.scannedAt = Json::optionalDate(object, QStringLiteral("scannedAt"));
    if (const auto levels = Json::optionalObject(object, QStringLiteral("loadedAt"))) {
        QMap<QString, Date> loadedAt;
        for (auto it = levels->constBegin(); it != levels->constEnd(); ++it) {
            // A level's key must hold a date: unlike the optional members, a null here is an
            // error.
            loadedAt.insert(it.key(), Json::requireDate(*levels, it.key()));
        }
        source.loadedAt = loadedAt;
    }
    if (const auto changes = Json::optionalArray(object, QStringLiteral("changes"))) {
        QList<InventoryChange> list;
        list.reserve(changes->size());
        for (const QJsonValue& value : *changes) {
            // One entry that is not an object makes the whole record unreadable; it is not
            // skipped.
            if (!value.isObject()) {
                throw DecodingError(QStringLiteral("changes"));
            }
            list.append(inventoryChangeFromJson(value.toObject()));
        }
        source.changes = list;
    }
    if (const auto checkpoint = Json::optionalObject(object, QStringLiteral("checkpoint"))) {
        source.checkpoint = scanProgressFromJson(*checkpoint);
    }
    if (const auto collections = Json::optionalObject(object, QStringLiteral("collections"))) {
        QMap<QString, QSet<QString>> map;
        for (auto it = collections->constBegin(); it != collections->constEnd(); ++it) {
            const QStringList paths = Json::requireStringList(*collections, it.key());
            // The set folds repeated paths: a stored list of "a", "a", "b" becomes two members,
            // and is written back as two.
            map.insert(it.key(), QSet<QString>(paths.cbegin(), paths.cend()));
        }
        source.collections = map;
    }
    source.scanPaused = Json::optionalBool(object, QStringLiteral("scanPaused"));
    // Stored as a file URL like "directory", so it is turned back into a path; the UUID below is
    // plain text.
    if (const auto root = Json::optionalString(object, QStringLiteral("volumeRoot"))) {
        source.m_volumeRoot = Json::pathFromFileUrl(*root);
    }
    source.m_volumeUUID = Json::optionalString(object, QStringLiteral("volumeUUID"));
    source.m_documentSearchEnabled = Json::optionalBool(object, QStringLiteral("documentSearchEnabled"));
    return source;
}

} // namespace veldmark
