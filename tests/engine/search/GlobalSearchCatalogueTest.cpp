// The installed-tool and shell-variable hits of the global search.
#include "engine/search/GlobalSearch.h"

#include "support/ShellFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace veldmark {
namespace {

using Shell = ShellDiagnostics::Shell;

InstalledTool tool(const QString& name, InstalledTool::Kind kind, const QString& location,
                   std::optional<QString> version = std::nullopt) {
    InstalledTool made;
    made.name = name;
    made.kind = kind;
    made.location = location;
    made.version = std::move(version);
    return made;
}

TEST(GlobalSearchCatalogue, ToolsAreFoundThroughEachSearchFieldWithTheirKindVersionAndPath) {
    InstalledTool vim = tool(QStringLiteral("Vim"), InstalledTool::Kind::application,
                             QStringLiteral("/usr/share/applications/org.vim.Vim.desktop"));
    vim.bundleIdentifier = QStringLiteral("org.vim.Vim");
    DevelopmentInventory inventory;
    inventory.tools = {vim,
                       tool(QStringLiteral("typescript"), InstalledTool::Kind::npm,
                            QStringLiteral("/home/u/.npm-global/lib/node_modules/typescript"), QStringLiteral("5.4.2")),
                       tool(QStringLiteral("python3"), InstalledTool::Kind::runtime, QStringLiteral("/usr/bin/python3"))};
    struct Case {
        const char* name;
        QString query;
        QStringList ids;
    };
    // A hit's ID is "tool:", the kind's label and the location. Each term needs some field that
    // holds it: in the last case 工具链 is found in the kind and python in the name. The location
    // counts as a field for the application but not for the npm package, whose path does contain
    // node_modules.
    const QList<Case> cases{
        {"by name, any case", QStringLiteral("VIM"), {QStringLiteral("tool:应用:/usr/share/applications/org.vim.Vim.desktop")}},
        {"by kind label", QStringLiteral("npm 全局包"),
         {QStringLiteral("tool:npm 全局包:/home/u/.npm-global/lib/node_modules/typescript")}},
        {"by an application's ID", QStringLiteral("org.vim"),
         {QStringLiteral("tool:应用:/usr/share/applications/org.vim.Vim.desktop")}},
        {"by an application's path", QStringLiteral("applications"),
         {QStringLiteral("tool:应用:/usr/share/applications/org.vim.Vim.desktop")}},
        {"a package's path is no field", QStringLiteral("node_modules"), {}},
        {"two terms in two fields", QStringLiteral("工具链 python"), {QStringLiteral("tool:工具链:/usr/bin/python3")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList ids;
        for (const GlobalSearch::Hit& hit : GlobalSearch::tools(inventory, c.query)) {
            ids.append(hit.id);
        }
        EXPECT_EQ(ids, c.ids);
    }
    // An empty query matches each tool, and the hits come in the order of the inventory here,
    // which the fixed positions below rely on.
    const QList<GlobalSearch::Hit> all = GlobalSearch::tools(inventory, QString());
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all.at(1).title, QStringLiteral("typescript"));
    EXPECT_EQ(all.at(1).detail, QStringLiteral("npm 全局包 · 5.4.2 · /home/u/.npm-global/lib/node_modules/typescript"));
    EXPECT_EQ(all.at(2).detail, QStringLiteral("工具链 · /usr/bin/python3")) << "no version: two parts";
    // get_if gives null when the target is of another kind, so the pointer is checked before use.
    // The target carries a whole tool, equal to the one in the inventory, and not just its ID.
    const auto* target = std::get_if<GlobalSearch::Hit::ToolTarget>(&all.at(0).target);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->tool, vim);
}

TEST(GlobalSearchCatalogue, ShellHitsComeInShellOrderWithTheirProblemsAndACancelReturnsNothing) {
    test::ShellFixtureHome home;
    const QString zshrc = home.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"),
                                             "alias ll='ls -l'\nexport EDITOR=vim\n");
    home.writeUserFile(Shell::bash, QStringLiteral(".bashrc"), "export PAGER=less\n");
    const QString fish = home.writeUserFile(Shell::fish, QStringLiteral("config.fish"), "set -gx GOPATH ~/go\n");
    // A directory in the place of the start-up file cannot be read as a file. The search must
    // report it as an issue and still return the hits of the other files.
    QDir().mkpath(home.userFile(Shell::zsh, QStringLiteral(".zlogin")));
    QProcessEnvironment environment = home.environment();
    // If this value were followed, .zshrc and .zlogin would be looked for elsewhere, and the zsh
    // hits and the issue expected below would be missing.
    environment.insert(QStringLiteral("ZDOTDIR"), QStringLiteral("relative/zsh")); // ignored: not absolute

    const GlobalSearch::Results results = GlobalSearch::shell(home.home(), environment);
    QStringList ids;
    for (const GlobalSearch::Hit& hit : results.hits) {
        ids.append(hit.id);
    }
    EXPECT_EQ(ids, (QStringList{QStringLiteral("shell:zsh:false:") + zshrc + QStringLiteral(":2"),
                                QStringLiteral("shell:zsh:true:") + zshrc + QStringLiteral(":1"),
                                QStringLiteral("shell:bash:false:") + home.home() + QStringLiteral("/.bashrc:1"),
                                QStringLiteral("shell:fish:false:") + fish + QStringLiteral(":1")}))
        << "zsh variables, zsh aliases, bash, fish; fish under XDG_CONFIG_HOME";
    EXPECT_EQ(results.hits.at(0).title, QStringLiteral("EDITOR"));
    EXPECT_EQ(results.hits.at(0).detail, QStringLiteral("zsh · ") + zshrc + QStringLiteral(":2"));
    const auto* target = std::get_if<GlobalSearch::Hit::ShellTarget>(&results.hits.at(1).target);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->shell, Shell::zsh);
    EXPECT_TRUE(target->variable.isAlias);
    ASSERT_EQ(results.issues.size(), 1);
    EXPECT_TRUE(results.issues.first().startsWith(home.home() + QStringLiteral("/.zlogin · ")))
        << results.issues.first().toStdString();

    CancellationToken token;
    // Cancelled before the call, so the search must throw, although the same files gave four hits
    // above.
    token.cancel();
    EXPECT_THROW(GlobalSearch::shell(home.home(), environment, token), Cancelled);
}

} // namespace
} // namespace veldmark
