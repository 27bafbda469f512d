// The startup items of a fixture user: systemd's unit states parsed, which items may be switched here, the
// applications they belong to, and switches of a unit (through a systemctl script that keeps its state in a
// file) and of an autostart entry (through the user's own copy), each re-checked before and verified after.
#include "engine/startup/StartupInventory.h"

#include "support/StartupFixtures.h"
#include "engine/core/FileSystem.h"
#include "engine/development/DesktopEntry.h"

#include <QDir>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace veldmark;
using Item = StartupInventory::Item;
using Failure = StartupInventory::Failure;

namespace {

TEST(StartupInventoryParsing, UnitFileStatesBecomeOverrides) {
    const StartupInventory::OverrideMap overrides = StartupInventory::parseOverrides(QStringLiteral(
        "a.service                 enabled         enabled\n"
        "b.service enabled-runtime enabled\r\n"
        "c.service disabled enabled\n"
        "d.service masked enabled\n"
        "e.service masked-runtime enabled\n"
        "f.service static -\n"
        "g.service indirect enabled\n"
        "\n"
        "h.timer generated -\n"
        "a.service disabled enabled\n"));
    struct Case {
        const char* name;
        std::optional<StartupInventory::Override> value;
    } cases[] = {
        {"a.service", StartupInventory::Override{false, QStringLiteral("disabled")}}, // a later line wins
        {"b.service", StartupInventory::Override{true, QStringLiteral("enabled-runtime")}},
        {"c.service", StartupInventory::Override{false, QStringLiteral("disabled")}},
        {"d.service", StartupInventory::Override{false, QStringLiteral("masked")}},
        {"e.service", StartupInventory::Override{false, QStringLiteral("masked-runtime")}},
        {"f.service", std::nullopt},
        {"g.service", std::nullopt},
        {"h.timer", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = overrides.constFind(QString::fromLatin1(c.name));
        EXPECT_EQ(found == overrides.cend() ? std::nullopt : std::optional(*found), c.value);
    }
    EXPECT_TRUE(StartupInventory::parseOverrides(QString()).isEmpty());
    try {
        StartupInventory::parseOverrides(QStringLiteral("a.service enabled\nshort.service\n"));
        ADD_FAILURE() << "a one-field line is not systemd's list";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), Failure::Kind::output);
        EXPECT_EQ(failure.message(), QStringLiteral("无法解析系统返回的启动项状态。"));
    }
}

class StartupInventoryTest : public test::StartupFixture {
protected:
    StartupInventory listing() const { return StartupInventory::inspect(places()); }
    static std::optional<Item> item(const StartupInventory& inventory, const QString& label) {
        for (const Item& candidate : inventory.items) {
            if (candidate.agent.label == label) {
                return candidate;
            }
        }
        return std::nullopt;
    }
    std::optional<Item> item(const QString& label) const { return item(listing(), label); }
    static Failure::Kind failureOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const Failure& failure) {
            return failure.kind();
        }
        ADD_FAILURE() << "no failure";
        return Failure::Kind::command;
    }
};

TEST_F(StartupInventoryTest, OnlyPlainUnitsAndEntriesOfTheUsersOwnCanBeSwitched) {
    toolFile(QStringLiteral("state"), "sync.service enabled enabled\n"
                                      "twice.service disabled enabled\n"
                                      "COM.APPLE.x.service enabled enabled\n"
                                      "-lead.service enabled enabled\n"
                                      "nobody.service enabled enabled\n"
                                      "static.service static -\n"
                                      "runtime.service enabled-runtime enabled\n"
                                      "machine.service enabled enabled\n");
    userUnit(QStringLiteral("sync.service"), service("/usr/bin/sync"));
    userUnit(QStringLiteral("twice.service"), service("/usr/bin/twice"));
    machineUnit(QStringLiteral("twice.service"), service("/usr/bin/twice"));
    userUnit(QStringLiteral("shadowed.service"), service("/usr/bin/shadowed"));
    systemUnit(QStringLiteral("shadowed.service"), service("/usr/bin/shadowed"));
    userUnit(QStringLiteral("COM.APPLE.x.service"), service("/usr/bin/x"));
    userUnit(QStringLiteral("-lead.service"), service("/usr/bin/x"));
    ASSERT_EQ(::chown(FileSystem::encode(userUnit(QStringLiteral("nobody.service"), service("/usr/bin/x"))).constData(), 65534, 65534), 0);
    userUnit(QStringLiteral("static.service"), service("/usr/bin/x"));
    userUnit(QStringLiteral("runtime.service"), service("/usr/bin/x"));
    machineUnit(QStringLiteral("machine.service"), service("/usr/bin/x"));
    machineEntry(QStringLiteral("tray.desktop"), entry("/usr/bin/tray"));
    machineEntry(QStringLiteral("overridden.desktop"), entry("/usr/bin/overridden"));
    userEntry(QStringLiteral("overridden.desktop"), entry("/usr/bin/overridden", "Hidden=true\n"));
    machineEntry(QStringLiteral("foreign.desktop"), entry("/usr/bin/foreign"));
    ASSERT_EQ(::chown(FileSystem::encode(userEntry(QStringLiteral("foreign.desktop"), entry("/usr/bin/foreign"))).constData(), 65534, 65534), 0);
    userEntry(QStringLiteral("mine.desktop"), entry("/usr/bin/mine", "X-GNOME-Autostart-enabled=false\n"));

    const StartupInventory inventory = listing();
    EXPECT_TRUE(inventory.issues.isEmpty());
    struct Case {
        const char* label;
        bool canChange;
        std::optional<bool> enabled;
        bool isUserAgent;
    } cases[] = {
        {"sync.service", true, true, true},
        {"twice.service", false, false, true},
        {"shadowed.service", false, true, true},
        {"COM.APPLE.x.service", false, true, true},
        {"-lead.service", false, true, true},
        {"nobody.service", false, true, true},
        {"static.service", false, true, true},
        {"runtime.service", false, true, true},
        {"machine.service", false, true, false},
        {"tray.desktop", true, true, false},
        {"overridden.desktop", true, false, false},
        {"foreign.desktop", false, true, false},
        {"mine.desktop", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<Item> found = item(inventory, QString::fromLatin1(c.label));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->canChange, c.canChange);
        EXPECT_EQ(found->enabled, c.enabled);
        EXPECT_EQ(found->isUserAgent, c.isUserAgent);
    }
    EXPECT_EQ(inventory.items.size(), 15) << "a user's entry named like a machine entry is no second item";
    EXPECT_EQ(item(inventory, QStringLiteral("overridden.desktop"))->userOverride,
              m.home(QStringLiteral(".config/autostart/overridden.desktop")));
    EXPECT_EQ(item(inventory, QStringLiteral("overridden.desktop"))->agent.configuration,
              m.system(QStringLiteral("/etc/xdg/autostart/overridden.desktop")));

    // Without systemd's list no unit can be switched and none has a state; entries still can.
    behave("fail");
    toolFile(QStringLiteral("systemctl.fail"), "Failed to connect to bus: No medium found\n");
    const StartupInventory unknown = listing();
    ASSERT_FALSE(unknown.issues.isEmpty());
    EXPECT_EQ(unknown.issues[0], (ScanIssue{tool(QStringLiteral("systemctl")),
                                            QStringLiteral("系统操作失败（1） · Failed to connect to bus: No medium found")}));
    EXPECT_EQ(item(unknown, QStringLiteral("sync.service"))->enabled, std::nullopt);
    EXPECT_FALSE(item(unknown, QStringLiteral("sync.service"))->canChange);
    EXPECT_TRUE(item(unknown, QStringLiteral("tray.desktop"))->canChange);
}

TEST_F(StartupInventoryTest, AStateListCutShortIsNoListAtAll) {
    toolFile(QStringLiteral("state"), "sync.service enabled enabled\nother.service disabled enabled\n");
    userUnit(QStringLiteral("sync.service"), service("/usr/bin/sync"));
    for (const char* behaviour : {"stuck", "half", "ignore-term", "flood-error"}) {
        SCOPED_TRACE(behaviour);
        behave(behaviour);
        const StartupInventory inventory = listing();
        ASSERT_EQ(inventory.issues.size(), 1);
        EXPECT_EQ(inventory.issues[0].path, tool(QStringLiteral("systemctl")));
        EXPECT_TRUE(inventory.issues[0].message.startsWith(QStringLiteral("系统操作失败（143）"))) << inventory.issues[0].message.toStdString();
        EXPECT_EQ(item(inventory, QStringLiteral("sync.service"))->enabled, std::nullopt);
        EXPECT_FALSE(item(inventory, QStringLiteral("sync.service"))->canChange);
    }
}

TEST_F(StartupInventoryTest, AFolderReachedThroughALinkIsNotTheUsers) {
    toolFile(QStringLiteral("state"), "sync.service enabled enabled\n");
    const QString elsewhere = m.folder(m.system(QStringLiteral("/elsewhere/config")));
    m.link(elsewhere, m.home(QStringLiteral(".config")));
    userUnit(QStringLiteral("sync.service"), service("/usr/bin/sync"));
    machineEntry(QStringLiteral("tray.desktop"), entry("/usr/bin/tray"));
    const StartupInventory inventory = listing();
    ASSERT_TRUE(item(inventory, QStringLiteral("sync.service")));
    EXPECT_TRUE(item(inventory, QStringLiteral("sync.service"))->isUserAgent);
    EXPECT_FALSE(item(inventory, QStringLiteral("sync.service"))->canChange);
    EXPECT_FALSE(item(inventory, QStringLiteral("tray.desktop"))->canChange);
}

TEST_F(StartupInventoryTest, ItemsBelongToTheApplicationThatStartsTheirProgram) {
    m.desktopEntry(m.system(QStringLiteral("/usr/share/applications/org.example.Sync.desktop")),
                   "[Desktop Entry]\nType=Application\nName=Sync\nName[zh_CN]=同步\nExec=/opt/sync/bin/sync %U\n");
    const QString outer = m.bundle(m.system(QStringLiteral("/Applications")), QStringLiteral("Outer.app"),
                                   {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.example.outer")},
                                    {QStringLiteral("CFBundleName"), QStringLiteral("Outer")}});
    m.bundle(outer + QStringLiteral("/Contents/Library"), QStringLiteral("Inner.app"),
             {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.example.inner")}});
    const QString helper = m.file(outer + QStringLiteral("/Contents/Library/Inner.app/Contents/MacOS/helper"), "#!/bin/sh\n");
    const QString plain = m.bundle(m.system(QStringLiteral("/Applications")), QStringLiteral("Plain.app"),
                                   {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.example.plain")}});
    const QString plainHelper = m.file(plain + QStringLiteral("/Contents/MacOS/plain"), "#!/bin/sh\n");
    const QString beside = m.file(m.system(QStringLiteral("/Applications/beside")), "#!/bin/sh\n");
    userUnit(QStringLiteral("sync.service"), service("/opt/sync/bin/sync --daemon"));
    userUnit(QStringLiteral("helper.service"), service(FileSystem::encode(helper)));
    userUnit(QStringLiteral("plain.service"), service(FileSystem::encode(plainHelper)));
    userUnit(QStringLiteral("bundle.service"), service(FileSystem::encode(outer)));
    userUnit(QStringLiteral("beside.service"), service(FileSystem::encode(beside)));
    userEntry(QStringLiteral("sync.desktop"), entry("/opt/sync/bin/sync --tray"));

    const StartupInventory inventory = listing();
    // The entry's localized name, as the installed-tools inventory shows it in this locale.
    const QString syncName = DesktopEntry::read(m.system(QStringLiteral("/usr/share/applications/org.example.Sync.desktop"))).name();
    struct Case {
        const char* label;
        std::optional<QString> application;
        std::optional<QString> name;
    } cases[] = {
        {"sync.service", m.system(QStringLiteral("/usr/share/applications/org.example.Sync.desktop")), syncName},
        {"sync.desktop", m.system(QStringLiteral("/usr/share/applications/org.example.Sync.desktop")), syncName},
        {"helper.service", outer, QStringLiteral("Outer")},
        {"plain.service", plain, QStringLiteral("Plain")},
        {"bundle.service", std::nullopt, std::nullopt},
        {"beside.service", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<Item> found = item(inventory, QString::fromLatin1(c.label));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->application, c.application);
        EXPECT_EQ(found->applicationName, c.name);
    }
}

TEST_F(StartupInventoryTest, AUnitIsSwitchedForTheUserAndVerified) {
    toolFile(QStringLiteral("state"), "sync.service enabled enabled\n");
    userUnit(QStringLiteral("sync.service"), service("/usr/bin/sync"));
    const Item before = *item(QStringLiteral("sync.service"));
    ASSERT_TRUE(before.canChange);

    QFile::remove(tool(QStringLiteral("systemctl.calls")));
    StartupInventory::setEnabled(false, before, places());
    EXPECT_EQ(toolFileText(QStringLiteral("systemctl.calls")),
              "--user --no-pager list-unit-files --no-legend\n--user disable -- sync.service\n"
              "--user --no-pager list-unit-files --no-legend\n");
    EXPECT_EQ(toolFileText(QStringLiteral("systemctl.stdin")), "/dev/null\n");
    const Item after = *item(QStringLiteral("sync.service"));
    EXPECT_EQ(after.enabled, false);

    // The state it already has: the command still runs and the check confirms it.
    StartupInventory::setEnabled(false, after, places());
    EXPECT_EQ(item(QStringLiteral("sync.service"))->enabled, false);

    // What the user saw is no longer so: the state or the file changed in between.
    toolFile(QStringLiteral("state"), "sync.service enabled enabled\n");
    EXPECT_EQ(failureOf([&] { StartupInventory::setEnabled(true, after, places()); }), Failure::Kind::changed);
    const Item enabled = *item(QStringLiteral("sync.service"));
    machineUnit(QStringLiteral("sync.service"), service("/usr/bin/sync"));
    QFile::remove(tool(QStringLiteral("systemctl.calls")));
    EXPECT_EQ(failureOf([&] { StartupInventory::setEnabled(false, enabled, places()); }), Failure::Kind::changed);
    EXPECT_FALSE(toolFileText(QStringLiteral("systemctl.calls")).contains("disable")) << "nothing is run";
    QFile::remove(m.system(QStringLiteral("/etc/systemd/user/sync.service")));
    Item unchangeable = enabled;
    unchangeable.canChange = false;
    EXPECT_EQ(failureOf([&] { StartupInventory::setEnabled(false, unchangeable, places()); }), Failure::Kind::changed);

    // systemctl accepts but nothing changed.
    toolFile(QStringLiteral("switch.ignored"), "");
    EXPECT_EQ(failureOf([&] { StartupInventory::setEnabled(false, enabled, places()); }), Failure::Kind::unverified);
    QFile::remove(tool(QStringLiteral("switch.ignored")));

    // systemctl refuses: its status and at most 400 characters of what it said.
    QByteArray said = "  ";
    for (int i = 0; i < 401; ++i) {
        said += "👍";
    }
    toolFile(QStringLiteral("switch.fail"), said + "\n");
    try {
        StartupInventory::setEnabled(false, enabled, places());
        ADD_FAILURE() << "systemctl failed";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), Failure::Kind::command);
        QString expected = QStringLiteral("系统操作失败（3） · ");
        for (int i = 0; i < 400; ++i) {
            expected += QStringLiteral("👍");
        }
        EXPECT_EQ(failure.message(), expected);
    }
    EXPECT_EQ(item(QStringLiteral("sync.service"))->enabled, true);
}

TEST_F(StartupInventoryTest, AnAutostartEntryIsSwitchedByTheUsersOwnCopy) {
    const QByteArray machineBytes = "# The tray of Notes\r\n[Desktop Entry]\r\nType=Application\r\nName=Notes\r\n"
                                    "Exec=/usr/bin/notes --tray\r\nX-GNOME-Autostart-enabled=true\r\n\r\n[Desktop Action New]\r\nHidden=odd\r\n";
    const QString machineFile = machineEntry(QStringLiteral("notes.desktop"), machineBytes);
    const QString userFile = m.home(QStringLiteral(".config/autostart/notes.desktop"));
    const Item before = *item(QStringLiteral("notes.desktop"));
    ASSERT_TRUE(before.canChange);
    ASSERT_EQ(before.enabled, true);

    StartupInventory::setEnabled(false, before, places());
    QFile copy(userFile);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "# The tray of Notes\r\n[Desktop Entry]\r\nHidden=true\r\nType=Application\r\nName=Notes\r\n"
                              "Exec=/usr/bin/notes --tray\r\nX-GNOME-Autostart-enabled=false\r\n\r\n[Desktop Action New]\r\nHidden=odd\r\n");
    EXPECT_EQ(FileSystem::lstat(userFile)->st_mode & 07777, mode_t(0644));
    QFile original(machineFile);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), machineBytes) << "the machine's file is never written";
    const Item disabled = *item(QStringLiteral("notes.desktop"));
    EXPECT_EQ(disabled.enabled, false);
    EXPECT_EQ(disabled.userOverride, userFile);

    StartupInventory::setEnabled(true, disabled, places());
    copy.close();
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll().contains("\r\nHidden=false\r\n"));
    EXPECT_EQ(item(QStringLiteral("notes.desktop"))->enabled, true);

    // A user's own entry is rewritten in place; one that changed meanwhile is left alone.
    const QString mine = userEntry(QStringLiteral("mine.desktop"), entry("/usr/bin/mine"));
    const Item own = *item(QStringLiteral("mine.desktop"));
    StartupInventory::setEnabled(false, own, places());
    QFile written(mine);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "[Desktop Entry]\nHidden=true\nType=Application\nName=Entry\nExec=/usr/bin/mine\n");
    EXPECT_EQ(failureOf([&] { StartupInventory::setEnabled(false, own, places()); }), Failure::Kind::changed);
}

TEST_F(StartupInventoryTest, SwitchingOffAnEntryTheUserOverridesChangesOnlyTheirSwitch) {
    const QByteArray machineBytes = "[Desktop Entry]\nType=Application\nName=Notes\nExec=/usr/bin/notes\n";
    const QString machineFile = machineEntry(QStringLiteral("notes.desktop"), machineBytes);
    const QByteArray userBytes = "[Desktop Entry]\nType=Application\nName=My notes\n"
                                 "Exec=/usr/bin/notes --tray --profile=work\nX-Mine=kept\n";
    const QString userFile = userEntry(QStringLiteral("notes.desktop"), userBytes);
    const Item before = *item(QStringLiteral("notes.desktop"));
    ASSERT_EQ(before.userOverride, userFile);
    ASSERT_EQ(before.enabled, true);

    StartupInventory::setEnabled(false, before, places());
    QFile copy(userFile);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "[Desktop Entry]\nHidden=true\nType=Application\nName=My notes\n"
                              "Exec=/usr/bin/notes --tray --profile=work\nX-Mine=kept\n");
    QFile original(machineFile);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), machineBytes);
    EXPECT_EQ(item(QStringLiteral("notes.desktop"))->enabled, false);
}

TEST_F(StartupInventoryTest, EntriesAreOnOrOffAsTheSessionReadsThem) {
    struct Case {
        const char* name;
        QByteArray text;
        bool enabled;
    };
    const QList<Case> cases{
        {"GNOME's switch written False", "[Desktop Entry]\nType=Application\nExec=/usr/bin/a\nX-GNOME-Autostart-enabled=False\n", false},
        {"GNOME's switch written no", "[Desktop Entry]\nType=Application\nExec=/usr/bin/a\nX-GNOME-Autostart-enabled=no\n", false},
        {"the last Hidden line wins", "[Desktop Entry]\nType=Application\nExec=/usr/bin/a\nHidden=false\nHidden=true\n", false},
        {"Hidden in the group written again", "[Desktop Entry]\nType=Application\nExec=/usr/bin/a\n[Desktop Entry]\nHidden=true\n", false},
        {"a name that is not UTF-8", "[Desktop Entry]\nType=Application\nExec=/usr/bin/a\nName[de]=Caf\xe9\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        userEntry(QStringLiteral("a.desktop"), c.text);
        const std::optional<Item> found = item(QStringLiteral("a.desktop"));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->enabled, c.enabled);
    }

    // Switched on, the second group's line goes too, so what the sheet verifies is what the session reads.
    userEntry(QStringLiteral("a.desktop"), "[Desktop Entry]\nType=Application\nExec=/usr/bin/a\n[Desktop Entry]\nHidden=true\n");
    StartupInventory::setEnabled(true, *item(QStringLiteral("a.desktop")), places());
    QFile written(m.home(QStringLiteral(".config/autostart/a.desktop")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "[Desktop Entry]\nType=Application\nExec=/usr/bin/a\n[Desktop Entry]\nHidden=false\n");
    EXPECT_EQ(item(QStringLiteral("a.desktop"))->enabled, true);
}

} // namespace
