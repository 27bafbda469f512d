// Finding a folder again without prompting: our own bookmark bytes (canonical path, device, inode, and the
// file system's UUID with the folder's path inside that file system), the mount table they are resolved
// against, and the Linux FolderLocator that folder sources use.
// Thread rules: plain values and stateless reads of /proc and /dev; safe on any thread.
#pragma once

#include "engine/inventory/InventorySource.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace veldmark {

// One mounted file system, from one line of mountinfo.
struct MountPoint {
    QString mountPoint; // where it is mounted
    QString fsRoot;     // the folder of the file system shown there ("/" unless a bind mount)
    dev_t device = 0;   // the device number its files report
    QString source;     // the mounted device or the file system's source text
    QString fsType;
    std::optional<QString> uuid; // the file system's UUID, when the device has one
};

class MountTable {
public:
    static constexpr const char* kMountInfo = "/proc/self/mountinfo";
    static constexpr const char* kByUuid = "/dev/disk/by-uuid";

    // Reads the mount table and names each device's UUID from the links in `byUuidDirectory`.
    // Throws SystemError when the mount table cannot be read (a missing UUID folder just gives no UUIDs).
    static MountTable read(const QString& mountInfoPath = QString::fromLatin1(kMountInfo),
                           const QString& byUuidDirectory = QString::fromLatin1(kByUuid));
    // Parses mountinfo text; `uuidOfDevice` maps a device path ("/dev/sda1") to its UUID.
    static MountTable parse(const QByteArray& mountInfo, const QHash<QString, QString>& uuidOfDevice);

    const QList<MountPoint>& mounts() const { return m_mounts; }
    // The mount whose mount point is the longest prefix of the absolute `path` (the topmost when stacked).
    std::optional<MountPoint> containing(const QString& path) const;

private:
    QList<MountPoint> m_mounts;
};

// The stored bookmark of one folder.
struct FolderBookmark {
    QString path; // canonical path when made
    quint64 device = 0;
    quint64 inode = 0;
    std::optional<QString> volumeUUID; // file system UUID, when it has one
    QString pathInVolume;              // the folder's path inside that file system ("/" for its root)

    struct Resolution {
        QString path;
        bool stale = false; // found, but at another path or as another inode
    };

    // Bookmark of an existing folder. Throws SystemError (realpath, stat) or FileError 262 for a non-folder.
    static FolderBookmark make(const QString& path, const MountTable& mounts);
    QByteArray data() const;
    // Throws DecodingError for bytes that are no bookmark of ours.
    static FolderBookmark fromData(const QByteArray& data);

    // The folder itself when it is still at its path; else the same folder on its file system wherever that
    // is mounted now; else whatever folder now stands at the old path (stale). Throws FileError 4 when
    // nothing is found: a folder moved while the program was closed cannot be traced here.
    Resolution resolve(const MountTable& mounts) const;
};

// Access to a folder outside a sandbox needs no grant on Linux: the scope only marks the span of use.
class SecurityScopedAccess {
public:
    explicit SecurityScopedAccess(const QString& path) : m_path(path) {}
    SecurityScopedAccess(const SecurityScopedAccess&) = delete;
    SecurityScopedAccess& operator=(const SecurityScopedAccess&) = delete;
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

// Folder sources' bookmarks and volumes on Linux; the table's files are injectable for tests.
class LinuxFolderLocator : public FolderLocator {
public:
    explicit LinuxFolderLocator(QString mountInfoPath = QString::fromLatin1(MountTable::kMountInfo),
                                QString byUuidDirectory = QString::fromLatin1(MountTable::kByUuid));

    QByteArray makeBookmark(const QString& path) const override;
    Resolved resolveBookmark(const QByteArray& bookmark) const override;
    Volume volume(const QString& path) const override;
    std::optional<QList<MountedVolume>> mountedVolumes() const override;

private:
    MountTable table() const;

    QString m_mountInfoPath;
    QString m_byUuidDirectory;
};

} // namespace veldmark
