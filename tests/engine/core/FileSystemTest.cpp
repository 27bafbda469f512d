#include "engine/core/FileSystem.h"

#include "engine/core/Error.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>

using namespace veldmark;

TEST(FileSystem, AtomicWriteReplacesWithModeAndLeavesNoTemporary) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.json"));
    FileSystem::writeAtomically(path, "one", 0600);
    FileSystem::writeAtomically(path, "two", 0600);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("two"));
    EXPECT_EQ(FileSystem::lstat(path)->st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_THROW(FileSystem::writeAtomically(dir.filePath(QStringLiteral("missing/x")), "x"), SystemError);
}

TEST(FileSystem, DirectoryChainRefusesLinksAndDotDot) {
    QTemporaryDir dir;
    test::makeFolder(dir.filePath(QStringLiteral("a/b")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("link"))));
    const auto root = FileSystem::openDirectoryNoFollow(dir.path());
    EXPECT_TRUE(FileSystem::openDirectoryChain(root.get(), {QStringLiteral("a"), QStringLiteral("b")}).valid());
    EXPECT_THROW(FileSystem::openDirectoryChain(root.get(), {QStringLiteral("link"), QStringLiteral("b")}),
                 SystemError);
    EXPECT_THROW(FileSystem::openDirectoryChain(root.get(), {QStringLiteral("..")}), FileError);
    EXPECT_THROW(FileSystem::openDirectoryNoFollow(dir.filePath(QStringLiteral("link/b"))), SystemError);
}

TEST(FileSystem, StandardizeAndMakeDirectory) {
    EXPECT_EQ(FileSystem::standardize(QStringLiteral("/a/./b//../c/")), QStringLiteral("/a/c"));
    EXPECT_EQ(FileSystem::standardize(QStringLiteral("/..")), QStringLiteral("/"));
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("x/Veldmark"));
    FileSystem::makeDirectory(folder, 0700);
    EXPECT_EQ(FileSystem::lstat(folder)->st_mode & 0777, 0700u);
    ASSERT_EQ(::chmod(FileSystem::encode(folder).constData(), 0755), 0);
    FileSystem::makeDirectory(folder, 0700);
    EXPECT_EQ(FileSystem::lstat(folder)->st_mode & 0777, 0700u);
}

TEST(Errors, FileErrorsSpeakChineseAndKeepCodeAndPath) {
    const FileError error(FileError::ReadNoSuchFile, QStringLiteral("/tmp/报告.pdf"));
    EXPECT_EQ(error.message(), QStringLiteral("未能打开文件“报告.pdf”，因为它不存在。"));
    EXPECT_EQ(error.code(), 260);
    EXPECT_EQ(error.path(), QStringLiteral("/tmp/报告.pdf"));
    EXPECT_TRUE(SystemError(ENOENT).message().contains(QStringLiteral("不存在")));
}
