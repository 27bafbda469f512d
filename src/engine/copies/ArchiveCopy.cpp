#include "engine/copies/ArchiveCopy.h"

#include "engine/copies/VerifiedSampleCopy.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/JsonWriter.h"
#include "engine/inventory/FileScanner.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace veldmark {
namespace {

const QString kId = QStringLiteral("id");
const QString kSource = QStringLiteral("source");
const QString kDirectory = QStringLiteral("directory");
const QString kStartedAt = QStringLiteral("startedAt");
const QString kVerifiedAt = QStringLiteral("verifiedAt");
const QString kMetadataVerifiedAt = QStringLiteral("metadataVerifiedAt");
const QString kSourceIdentity = QStringLiteral("sourceIdentity");
const QString kTargetIdentity = QStringLiteral("targetIdentity");
const QString kSourceStaged = QStringLiteral("sourceStaged");
const QString kDevice = QStringLiteral("device");
const QString kInode = QStringLiteral("inode");
const QString kChangedSeconds = QStringLiteral("changedSeconds");
const QString kChangedNanoseconds = QStringLiteral("changedNanoseconds");

using Identity = ArchiveCopy::Identity;

QString nameOf(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString recordPath(const QString& folder, const QUuid& id) {
    return folder + QLatin1Char('/') + Json::uuidText(id) + QStringLiteral(".json");
}

// The present identity of `path`, which must be there: FileError 260 when it is not.
Identity presentIdentity(const QString& path) {
    const std::optional<Identity> identity = Identity::readIfPresent(path);
    if (!identity) {
        throw FileError(FileError::ReadNoSuchFile, path);
    }
    return *identity;
}

// Requires the file at `path` to be there and to be `expected` (all four fields).
void requireIdentity(const QString& path, const Identity& expected) {
    if (presentIdentity(path) != expected) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
}

void writeIdentity(JsonWriter& writer, const Identity& identity) {
    writer.beginObject();
    writer.key("device");
    writer.integer(Json::storedBits(identity.device));
    writer.key("inode");
    writer.integer(Json::storedBits(identity.inode));
    writer.key("changedSeconds");
    writer.integer(identity.changedSeconds);
    writer.key("changedNanoseconds");
    writer.integer(identity.changedNanoseconds);
    writer.endObject();
}

std::optional<Identity> identityFromJson(const QJsonObject& object, const QString& key) {
    const std::optional<QJsonObject> value = Json::optionalObject(object, key);
    if (!value) {
        return std::nullopt;
    }
    return Identity{Json::requireBits(*value, kDevice), Json::requireBits(*value, kInode),
                    Json::requireInteger(*value, kChangedSeconds), Json::requireInteger(*value, kChangedNanoseconds)};
}

ArchiveCopy readRecordFile(const QString& path) {
    return archiveCopyFromJson(Json::parseObject(FileSystem::readBoundedRegularFile(path, ArchiveCopy::kRecordLimit)));
}

Identity identityOf(const struct stat& status) {
    return Identity{quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_ctim.tv_sec),
                    qint64(status.st_ctim.tv_nsec)};
}

// The recorded destination folder itself, opened from "/" with no link followed on the way: a folder swapped
// for a link since the record was made is refused (FileError 259), never entered.
FileSystem::UniqueFd openRecordedFolder(const QString& directory) {
    try {
        return FileSystem::openDirectoryNoFollow(directory);
    } catch (const SystemError& error) {
        if (error.errnum() == ELOOP || error.errnum() == ENOTDIR) {
            throw FileError(FileError::ReadCorruptFile, directory);
        }
        throwErrno(error.errnum(), directory);
    }
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// When the newest record of `folder` last changed; nullopt when it holds none.
std::optional<timespec> newestRecordChange(const QString& folder) {
    std::optional<timespec> newest;
    if (!FileSystem::lstat(folder)) {
        return newest;
    }
    for (const QString& name : FileSystem::folderNames(folder, true)) {
        const std::optional<struct stat> status = FileSystem::lstat(folder + QLatin1Char('/') + name);
        if (FileSystem::extension(name) == QStringLiteral("json") && status && S_ISREG(status->st_mode) &&
            (!newest || before(*newest, status->st_ctim))) {
            newest = status->st_ctim;
        }
    }
    return newest;
}

// A copy that crashed left its hidden temporary in the destination. Every copy into a folder records itself
// before it writes, and copies run one at a time under the records folder's lock, so a temporary that
// changed before the newest record is from no copy still under way. Its change time, not its modification
// time, counts: a proven copy carries its source's modification time.
void removeCrashTemporaries(int destination, const std::optional<timespec>& newest, CopySystem& system) {
    if (!newest) {
        return;
    }
    const int listed = ::fcntl(destination, F_DUPFD_CLOEXEC, 0);
    DIR* const entries = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!entries) {
        if (listed >= 0) {
            ::close(listed);
        }
        return;
    }
    std::vector<QByteArray> stale;
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        struct stat status {};
        if (name.startsWith(FileSystem::encode(VerifiedSampleCopy::kTemporaryPrefix)) &&
            ::fstatat(destination, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
            before(status.st_ctim, *newest)) {
            stale.push_back(name);
        }
    }
    ::closedir(entries);
    for (const QByteArray& name : stale) {
        system.unlink(destination, name);
    }
}

} // namespace

std::optional<Identity> Identity::readIfPresent(const QString& path) {
    struct stat status {};
    if (::lstat(FileSystem::encode(path).constData(), &status) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throwErrno(errno, path);
    }
    if (!S_ISREG(status.st_mode)) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
    return identityOf(status);
}

// --- the record ---

ArchiveCopy::ArchiveCopy(const QString& sourcePath, const QString& destination, CopySystem& system)
    : id(QUuid::createUuid()), source(sourcePath), directory(FileScanner::canonicalDirectory(destination)),
      startedAt(Date::now()) {
    const std::optional<struct stat> status = FileSystem::lstat(source);
    sourceIdentity = Identity::readIfPresent(source);
    if (!sourceIdentity || !status) {
        throw FileError(FileError::ReadNoSuchFile, source);
    }
    std::optional<qint64> room;
    if (system.freeSpace(destination, room) != 0) {
        throwErrno(errno, destination);
    }
    if (room && *room < qint64(status->st_size)) {
        throw FileError(FileError::WriteOutOfSpace, directory);
    }
}

QString ArchiveCopy::target() const {
    return (directory == QStringLiteral("/") ? directory : directory + QLatin1Char('/')) + nameOf(source);
}

QString ArchiveCopy::stagedSource() const {
    const QString folder = folderOf(source);
    return (folder == QStringLiteral("/") ? folder : folder + QLatin1Char('/')) + kStagedPrefix + Json::uuidText(id);
}

QString ArchiveCopy::standardFolder() {
    return FileSystem::applicationDataFolder() + QStringLiteral("/ArchiveCopies");
}

FolderLock::Lock ArchiveCopy::lock(const QString& folder) {
    return FolderLock::hold(folder);
}

// --- the folder ---

void ArchiveCopy::save(const QString& folder, CopySystem& system) const {
    const FolderLock::Lock held = lock(folder);
    FileSystem::makeMissingDirectories(folder, 0700);
    system.writeRecord(recordPath(folder, id), encodeArchiveCopy(*this));
}

QList<ArchiveCopy> ArchiveCopy::records(const QString& folder) {
    const FolderLock::Lock held = lock(folder);
    if (!FileSystem::lstat(folder) && errno == ENOENT) {
        return {};
    }
    QStringList names;
    for (const QString& name : FileSystem::folderNames(folder, true)) {
        if (FileSystem::extension(name) == QStringLiteral("json")) {
            names.append(name);
        }
    }
    QList<ArchiveCopy> result;
    result.reserve(names.size());
    for (const QString& name : std::as_const(names)) {
        result.append(readRecordFile(folder + QLatin1Char('/') + name));
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const ArchiveCopy& a, const ArchiveCopy& b) { return a.startedAt > b.startedAt; });
    return result;
}

ArchiveCopy ArchiveCopy::record(const QUuid& recordID, const QString& folder) {
    const FolderLock::Lock held = lock(folder);
    const QString path = recordPath(folder, recordID);
    const ArchiveCopy found = readRecordFile(path);
    if (found.id != recordID) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
    return found;
}

ArchiveCopy::Listing ArchiveCopy::list(const QString& folder, const std::optional<QString>& source,
                                       CopySystem& system) {
    const FolderLock::Lock held = lock(folder);
    Listing listing;
    const QList<ArchiveCopy> all = records(folder);
    const std::optional<timespec> newest = newestRecordChange(folder);
    QStringList cleared;
    for (const ArchiveCopy& record : all) {
        if (!cleared.contains(record.directory)) {
            cleared.append(record.directory);
            try {
                removeCrashTemporaries(openRecordedFolder(record.directory).get(), newest, system);
            } catch (const Error&) {
                // A destination that is gone or was swapped is told by the record's own actions.
            }
        }
    }
    for (ArchiveCopy record : all) {
        if (source && record.source != *source) {
            continue;
        }
        try {
            record.reconcileLocked(folder, system);
        } catch (const Error& error) {
            listing.problems.append(FileSystem::displayText(record.source) + QStringLiteral(" · ") + error.message());
        }
        listing.records.append(record);
    }
    return listing;
}

void ArchiveCopy::update(const QUuid& recordID, const QString& folder,
                         const std::function<void(ArchiveCopy&)>& operation) {
    const FolderLock::Lock held = lock(folder);
    ArchiveCopy current = record(recordID, folder);
    operation(current);
}

// --- the flow ---

void ArchiveCopy::copy(const QString& folder, const CancellationToken& token, CopySystem& system) {
    const FolderLock::Lock held = lock(folder);
    if (sourceIdentity) {
        requireIdentity(source, *sourceIdentity);
    }
    const FileSystem::UniqueFd destination = openRecordedFolder(directory);
    const QByteArray name = FileSystem::encode(nameOf(source));
    VerifiedSampleCopy::Held hold;
    hold.folder = destination.get();
    // Once the source is open and before a byte is written: a refusal up to here leaves no record behind.
    hold.ready = [&](const struct stat& opened) {
        // The file opened must be the one the record saw, not another put under its name since.
        if (sourceIdentity && identityOf(opened) != *sourceIdentity) {
            throw FileError(FileError::ReadCorruptFile, source);
        }
        struct stat existing {};
        if (::fstatat(destination.get(), name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            throw SystemError(EEXIST, target());
        }
        if (errno != ENOENT) {
            throwErrno(errno, target());
        }
        save(folder, system);
        removeCrashTemporaries(destination.get(), newestRecordChange(folder), system);
    };
    const VerifiedSampleCopy result = VerifiedSampleCopy::restore(source, directory, true, token, system, hold);
    struct stat placed {};
    if (::fstatat(destination.get(), name.constData(), &placed, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(placed.st_mode)) {
        throw FileError(FileError::ReadNoSuchFile, result.destination);
    }
    // The copy is in the folder held open; it is proven for the record only while the path still leads there.
    struct stat opened {};
    struct stat reached {};
    if (::fstat(destination.get(), &opened) != 0 || ::fstat(openRecordedFolder(directory).get(), &reached) != 0) {
        throwErrno(errno, directory);
    }
    if (opened.st_dev != reached.st_dev || opened.st_ino != reached.st_ino) {
        throw FileError(FileError::ReadCorruptFile, directory);
    }
    targetIdentity = identityOf(placed);
    verifiedAt = result.verifiedAt;
    metadataVerifiedAt = result.verifiedAt;
    save(folder, system);
}

void ArchiveCopy::verifyExistingTarget(const QString& folder, const CancellationToken& token, CopySystem& system) {
    const FolderLock::Lock held = lock(folder);
    const Identity sourceNow = presentIdentity(source);
    const Identity targetNow = presentIdentity(target());
    if (sourceIdentity && *sourceIdentity != sourceNow) {
        throw FileError(FileError::ReadCorruptFile, source);
    }
    if (targetIdentity && *targetIdentity != targetNow) {
        throw FileError(FileError::ReadCorruptFile, target());
    }
    if (!VerifiedSampleCopy::matches(source, target(), true, token, system)) {
        throw FileError(FileError::ReadCorruptFile, target());
    }
    requireIdentity(source, sourceNow);
    requireIdentity(target(), targetNow);
    // The proven copy's identity is what staging later checks; without it the record could never stage.
    targetIdentity = targetNow;
    verifiedAt = Date::now();
    metadataVerifiedAt = verifiedAt;
    save(folder, system);
}

void ArchiveCopy::reconcile(const QString& folder, CopySystem& system) {
    const FolderLock::Lock held = lock(folder);
    reconcileLocked(folder, system);
}

void ArchiveCopy::reconcileLocked(const QString& folder, CopySystem& system) {
    if (!sourceIdentity || !targetIdentity || !verifiedAt) {
        return;
    }
    const std::optional<Identity> staged = Identity::readIfPresent(stagedSource());
    if (staged && !staged->sameFile(*sourceIdentity)) {
        throw FileError(FileError::ReadCorruptFile, stagedSource());
    }
    const bool found = staged.has_value();
    if (sourceStaged.value_or(false) == found) {
        return;
    }
    if (!found) {
        // Put back by hand, or by a restore that ended before it saved: the rename changed the file's change
        // time, so the identity to check from now on is the one it has under its own name.
        const std::optional<Identity> atSource = Identity::readIfPresent(source);
        if (atSource && atSource->sameFile(*sourceIdentity)) {
            sourceIdentity = atSource;
        }
    }
    sourceStaged = found;
    save(folder, system);
}

void ArchiveCopy::stageSource(const QString& folder, const CancellationToken& token, CopySystem& system) {
    const FolderLock::Lock held = lock(folder);
    reconcileLocked(folder, system);
    if (!sourceIdentity || !targetIdentity || !canStageSource() || sourceStaged.value_or(false)) {
        throw FileError(FileError::ReadCorruptFile, source);
    }
    requireIdentity(source, *sourceIdentity);
    requireIdentity(target(), *targetIdentity);
    if (!VerifiedSampleCopy::matches(source, target(), true, token, system)) {
        throw FileError(FileError::ReadCorruptFile, target());
    }
    requireIdentity(source, *sourceIdentity);
    requireIdentity(target(), *targetIdentity);
    renameSource(nameOf(source), nameOf(stagedSource()), *sourceIdentity, system);
    sourceStaged = true;
    save(folder, system);
}

void ArchiveCopy::restoreSource(const QString& folder, CopySystem& system) {
    const FolderLock::Lock held = lock(folder);
    reconcileLocked(folder, system);
    if (!sourceStaged.value_or(false) || !sourceIdentity) {
        throw FileError(FileError::ReadNoSuchFile, stagedSource());
    }
    renameSource(nameOf(stagedSource()), nameOf(source), *sourceIdentity, system);
    sourceStaged = false;
    // The rename has happened; should the file be gone already, the next reconcile settles the record.
    sourceIdentity = presentIdentity(source);
    save(folder, system);
}

void ArchiveCopy::renameSource(const QString& from, const QString& to, const Identity& matching,
                               CopySystem& system) const {
    const QString parent = FileScanner::canonicalDirectory(folderOf(source));
    const FileSystem::UniqueFd held = FileSystem::openDirectoryAt(AT_FDCWD, parent);
    const QByteArray fromName = FileSystem::encode(from);
    struct stat status {};
    if (::fstatat(held.get(), fromName.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        throwErrno(errno, parent + QLatin1Char('/') + from);
    }
    if (!S_ISREG(status.st_mode) || quint64(status.st_dev) != matching.device ||
        quint64(status.st_ino) != matching.inode) {
        throw FileError(FileError::ReadCorruptFile, parent + QLatin1Char('/') + from);
    }
    if (system.renameExclusive(held.get(), fromName, held.get(), FileSystem::encode(to)) != 0) {
        throwExclusiveRenameErrno(errno, parent + QLatin1Char('/') + to);
    }
    if (system.sync(held.get()) != 0) {
        throwErrno(errno, parent);
    }
}

// --- JSON ---

QByteArray encodeArchiveCopy(const ArchiveCopy& record) {
    QByteArray text;
    JsonWriter writer(text);
    writer.beginObject();
    writer.key("id");
    writer.string(Json::uuidText(record.id));
    writer.key("source");
    writer.fileUrl(record.source);
    writer.key("directory");
    const QString folder = Json::fileUrlText(record.directory);
    writer.string(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    writer.key("startedAt");
    writer.number(record.startedAt.seconds);
    if (record.verifiedAt) {
        writer.key("verifiedAt");
        writer.number(record.verifiedAt->seconds);
    }
    if (record.metadataVerifiedAt) {
        writer.key("metadataVerifiedAt");
        writer.number(record.metadataVerifiedAt->seconds);
    }
    if (record.sourceIdentity) {
        writer.key("sourceIdentity");
        writeIdentity(writer, *record.sourceIdentity);
    }
    if (record.targetIdentity) {
        writer.key("targetIdentity");
        writeIdentity(writer, *record.targetIdentity);
    }
    if (record.sourceStaged) {
        writer.key("sourceStaged");
        writer.boolean(*record.sourceStaged);
    }
    writer.endObject();
    return text;
}

ArchiveCopy archiveCopyFromJson(const QJsonObject& object) {
    ArchiveCopy record;
    record.id = Json::requireUuid(object, kId);
    record.source = Json::pathFromFileUrl(Json::requireString(object, kSource));
    record.directory = Json::pathFromFileUrl(Json::requireString(object, kDirectory));
    record.startedAt = Json::requireDate(object, kStartedAt);
    record.verifiedAt = Json::optionalDate(object, kVerifiedAt);
    record.metadataVerifiedAt = Json::optionalDate(object, kMetadataVerifiedAt);
    record.sourceIdentity = identityFromJson(object, kSourceIdentity);
    record.targetIdentity = identityFromJson(object, kTargetIdentity);
    record.sourceStaged = Json::optionalBool(object, kSourceStaged);
    return record;
}

} // namespace veldmark
