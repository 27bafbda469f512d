#include "engine/development/DevelopmentInventory.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "support/FixtureMachine.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QLocale>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace veldmark {
namespace {

using test::FixtureMachine;
using ::testing::UnorderedElementsAreArray;
using Kind = InstalledTool::Kind;

const QString kUnreadable = QStringLiteral("无法读取应用元数据");

// The user's languages are Chinese for these tests, whatever the machine running them says.
class ChineseLocale {
public:
    ChineseLocale() : m_saved(QLocale()) { QLocale::setDefault(QLocale(QStringLiteral("zh_CN"))); }
    ~ChineseLocale() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

// One line per record, fixture paths shortened: "kind|name|version|origin|location|evidence".
QString line(const InstalledTool& tool, const FixtureMachine& machine) {
    const QString root = FileSystem::parentPath(machine.home());
    const auto shorten = [&](const QString& path) { return QString(path).replace(root, QStringLiteral("~")); };
    return QStringList{InstalledTool::rawValue(tool.kind), tool.name, tool.version.value_or(QStringLiteral("-")),
                       tool.origin.value_or(QStringLiteral("-")), shorten(tool.location), shorten(tool.evidence)}
        .join(QLatin1Char('|'));
}

QStringList lines(const DevelopmentInventory& inventory, const FixtureMachine& machine) {
    QStringList result;
    for (const InstalledTool& tool : inventory.tools) {
        result.append(line(tool, machine));
    }
    return result;
}

QStringList issueLines(const QList<ScanIssue>& issues, const FixtureMachine& machine) {
    const QString root = FileSystem::parentPath(machine.home());
    QStringList result;
    for (const ScanIssue& issue : issues) {
        result.append(QString(issue.path).replace(root, QStringLiteral("~")) + QStringLiteral(" · ") + issue.message);
    }
    return result;
}

InstalledTool record(const QString& name, Kind kind, const QString& location) {
    InstalledTool tool;
    tool.name = name;
    tool.kind = kind;
    tool.location = location;
    return tool;
}

QVariantMap info(const QString& identifier, const QString& name = {}) {
    QVariantMap values{{QStringLiteral("CFBundleIdentifier"), identifier}};
    if (!name.isEmpty()) {
        values.insert(QStringLiteral("CFBundleName"), name);
    }
    return values;
}

QJsonObject manifest(const QString& name, const QString& version, const QJsonValue& bin = QJsonValue::Undefined) {
    QJsonObject object{{QStringLiteral("name"), name}, {QStringLiteral("version"), version}};
    if (!bin.isUndefined()) {
        object.insert(QStringLiteral("bin"), bin);
    }
    return object;
}

// The whole fixture machine: two entry roots, Flatpak and Snap exports, a bundle, Linuxbrew, npm, pipx,
// the six version managers and commands.
struct WholeMachine {
    FixtureMachine machine;

    WholeMachine() {
        FixtureMachine& m = machine;
        const QString user = m.home(QStringLiteral(".local/share/applications"));
        const QString system = m.system(QStringLiteral("/usr/share/applications"));
        // A user's entry overrides the system's of the same ID, also to hide it.
        m.desktopEntry(user + QStringLiteral("/viewer.desktop"), FixtureMachine::desktopEntryText(QStringLiteral("My Viewer")));
        m.desktopEntry(system + QStringLiteral("/viewer.desktop"), FixtureMachine::desktopEntryText(QStringLiteral("Viewer")));
        m.desktopEntry(user + QStringLiteral("/editor.desktop"),
                       FixtureMachine::desktopEntryText(QStringLiteral("Editor"), {QStringLiteral("Hidden=true")}));
        m.desktopEntry(system + QStringLiteral("/editor.desktop"), FixtureMachine::desktopEntryText(QStringLiteral("Editor")));
        m.desktopEntry(system + QStringLiteral("/settings.desktop"),
                       FixtureMachine::desktopEntryText(QStringLiteral("Settings"), {QStringLiteral("NoDisplay=true")}));
        m.desktopEntry(system + QStringLiteral("/kde/x.desktop"),
                       FixtureMachine::desktopEntryText(QStringLiteral("Kate"), {QStringLiteral("Name[zh_CN]=文本编辑器")}));
        m.desktopEntry(system + QStringLiteral("/broken.desktop"), "Name=Broken\n");
        m.desktopEntry(system + QStringLiteral("/site.desktop"), "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n");
        m.fifo(user + QStringLiteral("/x.desktop"));
        const QString gimp = m.desktopEntry(
            m.system(QStringLiteral("/var/lib/flatpak/app/org.gimp.GIMP/current/active/export/share/applications/org.gimp.GIMP.desktop")),
            FixtureMachine::desktopEntryText(QStringLiteral("GIMP")));
        m.link(gimp, m.system(QStringLiteral("/var/lib/flatpak/exports/share/applications/org.gimp.GIMP.desktop")));
        m.desktopEntry(m.system(QStringLiteral("/var/lib/snapd/desktop/applications/firefox_firefox.desktop")),
                       FixtureMachine::desktopEntryText(QStringLiteral("Firefox")));

        QVariantMap tool = info(QStringLiteral("com.example.tool"), QStringLiteral("Tool"));
        tool.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1"));
        m.bundle(m.home(QStringLiteral("Applications")), QStringLiteral("Tool.app"), tool, true,
                 {{QStringLiteral("zh-Hans"), {{QStringLiteral("CFBundleDisplayName"), QStringLiteral("工具")}}},
                  {QStringLiteral("en"), {{QStringLiteral("CFBundleDisplayName"), QStringLiteral("The Tool")}}}});

        const QString brew = m.system(QStringLiteral("/home/linuxbrew/.linuxbrew"));
        m.formula(brew, QStringLiteral("node"), QStringLiteral("22.1.0"), {QStringLiteral("node")});
        m.link(QStringLiteral("../Cellar/node/22.1.0/bin/node"), brew + QStringLiteral("/bin/node"));
        m.cask(brew, QStringLiteral("font-fira"), QStringLiteral("6.2"));

        const QString local = m.system(QStringLiteral("/usr/local"));
        m.npmPackage(local, QStringLiteral("typescript"),
                     manifest(QStringLiteral("typescript"), QStringLiteral("5.4.5"),
                              QJsonObject{{QStringLiteral("tsserver"), QStringLiteral("bin/tsserver")},
                                          {QStringLiteral("tsc"), QStringLiteral("bin/tsc")}}));
        m.npmPackage(local, QStringLiteral("@scope/tool"),
                     manifest(QStringLiteral("@scope/tool"), QStringLiteral("1.0.0"), QStringLiteral("cli.js")));

        const QString pipx = m.home(QStringLiteral(".local/share/pipx"));
        m.pipxEnvironment(pipx, QStringLiteral("black"), FixtureMachine::pipxMetadata(QStringLiteral("black"), QStringLiteral("24.4.2")));
        m.pipxEnvironment(pipx, QStringLiteral("old"), QJsonObject{{QStringLiteral("pipx_metadata_version"), QStringLiteral("0.1")}});

        const QString nvm = m.runtimeVersion(m.home(QStringLiteral(".nvm/versions/node")), QStringLiteral("v20.11.0"), {QStringLiteral("node")});
        m.link(nvm, m.home(QStringLiteral(".nvm/versions/node/lts")));
        m.npmPackage(nvm, QStringLiteral("npm"), manifest(QStringLiteral("npm"), QStringLiteral("10.2.4")));
        m.runtimeVersion(m.home(QStringLiteral(".local/share/fnm/node-versions")), QStringLiteral("v22.0.0"),
                         {QStringLiteral("node")}, QStringLiteral("installation/bin"));
        m.runtimeVersion(m.home(QStringLiteral(".pyenv/versions")), QStringLiteral("3.12.1"), {QStringLiteral("python3")});
        m.folder(m.home(QStringLiteral(".pyenv/versions/3.8.0")));
        m.runtimeVersion(m.home(QStringLiteral(".local/share/uv/python")), QStringLiteral("cpython-3.11.9-linux-x86_64-gnu"),
                         {QStringLiteral("python3")});
        m.runtimeVersion(m.home(QStringLiteral(".asdf/installs/ruby")), QStringLiteral("3.3.0"), {QStringLiteral("ruby")});
        m.runtimeVersion(m.home(QStringLiteral(".local/share/mise/installs/go")), QStringLiteral("1.22.0"), {QStringLiteral("go")});

        m.command(m.system(QStringLiteral("/usr/bin")), QStringLiteral("python3"), false);
        m.command(m.system(QStringLiteral("/usr/bin")), QStringLiteral("perl"));
        m.command(m.system(QStringLiteral("/usr/bin")), QStringLiteral("not-in-the-catalogue"));
        m.environment.insert(QStringLiteral("PATH"), m.home(QStringLiteral(".local/bin")) + QStringLiteral(":bin"));
    }
};

TEST(DevelopmentInventoryTest, WholeMachine_FromFilesAlone) {
    const ChineseLocale chinese;
    WholeMachine whole;
    const FixtureMachine& m = whole.machine;
    const DevelopmentInventory inventory = DevelopmentInventory::scanLocal(m.home(), std::nullopt, CancellationToken::none(), m.machine());

    const QStringList expected{
        QStringLiteral("应用|My Viewer|-|-|~/home/.local/share/applications/viewer.desktop|~/home/.local/share/applications/viewer.desktop"),
        QStringLiteral("应用|文本编辑器|-|-|~/system/usr/share/applications/kde/x.desktop|~/system/usr/share/applications/kde/x.desktop"),
        QStringLiteral("应用|GIMP|-|Flatpak|~/system/var/lib/flatpak/exports/share/applications/org.gimp.GIMP.desktop|~/system/var/lib/flatpak/exports/share/applications/org.gimp.GIMP.desktop"),
        QStringLiteral("应用|Firefox|-|Snap|~/system/var/lib/snapd/desktop/applications/firefox_firefox.desktop|~/system/var/lib/snapd/desktop/applications/firefox_firefox.desktop"),
        QStringLiteral("应用|工具|2.1|-|~/home/Applications/Tool.app|~/home/Applications/Tool.app/Contents/Info.plist"),
        QStringLiteral("Homebrew|node|22.1.0|Homebrew|~/system/home/linuxbrew/.linuxbrew/Cellar/node/22.1.0|~/system/home/linuxbrew/.linuxbrew/Cellar/node/22.1.0/INSTALL_RECEIPT.json"),
        QStringLiteral("Homebrew|font-fira|6.2|Homebrew Cask|~/system/home/linuxbrew/.linuxbrew/Caskroom/font-fira/6.2|~/system/home/linuxbrew/.linuxbrew/Caskroom/font-fira/.metadata/6.2"),
        QStringLiteral("npm 全局包|typescript · tsc, tsserver|5.4.5|npm 全局目录|~/system/usr/local/lib/node_modules/typescript|~/system/usr/local/lib/node_modules/typescript/package.json"),
        QStringLiteral("npm 全局包|@scope/tool · tool|1.0.0|npm 全局目录|~/system/usr/local/lib/node_modules/@scope/tool|~/system/usr/local/lib/node_modules/@scope/tool/package.json"),
        QStringLiteral("npm 全局包|npm|10.2.4|npm 全局目录|~/home/.nvm/versions/node/v20.11.0/lib/node_modules/npm|~/home/.nvm/versions/node/v20.11.0/lib/node_modules/npm/package.json"),
        QStringLiteral("pipx|black|24.4.2|pipx|~/home/.local/share/pipx/venvs/black|~/home/.local/share/pipx/venvs/black/pipx_metadata.json"),
        // The link in the prefix's bin and the formula's own bin are two places of one command.
        QStringLiteral("工具链|node|22.1.0|Homebrew|~/system/home/linuxbrew/.linuxbrew/bin/node|~/system/home/linuxbrew/.linuxbrew/Cellar/node/22.1.0/INSTALL_RECEIPT.json"),
        QStringLiteral("工具链|node|22.1.0|Homebrew|~/system/home/linuxbrew/.linuxbrew/Cellar/node/22.1.0/bin/node|~/system/home/linuxbrew/.linuxbrew/Cellar/node/22.1.0/INSTALL_RECEIPT.json"),
        QStringLiteral("工具链|node|v20.11.0|nvm|~/home/.nvm/versions/node/v20.11.0/bin/node|~/home/.nvm/versions/node/v20.11.0"),
        QStringLiteral("工具链|node|v22.0.0|fnm|~/home/.local/share/fnm/node-versions/v22.0.0/installation/bin/node|~/home/.local/share/fnm/node-versions/v22.0.0"),
        QStringLiteral("工具链|python3|3.12.1|pyenv|~/home/.pyenv/versions/3.12.1/bin/python3|~/home/.pyenv/versions/3.12.1"),
        QStringLiteral("工具链|python3|cpython-3.11.9-linux-x86_64-gnu|uv|~/home/.local/share/uv/python/cpython-3.11.9-linux-x86_64-gnu/bin/python3|~/home/.local/share/uv/python/cpython-3.11.9-linux-x86_64-gnu"),
        QStringLiteral("工具链|ruby|3.3.0|asdf|~/home/.asdf/installs/ruby/3.3.0/bin/ruby|~/home/.asdf/installs/ruby/3.3.0"),
        QStringLiteral("工具链|go|1.22.0|mise|~/home/.local/share/mise/installs/go/1.22.0/bin/go|~/home/.local/share/mise/installs/go/1.22.0"),
        QStringLiteral("工具链|perl|-|-|~/system/usr/bin/perl|~/system/usr/bin/perl"),
    };
    EXPECT_THAT(lines(inventory, m), UnorderedElementsAreArray(expected));
    EXPECT_THAT(issueLines(inventory.issues, m),
                UnorderedElementsAreArray({
                    QStringLiteral("~/home/.local/share/applications/x.desktop · ") + kUnreadable,
                    QStringLiteral("~/system/usr/share/applications/broken.desktop · ") + kUnreadable,
                    QStringLiteral("~/home/.local/share/pipx/venvs/old/pipx_metadata.json · 未能打开文件“pipx_metadata.json”，因为它的格式不正确。"),
                }));
    EXPECT_EQ(m.commandsRun(), QStringList());

    QHash<QString, InstalledTool> byName;
    for (const InstalledTool& tool : inventory.tools) {
        byName.insert(tool.name, tool);
    }
    EXPECT_EQ(byName.value(QStringLiteral("文本编辑器")).bundleIdentifier, QStringLiteral("kde-x"));
    EXPECT_EQ(byName.value(QStringLiteral("工具")).bundleIdentifier, QStringLiteral("com.example.tool"));
    EXPECT_EQ(byName.value(QStringLiteral("GIMP")).bundleIdentifier, QStringLiteral("org.gimp.GIMP"));
    EXPECT_EQ(byName.value(QStringLiteral("black")).packageName, QStringLiteral("black"));
    EXPECT_EQ(byName.value(QStringLiteral("black")).packagePrefix, m.home(QStringLiteral(".local/share/pipx")));
    EXPECT_EQ(byName.value(QStringLiteral("font-fira")).packagePrefix, m.system(QStringLiteral("/home/linuxbrew/.linuxbrew")));
    EXPECT_EQ(byName.value(QStringLiteral("perl")).language, QStringLiteral("Perl"));
    // Package managers' places are the system's own; a bundle in the home folder is the user's.
    EXPECT_TRUE(byName.value(QStringLiteral("GIMP")).isSystemApplication(m.systemRoot()));
    EXPECT_TRUE(byName.value(QStringLiteral("Firefox")).isSystemApplication(m.systemRoot()));
    EXPECT_TRUE(byName.value(QStringLiteral("文本编辑器")).isSystemApplication(m.systemRoot()));
    EXPECT_FALSE(byName.value(QStringLiteral("My Viewer")).isSystemApplication(m.systemRoot()));
    EXPECT_FALSE(byName.value(QStringLiteral("工具")).isSystemApplication(m.systemRoot()));
}

TEST(DevelopmentInventoryTest, HostileFilesEndAtOnceWithTheirIssue) {
    FixtureMachine m;
    const QString apps = m.home(QStringLiteral(".local/share/applications"));
    m.fifo(apps + QStringLiteral("/fifo.desktop"));
    m.desktopEntry(apps + QStringLiteral("/huge.desktop"),
                   FixtureMachine::desktopEntryText(QStringLiteral("Huge")) + QByteArray(2 * 1024 * 1024, '#'));
    QByteArray plist = FixtureMachine::propertyList(info(QStringLiteral("com.example.cut"), QStringLiteral("Cut")), true);
    plist.chop(plist.size() / 2);
    m.file(m.home(QStringLiteral("Applications/Cut.app/Contents/Info.plist")), plist);
    m.file(m.home(QStringLiteral("Applications/Deep.app/Contents/Info.plist")),
           "<plist>" + QByteArray("<array>").repeated(300) + QByteArray("</array>").repeated(300) + "</plist>");
    m.fifo(m.system(QStringLiteral("/usr/local/lib/node_modules/piped/package.json")));
    m.fifo(m.home(QStringLiteral(".local/share/pipx/venvs/piped/pipx_metadata.json")));
    m.npmPackage(m.system(QStringLiteral("/usr/local")), QStringLiteral("big"),
                 QJsonObject{{QStringLiteral("name"), QString(5 * 1024 * 1024, u'x')}});
    m.command(m.system(QStringLiteral("/usr/bin")), QStringLiteral("node"));
    m.fifo(m.system(QStringLiteral("/usr/bin/python3")));

    const DevelopmentInventory inventory = DevelopmentInventory::scanLocal(m.home(), std::nullopt, CancellationToken::none(), m.machine());
    EXPECT_THAT(issueLines(inventory.issues, m),
                UnorderedElementsAreArray({
                    QStringLiteral("~/home/.local/share/applications/fifo.desktop · ") + kUnreadable,
                    QStringLiteral("~/home/.local/share/applications/huge.desktop · ") + kUnreadable,
                    QStringLiteral("~/home/Applications/Cut.app/Contents/Info.plist · ") + kUnreadable,
                    QStringLiteral("~/home/Applications/Deep.app/Contents/Info.plist · ") + kUnreadable,
                    QStringLiteral("~/system/usr/local/lib/node_modules/piped/package.json · 未能打开文件“package.json”。"),
                    QStringLiteral("~/system/usr/local/lib/node_modules/big/package.json · 未能打开文件“package.json”，因为它太大了。"),
                    QStringLiteral("~/home/.local/share/pipx/venvs/piped/pipx_metadata.json · 未能打开文件“pipx_metadata.json”。"),
                }));
    EXPECT_EQ(lines(inventory, m), QStringList{QStringLiteral("工具链|node|-|-|~/system/usr/bin/node|~/system/usr/bin/node")});
    EXPECT_EQ(m.commandsRun(), QStringList());
}

TEST(DevelopmentInventoryTest, CancelFromAnotherThreadStopsEverySource) {
    WholeMachine whole;
    const FixtureMachine& m = whole.machine;
    const DevelopmentInventory::Roots all = DevelopmentInventory::localRoots(m.home(), std::nullopt, m.machine());
    struct Case {
        const char* name;
        DevelopmentInventory::Roots roots;
    };
    const auto only = [](auto set) {
        DevelopmentInventory::Roots roots;
        set(roots);
        return roots;
    };
    const QList<Case> cases{
        {"everything", all},
        {"applications", only([&](auto& r) { r.applicationRoots = all.applicationRoots; })},
        {"Homebrew", only([&](auto& r) { r.homebrewPrefixes = all.homebrewPrefixes; })},
        {"npm", only([&](auto& r) { r.npmPrefixes = all.npmPrefixes; })},
        {"pipx", only([&](auto& r) { r.pipxHomes = all.pipxHomes; })},
        {"commands", only([&](auto& r) { r.commandDirectories = all.commandDirectories; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CancellationToken token;
        std::thread([token] { token.cancel(); }).join();
        EXPECT_THROW(DevelopmentInventory::scan(c.roots, token), Cancelled);
    }
    const CancellationToken token;
    std::thread([token] { token.cancel(); }).join();
    EXPECT_THROW(DevelopmentInventory::scanLocal(m.home(), std::nullopt, token, m.machine()), Cancelled);
    EXPECT_THROW(DevelopmentInventory::scanApplications(std::nullopt, token, m.machine()), Cancelled);
    EXPECT_EQ(m.commandsRun(), QStringList());
}

// ---- application folders and bundles

TEST(DevelopmentInventoryTest, ApplicationDirectories_TheFourThenDesktopEntryFolders) {
    FixtureMachine m;
    struct Case {
        const char* name;
        QList<std::pair<QString, QString>> variables;
        QStringList entryFolders; // after the four, before the Flatpak and Snap exports
    };
    const QString home = m.home();
    const QList<Case> cases{
        {"defaults", {}, {home + QStringLiteral("/.local/share/applications"), m.system(QStringLiteral("/usr/local/share/applications")), m.system(QStringLiteral("/usr/share/applications"))}},
        {"absolute data home and data dirs",
         {{QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/data")}, {QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/a/share:relative:/b/share/")}},
         {QStringLiteral("/data/applications"), QStringLiteral("/a/share/applications"), QStringLiteral("/b/share/applications")}},
        {"relative values are ignored",
         {{QStringLiteral("XDG_DATA_HOME"), QStringLiteral("data")}, {QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("share")}},
         {home + QStringLiteral("/.local/share/applications"), m.system(QStringLiteral("/usr/local/share/applications")), m.system(QStringLiteral("/usr/share/applications"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DevelopmentInventory::Machine machine = m.machine();
        for (const auto& [variable, value] : c.variables) {
            machine.environment.insert(variable, value);
        }
        const QStringList expected = QStringList{m.system(QStringLiteral("/Applications")), home + QStringLiteral("/Applications"),
                                                 m.system(QStringLiteral("/System/Applications")),
                                                 m.system(QStringLiteral("/System/Library/CoreServices/Applications"))} +
                                     c.entryFolders +
                                     QStringList{home + QStringLiteral("/.local/share/flatpak/exports/share/applications"),
                                                 m.system(QStringLiteral("/var/lib/flatpak/exports/share/applications")),
                                                 m.system(QStringLiteral("/var/lib/snapd/desktop/applications"))};
        EXPECT_EQ(DevelopmentInventory::applicationDirectories(home, machine), expected);
    }
    EXPECT_EQ(DevelopmentInventory::applicationDirectories(QStringLiteral("/home/u")).first(), QStringLiteral("/Applications"));
}

TEST(DevelopmentInventoryTest, ApplicationBundles_WalkRules) {
    struct Case {
        const char* name;
        std::function<QStringList(FixtureMachine&)> build; // returns the roots
        bool reportMissing;
        QStringList found;  // below "~"
        QStringList issues; // "~path · message"
    };
    const QString missingMessage = SystemError::describe(ENOENT);
    const QList<Case> cases{
        {"missing root silent", [](FixtureMachine& m) { return QStringList{m.home(QStringLiteral("Applications"))}; }, false, {}, {}},
        {"missing root reported", [](FixtureMachine& m) { return QStringList{m.home(QStringLiteral("Applications"))}; }, true, {},
         {QStringLiteral("~/home/Applications · ") + missingMessage}},
        {"a root that is a file is reported even when missing ones are not",
         [](FixtureMachine& m) { return QStringList{m.file(m.home(QStringLiteral("Applications")))}; }, false, {},
         {QStringLiteral("~/home/Applications · 未能打开“Applications”，因为不支持该类型的项目。")}},
        {"a root twice and through a linked folder is walked once",
         [](FixtureMachine& m) {
             m.bundle(m.system(QStringLiteral("/opt/Applications")), QStringLiteral("A.app"), info(QStringLiteral("a.b")));
             const QString link = m.link(m.system(QStringLiteral("/opt")), m.home(QStringLiteral("opt")));
             return QStringList{m.system(QStringLiteral("/opt/Applications")), link + QStringLiteral("/Applications"),
                                m.system(QStringLiteral("/opt/Applications"))};
         },
         false, {QStringLiteral("~/system/opt/Applications/A.app")}, {}},
        {"a root that is itself a link is refused",
         [](FixtureMachine& m) {
             m.bundle(m.system(QStringLiteral("/Applications")), QStringLiteral("A.app"), info(QStringLiteral("a.b")));
             return QStringList{m.link(m.system(QStringLiteral("/Applications")), m.home(QStringLiteral("Apps")))};
         },
         false, {}, {QStringLiteral("~/home/Apps · 未能打开“Apps”，因为不支持该类型的项目。")}},
        {"subfolders are walked, bundles are not entered",
         [](FixtureMachine& m) {
             const QString apps = m.system(QStringLiteral("/Applications"));
             m.bundle(apps + QStringLiteral("/Utilities"), QStringLiteral("Disk.app"), info(QStringLiteral("a.disk")));
             const QString outer = m.bundle(apps, QStringLiteral("Outer.app"), info(QStringLiteral("a.outer")));
             m.bundle(outer + QStringLiteral("/Contents/Helpers"), QStringLiteral("Inner.app"), info(QStringLiteral("a.inner")));
             m.bundle(apps + QStringLiteral("/Kit.framework"), QStringLiteral("InPackage.app"), info(QStringLiteral("a.pkg")));
             m.bundle(apps, QStringLiteral("Tool.APP"), info(QStringLiteral("a.tool")));
             m.bundle(apps, QStringLiteral(".Hidden.app"), info(QStringLiteral("a.hidden")));
             m.file(apps + QStringLiteral("/Plain.app"), "a file");
             m.link(outer, apps + QStringLiteral("/Linked.app"));
             m.link(apps + QStringLiteral("/Utilities"), apps + QStringLiteral("/LinkedFolder"));
             return QStringList{apps};
         },
         false,
         {QStringLiteral("~/system/Applications/Outer.app"), QStringLiteral("~/system/Applications/Tool.APP"),
          QStringLiteral("~/system/Applications/Utilities/Disk.app")},
         {}},
        {"a bundle below nested roots comes once, at its first place",
         [](FixtureMachine& m) {
             const QString apps = m.system(QStringLiteral("/Applications"));
             m.bundle(apps + QStringLiteral("/Games"), QStringLiteral("Chess.app"), info(QStringLiteral("a.chess")));
             m.bundle(apps, QStringLiteral("B.app"), info(QStringLiteral("a.b")));
             return QStringList{apps + QStringLiteral("/Games"), apps};
         },
         false, {QStringLiteral("~/system/Applications/Games/Chess.app"), QStringLiteral("~/system/Applications/B.app")}, {}},
        {"the first entry per ID in root order, links to entries taken, links to folders not",
         [](FixtureMachine& m) {
             const QString user = m.home(QStringLiteral(".local/share/applications"));
             const QString system = m.system(QStringLiteral("/usr/share/applications"));
             m.desktopEntry(system + QStringLiteral("/a.desktop"), FixtureMachine::desktopEntryText(QStringLiteral("A")));
             m.desktopEntry(user + QStringLiteral("/a.desktop"), FixtureMachine::desktopEntryText(QStringLiteral("A2")));
             m.desktopEntry(system + QStringLiteral("/kde/b.desktop"), FixtureMachine::desktopEntryText(QStringLiteral("B")));
             m.desktopEntry(system + QStringLiteral("/kde-b.desktop"), FixtureMachine::desktopEntryText(QStringLiteral("B2")));
             m.link(system + QStringLiteral("/a.desktop"), system + QStringLiteral("/c.desktop"));
             m.folder(m.system(QStringLiteral("/opt/d.desktop")));
             m.link(m.system(QStringLiteral("/opt/d.desktop")), system + QStringLiteral("/d.desktop"));
             m.link(m.system(QStringLiteral("/nowhere")), system + QStringLiteral("/e.desktop"));
             return QStringList{user, system};
         },
         false,
         {QStringLiteral("~/home/.local/share/applications/a.desktop"), QStringLiteral("~/system/usr/share/applications/c.desktop"),
          QStringLiteral("~/system/usr/share/applications/e.desktop"), QStringLiteral("~/system/usr/share/applications/kde/b.desktop")},
         {}},
        {"no roots", [](FixtureMachine&) { return QStringList(); }, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureMachine m;
        const QStringList roots = c.build(m);
        QList<ScanIssue> issues;
        const QString root = FileSystem::parentPath(m.home());
        QStringList found;
        for (const QString& path : DevelopmentInventory::applicationBundles(roots, issues, c.reportMissing)) {
            found.append(QString(path).replace(root, QStringLiteral("~")));
        }
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(issueLines(issues, m), c.issues);
    }
}

TEST(DevelopmentInventoryTest, Applications_NameVersionOriginAndEvidence) {
    const ChineseLocale chinese;
    struct Case {
        const char* name;
        QVariantMap information;
        QHash<QString, QVariantMap> localized;
        bool receipt;
        QString expected; // "name|version|origin|evidence file"
    };
    const QString id = QStringLiteral("CFBundleIdentifier");
    const QString display = QStringLiteral("CFBundleDisplayName");
    const QString bundleName = QStringLiteral("CFBundleName");
    const QString shortVersion = QStringLiteral("CFBundleShortVersionString");
    const QString version = QStringLiteral("CFBundleVersion");
    const QList<Case> cases{
        {"no receipt", {{id, QStringLiteral("a.b")}, {bundleName, QStringLiteral("Demo")}}, {}, false, QStringLiteral("Demo|-|-|Info.plist")},
        {"store receipt", {{id, QStringLiteral("a.b")}, {bundleName, QStringLiteral("Demo")}}, {}, true,
         QStringLiteral("Demo|-|Mac App Store 收据|receipt")},
        {"all four names blank", {{bundleName, QStringLiteral("  ")}, {display, QStringLiteral("\n")}},
         {{QStringLiteral("zh-Hans"), {{bundleName, QStringLiteral(" ")}}}}, false, QStringLiteral("My.Demo|-|-|Info.plist")},
        {"surrounding spaces kept", {{display, QStringLiteral("  Demo  ")}, {bundleName, QStringLiteral("Other")}}, {}, false,
         QStringLiteral("  Demo  |-|-|Info.plist")},
        {"localized display name first", {{display, QStringLiteral("Demo")}},
         {{QStringLiteral("zh-Hans"), {{bundleName, QStringLiteral("演示")}}}, {QStringLiteral("en"), {{display, QStringLiteral("Demo EN")}}}},
         false, QStringLiteral("演示|-|-|Info.plist")},
        {"territory folder after the script folder", {{display, QStringLiteral("Demo")}},
         {{QStringLiteral("zh_CN"), {{display, QStringLiteral("演示 CN")}}}, {QStringLiteral("Base"), {{display, QStringLiteral("Demo Base")}}}},
         false, QStringLiteral("演示 CN|-|-|Info.plist")},
        {"English before Base", {{display, QStringLiteral("Demo")}},
         {{QStringLiteral("Base"), {{display, QStringLiteral("Demo Base")}}}, {QStringLiteral("en"), {{display, QStringLiteral("Demo EN")}}}},
         false, QStringLiteral("Demo EN|-|-|Info.plist")},
        {"short version that is a number hides the bundle version",
         {{bundleName, QStringLiteral("Demo")}, {shortVersion, 3}, {version, QStringLiteral("300")}}, {}, false,
         QStringLiteral("Demo|-|-|Info.plist")},
        {"bundle version without a short one", {{bundleName, QStringLiteral("Demo")}, {version, QStringLiteral("300")}}, {}, false,
         QStringLiteral("Demo|300|-|Info.plist")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureMachine m;
        const QString apps = m.system(QStringLiteral("/Applications"));
        const QString bundle = m.bundle(apps, QStringLiteral("My.Demo.app"), c.information, false, c.localized);
        if (c.receipt) {
            m.file(bundle + QStringLiteral("/Contents/_MASReceipt/receipt"), "receipt");
        }
        DevelopmentInventory::Roots roots;
        roots.applicationRoots = {apps};
        const DevelopmentInventory inventory = DevelopmentInventory::scan(roots);
        ASSERT_EQ(inventory.tools.size(), 1);
        const InstalledTool& tool = inventory.tools.first();
        EXPECT_EQ(QStringList({tool.name, tool.version.value_or(QStringLiteral("-")), tool.origin.value_or(QStringLiteral("-")),
                               FileSystem::displayText(tool.evidence.mid(tool.evidence.lastIndexOf(QLatin1Char('/')) + 1))})
                      .join(QLatin1Char('|')),
                  c.expected);
        const std::optional<QString> identifier =
            c.information.contains(id) ? std::optional<QString>(c.information.value(id).toString()) : std::nullopt;
        EXPECT_EQ(tool.bundleIdentifier, identifier);
    }

    FixtureMachine m;
    const QString apps = m.system(QStringLiteral("/Applications"));
    m.folder(apps + QStringLiteral("/Empty.app"));
    DevelopmentInventory::Roots roots;
    roots.applicationRoots = {apps};
    const DevelopmentInventory inventory = DevelopmentInventory::scan(roots);
    EXPECT_TRUE(inventory.tools.isEmpty());
    EXPECT_EQ(issueLines(inventory.issues, m), QStringList{QStringLiteral("~/system/Applications/Empty.app/Contents/Info.plist · ") + kUnreadable});
}

TEST(DevelopmentInventoryTest, InstalledTool_IdentitySearchFieldsAndSystemPlaces) {
    EXPECT_EQ(InstalledTool::allKinds().size(), 5);
    for (const Kind kind : InstalledTool::allKinds()) {
        EXPECT_EQ(InstalledTool::kindFromRawValue(InstalledTool::rawValue(kind)), kind);
    }
    EXPECT_EQ(InstalledTool::kindFromRawValue(QStringLiteral("homebrew")), std::nullopt);

    InstalledTool formula = record(QStringLiteral("node"), Kind::homebrew, QStringLiteral("/opt/homebrew/Cellar/node/22.1.0"));
    formula.version = QStringLiteral("22.1.0");
    formula.origin = QStringLiteral("Homebrew");
    EXPECT_EQ(formula.id(), QStringLiteral("Homebrew:/opt/homebrew/Cellar/node/22.1.0"));
    EXPECT_EQ(formula.searchFields(), (QStringList{QStringLiteral("node"), QStringLiteral("22.1.0"), QStringLiteral("Homebrew"), QStringLiteral("Homebrew")}));
    EXPECT_FALSE(formula.isSystemApplication());

    InstalledTool entry = record(QStringLiteral("Maps"), Kind::application, QStringLiteral("/usr/share/applications/org.gnome.Maps.desktop"));
    entry.bundleIdentifier = QStringLiteral("org.gnome.Maps");
    EXPECT_EQ(entry.searchFields(), (QStringList{QStringLiteral("Maps"), QStringLiteral("应用"), QStringLiteral("org.gnome.Maps"),
                                                 entry.location, QStringLiteral("org.gnome.Maps")}));

    FixtureMachine m;
    struct Case {
        const char* name;
        QString location;
        bool system;
    };
    const QString user = m.file(m.home(QStringLiteral(".local/share/applications/u.desktop")));
    const QList<Case> cases{
        {"macOS system folder", m.folder(m.system(QStringLiteral("/System/Applications/Calc.app"))), true},
        {"Apple system folder", m.folder(m.system(QStringLiteral("/Library/Apple/System/X.app"))), true},
        {"package manager's", m.file(m.system(QStringLiteral("/usr/share/applications/a.desktop"))), true},
        {"Snap's", m.file(m.system(QStringLiteral("/snap/firefox/current/firefox.desktop"))), true},
        {"the user's", user, false},
        {"a user link into /usr", m.link(m.system(QStringLiteral("/usr/share/applications/a.desktop")), m.home(QStringLiteral("Applications/a.desktop"))), true},
        {"/Applications", m.folder(m.system(QStringLiteral("/Applications/Tool.app"))), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(record(QStringLiteral("x"), Kind::application, c.location).isSystemApplication(m.systemRoot()), c.system);
        EXPECT_FALSE(record(QStringLiteral("x"), Kind::runtime, c.location).isSystemApplication(m.systemRoot()));
    }
}

// ---- Homebrew, npm, pipx and commands

TEST(DevelopmentInventoryTest, PackageManagers_EdgeCases) {
    struct Case {
        const char* name;
        std::function<void(FixtureMachine&, DevelopmentInventory::Roots&)> build;
        QStringList tools;
        QStringList issues;
    };
    const auto brew = [](FixtureMachine& m) { return m.system(QStringLiteral("/opt/homebrew")); };
    const auto npm = [](FixtureMachine& m) { return m.system(QStringLiteral("/usr/local")); };
    const QList<Case> cases{
        {"formula versions with and without a receipt",
         [&](FixtureMachine& m, DevelopmentInventory::Roots& r) {
             r.homebrewPrefixes = {brew(m)};
             m.formula(brew(m), QStringLiteral("go"), QStringLiteral("1.22.0"));
             m.formula(brew(m), QStringLiteral("go"), QStringLiteral("1.21.5"));
             m.folder(brew(m) + QStringLiteral("/Cellar/go/1.20.0"));
         },
         {QStringLiteral("Homebrew|go|1.21.5|Homebrew|~/system/opt/homebrew/Cellar/go/1.21.5|~/system/opt/homebrew/Cellar/go/1.21.5/INSTALL_RECEIPT.json"),
          QStringLiteral("Homebrew|go|1.22.0|Homebrew|~/system/opt/homebrew/Cellar/go/1.22.0|~/system/opt/homebrew/Cellar/go/1.22.0/INSTALL_RECEIPT.json")},
         {}},
        {"a cask version whose folder was removed",
         [&](FixtureMachine& m, DevelopmentInventory::Roots& r) {
             r.homebrewPrefixes = {brew(m)};
             m.cask(brew(m), QStringLiteral("viewer"), QStringLiteral("2.0"));
             m.folder(brew(m) + QStringLiteral("/Caskroom/viewer/.metadata/1.0"));
         },
         {QStringLiteral("Homebrew|viewer|2.0|Homebrew Cask|~/system/opt/homebrew/Caskroom/viewer/2.0|~/system/opt/homebrew/Caskroom/viewer/.metadata/2.0")},
         {}},
        {"a file where a formula folder belongs",
         [&](FixtureMachine& m, DevelopmentInventory::Roots& r) {
             r.homebrewPrefixes = {brew(m)};
             m.file(brew(m) + QStringLiteral("/Cellar/stray"));
         },
         {}, {QStringLiteral("~/system/opt/homebrew/Cellar/stray · ") + SystemError::describe(ENOTDIR)}},
        {"npm names and commands",
         [&](FixtureMachine& m, DevelopmentInventory::Roots& r) {
             r.npmPrefixes = {npm(m)};
             m.npmPackage(npm(m), QStringLiteral("@scope/text-bin"), manifest(QStringLiteral("@scope/text-bin"), QStringLiteral("1.0.0"), QStringLiteral("cli.js")));
             m.npmPackage(npm(m), QStringLiteral("@scope/object-bin"),
                          manifest(QStringLiteral("@scope/object-bin"), QStringLiteral("2.0.0"),
                                   QJsonObject{{QStringLiteral("b"), QStringLiteral("b.js")}, {QStringLiteral("a"), QStringLiteral("a.js")}}));
             m.npmPackage(npm(m), QStringLiteral("plain"), QJsonObject{{QStringLiteral("version"), 3}});
             m.folder(npm(m) + QStringLiteral("/lib/node_modules/no-manifest"));
             m.folder(npm(m) + QStringLiteral("/lib/node_modules/.bin"));
         },
         {QStringLiteral("npm 全局包|@scope/object-bin · a, b|2.0.0|npm 全局目录|~/system/usr/local/lib/node_modules/@scope/object-bin|~/system/usr/local/lib/node_modules/@scope/object-bin/package.json"),
          QStringLiteral("npm 全局包|@scope/text-bin · text-bin|1.0.0|npm 全局目录|~/system/usr/local/lib/node_modules/@scope/text-bin|~/system/usr/local/lib/node_modules/@scope/text-bin/package.json"),
          QStringLiteral("npm 全局包|plain|-|npm 全局目录|~/system/usr/local/lib/node_modules/plain|~/system/usr/local/lib/node_modules/plain/package.json")},
         {QStringLiteral("~/system/usr/local/lib/node_modules/no-manifest/package.json · 未能打开文件“package.json”，因为它不存在。")}},
        {"the same npm prefix twice collapses",
         [&](FixtureMachine& m, DevelopmentInventory::Roots& r) {
             r.npmPrefixes = {npm(m), npm(m)};
             m.npmPackage(npm(m), QStringLiteral("once"), manifest(QStringLiteral("once"), QStringLiteral("1.0.0")));
         },
         {QStringLiteral("npm 全局包|once|1.0.0|npm 全局目录|~/system/usr/local/lib/node_modules/once|~/system/usr/local/lib/node_modules/once/package.json")},
         {}},
        {"pipx main package of the wrong shape",
         [&](FixtureMachine& m, DevelopmentInventory::Roots& r) {
             r.pipxHomes = {m.home(QStringLiteral(".local/pipx"))};
             m.pipxEnvironment(m.home(QStringLiteral(".local/pipx")), QStringLiteral("ruff"),
                               QJsonObject{{QStringLiteral("main_package"), QJsonObject{{QStringLiteral("package"), 7}}}});
             m.pipxEnvironment(m.home(QStringLiteral(".local/pipx")), QStringLiteral("list"), QJsonObject{{QStringLiteral("main_package"), QJsonArray{}}});
         },
         {},
         {QStringLiteral("~/home/.local/pipx/venvs/list/pipx_metadata.json · 未能打开文件“pipx_metadata.json”，因为它的格式不正确。"),
          QStringLiteral("~/home/.local/pipx/venvs/ruff/pipx_metadata.json · 未能打开文件“pipx_metadata.json”，因为它的格式不正确。")}},
        {"every list empty", [](FixtureMachine&, DevelopmentInventory::Roots&) {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureMachine m;
        DevelopmentInventory::Roots roots;
        c.build(m, roots);
        const DevelopmentInventory inventory = DevelopmentInventory::scan(roots);
        EXPECT_EQ(lines(inventory, m), c.tools);
        EXPECT_EQ(issueLines(inventory.issues, m), c.issues);
    }
}

TEST(DevelopmentInventoryTest, Commands_FormulaThenLayoutThenTheFileItself) {
    FixtureMachine m;
    const QString brew = m.system(QStringLiteral("/opt/homebrew"));
    m.formula(brew, QStringLiteral("python@3.12"), QStringLiteral("3.12.3"), {QStringLiteral("python3")});
    m.link(brew + QStringLiteral("/Cellar/python@3.12/3.12.3/bin/python3"), brew + QStringLiteral("/bin/python3"));
    const QString pyenv = m.runtimeVersion(m.home(QStringLiteral(".pyenv/versions")), QStringLiteral("3.11.0"), {QStringLiteral("python3")});
    // A layout reached through a link is the same layout; the first layout of a folder wins.
    m.link(pyenv, m.home(QStringLiteral(".pyenv/versions/3.11")));
    const QString local = m.home(QStringLiteral(".local/bin"));
    m.command(local, QStringLiteral("cargo"));
    m.command(local, QStringLiteral("python3"), false);
    m.link(pyenv + QStringLiteral("/bin/python3"), local + QStringLiteral("/python"));
    m.folder(local + QStringLiteral("/node"));

    DevelopmentInventory::Roots roots;
    roots.homebrewPrefixes = {brew};
    roots.commandDirectories = {brew + QStringLiteral("/bin"), local, local + QStringLiteral("/")};
    roots.runtimeLayouts = {RuntimeLayout{pyenv + QStringLiteral("/bin"), QStringLiteral("pyenv"), QStringLiteral("3.11.0"), pyenv},
                            RuntimeLayout{m.home(QStringLiteral(".pyenv/versions/3.11/bin")), QStringLiteral("pyenv"), QStringLiteral("3.11"),
                                          m.home(QStringLiteral(".pyenv/versions/3.11"))}};
    const DevelopmentInventory inventory = DevelopmentInventory::scan(roots);
    EXPECT_THAT(lines(inventory, m),
                UnorderedElementsAreArray({
                    QStringLiteral("Homebrew|python@3.12|3.12.3|Homebrew|~/system/opt/homebrew/Cellar/python@3.12/3.12.3|~/system/opt/homebrew/Cellar/python@3.12/3.12.3/INSTALL_RECEIPT.json"),
                    QStringLiteral("工具链|python3|3.12.3|Homebrew|~/system/opt/homebrew/bin/python3|~/system/opt/homebrew/Cellar/python@3.12/3.12.3/INSTALL_RECEIPT.json"),
                    QStringLiteral("工具链|python3|3.12.3|Homebrew|~/system/opt/homebrew/Cellar/python@3.12/3.12.3/bin/python3|~/system/opt/homebrew/Cellar/python@3.12/3.12.3/INSTALL_RECEIPT.json"),
                    QStringLiteral("工具链|python3|3.11.0|pyenv|~/home/.pyenv/versions/3.11.0/bin/python3|~/home/.pyenv/versions/3.11.0"),
                    // The linked 3.11 folder is the 3.11.0 folder: walked once, under its first name.
                    QStringLiteral("工具链|python|3.11.0|pyenv|~/home/.local/bin/python|~/home/.pyenv/versions/3.11.0"),
                    // A folder named twice (a final "/" changes nothing) is probed once.
                    QStringLiteral("工具链|cargo|-|-|~/home/.local/bin/cargo|~/home/.local/bin/cargo"),
                }));
    EXPECT_TRUE(inventory.issues.isEmpty());
    EXPECT_EQ(m.commandsRun(), QStringList());
}

TEST(DevelopmentInventoryTest, MergedUsr_OneRecordPerRealFileAndPrefix) {
    // /bin and /lib are links to usr/bin and usr/lib, as Debian, Ubuntu and Fedora ship them.
    FixtureMachine m;
    const QString usr = m.system(QStringLiteral("/usr"));
    m.command(usr + QStringLiteral("/bin"), QStringLiteral("clang"));
    m.npmPackage(usr, QStringLiteral("once"), manifest(QStringLiteral("once"), QStringLiteral("1.0.0")));
    m.link(QStringLiteral("usr/bin"), m.system(QStringLiteral("/bin")));
    m.link(QStringLiteral("usr/lib"), m.system(QStringLiteral("/lib")));
    DevelopmentInventory::Roots roots;
    roots.commandDirectories = {usr + QStringLiteral("/bin"), m.system(QStringLiteral("/bin"))};
    roots.npmPrefixes = {usr, m.systemRoot()};
    const DevelopmentInventory inventory = DevelopmentInventory::scan(roots);
    EXPECT_EQ(lines(inventory, m),
              (QStringList{QStringLiteral("工具链|clang|-|-|~/system/usr/bin/clang|~/system/usr/bin/clang"),
                           QStringLiteral("npm 全局包|once|1.0.0|npm 全局目录|~/system/usr/lib/node_modules/once|"
                                          "~/system/usr/lib/node_modules/once/package.json")}));
    EXPECT_TRUE(inventory.issues.isEmpty());
}

TEST(DevelopmentInventoryTest, Order_FinderLikeNamesThenLocations) {
    FixtureMachine m;
    const QString apps = m.home(QStringLiteral(".local/share/applications"));
    for (const char* name : {"Tool 10", "tool 2", "Tool 2", "Alpha"}) {
        m.desktopEntry(apps + QLatin1Char('/') + QString::fromUtf8(name).replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".desktop"),
                       FixtureMachine::desktopEntryText(QString::fromUtf8(name)));
    }
    m.command(m.home(QStringLiteral("b")), QStringLiteral("node"));
    m.command(m.home(QStringLiteral("a")), QStringLiteral("node"));
    DevelopmentInventory::Roots roots;
    roots.applicationRoots = {apps};
    roots.commandDirectories = {m.home(QStringLiteral("b")), m.home(QStringLiteral("a"))};
    QStringList names;
    QStringList nodes;
    for (const InstalledTool& tool : DevelopmentInventory::scan(roots).tools) {
        names.append(tool.name);
        if (tool.name == QStringLiteral("node")) {
            nodes.append(tool.location);
        }
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("node"), QStringLiteral("node"), QStringLiteral("Tool 2"),
                                  QStringLiteral("tool 2"), QStringLiteral("Tool 10")}));
    EXPECT_EQ(nodes, (QStringList{m.home(QStringLiteral("a/node")), m.home(QStringLiteral("b/node"))}));
}

// ---- the roots of this machine

TEST(DevelopmentInventoryTest, LocalRoots_FromTheEnvironmentAndFixedFolders) {
    FixtureMachine m;
    const QString home = m.home();
    const auto sys = [&](const char* path) { return m.system(QLatin1String(path)); };
    const QStringList fixedCommands{sys("/opt/homebrew/bin"), sys("/usr/local/bin"), sys("/home/linuxbrew/.linuxbrew/bin"),
                                    home + QStringLiteral("/.linuxbrew/bin")};
    const QStringList homeCommands{home + QStringLiteral("/.cargo/bin"), home + QStringLiteral("/.dotnet"),
                                   home + QStringLiteral("/.local/bin"), home + QStringLiteral("/go/bin")};

    // PATH keeps only absolute parts, in order.
    m.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin::./bin:/usr/bin"));
    DevelopmentInventory::Roots roots = DevelopmentInventory::localRoots(home, std::nullopt, m.machine());
    EXPECT_EQ(roots.commandDirectories, (QStringList{QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin")} + fixedCommands +
                                         QStringList{sys("/usr/bin")} + homeCommands));
    EXPECT_EQ(roots.homebrewPrefixes, (QStringList{sys("/opt/homebrew"), sys("/usr/local"), sys("/home/linuxbrew/.linuxbrew"), home + QStringLiteral("/.linuxbrew")}));
    // /usr/bin makes /usr an npm prefix; .dotnet is not named bin and adds none.
    EXPECT_EQ(roots.npmPrefixes, (QStringList{sys("/opt/homebrew"), sys("/usr/local"), sys("/home/linuxbrew/.linuxbrew"),
                                              home + QStringLiteral("/.linuxbrew"), home + QStringLiteral("/.npm-global"),
                                              QStringLiteral("/usr/local"), QStringLiteral("/usr"), sys("/usr"),
                                              home + QStringLiteral("/.cargo"), home + QStringLiteral("/.local"), home + QStringLiteral("/go")}));
    EXPECT_EQ(roots.pipxHomes, (QStringList{home + QStringLiteral("/.local/share/pipx"), home + QStringLiteral("/.local/pipx")}));
    EXPECT_EQ(roots.applicationRoots, DevelopmentInventory::applicationDirectories(home, m.machine()));
    EXPECT_FALSE(roots.reportMissingApplicationRoots);

    // No PATH: the fixed folders still. Relative npm and pipx settings are ignored, absolute ones added.
    m.environment.remove(QStringLiteral("PATH"));
    m.environment.insert(QStringLiteral("npm_config_prefix"), QStringLiteral("npm"));
    m.environment.insert(QStringLiteral("PIPX_HOME"), QStringLiteral("pipx"));
    roots = DevelopmentInventory::localRoots(home, std::nullopt, m.machine());
    EXPECT_EQ(roots.commandDirectories, fixedCommands + QStringList{sys("/usr/bin")} + homeCommands);
    EXPECT_FALSE(roots.npmPrefixes.contains(QStringLiteral("npm")));
    EXPECT_EQ(roots.pipxHomes.size(), 2);
    m.environment.insert(QStringLiteral("npm_config_prefix"), QStringLiteral("/opt/npm"));
    m.environment.insert(QStringLiteral("PIPX_HOME"), QStringLiteral("/opt/pipx"));
    roots = DevelopmentInventory::localRoots(home, QStringList(), m.machine());
    EXPECT_EQ(roots.npmPrefixes.at(5), QStringLiteral("/opt/npm"));
    EXPECT_EQ(roots.pipxHomes.first(), QStringLiteral("/opt/pipx"));
    EXPECT_TRUE(roots.applicationRoots.isEmpty());
    EXPECT_TRUE(roots.reportMissingApplicationRoots);
}

TEST(DevelopmentInventoryTest, LocalRoots_FrameworksJavaAndLayouts) {
    FixtureMachine m;
    const QString home = m.home();
    const QString versions = m.system(QStringLiteral("/Library/Frameworks/Python.framework/Versions"));
    m.folder(versions + QStringLiteral("/3.12"));
    m.link(QStringLiteral("3.12"), versions + QStringLiteral("/Current"));
    m.folder(home + QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-21.jdk"));
    m.folder(m.system(QStringLiteral("/Library/Java/JavaVirtualMachines/zulu-17.jdk")));
    m.folder(m.system(QStringLiteral("/Library/Java/JavaVirtualMachines/Old.JDK")));
    m.folder(m.system(QStringLiteral("/usr/lib/jvm/java-17-openjdk-amd64")));
    m.link(QStringLiteral("java-17-openjdk-amd64"), m.system(QStringLiteral("/usr/lib/jvm/default-java")));
    m.file(m.system(QStringLiteral("/usr/lib/jvm/.java-17-openjdk-amd64.jinfo")));
    const QString nvm = m.runtimeVersion(home + QStringLiteral("/.nvm/versions/node"), QStringLiteral("v20.0.0"));

    const DevelopmentInventory::Roots roots = DevelopmentInventory::localRoots(home, std::nullopt, m.machine());
    const QStringList extra = roots.commandDirectories.mid(4, 6);
    EXPECT_EQ(extra, (QStringList{versions + QStringLiteral("/3.12/bin"), versions + QStringLiteral("/Current/bin"),
                                  home + QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home/bin"),
                                  m.system(QStringLiteral("/Library/Java/JavaVirtualMachines/zulu-17.jdk/Contents/Home/bin")),
                                  m.system(QStringLiteral("/usr/lib/jvm/default-java/bin")),
                                  m.system(QStringLiteral("/usr/lib/jvm/java-17-openjdk-amd64/bin"))}));
    EXPECT_EQ(roots.commandDirectories.at(10), m.system(QStringLiteral("/usr/bin")));
    EXPECT_EQ(roots.runtimeLayouts.size(), 1);
    EXPECT_TRUE(roots.npmPrefixes.contains(nvm));
}

TEST(DevelopmentInventoryTest, ScanApplications_ReportsMissingFoldersOnlyWhenNamed) {
    FixtureMachine m;
    m.desktopEntry(m.system(QStringLiteral("/usr/share/applications/a.desktop")), FixtureMachine::desktopEntryText(QStringLiteral("A")));
    m.formula(m.system(QStringLiteral("/usr/local")), QStringLiteral("x"), QStringLiteral("1"));
    DevelopmentInventory inventory = DevelopmentInventory::scanApplications(std::nullopt, CancellationToken::none(), m.machine());
    EXPECT_EQ(lines(inventory, m), QStringList{QStringLiteral("应用|A|-|-|~/system/usr/share/applications/a.desktop|~/system/usr/share/applications/a.desktop")});
    EXPECT_TRUE(inventory.issues.isEmpty());

    inventory = DevelopmentInventory::scanApplications(QStringList{m.home(QStringLiteral("Applications"))}, CancellationToken::none(), m.machine());
    EXPECT_TRUE(inventory.tools.isEmpty());
    EXPECT_EQ(issueLines(inventory.issues, m), QStringList{QStringLiteral("~/home/Applications · ") + SystemError::describe(ENOENT)});

    // An explicit empty list inventories no applications and says nothing about their folders.
    inventory = DevelopmentInventory::scanLocal(m.home(), QStringList(), CancellationToken::none(), m.machine());
    EXPECT_EQ(lines(inventory, m), QStringList{QStringLiteral("Homebrew|x|1|Homebrew|~/system/usr/local/Cellar/x/1|~/system/usr/local/Cellar/x/1/INSTALL_RECEIPT.json")});
    EXPECT_TRUE(inventory.issues.isEmpty());
}

TEST(DevelopmentInventoryTest, ScanLocal_FailsWhenAVersionManagerFolderCannotBeListed) {
    FixtureMachine m;
    m.file(m.home(QStringLiteral(".nvm/versions/node")), "not a folder");
    EXPECT_THROW(DevelopmentInventory::scanLocal(m.home(), std::nullopt, CancellationToken::none(), m.machine()), SystemError);
}

} // namespace
} // namespace veldmark
