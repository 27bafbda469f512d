#include "engine/navigation/DuplicateFinder.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

using namespace veldmark;

namespace {

struct FileSpec {
    QString relativePath;
    QByteArray content;
};

// An entry as a scan recorded it; `size` may differ from the file's present size.
struct EntrySpec {
    QString relativePath;
    std::optional<qint64> size;
};

class DuplicateFinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = FileSystem::realPath(m_dir.path());
    }

    QString path(const QString& relativePath) const { return m_root + QLatin1Char('/') + relativePath; }

    void write(const QString& relativePath, const QByteArray& content) const {
        test::writeFile(path(relativePath), content);
    }

    // A sparse file of `size` zero bytes: large enough that reading it takes many blocks.
    void writeLarge(const QString& relativePath, qint64 size) const {
        const int fd = ::open(FileSystem::encode(path(relativePath)).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }

    FileEntry entry(const QString& relativePath, std::optional<qint64> size) const {
        FileEntry e;
        e.url = path(relativePath);
        e.relativePath = relativePath;
        e.size = size;
        return e;
    }

    FileEntry entryOnDisk(const QString& relativePath) const {
        return entry(relativePath, QFileInfo(path(relativePath)).size());
    }

    QTemporaryDir m_dir;
    QString m_root;
};

QList<QStringList> groupPaths(const DuplicateReport& report) {
    QList<QStringList> groups;
    for (const DuplicateGroup& group : report.groups) {
        QStringList paths;
        for (const FileEntry& e : group.entries) {
            paths.append(e.relativePath);
        }
        groups.append(paths);
    }
    return groups;
}

// Runs `action` once, on another thread, as soon as `file` is first read.
class OnFirstRead {
public:
    OnFirstRead(const QString& file, std::function<void()> action) : m_action(std::move(action)) {
        m_inotify = ::inotify_init1(IN_CLOEXEC);
        m_watch = ::inotify_add_watch(m_inotify, FileSystem::encode(file).constData(), IN_ACCESS);
        if (m_inotify < 0 || m_watch < 0 || ::pipe2(m_stop, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "cannot watch " << file.toStdString();
            return;
        }
        m_thread = std::thread([this] {
            pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
            }
            if (fds[0].revents & POLLIN) {
                m_action();
                m_fired = true;
            }
        });
    }
    ~OnFirstRead() {
        if (m_thread.joinable()) {
            [[maybe_unused]] ssize_t ignored = ::write(m_stop[1], "x", 1);
            m_thread.join();
        }
        for (int fd : {m_inotify, m_stop[0], m_stop[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    bool fired() const { return m_fired; }

private:
    std::function<void()> m_action;
    int m_inotify = -1;
    int m_watch = -1;
    int m_stop[2] = {-1, -1};
    std::atomic_bool m_fired = false;
    std::thread m_thread;
};

constexpr qint64 kLarge = 64 * 1024 * 1024;

} // namespace

TEST_F(DuplicateFinderTest, Find_GroupsByContentAmongEntriesSharingARecordedSize) {
    struct Case {
        const char* name;
        QList<FileSpec> files;
        QList<EntrySpec> entries; // a size of -1 means: the file's size on disk
        QList<QStringList> groups;
    };
    const std::optional<qint64> onDisk = -1;
    // Bytes that differ from `base` only at `at`, so the leading bytes before it are shared.
    const auto differingAt = [](QByteArray base, qsizetype at) {
        base[at] = char(base[at] ^ 0x5a);
        return base;
    };
    QByteArray large(200 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i) {
        large[i] = char((i * 7919) >> 5);
    }
    const QByteArray head = large.left(64 * 1024);
    const QList<Case> cases{
        {"same size and leading 64 KiB, different later: only the true copies group",
         {{u"a"_qs, large}, {u"b"_qs, differingAt(large, 150 * 1024)}, {u"c"_qs, differingAt(large, large.size() - 1)},
          {u"d/copy"_qs, large}, {u"e"_qs, differingAt(large, 64 * 1024)}},
         {{u"a"_qs, onDisk}, {u"b"_qs, onDisk}, {u"c"_qs, onDisk}, {u"d/copy"_qs, onDisk}, {u"e"_qs, onDisk}},
         {{u"a"_qs, u"d/copy"_qs}}},
        {"exactly 64 KiB is hashed whole; one byte more differs only past the leading bytes",
         {{u"h1"_qs, head}, {u"h2"_qs, head}, {u"g1"_qs, head + "x"}, {u"g2"_qs, head + "y"}},
         {{u"h1"_qs, onDisk}, {u"h2"_qs, onDisk}, {u"g1"_qs, onDisk}, {u"g2"_qs, onDisk}},
         {{u"h1"_qs, u"h2"_qs}}},
        {"large equal content recorded with different sizes still groups",
         {{u"p"_qs, large}, {u"q"_qs, large}, {u"r"_qs, differingAt(large, 100 * 1024)}, {u"s"_qs, large}},
         {{u"p"_qs, 1}, {u"r"_qs, 1}, {u"q"_qs, 2}, {u"s"_qs, 2}},
         {{u"p"_qs, u"q"_qs, u"s"_qs}}},
        {"no size class of two: nothing is opened, even a missing file",
         {{u"a.txt"_qs, "one"}},
         {{u"a.txt"_qs, onDisk}, {u"gone.txt"_qs, 999}},
         {}},
        {"empty files form one group",
         {{u"e1"_qs, ""}, {u"e2"_qs, ""}, {u"sub/e3"_qs, ""}},
         {{u"e1"_qs, onDisk}, {u"e2"_qs, onDisk}, {u"sub/e3"_qs, onDisk}},
         {{u"e1"_qs, u"e2"_qs, u"sub/e3"_qs}}},
        {"two entries without a size are read and grouped",
         {{u"x"_qs, "same"}, {u"y"_qs, "same"}},
         {{u"x"_qs, std::nullopt}, {u"y"_qs, std::nullopt}},
         {{u"x"_qs, u"y"_qs}}},
        {"a single entry without a size is never read",
         {{u"y"_qs, "same"}, {u"z"_qs, "same"}},
         {{u"missing"_qs, std::nullopt}, {u"y"_qs, 4}, {u"z"_qs, 4}},
         {{u"y"_qs, u"z"_qs}}},
        {"three of equal size, two identical",
         {{u"a"_qs, "aaaa"}, {u"b"_qs, "bbbb"}, {u"c"_qs, "aaaa"}},
         {{u"a"_qs, onDisk}, {u"b"_qs, onDisk}, {u"c"_qs, onDisk}},
         {{u"a"_qs, u"c"_qs}}},
        {"equal size, different content",
         {{u"a"_qs, "aaaa"}, {u"b"_qs, "bbbb"}},
         {{u"a"_qs, onDisk}, {u"b"_qs, onDisk}},
         {}},
        {"a dot-dot component is skipped silently",
         {{u"a/x"_qs, "data"}, {u"b"_qs, "data"}, {u"c"_qs, "data"}},
         {{u"a/../b"_qs, 4}, {u"c"_qs, 4}},
         {}},
        {"equal content read in different size classes is one group",
         {{u"p"_qs, "grown"}, {u"q"_qs, "grown"}, {u"r"_qs, "other"}, {u"s"_qs, "grown"}},
         {{u"p"_qs, 1}, {u"r"_qs, 1}, {u"q"_qs, 2}, {u"s"_qs, 2}},
         {{u"p"_qs, u"q"_qs, u"s"_qs}}},
        {"members follow code-point order of the relative path",
         {{u"b"_qs, "z"}, {u"a/x"_qs, "z"}, {u"a.txt"_qs, "z"}, {u"A.txt"_qs, "z"}},
         {{u"b"_qs, onDisk}, {u"a/x"_qs, onDisk}, {u"a.txt"_qs, onDisk}, {u"A.txt"_qs, onDisk}},
         {{u"A.txt"_qs, u"a.txt"_qs, u"a/x"_qs, u"b"_qs}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        m_root = FileSystem::realPath(dir.path());
        for (const FileSpec& f : c.files) {
            write(f.relativePath, f.content);
        }
        QList<FileEntry> entries;
        for (const EntrySpec& e : c.entries) {
            entries.append(e.size == onDisk ? entryOnDisk(e.relativePath) : entry(e.relativePath, e.size));
        }
        const DuplicateReport report = DuplicateFinder::find(m_root, entries);
        EXPECT_EQ(groupPaths(report), c.groups);
        EXPECT_TRUE(report.issues.isEmpty()) << report.issues.first().message.toStdString();
    }
}

TEST_F(DuplicateFinderTest, Find_OrdersGroupsByDigestAndKeepsTheCallersEntries) {
    for (const QString& name : {u"a1"_qs, u"a2"_qs, u"b1"_qs, u"b2"_qs, u"c1"_qs, u"c2"_qs}) {
        write(name, "content " + name.left(1).toUtf8());
    }
    QList<FileEntry> entries;
    for (const QString& name : {u"c1"_qs, u"b1"_qs, u"a1"_qs, u"a2"_qs, u"b2"_qs, u"c2"_qs}) {
        FileEntry e = entryOnDisk(name);
        e.typeDescription = u"kept "_qs + name;
        entries.append(e);
    }
    const DuplicateReport report = DuplicateFinder::find(m_root, entries);
    ASSERT_EQ(report.groups.size(), 3);
    for (qsizetype i = 1; i < report.groups.size(); ++i) {
        EXPECT_LT(report.groups[i - 1].id, report.groups[i].id);
    }
    for (const DuplicateGroup& group : report.groups) {
        EXPECT_EQ(group.id.size(), 64);
        ASSERT_EQ(group.entries.size(), 2);
        EXPECT_EQ(group.entries[0].typeDescription, u"kept "_qs + group.entries[0].relativePath);
    }
    // The digest of "content a", so equal content gives the same id everywhere.
    const auto a = std::find_if(report.groups.cbegin(), report.groups.cend(),
                                [](const DuplicateGroup& g) { return g.entries[0].relativePath == u"a1"_qs; });
    ASSERT_NE(a, report.groups.cend());
    EXPECT_EQ(a->id, QString::fromLatin1(QCryptographicHash::hash("content a", QCryptographicHash::Sha256).toHex()));
}

TEST_F(DuplicateFinderTest, Find_ReportsUnreadableFilesAndNeverFollowsLinks) {
    write(u"real/a.txt"_qs, "secret");
    write(u"b.txt"_qs, "secret");
    write(u"c.txt"_qs, "secret");
    ASSERT_EQ(::symlink("real/a.txt", FileSystem::encode(path(u"link.txt"_qs)).constData()), 0);
    ASSERT_EQ(::symlink("real", FileSystem::encode(path(u"dirlink"_qs)).constData()), 0);
    const QList<FileEntry> entries{entry(u"link.txt"_qs, 6), entry(u"dirlink/a.txt"_qs, 6),
                                   entry(u"deleted.txt"_qs, 6), entry(u"b.txt"_qs, 6), entry(u"real"_qs, 6)};

    const DuplicateReport report = DuplicateFinder::find(m_root, entries);

    EXPECT_TRUE(report.groups.isEmpty()) << "a link's target must never be read";
    ASSERT_EQ(report.issues.size(), 4);
    const QStringList expectedPaths{path(u"link.txt"_qs), path(u"dirlink/a.txt"_qs), path(u"deleted.txt"_qs),
                                    path(u"real"_qs)};
    for (qsizetype i = 0; i < report.issues.size(); ++i) {
        SCOPED_TRACE(expectedPaths[i].toStdString());
        EXPECT_EQ(report.issues[i].path, expectedPaths[i]);
        EXPECT_FALSE(report.issues[i].message.isEmpty());
    }
    EXPECT_TRUE(report.issues[2].message.contains(SystemError::describe(ENOENT))) << report.issues[2].message.toStdString();
}

TEST_F(DuplicateFinderTest, Find_ReportsAFileChangedWhileItIsRead) {
    struct Case {
        const char* name;
        std::function<void(const QString& file)> change;
    };
    const QList<Case> cases{
        {"appended to",
         [](const QString& file) {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("more");
         }},
        {"permissions changed",
         [](const QString& file) { ASSERT_EQ(::chmod(FileSystem::encode(file).constData(), 0600), 0); }},
        {"replaced under the same path",
         [this](const QString& file) {
             ASSERT_EQ(::rename(FileSystem::encode(path(u"other"_qs)).constData(),
                                FileSystem::encode(file).constData()),
                       0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeLarge(u"big1"_qs, kLarge);
        writeLarge(u"big2"_qs, kLarge);
        writeLarge(u"other"_qs, kLarge);
        const QString watched = path(u"big1"_qs);
        DuplicateReport report;
        {
            OnFirstRead trigger(watched, [&] { c.change(watched); });
            report = DuplicateFinder::find(m_root, {entryOnDisk(u"big1"_qs), entryOnDisk(u"big2"_qs)});
            EXPECT_TRUE(trigger.fired());
        }
        EXPECT_TRUE(report.groups.isEmpty());
        ASSERT_EQ(report.issues.size(), 1);
        EXPECT_EQ(report.issues[0].path, watched);
        EXPECT_EQ(report.issues[0].message, u"文件在读取期间发生变化"_qs);
    }
}

TEST_F(DuplicateFinderTest, Find_CancelledWhileReadingTheLastFileThrowsAndReportsNothing) {
    write(u"s1"_qs, "small");
    write(u"s2"_qs, "small");
    writeLarge(u"big1"_qs, kLarge);
    writeLarge(u"big2"_qs, kLarge);
    CancellationToken token;
    // The last file read: only the check after a block can notice this cancellation.
    OnFirstRead trigger(path(u"big2"_qs), [&] { token.cancel(); });
    const QList<FileEntry> entries{entryOnDisk(u"s1"_qs), entryOnDisk(u"s2"_qs), entryOnDisk(u"big1"_qs),
                                   entryOnDisk(u"big2"_qs)};
    EXPECT_THROW(DuplicateFinder::find(m_root, entries, token), Cancelled);
}

TEST_F(DuplicateFinderTest, Find_ThrowsTheRootErrorAndChecksCancellationBeforeEachFile) {
    write(u"file"_qs, "x");
    write(u"twin"_qs, "x");
    EXPECT_THROW(DuplicateFinder::find(path(u"missing"_qs), {}), Error);
    try {
        DuplicateFinder::find(path(u"file"_qs), {});
        ADD_FAILURE() << "a file as root must throw";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::ReadUnsupportedScheme);
    }
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(DuplicateFinder::find(m_root, {entryOnDisk(u"file"_qs), entryOnDisk(u"twin"_qs)}, token),
                 Cancelled);
}

TEST_F(DuplicateFinderTest, Find_ReadsNoFurtherThanTheSizeSeenWhenTheFileWasOpened) {
    // Files under /proc report size 0 and read on: more data than the size seen is a change, never content.
    const QString proc = FileSystem::realPath(QStringLiteral("/proc/self"));
    FileEntry maps;
    maps.url = proc + QStringLiteral("/maps");
    maps.relativePath = QStringLiteral("maps");
    maps.size = 0;
    FileEntry pagemap = maps;
    pagemap.url = proc + QStringLiteral("/pagemap");
    pagemap.relativePath = QStringLiteral("pagemap");
    const DuplicateReport report = DuplicateFinder::find(proc, {maps, pagemap});
    EXPECT_TRUE(report.groups.isEmpty());
    ASSERT_EQ(report.issues.size(), 2);
    for (const ScanIssue& issue : report.issues) {
        EXPECT_EQ(issue.message, u"文件在读取期间发生变化"_qs) << issue.path.toStdString();
    }
}

TEST_F(DuplicateFinderTest, Find_ChecksEveryMemberAgainBeforeTheReportIsPublished) {
    // One folder, so one worker reads s1, s2 and then the large pair; s2 is replaced once its only read is over.
    write(u"s1"_qs, "small");
    write(u"s2"_qs, "small");
    write(u"s3"_qs, "small");
    write(u"replacement"_qs, "SMALL");
    writeLarge(u"big1"_qs, kLarge);
    writeLarge(u"big2"_qs, kLarge);
    DuplicateReport report;
    {
        OnFirstRead trigger(path(u"big1"_qs), [&] {
            ASSERT_EQ(::rename(FileSystem::encode(path(u"replacement"_qs)).constData(),
                               FileSystem::encode(path(u"s2"_qs)).constData()),
                      0);
        });
        report = DuplicateFinder::find(m_root, {entryOnDisk(u"s1"_qs), entryOnDisk(u"s2"_qs), entryOnDisk(u"s3"_qs),
                                                entryOnDisk(u"big1"_qs), entryOnDisk(u"big2"_qs)});
        EXPECT_TRUE(trigger.fired());
    }
    QList<QStringList> groups = groupPaths(report);
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (QList<QStringList>{{u"big1"_qs, u"big2"_qs}, {u"s1"_qs, u"s3"_qs}}));
    ASSERT_EQ(report.issues.size(), 1);
    EXPECT_EQ(report.issues[0].path, path(u"s2"_qs));
    EXPECT_EQ(report.issues[0].message, u"文件在读取期间发生变化"_qs);
}

TEST_F(DuplicateFinderTest, Find_GroupsLargeFilesAsAWholeFileComparisonWouldWhereverTheyDiffer) {
    // Offsets around the ends of the steps a group is read in, and the very last byte.
    constexpr qsizetype kSize = 6 * 1024 * 1024 + 123;
    QByteArray base(kSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < base.size(); ++i) {
        base[i] = char((i * 2654435761u) >> 13);
    }
    const QList<qsizetype> offsets{64 * 1024,   320 * 1024 - 1, 320 * 1024, 1344 * 1024 - 1,
                                   1344 * 1024, 5440 * 1024,    kSize - 1};
    QList<FileSpec> files{{u"base-1"_qs, base}, {u"base-2"_qs, base}};
    for (qsizetype at : offsets) {
        QByteArray changed = base;
        changed[at] = char(changed[at] ^ 0x01);
        files.append({QStringLiteral("at-%1").arg(at), changed});
    }
    // Two equal files that part from the others at one offset, and a third that parts from them later.
    QByteArray pair = files[4].content;
    files.append({u"pair-copy"_qs, pair});
    pair[kSize - 2] = char(pair[kSize - 2] ^ 0x01);
    files.append({u"pair-later"_qs, pair});
    QList<FileEntry> entries;
    for (const FileSpec& f : files) {
        write(f.relativePath, f.content);
        entries.append(entryOnDisk(f.relativePath));
    }

    QList<QStringList> expected;
    QList<bool> placed(files.size(), false);
    for (qsizetype i = 0; i < files.size(); ++i) {
        QStringList group{files[i].relativePath};
        for (qsizetype j = i + 1; j < files.size(); ++j) {
            if (!placed[j] && files[j].content == files[i].content) {
                group.append(files[j].relativePath);
                placed[j] = true;
            }
        }
        if (!placed[i] && group.size() > 1) {
            expected.append(group);
        }
        placed[i] = true;
    }
    ASSERT_EQ(expected.size(), 2);

    const DuplicateReport report = DuplicateFinder::find(m_root, entries);
    QList<QStringList> groups = groupPaths(report);
    std::sort(groups.begin(), groups.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(groups, expected);
    EXPECT_TRUE(report.issues.isEmpty());
    for (const DuplicateGroup& group : report.groups) {
        const QByteArray& content =
            files[std::find_if(
                      files.cbegin(), files.cend(),
                      [&](const FileSpec& f) { return f.relativePath == group.entries[0].relativePath; }) -
                  files.cbegin()]
                .content;
        EXPECT_EQ(group.id,
                  QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
    }
}

// Bytes this process has read through read(2) so far.
qint64 bytesReadByThisProcess() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:")) {
            return line.mid(6).trimmed().toLongLong();
        }
    }
    return -1;
}

TEST_F(DuplicateFinderTest, Find_ReadsDistinctFilesOnlyUntilTheyDiffer) {
    // Four files of 64 MiB sharing their first MiB: none equals another, so none is read near its end.
    QList<FileEntry> entries;
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("large-%1").arg(i);
        writeLarge(name, kLarge);
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(1024 * 1024 + i));
        ASSERT_EQ(file.write("x"), 1);
        file.close();
        entries.append(entryOnDisk(name));
    }
    const qint64 before = bytesReadByThisProcess();
    ASSERT_GE(before, 0);
    const DuplicateReport report = DuplicateFinder::find(m_root, entries);
    const qint64 read = bytesReadByThisProcess() - before;
    EXPECT_TRUE(report.groups.isEmpty());
    EXPECT_TRUE(report.issues.isEmpty());
    EXPECT_LT(read, 4 * 4 * 1024 * 1024) << read;
}
