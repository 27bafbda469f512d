// Planning the removal of an application on a machine made of files: which applications may be touched, their
// identity and identifier, the helpers a bundle declares, the route and the leftovers by exact name.
#include "engine/uninstall/ApplicationUninstall.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "platform/UnverifiableCodeSigning.h"
#include "support/FixtureMachine.h"
#include "support/TestSupport.h"
#include "support/UninstallFixtures.h"

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veldmark {
namespace {

using test::FixtureMachine;
using Failure = ApplicationUninstall::Failure;
using Route = ApplicationUninstall::Route;

const QString kUnsupported = QStringLiteral("只支持已盘点的普通应用。系统应用与本工具受保护。");
const QString kChanged = QStringLiteral("路径或文件身份已变化，请重新检查。");

class UninstallPlanning : public ::testing::Test {
protected:
    FixtureMachine m;
    std::shared_ptr<test::FakeCodeSigning> signer = std::make_shared<test::FakeCodeSigning>();

    QString applications() const { return m.system(QStringLiteral("/Applications")); }
    ApplicationUninstall::Context context() const { return {m.machine(), signer, {}}; }
    QString app(const QString& folder, const QString& name, const QString& identifier, QVariantMap extra = {}) {
        extra.insert(QStringLiteral("CFBundleIdentifier"), identifier);
        return m.bundle(folder, name, extra);
    }
    ApplicationUninstall plan(const QString& application, std::optional<QStringList> roots = {}) {
        return ApplicationUninstall::plan(application, roots ? roots : QStringList{applications()}, m.home(),
                                          context());
    }
    // The plan's refusal or other failure as its message; "" when the plan was made.
    QString refusal(const QString& application, std::optional<QStringList> roots = {}) {
        try {
            plan(application, roots);
            return {};
        } catch (const Error& error) {
            return error.message();
        }
    }
    // "path · message" lines with the fixture's root shortened to "~".
    QStringList lines(const QList<ScanIssue>& issues) const {
        const QString root = FileSystem::parentPath(m.home());
        QStringList result;
        for (const ScanIssue& issue : issues) {
            result.append(QString(issue.path).replace(root, QStringLiteral("~")) + QStringLiteral(" · ") + issue.message);
        }
        return result;
    }
    QStringList lines(const QList<ApplicationUninstall::Item>& items) const {
        const QString root = FileSystem::parentPath(m.home());
        QStringList result;
        for (const ApplicationUninstall::Item& item : items) {
            result.append(QString(item.url).replace(root, QStringLiteral("~")) + QStringLiteral(" · ") + item.label);
        }
        return result;
    }
};

TEST_F(UninstallPlanning, OnlyPlainApplicationsInsideARootMayBeTouched) {
    const struct Case {
        const char* name;
        std::function<QString()> make; // the application's path
        bool planned;
    } cases[] = {
        {"a sub-folder of a root",
         [&] { return app(applications() + QStringLiteral("/Utilities"), QStringLiteral("A.app"), QStringLiteral("com.example.a")); },
         true},
        {"inside another bundle",
         [&] {
             return app(applications() + QStringLiteral("/Outer.app/Contents"), QStringLiteral("B.app"),
                        QStringLiteral("com.example.b"));
         },
         false},
        {"below a hidden folder",
         [&] { return app(applications() + QStringLiteral("/.hidden"), QStringLiteral("C.app"), QStringLiteral("com.example.c")); },
         false},
        {"outside every root",
         [&] { return app(m.home(QStringLiteral("Downloads")), QStringLiteral("D.app"), QStringLiteral("com.example.d")); },
         false},
        {"a bundle that is a link",
         [&] {
             const QString real = app(m.home(QStringLiteral("Elsewhere")), QStringLiteral("E.app"), QStringLiteral("com.example.e"));
             return m.link(real, applications() + QStringLiteral("/E.app"));
         },
         false},
        {"a desktop entry that is a link",
         [&] {
             const QString real = m.desktopEntry(m.home(QStringLiteral("Elsewhere/org.example.F.desktop")),
                                                 FixtureMachine::desktopEntryText(QStringLiteral("F")));
             return m.link(real, applications() + QStringLiteral("/org.example.F.desktop"));
         },
         false},
        {"a desktop entry that is no application",
         [&] {
             return m.desktopEntry(applications() + QStringLiteral("/org.example.G.desktop"),
                                   "[Desktop Entry]\nType=Link\nName=G\nURL=https://example.org\n");
         },
         false},
        {"a plain desktop entry",
         [&] {
             return m.desktopEntry(applications() + QStringLiteral("/org.example.H.desktop"),
                                   FixtureMachine::desktopEntryText(QStringLiteral("H")));
         },
         true},
        {"no extension of an application",
         [&] { return app(applications(), QStringLiteral("I.bundle"), QStringLiteral("com.example.i")); },
         false},
        {"no identifier",
         [&] { return m.bundle(applications(), QStringLiteral("J.app"), {{QStringLiteral("CFBundleName"), QStringLiteral("J")}}); },
         false},
        {"an identifier that is no string",
         [&] { return m.bundle(applications(), QStringLiteral("K.app"), {{QStringLiteral("CFBundleIdentifier"), 7}}); },
         false},
        {"an identifier without a dot",
         [&] { return app(applications(), QStringLiteral("L.app"), QStringLiteral("example")); },
         false},
        {"this program itself, in other letters",
         [&] { return app(applications(), QStringLiteral("Lumaro.app"), QStringLiteral("LOCAL.Veldmark.prototype")); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.make();
        EXPECT_EQ(refusal(path), c.planned ? QString() : kUnsupported);
    }
    EXPECT_EQ(refusal(app(applications(), QStringLiteral("M.app"), QStringLiteral("com.example.m")), QStringList{}),
              kUnsupported)
        << "no roots";
}

TEST_F(UninstallPlanning, ProtectedPlacesAreRefusedWhateverTheRoots) {
    const struct Case {
        const char* name;
        QString path;
        bool isProtected;
    } cases[] = {
        {"the system folder itself", QStringLiteral("/System"), true},
        {"below it", QStringLiteral("/System/Applications/Maps.app"), true},
        {"a name that only starts alike", QStringLiteral("/SystemTools/A.app"), false},
        {"Apple's system library", QStringLiteral("/Library/Apple/System/Library/X.app"), true},
        {"the user's library", QStringLiteral("/Library/Applications/X.app"), false},
        {"a package's entry", QStringLiteral("/usr/share/applications/org.gnome.Maps.desktop"), true},
        {"a system Flatpak", QStringLiteral("/var/lib/flatpak/exports/share/applications/x.desktop"), true},
        {"a Snap", QStringLiteral("/snap/firefox/current/x.desktop"), true},
        {"snapd's entries", QStringLiteral("/var/lib/snapd/desktop/applications/x.desktop"), true},
        {"the user's entries", QStringLiteral("/home/u/.local/share/applications/x.desktop"), false},
        {"/opt", QStringLiteral("/opt/App/x.desktop"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ApplicationUninstall::isProtected(c.path), c.isProtected);
        EXPECT_EQ(ApplicationUninstall::isProtected(m.system(c.path), m.systemRoot()), c.isProtected);
    }
    // The default roots hold the system's applications folder; what lies there is still refused.
    const QString maps = app(m.system(QStringLiteral("/System/Applications")), QStringLiteral("Maps.app"),
                             QStringLiteral("com.apple.Maps"));
    const QString entry = m.desktopEntry(m.system(QStringLiteral("/usr/share/applications/org.gnome.Maps.desktop")),
                                         FixtureMachine::desktopEntryText(QStringLiteral("Maps")));
    EXPECT_THROW_MESSAGE(ApplicationUninstall::plan(maps, std::nullopt, m.home(), context()), Failure,
                         "只支持已盘点的普通应用");
    // No package claims the entry, so there is nothing this program may do with it.
    EXPECT_THROW_MESSAGE(ApplicationUninstall::plan(entry, std::nullopt, m.home(), context()), Failure,
                         "系统安装的应用请通过其软件包卸载。");
}

TEST_F(UninstallPlanning, IdentifiersAreDotSeparatedGroupsOfLettersDigitsAndHyphens) {
    const struct Case {
        const char* name;
        QString text;
        bool valid;
    } cases[] = {
        {"two groups", QStringLiteral("com.example"), true},
        {"hyphens and digits", QStringLiteral("com.example-2.App3"), true},
        {"one group", QStringLiteral("example"), false},
        {"a leading dot", QStringLiteral(".com.example"), false},
        {"a trailing dot", QStringLiteral("com.example."), false},
        {"two dots in a row", QStringLiteral("com..example"), false},
        {"an underscore", QStringLiteral("com.exam_ple"), false},
        {"a space", QStringLiteral("com.example app"), false},
        {"a letter beyond ASCII", QStringLiteral("com.exämple"), false},
        {"a line feed at the end", QStringLiteral("com.example\n"), false},
        {"empty", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ApplicationUninstall::isIdentifier(c.text), c.valid);
    }
}

TEST_F(UninstallPlanning, ALinkedHoldingFolderIsPlannedAtItsCanonicalPath) {
    const QString real = app(applications() + QStringLiteral("/Real/Tools"), QStringLiteral("A.app"), QStringLiteral("com.example.a"));
    m.link(applications() + QStringLiteral("/Real"), applications() + QStringLiteral("/Linked"));
    const ApplicationUninstall plan = this->plan(applications() + QStringLiteral("/Linked/Tools/A.app"));
    EXPECT_EQ(plan.application().url, real);
    EXPECT_EQ(plan.application().label, QStringLiteral("应用本体"));
    EXPECT_EQ(plan.bundleID(), QStringLiteral("com.example.a"));
    EXPECT_EQ(plan.home(), m.home());
    EXPECT_EQ(plan.roots(), QStringList{applications()});
    EXPECT_EQ(plan.route().kind, Route::Kind::trash);
    EXPECT_FALSE(plan.isDesktopEntry());
}

TEST_F(UninstallPlanning, InfoPlistsAreReadUpTo1MiBAndBrokenOnesRefuseThePlan) {
    // An XML list padded to an exact size.
    const auto sized = [](qsizetype size) {
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                "<key>CFBundleIdentifier</key><string>com.example.a</string>"
                                "<key>Pad</key><string>";
        const QByteArray tail = "</string></dict></plist>\n";
        return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
    };
    const QString bundle = app(applications(), QStringLiteral("A.app"), QStringLiteral("com.example.a"));
    const QString info = bundle + QStringLiteral("/Contents/Info.plist");
    m.file(info, sized(1'048'576));
    EXPECT_EQ(refusal(bundle), QString());
    m.file(info, sized(1'048'577));
    EXPECT_EQ(refusal(bundle), QStringLiteral("未能打开文件“Info.plist”，因为它的格式不正确。"));
    const QByteArray binary = FixtureMachine::propertyList({{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.a")}}, true);
    m.file(info, binary.left(binary.size() - 10));
    EXPECT_EQ(refusal(bundle), QStringLiteral("未能打开文件“Info.plist”，因为它的格式不正确。"));
    m.file(info, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array/></plist>\n");
    EXPECT_EQ(refusal(bundle), QStringLiteral("未能打开文件“Info.plist”，因为它的格式不正确。")) << "a list at the top";
    QFile::remove(info);
    m.link(m.file(m.home(QStringLiteral("Info.plist")), binary), info);
    EXPECT_NE(refusal(bundle), QString()) << "a linked Info.plist is not followed";
    EXPECT_NE(refusal(bundle), kUnsupported);
}

TEST_F(UninstallPlanning, TheApplicationIsCheckedAgainBeforeAnyAction) {
    const QString bundle = app(applications(), QStringLiteral("A.app"), QStringLiteral("com.example.a"));
    const ApplicationUninstall plan = this->plan(bundle);
    EXPECT_NO_THROW(plan.validateApplication());

    m.file(bundle + QStringLiteral("/Contents/Info.plist"),
           FixtureMachine::propertyList({{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.A")}}));
    EXPECT_THROW_MESSAGE(plan.validateApplication(), Failure, "路径或文件身份已变化");

    const ApplicationUninstall again = this->plan(bundle);
    ASSERT_TRUE(QDir().rename(bundle, bundle + QStringLiteral(".old")));
    EXPECT_THROW_MESSAGE(again.validateApplication(), Failure, "路径或文件身份已变化"); // moved away
    app(applications(), QStringLiteral("A.app"), QStringLiteral("com.example.A"));
    EXPECT_THROW_MESSAGE(again.validateApplication(), Failure, "路径或文件身份已变化"); // a copy in its place

    const QString entry = m.desktopEntry(m.home(QStringLiteral(".local/share/applications/org.example.Notes.desktop")),
                                         FixtureMachine::desktopEntryText(QStringLiteral("Notes")));
    const ApplicationUninstall notes =
        ApplicationUninstall::plan(entry, QStringList{m.home(QStringLiteral(".local/share/applications"))}, m.home(), context());
    EXPECT_TRUE(notes.isDesktopEntry());
    EXPECT_EQ(notes.bundleID(), QStringLiteral("org.example.Notes"));
    EXPECT_NO_THROW(notes.validateApplication());
    m.desktopEntry(entry, "[Desktop Entry]\nType=Link\nName=Notes\n");
    EXPECT_THROW_MESSAGE(notes.validateApplication(), Failure, "路径或文件身份已变化");
}

TEST_F(UninstallPlanning, HelpersAreTheIdentifiersTheBundleDeclaresWithTheirFirstPlace) {
    const QString bundle = app(applications(), QStringLiteral("A.app"), QStringLiteral("com.example.a"),
                               {{QStringLiteral("SMPrivilegedExecutables"),
                                 QVariantMap{{QStringLiteral("com.example.helper"), QStringLiteral("anchor apple")},
                                             {QStringLiteral("com.example.number"), 7},
                                             {QStringLiteral("nodot"), QStringLiteral("x")}}}});
    const QString contents = bundle + QStringLiteral("/Contents/");
    const auto plist = [&](const QString& relative, const QVariantMap& values) {
        m.file(contents + relative, FixtureMachine::propertyList(values, true));
    };
    plist(QStringLiteral("Library/LaunchDaemons/com.example.helper.plist"), {{QStringLiteral("Label"), QStringLiteral("com.example.helper")}});
    plist(QStringLiteral("Library/LaunchAgents/b.plist"), {{QStringLiteral("Label"), QStringLiteral("com.example.agent")}});
    plist(QStringLiteral("Library/LaunchAgents/c.plist"), {{QStringLiteral("Program"), QStringLiteral("/bin/true")}});
    plist(QStringLiteral("Library/LaunchAgents/d.plist"), {{QStringLiteral("Label"), QStringLiteral("nodot")}});
    plist(QStringLiteral("Library/LoginItems/Login.app/Contents/Info.plist"),
          {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.login")}});
    plist(QStringLiteral("Library/LoginItems/ignored.plist"), {{QStringLiteral("Label"), QStringLiteral("com.example.ignored")}});
    m.command(contents + QStringLiteral("Library/LaunchServices"), QStringLiteral("com.example.service"));
    m.command(contents + QStringLiteral("Library/LaunchServices"), QStringLiteral("com.example.plain"), false);
    m.link(contents + QStringLiteral("Library/LaunchServices/com.example.service"),
           contents + QStringLiteral("Library/LaunchServices/com.example.linked"));
    plist(QStringLiteral("XPCServices/Fetch.xpc/Contents/Info.plist"),
          {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.fetch")}});
    m.folder(m.home(QStringLiteral("RealHelpers")));
    m.link(m.home(QStringLiteral("RealHelpers")), contents + QStringLiteral("Helpers"));

    const ApplicationHelperEvidence evidence = ApplicationHelperEvidence::inspect(bundle);
    const QMap<QString, QString> expected{
        {QStringLiteral("com.example.helper"), QStringLiteral("Contents/Info.plist → SMPrivilegedExecutables")},
        {QStringLiteral("com.example.agent"), QStringLiteral("Contents/Library/LaunchAgents/b.plist → Label")},
        {QStringLiteral("com.example.login"),
         QStringLiteral("Contents/Library/LoginItems/Login.app/Contents/Info.plist → CFBundleIdentifier")},
        {QStringLiteral("com.example.service"), QStringLiteral("Contents/Library/LaunchServices/com.example.service")},
        {QStringLiteral("com.example.fetch"),
         QStringLiteral("Contents/XPCServices/Fetch.xpc/Contents/Info.plist → CFBundleIdentifier")},
    };
    EXPECT_EQ(evidence.sources, expected);
    const QString corrupt = QStringLiteral("无法读取 Helper 标识 · 未能打开文件“%1”，因为它的格式不正确。");
    EXPECT_EQ(lines(evidence.issues),
              (QStringList{
                  QStringLiteral("~/system/Applications/A.app/Contents/Library/LaunchAgents/c.plist · ") + corrupt.arg(QStringLiteral("c.plist")),
                  QStringLiteral("~/system/Applications/A.app/Contents/Library/LaunchAgents/d.plist · ") + corrupt.arg(QStringLiteral("d.plist")),
                  QStringLiteral("~/system/Applications/A.app/Contents/Helpers · 无法核对内置 Helper · ") +
                      FileError(FileError::ReadUnsupportedScheme, contents + QStringLiteral("Helpers")).message(),
              }));

    // Without a Library folder only the information list counts, and nothing is an issue.
    const QString plain = app(applications(), QStringLiteral("B.app"), QStringLiteral("com.example.b"),
                              {{QStringLiteral("SMPrivilegedExecutables"), QVariantMap{{QStringLiteral("com.example.tool"), QStringLiteral("x")}}}});
    const ApplicationHelperEvidence only = ApplicationHelperEvidence::inspect(plain);
    EXPECT_EQ(only.sources.keys(), QStringList{QStringLiteral("com.example.tool")});
    EXPECT_TRUE(only.issues.isEmpty());

    CancellationToken token;
    token.cancel();
    EXPECT_THROW(ApplicationHelperEvidence::inspect(bundle, token), Cancelled);
}

TEST_F(UninstallPlanning, LeftoversAreFoundByExactNameInFixedPlaces) {
    const QString b = QStringLiteral("com.example.b");
    const QString bundle = app(applications(), QStringLiteral("B.app"), b,
                               {{QStringLiteral("SMPrivilegedExecutables"),
                                 QVariantMap{{QStringLiteral("com.example.h"), QStringLiteral("x")}, {b, QStringLiteral("x")}}}});
    signer->signAdHoc(bundle, {{QStringLiteral("com.apple.security.application-groups"),
                                QStringList{QStringLiteral("group.example.z"), QStringLiteral("group.example.a"),
                                            QStringLiteral("group.example.a"), QStringLiteral("bad")}}});
    const QString library = m.home(QStringLiteral("Library/"));
    m.folder(library + QStringLiteral("Application Support/") + b);
    m.folder(library + QStringLiteral("Caches/") + b);
    m.file(library + QStringLiteral("Preferences/") + b + QStringLiteral(".plist"));
    m.folder(library + QStringLiteral("Preferences/") + b); // the plain name is no leftover there
    m.link(m.home(QStringLiteral("real-state")), library + QStringLiteral("Saved Application State/") + b + QStringLiteral(".savedState"));
    m.fifo(library + QStringLiteral("Logs/") + b);
    m.file(library + QStringLiteral("LaunchAgents/") + b + QStringLiteral(".plist"));
    m.folder(library + QStringLiteral("Group Containers/group.example.a"));
    m.folder(library + QStringLiteral("Group Containers/bad"));
    m.file(m.system(QStringLiteral("/Library/LaunchDaemons/")) + b + QStringLiteral(".plist"));
    m.file(m.system(QStringLiteral("/Library/PrivilegedHelperTools/com.example.h")));
    m.folder(library + QStringLiteral("Caches/com.example.h"));
    // Where Linux programs keep theirs, a relative XDG_CACHE_HOME ignored.
    m.environment.insert(QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("relative/cache"));
    m.folder(m.home(QStringLiteral(".cache/")) + b);
    m.folder(m.home(QStringLiteral("relative/cache/")) + b);
    m.folder(m.home(QStringLiteral(".var/app/")) + b);
    m.file(m.home(QStringLiteral(".config/autostart/")) + b + QStringLiteral(".desktop"));
    m.file(m.system(QStringLiteral("/etc/systemd/system/")) + b + QStringLiteral(".service"));

    const ApplicationUninstall plan = this->plan(bundle);
    EXPECT_EQ(plan.groups(), (QStringList{QStringLiteral("group.example.a"), QStringLiteral("group.example.z")}));
    EXPECT_EQ(lines(plan.residue().removable),
              (QStringList{
                  QStringLiteral("~/home/Library/Application Support/com.example.b · 应用支持数据"),
                  QStringLiteral("~/home/Library/Caches/com.example.b · 缓存"),
                  QStringLiteral("~/home/Library/Preferences/com.example.b.plist · 偏好设置"),
                  QStringLiteral("~/home/.cache/com.example.b · 缓存"),
                  QStringLiteral("~/home/.var/app/com.example.b · 应用容器"),
              }));
    const QString helper = QStringLiteral("关联 Helper com.example.h · 依据 Contents/Info.plist → SMPrivilegedExecutables");
    EXPECT_EQ(lines(plan.residue().review),
              (QStringList{
                  QStringLiteral("~/home/Library/Saved Application State/com.example.b.savedState · 窗口状态 · 路径包含符号链接，需人工核对"),
                  QStringLiteral("~/home/Library/Logs/com.example.b · 日志"),
                  QStringLiteral("~/system/Library/LaunchDaemons/com.example.b.plist · 系统级组件，需用厂商卸载器或人工核对"),
                  QStringLiteral("~/home/Library/LaunchAgents/com.example.b.plist · 后台启动项，需先核对服务状态"),
                  QStringLiteral("~/home/.config/autostart/com.example.b.desktop · 后台启动项，需先核对服务状态"),
                  QStringLiteral("~/system/etc/systemd/system/com.example.b.service · 系统级组件，需用厂商卸载器或人工核对"),
                  QStringLiteral("~/home/Library/Group Containers/group.example.a · 共享容器，可能被其他应用使用"),
                  QStringLiteral("~/home/Library/Caches/com.example.h · ") + helper,
                  QStringLiteral("~/system/Library/PrivilegedHelperTools/com.example.h · ") + helper + QStringLiteral(" · 系统级组件"),
              }));

    // A linked Caches folder: everything found below it is for review.
    ASSERT_TRUE(QDir().rename(library + QStringLiteral("Caches"), m.home(QStringLiteral("RealCaches"))));
    m.link(m.home(QStringLiteral("RealCaches")), library + QStringLiteral("Caches"));
    const ApplicationUninstall linked = this->plan(bundle);
    EXPECT_EQ(lines(linked.residue().review).first(), QStringLiteral("~/home/Library/Caches/com.example.b · 缓存 · 路径包含符号链接，需人工核对"));
    EXPECT_FALSE(lines(linked.residue().removable).contains(QStringLiteral("~/home/Library/Caches/com.example.b · 缓存")));

    CancellationToken token;
    token.cancel();
    EXPECT_THROW(ApplicationUninstall::plan(bundle, QStringList{applications()}, m.home(), context(), token), Cancelled);
}

TEST_F(UninstallPlanning, ADesktopEntryHasNoHelpersAndIsSearchedForUninstallersOnlyBesideIt) {
    const QString folder = m.home(QStringLiteral(".local/share/applications"));
    const QString entry = m.desktopEntry(folder + QStringLiteral("/org.example.Notes.desktop"),
                                         FixtureMachine::desktopEntryText(QStringLiteral("Notes"), {QStringLiteral("Name[zh_CN]=笔记")}));
    m.folder(m.home(QStringLiteral(".local/share/org.example.Notes")));
    m.folder(m.home(QStringLiteral(".config/org.example.Notes")));
    const auto make = [&] { return ApplicationUninstall::plan(entry, QStringList{folder}, m.home(), context()); };
    const ApplicationUninstall plain = make();
    EXPECT_TRUE(plain.helpers().sources.isEmpty());
    EXPECT_TRUE(plain.groups().isEmpty());
    EXPECT_EQ(plain.route().kind, Route::Kind::trash);
    EXPECT_EQ(lines(plain.residue().removable),
              (QStringList{QStringLiteral("~/home/.local/share/org.example.Notes · 应用数据"),
                           QStringLiteral("~/home/.config/org.example.Notes · 配置")}));

    m.command(folder, QStringLiteral("uninstall notes.sh"));
    m.command(folder, QStringLiteral("笔记 卸载程序"));
    m.command(folder, QStringLiteral("uninstall")); // generic names count only inside a bundle
    const ApplicationUninstall scripts = make();
    EXPECT_EQ(scripts.route().kind, Route::Kind::manual);
    EXPECT_EQ(lines(scripts.route().items),
              (QStringList{QStringLiteral("~/home/.local/share/applications/uninstall notes.sh · 厂商卸载器"),
                           QStringLiteral("~/home/.local/share/applications/笔记 卸载程序 · 厂商卸载器")}));
}

TEST_F(UninstallPlanning, VendorUninstallersAreThoseOfTheSamePublisherFoundByName) {
    const QString bundle = app(applications(), QStringLiteral("Alpha.app"), QStringLiteral("com.example.alpha"),
                               {{QStringLiteral("CFBundleDisplayName"), QStringLiteral("Beta")}});
    signer->sign(bundle, QStringLiteral("TEAM1"));
    const auto uninstaller = [&](const QString& folder, const QString& name) {
        return app(folder, name, QStringLiteral("com.example.un") + QString::number(qHash(name) % 1000));
    };
    const QString beside = uninstaller(applications(), QStringLiteral("Beta Uninstaller.app"));
    signer->sign(beside, QStringLiteral("TEAM1"));
    EXPECT_EQ(lines(plan(bundle).route().items), QStringList{QStringLiteral("~/system/Applications/Beta Uninstaller.app · 厂商卸载器")});
    EXPECT_EQ(plan(bundle).route().kind, Route::Kind::vendor);

    const QString inside = uninstaller(bundle + QStringLiteral("/Contents/Resources"), QStringLiteral("uninstall.app"));
    signer->sign(inside, QStringLiteral("TEAM1"));
    const ApplicationUninstall two = plan(bundle);
    EXPECT_EQ(two.route().kind, Route::Kind::chooseVendor);
    EXPECT_EQ(lines(two.route().items),
              (QStringList{QStringLiteral("~/system/Applications/Alpha.app/Contents/Resources/uninstall.app · 厂商卸载器"),
                           QStringLiteral("~/system/Applications/Beta Uninstaller.app · 厂商卸载器")}));

    // Only a check by hand once the signatures do not hold, whatever else lies there.
    signer->signAdHoc(beside);
    signer->sign(inside, QStringLiteral("TEAM2"));
    m.command(applications(), QStringLiteral("UNINSTALL ALPHA.command"));
    m.command(applications(), QStringLiteral("uninstall")); // generic: not beside the bundle
    m.file(applications() + QStringLiteral("/uninstall alpha.dmg"));
    m.file(applications() + QStringLiteral("/uninstall alpha helper.sh"));
    m.link(beside, applications() + QStringLiteral("/alpha uninstall.app"));
    signer->sign(applications() + QStringLiteral("/alpha uninstall.app"), QStringLiteral("TEAM1"));
    const ApplicationUninstall manual = plan(bundle);
    EXPECT_EQ(manual.route().kind, Route::Kind::manual);
    EXPECT_EQ(lines(manual.route().items),
              (QStringList{QStringLiteral("~/system/Applications/Alpha.app/Contents/Resources/uninstall.app · 厂商卸载器"),
                           QStringLiteral("~/system/Applications/Beta Uninstaller.app · 厂商卸载器"),
                           QStringLiteral("~/system/Applications/UNINSTALL ALPHA.command · 厂商卸载器"),
                           QStringLiteral("~/system/Applications/alpha uninstall.app · 厂商卸载器")}));

    // This system's signer verifies nothing: the same tree is for a check by hand too.
    signer->sign(beside, QStringLiteral("TEAM1"));
    signer->sign(inside, QStringLiteral("TEAM1"));
    EXPECT_EQ(plan(bundle).route().kind, Route::Kind::chooseVendor);
    const ApplicationUninstall unverified = ApplicationUninstall::plan(
        bundle, QStringList{applications()}, m.home(), {m.machine(), std::make_shared<UnverifiableCodeSigning>(), {}});
    EXPECT_EQ(unverified.route().kind, Route::Kind::manual);
    EXPECT_EQ(unverified.route().items, manual.route().items);

    // A display name localized for the user names the uninstaller too.
    const QLocale saved;
    QLocale::setDefault(QLocale(QStringLiteral("zh_CN")));
    const QString tools = m.home(QStringLiteral("Applications"));
    const QString gamma = m.bundle(tools, QStringLiteral("Gamma.app"),
                                   {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.gamma")},
                                    {QStringLiteral("CFBundleDisplayName"), QStringLiteral("Gamma Pro")}},
                                   false, {{QStringLiteral("zh_CN"), {{QStringLiteral("CFBundleDisplayName"), QStringLiteral("伽马")}}}});
    m.command(tools, QStringLiteral("卸载 伽马.command"));
    m.command(tools, QStringLiteral("gamma pro uninstaller")); // the plain display name gives way to the localized one
    const ApplicationUninstall localized =
        ApplicationUninstall::plan(gamma, QStringList{tools}, m.home(), context());
    QLocale::setDefault(saved);
    EXPECT_EQ(lines(localized.route().items), QStringList{QStringLiteral("~/home/Applications/卸载 伽马.command · 厂商卸载器")});
}

TEST_F(UninstallPlanning, AVendorUninstallerIsCheckedAgainBeforeItIsOpened) {
    const QString bundle = app(applications(), QStringLiteral("A.app"), QStringLiteral("com.example.a"));
    signer->sign(bundle, QStringLiteral("TEAM1"));
    const QString vendor = app(applications(), QStringLiteral("A Uninstaller.app"), QStringLiteral("com.example.u"));
    signer->sign(vendor, QStringLiteral("TEAM1"));
    const ApplicationUninstall plan = this->plan(bundle);
    ASSERT_EQ(plan.route().kind, Route::Kind::vendor);
    const ApplicationUninstall::Item item = plan.route().items.first();
    EXPECT_NO_THROW(plan.validateVendor(item));

    ApplicationUninstall::Item other = item;
    other.url = applications() + QStringLiteral("/Other.app");
    EXPECT_THROW_MESSAGE(plan.validateVendor(other), Failure, "无法验证为该应用厂商签名");

    // Replaced by a copy: still the publisher's, but not the file that was planned.
    ASSERT_TRUE(QDir(vendor).removeRecursively());
    app(applications(), QStringLiteral("A Uninstaller.app"), QStringLiteral("com.example.u"));
    EXPECT_THROW_MESSAGE(plan.validateVendor(item), Failure, "路径或文件身份已变化");
    signer->signAdHoc(vendor);
    EXPECT_THROW_MESSAGE(plan.validateVendor(item), Failure, "无法验证为该应用厂商签名");
}

} // namespace
} // namespace veldmark
