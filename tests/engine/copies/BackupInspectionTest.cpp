// What the backup check reads: Time Machine's tool played by a fixture script through the program table, and
// Timeshift's configuration, mount table and snapshots in fixture trees.
#include "engine/copies/BackupInspection.h"

#include "CopyTestSupport.h"
#include "engine/core/Error.h"
#include "engine/core/ProcessRunner.h"

#include <QFile>

#include <gtest/gtest.h>
#include <plist/plist.h>

using namespace veldmark;
using ProcessRunner::ScopedProgram;
using namespace std::chrono_literals;

namespace {

const QByteArray kTwoDestinations = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Destinations</key><array>
<dict><key>Name</key><string>备份盘</string><key>Kind</key><string>Local</string></dict>
<dict><key>Name</key><string>NAS</string></dict>
</array></dict></plist>
)";

// A binary property list of one destination, cut in the middle.
QByteArray truncatedBinaryList() {
    plist_t root = ::plist_new_array();
    plist_t destination = ::plist_new_dict();
    ::plist_dict_set_item(destination, "Name", ::plist_new_string("备份盘"));
    ::plist_array_append_item(root, destination);
    char* bytes = nullptr;
    uint32_t length = 0;
    ::plist_to_bin(root, &bytes, &length);
    const QByteArray whole(bytes, int(length));
    ::plist_to_bin_free(bytes);
    ::plist_free(root);
    return whole.left(whole.size() / 2);
}

// One run of the tool as the script plays it: what it writes, how it ends.
struct Play {
    Play(QByteArray out = {}, QByteArray err = {}, int exit = 0, const char* how = "")
        : output(std::move(out)), error(std::move(err)), code(exit), behaviour(how) {}
    QByteArray output;
    QByteArray error;
    int code;
    const char* behaviour; // "hang", "ignore-term", "flood-error", "flood-output"
};

class BackupInspectionTest : public test::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        m_tool = path(QStringLiteral("tool"));
        test::makeFolder(m_tool);
        const QString script = m_tool + QStringLiteral("/tmutil");
        test::writeFile(script, R"sh(#!/bin/sh
here=$(dirname "$0")
echo "$1" >> "$here/calls"
env > "$here/env-$1"
case "$(cat "$here/$1.behaviour" 2>/dev/null)" in
  hang) sleep 30 ;;
  ignore-term) trap '' TERM; sleep 30 ;;
  flood-error) head -c 10000000 /dev/zero | tr '\0' 'x' >&2 ;;
  flood-output) head -c 2097152 /dev/zero ;;
esac
[ -f "$here/$1.out" ] && cat "$here/$1.out"
[ -f "$here/$1.err" ] && cat "$here/$1.err" >&2
exit $(cat "$here/$1.code" 2>/dev/null || echo 0)
)sh");
        ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_program = std::make_unique<ScopedProgram>(QStringLiteral("tmutil"), script);
        m_places.timeshiftRoot = path(QStringLiteral("no-timeshift"));
        m_places.toolLimit = 1500ms;
    }

    void play(const char* command, const Play& run) {
        const QString base = m_tool + QLatin1Char('/') + QString::fromLatin1(command);
        for (const char* suffix : {".out", ".err", ".code", ".behaviour"}) {
            QFile::remove(base + QString::fromLatin1(suffix));
        }
        test::writeFile(base + QStringLiteral(".out"), run.output);
        test::writeFile(base + QStringLiteral(".err"), run.error);
        test::writeFile(base + QStringLiteral(".code"), QByteArray::number(run.code));
        test::writeFile(base + QStringLiteral(".behaviour"), run.behaviour);
    }

    QStringList calls() const {
        return QString::fromUtf8(test::contentsOf(m_tool + QStringLiteral("/calls"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString m_tool;
    std::unique_ptr<ScopedProgram> m_program;
    BackupInspection::Places m_places;
};

} // namespace

TEST_F(BackupInspectionTest, TheToolsReportBecomesDestinationsALatestPathOrAStatus) {
    const QString fallback = QStringLiteral("无法核实最近备份，请在 Time Machine 设置中查看");
    const QString denied = QStringLiteral("系统未授予读取备份信息的权限");
    struct Case {
        const char* name;
        Play listing;
        std::optional<Play> latest; // nullopt: "latestbackup" must not run
        QStringList destinations;
        std::optional<QString> latestPath;
        std::optional<QString> status;
    } cases[] = {
        {"a dictionary of destinations, a path with a line break", {kTwoDestinations}, Play{"/Volumes/备份盘/2024-05-01-101010.backup\n"},
         {QStringLiteral("备份盘"), QStringLiteral("NAS")}, QStringLiteral("/Volumes/备份盘/2024-05-01-101010.backup"), std::nullopt},
        {"an array at the top", {"<plist><array><dict><key>Name</key><string>Disk</string></dict></array></plist>"},
         Play{"/Volumes/Disk/latest"}, {QStringLiteral("Disk")}, QStringLiteral("/Volumes/Disk/latest"), std::nullopt},
        {"a destination without a name", {"<plist><array><dict><key>Kind</key><string>Network</string></dict></array></plist>"},
         Play{"/Volumes/x"}, {QStringLiteral("未命名备份目标")}, QStringLiteral("/Volumes/x"), std::nullopt},
        {"empty Destinations", {"<plist><dict><key>Destinations</key><array/></dict></plist>"}, std::nullopt, {},
         std::nullopt, QStringLiteral("未配置备份目标")},
        {"no destinations, in capitals", {"", "ERROR: No Destinations Configured.", 1}, std::nullopt, {}, std::nullopt,
         QStringLiteral("未配置备份目标")},
        {"not permitted, capitalised", {"", "Operation Not Permitted", 1}, std::nullopt, {}, std::nullopt, denied},
        {"full disk access", {"", "tmutil: Full Disk Access is required", 1}, std::nullopt, {}, std::nullopt, denied},
        {"permission before not mounted", {"", "Not mounted: permission denied", 1}, std::nullopt, {}, std::nullopt, denied},
        {"not mounted", {kTwoDestinations}, Play{"", "Backup disk is NOT MOUNTED", 1},
         {QStringLiteral("备份盘"), QStringLiteral("NAS")}, std::nullopt, QStringLiteral("备份目标当前不可用")},
        {"not available", {kTwoDestinations}, Play{"", "destination not available", 2},
         {QStringLiteral("备份盘"), QStringLiteral("NAS")}, std::nullopt, QStringLiteral("备份目标当前不可用")},
        {"latest backup prints nothing", {kTwoDestinations}, Play{""}, {QStringLiteral("备份盘"), QStringLiteral("NAS")},
         std::nullopt, fallback},
        {"a listing that hangs past the limit", {kTwoDestinations, "", 0, "hang"}, std::nullopt, {}, std::nullopt, fallback},
        {"one that ignores TERM", {kTwoDestinations, "", 0, "ignore-term"}, std::nullopt, {}, std::nullopt, fallback},
        {"2 MiB of standard output", {"", "", 0, "flood-output"}, std::nullopt, {}, std::nullopt, fallback},
        {"a flood of standard error", {kTwoDestinations, "", 0, "flood-error"}, Play{"/Volumes/x\n"},
         {QStringLiteral("备份盘"), QStringLiteral("NAS")}, QStringLiteral("/Volumes/x"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_tool + QStringLiteral("/calls"));
        play("destinationinfo", c.listing);
        play("latestbackup", c.latest.value_or(Play{}));
        const BackupInspection report = BackupInspection::inspect(m_places);
        EXPECT_EQ(report.destinations, c.destinations);
        EXPECT_EQ(report.latestPath, c.latestPath);
        EXPECT_EQ(report.status, c.status);
        EXPECT_EQ(calls().size(), c.latest ? 2 : 1) << calls().join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(BackupInspectionTest, TheToolSeesOnlyItsTwoVariablesAndAnUnreadableListingIsAnError) {
    qputenv("VELDMARK_SECRET_LEAK", "1");
    play("destinationinfo", {kTwoDestinations});
    play("latestbackup", {"/Volumes/x"});
    BackupInspection::inspect(m_places);
    qunsetenv("VELDMARK_SECRET_LEAK");
    for (const char* command : {"destinationinfo", "latestbackup"}) {
        SCOPED_TRACE(command);
        QStringList variables = QString::fromUtf8(test::contentsOf(m_tool + QStringLiteral("/env-") + QString::fromLatin1(command)))
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The shell adds its own PWD; nothing comes from the program's environment.
        variables.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("PWD=")); });
        variables.sort();
        EXPECT_EQ(variables, (QStringList{QStringLiteral("LC_ALL=C"), QStringLiteral("PATH=/usr/bin:/bin")}));
    }
    EXPECT_EQ(calls(), (QStringList{QStringLiteral("destinationinfo"), QStringLiteral("latestbackup")}));

    // Where the tool exists it is asked, whatever Timeshift holds.
    test::writeFile(m_places.timeshiftRoot + QStringLiteral("/etc/timeshift/timeshift.json"), "{}");
    EXPECT_EQ(BackupInspection::inspect(m_places).latestPath, QStringLiteral("/Volumes/x"));

    for (const QByteArray& listing : {QByteArray("not a property list"), truncatedBinaryList(),
                                      QByteArray("<plist><string>Disk</string></plist>"),
                                      QByteArray("<plist><array><string>Disk</string></array></plist>")}) {
        SCOPED_TRACE(listing.left(40).toStdString());
        QFile::remove(m_tool + QStringLiteral("/calls"));
        play("destinationinfo", {listing});
        EXPECT_EQ(test::fileErrorCode([&] { BackupInspection::inspect(m_places); }), FileError::ReadCorruptFile);
        EXPECT_EQ(calls().size(), 1);
    }
}

namespace {

// A machine whose backup device (label "Backup Disk", UUID 1234-ABCD) is /dev/sdb1.
class TimeshiftTest : public test::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        m_missingTool = std::make_unique<ScopedProgram>(QStringLiteral("tmutil"), path(QStringLiteral("no/tmutil")));
        m_root = path(QStringLiteral("machine"));
        build();
    }

    void build() {
        QDir(m_root).removeRecursively();
        configure(R"({"backup_device_uuid" : "1234-ABCD", "btrfs_mode" : "false"})");
        link(QStringLiteral("/dev/disk/by-uuid/1234-ABCD"), "../../sdb1");
        link(QStringLiteral("/dev/disk/by-uuid/9999-0000"), "../../sda1");
        link(QStringLiteral("/dev/disk/by-label/Backup\\x20Disk"), "../../sdb1");
        link(QStringLiteral("/dev/disk/by-label/System"), "../../sda1");
        mount(true);
        for (const char* snapshot : {"2024-01-01_10-00-00", "2024-03-05_08-00-00", "2024-02-10_09-00-00"}) {
            snapshotAt(QString::fromLatin1(snapshot));
        }
        // A newer folder that is no snapshot.
        test::makeFolder(m_root + kMount + QStringLiteral("/timeshift/snapshots/2024-04-01_00-00-00"));
    }

    // A finished snapshot as Timeshift leaves it: the tree and its description.
    void snapshotAt(const QString& name, const QByteArray& info = R"({"created" : "1709625600", "tags" : "D"})") {
        const QString folder = m_root + kMount + QStringLiteral("/timeshift/snapshots/") + name;
        test::makeFolder(folder + QStringLiteral("/localhost"));
        test::writeFile(folder + QStringLiteral("/info.json"), info);
    }

    void configure(const QByteArray& text) { test::writeFile(m_root + QStringLiteral("/etc/timeshift/timeshift.json"), text); }
    void link(const QString& at, const char* target) {
        test::makeFolder(FileSystem::parentPath(m_root + at));
        ASSERT_EQ(::symlink(target, FileSystem::encode(m_root + at).constData()), 0);
    }
    void mount(bool backupMounted) {
        QByteArray table = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                           "25 22 0:22 / /proc rw,nosuid - proc proc rw\n";
        if (backupMounted) {
            table += "40 22 8:17 / /media/u/Backup\\040Disk rw,nosuid shared:3 master:2 - ext4 /dev/sdb1 rw\n";
        }
        test::writeFile(m_root + QStringLiteral("/proc/self/mountinfo"), table);
    }
    BackupInspection inspect() const {
        BackupInspection::Places places;
        places.timeshiftRoot = m_root;
        return BackupInspection::inspect(places);
    }

    static inline const QString kMount = QStringLiteral("/media/u/Backup Disk");
    QString m_root;
    std::unique_ptr<ScopedProgram> m_missingTool;
};

} // namespace

TEST_F(TimeshiftTest, TheNewestSnapshotOfTheMountedDeviceIsTheLatestBackup) {
    const BackupInspection report = inspect();
    EXPECT_EQ(report.destinations, QStringList{QStringLiteral("Backup Disk")});
    EXPECT_EQ(report.latestPath, m_root + kMount + QStringLiteral("/timeshift/snapshots/2024-03-05_08-00-00/localhost"));
    EXPECT_EQ(report.status, std::nullopt);

    // A device without a label is named by where it is mounted.
    QFile::remove(m_root + QStringLiteral("/dev/disk/by-label/Backup\\x20Disk"));
    EXPECT_EQ(inspect().destinations, QStringList{kMount});
}

TEST_F(TimeshiftTest, OnlyAFinishedSnapshotNamedByItsDateCanBeTheLatest) {
    const QString latest = m_root + kMount + QStringLiteral("/timeshift/snapshots/2024-03-05_08-00-00/localhost");
    struct Case {
        const char* name;
        std::function<void()> add;
    } cases[] = {
        {"a folder named after no date", [this] { snapshotAt(QStringLiteral("zzz")); }},
        {"a date that is no date", [this] { snapshotAt(QStringLiteral("2024-13-45_25-00-00")); }},
        {"a date with more after it", [this] { snapshotAt(QStringLiteral("2024-05-01_00-00-00 copy")); }},
        {"a snapshot without its description", [this] {
             snapshotAt(QStringLiteral("2024-06-01_00-00-00"));
             QFile::remove(m_root + kMount + QStringLiteral("/timeshift/snapshots/2024-06-01_00-00-00/info.json"));
         }},
        {"a damaged description", [this] { snapshotAt(QStringLiteral("2024-07-01_00-00-00"), "{\"created\": "); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        c.add();
        EXPECT_EQ(inspect().latestPath, latest);
    }
    build();
    snapshotAt(QStringLiteral("2025-01-01_00-00-00"));
    EXPECT_EQ(inspect().latestPath, m_root + kMount + QStringLiteral("/timeshift/snapshots/2025-01-01_00-00-00/localhost"));
}

TEST_F(TimeshiftTest, WhatIsMissingBecomesTheStatus) {
    struct Case {
        const char* name;
        std::function<void()> change;
        QStringList destinations;
        QString status;
    } cases[] = {
        {"the device not mounted", [this] { mount(false); }, {QStringLiteral("Backup Disk")},
         QStringLiteral("备份目标当前不可用")},
        {"the device not attached", [this] { QFile::remove(m_root + QStringLiteral("/dev/disk/by-uuid/1234-ABCD")); },
         {QStringLiteral("未命名备份目标")}, QStringLiteral("备份目标当前不可用")},
        {"a configuration naming no device", [this] { configure(R"({"backup_device_uuid" : ""})"); }, {},
         QStringLiteral("未配置备份目标")},
        {"a device name that leaves its folder", [this] { configure(R"({"backup_device_uuid" : "../by-label/System"})"); },
         {}, QStringLiteral("未配置备份目标")},
        {"no snapshots yet", [this] { QDir(m_root + kMount + QStringLiteral("/timeshift")).removeRecursively(); },
         {QStringLiteral("Backup Disk")}, QStringLiteral("无法核实最近备份，请在 Timeshift 中查看")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        c.change();
        const BackupInspection report = inspect();
        EXPECT_EQ(report.destinations, c.destinations);
        EXPECT_EQ(report.latestPath, std::nullopt);
        EXPECT_EQ(report.status, c.status);
    }
}

TEST_F(TimeshiftTest, AnUnreadableConfigurationIsAnErrorAndNoBackupAtAllSaysSo) {
    configure("{\"backup_device_uuid\": ");
    EXPECT_EQ(test::fileErrorCode([&] { inspect(); }), FileError::ReadCorruptFile);
    configure("[\"backup_device_uuid\"]");
    EXPECT_EQ(test::fileErrorCode([&] { inspect(); }), FileError::ReadCorruptFile);
    configure("{\"pad\": \"" + QByteArray(2 << 20, 'x') + "\"}");
    EXPECT_EQ(test::fileErrorCode([&] { inspect(); }), FileError::ReadTooLarge);

    QFile::remove(m_root + QStringLiteral("/etc/timeshift/timeshift.json"));
    EXPECT_EQ(test::failureText([&] { inspect(); }),
              QStringLiteral("此系统没有可读取的备份（未找到 Time Machine 或 Timeshift 快照），无法读取备份状态。"));
}
