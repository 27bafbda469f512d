/*
 * Checks how application rows are ordered by memory, which name an application shows, and how
 * footprints are gathered from a proc tree. The ordering tests pass footprints in as a map from
 * pid to bytes, so they need no processes; the gathering test writes process files into a
 * temporary folder. An unread footprint stays absent throughout and is not turned into zero.
 */
#include "engine/monitor/ApplicationMemory.h"
#include "support/FixtureProcesses.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

namespace veldmark {
namespace {

RunningApplication app(qint32 pid, const char* name) {
    RunningApplication application;
    application.processIdentifier = pid;
    application.localizedName = QString::fromUtf8(name);
    application.activationPolicy = RunningApplication::ActivationPolicy::regular;
    return application;
}

QList<qint32> order(const QList<ApplicationMemory>& rows) {
    QList<qint32> pids;
    for (const ApplicationMemory& row : rows) {
        pids.append(row.id());
    }
    return pids;
}

TEST(ApplicationMemory, OrdersByFootprintThenNameThenPidWithUnreadOnesLast) {
    // Equal bytes fall back to the name without regard to case, so alpha precedes Beta, and Same
    // and same tie and go on to the pid. Digits compare by value: App 2 precedes App 10, which
    // plain character order would reverse. One byte read is enough to come before the unread rows.
    const struct Case {
        const char* name;
        QList<RunningApplication> candidates;
        QHash<qint32, quint64> footprints;
        QList<qint32> expected;
    } cases[] = {
        {"larger first", {app(1, "A"), app(2, "B"), app(3, "C")}, {{1, 10}, {2, 30}, {3, 20}}, {2, 3, 1}},
        {"equal bytes by name", {app(1, "Zed"), app(2, "alpha"), app(3, "Beta")}, {{1, 5}, {2, 5}, {3, 5}}, {2, 3, 1}},
        {"equal names by pid", {app(9, "Same"), app(4, "same"), app(6, "Same")}, {}, {4, 6, 9}},
        {"numbers by value", {app(1, "App 10"), app(2, "App 2")}, {{1, 7}, {2, 7}}, {2, 1}},
        {"unread last, by name", {app(1, "B"), app(2, "A"), app(3, "C")}, {{3, 1}}, {3, 2, 1}},
        {"nothing read", {app(1, "B"), app(2, "A")}, {}, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The predicate says whether a candidate has ended; here none has.
        const QList<ApplicationMemory> rows =
            ApplicationMemory::orderedApplications(c.candidates, c.footprints, [](const RunningApplication&) { return false; });
        EXPECT_EQ(order(rows), c.expected);
        for (const ApplicationMemory& row : rows) {
            EXPECT_EQ(row.bytes.has_value(), c.footprints.contains(row.id()));
        }
    }
    // A candidate that ended since it was listed is dropped.
    const QList<ApplicationMemory> rows = ApplicationMemory::orderedApplications(
        {app(1, "A"), app(2, "B")}, {{1, 1}, {2, 2}},
        [](const RunningApplication& a) { return a.processIdentifier == 2; });
    EXPECT_EQ(order(rows), QList<qint32>{1});
}

TEST(ApplicationMemory, NamesFallBackToTheProgramThenThePid) {
    RunningApplication application = app(77, "文本编辑器");
    application.executable = QStringLiteral("/usr/bin/gedit");
    EXPECT_EQ(application.name(), QStringLiteral("文本编辑器"));
    // Clearing one field at a time shows the order of fallback: the localized name, the last part
    // of the program's path, then a text made from the pid.
    application.localizedName.clear();
    EXPECT_EQ(application.name(), QStringLiteral("gedit"));
    application.executable.clear();
    EXPECT_EQ(application.name(), QStringLiteral("进程 77"));
}

TEST(ApplicationMemory, CollectsFootprintsUntilCancelled) {
    QTemporaryDir dir;
    const test::FixtureProcesses proc(dir.path());
    for (qint32 pid : {10, 11, 12}) {
        test::FixtureProcesses::Process process;
        process.pid = pid;
        process.rssAnonKilobytes = quint64(pid);
        process.vmSwapKilobytes = 0;
        proc.add(process);
    }
    // Pid 13 has no files, so it is missing from the result rather than present with 0. Fixture
    // values are in kB, so pid 10 gives 10 × 1024 bytes.
    const QHash<qint32, quint64> all = ApplicationMemory::collectFootprints({10, 11, 12, 13}, CancellationToken::none(), dir.path());
    const QHash<qint32, quint64> expected{{10, 10 * 1024}, {11, 11 * 1024}, {12, 12 * 1024}};
    EXPECT_EQ(all, expected);
    // A token cancelled beforehand gives an empty result, not an exception, although both
    // processes could be read.
    CancellationToken token;
    token.cancel();
    EXPECT_TRUE(ApplicationMemory::collectFootprints({10, 11}, token, dir.path()).isEmpty());
}

} // namespace
} // namespace veldmark
