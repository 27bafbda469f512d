/*
 * Stores a folder as bytes and finds it again later, even when its file system is mounted
 * elsewhere. Making a bookmark records the canonical path, device and inode, then uses the mount
 * table to translate the path into one inside the file system. Resolving runs that translation
 * backwards for the mounts present now and checks inodes to tell the same folder from a namesake.
 * The locator at the end joins these steps and reads a fresh mount table for each call.
 */
#include "platform/FolderBookmark.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"

#include <QDir>
#include <QJsonDocument>
#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace veldmark {

namespace {

// data() writes this prefix and fromData() refuses bytes without it, so changing it makes stored
// bookmarks unreadable.
const QByteArray kMagic = QByteArrayLiteral("veldmark-bookmark/1\n");

// mountinfo writes space, tab, newline and backslash as three octal digits after a backslash.
QString unescape(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // In "My\040Disk" the digits 040 are octal for 32, a space, and the three digits are
        // skipped. A backslash without three octal digits, or with a value above 255 such as
        // "\777", stays as it is. Bytes are collected first and decoded once at the end, so a
        // multi-byte character is not split.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return FileSystem::decode(out);
}

// Whether `path` is `prefix` or lies below it.
bool isWithin(const QString& path, const QString& prefix) {
    if (prefix == QStringLiteral("/")) {
        return path.startsWith(QLatin1Char('/'));
    }
    // The separator check keeps "/mnt/disk2" out of "/mnt/disk". Reading at prefix.size() is in
    // range because a path that starts with the prefix and differs from it is longer.
    return path == prefix || (path.startsWith(prefix) && path.at(prefix.size()) == QLatin1Char('/'));
}

// The part of `path` below `prefix` with a leading "/" ("/" when they are the same).
QString below(const QString& path, const QString& prefix) {
    // Expects that isWithin(path, prefix) holds. "/" has to be handled apart, since cutting one
    // character would also take the leading slash of the rest.
    if (prefix == QStringLiteral("/")) {
        return path;
    }
    const QString rest = path.mid(prefix.size());
    return rest.isEmpty() ? QStringLiteral("/") : rest;
}

// Puts a result of below() onto another base: "/@home" and "/ann" give "/@home/ann", and a rest of
// "/" gives the base itself, without a trailing slash.
QString joined(const QString& base, const QString& rest) {
    if (rest == QStringLiteral("/")) {
        return base;
    }
    return base == QStringLiteral("/") ? rest : base + rest;
}

std::optional<struct stat> statFolder(const QString& path) {
    // Any stat failure and anything that is not a folder give the same empty result, so resolve()
    // can simply go on to its next candidate.
    struct stat st {};
    if (::stat(FileSystem::encode(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    return st;
}

} // namespace

MountTable MountTable::parse(const QByteArray& mountInfo, const QHash<QString, QString>& uuidOfDevice) {
    MountTable table;
    for (const QByteArray& line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"));
        // A varying number of optional fields stands before the "-", so type and source are
        // counted from it and not from the line's start. The check keeps every index used below in
        // range and also skips the empty piece after the last newline.
        if (fields.size() < 5 || separator < 5 || separator + 2 >= fields.size()) {
            continue;
        }
        const QList<QByteArray> numbers = fields[2].split(':');
        if (numbers.size() != 2) {
            continue;
        }
        MountPoint mount;
        mount.device = makedev(numbers[0].toUInt(), numbers[1].toUInt());
        mount.fsRoot = unescape(fields[3]);
        mount.mountPoint = unescape(fields[4]);
        mount.fsType = unescape(fields[separator + 1]);
        mount.source = unescape(fields[separator + 2]);
        // The source text is tried first, then the number: "/dev/mapper/root" may be unknown by
        // path while "253:0" is known. If neither is found, uuid stays empty.
        if (const auto it = uuidOfDevice.constFind(mount.source); it != uuidOfDevice.constEnd()) {
            mount.uuid = it.value();
        } else if (const auto byNumber = uuidOfDevice.constFind(QStringLiteral("%1:%2").arg(
                       QString::fromLatin1(numbers[0]), QString::fromLatin1(numbers[1])));
                   byNumber != uuidOfDevice.constEnd()) {
            mount.uuid = byNumber.value();
        }
        table.m_mounts.append(mount);
    }
    return table;
}

MountTable MountTable::read(const QString& mountInfoPath, const QString& byUuidDirectory) {
    const std::optional<QByteArray> text = FileSystem::readFile(mountInfoPath);
    if (!text) {
        // The empty result carries no error code, so ENOENT is reported whatever the cause.
        throw SystemError(ENOENT, mountInfoPath);
    }

    // Each link is named after a UUID and points at its device; devices are known by path and by the
    // "major:minor" number that mountinfo shows (device-mapper sources are links of their own).
    QHash<QString, QString> uuids;
    const QDir links(byUuidDirectory);
    // QDir::System is needed because links to device nodes are not regular files and would be left
    // out of the list.
    for (const QString& name : links.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString link = links.filePath(name);
        const QByteArray encoded = FileSystem::encode(link);
        char target[4096];
        const ssize_t length = ::readlink(encoded.constData(), target, sizeof target - 1);
        if (length <= 0) {
            continue;
        }
        // readlink writes no closing zero, so the length alone bounds the text.
        QString device = FileSystem::decode(QByteArray(target, length));
        if (!device.startsWith(QLatin1Char('/'))) {
            // A target such as "../../sda1" is relative to the links' folder and has to become
            // "/dev/sda1" to match the source in mountinfo.
            device = FileSystem::standardize(byUuidDirectory + QLatin1Char('/') + device);
        }
        uuids.insert(device, name);
        struct stat st {};
        // stat follows the link, and st_rdev is the number of the device itself; st_dev would be
        // that of the file system holding the node.
        if (::stat(encoded.constData(), &st) == 0 && S_ISBLK(st.st_mode)) {
            uuids.insert(QStringLiteral("%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev)), name);
        }
    }
    return parse(*text, uuids);
}

std::optional<MountPoint> MountTable::containing(const QString& path) const {
    const MountPoint* best = nullptr;
    for (const MountPoint& mount : m_mounts) {
        // For "/home/ann" the mount at "/home" beats "/". On equal length the later line wins,
        // because a later mount on the same point covers the earlier one.
        if (isWithin(path, mount.mountPoint) &&
            (!best || mount.mountPoint.size() >= best->mountPoint.size())) {
            best = &mount;
        }
    }
    return best ? std::optional<MountPoint>(*best) : std::nullopt;
}

FolderBookmark FolderBookmark::make(const QString& path, const MountTable& mounts) {
    FolderBookmark bookmark;
    // Links are resolved first, since the mount lookup compares path text and a link may lead to
    // another file system.
    bookmark.path = FileSystem::realPath(path);
    struct stat st {};
    if (::stat(FileSystem::encode(bookmark.path).constData(), &st) != 0) {
        throwErrno(errno, bookmark.path);
    }
    if (!S_ISDIR(st.st_mode)) {
        throw FileError(FileError::ReadUnsupportedScheme, bookmark.path);
    }
    bookmark.device = st.st_dev;
    bookmark.inode = st.st_ino;
    bookmark.pathInVolume = bookmark.path;
    if (const auto mount = mounts.containing(bookmark.path)) {
        bookmark.volumeUUID = mount->uuid;
        // With the subvolume "/@home" mounted at "/home", "/home/ann" becomes "/ann" below the
        // mount point and "/@home/ann" inside the volume. Without a matching mount the full path
        // set above remains.
        bookmark.pathInVolume = joined(mount->fsRoot, below(bookmark.path, mount->mountPoint));
    }
    return bookmark;
}

QByteArray FolderBookmark::data() const {
    QJsonObject object;
    object.insert(QStringLiteral("path"), path);
    // Text, since 64-bit numbers do not survive a JSON double.
    object.insert(QStringLiteral("device"), QString::number(device));
    object.insert(QStringLiteral("inode"), QString::number(inode));
    Json::setOptional(object, QStringLiteral("volumeUUID"), volumeUUID);
    object.insert(QStringLiteral("pathInVolume"), pathInVolume);
    return kMagic + Json::compact(object);
}

FolderBookmark FolderBookmark::fromData(const QByteArray& data) {
    if (!data.startsWith(kMagic)) {
        throw DecodingError(QStringLiteral("bookmark"));
    }
    const QJsonObject object = Json::parseObject(data.mid(kMagic.size()));
    FolderBookmark bookmark;
    bookmark.path = Json::requireString(object, QStringLiteral("path"));
    bool deviceOk = false;
    bool inodeOk = false;
    bookmark.device = Json::requireString(object, QStringLiteral("device")).toULongLong(&deviceOk);
    bookmark.inode = Json::requireString(object, QStringLiteral("inode")).toULongLong(&inodeOk);
    // Without these flags, text that is no number would pass as device or inode 0.
    if (!deviceOk || !inodeOk) {
        throw DecodingError(QStringLiteral("bookmark"));
    }
    bookmark.volumeUUID = Json::optionalString(object, QStringLiteral("volumeUUID"));
    bookmark.pathInVolume = Json::requireString(object, QStringLiteral("pathInVolume"));
    return bookmark;
}

FolderBookmark::Resolution FolderBookmark::resolve(const MountTable& mounts) const {
    const std::optional<struct stat> atPath = statFolder(path);
    if (atPath && atPath->st_ino == inode) {
        const std::optional<MountPoint> mount = mounts.containing(path);
        // Inode numbers repeat across file systems, so a matching inode proves nothing alone. A
        // known UUID decides by itself, because device numbers can change between mounts; the
        // stored device counts only when there is no UUID.
        const bool sameVolume = volumeUUID ? (mount && mount->uuid == volumeUUID) : atPath->st_dev == device;
        if (sameVolume) {
            return {path, false};
        }
    }
    if (volumeUUID) {
        // The file system may be mounted somewhere else now (a removable disk); prefer the same inode.
        std::optional<Resolution> fallback;
        for (const MountPoint& mount : mounts.mounts()) {
            // A bind mount may show just part of the file system: one with fsRoot "/photos" cannot
            // reach "/docs/a", but mounted at "/mnt/p" it shows "/photos/2020" as "/mnt/p/2020".
            if (mount.uuid != volumeUUID || !isWithin(pathInVolume, mount.fsRoot)) {
                continue;
            }
            const QString candidate = joined(mount.mountPoint, below(pathInVolume, mount.fsRoot));
            const std::optional<struct stat> st = statFolder(candidate);
            if (!st) {
                continue;
            }
            if (st->st_ino == inode) {
                return {candidate, candidate != path};
            }
            // The first existing folder with another inode is kept while later mounts are still
            // searched for the exact one.
            if (!fallback) {
                fallback = Resolution{candidate, true};
            }
        }
        if (fallback) {
            return *fallback;
        }
    }
    // Last resort: the folder now at the old path has another inode or lies on another volume, so
    // it is marked stale.
    if (atPath) {
        return {path, true};
    }
    throw FileError(FileError::NoSuchFile, path);
}

LinuxFolderLocator::LinuxFolderLocator(QString mountInfoPath, QString byUuidDirectory)
    : m_mountInfoPath(std::move(mountInfoPath)), m_byUuidDirectory(std::move(byUuidDirectory)) {}

MountTable LinuxFolderLocator::table() const {
    return MountTable::read(m_mountInfoPath, m_byUuidDirectory);
}

QByteArray LinuxFolderLocator::makeBookmark(const QString& path) const {
    return FolderBookmark::make(path, table()).data();
}

FolderLocator::Resolved LinuxFolderLocator::resolveBookmark(const QByteArray& bookmark) const {
    const FolderBookmark::Resolution resolution = FolderBookmark::fromData(bookmark).resolve(table());
    return Resolved{resolution.path, resolution.stale};
}

FolderLocator::Volume LinuxFolderLocator::volume(const QString& path) const {
    // A link into another disk has to be counted to that disk, not to the one holding the link.
    const QString canonical = FileSystem::realPath(path);
    const std::optional<MountPoint> mount = table().containing(canonical);
    if (!mount) {
        return {};
    }
    return Volume{mount->mountPoint, mount->uuid};
}

std::optional<QList<FolderLocator::MountedVolume>> LinuxFolderLocator::mountedVolumes() const {
    MountTable mounts;
    try {
        mounts = table();
    } catch (const SystemError&) {
        // An empty optional means the table could not be read, which callers can tell from an
        // empty list of volumes.
        return std::nullopt;
    }
    QList<MountedVolume> volumes;
    for (const MountPoint& mount : mounts.mounts()) {
        volumes.append(MountedVolume{mount.mountPoint, mount.uuid});
    }
    return volumes;
}

} // namespace veldmark
