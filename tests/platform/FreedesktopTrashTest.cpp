/*
 * Moves real files into a trash below a temporary home and checks what arrives in its files and
 * info folders and what remains at the source. A test writes a file, scans its level into an entry
 * and gives that entry and a trash to FileScanner::moveToTrash, which compares the file with the
 * entry and then calls trashItem with the held file. Two wrapper trashes alter the disk inside
 * that call, between check and move, before passing the file on. The entry is the record the file
 * is checked against, so it has to be scanned after the file is written and before anything is
 * swapped.
 */
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/inventory/FileScanner.h"
#include "engine/inventory/FileTrash.h"
#include "platform/FreedesktopTrash.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <climits>
#include <sys/mount.h>
#include <unistd.h>

using namespace veldmark;

namespace {

// A file that cannot be opened gives "<missing>", so a failed comparison tells an absent file from
// an empty one.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class FreedesktopTrashTest : public test::TemporaryHome {
protected:
    QString root;
    QString trash; // the home trash under XDG_DATA_HOME
    // The base class goes first because the paths below are built on its temporary folder. They
    // are real paths, as the destinations are compared with them as text.
    void SetUp() override {
        TemporaryHome::SetUp();
        root = FileSystem::realPath(path()) + QStringLiteral("/src");
        trash = FileSystem::realPath(path()) + QStringLiteral("/home/.local/share/Trash");
        test::makeFolder(root);
    }
    // Each scan adds its level to the snapshot of the one before, so the callers name the root
    // first and the subfolder after it. The list must not be empty: without any scan there is no
    // snapshot to read.
    QList<FileEntry> scan(const QStringList& levels) {
        std::optional<FileInventory> snapshot;
        for (const QString& level : levels) {
            snapshot = FileScanner::scanLevel(root, level, snapshot);
        }
        return snapshot->entries().toList();
    }
    // The pattern is anchored at both ends, so a further line or a missing final newline fails as
    // well. `recordedPath` is expected in its percent-encoded form. The function returns nothing
    // because ASSERT_TRUE can only be used in a void function.
    static void expectInfo(const QString& infoPath, const QByteArray& recordedPath) {
        const QByteArray info = contents(infoPath);
        const QRegularExpression form(QStringLiteral(
            "^\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$"));
        const QRegularExpressionMatch match = form.match(QString::fromUtf8(info));
        ASSERT_TRUE(match.hasMatch()) << info.toStdString();
        EXPECT_EQ(match.captured(1).toUtf8(), recordedPath);
    }
};

TEST_F(FreedesktopTrashTest, MovesTheCheckedFileAndRecordsWhereItCameFrom) {
    test::writeFile(root + QStringLiteral("/文档 1/a b.txt"), "first");
    FreedesktopTrash freedesktop;
    const FileEntry entry = scan({QString(), QStringLiteral("文档 1")}).first();

    const std::optional<QString> destination = FileScanner::moveToTrash(entry, root, freedesktop);
    EXPECT_EQ(destination, trash + QStringLiteral("/files/a b.txt"));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/文档 1/a b.txt")));
    EXPECT_EQ(contents(trash + QStringLiteral("/files/a b.txt")), "first");
    // The slash is exempted from the encoding and stays readable. Other bytes are encoded one by
    // one as UTF-8: the three bytes of 文 become %E6%96%87 and the space %20. The info file is
    // named after the whole file name, extension included.
    expectInfo(trash + QStringLiteral("/info/a b.txt.trashinfo"),
               FileSystem::encode(root).toPercentEncoding("/") + "/%E6%96%87%E6%A1%A3%201/a%20b.txt");
    // The mask drops the file type bits; what is left must give access to the owner alone.
    EXPECT_EQ(FileSystem::lstatOrThrow(trash).st_mode & 0777, 0700u);

    // A second file of the same name takes the next free name; nothing already in the Trash is touched.
    test::writeFile(root + QStringLiteral("/文档 1/a b.txt"), "second");
    // The second file is a new one at the old path, so it needs an entry of its own; the first
    // entry describes the file that is already in the trash.
    const FileEntry again = scan({QString(), QStringLiteral("文档 1")}).first();
    // The number goes before the extension and begins at 2, and the info file takes the same name,
    // so the pair stays matched.
    EXPECT_EQ(FileScanner::moveToTrash(again, root, freedesktop), trash + QStringLiteral("/files/a b.2.txt"));
    EXPECT_EQ(contents(trash + QStringLiteral("/files/a b.txt")), "first");
    EXPECT_EQ(contents(trash + QStringLiteral("/files/a b.2.txt")), "second");
    EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/info/a b.2.txt.trashinfo")));
}

TEST_F(FreedesktopTrashTest, RefusedRecordLeavesFileAndTrashUntouched) {
    test::writeFile(root + QStringLiteral("/keep.txt"), "keep");
    FileEntry entry = scan({QString()}).first();
    // Makes the entry disagree with the file on disk, as if another file had taken its place since
    // the scan.
    entry.filesystemID = QStringLiteral("dev:0:1");
    FreedesktopTrash freedesktop;
    const FileScanner::TrashBatch batch =
        FileScanner::moveToTrash(QList<FileEntry>{entry}, root, freedesktop);
    ASSERT_EQ(batch.failures.size(), 1);
    EXPECT_TRUE(batch.failures[0].fileChanged);
    EXPECT_EQ(contents(root + QStringLiteral("/keep.txt")), "keep");
    // QDir::isEmpty is true for a folder that was never made too, so this holds whether or not the
    // trash was set up before the refusal.
    EXPECT_TRUE(QDir(trash + QStringLiteral("/info")).isEmpty());
}

// Swaps the file's folder for a link to a decoy folder after the checks, just before the move.
class SwappingTrash : public FileScanner::Trash {
public:
    SwappingTrash(FileScanner::Trash& inner, QString folder, QString decoy)
        : m_inner(inner), m_folder(std::move(folder)), m_decoy(std::move(decoy)) {}
    std::optional<QString> trashItem(const FileScanner::HeldFile& file) override {
        // Afterwards the path docs/a.txt leads to decoy/a.txt, while the checked file lies in
        // docs-moved. A failure of either step throws, so the test cannot pass without the swap
        // having happened.
        if (::rename(FileSystem::encode(m_folder).constData(),
                     FileSystem::encode(m_folder + QStringLiteral("-moved")).constData()) != 0 ||
            ::symlink(FileSystem::encode(m_decoy).constData(), FileSystem::encode(m_folder).constData()) !=
                0) {
            throw SystemError(errno, m_folder);
        }
        return m_inner.trashItem(file);
    }

private:
    // Held by reference, so the wrapped trash has to outlive this one.
    FileScanner::Trash& m_inner;
    QString m_folder;
    QString m_decoy;
};

TEST_F(FreedesktopTrashTest, FolderSwappedForALinkAfterTheCheckCannotRedirectTheMove) {
    test::writeFile(root + QStringLiteral("/docs/a.txt"), "checked");
    test::writeFile(path(QStringLiteral("decoy/a.txt")), "decoy");
    const FileEntry entry = scan({QString(), QStringLiteral("docs")}).first();
    FreedesktopTrash freedesktop;
    SwappingTrash swapping(freedesktop, root + QStringLiteral("/docs"), path(QStringLiteral("decoy")));

    const std::optional<QString> destination = FileScanner::moveToTrash(entry, root, swapping);
    ASSERT_TRUE(destination);
    // The held file still leads to the original folder under its new name. A move that looked the
    // path up again would have taken the decoy.
    EXPECT_EQ(contents(*destination), "checked");
    EXPECT_EQ(contents(path(QStringLiteral("decoy/a.txt"))), "decoy");
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/docs-moved/a.txt")));
}

// Puts another file in the checked file's place after the checks, just before the move.
class FileSwappingTrash : public FileScanner::Trash {
public:
    FileSwappingTrash(FileScanner::Trash& inner, QString checked, QString other)
        : m_inner(inner), m_checked(std::move(checked)), m_other(std::move(other)) {}
    std::optional<QString> trashItem(const FileScanner::HeldFile& file) override {
        // The folder stays the same and only the name changes hands: the checked file becomes
        // a.txt-aside and the other one becomes a.txt.
        if (::rename(FileSystem::encode(m_checked).constData(),
                     FileSystem::encode(m_checked + QStringLiteral("-aside")).constData()) != 0 ||
            ::rename(FileSystem::encode(m_other).constData(), FileSystem::encode(m_checked).constData()) != 0) {
            throw SystemError(errno, m_checked);
        }
        return m_inner.trashItem(file);
    }

private:
    FileScanner::Trash& m_inner;
    QString m_checked;
    QString m_other;
};

TEST_F(FreedesktopTrashTest, FileSwappedOntoTheCheckedNameIsNotTrashed) {
    test::writeFile(root + QStringLiteral("/a.txt"), "checked");
    test::writeFile(root + QStringLiteral("/other.txt"), "other");
    const QList<FileEntry> entries = scan({QString()});
    const FileEntry entry = entries.first();
    // The scan returns both files, so the test makes sure that it took the one about to be
    // swapped.
    ASSERT_EQ(entry.relativePath, QStringLiteral("a.txt"));
    FreedesktopTrash freedesktop;
    FileSwappingTrash swapping(freedesktop, root + QStringLiteral("/a.txt"), root + QStringLiteral("/other.txt"));

    const FileScanner::TrashBatch batch = FileScanner::moveToTrash(QList<FileEntry>{entry}, root, swapping);
    ASSERT_EQ(batch.failures.size(), 1);
    // A rename acts on a name, so it picks up whatever bears that name at the time. The difference
    // has to be noticed by the file's identity, after which the wrong file goes back and its info
    // record is removed.
    EXPECT_TRUE(batch.failures.first().fileChanged);
    EXPECT_EQ(contents(root + QStringLiteral("/a.txt")), "other") << "the other file is back in its place";
    EXPECT_TRUE(QDir(trash + QStringLiteral("/files")).isEmpty());
    EXPECT_TRUE(QDir(trash + QStringLiteral("/info")).isEmpty());
}

TEST_F(FreedesktopTrashTest, NamesTooLongForTheirTrashInfoAreShortenedInTheTrash) {
    struct Case {
        const char* name;
        QString file;
    };
    // Each name fits the usual limit of 255 bytes, but not with the 10 bytes of ".trashinfo"
    // added: 246 + 4 is 250, and 260 with the suffix. The limit counts bytes, not characters: 83
    // Chinese characters of 3 bytes each and ".txt" make 253.
    const Case cases[] = {
        {"250 bytes of ASCII", QString(246, QLatin1Char('x')) + QStringLiteral(".txt")},
        {"253 bytes of Chinese", QString(83, QChar(u'文')) + QStringLiteral(".txt")},
        {"255 bytes without an extension", QString(255, QLatin1Char('y'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first copy has left the source by the time the second is written, so both have the
        // same path. The second therefore needs a shortened name that still has room to differ
        // from the first.
        for (int copy = 0; copy < 2; ++copy) {
            test::writeFile(root + QLatin1Char('/') + c.file, "copy " + QByteArray::number(copy));
            const FileEntry entry = scan({QString()}).first();
            FreedesktopTrash freedesktop;
            const std::optional<QString> destination = FileScanner::moveToTrash(entry, root, freedesktop);
            ASSERT_TRUE(destination.has_value());
            EXPECT_EQ(contents(*destination), "copy " + QByteArray::number(copy));
            const QString name = QFileInfo(*destination).fileName();
            // The 10 is the length of ".trashinfo", which leaves 245 bytes for the name itself
            // when NAME_MAX is 255.
            EXPECT_LE(FileSystem::encode(name).size() + 10, NAME_MAX);
            EXPECT_EQ(name.endsWith(QStringLiteral(".txt")), c.file.endsWith(QStringLiteral(".txt")));
            // Only the name in the trash is shortened. The record keeps the full original, without
            // which the file could not be put back under its own name.
            expectInfo(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"),
                       FileSystem::encode(root + QLatin1Char('/') + c.file).toPercentEncoding("/"));
        }
    }
}

TEST_F(FreedesktopTrashTest, FileOfAnotherFileSystemGoesToThatFileSystemsTrash) {
    const QByteArray mountPoint = FileSystem::encode(root);
    // A tmpfs mounted over the source folder makes it a file system of its own. A rename cannot
    // cross from there to the home trash, so the trash has to be found at the top of the mount.
    if (::mount("veldmark-test", mountPoint.constData(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "mounting needs privileges this machine does not give";
    }
    // Unmounts on each way out, a failed ASSERT included, and before the fixture removes the
    // temporary folder. MNT_DETACH takes the mount out of the tree even if something still holds
    // it open.
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{mountPoint};

    test::writeFile(root + QStringLiteral("/far.txt"), "far");
    const FileEntry entry = scan({QString()}).first();
    FreedesktopTrash freedesktop;
    const QString topTrash = root + QStringLiteral("/.Trash-") + QString::number(::getuid());
    EXPECT_EQ(FileScanner::moveToTrash(entry, root, freedesktop),
              topTrash + QStringLiteral("/files/far.txt"));
    EXPECT_EQ(FileSystem::lstatOrThrow(topTrash).st_mode & 0777, 0700u);
    // Inside a file system's own trash the original place is recorded relative to its top.
    expectInfo(topTrash + QStringLiteral("/info/far.txt.trashinfo"), "far.txt");
    EXPECT_FALSE(QFile::exists(trash + QStringLiteral("/files/far.txt")));

    // A shared trash at the top without the sticky bit is passed over; with it, it takes our files first.
    const QString shared = root + QStringLiteral("/.Trash");
    test::makeFolder(shared);
    // The second mode adds the sticky bit, which keeps users from removing each other's entries in
    // a shared folder. near.txt goes to a different trash in each round, so it keeps its plain
    // name both times, with no number added.
    for (const mode_t mode : {mode_t(0777), mode_t(01777)}) {
        SCOPED_TRACE(mode);
        // The mode is set explicitly because one given at creation would be cut down by the umask.
        ASSERT_EQ(::chmod(FileSystem::encode(shared).constData(), mode), 0);
        test::writeFile(root + QStringLiteral("/near.txt"), "near");
        const std::optional<QString> destination =
            FileScanner::moveToTrash(scan({QString()}).first(), root, freedesktop);
        // For user 1000 the first round expects .Trash-1000 and the second .Trash/1000.
        const QString place = mode == 0777 ? topTrash : shared + QLatin1Char('/') + QString::number(::getuid());
        EXPECT_EQ(destination, place + QStringLiteral("/files/near.txt"));
        expectInfo(place + QStringLiteral("/info/near.txt.trashinfo"), "near.txt");
    }
    // The shared folder is open to all, so the user's own folder inside it has to be closed to
    // others.
    EXPECT_EQ(FileSystem::lstatOrThrow(shared + QLatin1Char('/') + QString::number(::getuid())).st_mode & 0777, 0700u);
}

} // namespace
