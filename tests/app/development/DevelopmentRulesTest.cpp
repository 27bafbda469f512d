// The development sheet's rules over its state: which tools a section lists, the languages, the stored
// application folders, the selection and the section reset.
#include "app/development/DevelopmentView.h"

#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace veldmark::test {
namespace {

using Kind = InstalledTool::Kind;
using Section = WorkspaceSection;
using namespace DevelopmentRules;

// Checks the sheet's rules as plain functions over a DevelopmentState, with no widget and no scan.
// tool and withInventory build a fixed inventory of eight tools, and each test sets fields of the
// state, calls a rule and compares names, counts or ids. Listing and counting return a result,
// while selectVisibleTool and changeSection change the state they are given. The expected values
// depend on the order, kinds and locations in withInventory, so a tool added there shifts several
// of them. The last test covers how application folders are stored and read back.
InstalledTool tool(const QString& name, Kind kind, const QString& location,
                   const std::optional<QString>& language = std::nullopt) {
    InstalledTool made;
    made.name = name;
    made.kind = kind;
    made.location = location;
    made.evidence = location;
    made.language = language;
    return made;
}

// One application, three packages from three channels and four runtimes, of which make has no
// language. The locations matter for the queries: among the runtimes only go has "local" in its
// path.
DevelopmentState withInventory() {
    DevelopmentState state;
    DevelopmentInventory inventory;
    inventory.tools = {
        tool(QStringLiteral("Firefox"), Kind::application, QStringLiteral("/usr/share/applications/firefox.desktop")),
        tool(QStringLiteral("node"), Kind::homebrew, QStringLiteral("/opt/homebrew/Cellar/node/22.1.0")),
        tool(QStringLiteral("typescript"), Kind::npm, QStringLiteral("/usr/local/lib/node_modules/typescript")),
        tool(QStringLiteral("black"), Kind::pipx, QStringLiteral("/home/u/.local/pipx/venvs/black")),
        tool(QStringLiteral("python3"), Kind::runtime, QStringLiteral("/usr/bin/python3"), QStringLiteral("Python")),
        tool(QStringLiteral("go"), Kind::runtime, QStringLiteral("/usr/local/go/bin/go"), QStringLiteral("Go")),
        tool(QStringLiteral("python3.12"), Kind::runtime, QStringLiteral("/usr/bin/python3.12"), QStringLiteral("Python")),
        tool(QStringLiteral("make"), Kind::runtime, QStringLiteral("/usr/bin/make")),
    };
    // A set inventory means that a scan has finished. Tests for the time before the first scan use
    // DevelopmentState{} instead, which has none.
    state.inventory = inventory;
    return state;
}

// Keeps the order of the tools, so comparing the names checks the order as well as the content.
QStringList names(const QList<InstalledTool>& tools) {
    QStringList listed;
    for (const InstalledTool& each : tools) {
        listed.append(each.name);
    }
    return listed;
}

TEST(DevelopmentRules, ListedToolsFollowRoleSectionKindLanguageAndQuery) {
    struct Case {
        const char* name;
        bool manages;
        Section section;
        // No value means every channel; an empty language or query likewise filters nothing.
        std::optional<Kind> kind;
        QString language;
        QString query;
        QStringList expected;
    };
    // Most rows change one thing against an unfiltered section, so a failure points to one rule.
    // With the query "local" the runtimes python3, python3.12 and make drop out, and go stays
    // because of /usr/local/go/bin/go, not because of its name. In the last row Firefox is an
    // application, so the npm filter leaves an empty list.
    const Case cases[] = {
        {"the overview lists nothing", false, Section::overview, {}, {}, {}, {}},
        {"the project section lists nothing", false, Section::project, {}, {}, {}, {}},
        {"applications", false, Section::applications, {}, {}, {}, {QStringLiteral("Firefox")}},
        {"packages of every channel", false, Section::packages, {}, {}, {},
         {QStringLiteral("node"), QStringLiteral("typescript"), QStringLiteral("black")}},
        {"packages of one channel", false, Section::packages, Kind::npm, {}, {}, {QStringLiteral("typescript")}},
        {"runtimes of every language", false, Section::runtimes, {}, {}, {},
         {QStringLiteral("python3"), QStringLiteral("go"), QStringLiteral("python3.12"), QStringLiteral("make")}},
        {"runtimes of one language drop those without", false, Section::runtimes, {}, QStringLiteral("Python"), {},
         {QStringLiteral("python3"), QStringLiteral("python3.12")}},
        {"a query over name and location", false, Section::runtimes, {}, {}, QStringLiteral("local"),
         {QStringLiteral("go")}},
        {"a query of spaces is none", false, Section::packages, {}, {}, QStringLiteral("   "),
         {QStringLiteral("node"), QStringLiteral("typescript"), QStringLiteral("black")}},
        {"managing lists applications whatever the section", true, Section::runtimes, {}, {}, {},
         {QStringLiteral("Firefox")}},
        {"managing ignores the language filter's section", true, Section::overview, {}, QStringLiteral("Python"), {},
         {QStringLiteral("Firefox")}},
        {"the channel filter applies in both roles", true, Section::overview, Kind::npm, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each case keeps one row's filters out of the next.
        DevelopmentState state = withInventory();
        state.managesLocalApplications = c.manages;
        state.section = c.section;
        state.kind = c.kind;
        state.runtimeLanguage = c.language;
        state.query = c.query;
        EXPECT_EQ(names(listedTools(state)), c.expected);
    }
    EXPECT_TRUE(listedTools(DevelopmentState{}).isEmpty()) << "nothing before the first scan";
}

TEST(DevelopmentRules, LanguagesCountsAndFiltersComeFromTheInventory) {
    DevelopmentState state = withInventory();
    // Python belongs to two runtimes but is listed once, make adds nothing, and Go comes first
    // although the inventory has Python before it.
    EXPECT_EQ(runtimeLanguages(state), (QStringList{QStringLiteral("Go"), QStringLiteral("Python")}));
    EXPECT_TRUE(runtimeLanguages(DevelopmentState{}).isEmpty());
    EXPECT_EQ(sectionCount(state, Section::packages), 3);
    EXPECT_EQ(sectionCount(state, Section::runtimes), 4);
    EXPECT_FALSE(sectionCount(state, Section::overview));
    EXPECT_FALSE(sectionCount(DevelopmentState{}, Section::packages)) << "no count before the first scan";
    // This query would shorten the list to two packages, node by its name and typescript by
    // node_modules in its path. The count must still be 3.
    state.query = QStringLiteral("node");
    EXPECT_EQ(sectionCount(state, Section::packages), 3) << "counts ignore the filters";

    EXPECT_TRUE(hasToolFilters(state));
    state.query = QStringLiteral(" \n ");
    EXPECT_FALSE(hasToolFilters(state)) << "a query of blanks filters nothing";
    // The query is still blank, so the language alone makes the answer true.
    state.runtimeLanguage = QStringLiteral("Go");
    EXPECT_TRUE(hasToolFilters(state));
}

TEST(DevelopmentRules, SelectVisibleToolWithNoneOneOrSeveralListed) {
    struct Case {
        const char* name;
        QString query;
        std::optional<QString> before;
        std::optional<QString> expected;
    };
    // A selection is a tool's id: the title of its kind, a colon and its location.
    const QString go = QStringLiteral("工具链:/usr/local/go/bin/go");
    const QString python = QStringLiteral("工具链:/usr/bin/python3");
    // The outcome depends on how many tools the query leaves. "local" leaves go alone, which is
    // then selected even though nothing was before. "python" leaves python3 and python3.12, so a
    // selection of go is dropped, and with two candidates nothing takes its place.
    const Case cases[] = {
        {"none listed", QStringLiteral("ruby"), python, std::nullopt},
        {"one listed selects itself", QStringLiteral("local"), std::nullopt, go},
        {"several keep a listed selection", QString(), python, python},
        {"several drop one no longer listed", QStringLiteral("python"), go, std::nullopt},
        {"several with none selected", QString(), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DevelopmentState state = withInventory();
        state.section = Section::runtimes;
        state.query = c.query;
        state.selection = c.before;
        selectVisibleTool(state);
        EXPECT_EQ(state.selection, c.expected);
    }
}

TEST(DevelopmentRules, ChangingSectionResetsFiltersAndSelection) {
    DevelopmentState state = withInventory();
    state.section = Section::runtimes;
    state.selection = QStringLiteral("工具链:/usr/bin/make");
    changeSection(state, Section::applications);
    EXPECT_EQ(state.section, Section::applications);
    EXPECT_FALSE(state.selection) << "no filter was set: the single application is not selected";

    // Leftovers that must not reach the next section. If only the npm filter survived, typescript
    // would be the single package listed and would select itself; an empty selection shows that
    // all three are listed.
    state.query = QStringLiteral("fire");
    state.kind = Kind::npm;
    changeSection(state, Section::packages);
    EXPECT_TRUE(state.query.isEmpty());
    EXPECT_FALSE(state.kind);
    EXPECT_FALSE(state.selection) << "three packages: none selected";

    // A language does not narrow the applications, but clearing it counts as a changed filter, and
    // that makes the selection rule run. The first change in this test had no filter to clear and
    // so left Firefox unselected.
    state.runtimeLanguage = QStringLiteral("Go");
    changeSection(state, Section::applications);
    EXPECT_TRUE(state.runtimeLanguage.isEmpty());
    EXPECT_EQ(state.selection, QStringLiteral("应用:/usr/share/applications/firefox.desktop"))
        << "a filter changed, so the one listed application selects itself";
}

TEST(DevelopmentRules, WorkspaceSectionsReadExactlyTheirTitles) {
    EXPECT_EQ(WorkspaceSections::fromRawValue(QStringLiteral("Docker 用量")), Section::docker);
    EXPECT_EQ(WorkspaceSections::fromRawValue(QStringLiteral("总览")), Section::overview);
    EXPECT_FALSE(WorkspaceSections::fromRawValue(QStringLiteral("Docker 用量 ")));
    EXPECT_FALSE(WorkspaceSections::fromRawValue(QStringLiteral("Docker")));
    // Going from section to title and back also requires the titles to differ: with a shared
    // title, one of the two sections would come back as the other.
    for (Section section : WorkspaceSections::all()) {
        EXPECT_EQ(WorkspaceSections::fromRawValue(WorkspaceSections::title(section)), section);
    }
    EXPECT_EQ(WorkspaceSections::tint(Section::project), WorkspaceSections::tint(Section::overview));
    EXPECT_EQ(WorkspaceSections::tint(Section::applications), WorkspaceSections::tint(Section::docker));
}

// The temporary home is needed for the folder and the link made at the end of the test.
class ApplicationFolderData : public TemporaryHome {};

TEST_F(ApplicationFolderData, FoldersReadBackInEitherFormAndUndecodableIsNone) {
    const QStringList folders{QStringLiteral("/opt/应用 程序"), QStringLiteral("/srv/apps")};
    const QByteArray stored = encodeApplicationFolders(folders);
    // Slashes are stored escaped, as \/. The check fails for bytes that contain slashes but no
    // escaped one.
    EXPECT_FALSE(stored.contains('/') && !stored.contains("\\/")) << stored.toStdString();
    // The first folder has a space in its name, so this covers the encoding of the path as well as
    // the separators of the array.
    EXPECT_FALSE(stored.contains(' ')) << "compact";
    EXPECT_EQ(applicationFolders(stored), folders);
    struct Case {
        const char* name;
        QByteArray data;
        QStringList expected;
    };
    const Case cases[] = {
        {"slashes unescaped", R"(["file:///srv/apps"])", {QStringLiteral("/srv/apps")}},
        {"a folder URL with its trailing slash", R"(["file:\/\/\/srv\/apps\/"])", {QStringLiteral("/srv/apps")}},
        {"no bytes", QByteArray(), {}},
        {"not JSON", "file:///srv/apps", {}},
        {"an object", R"({"a":"file:///srv"})", {}},
        {"a number in the array", R"(["file:///srv", 3])", {}},
        {"not a file URL", R"(["https://example.com/apps"])", {}},
        {"an empty array", "[]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applicationFolders(c.data), c.expected);
    }

    makeFolder(path(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("real")), path(QStringLiteral("link"))));
    // The dot segments, the trailing slash and the link all have to be resolved for the result to
    // equal the real folder.
    EXPECT_EQ(canonicalFolder(path(QStringLiteral("link/../link/"))), path(QStringLiteral("real")));
}

} // namespace
} // namespace veldmark::test
