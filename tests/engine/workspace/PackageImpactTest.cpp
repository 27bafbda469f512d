// What depends on an installation: fixture projects found in a scanned source, a fixture home's start-up
// files and the installation folder's size.
#include "engine/workspace/PackageImpact.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "support/ProjectFixtures.h"
#include "support/ShellFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace veldmark {
namespace {

using Kind = InstalledTool::Kind;
using Reference = PackageImpact::Reference;
using Shell = ShellDiagnostics::Shell;

// Flattens each reference to "evidence | detail", so one comparison checks the paths, the wording
// and the order of a whole result, since string lists are equal only position by position.
QStringList lines(const QList<Reference>& references) {
    return test::texts(references, [](const Reference& r) { return r.evidence + QStringLiteral(" | ") + r.detail; });
}

// Every test starts from the same small tree and adds its own projects, links or start-up files
// before it inspects. The helpers are const and read the disk when called, so a fixture written
// after a call is not in that call's result.
class PackageImpactTest : public ::testing::Test {
protected:
    PackageImpactTest() {
        tree.executable(QStringLiteral("opt/x/bin/python"));
        // These 5000 bytes are part of the exact size expected by the first test, so a change here
        // has to be made there too.
        tree.file(QStringLiteral("opt/x/lib/site.py"), QByteArray(5000, 'x'));
        // The path of opt/xy begins with the same characters as opt/x without lying below it,
        // which catches a plain text prefix comparison.
        tree.folder(QStringLiteral("opt/xy/bin"));
        tree.folder(QStringLiteral("src"));
    }

    // The location is stored exactly as given, link or not. The default name is the one that the
    // manifests below declare, so a test about paths alone can ignore it.
    InstalledTool tool(Kind kind, const QString& location, const QString& name = QStringLiteral("left-pad")) const {
        InstalledTool tool;
        tool.kind = kind;
        tool.name = name;
        tool.location = location;
        tool.version = QStringLiteral("1.0.0");
        tool.packageName = name;
        tool.packagePrefix = tree.path(QStringLiteral("opt"));
        tool.evidence = location;
        return tool;
    }
    QString x() const { return tree.path(QStringLiteral("opt/x")); }

    // Scans src anew on each call, so a test can hold on to an earlier result while it changes the
    // folders underneath.
    QList<ProjectLocation> projects() const {
        return ProjectLocation::discover({test::ProjectTree::scannedSource(tree.path(QStringLiteral("src")))});
    }
    // Supplies the fixture home and its environment, so that the start-up files examined are the
    // ones a test wrote and not those of the account running it.
    PackageImpact inspect(const InstalledTool& tool, const QList<ProjectLocation>& projects,
                          const std::optional<DevelopmentProject>& additional = std::nullopt,
                          const CancellationToken& token = CancellationToken::none()) const {
        return PackageImpact::inspect(tool, projects, additional, home.home(), home.environment(), token);
    }

    test::ProjectTree tree;
    test::ShellFixtureHome home;
};

TEST_F(PackageImpactTest, NothingFoundStillMeasuresTheInstallation) {
    const PackageImpact impact = inspect(tool(Kind::pipx, x()), {});
    EXPECT_EQ(impact.projectCount, 0);
    EXPECT_TRUE(impact.confirmed.isEmpty());
    EXPECT_TRUE(impact.possible.isEmpty());
    EXPECT_TRUE(impact.issues.isEmpty()) << impact.issues.join(u'\n').toStdString();
    // An assertion that stops the test, because the next line dereferences the optional.
    ASSERT_TRUE(impact.usage);
    EXPECT_EQ(impact.usage->logicalBytes, 5000 + 17); // the library and the python script

    // A location that is gone: an issue naming it as stored, and no usage.
    const PackageImpact missing = inspect(tool(Kind::pipx, tree.path(QStringLiteral("opt/gone"))), {});
    EXPECT_FALSE(missing.usage);
    ASSERT_EQ(missing.issues.size(), 1);
    EXPECT_TRUE(missing.issues.first().startsWith(tree.path(QStringLiteral("opt/gone")) + QStringLiteral(" · ")));
}

TEST_F(PackageImpactTest, InterpretersAtOrBelowTheToolConfirmByTheirPathOrTheirLinks) {
    // Homebrew's opt link in front of the version folder: the tool is compared by its resolved path.
    tree.link(x(), QStringLiteral("opt/current"));
    const QString linked = tree.path(QStringLiteral("opt/current"));
    // One hand-made project per row: where the tool is stored, which interpreter the project uses
    // and whether the two belong together.
    struct Case {
        const char* name;
        QString location;
        QString interpreter;
        bool confirmed;
    };
    const Case cases[] = {
        {"below the tool", x(), x() + QStringLiteral("/bin/python"), true},
        {"the tool itself", x(), x(), true},
        {"a sibling with a longer name", x(), tree.path(QStringLiteral("opt/xy/bin/python")), false},
        {"a linked tool, the interpreter by the resolved path", linked, x() + QStringLiteral("/bin/python"), true},
        {"a linked tool, the interpreter through the link", linked, linked + QStringLiteral("/bin/python"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DevelopmentProject project;
        // The interpreter is set by hand, so a row does not depend on how environments are
        // discovered. The project goes in as the additional one with an empty list, and still
        // counts as one project.
        project.directory = tree.folder(QStringLiteral("src/app"));
        project.interpreters = {c.interpreter};
        const PackageImpact impact = inspect(tool(Kind::homebrew, c.location), {}, project);
        EXPECT_EQ(impact.projectCount, 1);
        // The detail is the interpreter as the project spells it: the row that goes through the
        // link expects opt/current/bin/python, not the resolved opt/x/bin/python.
        EXPECT_EQ(lines(impact.confirmed),
                  c.confirmed ? QStringList{project.directory + QStringLiteral(" | ") + c.interpreter} : QStringList{});
    }

    // A real environment whose python is a link through the opt link.
    tree.file(QStringLiteral("src/tool/pyproject.toml"), "[project]\nname = \"t\"\n");
    tree.virtualEnvironment(QStringLiteral("src/tool"), QStringLiteral(".venv"), "home = /usr/bin\n");
    // The fixture's own python has to go first, since a link cannot be created under a name that
    // is taken.
    QFile::remove(tree.path(QStringLiteral("src/tool/.venv/bin/python")));
    tree.link(linked + QStringLiteral("/bin/python"), QStringLiteral("src/tool/.venv/bin/python"));
    const PackageImpact impact = inspect(tool(Kind::homebrew, linked), projects());
    // Here the detail is the end of the chain: .venv/bin/python leads to opt/current/bin/python,
    // and that to opt/x/bin/python.
    EXPECT_EQ(lines(impact.confirmed),
              QStringList{tree.path(QStringLiteral("src/tool")) + QStringLiteral(" | ") + x() + QStringLiteral("/bin/python")});
}

TEST_F(PackageImpactTest, EachProjectFolderIsExaminedOnceAndAFailedOneIsAnIssue) {
    tree.packageJson(QStringLiteral("src/web"), {{QStringLiteral("name"), QStringLiteral("web")}});
    tree.packageJson(QStringLiteral("src/gone"), {});
    const QList<ProjectLocation> found = projects();
    ASSERT_EQ(found.size(), 2);
    // Removed only after discovery, so the list still names a folder that can no longer be
    // inspected.
    QDir(tree.path(QStringLiteral("src/gone"))).removeRecursively();
    const DevelopmentProject open = DevelopmentProject::inspect(tree.path(QStringLiteral("src/web")), false);

    // src/web arrives three times, twice in the doubled list and once as the open project, yet
    // counts once. The removed folder adds issues but nothing to the count.
    const PackageImpact impact = inspect(tool(Kind::npm, x()), found + found, open);
    EXPECT_EQ(impact.projectCount, 1);
    ASSERT_EQ(impact.issues.size(), 2) << impact.issues.join(u'\n').toStdString();
    for (const QString& issue : impact.issues) {
        EXPECT_TRUE(issue.startsWith(tree.path(QStringLiteral("src/gone")) + QStringLiteral(" · "))) << issue.toStdString();
    }
}

TEST_F(PackageImpactTest, ManifestsEditorsAndDeclaredVersionsGiveTheirReferences) {
    tree.packageJson(QStringLiteral("src/peer"),
                     {{QStringLiteral("peerDependencies"), QJsonObject{{QStringLiteral("left-pad"), QStringLiteral("^1")}}}});
    // A string and an array stand where an object of names is expected. They must not stop the
    // reading, because the match is in optionalDependencies, after both.
    tree.packageJson(QStringLiteral("src/late"),
                     {{QStringLiteral("dependencies"), QStringLiteral("left-pad")},
                      {QStringLiteral("devDependencies"), QJsonArray{QStringLiteral("left-pad")}},
                      {QStringLiteral("optionalDependencies"), QJsonObject{{QStringLiteral("left-pad"), QStringLiteral("*")}}}});
    // Declared as an engine: the version finding replaces the manifest's.
    tree.packageJson(QStringLiteral("src/other"),
                     {{QStringLiteral("dependencies"), QJsonObject{{QStringLiteral("left-pad"), QStringLiteral("1")}}},
                      {QStringLiteral("engines"), QJsonObject{{QStringLiteral("Left-Pad"), QStringLiteral("1.2")}}}});
    // Well-formed JSON just over 5 MiB: 5,242,880 letters plus 8 bytes around them. The project
    // still counts among the four below.
    tree.file(QStringLiteral("src/big/package.json"), "{\"a\":\"" + QByteArray(5 * 1024 * 1024, 'a') + "\"}");
    // Lies below the tool only once "lib/.." is folded away; the reference nevertheless shows the
    // path as written.
    const QString python = x() + QStringLiteral("/lib/../bin/python");
    // The line comment and the trailing comma are not strict JSON, so the settings need a more
    // lenient reading.
    const QString settings = tree.vscode(QStringLiteral("src/peer"), QStringLiteral("settings.json"),
                                         "{\n  // the project's interpreter\n  \"python.defaultInterpreterPath\": \"" +
                                             python.toUtf8() + "\",\n}\n");
    // A relative interpreter path gives no reference: the confirmed lists below hold only the one
    // from src/peer.
    tree.vscode(QStringLiteral("src/other"), QStringLiteral("settings.json"),
                "{\"python.defaultInterpreterPath\": \"opt/x/bin/python\"}");
    // Left-Pad matches the tool left-pad despite the capitals, and the detail keeps the manifest's
    // spelling.
    const QString engine = tree.path(QStringLiteral("src/other/package.json")) + QStringLiteral(" | 声明 Left-Pad，实际安装待核实");

    const PackageImpact npm = inspect(tool(Kind::npm, x()), projects());
    EXPECT_EQ(npm.projectCount, 4);
    EXPECT_EQ(lines(npm.confirmed), QStringList{settings + QStringLiteral(" | ") + python});
    const QString declared = QStringLiteral(" | 声明依赖 left-pad，安装位置待核实");
    // The order is by path, late, other, peer, and not the order in which the projects were
    // written.
    EXPECT_EQ(lines(npm.possible), (QStringList{tree.path(QStringLiteral("src/late/package.json")) + declared, engine,
                                                tree.path(QStringLiteral("src/peer/package.json")) + declared}));
    // The 5 MiB manifest: once from the project's declarations, once from the dependency check.
    const QString big = tree.path(QStringLiteral("src/big/package.json")) + QStringLiteral(" · ");
    EXPECT_EQ(std::count_if(npm.issues.cbegin(), npm.issues.cend(), [&](const QString& i) { return i.startsWith(big); }), 2)
        << npm.issues.join(u'\n').toStdString();

    // Homebrew and pipx open no manifest: only the declarations' issue is left, and no manifest reference.
    for (const Kind kind : {Kind::homebrew, Kind::pipx}) {
        SCOPED_TRACE(InstalledTool::rawValue(kind).toStdString());
        const PackageImpact other = inspect(tool(kind, x()), projects());
        EXPECT_EQ(other.issues.size(), 1) << other.issues.join(u'\n').toStdString();
        // The engine reference remains for these kinds because it comes from the project's
        // declared versions, while the dependency references of src/late and src/peer disappear.
        EXPECT_EQ(lines(other.possible), QStringList{engine});
        EXPECT_EQ(lines(other.confirmed), QStringList{settings + QStringLiteral(" | ") + python});
    }
}

TEST_F(PackageImpactTest, StartupFilesNameTheLastLineHoldingTheToolPath) {
    home.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"),
                       "export LEFT=\"" + x().toUtf8() + "/bin\"\nexport NPM_TOKEN=" + x().toUtf8() +
                           "\nexport PATH=\"" + x().toUtf8() + "/bin:$PATH\"\nexport API_KEY=" + x().toUtf8() + "\n");
    home.writeUserFile(Shell::fish, QStringLiteral("config.fish"), "set -gx TOOL " + x().toUtf8() + "\n");
    home.writeUserFile(Shell::bash, QStringLiteral(".bashrc"), "export OTHER=/opt/xyz\n");
    const PackageImpact impact = inspect(tool(Kind::pipx, x()), {});
    EXPECT_EQ(lines(impact.possible),
              (QStringList{home.userFile(Shell::fish, QStringLiteral("config.fish")) + QStringLiteral(" | 第 1 行 · TOOL"),
                           home.userFile(Shell::zsh, QStringLiteral(".zshrc")) + QStringLiteral(" | 第 3 行 · PATH")}));
    EXPECT_TRUE(impact.confirmed.isEmpty());

    // An unreadable start-up file is an issue and the check goes on.
    home.writeUserFile(Shell::bash, QStringLiteral(".bashrc"), "\xff\xfe");
    const PackageImpact unreadable = inspect(tool(Kind::pipx, x()), {});
    ASSERT_EQ(unreadable.issues.size(), 1);
    EXPECT_TRUE(unreadable.issues.first().startsWith(home.userFile(Shell::bash, QStringLiteral(".bashrc")) +
                                                     QStringLiteral(" · ")));
    // The fish and zsh references are still there beside the issue.
    EXPECT_EQ(unreadable.possible.size(), 2);
}

TEST_F(PackageImpactTest, CancellingThrows) {
    tree.packageJson(QStringLiteral("src/web"), {});
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(inspect(tool(Kind::npm, x()), projects(), std::nullopt, token), Cancelled);
    // With no projects to go through, cancellation must still be noticed, so a check inside the
    // project loop alone would not be enough.
    EXPECT_THROW(inspect(tool(Kind::npm, x()), {}, std::nullopt, token), Cancelled);
}

} // namespace
} // namespace veldmark
