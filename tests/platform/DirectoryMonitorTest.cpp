/*
 * Runs the directory monitor, and the event stream beneath it, against real folders in a temporary
 * directory and checks which paths they report. A test hands the monitor a callback that stores
 * each report under a mutex, changes the disk, then blocks on a condition variable until the
 * expected path turns up or ten seconds have passed. Silence cannot be waited for, so a test of it
 * writes a marker file last and looks for the unwanted path once the marker has arrived. Where a
 * collector is used it is declared before the monitor, so it is destroyed after it and outlives
 * the callback that points into it.
 */
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "platform/DirectoryMonitor.h"
#include "platform/FolderEventStream.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/inotify.h>
#include <unistd.h>

using namespace veldmark;

namespace {

using Report = std::optional<QStringList>;

// Collects the reports that arrive on the monitor's thread and lets the test wait for a condition on them.
class Reports {
public:
    // The returned function holds a bare pointer to this object, which therefore has to stay in
    // place for as long as a monitor can call it.
    DirectoryMonitor::Changed callback() {
        return [this](const Report& report) {
            std::lock_guard lock(m_mutex);
            m_reports.append(report);
            m_arrived.notify_all();
        };
    }
    // Gives false when ten seconds pass without `done` holding. The condition is tried before the
    // first wait, so reports that came in early count too. It runs with the mutex held, so it must
    // not call all(), which would lock the same non-recursive mutex again.
    bool waitFor(const std::function<bool(const QList<Report>&)>& done) {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::seconds(10), [&] { return done(m_reports); });
    }
    // Waits until `path` was reported (in any report), `times` times in all.
    bool waitForPath(const QString& path, int times = 1) {
        return waitFor([&](const QList<Report>& reports) { return count(reports, path) >= times; });
    }
    // Hands out a copy taken under the lock, so a test can walk through it while the monitor's
    // thread goes on appending.
    QList<Report> all() {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    // Counts mentions, not reports: a path listed twice in one report adds 2, and a report without
    // a list adds 0. For [a, b], no list, [b, b] the count of b is 3. It takes no lock, which lets
    // waitForPath use it inside the wait condition.
    static int count(const QList<Report>& reports, const QString& path) {
        int n = 0;
        for (const Report& report : reports) {
            n += report ? static_cast<int>(report->count(path)) : 0;
        }
        return n;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    QList<Report> m_reports;
};

class DirectoryMonitorTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString root;
    // The watched folder is a child of the temporary one, so a test can put a link beside it or
    // delete it whole. Its real path is taken because reports are compared with it as text.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = FileSystem::realPath(dir.path()) + QStringLiteral("/root");
        test::makeFolder(root);
    }
    QString at(const QString& relative) const { return root + QLatin1Char('/') + relative; }
};

TEST_F(DirectoryMonitorTest, CreateRenameAndDeleteArriveInOneBatch) {
    Reports reports;
    DirectoryMonitor monitor(root, true, reports.callback());
    test::writeFile(at(QStringLiteral("a.txt")), "x");
    ASSERT_TRUE(QFile::rename(at(QStringLiteral("a.txt")), at(QStringLiteral("b.txt"))));
    ASSERT_TRUE(QFile::remove(at(QStringLiteral("b.txt"))));

    // b.txt is due twice, once as the target of the rename and once for its removal; waiting for
    // one mention could end before the removal was reported.
    ASSERT_TRUE(reports.waitForPath(at(QStringLiteral("b.txt")), 2));
    const QList<Report> all = reports.all();
    ASSERT_TRUE(all.first().has_value());
    const QStringList first = *all.first();
    // A lower bound only, since writing the content may be reported besides the creation and the
    // rename.
    EXPECT_GE(first.count(at(QStringLiteral("a.txt"))), 2) << "created, then renamed away";
    EXPECT_EQ(first.count(at(QStringLiteral("b.txt"))), 2) << "renamed here, then removed";
    for (const QString& path : first) {
        EXPECT_TRUE(path.startsWith(root + QLatin1Char('/'))) << path.toStdString();
    }
}

TEST_F(DirectoryMonitorTest, WatchesTheRootAndExactlyTheLoadedLevels) {
    test::makeFolder(at(QStringLiteral("A")));
    test::makeFolder(at(QStringLiteral("B")));
    Reports reports;
    DirectoryMonitor monitor(root, true, reports.callback());
    // Levels are named relative to the root, and the empty string stands for the root itself.
    monitor.watchLevels({QString(), QStringLiteral("A")});

    // Written ahead of the marker, so if B were watched its report would be due no later than the
    // marker's.
    test::writeFile(at(QStringLiteral("B/unwatched.txt")));
    test::writeFile(at(QStringLiteral("A/x.txt")));
    test::writeFile(at(QStringLiteral("marker1")));
    ASSERT_TRUE(reports.waitForPath(at(QStringLiteral("marker1"))));
    ASSERT_TRUE(reports.waitForPath(at(QStringLiteral("A/x.txt"))));
    EXPECT_EQ(Reports::count(reports.all(), at(QStringLiteral("B/unwatched.txt"))), 0);

    // The new set replaces the old one: the watch on A ends, B gains one and the root keeps its
    // own.
    monitor.watchLevels({QString(), QStringLiteral("B")});
    test::writeFile(at(QStringLiteral("A/dropped.txt")));
    test::writeFile(at(QStringLiteral("B/y.txt")));
    test::writeFile(at(QStringLiteral("marker2")));
    ASSERT_TRUE(reports.waitForPath(at(QStringLiteral("marker2"))));
    ASSERT_TRUE(reports.waitForPath(at(QStringLiteral("B/y.txt"))));
    EXPECT_EQ(Reports::count(reports.all(), at(QStringLiteral("A/dropped.txt"))), 0);

    // A level whose folder is gone is skipped, not an error.
    EXPECT_NO_THROW(monitor.watchLevels({QString(), QStringLiteral("B"), QStringLiteral("Missing")}));
}

TEST_F(DirectoryMonitorTest, SubfolderOfALevelIsReportedAtItsPath) {
    test::makeFolder(at(QStringLiteral("A")));
    Reports reports;
    DirectoryMonitor monitor(root, true, reports.callback());
    monitor.watchLevels({QString(), QStringLiteral("A")});
    ASSERT_TRUE(QDir().mkdir(at(QStringLiteral("A/Sub"))));
    ASSERT_TRUE(reports.waitForPath(at(QStringLiteral("A/Sub"))));
    // Sub has no watch of its own, so both its creation and its removal are seen through A; the
    // removal brings the second mention.
    ASSERT_TRUE(QDir().rmdir(at(QStringLiteral("A/Sub"))));
    ASSERT_TRUE(reports.waitForPath(at(QStringLiteral("A/Sub")), 2));
}

TEST_F(DirectoryMonitorTest, FolderGivenThroughALinkIsReportedAtItsRealPath) {
    // The link lies beside the root, not in it, so making it causes no event in the watched
    // folder.
    const QString link = dir.path() + QStringLiteral("/link");
    ASSERT_EQ(::symlink(FileSystem::encode(root).constData(), FileSystem::encode(link).constData()), 0);
    Reports reports;
    DirectoryMonitor monitor(link, true, reports.callback());
    EXPECT_EQ(monitor.realPath(), root);
    test::writeFile(link + QStringLiteral("/c.txt"));
    ASSERT_TRUE(reports.waitForPath(at(QStringLiteral("c.txt"))));
    for (const Report& report : reports.all()) {
        ASSERT_TRUE(report);
        for (const QString& path : *report) {
            EXPECT_FALSE(path.startsWith(link)) << path.toStdString();
        }
    }
}

TEST_F(DirectoryMonitorTest, DeletedRootGivesAReportWithoutAList) {
    Reports reports;
    DirectoryMonitor monitor(root, true, reports.callback());
    ASSERT_TRUE(QDir(root).removeRecursively());
    // Any report will do, not just the first, because the files and folders going away may be
    // reported with a list before the root itself is lost.
    ASSERT_TRUE(reports.waitFor([](const QList<Report>& all) {
        return std::any_of(all.begin(), all.end(), [](const Report& r) { return !r.has_value(); });
    }));
}

TEST_F(DirectoryMonitorTest, MissingFolderAndRepeatedStop) {
    struct Case {
        const char* name;
        QString folder;
    } cases[] = {
        {"missing folder", at(QStringLiteral("missing"))},
        {"NUL cutting the path short to the root", root + QChar(u'\0') + QStringLiteral("/missing")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DirectoryMonitor missing(c.folder, true, [](const Report&) {});
            ADD_FAILURE() << "no error";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), FileError::ReadUnknown);
            EXPECT_EQ(error.path(), c.folder);
        }
    }
    Reports reports;
    DirectoryMonitor monitor(root, true, reports.callback());
    monitor.stop();
    monitor.stop();
    // After stop() a change of levels is accepted quietly, so a late call from an owner does no
    // harm.
    EXPECT_NO_THROW(monitor.watchLevels({QString()}));
}

TEST_F(DirectoryMonitorTest, FullWatchTableIsAnErrorNotAPartialWatch) {
    test::makeFolder(at(QStringLiteral("A")));
    test::makeFolder(at(QStringLiteral("B")));
    // The system's table takes the root and one more folder, then refuses as inotify does when it is full.
    int calls = 0;
    // Calls 1 and 2 reach the real inotify and call 3 fails. The counter is captured by reference,
    // so the test can set how many watches are left before each part.
    const auto addWatch = [&calls](int fd, const char* path, uint32_t mask) {
        if (++calls > 2) {
            errno = ENOSPC;
            return -1;
        }
        return ::inotify_add_watch(fd, path, mask);
    };
    FolderEventStream stream(
        root, [](const QList<FolderEvent>&) {}, std::chrono::milliseconds(250), addWatch);
    try {
        stream.setFolders({at(QStringLiteral("A")), at(QStringLiteral("B"))});
        ADD_FAILURE() << "no error";
    } catch (const MonitoringError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("无法监听目录变更：") + root);
    }
    stream.stop();

    // The monitor's error names the folder as it was given, also when that is a link to the real one.
    const QString link = dir.path() + QStringLiteral("/link");
    ASSERT_EQ(::symlink(FileSystem::encode(root).constData(), FileSystem::encode(link).constData()), 0);
    // Back to two free places: the monitor's constructor takes one for the root, the first
    // subfolder takes the other and the second subfolder is refused.
    calls = 0;
    DirectoryMonitor monitor(
        link, true, [](const Report&) {}, addWatch);
    try {
        monitor.watchLevels({QString(), QStringLiteral("A"), QStringLiteral("B")});
        ADD_FAILURE() << "no error";
    } catch (const MonitoringError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("无法监听目录变更：") + link);
    }
    // With the count already at 2, the constructor's own watch on the root is the third call, so
    // this time the error comes out of the constructor.
    calls = 2;
    try {
        DirectoryMonitor refused(
            link, true, [](const Report&) {}, addWatch);
        ADD_FAILURE() << "no error";
    } catch (const MonitoringError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("无法监听目录变更：") + link);
    }
}

} // namespace
