/*
 * Checks that a folder is found again from the volume it lay on and its path inside that volume,
 * on a simulated machine. The fixture writes a mount table in the kernel's mountinfo format and a
 * folder of links named by UUID, and gives both to the locator; a test then unplugs, swaps or
 * moves a disk by rewriting the table and renaming plain folders. Bookmarks, sources and
 * availability messages are made under one table and asked about under another. Outside the
 * fixture, one test parses a table given as text and another uses the real machine.
 */
#include "platform/FolderBookmark.h"

#include "engine/core/DatabaseError.h"
#include "engine/core/Error.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <gtest/gtest.h>

using namespace veldmark;

namespace {

// A fake machine: a mount table file and a UUID link folder inside a temporary folder, with "disks"
// that are plain folders below it.
class FakeMounts : public ::testing::Test {
protected:
    // The links point at devices that do not exist, such as by-uuid/USB-1 to /dev/fake-usb-1; a
    // symbolic link can be made all the same. The lower-cased name is what ties a link to the
    // device column that mount() writes. The root is made canonical because mount points and
    // folders are matched as text.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = QDir(m_dir.path()).canonicalPath();
        test::makeFolder(path(QStringLiteral("by-uuid")));
        for (const char* uuid : {"ROOT-UUID", "USB-1", "USB-2"}) {
            const QString device = QStringLiteral("/dev/fake-%1").arg(QString::fromLatin1(uuid).toLower());
            ASSERT_TRUE(QFile::link(device, path(QStringLiteral("by-uuid/")) + QString::fromLatin1(uuid)));
        }
    }

    QString path(const QString& relative = {}) const {
        return relative.isEmpty() ? m_root : m_root + QLatin1Char('/') + relative;
    }

    // Mounts: pairs of mount point (relative to the temporary folder) and device UUID; "/" is always there.
    void mount(const QList<std::pair<QString, QString>>& disks) {
        // Writes the whole table anew, so an empty list leaves "/" alone, as if every disk had
        // been unplugged. It makes no folders; a test creates those itself.
        QByteArray text = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/fake-root-uuid rw\n";
        int id = 30;
        for (const auto& [point, uuid] : disks) {
            QString escaped = path(point);
            // Fields in mountinfo are separated by spaces, so the kernel writes a space within a
            // path as \040. Left as it is, "mnt/usb 1" would shift every field after it.
            escaped.replace(QLatin1Char(' '), QStringLiteral("\\040"));
            // The two single arg calls fill %1 and %2 with the same number, used as mount id and
            // as minor device number. The last call fills %3 and %4 in one pass, so a percent sign
            // in the path is not taken for a marker. For USB-1 as the first disk the line begins
            // "30 22 8:30 /", 22 being the id of the root mount.
            text += QStringLiteral("%1 22 8:%2 / %3 rw,nosuid - vfat /dev/fake-%4 rw\n")
                        .arg(id)
                        .arg(id)
                        .arg(escaped, uuid.toLower())
                        .toUtf8();
            ++id;
        }
        test::writeFile(path(QStringLiteral("mountinfo")), text);
    }

    LinuxFolderLocator locator() const {
        return LinuxFolderLocator(path(QStringLiteral("mountinfo")), path(QStringLiteral("by-uuid")));
    }

    QTemporaryDir m_dir;
    QString m_root;
};

} // namespace

TEST(MountTable, ParsesEscapesBindMountsAndStackedMounts) {
    // The number of optional fields before the lone dash varies: "shared:5 master:2" in the second
    // row, none in the others. A parser has to look for the dash instead of counting columns.
    const QByteArray text = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                            "40 22 8:17 / /media/my\\040disk rw shared:5 master:2 - exfat /dev/sdb1 rw\n"
                            "41 22 8:1 /srv/data /data rw - ext4 /dev/sda1 rw\n"
                            "42 40 0:50 / /media/my\\040disk rw - tmpfs tmpfs rw\n"
                            "garbage line\n";
    // A UUID can be keyed by device path or by major:minor number. /dev/sdb1 is not in the map,
    // yet its row gets B through 8:17.
    const MountTable table = MountTable::parse(text, {{QStringLiteral("/dev/sda1"), QStringLiteral("R")},
                                                      {QStringLiteral("8:17"), QStringLiteral("B")}});
    // Five rows go in and four come out: the garbage row is dropped without spoiling the rest.
    ASSERT_EQ(table.mounts().size(), 4);
    EXPECT_EQ(table.mounts()[1].mountPoint, QStringLiteral("/media/my disk"));
    EXPECT_EQ(table.mounts()[1].uuid, QStringLiteral("B"));
    // Neither "tmpfs" nor 0:50 is in the map, so the mount is kept, without a UUID.
    EXPECT_EQ(table.mounts()[3].uuid, std::nullopt);
    struct Case {
        const char* path;
        const char* mountPoint;
        const char* fsType;
    };
    // The deepest mount point that contains the path is expected, compared by whole path
    // components: "/media/my diskette" begins with "/media/my disk" as text but lies on "/". A
    // mount point contains itself, as "/data" shows.
    const Case cases[] = {
        {"/home/u", "/", "ext4"},
        {"/media/my disk/a", "/media/my disk", "tmpfs"}, // the mount on top wins
        {"/media/my diskette", "/", "ext4"},
        {"/data", "/data", "ext4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto mount = table.containing(QString::fromUtf8(c.path));
        ASSERT_TRUE(mount);
        EXPECT_EQ(mount->mountPoint, QString::fromUtf8(c.mountPoint));
        EXPECT_EQ(mount->fsType, QString::fromUtf8(c.fsType));
    }

    const QString bound = QStringLiteral("/data/x");
    // This bind mount shows /srv/data of its file system at /data, so /data/x is really
    // /srv/data/x there. A path inside the volume cannot be had from the mount point alone.
    EXPECT_EQ(table.containing(bound)->fsRoot, QStringLiteral("/srv/data"));
}

TEST_F(FakeMounts, BookmarkFindsTheFolderAgain) {
    test::makeFolder(path(QStringLiteral("mnt/usb/Docs")));
    test::makeFolder(path(QStringLiteral("mnt/elsewhere")));
    mount({{QStringLiteral("mnt/usb"), QStringLiteral("USB-1")}});
    const QByteArray bytes = locator().makeBookmark(path(QStringLiteral("mnt/usb/Docs")));
    const FolderBookmark bookmark = FolderBookmark::fromData(bytes);
    EXPECT_EQ(bookmark.volumeUUID, QStringLiteral("USB-1"));
    // The path inside the volume is what remains after the mount point is taken off, here "/Docs".
    // Joined to whatever mount point USB-1 has later, it gives the folder again.
    EXPECT_EQ(bookmark.pathInVolume, QStringLiteral("/Docs"));
    EXPECT_EQ(bookmark.path, path(QStringLiteral("mnt/usb/Docs")));

    // Unchanged.
    FolderLocator::Resolved resolved = locator().resolveBookmark(bytes);
    EXPECT_EQ(resolved.path, path(QStringLiteral("mnt/usb/Docs")));
    EXPECT_FALSE(resolved.stale);

    // The disk comes back at another mount point.
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("mnt/usb")), path(QStringLiteral("mnt/usb 1"))));
    // USB-1 is now found at "mnt/usb 1", and "/Docs" added to that gives the new path. The result
    // is stale because it is no longer the path in the bookmark.
    mount({{QStringLiteral("mnt/usb 1"), QStringLiteral("USB-1")}});
    resolved = locator().resolveBookmark(bytes);
    EXPECT_EQ(resolved.path, path(QStringLiteral("mnt/usb 1/Docs")));
    EXPECT_TRUE(resolved.stale);

    // The folder was replaced by a new one of the same name.
    ASSERT_TRUE(QDir().rmdir(path(QStringLiteral("mnt/usb 1/Docs"))));
    test::makeFolder(path(QStringLiteral("mnt/usb 1/Docs")));
    resolved = locator().resolveBookmark(bytes);
    EXPECT_EQ(resolved.path, path(QStringLiteral("mnt/usb 1/Docs")));
    EXPECT_TRUE(resolved.stale);

    // Moved inside the disk while nobody watched: nothing leads to it.
    ASSERT_TRUE(
        QDir().rename(path(QStringLiteral("mnt/usb 1/Docs")), path(QStringLiteral("mnt/usb 1/Other"))));
    try {
        locator().resolveBookmark(bytes);
        ADD_FAILURE() << "resolved a folder that cannot be found";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::NoSuchFile);
    }

    EXPECT_THROW(FolderBookmark::fromData(QByteArrayLiteral("book")), DecodingError);
}

TEST_F(FakeMounts, SourceOnAnotherVolumeIsRefused) {
    test::makeFolder(path(QStringLiteral("mnt/usb/Docs")));
    mount({{QStringLiteral("mnt/usb"), QStringLiteral("USB-1")}});
    // The same locator is kept while the table is rewritten below, so the check holds only if
    // resolve() goes by the table as it is at that moment.
    const LinuxFolderLocator platform = locator();
    const InventorySource source = InventorySource::create(path(QStringLiteral("mnt/usb/Docs")), platform);
    EXPECT_EQ(source.volumeUUID(), QStringLiteral("USB-1"));
    EXPECT_EQ(source.volumeRoot(), path(QStringLiteral("mnt/usb")));

    // Another disk now sits where the first one was, with a folder of the same name.
    ASSERT_TRUE(QDir().rmdir(path(QStringLiteral("mnt/usb/Docs"))));
    test::makeFolder(path(QStringLiteral("mnt/usb/Docs")));
    // Path and folder name are as before and only the UUID in the table differs, so the refusal
    // has to come from comparing volumes.
    mount({{QStringLiteral("mnt/usb"), QStringLiteral("USB-2")}});
    EXPECT_THROW_MESSAGE(source.resolve(platform), DatabaseError, "当前目录所在的卷与原授权卷不一致。");
}

TEST_F(FakeMounts, AvailabilityMessageLooksForTheRecordedVolume) {
    test::makeFolder(path(QStringLiteral("mnt/usb/Docs")));
    test::makeFolder(path(QStringLiteral("home/Docs")));
    // Both sources are created while USB-1 is mounted, and each records its volume then. home/Docs
    // lies under no listed disk and so belongs to "/".
    mount({{QStringLiteral("mnt/usb"), QStringLiteral("USB-1")}});
    const InventorySource onDisk = InventorySource::create(path(QStringLiteral("mnt/usb/Docs")), locator());
    const InventorySource onRoot = InventorySource::create(path(QStringLiteral("home/Docs")), locator());
    ASSERT_EQ(onRoot.volumeRoot(), QStringLiteral("/"));

    // The errors are built by hand because the folder stays readable on the real disk whatever the
    // table says.
    const SystemError denied(EACCES, path(QStringLiteral("mnt/usb/Docs")));
    const SystemError missing(ENOENT, path(QStringLiteral("mnt/usb/Docs")));
    const QString unmounted = QStringLiteral("原件所在的卷未挂载。");
    struct Case {
        const char* name;
        QList<std::pair<QString, QString>> mounted;
        bool removeTable;
        const InventorySource* source;
        const Error* error;
        QString expected;
    };
    // The recorded UUID decides first: if a readable table lacks it, the volume counts as
    // unmounted, whether the error was EACCES or ENOENT. USB-2 at the old mount point is therefore
    // "unmounted", while USB-1 at another one is not. Otherwise the error's own message is given,
    // with a sentence about refused access put before it for EACCES. A table that cannot be read
    // proves nothing about the disk, so that case keeps the plain message.
    const Case cases[] = {
        {"disk unplugged", {}, false, &onDisk, &denied, unmounted},
        {"other disk in its place",
         {{QStringLiteral("mnt/usb"), QStringLiteral("USB-2")}},
         false,
         &onDisk,
         &missing,
         unmounted},
        {"disk mounted elsewhere",
         {{QStringLiteral("mnt/other"), QStringLiteral("USB-1")}},
         false,
         &onDisk,
         &missing,
         missing.message()},
        {"disk present, access refused",
         {{QStringLiteral("mnt/usb"), QStringLiteral("USB-1")}},
         false,
         &onDisk,
         &denied,
         QStringLiteral("系统拒绝访问该目录。") + denied.message()},
        {"mount table unreadable", {}, true, &onDisk, &missing, missing.message()},
        {"start-up volume", {}, false, &onRoot, &missing, missing.message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh table, so the one removed for an earlier case is back. The
        // removal has to follow this call, which would otherwise write the file again.
        mount(c.mounted);
        if (c.removeTable) {
            ASSERT_TRUE(QFile::remove(path(QStringLiteral("mountinfo"))));
        }
        EXPECT_EQ(c.source->availabilityMessage(*c.error, locator()), c.expected);
    }
}

TEST(LinuxFolderLocator, ResolvesAFolderOnThisMachine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const LinuxFolderLocator system;
    const QString folder = QDir(dir.path()).canonicalPath();
    const InventorySource source = InventorySource::create(folder, system);
    // Only the volume's root is demanded, not a UUID: a temporary folder may lie on a tmpfs, which
    // has none.
    ASSERT_TRUE(source.volumeRoot());
    const FolderLocator::Resolved resolved = source.resolve(system);
    EXPECT_EQ(resolved.path, folder);
    EXPECT_FALSE(resolved.stale);
    const auto mounted = system.mountedVolumes();
    // No value here is different from an empty list, so the two are checked one after the other.
    ASSERT_TRUE(mounted);
    EXPECT_FALSE(mounted->isEmpty());
}
