// Applications as Linux installs them: the package manager that owns a desktop entry (a Debian package, a
// Flatpak of the user or the system, a Snap) found from files alone, and a hand-installed entry together with
// the program it starts; their routes, items and leftovers, and the checks before anything moves.
#include "engine/uninstall/ApplicationUninstall.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "platform/UnverifiableCodeSigning.h"
#include "support/FixtureMachine.h"
#include "support/TestSupport.h"
#include "support/UninstallFixtures.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace veldmark {
namespace {

using test::FixtureMachine;
using Failure = ApplicationUninstall::Failure;
using Item = ApplicationUninstall::Item;
using Route = ApplicationUninstall::Route;

const QString kSystemInstalled = QStringLiteral("系统安装的应用请通过其软件包卸载。");

class LinuxApplications : public ::testing::Test {
protected:
    FixtureMachine m;
    test::RecordingTrash trash{FileSystem::parentPath(m.home()) + QStringLiteral("/trash")};

    QString entries() const { return m.home(QStringLiteral(".local/share/applications")); }
    QString systemEntries() const { return m.system(QStringLiteral("/usr/share/applications")); }
    ApplicationUninstall plan(const QString& entry) const {
        return ApplicationUninstall::plan(entry, std::nullopt, m.home(),
                                          {m.machine(), std::make_shared<UnverifiableCodeSigning>(), {}});
    }
    QString refusal(const QString& entry) const {
        try {
            plan(entry);
            return {};
        } catch (const Error& error) {
            return error.message();
        }
    }
    QString shorten(const QString& path) const {
        return QString(path).replace(FileSystem::parentPath(m.home()), QStringLiteral("~"));
    }
    QStringList lines(const QList<Item>& items) const {
        QStringList result;
        for (const Item& item : items) {
            result.append(shorten(item.url) + QStringLiteral(" · ") + item.label);
        }
        return result;
    }
    QStringList lines(const QList<ScanIssue>& issues) const {
        QStringList result;
        for (const ScanIssue& issue : issues) {
            result.append(shorten(issue.path) + QStringLiteral(" · ") + issue.message);
        }
        return result;
    }
    // An entry in the user's applications folder starting `program`.
    QString handEntry(const QString& id, const QString& program, const QString& name = QStringLiteral("纸笔")) const {
        return m.desktopEntry(entries() + QLatin1Char('/') + id + QStringLiteral(".desktop"),
                              FixtureMachine::entryStarting(name, program));
    }
    QString program(const QString& path) const {
        m.command(FileSystem::parentPath(path), path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        return path;
    }
};

TEST_F(LinuxApplications, APackagedEntryIsRemovedByItsPackageManagerFoundFromItsFiles) {
    const QByteArray text = FixtureMachine::desktopEntryText(QStringLiteral("计算器"));
    const struct Case {
        const char* name;
        std::function<QString()> make; // the entry
        QString record;
        QString description;
        QString command;
        QString componentId;
        QStringList leftovers; // made before planning, found as removable
    } cases[] = {
        {"a Debian package",
         [&] {
             const QString entry = m.desktopEntry(systemEntries() + QStringLiteral("/org.gnome.Calculator.desktop"), text);
             m.debianPackage(QStringLiteral("gnome-calendar"), {QStringLiteral("/usr/share/applications/org.gnome.Calendar.desktop")});
             // A list whose name is no package name claims nothing, even listing the entry.
             m.debianPackage(QStringLiteral("Evil;touch x"), {QStringLiteral("/usr/share/applications/org.gnome.Calculator.desktop")});
             m.debianPackage(QStringLiteral("gnome-calculator:amd64"),
                             {QStringLiteral("/usr/share"), QStringLiteral("/usr/share/applications/org.gnome.Calculator.desktop")});
             m.file(m.system(QStringLiteral("/usr/share/metainfo/org.gnome.Calculator.metainfo.xml")),
                    "<component type=\"desktop-application\"><id>org.gnome.Calculator.desktop</id></component>");
             return entry;
         },
         QStringLiteral("~/system/var/lib/dpkg/info/gnome-calculator:amd64.list"),
         QStringLiteral("由 Debian 软件包 gnome-calculator 安装"), QStringLiteral("sudo apt remove gnome-calculator"),
         QStringLiteral("org.gnome.Calculator.desktop"),
         {QStringLiteral("~/home/.config/org.gnome.Calculator · 配置"),
          QStringLiteral("~/home/.cache/gnome-calculator · 缓存")}},
        {"a Flatpak of the user",
         [&] { return m.flatpak(m.home(QStringLiteral(".local/share/flatpak")), QStringLiteral("org.gnome.Weather"), text, QStringLiteral("org.gnome.Weather")); },
         QStringLiteral("~/home/.local/share/flatpak/app/org.gnome.Weather"), QStringLiteral("由 Flatpak（当前用户）安装"),
         QStringLiteral("flatpak uninstall --user org.gnome.Weather"), QStringLiteral("org.gnome.Weather"),
         {QStringLiteral("~/home/.var/app/org.gnome.Weather · 应用容器")}},
        {"a Flatpak of the system without metadata",
         [&] { return m.flatpak(m.system(QStringLiteral("/var/lib/flatpak")), QStringLiteral("org.kde.kate"), text); },
         QStringLiteral("~/system/var/lib/flatpak/app/org.kde.kate"), QStringLiteral("由 Flatpak（系统）安装"),
         QStringLiteral("flatpak uninstall --system org.kde.kate"), QStringLiteral("org.kde.kate"),
         {QStringLiteral("~/home/.var/app/org.kde.kate · 应用容器")}},
        {"a Snap",
         [&] { return m.snap(QStringLiteral("firefox"), QStringLiteral("firefox"), text); },
         QStringLiteral("~/system/snap/firefox"), QStringLiteral("由 Snap 软件包 firefox 安装"),
         QStringLiteral("sudo snap remove firefox"), QStringLiteral("firefox_firefox"),
         {QStringLiteral("~/home/snap/firefox · 应用容器")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString entry = c.make();
        for (const QString& leftover : c.leftovers) {
            m.folder(QString(leftover.section(QStringLiteral(" · "), 0, 0)).replace(QStringLiteral("~"), FileSystem::parentPath(m.home())));
        }
        const ApplicationUninstall planned = plan(entry);
        const Route& route = planned.route();
        EXPECT_EQ(route.kind, Route::Kind::vendor);
        ASSERT_EQ(route.items.size(), 1);
        EXPECT_EQ(lines(route.items), QStringList{c.record + QStringLiteral(" · 厂商卸载器")});
        ASSERT_TRUE(route.package);
        EXPECT_EQ(route.package->description(), c.description);
        EXPECT_EQ(route.package->command(), c.command);
        EXPECT_EQ(route.package->softwareCentreAddress(), QStringLiteral("appstream://") + c.componentId);
        EXPECT_FALSE(planned.program());
        EXPECT_EQ(lines(planned.residue().removable), c.leftovers);
        EXPECT_NO_THROW(planned.validateVendor(route.items.first()));
        EXPECT_THROW_MESSAGE(planned.removeApplication(trash), Failure, "此应用需要使用自带的卸载器");
        EXPECT_TRUE(trash.moved.isEmpty());
    }
}

TEST_F(LinuxApplications, WhatNoPackageClaimsInTheSystemsPlacesIsRefusedWithTheReason) {
    const QByteArray text = FixtureMachine::desktopEntryText(QStringLiteral("X"));
    // A Flatpak export that leads out of its installation.
    m.file(m.home(QStringLiteral("elsewhere/org.example.Out.desktop")), text);
    m.folder(m.home(QStringLiteral(".local/share/flatpak/app/org.example.Out")));
    const QString outside = m.link(m.home(QStringLiteral("elsewhere/org.example.Out.desktop")),
                                   m.home(QStringLiteral(".local/share/flatpak/exports/share/applications/org.example.Out.desktop")));
    // A file list reached through a link.
    const QString linkedList = m.desktopEntry(systemEntries() + QStringLiteral("/linked.desktop"), text);
    m.file(m.home(QStringLiteral("linked.list")), "/usr/share/applications/linked.desktop\n");
    m.link(m.home(QStringLiteral("linked.list")), m.system(QStringLiteral("/var/lib/dpkg/info/linked.list")));
    // A snap whose name would reach a shell.
    const QString badSnap = m.snap(QStringLiteral("tool"), QStringLiteral("tool"),
                                   FixtureMachine::desktopEntryText(QStringLiteral("T"), {QStringLiteral("X-SnapInstanceName=$(reboot)")}));
    // A snap entry whose snap folder is gone.
    const QString goneSnap = m.file(m.system(QStringLiteral("/var/lib/snapd/desktop/applications/gone_gone.desktop")), text);
    const QString unclaimed = m.desktopEntry(systemEntries() + QStringLiteral("/org.gnome.Maps.desktop"), text);
    for (const QString& entry : {outside, linkedList, badSnap, goneSnap, unclaimed}) {
        SCOPED_TRACE(shorten(entry).toStdString());
        EXPECT_EQ(refusal(entry), kSystemInstalled);
    }
}

TEST_F(LinuxApplications, ThePackagesRecordIsCheckedAgainBeforeTheSoftwareCentreOpens) {
    const QString entry = m.desktopEntry(systemEntries() + QStringLiteral("/org.gnome.Calculator.desktop"),
                                         FixtureMachine::desktopEntryText(QStringLiteral("计算器")));
    const QString path = QStringLiteral("/usr/share/applications/org.gnome.Calculator.desktop");
    const QString list = m.debianPackage(QStringLiteral("gnome-calculator"), {path});
    const ApplicationUninstall planned = plan(entry);
    const Item record = planned.route().items.first();

    Item foreign = record;
    foreign.url = m.debianPackage(QStringLiteral("other"), {path});
    EXPECT_THROW_MESSAGE(planned.validateVendor(foreign), Failure, "无法验证为该应用厂商签名");

    // Rewritten by an upgrade: another file now.
    QFile::remove(list);
    m.debianPackage(QStringLiteral("gnome-calculator"), {path});
    EXPECT_THROW_MESSAGE(planned.validateVendor(record), Failure, "路径或文件身份已变化");

    // The entry itself replaced since.
    const ApplicationUninstall again = plan(entry);
    ASSERT_TRUE(QFile::remove(entry));
    m.desktopEntry(entry, FixtureMachine::desktopEntryText(QStringLiteral("计算器")));
    EXPECT_THROW_MESSAGE(again.validateVendor(again.route().items.first()), Failure, "路径或文件身份已变化");
}

TEST_F(LinuxApplications, FlatpakLeftoversWaitUntilTheApplicationIsUninstalled) {
    const QString id = QStringLiteral("org.gnome.Calculator");
    const QString installation = m.home(QStringLiteral(".local/share/flatpak"));
    const QString entry = m.flatpak(installation, id, FixtureMachine::desktopEntryText(QStringLiteral("计算器")));
    const QString data = m.folder(m.home(QStringLiteral(".var/app/")) + id);
    const ApplicationUninstall planned = plan(entry);
    EXPECT_FALSE(planned.isApplicationRemoved());
    EXPECT_THROW_MESSAGE(planned.remaining(), Failure, "原路径仍存在项目");

    // The export is gone but the application still stands: nothing may move.
    ASSERT_TRUE(QFile::remove(entry));
    EXPECT_TRUE(planned.isApplicationRemoved());
    EXPECT_EQ(lines(planned.remaining().review),
              (QStringList{QStringLiteral("~/home/.local/share/flatpak/app/org.gnome.Calculator · 发现相同标识的应用副本"),
                           QStringLiteral("~/home/.var/app/org.gnome.Calculator · 可能被其他副本共用，已保留")}));
    EXPECT_TRUE(planned.remaining().removable.isEmpty());

    ASSERT_TRUE(QDir(installation + QStringLiteral("/app/") + id).removeRecursively());
    const ApplicationUninstall::Residue left = planned.remaining();
    EXPECT_EQ(lines(left.removable), QStringList{QStringLiteral("~/home/.var/app/org.gnome.Calculator · 应用容器")});
    EXPECT_EQ(planned.clean(left.removable, trash).value(0).error, std::nullopt);
    EXPECT_EQ(trash.moved, QStringList{data});

    // A snap likewise: its folder still there keeps ~/snap/NAME.
    const QString snapEntry = m.snap(QStringLiteral("notes"), QStringLiteral("notes"), FixtureMachine::desktopEntryText(QStringLiteral("N")));
    const QString snapData = m.folder(m.home(QStringLiteral("snap/notes")));
    const ApplicationUninstall snap = plan(snapEntry);
    ASSERT_TRUE(QFile::remove(snapEntry));
    EXPECT_TRUE(snap.remaining().removable.isEmpty());
    ASSERT_TRUE(QDir(m.system(QStringLiteral("/snap/notes"))).removeRecursively());
    EXPECT_EQ(lines(snap.remaining().removable), QStringList{shorten(snapData) + QStringLiteral(" · 应用容器")});
}

TEST_F(LinuxApplications, AHandInstalledEntryTakesTheProgramItStartsWhenThatIsTheUsersAlone) {
    const QString system = m.system(QStringLiteral("/opt/shared/shared"));
    const struct Case {
        const char* name;
        std::function<QString()> make; // the entry
        std::optional<QString> program;
    } cases[] = {
        {"an AppImage",
         [&] {
             program(m.home(QStringLiteral("Applications/Zhibi.AppImage")));
             return handEntry(QStringLiteral("zhibi"), m.home(QStringLiteral("Applications/Zhibi.AppImage")));
         },
         QStringLiteral("~/home/Applications/Zhibi.AppImage · 应用本体")},
        {"a folder of its own",
         [&] {
             program(m.home(QStringLiteral("opt/jishiben/jishiben")));
             m.file(m.home(QStringLiteral("opt/jishiben/lib/libjishiben.so")));
             return handEntry(QStringLiteral("jishiben"), m.home(QStringLiteral("opt/jishiben/jishiben")));
         },
         QStringLiteral("~/home/opt/jishiben · 应用本体")},
        {"a folder named after the application",
         [&] {
             program(m.home(QStringLiteral("Applications/Huabu/run")));
             m.file(m.home(QStringLiteral("Applications/Huabu/resources/huabu.pak")));
             return handEntry(QStringLiteral("org.example.Huabu"), m.home(QStringLiteral("Applications/Huabu/run")),
                              QStringLiteral("Huabu"));
         },
         QStringLiteral("~/home/Applications/Huabu · 应用本体")},
        {"a program Exec names that is not there",
         [&] { return handEntry(QStringLiteral("missing"), m.home(QStringLiteral("opt/missing/missing"))); },
         std::nullopt},
        {"a program in the shared bin folder",
         [&] {
             program(m.home(QStringLiteral(".local/bin/tool")));
             return handEntry(QStringLiteral("tool"), m.home(QStringLiteral(".local/bin/tool")));
         },
         QStringLiteral("~/home/.local/bin/tool · 应用本体")},
        {"a folder that holds another application too",
         [&] {
             program(m.home(QStringLiteral("opt/pair/pair")));
             program(m.home(QStringLiteral("opt/pair/Other.AppImage")));
             return handEntry(QStringLiteral("pair"), m.home(QStringLiteral("opt/pair/pair")));
         },
         QStringLiteral("~/home/opt/pair/pair · 应用本体")},
        {"a program another entry starts too",
         [&] {
             program(m.home(QStringLiteral("opt/both/both")));
             handEntry(QStringLiteral("both-preview"), m.home(QStringLiteral("opt/both/both")));
             return handEntry(QStringLiteral("both"), m.home(QStringLiteral("opt/both/both")));
         },
         std::nullopt},
        {"a program outside the home",
         [&] {
             program(system);
             return handEntry(QStringLiteral("outside"), system);
         },
         std::nullopt},
        {"a link out of the home",
         [&] {
             m.link(system, m.home(QStringLiteral(".local/bin/linked")));
             return handEntry(QStringLiteral("linked"), m.home(QStringLiteral(".local/bin/linked")));
         },
         std::nullopt},
        {"a program found on the search path only",
         [&] { return handEntry(QStringLiteral("bare"), QStringLiteral("bare")); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ApplicationUninstall planned = plan(c.make());
        EXPECT_EQ(planned.route().kind, Route::Kind::trash);
        EXPECT_EQ(planned.program() ? std::optional<QString>(lines({*planned.program()}).first()) : std::nullopt,
                  c.program);
    }
}

TEST_F(LinuxApplications, PlainDesktopIdsNameTheirLeftoversButNeverTheDesktopsOwnFolders) {
    const QString entry = handEntry(QStringLiteral("jishiben"), QStringLiteral("/usr/bin/false"));
    for (const char* folder : {".config/jishiben", ".cache/jishiben", ".local/share/jishiben"}) {
        m.folder(m.home(QLatin1String(folder)));
    }
    const ApplicationUninstall planned = plan(entry);
    EXPECT_EQ(planned.bundleID(), QStringLiteral("jishiben"));
    EXPECT_EQ(lines(planned.residue().removable),
              (QStringList{QStringLiteral("~/home/.local/share/jishiben · 应用数据"),
                           QStringLiteral("~/home/.config/jishiben · 配置"),
                           QStringLiteral("~/home/.cache/jishiben · 缓存")}));

    m.folder(m.home(QStringLiteral(".config/autostart")));
    const ApplicationUninstall autostart = plan(handEntry(QStringLiteral("autostart"), QStringLiteral("/usr/bin/false")));
    EXPECT_TRUE(autostart.residue().removable.isEmpty());
}

TEST_F(LinuxApplications, TheEntryAndItsProgramMoveTogetherAfterBothAreCheckedAgain) {
    const QString folder = m.home(QStringLiteral("opt/zhibi"));
    program(folder + QStringLiteral("/zhibi"));
    const QString entry = handEntry(QStringLiteral("zhibi"), folder + QStringLiteral("/zhibi"));
    const ApplicationUninstall planned = plan(entry);
    ASSERT_TRUE(planned.program());

    // Swapped for another folder between the plan and the move: nothing moves.
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".old")));
    program(folder + QStringLiteral("/zhibi"));
    EXPECT_THROW_MESSAGE(planned.removeApplication(trash), Failure, "路径或文件身份已变化");
    EXPECT_TRUE(trash.moved.isEmpty());

    // The entry now starts something else.
    const ApplicationUninstall fresh = plan(entry);
    m.desktopEntry(entry, FixtureMachine::entryStarting(QStringLiteral("纸笔"), QStringLiteral("/usr/bin/false")));
    EXPECT_THROW(fresh.removeApplication(trash), Failure);
    EXPECT_TRUE(trash.moved.isEmpty());

    m.desktopEntry(entry, FixtureMachine::entryStarting(QStringLiteral("纸笔"), folder + QStringLiteral("/zhibi")));
    const ApplicationUninstall current = plan(entry);
    const QList<ApplicationUninstall::Outcome> outcomes = current.removeApplication(trash);
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes.at(0).error, std::nullopt);
    EXPECT_EQ(outcomes.at(1).error, std::nullopt);
    EXPECT_EQ(trash.moved, (QStringList{entry, folder}));
    EXPECT_TRUE(current.isApplicationRemoved());
    EXPECT_NO_THROW(current.remaining());
}

TEST_F(LinuxApplications, AProgramStillThereMeansTheApplicationIsNotRemoved) {
    const QString appImage = program(m.home(QStringLiteral("Applications/Zhibi.AppImage")));
    const QString entry = handEntry(QStringLiteral("zhibi"), appImage);
    const ApplicationUninstall planned = plan(entry);
    ASSERT_TRUE(QFile::remove(entry));
    EXPECT_FALSE(planned.isApplicationRemoved());
    EXPECT_THROW_MESSAGE(planned.remaining(), Failure, "原路径仍存在项目");
    ASSERT_TRUE(QFile::remove(appImage));
    EXPECT_TRUE(planned.isApplicationRemoved());
}

TEST_F(LinuxApplications, CommandsShowNamesSoThatPastingThemRunsNothingElse) {
    PackageOwner owner;
    owner.manager = PackageOwner::Manager::snap;
    owner.name = QStringLiteral("x; rm -rf ~");
    EXPECT_EQ(owner.command(), QStringLiteral("sudo snap remove 'x; rm -rf ~'"));
    owner.name = QStringLiteral("it's");
    EXPECT_EQ(owner.command(), QStringLiteral("sudo snap remove 'it'\\''s'"));
    owner.name = QStringLiteral("-rf");
    EXPECT_EQ(owner.command(), QStringLiteral("sudo snap remove '-rf'"));
    EXPECT_TRUE(PackageOwner::isDebianName(QStringLiteral("libc++1")));
    EXPECT_FALSE(PackageOwner::isDebianName(QStringLiteral("Evil;x")));
    EXPECT_TRUE(PackageOwner::isSnapName(QStringLiteral("firefox_beta1")));
    EXPECT_FALSE(PackageOwner::isSnapName(QStringLiteral("a--b")));
    EXPECT_FALSE(PackageOwner::isFlatpakId(QStringLiteral("single")));
}

} // namespace
} // namespace veldmark
