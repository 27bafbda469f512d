// What runs in the background for the user: systemctl's and crontab's answers parsed, unit files and autostart
// entries read from fixture trees, and one reading with fixture programs that answer, hang, cut their list
// short, ignore TERM or flood standard error.
#include "engine/startup/BackgroundInventory.h"

#include "support/StartupFixtures.h"
#include "engine/core/FileSystem.h"

#include <QDir>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace veldmark;
using Agent = BackgroundInventory::Agent;

namespace {

TEST(BackgroundInventoryParsing, ServicesAreTheLoadedUnitsWithTheirMainProcess) {
    // Blank lines separate the blocks, and the end of the text closes the last one. The second
    // block uses CR LF, so the carriage return has to be removed before a value or an empty line
    // is recognised.
    const QString text = QStringLiteral(
        "Id=a.service\nLoadState=loaded\nMainPID=0\n\n"
        "Id=b.service\r\nLoadState=loaded\r\nMainPID=4242\r\n\r\n"
        "Id=gone.service\nLoadState=not-found\nMainPID=0\n\n"
        "Id=c.service\nLoadState=loaded\nMainPID=7\n\n"
        "Id=c.service\nLoadState=loaded\nMainPID=9\n\n"
        "Id=d.timer\nLoadState=loaded\nMainPID=-1\n"
        "garbage line\n");
    const BackgroundInventory::ServiceMap services = BackgroundInventory::parseServices(text);
    // Six blocks give four entries: the one that is not found is dropped, and the two for
    // c.service share a key.
    EXPECT_EQ(services.size(), 4);
    // The fallback of -5 tells two cases apart: a unit that is listed without a process gives
    // nullopt, a unit missing from the map would give -5.
    EXPECT_EQ(services.value(QStringLiteral("a.service"), qint64(-5)), std::nullopt) << "listed, no process";
    EXPECT_EQ(services.value(QStringLiteral("b.service")), qint64(4242));
    EXPECT_EQ(services.value(QStringLiteral("c.service")), qint64(9)) << "a later block wins";
    EXPECT_TRUE(services.contains(QStringLiteral("d.timer")));
    // A negative process number counts as none, just like 0, and the line without an equals sign
    // after it does no harm to the block.
    EXPECT_EQ(services.value(QStringLiteral("d.timer"), qint64(-5)), std::nullopt);
    EXPECT_FALSE(services.contains(QStringLiteral("gone.service")));
    EXPECT_TRUE(BackgroundInventory::parseServices(QString()).isEmpty());
}

// Only the time expression and its line number are kept. An entry needs a command after its five
// fields or its keyword, otherwise it is dropped without a report.
TEST(BackgroundInventoryParsing, CrontabLinesBecomeTimeExpressions) {
    struct Case {
        const char* name;
        QString text;
        QList<BackgroundInventory::Schedule> schedules;
    } cases[] = {
        {"five fields and a command, blanks and tabs", QStringLiteral("*/5  *\t* * 1-5   /usr/bin/backup --quiet"),
         {{1, QStringLiteral("*/5 * * * 1-5")}}},
        {"a keyword and a command", QStringLiteral("@daily /bin/true"), {{1, QStringLiteral("@daily")}}},
        {"a keyword alone, in capitals, a setting, a comment, no command",
         QStringLiteral("@daily\n@DAILY /bin/true\nMAILTO=u@example.org\n# 0 0 * * * x\n0 0 * * *"), {}},
        {"empty lines are counted", QStringLiteral("\n0 3 * * * /bin/true"), {{2, QStringLiteral("0 3 * * *")}}},
        {"a CR LF pair ends two lines", QStringLiteral("0 1 * * * a\r\n0 2 * * * b"),
         {{1, QStringLiteral("0 1 * * *")}, {3, QStringLiteral("0 2 * * *")}}},
        {"names, ranges and lists", QStringLiteral("0 9-17 1,15 jan-jun mon /bin/x"),
         {{1, QStringLiteral("0 9-17 1,15 jan-jun mon")}}},
        {"a first field of letters only", QStringLiteral("mon * * * * /bin/x"), {}},
        {"a field outside the pattern", QStringLiteral("0 0 * * ? /bin/x"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BackgroundInventory::parseSchedules(c.text), c.schedules);
    }
}

TEST(BackgroundInventoryParsing, TheProgramIsTheFirstAbsoluteWord) {
    struct Case {
        const char* name;
        QString line;
        // True for a command line from a unit file. Only there are the leading signs - @ : + !
        // stripped, in any number: "!!+:-/opt/x" gives /opt/x, while "-/opt/x" from an autostart
        // entry is simply not an absolute path.
        bool unit;
        // Without a value when the first word is relative or there is none. Quotes and backslashes
        // are resolved before the word ends, so a path with a blank stays whole.
        std::optional<QString> program;
    } cases[] = {
        {"plain", QStringLiteral("/usr/bin/syncthing serve --no-browser"), true, QStringLiteral("/usr/bin/syncthing")},
        {"systemd prefixes", QStringLiteral("-@/usr/bin/agent agent-name"), true, QStringLiteral("/usr/bin/agent")},
        {"every prefix", QStringLiteral("!!+:-/opt/x"), true, QStringLiteral("/opt/x")},
        {"prefixes only in units", QStringLiteral("-/opt/x"), false, std::nullopt},
        {"double quotes", QStringLiteral("\"/opt/My App/bin/app\" --hidden"), false, QStringLiteral("/opt/My App/bin/app")},
        {"single quotes", QStringLiteral("'/opt/a b' x"), true, QStringLiteral("/opt/a b")},
        {"an escaped blank", QStringLiteral("/opt/a\\ b/run %U"), false, QStringLiteral("/opt/a b/run")},
        {"relative", QStringLiteral("syncthing serve"), true, std::nullopt},
        {"empty", QStringLiteral("   "), true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BackgroundInventory::programOf(c.line, c.unit), c.program);
    }
}

class BackgroundInventoryTest : public test::StartupFixture {
protected:
    // Reads the folders alone. The nullopt stands where a list of running services would go, so
    // the loaded state of these agents remains unknown instead of false.
    QList<Agent> read(const QList<BackgroundInventory::Folder>& folders, QList<ScanIssue>& issues) const {
        return BackgroundInventory::readAgents(folders, std::nullopt, issues);
    }
    QString userUnits() const { return m.home(QStringLiteral(".config/systemd/user")); }
    QString userAutostart() const { return m.home(QStringLiteral(".config/autostart")); }
};

TEST_F(BackgroundInventoryTest, UnitFilesAndAutostartEntriesAreReadWithoutFollowingLinksOrWaiting) {
    // The empty ExecStart= clears earlier commands, as in systemd, and must not count as the
    // program. The next one carries a prefix and runs on over a backslash at the line end, and the
    // line without an equals sign is skipped.
    userUnit(QStringLiteral("sync.service"), "[Service]\nExecStart=\nExecStart=-/usr/bin/sync \\\n  --daemon\n"
                                             "not a line\n[Install]\nWantedBy=default.target\n");
    userUnit(QStringLiteral("backup.timer"), "[Timer]\nOnCalendar=daily\n");
    // A relative command still makes an agent, only one without a program.
    userUnit(QStringLiteral("relative.service"), service("sync --now"));
    // The suffix is matched in lower case only. This file, the hidden one, the text file and the
    // .wants folder appear neither as agents nor as issues.
    userUnit(QStringLiteral("X.SERVICE"), service("/bin/x"));
    userUnit(QStringLiteral(".hidden.service"), service("/bin/x"));
    userUnit(QStringLiteral("notes.txt"), "x");
    m.folder(userUnits() + QStringLiteral("/default.target.wants"));
    // Links among the units, including one to /dev/null, are an ordinary way to alias or mask a
    // unit and are passed over in silence. A link among the autostart entries further down is
    // reported.
    m.link(userUnits() + QStringLiteral("/sync.service"), userUnits() + QStringLiteral("/alias.service"));
    m.link(QStringLiteral("/dev/null"), userUnits() + QStringLiteral("/masked.service"));
    // Opening a pipe for reading can block until someone writes to it, so a reading that did not
    // look at the file type first could hang here.
    m.fifo(userUnits() + QStringLiteral("/pipe.service"));
    const QByteArray exact = "[Service]\nExecStart=/bin/exact\n#";
    // Padded to exactly 1 MiB, the largest size still read. The padding continues the "#" comment,
    // so it does not change the unit. large.service has one byte more and becomes an issue.
    userUnit(QStringLiteral("exact.service"), exact + QByteArray(1'048'576 - exact.size(), 'x'));
    const QByteArray large = "[Service]\nExecStart=/bin/large\n#";
    userUnit(QStringLiteral("large.service"), large + QByteArray(1'048'576 + 1 - large.size(), 'x'));
    ASSERT_EQ(QFileInfo(userUnits() + QStringLiteral("/exact.service")).size(), 1'048'576);

    // disabledByDefault has three outcomes here: true for this entry, false for "Hidden=false" and
    // no value for plain.desktop, which has neither key.
    userEntry(QStringLiteral("notes.desktop"), entry("\"/opt/Notes App/notes\" --tray", "X-GNOME-Autostart-enabled=false\n"));
    userEntry(QStringLiteral("plain.desktop"), entry("/usr/bin/plain"));
    userEntry(QStringLiteral("shown.desktop"), entry("/usr/bin/shown", "Hidden=false\n"));
    userEntry(QStringLiteral("broken.desktop"), "Name=No group\n");
    m.link(userAutostart() + QStringLiteral("/plain.desktop"), userAutostart() + QStringLiteral("/linked.desktop"));

    QList<ScanIssue> issues;
    // The first folder does not exist, and that alone is no issue, as the list of problems at the
    // end shows.
    const QList<Agent> agents = read({{m.home(QStringLiteral("missing")), Agent::Kind::unit},
                                      {userUnits(), Agent::Kind::unit},
                                      {userAutostart(), Agent::Kind::autostart}},
                                     issues);
    QStringList labels;
    for (const Agent& agent : agents) {
        labels.append(agent.label);
    }
    // The labels are compared unsorted, so the order is part of the check: by name across both
    // folders, with notes.desktop between two services.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("backup.timer"), QStringLiteral("exact.service"), QStringLiteral("notes.desktop"),
                                   QStringLiteral("plain.desktop"), QStringLiteral("relative.service"), QStringLiteral("shown.desktop"),
                                   QStringLiteral("sync.service")}));
    // Dereferences the search result directly, so ask only for labels from the list above.
    const auto agent = [&](const char* label) {
        return *std::find_if(agents.cbegin(), agents.cend(), [&](const Agent& a) { return a.label == QLatin1String(label); });
    };
    EXPECT_EQ(agent("sync.service").program, QStringLiteral("/usr/bin/sync"));
    EXPECT_EQ(agent("sync.service").configuration, userUnits() + QStringLiteral("/sync.service"));
    EXPECT_EQ(agent("sync.service").kind, Agent::Kind::unit);
    EXPECT_EQ(agent("backup.timer").program, std::nullopt);
    EXPECT_EQ(agent("relative.service").program, std::nullopt);
    EXPECT_EQ(agent("exact.service").program, QStringLiteral("/bin/exact"));
    EXPECT_EQ(agent("sync.service").loaded, std::nullopt);
    EXPECT_EQ(agent("notes.desktop").program, QStringLiteral("/opt/Notes App/notes"));
    EXPECT_EQ(agent("notes.desktop").disabledByDefault, true);
    EXPECT_EQ(agent("shown.desktop").disabledByDefault, false);
    EXPECT_EQ(agent("plain.desktop").disabledByDefault, std::nullopt);
    EXPECT_EQ(agent("plain.desktop").kind, Agent::Kind::autostart);

    QStringList problems;
    for (const ScanIssue& issue : issues) {
        // An issue inside the two folders is shortened to its file name. One from elsewhere keeps
        // its full path and stands out in the comparison.
        problems.append(FileSystem::parentPath(issue.path) == userUnits() || FileSystem::parentPath(issue.path) == userAutostart()
                            ? issue.path.mid(issue.path.lastIndexOf(QLatin1Char('/')) + 1)
                            : issue.path);
        EXPECT_FALSE(issue.message.isEmpty());
    }
    // The order of issues is not part of the check.
    problems.sort();
    EXPECT_EQ(problems, (QStringList{QStringLiteral("broken.desktop"), QStringLiteral("large.service"), QStringLiteral("linked.desktop"),
                                     QStringLiteral("pipe.service")}));
}

TEST_F(BackgroundInventoryTest, TheReadingAsksSystemctlAndCrontabWithTheirOwnEnvironment) {
    userUnit(QStringLiteral("sync.service"), service("/usr/bin/sync"));
    // This unit is missing from the answer prepared below, so it is expected as not loaded. The
    // reverse case is other.service, which is loaded but has no unit file and makes no agent.
    machineUnit(QStringLiteral("agent.service"), service("/usr/bin/agent"));
    userEntry(QStringLiteral("plain.desktop"), entry("/usr/bin/plain"));
    toolFile(QStringLiteral("show"), "Id=sync.service\nLoadState=loaded\nMainPID=321\n\nId=other.service\nLoadState=loaded\nMainPID=0\n");
    toolFile(QStringLiteral("crontab.out"), "MAILTO=u\n0 4 * * * /usr/bin/backup\n");

    const BackgroundInventory reading = BackgroundInventory::inspect(m.home(), places());
    EXPECT_TRUE(reading.issues.isEmpty());
    ASSERT_EQ(reading.agents.size(), 2) << "units only, of the user's and the machine's folders";
    EXPECT_EQ(reading.agents[0].label, QStringLiteral("agent.service"));
    // False and not nullopt: systemctl answered in full and did not list the unit.
    EXPECT_EQ(reading.agents[0].loaded, false);
    EXPECT_EQ(reading.agents[1].label, QStringLiteral("sync.service"));
    EXPECT_EQ(reading.agents[1].loaded, true);
    EXPECT_EQ(reading.agents[1].pid, qint64(321));
    EXPECT_EQ(reading.schedules, (QList<BackgroundInventory::Schedule>{{2, QStringLiteral("0 4 * * *")}}));
    // Comparing the whole record also proves that one call is enough for all units. The "--" ends
    // the options, and the asterisk reaches systemctl as a pattern, not expanded by a shell.
    EXPECT_EQ(toolFileText(QStringLiteral("systemctl.calls")), "--user --no-pager show --property=Id,LoadState,MainPID -- *\n");
    // With no input to read, the program cannot sit waiting for the user.
    EXPECT_EQ(toolFileText(QStringLiteral("systemctl.stdin")), "/dev/null\n");
    for (const char* program : {"systemctl", "crontab"}) {
        SCOPED_TRACE(program);
        QStringList variables = QString::fromUtf8(toolFileText(QString::fromLatin1(program) + QStringLiteral(".env")))
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // A shell sets PWD by itself, so it says nothing about what was passed on.
        variables.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("PWD=")); });
        variables.sort();
        // The environment is built anew and not inherited. LC_ALL=C keeps messages untranslated,
        // which matters because an absent crontab is told from a real failure by its message.
        QStringList expected{QStringLiteral("LC_ALL=C"), QStringLiteral("PATH=/usr/bin:/bin")};
        if (QLatin1String(program) == QLatin1String("systemctl")) {
            // systemctl --user finds the user's service manager through this folder. crontab has
            // no use for it and does not get it.
            expected.append(QStringLiteral("XDG_RUNTIME_DIR=") + m.home(QStringLiteral("run")));
        }
        EXPECT_EQ(variables, expected);
    }

    // A runtime folder that is not a folder of the user's is not passed on.
    StartupPlaces elsewhere = places();
    // The link leads to the same folder that was accepted above, so only its being a link can make
    // the difference.
    elsewhere.environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m.link(m.home(QStringLiteral("run")), m.home(QStringLiteral("run-link"))));
    BackgroundInventory::inspect(m.home(), elsewhere);
    EXPECT_FALSE(toolFileText(QStringLiteral("systemctl.env")).contains("XDG_RUNTIME_DIR"));
}

TEST_F(BackgroundInventoryTest, FailingHangingAndCutRunsBecomeIssues) {
    userUnit(QStringLiteral("sync.service"), service("/usr/bin/sync"));
    toolFile(QStringLiteral("show"), "Id=sync.service\nLoadState=loaded\nMainPID=5\n");
    toolFile(QStringLiteral("state"), "sync.service enabled\n");
    const QString systemctl = tool(QStringLiteral("systemctl"));
    const QString crontab = tool(QStringLiteral("crontab"));
    // Issues are compared with path and full message, so a change of wording in the engine has to
    // be repeated here.
    const ScanIssue noState{systemctl, QStringLiteral("无法核实当前用户域的加载状态")};
    const ScanIssue noCrontab{crontab, QStringLiteral("无法读取当前用户的定时任务")};
    struct Case {
        const char* name;
        // Tells the fixture systemctl how to act. An empty string lets it answer normally with the
        // prepared list.
        const char* systemctlBehaviour;
        // What crontab writes to standard error. "no crontab for" with status 1 means an empty
        // table and no issue, while another message with status 2 is one.
        QByteArray crontabError;
        int crontabCode;
        // In the "half" row the program ends with status 0 after TERM, yet its list is cut.
        // Accepting it would show the units left out as not loaded, so a run that had to be
        // stopped counts as failed whatever its status. A flood on standard error must neither
        // block the reading nor become an issue.
        QList<ScanIssue> issues;
    } cases[] = {
        {"no crontab for the user", "", "no crontab for u\n", 1, {}},
        {"another crontab failure", "", "crontab: cannot open\n", 2, {noCrontab}},
        {"systemctl fails", "fail", {}, 0, {noState}},
        {"systemctl hangs", "stuck", {}, 0, {noState}},
        {"half a list, then status 0 on TERM", "half", {}, 0, {noState}},
        {"TERM ignored", "ignore-term", {}, 0, {noState}},
        {"a flood of standard error", "flood-error", {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        behave(c.systemctlBehaviour);
        // Both files are written for each row, empty or zero included, so nothing is left over
        // from the row before.
        toolFile(QStringLiteral("crontab.err"), c.crontabError);
        toolFile(QStringLiteral("crontab.code"), QByteArray::number(c.crontabCode));
        const BackgroundInventory reading = BackgroundInventory::inspect(m.home(), places());
        EXPECT_EQ(reading.issues, c.issues);
        EXPECT_TRUE(reading.schedules.isEmpty());
        // The unit comes from its file, so it stays in the list when systemctl fails.
        ASSERT_EQ(reading.agents.size(), 1);
        // Only an issue with systemctl's path makes the state unknown. In the row where crontab
        // fails the unit is still loaded with process 5.
        const bool listed = c.issues.isEmpty() || c.issues.first().path != systemctl;
        // A failed query gives nullopt and never false, since nothing was learned about the unit.
        EXPECT_EQ(reading.agents[0].loaded, listed ? std::optional(true) : std::nullopt);
        EXPECT_EQ(reading.agents[0].pid, listed ? std::optional(qint64(5)) : std::nullopt);
    }

    // Without crontab at all: the launch error.
    behave("");
    // The object needs a name: a temporary would be gone before inspect() runs. The path lies in a
    // folder that was not created, so the launch itself fails.
    const ProcessRunner::ScopedProgram missing(QStringLiteral("crontab"), m.home(QStringLiteral("no/crontab")));
    const BackgroundInventory reading = BackgroundInventory::inspect(m.home(), places());
    ASSERT_EQ(reading.issues.size(), 1);
    // The issue names the path that was tried, not the bare program name. It is the only one, as
    // systemctl answers normally again.
    EXPECT_EQ(reading.issues[0].path, m.home(QStringLiteral("no/crontab")));
    EXPECT_FALSE(reading.issues[0].message.isEmpty());
}

} // namespace
