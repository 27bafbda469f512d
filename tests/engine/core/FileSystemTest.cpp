#include "engine/core/FileSystem.h"

#include "engine/core/Error.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>

#include <sys/fsuid.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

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

TEST(FileSystem, ReadRegularFileStopsOneBytePastItsLimit) {
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.txt"));
    test::writeFile(small, "12345678");
    struct Case {
        const char* name;
        QString path;
        qint64 limit;
        bool refused;
    };
    // Files under /proc report size 0; pagemap reads on for the whole address space.
    const QList<Case> cases{
        {"at the limit", small, 8, false},
        {"one byte over", small, 7, true},
        {"proc file of size 0 within the limit", QStringLiteral("/proc/self/stat"), 1 << 20, false},
        {"proc file that reads on", QStringLiteral("/proc/self/pagemap"), 1 << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const QByteArray data = FileSystem::readRegularFile(c.path, c.limit);
            EXPECT_FALSE(c.refused);
            EXPECT_FALSE(data.isEmpty());
            EXPECT_LE(data.size(), c.limit);
        } catch (const FileError& error) {
            EXPECT_TRUE(c.refused) << error.message().toStdString();
            EXPECT_EQ(error.code(), FileError::ReadTooLarge);
        }
    }
}

TEST(FileSystem, AtomicWriteTemporaryIsNeverListedAsARecord) {
    QTemporaryDir dir;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, FileSystem::encode(dir.path()).constData(), IN_CREATE), 0);
    FileSystem::writeAtomically(dir.filePath(QStringLiteral("batch.json")), "{}");
    QStringList created;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
            created.append(QString::fromUtf8(reinterpret_cast<inotify_event*>(at)->name));
    ::close(watch);
    ASSERT_EQ(created.size(), 1);
    EXPECT_TRUE(created.first().startsWith(QStringLiteral(".veldmark-"))) << created.first().toStdString();
    EXPECT_TRUE(created.first().endsWith(QStringLiteral(".tmp"))) << created.first().toStdString();
}

TEST(FileSystem, AtomicWriteFailsWhenTheFolderCannotBeSynced) {
    // A folder one may write into but not open: the new name cannot be made durable.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("drop"));
    test::makeFolder(folder);
    ASSERT_EQ(::chmod(FileSystem::encode(dir.path()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(FileSystem::encode(folder).constData(), 0333), 0);
    std::optional<QString> failure;
    // As root the folder's mode binds only a thread that gave up root's file-system rights.
    std::thread writer([&] {
        ::setfsuid(65534);
        try {
            FileSystem::writeAtomically(folder + QStringLiteral("/record.json"), "x");
        } catch (const SystemError& error) {
            failure = error.message();
        }
    });
    writer.join();
    ::chmod(FileSystem::encode(folder).constData(), 0755);
    // The record itself was written; only the promise that it lasts is missing.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/record.json")));
    EXPECT_TRUE(failure.has_value());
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

// Names are read from the directory as bytes in place: valid UTF-8 decodes as such, every other byte to
// U+DC80 + byte wherever it stands, and each decodes back to its bytes.
TEST(FileSystem, DecodeKeepsEveryByteOfAName) {
    const struct {
        const char* what;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"empty", QByteArray(), QString()},
        {"plain", "notes.txt", QStringLiteral("notes.txt")},
        {"Chinese", "报告.pdf", QStringLiteral("报告.pdf")},
        {"a stray byte first", "\xff" "ab", QString(QChar(0xDCFF)) + QStringLiteral("ab")},
        {"between valid runs", "报\x80告", QStringLiteral("报") + QChar(0xDC80) + QStringLiteral("告")},
        {"a sequence cut short at the end", "a\xe6\x8a", QStringLiteral("a") + QChar(0xDCE6) + QChar(0xDC8A)},
        {"two in a row", "\xc0\xafz", QString(QChar(0xDCC0)) + QChar(0xDCAF) + QStringLiteral("z")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FileSystem::decode(c.bytes), c.text);
        EXPECT_EQ(FileSystem::decode(QByteArrayView(c.bytes.constData())), c.text);
        EXPECT_EQ(FileSystem::encode(c.text), c.bytes);
    }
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
