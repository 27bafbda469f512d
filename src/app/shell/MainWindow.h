// The one main window: its faces (home, file browser), toolbar and menus, the folder chooser and folder drop,
// the sheets and alerts over it, the reactions to the model's browsing state and to launcher requests, and
// the start-up task that runs each time it opens. Created once; closing hides it, so its state survives.
// Thread rules: main thread only.
#pragma once

#include "app/home/InventoryOverview.h"
#include "app/shell/LauncherController.h"
#include "app/shell/ScreenshotTour.h"
#include "app/shell/SheetPresenter.h"
#include "app/shell/WindowState.h"
#include "engine/ai/DeepSeekClient.h"
#include "engine/inventory/InventoryFileFilters.h"
#include "engine/navigation/BrowserNavigation.h"
#include "engine/search/GlobalSearch.h"

#include <QMainWindow>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QFileDialog;
class QStackedWidget;
class QToolBar;

namespace veldmark {

class BrowserFace;
class DropHighlight;
struct ShellServices;
class LauncherSetup;
class NavigationTools;
class SecretStore;

class MainWindow : public QMainWindow, public ScreenshotTour {
    Q_OBJECT
public:
    explicit MainWindow(LauncherController& launcher, QWidget* parent = nullptr);
    ~MainWindow() override;

    LauncherController& launcher() { return m_launcher; }
    InventoryModel& model() { return m_launcher.model(); }
    const WindowState& state() const { return m_state; }
    // Edits the window's state; faces, toolbar and sheets follow once, after the current event.
    void change(const std::function<void(WindowState&)>& edit);
    SheetPresenter& sheets() { return *m_sheets; }

    // --- requests ---
    // Takes the launcher's waiting destination, if any, and acts on it.
    void handleRequest();
    // The welcome (true) or launcher settings (false) face, which the launcher knows is in front.
    void showSetup(bool welcoming);
    // Asks for the tool's sheet.
    void openTool(InventoryOverview::Tool tool);
    // Whether the tool's sheet exists yet.
    bool toolAvailable(InventoryOverview::Tool tool) const;
    // The sheet row a tool opens.
    static QString sheetOf(InventoryOverview::Tool tool);

    // --- adding folders ---
    // The window-modal folder chooser; a chosen folder is added and shown in the browser.
    void chooseDirectory();
    // One dropped plain folder is added; anything else is refused with the reason in `dropError`.
    bool acceptFolder(const QList<QUrl>& urls);

    // --- browser operations ---
    BrowserFace* browserFace() const { return m_browser; }
    // The source, unless it is unknown or has an error recorded.
    std::optional<InventorySource> searchSource(const QUuid& id) const;
    void revealEntry(const FileEntry& entry);
    void openCollection(const QString& name);
    void applyFileFilters(const InventoryFileFilters& filters, const std::optional<QString>& selection);
    void showLargeFiles();
    void showRecentFiles();
    // The collections window's ways into the browser; each stops silently when the folder source, its snapshot,
    // the file or the collection is gone.
    void locateInCollections(const QUuid& id, const FileEntry& entry);
    void openFromCollections(const QUuid& id, const QString& name);
    void archiveFromCollections(const QUuid& id, const QString& name);
    static InventoryFileFilters largeFilesPreset();
    static InventoryFileFilters recentFilesPreset();

    // --- routes ---
    // Interprets the browser's submitted search text: a phrase read as filters becomes the filters, "整理"
    // opens the archive once the search has run, "解释 "/"诊断 " with a command name opens its diagnosis.
    void routeQuery();
    // Shows one global-search hit in the browser, or in the sheet that shows it; nothing when it is gone.
    void openSearchResult(const GlobalSearch::Hit& hit, bool searchUsesAI);

    // --- hand-overs between sheets (what the window gives each sheet and takes back from it) ---
    struct ArchiveInputs {
        QList<FileEntry> files; // documents only
        bool fromDuplicates = false;
        std::optional<QString> collectionName;
        std::optional<QString> initialFolder;
    };
    // The archive sheet's files: the browser's choice, else a collection's or category's, else the duplicate
    // copies, else the current results.
    ArchiveInputs archiveInputs() const;
    // The members of the source's collection `name`, in snapshot order.
    static QList<FileEntry> collectionMembers(const InventorySource& source, const QString& name);
    // The collections window's callbacks; each does nothing when the folder, the file or the collection is gone.
    void locateMember(const QUuid& source, const FileEntry& entry);
    void openMemberCollection(const QUuid& source, const QString& name);
    void archiveCollection(const QUuid& source, const QString& name);
    // The duplicate results' choices: each closes the sheet; the archive or the Trash follows once it closed.
    void handDuplicatesToArchive(const QList<FileEntry>& copies);
    void handDuplicatesToTrash(const QList<FileEntry>& copies);
    // The save-as-collection prompt.
    QString collectionPromptTitle() const;
    bool collectionPromptCanSave() const;
    // The project folder given to the assistant: only one reached without a symbolic link.
    std::optional<QString> assistantProject() const;
    // The DeepSeek sheets' key store: the desktop's keyring unless another was handed in (tests: it must then
    // outlive the window).
    SecretStore& secretStore() const { return *m_secretStore; }
    void setSecretStore(SecretStore& store) { m_secretStore = &store; }
    // Where the DeepSeek sheets' client talks to: the address from the settings unless a configuration was
    // handed in (tests: the loopback server).
    DeepSeekConfiguration deepSeekConfiguration() const;
    void setDeepSeekConfiguration(std::optional<DeepSeekConfiguration> configuration) {
        m_deepSeekConfiguration = std::move(configuration);
    }
    struct DevelopmentInputs {
        std::optional<QString> projectRoot;
        QString projectPath;
        QList<FileEntry> projectFiles;
        bool opensProject = false;
        QList<InventorySource> sources; // without those with an error
    };
    DevelopmentInputs developmentInputs() const;
    // The development sheet asks for a command's diagnosis: it closes and the shell sheet opens after it.
    void diagnoseCommand(const QString& command);
    // Whose start-up files, journal and clipboard the shell sheet works with: the running user's unless a test
    // replaced them.
    ShellServices& shellServices() { return *m_shellServices; }
    // The classification leaves one category for the archive. Throws the model's ClassificationSaveError;
    // nothing changes then.
    void handClassificationToArchive(const QString& name, const QList<FileEntry>& entries);

    // Every face (the home face at its three width breakpoints), then every sheet the table can show now.
    QList<Stop> screenshotStops() override;

signals:
    // The user closed the window (it is hidden, the model suspended).
    void windowClosed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Selections and focus inside the window take the accent colour of the current appearance.
    void applyTint();
    // The model's browsing values as last seen, so that each handler reacts to its own value's change.
    struct BrowsingValues {
        std::optional<QUuid> sourceID;
        FileSearchScope searchScope = FileSearchScope::loaded;
        QString query;
        QString fileType;
        QString location;
        QString project;
        QString collection;
        InventoryFileFilters fileFilters;
    };
    BrowsingValues browsingValues();

    void buildMenus();
    void buildToolbar();
    void buildFaces();
    QList<SheetPresenter::Row> sheetTable();
    SheetPresenter::Row shellRow();
    // The shell sheet on each of its pages and with a preview, for the screenshot tour.
    QList<Stop> shellScreenshotStops();
    // The screenshot tour's baseline for the environment snapshot sheet shown.
    void importScreenshotBaseline();
    // The screenshot tour's classification review shown.
    void showClassificationPicture();

    void startUp();
    void scheduleRefresh();
    void refresh();
    void refreshToolbar();
    void refreshHome();
    void scheduleBrowsingReaction();
    void reactToBrowsing();
    void reactToResults();
    void requestChanged();
    void setReceivingFolder(bool receiving);
    // After-closing chains of the sheet table.
    void duplicatesClosed();
    void requestDuplicateTrash();
    void developmentClosed();
    void classificationClosed();

    LauncherController& m_launcher;
    WindowState m_state;
    SheetPresenter* m_sheets = nullptr;
    QStackedWidget* m_faces = nullptr;
    InventoryOverview* m_home = nullptr;
    LauncherSetup* m_setup = nullptr;
    BrowserFace* m_browser = nullptr;
    DropHighlight* m_dropHighlight = nullptr;
    QToolBar* m_toolbar = nullptr;
    QAction* m_browseFiles = nullptr;
    QAction* m_backHome = nullptr;
    QAction* m_toolsAction = nullptr;
    QAction* m_globalSearch = nullptr;
    QAction* m_addFolder = nullptr;
    NavigationTools* m_tools = nullptr;
    QPointer<QFileDialog> m_chooser;
    std::unique_ptr<ShellServices> m_shellServices;

    bool m_open = false;    // shown and not closed since
    bool m_started = false; // the start-up task ran since the window opened
    bool m_refreshQueued = false;
    bool m_browsingQueued = false;
    bool m_seenShowsSetup = false;
    bool m_seenSearching = false;
    BrowsingValues m_seen;
    std::unique_ptr<SecretStore> m_keychain;
    SecretStore* m_secretStore = nullptr;
    std::optional<DeepSeekConfiguration> m_deepSeekConfiguration;
    // The folder the waiting duplicate copies were chosen in; they go to the Trash only while it is selected.
    std::optional<QUuid> m_duplicateTrashSource;
};

} // namespace veldmark
