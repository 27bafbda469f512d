// The search panel's tool and shell rows: the catalogue read once per panel at the first query, through the real
// launcher controller and window on a real model over a temporary store, with the catalogue given by the test.
#include "app/kit/SymbolTable.h"
#include "app/launcher/LauncherField.h"
#include "app/launcher/SearchPanel.h"
#include "app/shell/StandInSheets.h"
#include "app/shell/WindowTestSupport.h"

#include <QAccessible>
#include <QInputMethodEvent>
#include <QListView>
#include <atomic>
#include <memory>

namespace veldmark::test {
namespace {

using Shell = ShellDiagnostics::Shell;
using Row = GlobalSearchView::Row;

InstalledTool tool(const QString& name, InstalledTool::Kind kind, const QString& location) {
    InstalledTool made;
    made.name = name;
    made.kind = kind;
    made.location = location;
    return made;
}

ShellVariable declaration(const QString& name, bool alias, int line) {
    ShellVariable made;
    made.file = QStringLiteral("/home/u/.zshrc");
    made.line = line;
    made.name = name;
    made.isAlias = alias;
    return made;
}

// The catalogue the panel reads: counted, the inventory held back until released.
struct Catalogue {
    std::atomic<int> scans = 0;
    std::atomic<int> reads = 0;
    std::atomic<bool> hold = false;
    std::atomic<bool> failScan = false;
    QStringList shellIssues;
    DevelopmentInventory inventory;
    GlobalSearch::Results shell;
};

class SearchPanelCatalogue : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        m_catalogue = std::make_shared<Catalogue>();
        m_catalogue->inventory.tools = {tool(QStringLiteral("Vim"), InstalledTool::Kind::application,
                                             QStringLiteral("/usr/share/applications/vim.desktop")),
                                        tool(QStringLiteral("typescript"), InstalledTool::Kind::npm,
                                             QStringLiteral("/home/u/.npm/lib/node_modules/typescript"))};
        m_catalogue->shell.hits = {GlobalSearch::shellHit(Shell::zsh, declaration(QStringLiteral("VIMRC"), false, 1)),
                                   GlobalSearch::shellHit(Shell::zsh, declaration(QStringLiteral("vi"), true, 2))};
        launcher().setCatalogueSource(
            {[catalogue = m_catalogue](const CancellationToken& token) {
                 ++catalogue->scans;
                 while (catalogue->hold) {
                     token.throwIfCancelled();
                     QThread::msleep(2); // a held scan, as a slow disk would be; the test never waits on it
                 }
                 if (catalogue->failScan) {
                     throw Error(QStringLiteral("无法盘点已安装的工具。"));
                 }
                 return catalogue->inventory;
             },
             [catalogue = m_catalogue](const CancellationToken&) {
                 ++catalogue->reads;
                 return catalogue->shell;
             }});
        standIn(window(), {QStringLiteral("showsShell"), QStringLiteral("showsDevelopment"),
                           QStringLiteral("showsApplicationManagement")},
                &m_openings);
    }

    SearchPanel* panel() { return launcher().panel(); }
    GlobalSearchView& view() { return *panel()->view(); }
    void openPanel() {
        open();
        launcher().toggleSearch();
        ASSERT_NE(panel(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel()));
    }
    QStringList hitTitles() {
        QStringList titles;
        for (const Row& row : view().rows()) {
            if (const auto* hit = std::get_if<GlobalSearch::Hit>(&row)) {
                titles.append(hit->title);
            }
        }
        return titles;
    }

    std::shared_ptr<Catalogue> m_catalogue;
    QStringList m_openings;
};

TEST_F(SearchPanelCatalogue, TheFirstQueryReadsTheCatalogueOnceAndShellRowsShowBeforeTheInventory) {
    openPanel();
    view().setQuery(QStringLiteral("   "));
    settleEvents();
    EXPECT_EQ(m_catalogue->scans + m_catalogue->reads, 0) << "a query of spaces starts nothing";

    m_catalogue->hold = true;
    view().setQuery(QStringLiteral("vi"));
    QTRY_COMPARE(hitTitles(), (QStringList{QStringLiteral("VIMRC"), QStringLiteral("vi")}));
    EXPECT_TRUE(view().scanning()) << "the shell rows came while the inventory is still read";
    view().setQuery(QStringLiteral("vim"));
    settleEvents();
    EXPECT_EQ(m_catalogue->reads, 1) << "one load per panel";

    view().setQuery(QString());
    settleEvents();
    m_catalogue->hold = false;
    view().setQuery(QStringLiteral("vim"));
    QTRY_VERIFY(!view().scanning());
    EXPECT_EQ(m_catalogue->scans, 2) << "clearing called the load off; the next query read again";
    EXPECT_EQ(hitTitles(), (QStringList{QStringLiteral("Vim"), QStringLiteral("VIMRC")}));
    view().setQuery(QStringLiteral("typescript"));
    settleEvents();
    EXPECT_EQ(m_catalogue->scans, 2);
    EXPECT_EQ(hitTitles(), QStringList{QStringLiteral("typescript")});
}

TEST_F(SearchPanelCatalogue, ReadingProblemsAndAFailedScanAreCountedInTheFooter) {
    m_catalogue->shell.issues = {QStringLiteral("/home/u/.zlogin · 无法读取"), QStringLiteral("/home/u/.bashrc · 无法读取"),
                                 QStringLiteral("/home/u/.config/fish/config.fish · 无法读取")};
    m_catalogue->failScan = true;
    openPanel();
    view().setQuery(QStringLiteral("zsh"));
    QTRY_VERIFY(!view().scanning());
    const QStringList problems = view().problems();
    ASSERT_EQ(problems.size(), 4);
    EXPECT_EQ(problems.last(), QStringLiteral("无法盘点已安装的工具。"));
    EXPECT_EQ(hitTitles(), (QStringList{QStringLiteral("VIMRC"), QStringLiteral("vi")})) << "the shell part is used";
}

TEST_F(SearchPanelCatalogue, ToolAndShellRowsAreNamedByTitleAndDetail) {
    openPanel();
    view().setQuery(QStringLiteral("vi"));
    QTRY_VERIFY(!view().scanning() && !view().searching());
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view().list());
    ASSERT_NE(list, nullptr);
    QStringList names;
    for (int i = 0; i < view().rowCount(); ++i) {
        if (std::holds_alternative<GlobalSearch::Hit>(view().rowAt(i))) {
            QAccessibleInterface* row = list->child(i);
            ASSERT_NE(row, nullptr);
            names.append(row->text(QAccessible::Name));
        }
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Vim，应用 · /usr/share/applications/vim.desktop"),
                                  QStringLiteral("VIMRC，zsh · /home/u/.zshrc:1"),
                                  QStringLiteral("vi，zsh · /home/u/.zshrc:2")}));
}

TEST_F(SearchPanelCatalogue, RowsWriteTheHomeFolderAsATildeAndEachKindOfToolHasItsOwnSymbol) {
    using Kind = InstalledTool::Kind;
    const QString home = QDir::homePath();
    m_catalogue->inventory.tools = {
        tool(QStringLiteral("zed"), Kind::application, home + QStringLiteral("/.local/share/applications/zed.desktop")),
        tool(QStringLiteral("zx"), Kind::npm, home + QStringLiteral("/.npm-global/lib/node_modules/zx")),
        tool(QStringLiteral("zimports"), Kind::pipx, home + QStringLiteral("/.local/share/pipx/venvs/zimports")),
        tool(QStringLiteral("zstd"), Kind::homebrew, QStringLiteral("/home/linuxbrew/.linuxbrew/Cellar/zstd")),
        tool(QStringLiteral("zig"), Kind::runtime, home + QStringLiteral("/.local/bin/zig"))};
    ShellVariable variable = declaration(QStringLiteral("ZDOTDIR"), false, 3);
    variable.file = home + QStringLiteral("/.zshrc");
    m_catalogue->shell.hits = {GlobalSearch::shellHit(Shell::zsh, variable)};
    openPanel();
    view().setQuery(QStringLiteral("z"));
    QTRY_VERIFY(!view().scanning() && !view().searching());
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view().list());
    ASSERT_NE(list, nullptr);
    QHash<QString, QString> names;
    QHash<QString, QString> symbols;
    for (int i = 0; i < view().rowCount(); ++i) {
        const Row row = view().rowAt(i);
        if (const auto* hit = std::get_if<GlobalSearch::Hit>(&row)) {
            names.insert(hit->title, list->child(i)->text(QAccessible::Name));
            symbols.insert(hit->title, view().list()->model()->index(i, 0).data(GlobalSearchView::kSymbolRole).toString());
        }
    }
    EXPECT_EQ(names.value(QStringLiteral("zx")), QStringLiteral("zx，npm 全局包 · ~/.npm-global/lib/node_modules/zx"));
    EXPECT_EQ(names.value(QStringLiteral("ZDOTDIR")), QStringLiteral("ZDOTDIR，zsh · ~/.zshrc:3"));
    EXPECT_EQ(names.value(QStringLiteral("zstd")), QStringLiteral("zstd，Homebrew · /home/linuxbrew/.linuxbrew/Cellar/zstd"));
    QSet<QString> distinct;
    for (const QString& title : {QStringLiteral("zed"), QStringLiteral("zx"), QStringLiteral("zimports"),
                                 QStringLiteral("zstd"), QStringLiteral("zig")}) {
        SCOPED_TRACE(title.toStdString());
        EXPECT_TRUE(SymbolTable::resolvesFromTheme(symbols.value(title))) << symbols.value(title).toStdString();
        distinct.insert(symbols.value(title));
    }
    EXPECT_EQ(distinct.size(), 5) << "one glyph per kind of tool";
}

TEST_F(SearchPanelCatalogue, ChoosingAShellOrToolRowOpensItsSheetOnIt) {
    struct Case {
        const char* name;
        QString query;
        QString sheet;
    };
    const QList<Case> cases{
        {"a shell variable", QStringLiteral("vimrc zsh"), QStringLiteral("showsShell")},
        {"an application", QStringLiteral("Vim 应用"), QStringLiteral("showsApplicationManagement")},
        {"a package", QStringLiteral("typescript"), QStringLiteral("showsDevelopment")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_openings.clear();
        openPanel();
        view().setQuery(c.query);
        QTRY_VERIFY(!view().scanning() && !view().searching());
        // The first catalogue row.
        int target = -1;
        for (int i = 0; i < view().rowCount(); ++i) {
            if (std::holds_alternative<GlobalSearch::Hit>(view().rowAt(i))) {
                target = i;
                break;
            }
        }
        ASSERT_GE(target, 0);
        for (int i = 0; i < target; ++i) {
            QTest::keyClick(view().field(), Qt::Key_Down);
        }
        if (target == 0) {
            view().select(GlobalSearchView::rowID(view().rowAt(0)));
        }
        QTest::keyClick(view().field(), Qt::Key_Return);
        settleEvents();
        EXPECT_EQ(m_openings, QStringList{c.sheet});
        if (c.sheet == QStringLiteral("showsShell")) {
            ASSERT_TRUE(state().searchShell);
            EXPECT_EQ(state().searchShell->second.name, QStringLiteral("VIMRC"));
        } else {
            ASSERT_TRUE(state().searchTool);
        }
        if (QDialog* shown = window().sheets().current()) {
            shown->reject();
        }
        settleEvents();
    }
}

} // namespace
} // namespace veldmark::test
