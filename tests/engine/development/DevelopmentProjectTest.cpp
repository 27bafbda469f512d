/*
 * Tests how a project folder is turned into languages, manifests, locks, versions, interpreters
 * and disk usage. The early tests feed single files or plain text to declarations and
 * assignmentValues; the later ones build a temporary tree and run inspect on it. Top-level names
 * decide the languages, and these decide which locks are listed and which dependency folders are
 * measured. The flag passed to inspect turns measurement on, while Python environments are
 * examined without it. A declaration that can't be read ends up in issues, but an unusable project
 * folder or a cancellation throws.
 */
#include "engine/development/DevelopmentProject.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "support/ProjectFixtures.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace veldmark {
namespace {

using test::ProjectTree;

// Joins name and value with an equals sign so that a failed comparison prints readable text. A
// value may begin with a comparison sign of its own: node=>=18 means the name node and the value
// >=18.
QStringList versionLines(const QList<ProjectVersion>& versions) {
    return test::texts(versions, [](const ProjectVersion& v) { return v.name + QLatin1Char('=') + v.value; });
}

QStringList names(const QList<DevelopmentLanguage>& languages) {
    return test::texts(languages, [](const DevelopmentLanguage& l) { return l.name; });
}

QStringList paths(const QString& folder, const QStringList& names) {
    return test::texts(names, [&](const QString& name) { return folder + QLatin1Char('/') + name; });
}

QStringList issuePaths(const QList<ScanIssue>& issues) {
    return test::texts(issues, [](const ScanIssue& issue) { return issue.path; });
}

// Gives the space a file takes on disk, which can differ from its length. The block count from
// lstat is in units of 512 bytes whatever the block size of the file system, so 16 blocks are 8192
// bytes. lstat does not follow a link.
qint64 allocated(const QString& path) {
    return static_cast<qint64>(FileSystem::lstatOrThrow(path).st_blocks) * 512;
}

// The file name alone selects the way its text is read, so each case writes its text under the
// real name. A file with nothing to declare gives an empty list and no error.
TEST(ProjectDeclarations, EveryKnownFileGivesItsVersions) {
    struct Case {
        const char* name;
        QString file;
        QByteArray text;
        QStringList expected;
    };
    // One value that is not a string discards the whole engines or sdk object, yet packageManager
    // beside it survives. Engines come out in name order, although the text has npm first. In the
    // first go.mod case, go 1.21 is read, the bare go has no value and changes nothing, and the go
    // line inside the require block replaces it with 1.22. In the pyproject case with a trailing
    // comment, the opening quote is trimmed, but the closing one is no longer at the end and
    // stays.
    const QList<Case> cases{
        {".nvmrc with a line feed", QStringLiteral(".nvmrc"), "20.11.1\n", {QStringLiteral(".nvmrc=20.11.1")}},
        {"empty .nvmrc", QStringLiteral(".nvmrc"), "", {}},
        {".nvmrc of white space only", QStringLiteral(".nvmrc"), " \t\r\n\u00a0", {}},
        {".python-version with CR LF", QStringLiteral(".python-version"), "\r\n 3.12.2\r\n",
         {QStringLiteral(".python-version=3.12.2")}},
        {".node-version", QStringLiteral(".node-version"), "v22", {QStringLiteral(".node-version=v22")}},
        {".ruby-version", QStringLiteral(".ruby-version"), "3.3.0\n", {QStringLiteral(".ruby-version=3.3.0")}},
        {".java-version", QStringLiteral(".java-version"), "21\n", {QStringLiteral(".java-version=21")}},
        {".go-version", QStringLiteral(".go-version"), "1.22\n", {QStringLiteral(".go-version=1.22")}},
        {".swift-version", QStringLiteral(".swift-version"), "5.10\n", {QStringLiteral(".swift-version=5.10")}},
        {".tool-versions with comments",
         QStringLiteral(".tool-versions"),
         "nodejs 20.1.0   18.0.0 # two of them\n# only a comment\n\npython\t3.12\nruby\n",
         {QStringLiteral("nodejs=20.1.0 18.0.0"), QStringLiteral("python=3.12")}},
        {".tool-versions: a later line wins", QStringLiteral(".tool-versions"), "nodejs 18\nnodejs 20\n",
         {QStringLiteral("nodejs=20")}},
        {"package.json engines and package manager",
         QStringLiteral("package.json"),
         R"({"engines": {"npm": "^10", "node": ">=18"}, "packageManager": "pnpm@9.1.0"})",
         {QStringLiteral("node=>=18"), QStringLiteral("npm=^10"), QStringLiteral("packageManager=pnpm@9.1.0")}},
        {"package.json engines with a number", QStringLiteral("package.json"),
         R"({"engines": {"node": ">=18", "npm": 10}, "packageManager": "yarn@4.1.0"})",
         {QStringLiteral("packageManager=yarn@4.1.0")}},
        {"package.json without texts", QStringLiteral("package.json"),
         R"({"engines": ">=18", "packageManager": 3, "version": "1.0.0"})", {}},
        {"package.json: an empty engine is dropped", QStringLiteral("package.json"),
         R"({"engines": {"node": "", "bun": "1.1"}})", {QStringLiteral("bun=1.1")}},
        {"global.json", QStringLiteral("global.json"), R"({"sdk": {"version": "8.0.100", "rollForward": "latestFeature"}})",
         {QStringLiteral(".NET SDK=8.0.100")}},
        {"global.json sdk with a Boolean", QStringLiteral("global.json"),
         R"({"sdk": {"version": "8.0.100", "allowPrerelease": true}})", {}},
        {"pyproject.toml: two sections, the later wins", QStringLiteral("pyproject.toml"),
         "[project]\nname = \"demo\"\nrequires-python = \">=3.9\"\n\n[tool.other]\nrequires-python = '>=3.11'\n",
         {QStringLiteral("requires-python=>=3.11")}},
        {"pyproject.toml: a trailing comment stays in the value", QStringLiteral("pyproject.toml"),
         "requires-python = \">=3.10\"  # oldest supported\n",
         {QStringLiteral("requires-python=>=3.10\"  # oldest supported")}},
        {"pyproject.toml split at U+2028", QStringLiteral("pyproject.toml"),
         "name = 'x'\u2028requires-python='>=3.8'\u2029other = 1",
         {QStringLiteral("requires-python=>=3.8")}},
        {"rust-toolchain.toml", QStringLiteral("rust-toolchain.toml"), "[toolchain]\nchannel = \"1.78.0\"\n",
         {QStringLiteral("channel=1.78.0")}},
        {"go.mod go and toolchain, a later line winning", QStringLiteral("go.mod"),
         "module example.com/x\n\ngo 1.21\ntoolchain go1.22.1\ngo\nrequire (\n\tgo 1.22 // later\n)\n",
         {QStringLiteral("go=1.22"), QStringLiteral("toolchain=go1.22.1")}},
        {"go.mod with CR LF and U+2028", QStringLiteral("go.mod"), "go 1.20\r\ntoolchain go1.21.0\u2028",
         {QStringLiteral("go=1.20"), QStringLiteral("toolchain=go1.21.0")}},
        {"Package.swift", QStringLiteral("Package.swift"), "// swift-tools-version: \t5.9\t\nimport PackageDescription\n",
         {QStringLiteral("Swift 工具版本=5.9")}},
        {"Package.swift beginning with an empty line", QStringLiteral("Package.swift"),
         "\n// swift-tools-version:5.9\n", {}},
        {"Package.swift with the prefix alone", QStringLiteral("Package.swift"), "// swift-tools-version:", {}},
        {"any other file is not read", QStringLiteral("README.md"), "\xff\xfe not text", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case keeps files of earlier cases out of the folder.
        ProjectTree tree;
        const QString file = tree.file(c.file, c.text);
        // Catching the error inside the loop fails this one case under its trace and lets the
        // remaining cases run.
        try {
            const QList<ProjectVersion> versions = DevelopmentProject::declarations(file);
            EXPECT_EQ(versionLines(versions), c.expected);
            for (const ProjectVersion& version : versions) {
                EXPECT_EQ(version.evidence, file);
                // The id joins path and name. It stays unique within a file because a repeated
                // name replaces the earlier entry, as the .tool-versions case with two nodejs
                // lines shows.
                EXPECT_EQ(version.id(), file + QLatin1Char(':') + version.name);
            }
        } catch (const Error& error) {
            ADD_FAILURE() << error.message().toStdString();
        }
    }
}

// Reads a line as a key and a value without knowing TOML or INI: section heads have no equals sign
// and fall away, and a comment that contains one counts as an assignment.
TEST(ProjectDeclarations, AssignmentValuesSplitAtTheFirstEqualsSignAfterText) {
    struct Case {
        const char* name;
        QString text;
        QHash<QString, QString> expected;
    };
    // Equals signs at the start are skipped, then the next one splits the line. For ==a=b this
    // leaves a=b, thus a and b; for a==b the first sign splits and the second begins the value.
    // Whether a value exists is decided before trimming: k= gives no entry, while version =
    // followed by spaces gives an empty string. White space goes first and quotes second, so
    // spaces within the quotes are kept.
    const QList<Case> cases{
        {"a second equals sign starts the value", QStringLiteral("a==b"), {{QStringLiteral("a"), QStringLiteral("=b")}}},
        {"leading equals signs are skipped", QStringLiteral("==a=b"), {{QStringLiteral("a"), QStringLiteral("b")}}},
        {"nothing after the sign", QStringLiteral("k="), {}},
        {"nothing before the sign", QStringLiteral("=k"), {}},
        {"signs alone", QStringLiteral("=="), {}},
        {"no sign", QStringLiteral("[section]\nplain words"), {}},
        {"spaces alone give an empty value", QStringLiteral("version =   "), {{QStringLiteral("version"), QString()}}},
        {"spaces and tabs trimmed", QStringLiteral(" \tkey\t=\t value  "), {{QStringLiteral("key"), QStringLiteral("value")}}},
        {"every kind of space", QStringLiteral("\u3000k\u00a0=\u2003v\u3000"), {{QStringLiteral("k"), QStringLiteral("v")}}},
        {"quotes trimmed at both ends", QStringLiteral("q = \"'mixed'\""), {{QStringLiteral("q"), QStringLiteral("mixed")}}},
        {"white space inside quotes stays", QStringLiteral("s = \"  x  \""), {{QStringLiteral("s"), QStringLiteral("  x  ")}}},
        {"quotes inside stay", QStringLiteral("i = a\"b'c"), {{QStringLiteral("i"), QStringLiteral("a\"b'c")}}},
        {"the rest of the line is the value", QStringLiteral("a = b = c"), {{QStringLiteral("a"), QStringLiteral("b = c")}}},
        {"comments are read as lines", QStringLiteral("# note = x"), {{QStringLiteral("# note"), QStringLiteral("x")}}},
        {"a later line replaces", QStringLiteral("k = 1\r\nk = 2"), {{QStringLiteral("k"), QStringLiteral("2")}}},
        {"every line break",
         QStringLiteral("a=1\u2029b=2\vc=3\fd=4\re=5\u0085f=6"),
         {{QStringLiteral("a"), QStringLiteral("1")},
          {QStringLiteral("b"), QStringLiteral("2")},
          {QStringLiteral("c"), QStringLiteral("3")},
          {QStringLiteral("d"), QStringLiteral("4")},
          {QStringLiteral("e"), QStringLiteral("5")},
          {QStringLiteral("f"), QStringLiteral("6")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DevelopmentProject::assignmentValues(c.text), c.expected);
    }
}

// Mixes real manifests with names that look right but are no regular files: a folder, a link and a
// pipe. None of these may add a language, a manifest or a version.
TEST(ProjectInspection, TopLevelFilesGiveLanguagesManifestsLocksAndVersions) {
    ProjectTree tree;
    const QString project = tree.folder(QStringLiteral("web"));
    tree.packageJson(QStringLiteral("web"), QJsonObject{{QStringLiteral("engines"), QJsonObject{{QStringLiteral("node"), QStringLiteral(">=20")}}}});
    tree.file(QStringLiteral("web/tsconfig.json"), "{}");
    tree.file(QStringLiteral("web/App.csproj"), "<Project/>");
    // Written before package-lock.json although it sorts after it, so the expected list below also
    // proves that the locks are ordered by name.
    tree.file(QStringLiteral("web/yarn.lock"));
    tree.file(QStringLiteral("web/package-lock.json"), "{}");
    tree.file(QStringLiteral("web/Cargo.lock")); // Rust is not detected: its lock alone is not listed
    tree.file(QStringLiteral("web/.nvmrc"), "20.11.1\n");
    tree.file(QStringLiteral("web/README.md"), "# web");
    tree.folder(QStringLiteral("web/Cargo.toml"));                              // a folder named like a manifest
    tree.file(QStringLiteral("elsewhere/pyproject.toml"), "requires-python = '>=3.12'\n");
    // Were the link followed, Python would join the languages and its requires-python entry the
    // versions.
    tree.link(tree.path(QStringLiteral("elsewhere/pyproject.toml")), QStringLiteral("web/pyproject.toml")); // a linked manifest
    // Opening a pipe for reading normally waits for a writer, and there is none here. Code that
    // opened it could hang the test instead of failing it.
    tree.fifo(QStringLiteral("web/go.mod"));                                    // never opened

    const DevelopmentProject result = DevelopmentProject::inspect(project, false);
    EXPECT_EQ(result.directory, project);
    EXPECT_EQ(names(result.languages), (QStringList{QStringLiteral("JavaScript / TypeScript"), QStringLiteral(".NET")}));
    // The order is by character code, where capitals come before small letters, so App.csproj
    // leads.
    EXPECT_EQ(result.manifests, paths(project, {QStringLiteral("App.csproj"), QStringLiteral("package.json"),
                                                QStringLiteral("tsconfig.json")}));
    EXPECT_EQ(result.locks, paths(project, {QStringLiteral("package-lock.json"), QStringLiteral("yarn.lock")}));
    EXPECT_EQ(versionLines(result.versions), (QStringList{QStringLiteral(".nvmrc=20.11.1"), QStringLiteral("node=>=20")}));
    EXPECT_TRUE(result.interpreters.isEmpty());
    EXPECT_TRUE(result.usage.isEmpty());
    EXPECT_TRUE(result.issues.isEmpty());
}

// A lock is listed for a detected language, and a lock file does not make a language detected. The
// version file needs no language and is reported regardless.
TEST(ProjectInspection, AFolderWithoutManifestStillReportsItsVersionFiles) {
    ProjectTree tree;
    tree.file(QStringLiteral(".nvmrc"), "18.19.0\n");
    tree.file(QStringLiteral("yarn.lock"));
    // Measurement is on, yet without a language there is no dependency folder to look for, so
    // usage stays empty.
    const DevelopmentProject result = DevelopmentProject::inspect(tree.root(), true);
    EXPECT_TRUE(result.languages.isEmpty());
    EXPECT_TRUE(result.manifests.isEmpty());
    EXPECT_TRUE(result.locks.isEmpty());
    EXPECT_EQ(versionLines(result.versions), QStringList{QStringLiteral(".nvmrc=18.19.0")});
    EXPECT_TRUE(result.usage.isEmpty());
}

// Three different failures: JSON that breaks off, a byte that is not UTF-8, and valid JSON whose
// top level is an array where an object is needed. Each costs its own file and nothing else.
TEST(ProjectInspection, UnreadableDeclarationsBecomeIssuesAndTheRestGoesOn) {
    ProjectTree tree;
    const QString broken = tree.file(QStringLiteral("package.json"), "{\"engines\": ");
    const QString latin1 = tree.file(QStringLiteral(".nvmrc"), "v\xe9");
    const QString list = tree.file(QStringLiteral("global.json"), "[]");
    tree.file(QStringLiteral(".python-version"), "3.11\n");
    const DevelopmentProject result = DevelopmentProject::inspect(tree.root(), false);
    // The issues follow the file names and not the order of writing: .nvmrc, global.json,
    // package.json. The readable .python-version lies between the first two and still gives its
    // version.
    EXPECT_EQ(issuePaths(result.issues), (QStringList{latin1, list, broken}));
    for (const ScanIssue& issue : result.issues) {
        EXPECT_FALSE(issue.message.isEmpty());
    }
    EXPECT_EQ(versionLines(result.versions), QStringList{QStringLiteral(".python-version=3.11")});
}

// The two failures differ in type. A path that exists but is a file gives a FileError with a code,
// whereas a missing path gives the error of the system call.
TEST(ProjectInspection, AFolderThatIsNoFolderThrows) {
    ProjectTree tree;
    const QString file = tree.file(QStringLiteral("plain"));
    try {
        DevelopmentProject::inspect(file, false);
        // Reached when inspect returns normally; without this line such a run would pass
        // unnoticed.
        ADD_FAILURE() << "inspected a file";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::ReadUnsupportedScheme);
    }
    EXPECT_THROW(DevelopmentProject::inspect(tree.path(QStringLiteral("missing")), false), SystemError);
}

// An environment offers two sources for an interpreter: the executable entry of its pyvenv.cfg and
// its own bin/python. Both are gathered over the two environments, links are resolved, and
// duplicates are dropped.
TEST(ProjectInspection, VirtualEnvironmentsGiveVersionsAndInterpretersOnce) {
    ProjectTree tree;
    const QString project = tree.folder(QStringLiteral("py"));
    tree.file(QStringLiteral("py/requirements.txt"), "requests\n");
    tree.file(QStringLiteral("py/.python-version"), "3.12\n");
    const QString system = tree.executable(QStringLiteral("usr/bin/python3.12"));
    // The version_info line stands before version and holds a longer number. The expected 3.12.1
    // shows that the key must match in full and not by its beginning.
    const QString dotVenv = tree.virtualEnvironment(
        QStringLiteral("py"), QStringLiteral(".venv"),
        QStringLiteral("home = /usr/bin\nversion_info = 3.12.1.final.0\nversion = 3.12.1\nexecutable = %1\n")
            .arg(system)
            .toUtf8());
    // The second environment's interpreter resolves to the same executable.
    QFile::remove(dotVenv + QStringLiteral("/bin/python"));
    // The earlier bin/python had to go first, since the link takes its place. Now the link and the
    // executable entry of .venv both lead to the file in usr/bin, which the result must name once.
    tree.link(system, QStringLiteral("py/.venv/bin/python"));
    // An empty version is still reported, with an empty value. The relative executable path is not
    // taken up, so this environment contributes its own bin/python alone.
    const QString venv = tree.virtualEnvironment(QStringLiteral("py"), QStringLiteral("venv"),
                                                 "version =   \nexecutable = relative/python\n");

    const DevelopmentProject result = DevelopmentProject::inspect(project, false);
    EXPECT_EQ(names(result.languages), QStringList{QStringLiteral("Python")});
    EXPECT_EQ(versionLines(result.versions),
              (QStringList{QStringLiteral(".python-version=3.12"), QStringLiteral(".venv · Python=3.12.1"),
                           QStringLiteral("venv · Python=")}));
    EXPECT_EQ(result.versions.at(1).evidence, dotVenv + QStringLiteral("/pyvenv.cfg"));
    QStringList expected{system, venv + QStringLiteral("/bin/python")};
    // Interpreters are returned in path order. Sorting here puts the path below py before the one
    // below usr, so the order in which the list was written doesn't matter.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(result.interpreters, expected);
    EXPECT_TRUE(result.usage.isEmpty());
    EXPECT_TRUE(result.issues.isEmpty());
}

// The two environments fail in different ways, with different results. Text that can't be decoded
// raises an issue and ends the work on that folder; a linked configuration is passed over without
// an issue, and the folder is still measured.
TEST(ProjectInspection, AnEnvironmentIsReadOnlyWhereItsFilesAreWhatTheySeem) {
    ProjectTree tree;
    // Needed for detecting Python; otherwise neither environment would be looked at and the empty
    // lists below would prove nothing.
    tree.file(QStringLiteral("requirements.txt"));
    // Not UTF-8: the issue names the folder, and nothing more is done there.
    const QString broken = tree.virtualEnvironment(QString(), QStringLiteral(".venv"), "version = 3.\xff\n");
    // Files that would give .venv a usage entry if it were measured after its configuration
    // failed.
    tree.dependencyFiles(QStringLiteral(".venv/lib"), 3);
    // A linked configuration is not read; a plain-file interpreter is no interpreter.
    const QString venv = tree.folder(QStringLiteral("venv"));
    tree.file(QStringLiteral("other.cfg"), "version = 3.9\n");
    tree.link(tree.path(QStringLiteral("other.cfg")), QStringLiteral("venv/pyvenv.cfg"));
    tree.file(QStringLiteral("venv/bin/python"), "not executable");

    const DevelopmentProject result = DevelopmentProject::inspect(tree.root(), true);
    EXPECT_EQ(issuePaths(result.issues), QStringList{broken});
    EXPECT_TRUE(result.versions.isEmpty());
    EXPECT_TRUE(result.interpreters.isEmpty());
    // Just venv remains. The assertion guards first(), which must not be called on an empty list.
    ASSERT_EQ(result.usage.size(), 1);
    EXPECT_EQ(result.usage.first().directory, venv);
}

// The project is a Node one that happens to contain a .venv folder. Both runs must leave that
// environment alone, since Python was not detected.
TEST(ProjectInspection, WithoutMeasurementOnlyPythonEnvironmentsAreExamined) {
    ProjectTree tree;
    tree.packageJson(QStringLiteral("node"));
    tree.dependencyFiles(QStringLiteral("node/node_modules"), 5);
    tree.virtualEnvironment(QStringLiteral("node"), QStringLiteral(".venv"), "version = 3.12\n");
    const DevelopmentProject node = DevelopmentProject::inspect(tree.path(QStringLiteral("node")), false);
    EXPECT_TRUE(node.versions.isEmpty());
    EXPECT_TRUE(node.interpreters.isEmpty());
    EXPECT_TRUE(node.usage.isEmpty());

    const DevelopmentProject measured = DevelopmentProject::inspect(tree.path(QStringLiteral("node")), true);
    ASSERT_EQ(measured.usage.size(), 1);
    EXPECT_EQ(measured.usage.first().directory, tree.path(QStringLiteral("node/node_modules")));
    // Five files of 64 bytes, the size the fixture uses when none is given: 320 bytes. Folders add
    // nothing to the logical size.
    EXPECT_EQ(measured.usage.first().logicalBytes, 5 * 64);
    EXPECT_TRUE(measured.versions.isEmpty()); // Python was not detected, so ".venv" is no dependency folder
}

// The result follows the folder names, so .venv comes before node_modules even though JavaScript
// stands first in the catalogue.
TEST(ProjectInspection, MeasurementCoversTheDetectedEcosystemsFoldersInNameOrder) {
    ProjectTree tree;
    tree.packageJson(QString());
    tree.file(QStringLiteral("pyproject.toml"));
    tree.dependencyFiles(QStringLiteral("node_modules"), 20, 100);
    const QString dotVenv = tree.virtualEnvironment(QString(), QStringLiteral(".venv"), "version = 3.12\n");
    tree.dependencyFiles(QStringLiteral(".venv/lib"), 4, 10);
    // Exists so that a measurement going by folder name alone, without regard to the detected
    // languages, would show up as a third entry.
    tree.file(QStringLiteral("target/debug/app"), "rust is not detected");

    const DevelopmentProject result = DevelopmentProject::inspect(tree.root(), true);
    EXPECT_EQ(test::texts(result.usage, [](const ProjectUsage& u) { return u.directory; }),
              (QStringList{dotVenv, tree.path(QStringLiteral("node_modules"))}));
    for (const ProjectUsage& usage : result.usage) {
        EXPECT_FALSE(usage.isPartial);
    }
    // Allocated sizes depend on the file system, so they can't be written as constants. A separate
    // accumulator scans the same folders in the same order and supplies the figures to compare
    // with. For node_modules the logical size is known: 20 files of 100 bytes, 2000 in all.
    DiskUsageAccumulator reference;
    const DiskUsage venvUsage = reference.scan(dotVenv);
    const DiskUsage nodeUsage = reference.scan(tree.path(QStringLiteral("node_modules")));
    EXPECT_EQ(result.usage.at(0).logicalBytes, venvUsage.logicalBytes);
    EXPECT_EQ(result.usage.at(0).allocatedBytes, venvUsage.allocatedBytes);
    EXPECT_EQ(result.usage.at(1).logicalBytes, 20 * 100);
    EXPECT_EQ(result.usage.at(1).allocatedBytes, nodeUsage.allocatedBytes);
    EXPECT_EQ(versionLines(result.versions), QStringList{QStringLiteral(".venv · Python=3.12")});
    EXPECT_TRUE(result.issues.isEmpty());
}

// A dependency folder counts when each step of its path is a real folder inside the project.
// Anything else is treated as absent: no usage entry, and no issue either.
TEST(ProjectInspection, DependencyFoldersThatAreNotPlainFoldersHereGiveNothing) {
    struct Case {
        const char* name;
        QString manifest;
        std::function<void(const ProjectTree&)> make;
    };
    // The Gemfile cases use vendor/bundle, a path with two steps. Behind the link, bundle itself
    // is a real folder, so testing the last step alone would accept it and measure files outside
    // the project. With vendor as a file, the lookup of bundle fails, and that must not become an
    // issue.
    const QList<Case> cases{
        {"missing", QStringLiteral("package.json"), [](const ProjectTree&) {}},
        {"a regular file", QStringLiteral("package.json"),
         [](const ProjectTree& t) { t.file(QStringLiteral("p/node_modules"), "x"); }},
        {"a link to a folder", QStringLiteral("package.json"),
         [](const ProjectTree& t) {
             t.dependencyFiles(QStringLiteral("real"), 3);
             t.link(t.path(QStringLiteral("real")), QStringLiteral("p/node_modules"));
         }},
        {"behind a linked folder", QStringLiteral("Gemfile"),
         [](const ProjectTree& t) {
             t.dependencyFiles(QStringLiteral("real/bundle"), 3);
             t.link(t.path(QStringLiteral("real")), QStringLiteral("p/vendor"));
         }},
        {"below a file", QStringLiteral("Gemfile"), [](const ProjectTree& t) { t.file(QStringLiteral("p/vendor")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectTree tree;
        tree.file(QStringLiteral("p/") + c.manifest, "{}");
        c.make(tree);
        const DevelopmentProject result = DevelopmentProject::inspect(tree.path(QStringLiteral("p")), true);
        // Confirms that the language was detected, so the empty usage comes from the folder and
        // not from a missing manifest.
        EXPECT_EQ(result.languages.size(), 1);
        EXPECT_TRUE(result.usage.isEmpty());
        EXPECT_TRUE(result.issues.isEmpty());
    }
}

// Both folders are measured with shared knowledge of the files already seen. The disk space goes
// to the folder measured first, here node_modules by name order, so adding up the allocated sizes
// doesn't count the same blocks twice.
TEST(ProjectInspection, AFileHardLinkedIntoTwoDependencyFoldersCountsOnce) {
    ProjectTree tree;
    tree.packageJson(QString());
    tree.file(QStringLiteral("composer.json"), "{}");
    const QString shared = tree.file(QStringLiteral("node_modules/shared.js"), QByteArray(8192, 's'));
    tree.hardLink(QStringLiteral("node_modules/shared.js"), QStringLiteral("vendor/shared.js"));
    tree.file(QStringLiteral("vendor/own.php"), QByteArray(5000, 'p'));

    const DevelopmentProject result = DevelopmentProject::inspect(tree.root(), true);
    ASSERT_EQ(result.usage.size(), 2);
    const ProjectUsage& node = result.usage.at(0);
    const ProjectUsage& vendor = result.usage.at(1);
    EXPECT_EQ(node.directory, tree.path(QStringLiteral("node_modules")));
    EXPECT_EQ(node.logicalBytes, 8192);
    EXPECT_EQ(node.allocatedBytes, allocated(shared));
    EXPECT_EQ(node.sharedFileCount, 1);
    // The logical size is not reduced: vendor has 8192 + 5000 = 13192 bytes, shared file included.
    // Its allocated size covers own.php alone, because the blocks of shared.js were charged to
    // node_modules.
    EXPECT_EQ(vendor.logicalBytes, 8192 + 5000);
    EXPECT_EQ(vendor.allocatedBytes, allocated(tree.path(QStringLiteral("vendor/own.php"))));
    // Both folders report one shared file, also the first, which was charged for it.
    EXPECT_EQ(vendor.sharedFileCount, 1);
}

// A failure below one dependency folder must mark that folder as partial, keep what could be
// counted, and leave the other folder's figures complete.
TEST(ProjectInspection, AnUnreadableSubfolderMakesItsUsagePartial) {
    ProjectTree tree;
    tree.packageJson(QString());
    tree.file(QStringLiteral("composer.json"), "{}");
    tree.dependencyFiles(QStringLiteral("node_modules"), 20);
    tree.dependencyFiles(QStringLiteral("vendor"), 3);
    const QString locked = tree.path(QStringLiteral("node_modules/pkg3"));
    // Stands in for a refusal by the system: a non-zero return is treated as the errno for that
    // path, and 0 lets the entry through. Taking permissions away from a real folder would not
    // work for a test run as root, which may read it anyway.
    const auto fault = [&](const QString& path) { return path == locked ? EACCES : 0; };

    const DevelopmentProject result = DevelopmentProject::inspect(tree.root(), true, CancellationToken::none(), fault);
    ASSERT_EQ(result.usage.size(), 2);
    EXPECT_TRUE(result.usage.at(0).isPartial);
    // Two of the 20 files lie in pkg3 and are lost, leaving 18 files of 64 bytes, or 1152.
    EXPECT_EQ(result.usage.at(0).logicalBytes, 18 * 64);
    EXPECT_FALSE(result.usage.at(1).isPartial);
    ASSERT_EQ(result.issues.size(), 1);
    // The issue names the subfolder that failed and not the dependency folder above it, so a user
    // can find the cause.
    EXPECT_EQ(result.issues.first().path, locked);
    EXPECT_EQ(result.issues.first().message, SystemError::describe(EACCES));
}

// Covers cancelling at two moments: in the middle of a measurement and before any work begins.
TEST(ProjectInspection, CancellingWhileMeasuringThrowsCancelled) {
    ProjectTree tree;
    tree.packageJson(QString());
    tree.dependencyFiles(QStringLiteral("node_modules"), 30);
    CancellationToken token;
    int seen = 0;
    // The measurement asks the seam about every entry: cancel from inside it, part of the way through.
    const auto fault = [&](const QString&) {
        // Exactly the fifth call cancels. The folder holds 30 files, so plenty of entries are left
        // that could reveal a scan running on.
        if (++seen == 5) {
            token.cancel();
        }
        return 0;
    };
    EXPECT_THROW(DevelopmentProject::inspect(tree.root(), true, token, fault), Cancelled);
    // The count stays at five when the token is checked again before the next entry. A check made
    // just once per folder or at the end could let it grow.
    EXPECT_EQ(seen, 5);

    CancellationToken before;
    before.cancel();
    // Measurement is off here, so the token must also be looked at on the path that never reaches
    // the disk scan.
    EXPECT_THROW(DevelopmentProject::inspect(tree.root(), false, before), Cancelled);
}

} // namespace
} // namespace veldmark
