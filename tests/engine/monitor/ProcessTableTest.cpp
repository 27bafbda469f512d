#include "engine/core/Error.h"
#include "engine/monitor/ProcessTable.h"
#include "support/FixtureProcesses.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <unistd.h>

namespace veldmark {
namespace {

TEST(ProcessTable, FindsTheApplicationOfTheInnermostSystemdUnit) {
    const struct Case {
        const char* name;
        QByteArray cgroup;
        QString id;
    } cases[] = {
        {"a launcher's scope", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Terminal-4021.scope\n",
         QStringLiteral("org.gnome.Terminal")},
        {"a scope without launcher", "0::/user.slice/user@1000.service/app.slice/app-firefox-88.scope\n",
         QStringLiteral("firefox")},
        {"a service with its random part", "0::/user.slice/user@1000.service/app.slice/app-org.kde.konsole@3f2a.service\n",
         QStringLiteral("org.kde.konsole")},
        {"a service without one", "0::/user.slice/user@1000.service/app.slice/app-flatpak-org.gimp.GIMP.service\n",
         QStringLiteral("org.gimp.GIMP")},
        {"escaped dashes", "0::/user.slice/user@1000.service/app.slice/app-gnome-gnome\\x2dsystem\\x2dmonitor-77.scope\n",
         QStringLiteral("gnome-system-monitor")},
        {"a group below the unit", "0::/user.slice/user@1000.service/app.slice/app-code-12.scope/renderer\n",
         QStringLiteral("code")},
        {"the systemd line of a hybrid system", "12:cpu,cpuacct:/user.slice\n1:name=systemd:/user.slice/user@1000.service/app-gedit-5.scope\n",
         QStringLiteral("gedit")},
        {"a terminal's shell runs in a scope of its own", "0::/user.slice/user@1000.service/app.slice/app-org.gnome.Terminal.slice/vte-spawn-1a2b.scope\n",
         QString()},
        {"a plain service", "0::/user.slice/user@1000.service/session.slice/pipewire.service\n", QString()},
        {"a scope without random part", "0::/user.slice/user@1000.service/app.slice/app-gedit.scope\n", QString()},
        {"too many dashes", "0::/user.slice/user@1000.service/app.slice/app-a-b-c-1.scope\n", QString()},
        {"a system process", "0::/init.scope\n", QString()},
        {"nothing", "", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessTable::unitApplicationId(c.cgroup), c.id);
    }
}

TEST(ProcessTable, ReadsStatFieldsAfterTheNameWhateverItHolds) {
    const ProcessTable::Stat stat = ProcessTable::parseStat(
        "4242 (a (tricky) name) S 17 1 1 0 -1 4194560 100 0 0 0 5 2 0 0 20 0 1 0 987654 1000 200\n");
    EXPECT_EQ(stat.state, 'S');
    EXPECT_EQ(stat.parent, 17);
    EXPECT_EQ(stat.startTime, 987654u);
    EXPECT_FALSE(stat.ended());
    EXPECT_TRUE(ProcessTable::parseStat("1 (z) Z 0 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5\n").ended());
    for (const QByteArray& bad : {QByteArray(), QByteArray("12 (x S 1"), QByteArray("12 (x) S 1 1 1\n"),
                                  QByteArray("12 (x) S one 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5\n")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(ProcessTable::parseStat(bad), FileError);
    }

    // This process as the kernel shows it.
    const std::optional<ProcessTable::Stat> self = ProcessTable::readStat(QStringLiteral("/proc"), qint32(::getpid()));
    ASSERT_TRUE(self);
    EXPECT_EQ(self->parent, qint32(::getppid()));
    const std::optional<ProcessTable::Owner> owner = ProcessTable::readOwner(QStringLiteral("/proc"), qint32(::getpid()));
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->real, quint32(::getuid()));
    EXPECT_FALSE(ProcessTable::readExecutable(QStringLiteral("/proc"), qint32(::getpid())).isEmpty());
    EXPECT_TRUE(ProcessTable::processIds(QStringLiteral("/proc")).contains(qint32(::getpid())));
}

TEST(ProcessTable, GoneProcessesAreNoneAndMalformedFilesAreRefused) {
    QTemporaryDir dir;
    const test::FixtureProcesses proc(dir.path());
    test::FixtureProcesses::Process process;
    process.pid = 5;
    process.uid = 1234;
    process.executable = QStringLiteral("/opt/app/bin/app (deleted)");
    proc.add(process);
    EXPECT_EQ(ProcessTable::readOwner(dir.path(), 5)->effective, 1234u);
    EXPECT_EQ(ProcessTable::readExecutable(dir.path(), 5), QStringLiteral("/opt/app/bin/app"));
    EXPECT_EQ(ProcessTable::readStat(dir.path(), 6), std::nullopt);
    EXPECT_EQ(ProcessTable::readOwner(dir.path(), 6), std::nullopt);
    test::writeFile(dir.path() + QStringLiteral("/7/status"), "Name:\tx\nUid:\t1\t2\n");
    EXPECT_THROW(ProcessTable::readOwner(dir.path(), 7), FileError);
    test::writeFile(dir.path() + QStringLiteral("/8/stat"), "8 (x) S 1 " + QByteArray(70 * 1024, '1') + '\n');
    EXPECT_THROW(ProcessTable::readStat(dir.path(), 8), FileError);
    test::writeFile(dir.path() + QStringLiteral("/not-a-pid/stat"), "");
    EXPECT_EQ(ProcessTable::processIds(dir.path()), (QList<qint32>{5, 7, 8}));
}

} // namespace
} // namespace veldmark
