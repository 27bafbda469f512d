// The development sheet and the application-management sheet over a fixture machine, a real model over a
// temporary store with a scanned folder, and temporary settings: opening on a searched tool, the sidebar's
// counts, the application folders, filters, an application's data folders, launching an application and
// setting a dependency folder aside with its journal record.
#include "app/development/ApplicationStorageSection.h"
#include "app/development/DevelopmentOverview.h"
#include "app/development/DevelopmentSectionHeader.h"
#include "app/development/DevelopmentView.h"
#include "app/development/ToolBrowser.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitMenuButton.h"
#include "app/kit/KitTestSupport.h"
#include "app/kit/KitWidgets.h"
#include "app/model/Settings.h"
#include "engine/core/FileSystem.h"
#include "engine/history/OperationJournal.h"
#include "support/FixtureMachine.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

namespace veldmark::test {
namespace {

using Kind = InstalledTool::Kind;
using Section = WorkspaceSection;

// Opens the development and application-management sheets over a prepared machine and checks the
// view's state, its widgets, the settings and the journal after each action. SetUp lays out two
// applications, two npm packages and two runtimes; open builds the view from them, and idle waits
// for background work to finish. A test first arranges files and settings, then opens the view and
// waits, because a scan can only find what is already there. Actions go through clicks, keys or
// the view's own methods, and listedNames applies the listing rules to the resulting state.
// TearDown destroys the view before it waits for the thread pool. DependencyCleanupTest builds on
// the same fixture with a project whose dependencies can be set aside.
class DevelopmentViewTest : public KitWidgetTest {
protected:
    void SetUp() override {
        KitWidgetTest::SetUp();
        openStore();
        // Makes the folder exist with something in it before it is added as a source.
        writeFile(path(QStringLiteral("home/projects/readme.md")), "x");
        m_source = addSource(path(QStringLiteral("home/projects")));

        m_applications = m.system(QStringLiteral("/usr/share/applications"));
        m.desktopEntry(m_applications + QStringLiteral("/org.example.Viewer.desktop"),
                       FixtureMachine::desktopEntryText(QStringLiteral("Viewer")));
        m.desktopEntry(m_applications + QStringLiteral("/org.example.Editor.desktop"),
                       FixtureMachine::desktopEntryText(QStringLiteral("Editor")));
        const QString local = m.system(QStringLiteral("/usr/local"));
        // Two packages here and two runtimes below: with two listed, neither section selects a
        // tool on its own, and both sidebar counts are 2.
        for (const char* name : {"typescript", "eslint"}) {
            m.npmPackage(local, QString::fromLatin1(name),
                         QJsonObject{{QStringLiteral("name"), QString::fromLatin1(name)},
                                     {QStringLiteral("version"), QStringLiteral("5.4.5")}});
        }
        m.command(m.system(QStringLiteral("/usr/bin")), QStringLiteral("python3"));
        m.command(m.system(QStringLiteral("/usr/bin")), QStringLiteral("perl"));
    }

    void TearDown() override {
        // The view goes first, so that nothing still running can report to it. The pool is then
        // drained before the base class takes the fixture down, because a scan may still be
        // reading its files.
        m_view.reset();
        QThreadPool::globalInstance()->waitForDone();
        KitWidgetTest::TearDown();
    }

    // Replaces m_view, so a reference from an earlier call is no longer valid afterwards. With
    // `manages` false this is the development sheet, with true the application-management sheet.
    DevelopmentView& open(bool manages = false, const std::optional<InstalledTool>& target = std::nullopt,
                          std::function<void(const QString&)> diagnose = {}) {
        DevelopmentView::Inputs inputs;
        inputs.managesLocalApplications = manages;
        inputs.searchTarget = target;
        inputs.machine = m.machine();
        // Only a path: nothing is created here, so a test can put something else in its place
        // before the first record is written.
        inputs.journal = path(QStringLiteral("data/.operation-history"));
        inputs.workspace = &m_workspace;
        inputs.diagnoseCommand = std::move(diagnose);
        inputs.docker = DockerStorage::Setup{}; // no docker tool anywhere
        // Without a scanned source the list of sources stays empty.
        if (const std::optional<InventorySource> source = model().source()) {
            inputs.sources = {*source};
        }
        m_view = std::make_unique<DevelopmentView>(std::move(inputs));
        // Answers in place of a folder dialog. It reads m_chosen at the moment of the call, so a
        // test sets the answer before it clicks; no value means that the dialog was cancelled.
        m_view->setFolderChooser([this](QWidget*, const QString& start, const QString& prompt) {
            m_chooserStarts.append(start);
            m_chooserPrompts.append(prompt);
            return m_chosen;
        });
        m_view->resize(1000, 640);
        m_view->show();
        return *m_view;
    }

    // qWaitFor keeps processing events, which results coming back from worker threads need in
    // order to arrive. After 20 seconds it gives up and returns false, so callers wrap it in
    // ASSERT_TRUE.
    bool idle() {
        return QTest::qWaitFor([this] { return !m_view->isWorking(); }, 20000);
    }

    // The inventory's tool named `name`, from a scan of the fixture machine as the sheet makes it.
    InstalledTool machineTool(const QString& name, Kind kind) {
        // A scan of its own, so that a test has a tool and its id before any view exists. The
        // application folder is passed directly and does not have to be in the settings.
        const DevelopmentInventory inventory =
            DevelopmentInventory::scanLocal(m.home(), QStringList{m_applications}, CancellationToken::none(),
                                            m.machine());
        for (const InstalledTool& tool : inventory.tools) {
            // Matches the beginning of the name together with the kind and takes the first hit in
            // inventory order.
            if (tool.name.startsWith(name) && tool.kind == kind) {
                return tool;
            }
        }
        // ASSERT_ macros cannot be used in a function that returns a value, so the failure is
        // recorded and an empty tool is returned.
        ADD_FAILURE() << "no tool " << name.toStdString();
        return {};
    }

    // Computed from the state by the same rules that the sheet follows, not read from the list
    // widget.
    QStringList listedNames() const {
        QStringList names;
        for (const InstalledTool& tool : DevelopmentRules::listedTools(m_view->state())) {
            names.append(tool.name);
        }
        return names;
    }

    // Searches the whole widget tree by object name and returns null when nothing matches, so
    // callers that may miss test the pointer first.
    template <typename T>
    T* child(const QString& name) const {
        return m_view->findChild<T*>(name);
    }

    FixtureMachine m;
    QString m_applications;
    QUuid m_source;
    RecordingWorkspace m_workspace;
    std::unique_ptr<DevelopmentView> m_view;
    std::optional<QString> m_chosen;
    QStringList m_chooserStarts;
    QStringList m_chooserPrompts;
};

TEST_F(DevelopmentViewTest, ASearchedPackageOpensThePackagesAndIsSelectedAfterTheScan) {
    const InstalledTool typescript = machineTool(QStringLiteral("typescript"), Kind::npm);
    DevelopmentView& view = open(false, typescript);
    // Read before idle(): the section follows from the target's kind, npm, while the selection has
    // to wait until the scan has found the tool.
    EXPECT_EQ(view.state().section, Section::packages) << "the section comes before the scan";
    ASSERT_TRUE(idle());
    EXPECT_EQ(view.state().selection, typescript.id());
    const QListView* list = view.browser()->list();
    ASSERT_TRUE(list->currentIndex().isValid());
    EXPECT_TRUE(list->currentIndex().data(Qt::AccessibleTextRole).toString().startsWith(QStringLiteral("typescript")));
    // Two packages and two runtimes make 4. The two desktop entries exist, but the settings name
    // no folder to look for them in.
    EXPECT_EQ(view.state().inventory->tools.size(), 4) << "no application folder named: no applications";

    // Managing: a searched application is selected, and the sheet has no sections to change.
    m_view.reset();
    const InstalledTool viewer = machineTool(QStringLiteral("Viewer"), Kind::application);
    DevelopmentView& managing = open(true, viewer);
    ASSERT_TRUE(idle());
    // The section is not moved to the applications for the searched tool; in this role they are
    // listed whatever the section is.
    EXPECT_EQ(managing.state().section, Section::overview);
    EXPECT_EQ(managing.state().selection, viewer.id());
    // Both are found without a folder in the settings, unlike in the development sheet above. They
    // come in name order, though Viewer was created first.
    EXPECT_EQ(listedNames(), (QStringList{QStringLiteral("Editor"), QStringLiteral("Viewer")}));
    // The sidebar does not exist at all in this sheet, whereas the button for adding a folder
    // exists and is hidden.
    EXPECT_FALSE(managing.findChild<QListView*>(DevelopmentView::kSidebarName));
    EXPECT_FALSE(child<QWidget>(DevelopmentSectionHeader::kAddFolderName)->isVisible())
        << "the application-management sheet has no folder commands";
}

TEST_F(DevelopmentViewTest, CountsFollowTheFirstScanAndOneListedToolSelectsItself) {
    DevelopmentView& view = open();
    auto* sidebar = child<QListView>(DevelopmentView::kSidebarName);
    ASSERT_TRUE(sidebar);
    // The rows follow the values of WorkspaceSection, so a section cast to int is its row. The
    // same index is read again after the scan, which relies on the model keeping its rows.
    const QModelIndex packages = sidebar->model()->index(int(Section::packages), 0);
    // The count is under Qt::UserRole + 2, and an invalid value stands for no count. This has to
    // be read before idle(), while the first scan is unfinished.
    EXPECT_FALSE(packages.data(Qt::UserRole + 2).isValid()) << "no count before the first scan";
    ASSERT_TRUE(idle());
    EXPECT_EQ(packages.data(Qt::UserRole + 2).toInt(), 2);
    EXPECT_EQ(sidebar->model()->index(int(Section::runtimes), 0).data(Qt::UserRole + 2).toInt(), 2);
    EXPECT_TRUE(sidebar->model()->index(int(Section::background), 0).flags().testFlag(Qt::ItemIsEnabled));

    // The overview's link opens its section.
    QTest::mouseClick(view.overview()->link(Section::runtimes), Qt::LeftButton, {}, QPoint(200, 10));
    EXPECT_EQ(view.state().section, Section::runtimes);
    EXPECT_TRUE(view.overview()->link(Section::background)->isEnabled());
    EXPECT_FALSE(view.state().selection) << "two runtimes: none selected";

    // The keys go to the line edit inside the search field. The query narrows the two runtimes to
    // perl, and a single listed tool selects itself and brings up its detail.
    QTest::keyClicks(view.browser()->searchField()->findChild<QLineEdit*>(), QStringLiteral("perl"));
    EXPECT_EQ(view.state().query, QStringLiteral("perl"));
    ASSERT_EQ(listedNames(), QStringList{QStringLiteral("perl")});
    EXPECT_EQ(view.state().selection, DevelopmentRules::listedTools(view.state()).first().id());
    EXPECT_TRUE(view.browser()->detail() && view.browser()->detail()->isVisible());
    EXPECT_EQ(child<KitLabel>(ToolBrowser::kCountName)->fullText(), QStringLiteral("1 项"));
}

TEST_F(DevelopmentViewTest, ApplicationFoldersAreStoredOnceCanonicallyAndRescan) {
    DevelopmentView& view = open();
    ASSERT_TRUE(idle());
    view.showSection(Section::applications);
    auto* empty = child<InventoryEmptyState>(ToolBrowser::kEmptyName);
    ASSERT_TRUE(empty->isVisible());
    // The text tells this case from filters that match nothing, which another test covers: here no
    // folder has been added yet.
    EXPECT_EQ(empty->findChild<KitLabel*>()->fullText(), QStringLiteral("尚未添加应用目录"));
    auto* add = child<KitButton>(ToolBrowser::kEmptyAddFolderName);
    ASSERT_TRUE(add->isVisible());

    // A link to the folder: its target is what is stored.
    const QString real = FileSystem::realPath(m_applications);
    m_chosen = m.link(m_applications, m.home(QStringLiteral("apps-link")));
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(m_chooserPrompts, QStringList{QStringLiteral("添加目录")});
    // Compared with the resolved path, because neither the link nor an unresolved form of the
    // folder may end up in the settings.
    EXPECT_EQ(DevelopmentRules::applicationFolders(Settings::shared().developmentApplicationFolders()),
              QStringList{real});
    // The revision goes up by one with each folder change that causes a new scan: 1 after this
    // addition, still 1 after the duplicate, 2 after the removal and still 2 after the cancelled
    // dialog.
    EXPECT_EQ(view.state().revision, 1);
    ASSERT_TRUE(idle());
    EXPECT_EQ(listedNames(), (QStringList{QStringLiteral("Editor"), QStringLiteral("Viewer")}));
    auto* menu = child<KitMenuButton>(DevelopmentSectionHeader::kFoldersName);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->text(), QStringLiteral("应用目录（1）"));

    // The same folder again, by its own path: nothing changes, nothing rescans.
    view.select(DevelopmentRules::listedTools(view.state()).first().id());
    const QByteArray stored = Settings::shared().developmentApplicationFolders();
    // The same folder spelt with a trailing slash, so comparing the plain text would take it for a
    // new one.
    m_chosen = real + QStringLiteral("/");
    QTest::mouseClick(child<KitButton>(DevelopmentSectionHeader::kAddFolderName), Qt::LeftButton);
    EXPECT_EQ(view.state().revision, 1);
    // A kept selection is a further sign that nothing was scanned again; the removal below clears
    // it.
    EXPECT_TRUE(view.state().selection);
    EXPECT_EQ(Settings::shared().developmentApplicationFolders(), stored);

    // Removing it stores an empty list and rescans.
    QMenu* folder = view.sectionHeader()->foldersMenu()->actions().first()->menu();
    ASSERT_TRUE(folder);
    // Action 0 reveals the folder and action 1 removes it; the two triggers below go by these
    // positions.
    ASSERT_EQ(folder->actions().size(), 2);
    folder->actions().at(0)->trigger();
    EXPECT_EQ(m_workspace.revealed, QList<QStringList>{QStringList{real}});
    folder->actions().at(1)->trigger();
    // Removing the last folder stores an empty JSON array and not empty bytes.
    EXPECT_EQ(Settings::shared().developmentApplicationFolders(), QByteArray("[]"));
    EXPECT_FALSE(view.state().selection);
    EXPECT_EQ(view.state().revision, 2);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(listedNames().isEmpty());

    // A cancelled panel changes nothing.
    m_chosen.reset();
    view.addApplicationFolder();
    EXPECT_EQ(view.state().revision, 2);
}

TEST_F(DevelopmentViewTest, AFolderAddedWhileScanningLeavesLoadingToTheNewScan) {
    DevelopmentView& view = open();
    view.showSection(Section::applications);
    // The folder must be added while the first scan is under way, so the test waits for loading to
    // begin and not for it to end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.state().loading; }, 5000));
    view.saveApplicationFolders({m_applications});
    // From here two scans can overlap. The end of the older one must not clear the loading flag or
    // enable the rescan button while the newer one still runs.
    EXPECT_TRUE(view.state().loading);
    EXPECT_FALSE(child<KitButton>(DevelopmentSectionHeader::kRescanName)->isEnabled());
    ASSERT_TRUE(idle());
    EXPECT_FALSE(view.state().loading);
    // The first scan started with no folder and would give an empty list. Two applications show
    // that its result did not replace the later one.
    EXPECT_EQ(listedNames().size(), 2) << "the later scan's inventory is the one shown";
    EXPECT_TRUE(child<KitButton>(DevelopmentSectionHeader::kRescanName)->isEnabled());
}

TEST_F(DevelopmentViewTest, FiltersThatLeaveNothingOfferToClearThem) {
    DevelopmentView& view = open();
    ASSERT_TRUE(idle());
    view.showSection(Section::packages);
    // The fixture has only npm packages, so this channel leaves the list empty.
    view.setKind(Kind::pipx);
    // The pointer is used again after the filters change, which relies on the browser hiding and
    // showing one widget instead of making a new one.
    auto* empty = child<InventoryEmptyState>(ToolBrowser::kEmptyName);
    ASSERT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->findChild<KitLabel*>()->fullText(), QStringLiteral("没有匹配的条目"));
    view.setKind(std::nullopt);
    view.setQuery(QStringLiteral("   "));
    EXPECT_FALSE(empty->isVisible()) << "blanks filter nothing";
    view.setQuery(QStringLiteral("nothing-like-this"));
    auto* clear = child<KitButton>(ToolBrowser::kClearFiltersName);
    ASSERT_TRUE(clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(view.state().query.isEmpty());
    EXPECT_FALSE(view.state().kind);
    EXPECT_EQ(listedNames().size(), 2);
    // The search field has to be emptied along with the state, or it would show a query that no
    // longer applies.
    EXPECT_TRUE(view.browser()->searchField()->text().isEmpty());
}

TEST_F(DevelopmentViewTest, StorageIsMeasuredForTheLastSelectedApplicationOnly) {
    // The data folders are named like the desktop entries without their .desktop ending, which is
    // what ties them to the two applications.
    const QString viewerData = m.folder(m.home(QStringLiteral(".local/share/org.example.Viewer")));
    writeFile(viewerData + QStringLiteral("/settings.json"), "{}");
    const QString editorCache = m.folder(m.home(QStringLiteral(".cache/org.example.Editor")));
    writeFile(editorCache + QStringLiteral("/a.bin"), QByteArray(4000, 'a'));
    // A hard link gives one file two paths, which the section reports through its note on shared
    // files.
    ASSERT_EQ(::link(FileSystem::encode(editorCache + QStringLiteral("/a.bin")).constData(),
                     FileSystem::encode(editorCache + QStringLiteral("/b.bin")).constData()),
              0);
    // Stored before the view is opened, so that its first scan already finds both applications.
    Settings::shared().setDevelopmentApplicationFolders(DevelopmentRules::encodeApplicationFolders({m_applications}));
    DevelopmentView& view = open();
    ASSERT_TRUE(idle());

    // A package starts nothing.
    view.showSection(Section::packages);
    view.select(DevelopmentRules::listedTools(view.state()).first().id());
    // Checked without waiting: a measurement started by the selection would show here as work in
    // progress.
    EXPECT_FALSE(view.isWorking());
    EXPECT_FALSE(view.state().applicationStorage);
    EXPECT_FALSE(view.state().storageError);

    view.showSection(Section::applications);
    const QList<InstalledTool> applications = DevelopmentRules::listedTools(view.state());
    ASSERT_EQ(applications.size(), 2);
    // Viewer is selected and then Editor with no event loop in between, so a result for Viewer can
    // only arrive once Editor is the selected application.
    view.select(applications.at(1).id()); // Viewer
    view.select(applications.at(0).id()); // Editor, at once
    EXPECT_FALSE(view.state().applicationStorage) << "cleared at once";
    ASSERT_TRUE(view.browser()->detail()->findChild<QWidget*>(ApplicationStorageSection::kProgressName));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(view.state().applicationStorage);
    // Viewer has a data folder of its own, so its result would not look like this one. A single
    // entry with Editor's cache shows that the earlier measurement was dropped.
    ASSERT_EQ(view.state().applicationStorage->size(), 1);
    EXPECT_EQ(view.state().applicationStorage->first().directory, FileSystem::realPath(editorCache));
    EXPECT_EQ(view.state().applicationStorage->first().kind, ApplicationStorage::Kind::cache);
    EXPECT_TRUE(view.browser()->detail()->findChild<QWidget*>(ApplicationStorageSection::kSharedName))
        << "two paths of one file";
    // Everything in the cache could be read, so the note on partial figures must be absent.
    EXPECT_FALSE(view.browser()->detail()->findChild<QWidget*>(ApplicationStorageSection::kPartialName));
}

// Builds the section directly from its inputs, with no view or scan. An error shows the error and
// no progress, an empty list shows the note that nothing was found, and a filled list shows its
// folders with their warnings.
TEST(ApplicationStorageSectionTest, ShowsTheErrorTheEmptyListOrEachFolderWithItsFigures) {
    ApplicationStorage partial;
    partial.directory = QStringLiteral("/home/u/.local/share/org.example.App");
    partial.kind = ApplicationStorage::Kind::support;
    partial.usage.logicalBytes = 2'000'000;
    partial.usage.allocatedBytes = 2'097'152;
    // A single unreadable path makes the figures partial and is the 1 in the expected warning.
    partial.usage.issues = {ScanIssue{QStringLiteral("/home/u/.local/share/org.example.App/locked"), QStringLiteral("权限不够")}};
    const ApplicationStorageSection failed(std::nullopt, QStringLiteral("无法读取应用元数据"), nullptr);
    EXPECT_TRUE(failed.findChild<QWidget*>(ApplicationStorageSection::kErrorName));
    EXPECT_FALSE(failed.findChild<QWidget*>(ApplicationStorageSection::kProgressName));
    const ApplicationStorageSection none(QList<ApplicationStorage>{}, std::nullopt, nullptr);
    EXPECT_TRUE(none.findChild<QWidget*>(ApplicationStorageSection::kNoneName));
    const ApplicationStorageSection shown(QList<ApplicationStorage>{partial}, std::nullopt, nullptr);
    auto* warning = shown.findChild<KitLabel*>(ApplicationStorageSection::kPartialName);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->fullText(), QStringLiteral("部分统计 · 1 项无法读取"));
    EXPECT_FALSE(shown.findChild<QWidget*>(ApplicationStorageSection::kSharedName)) << "no hard links";
    EXPECT_EQ(ApplicationStorageSection::label(ApplicationStorage::Kind::database), QStringLiteral("可能包含数据库"));
}

TEST_F(DevelopmentViewTest, OpenApplicationStartsTheDesktopEntry) {
    // The desktop entry below names this script in its Exec line, so a recorded run shows that the
    // entry was really started.
    const QString script = m.command(m.home(QStringLiteral("bin")), QStringLiteral("launched"));
    const QString entry = m.desktopEntry(
        m.system(QStringLiteral("/usr/share/applications/org.example.Marker.desktop")),
        QStringLiteral("[Desktop Entry]\nType=Application\nName=Marker\nExec=%1\n").arg(script).toUtf8());
    m.bundle(m.system(QStringLiteral("/usr/share/applications")), QStringLiteral("Tool.app"),
             {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.example.Tool")},
              {QStringLiteral("CFBundleName"), QStringLiteral("Tool")}});
    // The managing role lists the applications of the system folder without a folder in the
    // settings.
    DevelopmentView& view = open(true);
    ASSERT_TRUE(idle());
    // The loop runs over a list of its own, so changing the selection inside it does not disturb
    // the iteration.
    for (const InstalledTool& tool : DevelopmentRules::listedTools(view.state())) {
        if (tool.name == QStringLiteral("Tool")) {
            view.select(tool.id());
            auto* open = view.browser()->detail()->findChild<KitButton*>(ToolBrowser::kOpenName);
            ASSERT_TRUE(open);
            EXPECT_FALSE(open->isEnabled()) << "a bundle folder cannot be opened here";
            EXPECT_EQ(open->toolTip(), QStringLiteral("无法在本系统打开此应用包"));
        }
    }
    // Built by hand with kind and location only, because a tool's id is made from these two. That
    // is enough to select the scanned entry.
    InstalledTool marker;
    marker.kind = Kind::application;
    marker.location = entry;
    view.select(marker.id());
    ASSERT_TRUE(view.state().selection);
    auto* open = view.browser()->detail()->findChild<KitButton*>(ToolBrowser::kOpenName);
    // Tests the pointer first, so a missing button fails the check instead of crashing it.
    ASSERT_TRUE(open && open->isEnabled());
    QTest::mouseClick(open, Qt::LeftButton);
    // The program runs as a process of its own, so its trace may take a while to appear; the wait
    // ends after 10 seconds at the latest.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m.commandsRun().isEmpty(); }, 10000));
    EXPECT_FALSE(view.findChild<QMessageBox*>());
}

TEST_F(DevelopmentViewTest, TheKeyboardReachesEveryPartAndEscapeCloses) {
    DevelopmentView& view = open();
    ASSERT_TRUE(idle());
    view.showSection(Section::runtimes);
    auto* sidebar = child<QListView>(DevelopmentView::kSidebarName);
    sidebar->setFocus();
    // Each Down opens the next section: from runtimes to project, docker and background. A further
    // Down on the last row changes nothing and does not wrap around.
    QTest::keyClick(sidebar, Qt::Key_Down);
    EXPECT_EQ(view.state().section, Section::project);
    QTest::keyClick(sidebar, Qt::Key_Down);
    EXPECT_EQ(view.state().section, Section::docker);
    QTest::keyClick(sidebar, Qt::Key_Down);
    EXPECT_EQ(view.state().section, Section::background);
    QTest::keyClick(sidebar, Qt::Key_Down);
    EXPECT_EQ(view.state().section, Section::background) << "the last section";
    // Three steps up from background pass docker and project and end at runtimes.
    QTest::keyClick(sidebar, Qt::Key_Up);
    QTest::keyClick(sidebar, Qt::Key_Up);
    QTest::keyClick(sidebar, Qt::Key_Up);
    EXPECT_EQ(view.state().section, Section::runtimes);
    QTest::keyClick(sidebar, Qt::Key_Up);
    EXPECT_EQ(view.state().section, Section::packages);

    QList<QWidget*> reached;
    QWidget* focus = sidebar;
    // The focus chain is a ring, so the walk ends when it is back at the sidebar. The limit of 500
    // stops it should that never happen.
    for (int i = 0; i < 500 && focus->nextInFocusChain() != sidebar; ++i) {
        focus = focus->nextInFocusChain();
        // The chain also holds widgets that Tab passes over, so a widget counts as reached only
        // when it is visible, enabled and accepts focus by Tab. The & binds tighter than &&, so
        // the mask is applied first.
        if (focus->isVisible() && focus->isEnabled() && focus->focusPolicy() & Qt::TabFocus) {
            reached.append(focus);
        }
    }
    const auto reaches = [&](const QWidget* widget) { return reached.contains(widget); };
    EXPECT_TRUE(reaches(view.browser()->searchField()->findChild<QLineEdit*>()));
    EXPECT_TRUE(reaches(view.browser()->list()));
    // Selecting a tool is what brings up the detail, so this has to come before the reveal button
    // is looked for.
    QTest::keyClick(view.browser()->list(), Qt::Key_Down);
    EXPECT_TRUE(view.state().selection) << "arrows move the selection";
    ASSERT_TRUE(view.browser()->detail());
    auto* reveal = view.browser()->detail()->findChild<KitButton*>(ToolBrowser::kRevealName);
    ASSERT_TRUE(reveal);
    // The walk above took place before this selection, so the button's focus policy is checked by
    // itself.
    EXPECT_TRUE(reveal->focusPolicy() & Qt::TabFocus);
    // A visible button needs an accessible name or a text; it fails only when both are empty, as
    // for an icon without a name. The loop variable is a plain QWidget, hence the cast to read the
    // text.
    for (QWidget* widget : view.findChildren<QAbstractButton*>()) {
        if (widget->isVisible()) {
            EXPECT_FALSE(widget->accessibleName().isEmpty() && static_cast<QAbstractButton*>(widget)->text().isEmpty())
                << widget->objectName().toStdString();
        }
    }
    QTest::keyClick(&view, Qt::Key_Escape);
    // Waits, since the sheet may close only after the key event has been handled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.isVisible(); }, 5000));
}

// Adds a small web project whose node_modules folder can be set aside and brought back, with a
// helper that answers the confirmation.
class DependencyCleanupTest : public DevelopmentViewTest {
protected:
    void SetUp() override {
        DevelopmentViewTest::SetUp();
        m_project = m.folder(m.home(QStringLiteral("projects/web")));
        // The engines entry and the lock file below are what the confirmation quotes: the required
        // node version, >=20, and npm ci as the command that restores the folder.
        m.file(m_project + QStringLiteral("/package.json"), R"({"name":"web","engines":{"node":">=20"}})");
        m.file(m_project + QStringLiteral("/package-lock.json"), R"({"name":"web","lockfileVersion":3})");
        m.file(m_project + QStringLiteral("/node_modules/left-pad/index.js"), "x");
    }

    // Confirms the dialog with its action button; returns the dialog's texts.
    QStringList confirm(const DependencyStaging& staging) {
        m_view->confirmCleanup(staging);
        // The dialog is open when confirmCleanup returns, so the test can look it up by name and
        // press its button without a nested event loop.
        auto* box = m_view->findChild<QMessageBox*>(DevelopmentView::kCleanupConfirmationName);
        EXPECT_TRUE(box);
        // EXPECT_TRUE does not end the function, so a missing dialog has to be caught before it is
        // used.
        if (!box) {
            return {};
        }
        EXPECT_TRUE(box->windowModality() == Qt::WindowModal);
        // The informative text comes first and the button texts follow in order, so index 0 is the
        // message, 1 the action and 2 the cancel button.
        QStringList texts{box->informativeText()};
        for (QAbstractButton* button : box->buttons()) {
            texts.append(button->text());
        }
        box->buttons().first()->click();
        // Deletes the finished dialog now. Otherwise the next call could find this one by its name
        // and press a button that has already been used.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return texts;
    }

    QString m_project;
};

TEST_F(DependencyCleanupTest, AStagingIsJournalledBeforeTheRenameAndUndone) {
    DevelopmentView& view = open();
    ASSERT_TRUE(idle());
    view.showSection(Section::project); // where the outcome's banner stands
    // Used to read the source path and, after the confirmation, to ask for the state. The view
    // does the work.
    const DependencyStaging staging(m_project, QStringLiteral("node_modules"));
    const QString source = staging.source();
    const QStringList texts = confirm(staging);
    EXPECT_EQ(texts.value(0), source + QStringLiteral("\npackage.json engines.node >=20\n恢复命令 npm ci"));
    EXPECT_EQ(texts.mid(1), (QStringList{QStringLiteral("移入同卷暂存区"), QStringLiteral("取消")}));
    // The object is const and has not changed since it was made, so the answer has to come from
    // the disk.
    EXPECT_TRUE(staging.isStaged());
    EXPECT_EQ(view.state().cleanupMessage, QStringLiteral("已暂存。磁盘空间尚未释放。"));
    EXPECT_EQ(view.state().projectRevision, 1);
    EXPECT_TRUE(child<InventoryStatusBanner>(DevelopmentView::kCleanupBannerName)->isVisible());

    // Opened anew on the path given to the view, so the records are read from what was written
    // there.
    const OperationJournal journal(view.inputs().journal);
    const QList<OperationJournal::Record> records = journal.records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().target, source);
    // The state is worked out for the record as things stand now: ready while the folder is set
    // aside, and restored for the same record after the undo below.
    EXPECT_EQ(journal.state(records.first()), RecoveryState::ready) << "recorded with the folder's own identity";

    // The same request a second time. Because the folder is already set aside, the dialog now
    // offers the undo, and confirming it moves the folder back.
    const QStringList undo = confirm(DependencyStaging(m_project, QStringLiteral("node_modules")));
    EXPECT_EQ(undo.value(1), QStringLiteral("撤销暂存"));
    EXPECT_TRUE(QFileInfo(source).isDir());
    EXPECT_EQ(view.state().cleanupMessage, QStringLiteral("已恢复依赖目录。"));
    EXPECT_EQ(journal.state(records.first()), RecoveryState::restored);

    view.dismissCleanupMessage();
    EXPECT_FALSE(child<InventoryStatusBanner>(DevelopmentView::kCleanupBannerName)->isVisible());
}

TEST_F(DependencyCleanupTest, AJournalThatIsALinkStagesNothing) {
    DevelopmentView& view = open();
    ASSERT_TRUE(idle());
    // Has to be in place before the first record is written. The link leads to an empty folder,
    // which shows at the end whether anything was written through it.
    m.link(m.folder(m.home(QStringLiteral("elsewhere"))), view.inputs().journal);
    const DependencyStaging staging(m_project, QStringLiteral("node_modules"));
    confirm(staging);
    // The record comes before the rename, so when the journal cannot be used the folder is not
    // moved and node_modules stays where it was.
    EXPECT_FALSE(staging.isStaged());
    EXPECT_TRUE(QFileInfo(staging.source()).isDir());
    ASSERT_TRUE(view.state().cleanupMessage);
    // The message is still set, but it must not report success.
    EXPECT_FALSE(view.state().cleanupMessage->startsWith(QStringLiteral("已暂存")));
    // The revision counts completed changes to the project, so a refused one leaves it at 0.
    EXPECT_EQ(view.state().projectRevision, 0);
    EXPECT_TRUE(QDir(m.home(QStringLiteral("elsewhere"))).isEmpty());
}

} // namespace
} // namespace veldmark::test
