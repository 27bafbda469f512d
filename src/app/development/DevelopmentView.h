// The sheet "程序与开发环境" and, in its second role, "本机应用管理": the installed applications, global
// packages and toolchain commands by section (a sidebar in the development role), with search, filters,
// details and an application's data folders; the extra application folders the development role lists; the
// project workbench (one project inspected, chosen among the indexed projects or with a folder panel); and
// the confirmed setting aside of a project's dependency folder, journalled before it happens.
// Thread rules: main thread only. The inventory scan, the storage measurement and the project inspection run
// on the global pool, each keyed by its own counter and cancelled by a newer one; a superseded job applies
// nothing. The project listing runs once per opening.
#pragma once

#include "app/kit/InventoryAppearance.h"
#include "app/kit/SheetDialog.h"
#include "app/uninstall/UninstallServices.h"
#include "engine/core/CancellationToken.h"
#include "engine/development/DevelopmentInventory.h"
#include "engine/development/DevelopmentProject.h"
#include "engine/development/EditorEvidence.h"
#include "engine/development/ProjectLocation.h"
#include "engine/inventory/FileInventory.h"
#include "engine/inventory/InventorySource.h"
#include "engine/navigation/ApplicationStorage.h"
#include "engine/startup/StartupPlaces.h"
#include "engine/workspace/DependencyStaging.h"
#include "engine/workspace/DockerStorage.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QListView;
class QStackedWidget;

namespace veldmark {

class ApplicationUninstallView;
class BackgroundView;
class DevelopmentOverview;
class DevelopmentSectionHeader;
class DevelopmentSidebarModel;
class DockerStorageView;
class InventoryStatusBanner;
class JournalSystem;
class PackageActionView;
class ProjectDetailsView;
class ToolBrowser;
class Workspace;

// The seven sections of the development sheet, in this order.
enum class WorkspaceSection { overview, applications, packages, runtimes, project, docker, background };

namespace WorkspaceSections {
const QList<WorkspaceSection>& all();
// The title, which is also the raw value.
QString title(WorkspaceSection section);
// The section whose title is exactly `text`.
std::optional<WorkspaceSection> fromRawValue(const QString& text);
QString symbol(WorkspaceSection section);
KitColor tint(WorkspaceSection section);
// The tool kinds the section lists; none for the sections that are not tool lists.
QList<InstalledTool::Kind> kinds(WorkspaceSection section);
// The text of its link in the overview.
QString subtitle(WorkspaceSection section);
// Whether this build has the section's content (the background section comes later).
bool isAvailable(WorkspaceSection section);
} // namespace WorkspaceSections

// Everything the sheet shows, as one plain value; the functions below it are the sheet's rules over it.
struct DevelopmentState {
    bool managesLocalApplications = false;
    std::optional<DevelopmentInventory> inventory; // the last successful scan
    // One folded search text per tool of the inventory, in its order (toolSearchKey), made when it arrives.
    QStringList searchKeys;
    WorkspaceSection section = WorkspaceSection::overview;
    std::optional<InstalledTool::Kind> kind; // channel filter of the packages; none = all
    QString runtimeLanguage;                 // language filter of the runtimes; empty = all
    QString query;
    std::optional<QString> selection; // InstalledTool::id
    bool loading = false;
    int revision = 0; // key of the scan
    QStringList errors;
    QByteArray applicationFolderData; // as stored under "developmentApplicationFolders"
    std::optional<QList<ApplicationStorage>> applicationStorage;
    std::optional<QString> storageError;
    int storageRevision = 0; // key of the storage measurement
    std::optional<DependencyStaging> cleanup; // awaiting confirmation
    std::optional<QString> cleanupMessage;
    // The project workbench.
    int projectRevision = 0; // key of the inspection
    std::optional<QString> selectedProject; // picked in the sheet; none: the folder it was opened for
    std::optional<ProjectLocation> chosenProject; // the indexed project the picked folder is
    bool inspectingProject = false;
    std::optional<QString> projectError;
    std::optional<DevelopmentProject> project;
    std::optional<EditorEvidence> editor;
    std::optional<QString> editorError;
    QList<FileEntry> localProjectFiles;
    QList<ProjectLocation> projects; // among the indexed files
    std::optional<QString> projectCatalogError;
    QStringList stageableFolders; // whose staging button shows, decided once per inspection result
    int projectContent = 0;       // raised whenever what the project details list shows changes
};

namespace DevelopmentRules {
// What a query is matched against: the location and the tool's search fields, folded as the search folds,
// one field a line (no term spans two, since terms hold no white space).
QString toolSearchKey(const InstalledTool& tool);
// Replaces the inventory and its search keys.
void setInventory(DevelopmentState& state, DevelopmentInventory inventory);
// The tools the current section shows, in inventory order: of the section's kinds (applications only when
// managing), of the channel filter, of the language filter on the runtimes, and matching the query over the
// location and the tool's search fields.
QList<InstalledTool> listedTools(const DevelopmentState& state);
// The same as positions in the inventory's tools (what the views keep: no tool is copied).
QList<qsizetype> listedIndices(const DevelopmentState& state);
// The languages of the inventory's runtimes, without duplicates, sorted.
QStringList runtimeLanguages(const DevelopmentState& state);
// The folders stored in `data` (a JSON array of file URLs); none when empty or undecodable.
QStringList applicationFolders(const QByteArray& data);
// The stored form of `folders`: a compact JSON array of file URLs, "/" written "\/".
QByteArray encodeApplicationFolders(const QStringList& folders);
// The canonical form of a chosen folder: standardised, links resolved (the standardised path when it cannot
// be resolved).
QString canonicalFolder(const QString& folder);
// No listed tool: no selection; one: that one; several: the selection stays if listed.
void selectVisibleTool(DevelopmentState& state);
// The same with the listed positions already taken.
void selectVisibleTool(DevelopmentState& state, const QList<qsizetype>& listed);
// Shows `section`: the filters, the query and the selection are reset, and the selection is kept consistent
// again only when a filter actually changed.
void changeSection(DevelopmentState& state, WorkspaceSection section);
// Whether the query (trimmed), the channel or the language filters anything.
bool hasToolFilters(const DevelopmentState& state);
// The empty list's title when no filter is in force.
QString emptyToolTitle(const DevelopmentState& state);
// The number of the inventory's tools of the section's kinds, once there is an inventory.
std::optional<qsizetype> sectionCount(const DevelopmentState& state, WorkspaceSection section);
// The selected tool among the listed ones.
std::optional<InstalledTool> selectedTool(const DevelopmentState& state);
} // namespace DevelopmentRules

class DevelopmentView : public SheetDialog {
    Q_OBJECT
public:
    // What the main window hands over.
    struct Inputs {
        std::optional<QString> projectRoot;
        QString projectPath;
        QList<FileEntry> projectFiles;
        // Empty while the diagnosis cannot be shown: its button stays off.
        std::function<void(const QString& command)> diagnoseCommand;
        std::optional<InstalledTool> searchTarget;
        bool opensProject = false;
        bool managesLocalApplications = false;
        QList<InventorySource> sources;
        // Whose files are read: the running user's, or a fixture machine in tests.
        DevelopmentInventory::Machine machine = DevelopmentInventory::Machine::current();
        // The operation journal's folder, and the system calls of the record and the staging (the real ones
        // when null).
        QString journal;
        JournalSystem* system = nullptr;
        // Where the package action sheet looks for pipx; PackageAction::pipxCandidates of the home when none.
        std::optional<QStringList> pipxCandidates;
        Workspace* workspace = nullptr; // the program's when null
        // What the uninstall sheet asks of the desktop (the program's services when empty).
        UninstallServices uninstall;
        // Whose background tasks the section "后台任务" reads: the running user's when nullopt.
        std::optional<StartupPlaces> backgroundPlaces;
        // Finds the projects among the sources' indexed files (ProjectLocation::discover when empty).
        std::function<QList<ProjectLocation>(const QList<InventorySource>&, const CancellationToken&)> discoverProjects;
        // Where the Docker usage looks for the docker tool and the engine (DockerStorage::standard of the
        // machine when absent).
        std::optional<DockerStorage::Setup> docker;
    };

    // Lets the user pick a folder: the panel's start, its prompt (also its accept label); nullopt when cancelled.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent, const QString& start,
                                                              const QString& prompt)>;

    static inline const QString kSidebarName = QStringLiteral("developmentSidebar");
    static inline const QString kCleanupBannerName = QStringLiteral("developmentCleanupBanner");
    static inline const QString kCleanupConfirmationName = QStringLiteral("developmentCleanupConfirmation");

    explicit DevelopmentView(Inputs inputs, QWidget* parent = nullptr);
    ~DevelopmentView() override;

    void setFolderChooser(FolderChooser chooser);

    const DevelopmentState& state() const { return m_state; }
    // listedIndices of the state now, taken once per change of what it depends on (a keystroke refilters
    // once, however many parts of the sheet ask).
    const QList<qsizetype>& listed() const;
    // A scan, a storage measurement, an inspection or the project listing runs.
    bool isWorking() const { return m_state.loading || m_measuring || m_state.inspectingProject || m_listing; }
    const Inputs& inputs() const { return m_inputs; }
    ToolBrowser* browser() const { return m_browser; }
    // The section "后台任务" while it is shown; a new one each time it is.
    BackgroundView* background() const { return m_background; }
    DevelopmentSectionHeader* sectionHeader() const { return m_header; }
    DevelopmentOverview* overview() const { return m_overview; }
    ProjectDetailsView* projectDetails() const { return m_projectDetails; }
    // The Docker usage while its section is shown (made anew each time); null otherwise.
    DockerStorageView* dockerStorage() const { return m_docker; }

    // --- what the parts of the sheet change ---
    void showSection(WorkspaceSection section);
    void setQuery(const QString& query);
    void setKind(const std::optional<InstalledTool::Kind>& kind);
    void setRuntimeLanguage(const QString& language);
    void clearFilters();
    void select(const std::optional<QString>& id);
    void rescan();
    // Asks for a folder and adds its canonical form to the stored list (nothing when it is there already).
    void addApplicationFolder();
    void removeApplicationFolder(const QString& folder);
    void saveApplicationFolders(const QStringList& folders);
    void revealInFileManager(const QString& path);
    // Opens the selected application; an alert says why when it cannot.
    void openApplication(const InstalledTool& tool);
    void diagnose(const QString& command);
    // Opens the package action sheet for `tool` over this sheet (its own nested sheet), starting on "卸载".
    void openPackageAction(const InstalledTool& tool);
    PackageActionView* packageAction() const;
    // Opens the uninstall sheet for the application `tool` over this sheet (its own nested sheet).
    void openUninstall(const InstalledTool& tool);
    ApplicationUninstallView* uninstallSheet() const;
    // A dependency folder awaiting confirmation: the confirmation shows at once.
    void confirmCleanup(const DependencyStaging& staging);
    void dismissCleanupMessage();
    // The project workbench: shows `folder` and inspects it (the last result and staging message go at once).
    void selectProject(const QString& folder);
    // An entry of the indexed projects.
    void selectIndexedProject(const ProjectLocation& location);
    // Asks for a project folder, starting at the inspected one, and selects it.
    void chooseProject();
    // Inspects the shown project again.
    void refreshProject();
    // A staging button: prepares the staging of `folder` in the inspected project and asks to confirm it.
    void requestStaging(const QString& folder);

signals:
    // Nothing runs any more: the scan and the storage measurement ended.
    void idle();
    // The state changed (tests wait on it).
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refreshView();
    void startScan();
    void measureStorage();
    void runCleanup(const DependencyStaging& staging);
    void inspectProject();
    // Makes the Docker usage when its section shows, and drops it (ending its reading) when it goes.
    void placeDockerStorage(bool shown);
    void listProjects();
    void finished();
    // After a change of the filters or of the inventory: keep the selection, measure again when it moved.
    void filtersChanged();
    void selectionMaybeChanged(const std::optional<QString>& before);

    Inputs m_inputs;
    DevelopmentState m_state;
    struct Listed {
        const InstalledTool* tools = nullptr;
        WorkspaceSection section = WorkspaceSection::overview;
        std::optional<InstalledTool::Kind> kind;
        QString runtimeLanguage;
        QString query;
        bool valid = false;
        QList<qsizetype> rows;
    };
    mutable Listed m_listed;
    FolderChooser m_chooser;
    CancellationToken m_scanToken;
    // Told the records once the next scan that is not superseded ends (nullopt when it failed).
    QList<std::function<void(const std::optional<QList<InstalledTool>>&)>> m_scanWaiters;
    CancellationToken m_storageToken;
    CancellationToken m_projectToken;
    CancellationToken m_listingToken;
    bool m_started = false;
    bool m_measuring = false;
    bool m_listing = false;

    QListView* m_sidebar = nullptr;
    DevelopmentSidebarModel* m_sidebarModel = nullptr;
    DevelopmentSectionHeader* m_header = nullptr;
    QStackedWidget* m_content = nullptr;
    DevelopmentOverview* m_overview = nullptr;
    ToolBrowser* m_browser = nullptr;
    BackgroundView* m_background = nullptr;
    ProjectDetailsView* m_projectDetails = nullptr;
    QWidget* m_dockerPage = nullptr;
    DockerStorageView* m_docker = nullptr;
    InventoryStatusBanner* m_cleanupBanner = nullptr;
    QPointer<PackageActionView> m_packageAction;
    QPointer<ApplicationUninstallView> m_uninstall;
};

} // namespace veldmark
