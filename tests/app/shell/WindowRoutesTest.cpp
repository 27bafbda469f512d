// Typed commands of the browser's search field and global-search hits, on a real model over scanned folders.
#include "app/shell/StandInSheets.h"
#include "app/shell/WindowTestSupport.h"
#include "engine/store/SqliteDatabase.h"

#include <QDir>

namespace veldmark::test {
namespace {

using Destination = LauncherController::Destination;
using Hit = GlobalSearch::Hit;

class WindowRoutes : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        standIn(window(),
                {QStringLiteral("showsArchive"), QStringLiteral("showsShell"),
                 QStringLiteral("showsDeepSeek"), QStringLiteral("showsDevelopment"),
                 QStringLiteral("showsApplicationManagement")},
                &m_openings);
    }

    // Closes whatever sheet is up, as the user would.
    void closeSheet() {
        if (QDialog* open = window().sheets().current()) {
            open->reject();
        }
        settleEvents();
    }

    // The entry at `relativePath` in the selected folder's snapshot.
    FileEntry entryAt(const QString& relativePath) {
        const std::optional<FileInventory> snapshot = model().inventory();
        for (const FileEntry& entry : snapshot ? snapshot->entries() : FileInventory::Entries()) {
            if (entry.relativePath == relativePath) {
                return entry;
            }
        }
        ADD_FAILURE() << "no entry " << relativePath.toStdString();
        return {};
    }

    static Hit hit(Hit::Target target) {
        return Hit{QStringLiteral("hit"), QStringLiteral("title"), {}, target};
    }

    QStringList m_openings;
};

TEST_F(WindowRoutes, TypedTextBecomesFiltersADiagnosisOrStaysASearch) {
    open();
    addScanned(QStringLiteral("docs"));
    struct Case {
        const char* name;
        const char* text;
        const char* query; // what the search field holds afterwards
        InventoryFileFilters::Kind kind = InventoryFileFilters::Kind::any;
        InventoryFileFilters::Sort sort = InventoryFileFilters::Sort::path;
        const char* command = nullptr; // the diagnosis opened, if any
    };
    const QList<Case> cases{
        {"a phrase read as filters", "excel 预算", "预算", InventoryFileFilters::Kind::sheet},
        {"a sort-only phrase", "最近修改的设计稿", "设计稿", InventoryFileFilters::Kind::any,
         InventoryFileFilters::Sort::newest},
        {"诊断 and a name", "诊断 git", "诊断 git", {}, {}, "git"},
        {"解释 and more words", "  解释 git status ", "  解释 git status ", {}, {}, "git"},
        {"a name beginning with a digit", "诊断 7zip", "诊断 7zip", {}, {}, "7zip"},
        {"解释 alone", "解释", "解释"},
        {"解释 followed by spaces", "解释   ", "解释   "},
        {"a name beginning with a minus sign", "诊断 -rf", "诊断 -rf"},
        {"a name holding a slash", "诊断 bin/sh", "诊断 bin/sh"},
        {"an ordinary query", "季度报告", "季度报告"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window().change([](WindowState& state) {
            state.showsOverview = false;
            state.shellCommand = QStringLiteral("node");
            state.opensShellDiagnosis = false;
        });
        model().setFileFilters(InventoryFileFilters{});
        model().setQuery(QString::fromUtf8(c.text));
        settleEvents();
        m_openings.clear();

        window().routeQuery();
        settleEvents();
        EXPECT_EQ(model().query(), QString::fromUtf8(c.query));
        EXPECT_EQ(model().fileFilters().kind, c.kind);
        EXPECT_EQ(model().fileFilters().sort, c.sort);
        EXPECT_FALSE(state().opensArchiveAfterSearch);
        if (c.command) {
            EXPECT_EQ(state().shellCommand, QString::fromUtf8(c.command));
            EXPECT_TRUE(state().opensShellDiagnosis);
            EXPECT_TRUE(state().showsOverview) << "the diagnosis opens over the home face";
            EXPECT_EQ(m_openings, QStringList{QStringLiteral("showsShell")});
        } else {
            EXPECT_EQ(state().shellCommand, QStringLiteral("node"));
            EXPECT_FALSE(state().showsOverview);
            EXPECT_TRUE(m_openings.isEmpty());
        }
        closeSheet();
        m_clock->advance(0.14);
        ASSERT_TRUE(settle());
    }
}

TEST_F(WindowRoutes, TidyingOpensTheArchiveOnceItsSearchHasRun) {
    open();
    model().setQuery(QStringLiteral("整理"));
    window().routeQuery();
    settleEvents();
    EXPECT_EQ(model().query(), QStringLiteral("整理")) << "without a snapshot it is an ordinary query";
    EXPECT_FALSE(state().opensArchiveAfterSearch);

    addScanned(QStringLiteral("docs"));
    model().setQuery(QStringLiteral(" 整理 "));
    window().routeQuery();
    EXPECT_EQ(model().query(), QString());
    EXPECT_TRUE(state().opensArchiveAfterSearch);
    EXPECT_TRUE(model().searching()) << "the search runs at once";
    EXPECT_FALSE(state().showsArchive);
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_openings, QStringList{QStringLiteral("showsArchive")});
    EXPECT_FALSE(state().opensArchiveAfterSearch);
    closeSheet();

    // The flag lasts until that one search ends; a later search opens nothing.
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_openings.size(), 1);
}

TEST_F(WindowRoutes, TidyingOpensNoArchiveWhileTheStoreReportsAnError) {
    open();
    const QUuid id = addScanned(QStringLiteral("docs"));
    const QString database = *model().databaseURL();
    window().close();
    m_window.reset();
    m_launcher.reset();
    // A row the store cannot read is reported as a storage error when it opens.
    SqliteDatabase(database, SqliteDatabase::Mode::readWriteCreate)
        .execute("INSERT INTO inventory_source(id, payload) VALUES ('broken', x'7b7d')");
    m_launcher = std::make_unique<LauncherController>(
        LauncherController::ModelServices{m_locator, m_clock, m_monitors.factory()});
    m_window = std::make_unique<MainWindow>(*m_launcher);
    standIn(window(), {QStringLiteral("showsArchive")}, &m_openings);
    open();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(model().storageError());
    ASSERT_EQ(model().sourceID(), id);

    model().setQuery(QStringLiteral("整理"));
    window().routeQuery();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(state().opensArchiveAfterSearch) << "the flag ends with the search either way";
    EXPECT_FALSE(state().showsArchive);
    EXPECT_FALSE(m_openings.contains(QStringLiteral("showsArchive")));
}

TEST_F(WindowRoutes, AFileHitShowsTheFileInItsFolderOrHandsItToTheAssistant) {
    open();
    const QString folder = path(QStringLiteral("photos/2024"));
    makeFiles(folder, 2);
    const QUuid photos = addScanned(QStringLiteral("photos"), 1);
    model().openFolder(QStringLiteral("2024"));
    ASSERT_TRUE(settle());
    const FileEntry inner = entryAt(QStringLiteral("2024/f0001.txt"));
    addScanned(QStringLiteral("docs"));

    // Through the launcher, as the search panel sends it.
    launcher().show(Destination::Result{hit(Hit::FileTarget{photos, inner}), false});
    settleEvents();
    EXPECT_EQ(model().sourceID(), photos);
    EXPECT_FALSE(state().showsOverview);
    EXPECT_EQ(model().folder(), QStringLiteral("2024"));
    EXPECT_EQ(model().selection(), inner.url);
    EXPECT_TRUE(m_openings.isEmpty());
    ASSERT_TRUE(settle());

    // With the assistant: the face stays, only the assistant opens about the file.
    window().change([](WindowState& state) { state.showsOverview = true; });
    const QUuid docs = model().sources().last().id;
    model().setSourceID(docs);
    ASSERT_TRUE(settle());
    window().openSearchResult(hit(Hit::FileTarget{photos, inner}), true);
    settleEvents();
    EXPECT_EQ(model().sourceID(), photos);
    EXPECT_TRUE(state().showsOverview);
    ASSERT_TRUE(state().searchFile);
    EXPECT_EQ(state().searchFile->url, inner.url);
    EXPECT_EQ(m_openings, QStringList{QStringLiteral("showsDeepSeek")});
    closeSheet();
    EXPECT_FALSE(state().searchFile) << "closing the assistant forgets the file";
}

TEST_F(WindowRoutes, HitsThatLeadNowhereChangeNothing) {
    open();
    const QUuid gone = addScanned(QStringLiteral("gone"));
    const FileEntry ofGone = model().inventory()->entries().first();
    const QUuid docs = addScanned(QStringLiteral("docs"));
    FileEntry removed = model().inventory()->entries().first();
    ASSERT_TRUE(QFile::remove(removed.url));
    model().startScan(docs);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(QDir(path(QStringLiteral("gone"))).removeRecursively());
    model().startScan(gone);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(model().sourceErrors().contains(gone));
    model().setSourceID(docs);
    ASSERT_TRUE(settle());

    struct Case {
        const char* name;
        Hit::Target target;
        bool withAI;
    };
    const QList<Case> cases{
        {"a file of a folder with an error", Hit::FileTarget{gone, ofGone}, false},
        {"the same with the assistant", Hit::FileTarget{gone, ofGone}, true},
        {"a file no longer in the snapshot", Hit::FileTarget{docs, removed}, false},
        {"an unknown folder", Hit::FileTarget{QUuid::createUuid(), removed}, true},
        {"a collection the folder does not have", Hit::CollectionTarget{docs, QStringLiteral("无此合集")},
         false},
        {"a project of a folder with an error", Hit::ProjectTarget{gone, QStringLiteral(".")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window().openSearchResult(hit(c.target), c.withAI);
        settleEvents();
        EXPECT_EQ(model().sourceID(), docs);
        EXPECT_TRUE(state().showsOverview);
        EXPECT_FALSE(state().searchFile);
        EXPECT_FALSE(state().searchProject);
        EXPECT_EQ(model().collection(), QString());
        EXPECT_TRUE(m_openings.isEmpty());
    }
}

TEST_F(WindowRoutes, CollectionAndProjectHitsSelectTheirFolderFirst) {
    open();
    const QUuid docs = addScanned(QStringLiteral("docs"));
    model().createEmptyCollection(QStringLiteral("季度"), docs);
    const QUuid other = addScanned(QStringLiteral("other"));
    model().setQuery(QStringLiteral("f0"));
    model().setFileType(QStringLiteral("txt"));
    settleEvents();

    window().openSearchResult(hit(Hit::CollectionTarget{docs, QStringLiteral("季度")}), true);
    settleEvents();
    EXPECT_EQ(model().sourceID(), docs);
    EXPECT_EQ(model().collection(), QStringLiteral("季度"));
    EXPECT_FALSE(state().showsOverview);
    EXPECT_TRUE(m_openings.isEmpty()) << "the assistant flag matters for files only";
    ASSERT_TRUE(settle());

    InventoryFileFilters largest;
    largest.sort = InventoryFileFilters::Sort::largest;
    model().setFileFilters(largest);
    model().setQuery(QStringLiteral("f0"));
    window().openSearchResult(hit(Hit::ProjectTarget{other, QStringLiteral("app")}), false);
    settleEvents();
    EXPECT_EQ(model().sourceID(), other);
    EXPECT_EQ(model().query(), QString());
    EXPECT_EQ(model().fileFilters(), InventoryFileFilters{});
    EXPECT_EQ(model().project(), QStringLiteral("app"));
    EXPECT_TRUE(state().searchProject);
    EXPECT_EQ(m_openings, QStringList{QStringLiteral("showsDevelopment")});
    closeSheet();
    EXPECT_FALSE(state().searchProject) << "a later opening from the tool list is not on the project";
}

TEST_F(WindowRoutes, ToolAndShellHitsOpenTheirSheetsOnThem) {
    open();
    InstalledTool application;
    application.name = QStringLiteral("Vim");
    application.location = QStringLiteral("/usr/share/applications/org.vim.Vim.desktop");
    InstalledTool package = application;
    package.kind = InstalledTool::Kind::npm;
    package.name = QStringLiteral("typescript");
    ShellVariable alias;
    alias.file = path(QStringLiteral(".bashrc"));
    alias.line = 3;
    alias.name = QStringLiteral("ll");
    alias.isAlias = true;
    struct Case {
        const char* name;
        Hit::Target target;
        QString sheet;
    };
    const QList<Case> cases{
        {"an application", Hit::ToolTarget{application}, QStringLiteral("showsApplicationManagement")},
        {"a package", Hit::ToolTarget{package}, QStringLiteral("showsDevelopment")},
        {"a shell alias", Hit::ShellTarget{ShellDiagnostics::Shell::bash, alias},
         QStringLiteral("showsShell")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_openings.clear();
        window().change([](WindowState& state) { state.opensShellDiagnosis = true; });
        window().openSearchResult(hit(c.target), false);
        settleEvents();
        EXPECT_EQ(m_openings, QStringList{c.sheet});
        if (const auto* tool = std::get_if<Hit::ToolTarget>(&c.target)) {
            EXPECT_EQ(state().searchTool, tool->tool);
        } else {
            ASSERT_TRUE(state().searchShell);
            EXPECT_EQ(state().searchShell->first, ShellDiagnostics::Shell::bash);
            EXPECT_EQ(state().searchShell->second, alias);
            EXPECT_FALSE(state().opensShellDiagnosis);
        }
        closeSheet();
        EXPECT_FALSE(state().searchTool) << "closing forgets the hand-over";
        EXPECT_FALSE(state().searchShell);
    }
}

} // namespace
} // namespace veldmark::test
