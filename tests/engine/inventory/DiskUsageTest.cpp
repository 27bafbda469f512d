#include "engine/inventory/DiskUsage.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

using namespace veldmark;

namespace {

class DiskUsageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = FileSystem::realPath(m_dir.path());
    }

    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }

    // Writes `size` bytes of real data (no holes) and answers the blocks the file got.
    qint64 write(const QString& relative, qint64 size) const {
        test::writeFile(path(relative), QByteArray(size, 'x'));
        return allocated(relative);
    }
    qint64 allocated(const QString& relative) const {
        return static_cast<qint64>(FileSystem::lstatOrThrow(path(relative)).st_blocks) * 512;
    }
    void link(const QString& existing, const QString& relative) const {
        test::makeFolder(FileSystem::parentPath(path(relative)));
        ASSERT_EQ(::link(FileSystem::encode(path(existing)).constData(), FileSystem::encode(path(relative)).constData()), 0);
    }
    void symlink(const QString& target, const QString& relative) const {
        test::makeFolder(FileSystem::parentPath(path(relative)));
        ASSERT_EQ(::symlink(FileSystem::encode(target).constData(), FileSystem::encode(path(relative)).constData()), 0);
    }

    QTemporaryDir m_dir;
    QString m_root;
};

} // namespace

TEST_F(DiskUsageTest, EmptyFolder_MeasuresNothing) {
    test::makeFolder(path(QStringLiteral("tree")));
    const DiskUsage usage = DiskUsageAccumulator().scan(path(QStringLiteral("tree")));
    EXPECT_EQ(usage.logicalBytes, 0);
    EXPECT_EQ(usage.allocatedBytes, 0);
    EXPECT_EQ(usage.sharedFileCount, 0);
    EXPECT_TRUE(usage.issues.isEmpty());
}

TEST_F(DiskUsageTest, Scan_CountsHiddenFilesAndBundleContentsButNoLinkTargets) {
    const qint64 hidden = write(QStringLiteral("tree/.hidden"), 3000);
    const qint64 bundled = write(QStringLiteral("tree/Tool.app/Contents/MacOS/tool"), 9000);
    write(QStringLiteral("outside/big.bin"), 1 << 20);
    write(QStringLiteral("outside/folder/inner.bin"), 1 << 20);
    symlink(path(QStringLiteral("outside/big.bin")), QStringLiteral("tree/big-link"));
    symlink(path(QStringLiteral("outside/folder")), QStringLiteral("tree/folder-link"));

    const DiskUsage usage = DiskUsageAccumulator().scan(path(QStringLiteral("tree")));
    EXPECT_EQ(usage.logicalBytes, 12000);
    EXPECT_EQ(usage.allocatedBytes, hidden + bundled);
    EXPECT_EQ(usage.sharedFileCount, 0);
    EXPECT_TRUE(usage.issues.isEmpty());
}

TEST_F(DiskUsageTest, HardLinks_CountLogicalBytesPerPathAndAllocatedBytesOncePerAccumulator) {
    const qint64 shared = write(QStringLiteral("one/a.bin"), 5000);
    link(QStringLiteral("one/a.bin"), QStringLiteral("one/sub/a-again.bin"));
    link(QStringLiteral("one/a.bin"), QStringLiteral("two/a-third.bin"));
    const qint64 own = write(QStringLiteral("two/own.bin"), 700);

    DiskUsageAccumulator accumulator;
    const DiskUsage first = accumulator.scan(path(QStringLiteral("one")));
    EXPECT_EQ(first.logicalBytes, 10000);
    EXPECT_EQ(first.allocatedBytes, shared);
    EXPECT_EQ(first.sharedFileCount, 2);

    const DiskUsage second = accumulator.scan(path(QStringLiteral("two")));
    EXPECT_EQ(second.logicalBytes, 5700);
    EXPECT_EQ(second.allocatedBytes, own);
    EXPECT_EQ(second.sharedFileCount, 1);

    // A fresh accumulator counts the shared file again; scanning a tree twice adds no blocks the second time.
    EXPECT_EQ(DiskUsageAccumulator().scan(path(QStringLiteral("two"))).allocatedBytes, shared + own);
    EXPECT_EQ(accumulator.scan(path(QStringLiteral("one"))).allocatedBytes, 0);
    EXPECT_EQ(accumulator.countedFiles(), 2);
}

TEST_F(DiskUsageTest, StartingPoint_ThatIsNoFolderThrows) {
    write(QStringLiteral("file.bin"), 10);
    test::makeFolder(path(QStringLiteral("folder")));
    symlink(path(QStringLiteral("folder")), QStringLiteral("folder-link"));
    struct Case {
        const char* name;
        QString start;
        int code;
    };
    const QList<Case> cases{
        {"a regular file", path(QStringLiteral("file.bin")), FileError::ReadUnsupportedScheme},
        {"a link to a folder", path(QStringLiteral("folder-link")), FileError::ReadUnsupportedScheme},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DiskUsageAccumulator().scan(c.start);
            ADD_FAILURE() << "expected a FileError";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), c.code);
        }
    }
    EXPECT_THROW(DiskUsageAccumulator().scan(path(QStringLiteral("missing"))), Error);
}

TEST_F(DiskUsageTest, Cancelled_ThrowsInsteadOfAPartialUsage) {
    write(QStringLiteral("tree/a.bin"), 10);
    CancellationToken token;
    token.cancel();
    DiskUsageAccumulator accumulator;
    EXPECT_THROW(accumulator.scan(path(QStringLiteral("tree")), token), Cancelled);
}

TEST_F(DiskUsageTest, UnreadableSubfolder_GivesOneIssueAndTheRestIsCounted) {
    const qint64 kept = write(QStringLiteral("tree/kept.bin"), 4000);
    write(QStringLiteral("tree/locked/inner.bin"), 8000);
    write(QStringLiteral("tree/locked/deeper/more.bin"), 8000);
    const QString locked = path(QStringLiteral("tree/locked"));
    // Permissions do not stop root, so there the walk's status read is told to fail for that folder.
    const bool asRoot = ::geteuid() == 0;
    DiskUsageAccumulator accumulator = asRoot ? DiskUsageAccumulator([&](const QString& entry) {
        return entry == locked ? EACCES : 0;
    })
                                              : DiskUsageAccumulator();
    if (!asRoot) {
        ASSERT_EQ(::chmod(FileSystem::encode(locked).constData(), 0), 0);
    }
    const DiskUsage usage = accumulator.scan(path(QStringLiteral("tree")));
    ::chmod(FileSystem::encode(locked).constData(), 0755);

    ASSERT_EQ(usage.issues.size(), 1);
    EXPECT_EQ(usage.issues.first().path, locked);
    EXPECT_EQ(usage.issues.first().message, SystemError::describe(EACCES));
    EXPECT_EQ(usage.logicalBytes, 4000);
    EXPECT_EQ(usage.allocatedBytes, kept);
}
