#include "platform/RunningApplications.h"

#include "engine/core/FileSystem.h"
#include "engine/monitor/ProcessTable.h"
#include "support/FakeRunningApplications.h"
#include "support/FixtureMachine.h"
#include "support/FixtureProcesses.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <csignal>
#include <thread>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace veldmark {
namespace {

using Policy = RunningApplication::ActivationPolicy;
using test::FixtureProcesses;

constexpr quint32 kUser = 1000;

// A window list as a window manager would keep it.
class FakeWindows final : public WindowOwners {
public:
    explicit FakeWindows(std::optional<QSet<qint32>> owners) : m_owners(std::move(owners)) {}
    std::optional<QSet<qint32>> windowOwners() override { return m_owners; }

private:
    std::optional<QSet<qint32>> m_owners;
};

QString scope(const QString& unit) {
    return QStringLiteral("/user.slice/user-1000.slice/user@1000.service/app.slice/") + unit;
}

QByteArray entryText(const QStringList& lines) {
    return (QStringLiteral("[Desktop Entry]\nType=Application\n") + lines.join(QLatin1Char('\n')) + QLatin1Char('\n'))
        .toUtf8();
}

// A machine with desktop entries and programs, and a process table of files.
class RunningApplicationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_applications = m.system(QStringLiteral("/usr/share/applications"));
        m_bin = m.system(QStringLiteral("/usr/bin"));
        m.environment.insert(QStringLiteral("PATH"), m_bin + QStringLiteral(":relative/bin"));
        m.desktopEntry(m_applications + QStringLiteral("/org.example.Editor.desktop"),
                       entryText({QStringLiteral("Name=Editor"), QStringLiteral("Name[zh_CN]=编辑器"),
                                  QStringLiteral("Icon=accessories-text-editor"), QStringLiteral("Exec=editor %F")}));
        // Found through PATH, where a link stands for the program.
        m.command(m.system(QStringLiteral("/opt/viewer")), QStringLiteral("viewer-bin"));
        m.link(m.system(QStringLiteral("/opt/viewer/viewer-bin")), m_bin + QStringLiteral("/viewer"));
        m.desktopEntry(m_applications + QStringLiteral("/viewer.desktop"),
                       entryText({QStringLiteral("Name=Viewer"), QStringLiteral("Exec=viewer %U")}));
        // A program that starts another proves nothing.
        m.command(m_bin, QStringLiteral("bash"));
        m.desktopEntry(m_applications + QStringLiteral("/launcher.desktop"),
                       entryText({QStringLiteral("Name=Launcher"), QStringLiteral("Exec=bash -c 'run-me'")}));
        // Entries that are not shown name their ID's processes but claim no program.
        m.command(m_bin, QStringLiteral("helperd"));
        m.desktopEntry(m_applications + QStringLiteral("/helperd.desktop"),
                       entryText({QStringLiteral("Name=Helper"), QStringLiteral("NoDisplay=true"),
                                  QStringLiteral("Exec=") + m_bin + QStringLiteral("/helperd")}));
        m.desktopEntry(m_applications + QStringLiteral("/org.kde.foo-bar.desktop"),
                       entryText({QStringLiteral("Name=Foo Bar"), QStringLiteral("Icon=/opt/foo/icon.png")}));
    }

    ProcRunningApplications layer(std::shared_ptr<WindowOwners> windows = nullptr) {
        ProcRunningApplications::Options options;
        options.procRoot = proc.root();
        options.machine = m.machine();
        options.uid = kUser;
        options.windows = std::move(windows);
        return ProcRunningApplications(std::move(options));
    }

    FixtureProcesses::Process process(qint32 pid, const QString& executable = {}, const QString& cgroup = {}) {
        FixtureProcesses::Process p;
        p.pid = pid;
        p.uid = kUser;
        p.startTime = quint64(pid) * 7;
        p.executable = executable;
        p.cgroup = cgroup;
        return p;
    }

    // The session of SetUp's machine: pid → what the listing must say.
    void addSession() {
        proc.add(process(100, m_bin + QStringLiteral("/editor"), scope(QStringLiteral("app-gnome-org.example.Editor-1234.scope"))));
        FixtureProcesses::Process editorHelper = process(101, m_bin + QStringLiteral("/editor-helper"),
                                                         scope(QStringLiteral("app-gnome-org.example.Editor-1234.scope")));
        editorHelper.parent = 100;
        proc.add(editorHelper);
        proc.add(process(200, m.system(QStringLiteral("/opt/viewer/viewer-bin"))));
        FixtureProcesses::Process viewerChild = process(201, m.system(QStringLiteral("/opt/viewer/viewer-bin")));
        viewerChild.parent = 200;
        proc.add(viewerChild);
        FixtureProcesses::Process someoneElse =
            process(300, m_bin + QStringLiteral("/editor"), scope(QStringLiteral("app-gnome-org.example.Editor-9.scope")));
        someoneElse.uid = 2000;
        proc.add(someoneElse);
        FixtureProcesses::Process zombie = process(400, {}, scope(QStringLiteral("app-org.example.Editor-5.scope")));
        zombie.state = 'Z';
        proc.add(zombie);
        proc.add(process(500, m_bin + QStringLiteral("/bash")));
        proc.add(process(600, m.system(QStringLiteral("/app/bin/unknown-bin")),
                         scope(QStringLiteral("app-flatpak-org.unknown.App-99.scope"))));
        proc.add(process(601, {}, scope(QStringLiteral("app-org.kde.foo\\x2dbar@3f.service"))));
        proc.add(process(700));
        proc.add(process(800, m_bin + QStringLiteral("/helperd")));
        // Real uid ours, effective another: a set-user-ID program running for someone else.
        test::writeFile(proc.root() + QStringLiteral("/900/stat"),
                        "900 (su) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 6300 1 1\n");
        test::writeFile(proc.root() + QStringLiteral("/900/status"), "Name:\tsu\nUid:\t1000\t0\t0\t0\n");
        test::writeFile(proc.root() + QStringLiteral("/901/stat"), "garbage\n");
    }

    static QHash<qint32, RunningApplication> byPid(const QList<RunningApplication>& list) {
        QHash<qint32, RunningApplication> found;
        for (const RunningApplication& application : list) {
            found.insert(application.processIdentifier, application);
        }
        return found;
    }

    test::FixtureMachine m;
    FixtureProcesses proc{m.system(QStringLiteral("/proc"))};
    QString m_applications;
    QString m_bin;
};

TEST_F(RunningApplicationsTest, MatchesTheUsersProcessesToTheirApplications) {
    addSession();
    ProcRunningApplications applications = layer();
    const QList<RunningApplication> all = applications.runningApplications();
    QList<qint32> pids;
    for (const RunningApplication& application : all) {
        pids.append(application.processIdentifier);
    }
    // Another uid's process, the zombie and the process running for someone else are never listed, and a
    // process whose files are refused is left out.
    EXPECT_EQ(pids, (QList<qint32>{100, 101, 200, 201, 500, 600, 601, 700, 800}));

    const QHash<qint32, RunningApplication> found = byPid(all);
    const struct Case {
        const char* name;
        qint32 pid;
        QString id;
        QString label;
        QString icon;
        Policy policy; // without a window manager's list
    } cases[] = {
        {"a launcher's scope names the entry", 100, QStringLiteral("org.example.Editor"), QStringLiteral("编辑器"),
         QStringLiteral("accessories-text-editor"), Policy::regular},
        {"its helper is folded", 101, QStringLiteral("org.example.Editor"), QStringLiteral("编辑器"),
         QStringLiteral("accessories-text-editor"), Policy::prohibited},
        {"the Exec program through PATH and a link", 200, QStringLiteral("viewer"), QStringLiteral("Viewer"), QString(),
         Policy::regular},
        {"a child of the same program is folded", 201, QStringLiteral("viewer"), QStringLiteral("Viewer"), QString(),
         Policy::prohibited},
        {"a shell named by an entry is no application", 500, QString(), QStringLiteral("bash"), QString(),
         Policy::prohibited},
        {"a unit without entry keeps its ID and the program's name", 600, QStringLiteral("org.unknown.App"),
         QStringLiteral("unknown-bin"), QString(), Policy::regular},
        {"an escaped service name", 601, QStringLiteral("org.kde.foo-bar"), QStringLiteral("Foo Bar"),
         QStringLiteral("/opt/foo/icon.png"), Policy::regular},
        {"nothing to go by", 700, QString(), QStringLiteral("进程 700"), QString(), Policy::prohibited},
        {"a hidden entry's program", 800, QString(), QStringLiteral("helperd"), QString(), Policy::prohibited},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(found.contains(c.pid));
        const RunningApplication& application = found.value(c.pid);
        EXPECT_EQ(application.desktopFileId, c.id);
        EXPECT_EQ(application.name(), c.label);
        EXPECT_EQ(application.icon, c.icon);
        EXPECT_EQ(application.activationPolicy, c.policy);
        EXPECT_EQ(application.uid, kUser);
        EXPECT_EQ(application.startTime, quint64(c.pid) * 7);
    }
    QList<qint32> candidates;
    for (const RunningApplication& application : applications.candidateApplications()) {
        candidates.append(application.processIdentifier);
    }
    EXPECT_EQ(candidates, (QList<qint32>{100, 200, 600, 601}));

    // The uninstall check sees every process of an application, helpers and background ones too.
    const struct Check {
        const char* name;
        QString id;
        QStringList locations;
        std::optional<qint32> pid;
    } checks[] = {
        {"the ID in other letter case", QStringLiteral("ORG.example.editor"), {}, 100},
        {"a program inside a bundle folder", QString(), {m.system(QStringLiteral("/app"))}, 600},
        {"the program itself", QString(), {m_bin + QStringLiteral("/helperd")}, 800},
        {"a folder's namesake is not inside it", QString(), {m.system(QStringLiteral("/ap"))}, std::nullopt},
        {"an ID nobody runs", QStringLiteral("org.example.Gone"), {}, std::nullopt},
        {"no ID", QString(), {}, std::nullopt},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(c.name);
        const std::optional<RunningApplication> running = applications.runningProcess(c.id, c.locations);
        EXPECT_EQ(running ? std::optional<qint32>(running->processIdentifier) : std::nullopt, c.pid);
    }
}

TEST_F(RunningApplicationsTest, WindowOwnersAreRegularAndOtherOwnersOfAnIdAccessory) {
    addSession();
    ProcRunningApplications applications = layer(std::make_shared<FakeWindows>(QSet<qint32>{200, 700, 300, 4242}));
    const QHash<qint32, RunningApplication> found = byPid(applications.runningApplications());
    EXPECT_EQ(found.value(200).activationPolicy, Policy::regular);
    EXPECT_EQ(found.value(700).activationPolicy, Policy::regular) << "a window is enough";
    EXPECT_EQ(found.value(700).name(), QStringLiteral("进程 700")) << "never named from its window";
    EXPECT_EQ(found.value(100).activationPolicy, Policy::accessory);
    EXPECT_EQ(found.value(600).activationPolicy, Policy::accessory);
    EXPECT_EQ(found.value(601).activationPolicy, Policy::accessory);
    EXPECT_EQ(found.value(101).activationPolicy, Policy::prohibited);
    EXPECT_FALSE(found.contains(300)) << "another user's window owner";

    // A window manager that lists no windows still tells regular from accessory.
    ProcRunningApplications empty = layer(std::make_shared<FakeWindows>(QSet<qint32>{}));
    EXPECT_EQ(byPid(empty.runningApplications()).value(100).activationPolicy, Policy::accessory);
    // No window manager's list: owners of an ID are regular.
    ProcRunningApplications plain = layer(std::make_shared<FakeWindows>(std::nullopt));
    EXPECT_EQ(byPid(plain.runningApplications()).value(100).activationPolicy, Policy::regular);
}

TEST_F(RunningApplicationsTest, ReadsTheEntriesAgainOnlyWhenAFolderChanged) {
    proc.add(process(100, m.system(QStringLiteral("/opt/new/newapp"))));
    ProcRunningApplications applications = layer();
    EXPECT_EQ(byPid(applications.runningApplications()).value(100).desktopFileId, QString());

    m.command(m.system(QStringLiteral("/opt/new")), QStringLiteral("newapp"));
    const QString entry = m.desktopEntry(m_applications + QStringLiteral("/newapp.desktop"),
                                         entryText({QStringLiteral("Name=New"), QStringLiteral("Exec=") +
                                                                                    m.system(QStringLiteral("/opt/new/newapp"))}));
    // The folder's time moves on as the next write would show it (the clock may not have ticked yet).
    const auto setFolderTime = [](const QString& folder, time_t seconds) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, FileSystem::encode(folder).constData(), times, 0), 0);
    };
    struct stat before {};
    ASSERT_EQ(::stat(FileSystem::encode(m_applications).constData(), &before), 0);
    setFolderTime(m_applications, before.st_mtime + 5);
    const RunningApplication found = byPid(applications.runningApplications()).value(100);
    EXPECT_EQ(found.desktopFileId, QStringLiteral("newapp"));
    EXPECT_EQ(found.name(), QStringLiteral("New"));

    // An entry changed in place, with the folder as it was, is not read again.
    m.desktopEntry(entry, entryText({QStringLiteral("Name=Renamed"), QStringLiteral("Exec=") +
                                                                           m.system(QStringLiteral("/opt/new/newapp"))}));
    setFolderTime(m_applications, before.st_mtime + 5);
    EXPECT_EQ(byPid(applications.runningApplications()).value(100).name(), QStringLiteral("New"));
}

TEST_F(RunningApplicationsTest, AnUnreadableProcessTableIsAnError) {
    ProcRunningApplications::Options options;
    options.procRoot = m.system(QStringLiteral("/no-proc"));
    options.machine = m.machine();
    ProcRunningApplications applications(std::move(options));
    EXPECT_THROW(applications.runningApplications(), SystemError);
}

// ---- real children

// The listing of this machine's real processes, for one child.
std::optional<RunningApplication> listed(RunningApplications& applications, qint64 pid) {
    for (const RunningApplication& application : applications.runningApplications()) {
        if (application.processIdentifier == pid) {
            return application;
        }
    }
    return std::nullopt;
}

TEST(RunningApplicationsQuit, SendsTheQuitRequestToTheListedProcessOnly) {
    ProcRunningApplications::Options options;
    options.machine = test::FixtureMachine().machine(); // no entries of the host
    options.applicationRoots = QStringList();
    ProcRunningApplications applications(std::move(options));

    QProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(child.waitForStarted());
    std::optional<RunningApplication> record = listed(applications, child.processId());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->executable, FileSystem::realPath(QStringLiteral("/bin/sleep")));
    EXPECT_FALSE(applications.isTerminated(*record));

    // A record whose start time is not the process's names an ended process: nothing is sent.
    RunningApplication reused = *record;
    reused.startTime += 1;
    EXPECT_TRUE(applications.isTerminated(reused));
    EXPECT_EQ(applications.terminate(reused), RunningApplications::QuitRequest::terminated);
    RunningApplication other = *record;
    other.uid += 1;
    EXPECT_EQ(applications.terminate(other), RunningApplications::QuitRequest::notSent);
    EXPECT_EQ(child.state(), QProcess::Running);
    EXPECT_EQ(::kill(pid_t(child.processId()), 0), 0);

    EXPECT_EQ(applications.terminate(*record), RunningApplications::QuitRequest::sent);
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(applications.isTerminated(*record));
    // Ended and reaped: nothing to send to.
    EXPECT_EQ(applications.terminate(*record), RunningApplications::QuitRequest::terminated);
}

TEST(RunningApplicationsQuit, AQuitRequestNeverReachesAProcessThatTookTheListedPid) {
    test::FixtureMachine m;
    const QString applications = m.folder(m.home(QStringLiteral(".local/share/applications")));
    m.desktopEntry(applications + QStringLiteral("/sleeper.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Sleeper\nExec=/bin/sleep 600\n");
    ProcRunningApplications::Options options;
    options.machine = m.machine();
    options.applicationRoots = QStringList{applications};
    ProcRunningApplications running(std::move(options));

    QProcess listedChild;
    listedChild.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(listedChild.waitForStarted());
    const std::optional<RunningApplication> record = listed(running, listedChild.processId());
    ASSERT_TRUE(record);
    ASSERT_EQ(record->desktopFileId, QStringLiteral("sleeper"));
    listedChild.kill();
    ASSERT_TRUE(listedChild.waitForFinished(60000));

    // Another process now answers to the row's pid and start tick, as one that took the pid within the
    // listed process's last clock tick does.
    QProcess other;
    other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(other.waitForStarted());
    const auto stop = qScopeGuard([&] {
        other.kill();
        other.waitForFinished(60000);
    });
    const std::optional<ProcessTable::Stat> stat = ProcessTable::readStat(QStringLiteral("/proc"), pid_t(other.processId()));
    ASSERT_TRUE(stat);
    RunningApplication reused = *record;
    reused.processIdentifier = qint32(other.processId());
    reused.startTime = stat->startTime;
    EXPECT_TRUE(running.isTerminated(reused));
    EXPECT_EQ(running.terminate(reused), RunningApplications::QuitRequest::terminated);
    EXPECT_EQ(running.terminate(*record), RunningApplications::QuitRequest::terminated);
    EXPECT_FALSE(other.waitForFinished(300)) << "the other process was signalled";
}

TEST(RunningApplicationsQuit, AnotherUsersChildIsNeverListedNorSentTo) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a child as nobody";
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t nobodyUid = nobody->pw_uid;
    const gid_t nobodyGid = nobody->pw_gid;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setresgid(nobodyGid, nobodyGid, nobodyGid) == 0 && ::setresuid(nobodyUid, nobodyUid, nobodyUid) == 0) {
            ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    const auto reap = qScopeGuard([pid] {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    });
    QTRY_VERIFY_WITH_TIMEOUT(ProcessTable::readOwner(QStringLiteral("/proc"), pid).value_or(ProcessTable::Owner{}).real ==
                                 nobodyUid,
                             60000);

    ProcRunningApplications::Options options;
    options.machine = test::FixtureMachine().machine();
    options.applicationRoots = QStringList();
    ProcRunningApplications applications(std::move(options));
    EXPECT_EQ(listed(applications, pid), std::nullopt);

    const std::optional<ProcessTable::Stat> stat = ProcessTable::readStat(QStringLiteral("/proc"), pid);
    ASSERT_TRUE(stat);
    for (const quint32 uid : {quint32(0), quint32(nobodyUid)}) {
        SCOPED_TRACE(uid);
        RunningApplication record;
        record.processIdentifier = pid;
        record.startTime = stat->startTime;
        record.uid = uid;
        EXPECT_EQ(applications.terminate(record), RunningApplications::QuitRequest::notSent);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "still running";
}

// ---- the fake the sheets use

TEST(FakeRunningApplications, ListsFailsAndHolds) {
    test::FakeRunningApplications fake;
    fake.setApplications({test::FakeRunningApplications::application(5, QStringLiteral("A")),
                          test::FakeRunningApplications::application(6, QStringLiteral("B"), Policy::prohibited)});
    EXPECT_EQ(fake.candidateApplications().size(), 1);
    fake.end(5);
    EXPECT_TRUE(fake.candidateApplications().isEmpty());
    EXPECT_EQ(fake.terminate(test::FakeRunningApplications::application(5, QStringLiteral("A"))),
              RunningApplications::QuitRequest::terminated);
    fake.setQuitAnswer(RunningApplications::QuitRequest::notSent);
    EXPECT_EQ(fake.terminate(test::FakeRunningApplications::application(6, QStringLiteral("B"))),
              RunningApplications::QuitRequest::notSent);
    EXPECT_EQ(fake.quitRequests(), (QList<qint32>{5, 6}));

    fake.failListings();
    EXPECT_THROW(fake.runningApplications(), SystemError);
    fake.failListings(std::nullopt);

    fake.hold();
    std::atomic_bool done = false;
    std::thread pass([&] {
        fake.runningApplications();
        done = true;
    });
    QTRY_COMPARE(fake.heldListings(), 1);
    EXPECT_FALSE(done);
    fake.release();
    pass.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(fake.listings(), 4);
}

} // namespace
} // namespace veldmark
