/*
 * Builds the main window, a stack of home, setup and browser pages under one toolbar and menu bar,
 * and keeps it in step with the inventory model, the launcher and its own WindowState. Page
 * callbacks edit that state through change(), and model signals ask for a refresh; both lead to
 * one queued refresh() that copies the state into the widgets and syncs the sheets. Changes to
 * what is browsed take a second queued path, which compares old and new values to decide on a
 * search or a scan. Showing the window queues startUp(), which loads the store; closing suspends
 * the model.
 */
#include "app/shell/MainWindow.h"

#include "app/assistant/AIClassificationView.h"
#include "app/browser/BrowserFace.h"
#include "app/development/EnvironmentSnapshotView.h"
#include "app/kit/FileLayout.h"
#include "app/model/Settings.h"
#include "app/home/NavigationTools.h"
#include "app/launcher/LauncherSetup.h"
#include "app/launcher/SearchPanel.h"
#include "app/monitor/MemoryUsageView.h"
#include "app/model/Settings.h"
#include "app/shell/ActionIds.h"
#include "app/kit/KitButton.h"
#include "app/kit/SymbolTable.h"
#include "app/shell/DropHighlight.h"
#include "app/shellenv/ShellView.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "platform/KeychainSecretStore.h"
#include "platform/MountWatcher.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QMenuBar>
#include <QMimeData>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

namespace veldmark {

MainWindow::MainWindow(LauncherController& launcher, QWidget* parent)
    : QMainWindow(parent), m_launcher(launcher), m_shellServices(std::make_unique<ShellServices>()) {
    setObjectName(QStringLiteral("inventory"));
    setWindowTitle(QStringLiteral("Lumaro"));
    setMinimumSize(880, 540);
    resize(1200, 760);
    setAcceptDrops(true);
    // Closing only hides the window. The same object is shown again later, so showEvent() and
    // closeEvent() have to reset the per-opening flags m_open and m_started.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_keychain = std::make_unique<KeychainSecretStore>();
    // This pointer only borrows the object that m_keychain owns, so it is valid no longer than
    // m_keychain keeps it.
    m_secretStore = m_keychain.get();

    // The presenter and its rows come before the pages because buildFaces() already asks which
    // sheets are available. The builders in turn come before the refresh() at the end of the
    // constructor, which uses the pages, the toolbar and the drop highlight.
    m_sheets = new SheetPresenter(this, this);
    m_sheets->setRows(sheetTable());
    buildFaces();
    buildToolbar();
    buildMenus();
    QObject::connect(m_sheets, &SheetPresenter::closed, this, &MainWindow::scheduleRefresh);

    InventoryModel& inventory = model();
    // The braced list deduces a single pointer-to-member type, so only signals with the same
    // signature can join it. Several of them firing together still cost one refresh, because
    // scheduleRefresh() merges them.
    for (auto signal : {&InventoryModel::sourcesChanged, &InventoryModel::scanStateChanged,
                        &InventoryModel::messagesChanged, &InventoryModel::showsIssuesChanged,
                        &InventoryModel::trashChanged, &InventoryModel::duplicatesChanged,
                        &InventoryModel::collectionPromptChanged}) {
        QObject::connect(&inventory, signal, this, &MainWindow::scheduleRefresh);
    }
    // The reaction is posted before the refresh, so unless a refresh was already waiting, the
    // pages are redrawn after the new search or scan has been asked for.
    QObject::connect(&inventory, &InventoryModel::browsingChanged, this, [this] {
        scheduleBrowsingReaction();
        scheduleRefresh();
    });
    // Not merged into a queued call like the signals above: reactToResults() looks for the moment
    // searching falls from true to false, and a merged call could miss a short search.
    QObject::connect(&inventory, &InventoryModel::resultsChanged, this, &MainWindow::reactToResults);
    QObject::connect(&m_launcher, &LauncherController::requestIDChanged, this, &MainWindow::requestChanged);
    QObject::connect(&m_launcher, &LauncherController::errorChanged, this, &MainWindow::scheduleRefresh);
    m_launcher.setToolAvailable([this](InventoryOverview::Tool tool) { return toolAvailable(tool); });

    try {
        auto* mounts = new MountWatcher(QString::fromLatin1(MountWatcher::kMountInfo), this);
        QObject::connect(mounts, &MountWatcher::changed, this, [this] {
            // A closed window has suspended its model, so mount changes are dropped until the next
            // opening.
            if (m_open) {
                model().volumeStateChanged();
            }
        });
    } catch (const Error&) {
        // Without the mount table the watchers are only restarted when the window opens again.
    }

    // These baselines are what reactToBrowsing() and reactToResults() compare with. Taken here,
    // they make the first signal count only for what differs from the model's present values.
    m_seen = browsingValues();
    m_seenSearching = inventory.searching();
    applyTint();
    refresh();
}

// Starts from the current palette and replaces the highlight colour alone, so the other roles keep
// following the desktop's theme.
void MainWindow::applyTint() {
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, InventoryAppearance::accent.color());
    setPalette(tinted);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // A new application palette can bring back its own highlight colour, so the tint is applied
    // again. This does not loop: setPalette() on a widget sends PaletteChange, not
    // ApplicationPaletteChange.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        applyTint();
    }
}

MainWindow::~MainWindow() {
    // The launcher's availability callback captures this window, so it is cleared before the
    // window goes. The launcher must therefore still be alive here.
    m_launcher.setToolAvailable(nullptr);
}

// Creates the three pages of the stack and hands them callbacks. Those that alter window state go
// through change(), so a page need not know how or when the window redraws.
void MainWindow::buildFaces() {
    m_faces = new QStackedWidget(this);
    m_faces->setObjectName(ActionIds::faces);

    InventoryOverview::Actions actions;
    actions.setSourceID = [this](const std::optional<QUuid>& id) { model().setSourceID(id); };
    actions.chooseDirectory = [this] { chooseDirectory(); };
    actions.browse = [this] { change([](WindowState& state) { state.showsOverview = false; }); };
    actions.openTool = [this](InventoryOverview::Tool tool) { openTool(tool); };
    actions.toolAvailable = [this](InventoryOverview::Tool tool) { return toolAvailable(tool); };
    actions.rescanSource = [this](const QUuid& id) { model().startScan(id); };
    // Relies on setRows() having run already. Without such a sheet the callback stays an empty
    // function.
    if (m_sheets->available(QStringLiteral("showsDiskAnalysis"))) {
        actions.openDiskAnalysis = [this] { change([](WindowState& state) { state.showsDiskAnalysis = true; }); };
    }
    actions.toggleDocumentSearch = [this](bool on, const QUuid& id) { model().setDocumentSearch(on, id); };
    actions.removeSource = [this](const InventorySource& source) {
        // Capturing source by reference is fine because change() runs the edit before it returns.
        // This only notes the source in the state; no data is removed at this point.
        change([&source](WindowState& state) { state.removal = source; });
    };
    actions.pauseScan = [this] { model().pauseScan(); };
    actions.largeFiles = [this] { showLargeFiles(); };
    actions.recentFiles = [this] { showRecentFiles(); };
    actions.openGlobalSearch = [this] { m_launcher.toggleSearch(); };
    actions.settings = [this] { showSetup(false); };
    actions.globalSearchKey = WindowKeys::globalSearch();
    actions.settingsKey = WindowKeys::launcherSettings();
    actions.pulseClock = m_launcher.pulseClock();
    actions.pulseReaders = m_launcher.pulseReaders();
    m_home = new InventoryOverview(std::move(actions), m_faces);
    m_home->setObjectName(ActionIds::homeFace);
    m_faces->addWidget(m_home);

    m_setup = new LauncherSetup(m_launcher, [this](bool chooseFolder) {
        // The flag is cleared before the chooser opens, so the setup page gives way to the page
        // beneath even if the user then cancels the folder choice.
        change([](WindowState& state) { state.showsSetup = false; });
        if (chooseFolder) {
            chooseDirectory();
        }
    }, m_faces);
    m_faces->addWidget(m_setup);

    BrowserWindow hooks;
    // The browser reads the live state through this const reference, but has to write through the
    // change hook, which also schedules the refresh.
    hooks.state = [this]() -> const WindowState& { return m_state; };
    hooks.change = [this](const std::function<void(WindowState&)>& edit) { change(edit); };
    hooks.chooseDirectory = [this] { chooseDirectory(); };
    hooks.applyFileFilters = [this](const InventoryFileFilters& filters, const std::optional<QString>& selection) {
        applyFileFilters(filters, selection);
    };
    hooks.openCollection = [this](const QString& name) { openCollection(name); };
    hooks.showLargeFiles = [this] { showLargeFiles(); };
    hooks.showRecentFiles = [this] { showRecentFiles(); };
    hooks.routeQuery = [this] { routeQuery(); };
    hooks.sheetAvailable = [this](const QString& name) { return m_sheets->available(name); };
    m_browser = new BrowserFace(model(), std::move(hooks), m_faces);
    m_browser->setObjectName(ActionIds::browserFace);
    m_faces->addWidget(m_browser);

    setCentralWidget(m_faces);
    // The highlight is a child of the stack but not one of its pages, so it can lie over whichever
    // page is current. No layout sizes it; resizeEvent() and setReceivingFolder() set its geometry
    // by hand.
    m_dropHighlight = new DropHighlight(m_faces);
    m_dropHighlight->setObjectName(ActionIds::dropHighlight);
    m_dropHighlight->hide();
}

void MainWindow::buildToolbar() {
    m_toolbar = addToolBar(QStringLiteral("Lumaro"));
    m_toolbar->setObjectName(ActionIds::toolbar);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // Keeps a right-click from being passed on to QMainWindow, whose default context menu would
    // let the user hide this toolbar.
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    const auto icon = [](const char* symbol) {
        return SymbolTable::icon(QString::fromLatin1(symbol), InventoryAppearance::primary.color(), 16);
    };
    m_browseFiles = m_toolbar->addAction(icon("folder"), QStringLiteral("浏览文件"));
    m_browseFiles->setObjectName(ActionIds::browseFiles);
    m_browseFiles->setShortcut(WindowKeys::browseFiles());
    m_browseFiles->setToolTip(WindowKeys::withKey(QStringLiteral("切换到文件清单"), WindowKeys::browseFiles()));
    QObject::connect(m_browseFiles, &QAction::triggered, this,
                     [this] { change([](WindowState& state) { state.showsOverview = false; }); });

    m_backHome = m_toolbar->addAction(icon("chevron.left"), QStringLiteral("返回首页"));
    m_backHome->setObjectName(ActionIds::backHome);
    m_backHome->setShortcut(WindowKeys::backHome());
    m_backHome->setToolTip(WindowKeys::withKey(QStringLiteral("返回管理台首页"), WindowKeys::backHome()));
    QObject::connect(m_backHome, &QAction::triggered, this,
                     [this] { change([](WindowState& state) { state.showsOverview = true; }); });

    auto* spacer = new QWidget(m_toolbar);
    // The expanding spacer takes up all spare width, which pushes the items added after it to the
    // far end of the toolbar.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);

    NavigationTools::Actions tools;
    tools.open = [this](InventoryOverview::Tool tool) { openTool(tool); };
    tools.available = [this](InventoryOverview::Tool tool) { return toolAvailable(tool); };
    tools.settings = [this] { showSetup(false); };
    m_tools = new NavigationTools(std::move(tools), m_toolbar);
    m_tools->setObjectName(ActionIds::tools);
    // Qt shows and hides a widget in a toolbar through the action returned here, not through the
    // widget's own visibility, so the action is kept.
    m_toolsAction = m_toolbar->addWidget(m_tools);

    m_globalSearch = m_toolbar->addAction(icon("magnifyingglass"), QStringLiteral("全局搜索"));
    m_globalSearch->setObjectName(ActionIds::globalSearch);
    m_globalSearch->setShortcut(WindowKeys::globalSearch());
    m_globalSearch->setToolTip(WindowKeys::withKey(QStringLiteral("全局搜索"), WindowKeys::globalSearch()));
    QObject::connect(m_globalSearch, &QAction::triggered, this, [this] { m_launcher.toggleSearch(); });

    m_addFolder = m_toolbar->addAction(icon("plus"), QStringLiteral("添加扫描目录"));
    m_addFolder->setObjectName(ActionIds::addFolder);
    m_addFolder->setShortcut(WindowKeys::addFolder());
    m_addFolder->setToolTip(WindowKeys::withKey(QStringLiteral("添加扫描目录"), WindowKeys::addFolder()));
    QObject::connect(m_addFolder, &QAction::triggered, this, &MainWindow::chooseDirectory);
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
    QAction* closeWindow = file->addAction(QStringLiteral("关闭窗口"));
    closeWindow->setObjectName(ActionIds::closeWindow);
    closeWindow->setShortcut(WindowKeys::closeWindow());
    QObject::connect(closeWindow, &QAction::triggered, this, &QWidget::close);
    QAction* quit = file->addAction(QStringLiteral("退出 Lumaro"));
    quit->setObjectName(ActionIds::quit);
    quit->setShortcut(WindowKeys::quit());
    // Queued, so that quitting starts from the event loop once the menu has finished handling the
    // click, not from inside it.
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    // The welcome and launcher settings face is not built yet.
    QMenu* settings = menuBar()->addMenu(QStringLiteral("设置"));
    settings->setToolTipsVisible(true);
    QAction* launcherSettings = settings->addAction(QStringLiteral("启动器设置…"));
    launcherSettings->setObjectName(ActionIds::launcherSettings);
    launcherSettings->setShortcut(WindowKeys::launcherSettings());
    QObject::connect(launcherSettings, &QAction::triggered, this,
                     [this] { m_launcher.show(LauncherController::Destination::Settings{}); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
    help->setToolTipsVisible(true);
    QAction* guide = help->addAction(QStringLiteral("Lumaro 使用引导"));
    guide->setObjectName(ActionIds::usageGuide);
    QObject::connect(guide, &QAction::triggered, this,
                     [this] { m_launcher.show(LauncherController::Destination::Welcome{}); });
}

void MainWindow::showSetup(bool welcoming) {
    // The launcher is told at once, while the page itself changes only in the queued refresh().
    // When the setup page was not showing before, refresh() notices the new flag and sends the
    // same value once more.
    m_launcher.setShowingSetup(true);
    change([welcoming](WindowState& state) {
        state.welcoming = welcoming;
        state.showsSetup = true;
    });
}

void MainWindow::change(const std::function<void(WindowState&)>& edit) {
    // The edit runs immediately and only the redraw waits, so callers may read the new state
    // straight away, and several edits made in a row are drawn together.
    edit(m_state);
    scheduleRefresh();
}

// --- opening and closing ---

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Restoring a minimised window also sends a show event. m_open tells that apart from a real
    // opening, which must reset the baseline and start up.
    if (m_open) {
        return;
    }
    m_open = true;
    // What changed while the window was closed is no change it saw.
    m_seen = browsingValues();
    // Start-up waits for the event loop so that loading the store does not hold up the show event.
    // The window may be closed again by then, which startUp() checks for.
    QTimer::singleShot(0, this, &MainWindow::startUp);
}

void MainWindow::startUp() {
    // Open, close and open again before the timers fire and two calls arrive here: the first
    // starts up and the second stops at m_started. After a single open and close, m_open is false
    // and nothing is loaded.
    if (!m_open || m_started) {
        return;
    }
    // Gives the launcher a way to bring this window to the front. A minimised window is restored
    // first, because show() on its own would leave it minimised.
    m_launcher.connect([this] {
        if (isMinimized()) {
            showNormal();
        }
        show();
        raise();
        activateWindow();
    });
    m_launcher.setShowingSetup(m_state.showsSetup);
    InventoryModel& inventory = model();
    // Read before load(), which opens the store if it is not open yet; afterwards a reopened
    // window could not be told from a first opening. Only a store kept from an earlier opening
    // gets its search run again here.
    const bool wasOpen = inventory.store() != nullptr;
    inventory.load();
    if (wasOpen) {
        inventory.updateSearch(false, true);
    }
    // From here on requestChanged() handles requests as they come. The handleRequest() call right
    // after picks up one that arrived while the window was closed or still starting.
    m_started = true;
    handleRequest();
    inventory.startMonitoring();
    // The first time the store opens, a user without folders is welcomed; a store that failed to open leaves
    // the welcome for a later opening.
    if (!Settings::shared().didWelcome() && inventory.store() != nullptr) {
        // Saved before the folder check, so a user who already has folders counts as welcomed too
        // and is not shown the page by this path after removing them all.
        Settings::shared().setDidWelcome(true);
        if (inventory.sources().isEmpty()) {
            showSetup(true);
        }
    }
    scheduleRefresh();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // An open folder chooser and the sheets are ended first, while the window they belong to is
    // still up. Then the flags drop, so later requests wait for the next startUp().
    if (m_chooser) {
        m_chooser->reject();
    }
    m_sheets->closeForWindow();
    m_open = false;
    m_started = false;
    m_launcher.setShowingSetup(false);
    model().suspend();
    event->accept();
    // Emitted once the flags are reset and the model is suspended. Qt hides the window only after
    // this handler returns, so receivers may still find it visible.
    emit windowClosed();
}

void MainWindow::requestChanged() {
    // While closed, the next opening's start-up task takes the request.
    if (m_started) {
        handleRequest();
    }
}

// --- following the state ---

void MainWindow::scheduleRefresh() {
    // The first call posts a refresh and later ones return here until it has run. Five model
    // signals during one action thus redraw the window once.
    if (m_refreshQueued) {
        return;
    }
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, &MainWindow::refresh, Qt::QueuedConnection);
}

void MainWindow::refresh() {
    // Cleared before any work, so a change made while the refresh is running posts another one
    // instead of being swallowed.
    m_refreshQueued = false;
    // Some paths, such as leaving the setup page, only clear the flag through change(). Comparing
    // with the last value sent lets the launcher hear of those as well, without a call at each
    // refresh.
    if (m_state.showsSetup != m_seenShowsSetup) {
        m_seenShowsSetup = m_state.showsSetup;
        m_launcher.setShowingSetup(m_state.showsSetup);
    }
    m_setup->setWelcoming(m_state.welcoming);
    m_setup->setReady(model().store() != nullptr);
    // Setup wins over the other two pages and leaves showsOverview untouched, so closing it
    // returns to the page shown before. The casts give the conditional expression one common
    // pointer type.
    m_faces->setCurrentWidget(m_state.showsSetup      ? static_cast<QWidget*>(m_setup)
                              : m_state.showsOverview ? static_cast<QWidget*>(m_home)
                                                      : m_browser);
    m_browser->windowStateChanged();
    refreshToolbar();
    refreshHome();
    setReceivingFolder(m_state.receivingFolder);
    // The sheets come last, so that one opening now lies over pages that already show the same
    // state.
    m_sheets->sync();
}

void MainWindow::refreshToolbar() {
    InventoryModel& inventory = model();
    m_toolbar->setVisible(!m_state.showsSetup);
    // Browsing needs a selected source, so the action is hidden without one. Qt treats a hidden
    // action as disabled, which stops its shortcut too.
    m_browseFiles->setVisible(m_state.showsOverview && inventory.source().has_value());
    m_backHome->setVisible(!m_state.showsOverview);
    m_addFolder->setEnabled(inventory.store() != nullptr);
}

void MainWindow::refreshHome() {
    InventoryModel& inventory = model();
    InventoryOverview::Values values;
    values.sources = inventory.sources();
    values.sourceID = inventory.sourceID();
    // Without a snapshot fileCount keeps its default, since there is nothing to count yet.
    if (const std::optional<FileInventory> snapshot = inventory.inventory()) {
        values.fileCount = snapshot->entries().size();
    }
    // The has_value() test matters because two empty optionals compare equal: with no scan running
    // and no source selected, the comparison alone would report loading.
    values.loading = inventory.scanningID().has_value() && inventory.scanningID() == inventory.sourceID();
    values.error = inventory.errorMessage();
    values.ready = inventory.store() != nullptr;
    values.sourceErrors = inventory.sourceErrors();
    values.scanningID = inventory.scanningID();
    values.shortcutError = m_launcher.error();
    m_home->setValues(values);
}

MainWindow::BrowsingValues MainWindow::browsingValues() {
    InventoryModel& inventory = model();
    // The values are matched to the fields of BrowsingValues by position, so the order must follow
    // its declaration. A field added there also needs a comparison in reactToBrowsing(), or its
    // changes start no search.
    return BrowsingValues{inventory.sourceID(), inventory.searchScope(), inventory.query(),
                          inventory.fileType(),  inventory.location(),    inventory.project(),
                          inventory.collection(), inventory.fileFilters()};
}

void MainWindow::scheduleBrowsingReaction() {
    // Merging the signals lets one action be judged as a whole. If picking a source also resets
    // the query and the location, three signals lead to one comparison and one search.
    if (m_browsingQueued) {
        return;
    }
    m_browsingQueued = true;
    QMetaObject::invokeMethod(this, &MainWindow::reactToBrowsing, Qt::QueuedConnection);
}

void MainWindow::reactToBrowsing() {
    m_browsingQueued = false;
    const BrowsingValues now = browsingValues();
    // The baseline moves on before the m_open test, so changes made while the window is closed are
    // absorbed here and not taken for new ones later.
    const BrowsingValues before = std::exchange(m_seen, now);
    if (!m_open) {
        return;
    }
    const bool sourceChanged = now.sourceID != before.sourceID;
    const bool facetsChanged = now.searchScope != before.searchScope || now.fileType != before.fileType ||
                               now.location != before.location || now.project != before.project ||
                               now.collection != before.collection || now.fileFilters != before.fileFilters;
    const bool queryChanged = now.query != before.query;
    InventoryModel& inventory = model();
    if (sourceChanged) {
        m_state.comparisonBase.reset();
    }
    // One search for everything one action changed: typing waits for the debounce, anything else does not.
    if (sourceChanged || facetsChanged) {
        inventory.updateSearch(false, true);
    } else if (queryChanged) {
        inventory.updateSearch(true, true);
    }
    // Only a newly selected source may need a scan. A filter change, or a selection that was
    // cleared, ends here.
    if (!sourceChanged || !now.sourceID) {
        return;
    }
    const std::optional<InventorySource> selected = inventory.source();
    // Selecting a paused source does not resume it; it stays paused until a scan is started in
    // some other way.
    if (selected && selected->scanPaused == true) {
        return;
    }
    // The scan may already be under way for this source, for example when it was started from the
    // home page, and must not be started twice.
    if (inventory.scanningID() == now.sourceID) {
        return;
    }
    inventory.startScan(*now.sourceID);
}

void MainWindow::reactToResults() {
    InventoryModel& inventory = model();
    const bool searching = inventory.searching();
    // True only on the step from searching to idle. For the sequence false, true, true, false it
    // holds at the last signal alone, so the steps below run once for each finished search.
    const bool finished = m_seenSearching && !searching;
    m_seenSearching = searching;
    if (!finished) {
        return;
    }
    requestDuplicateTrash();
    if (!m_state.opensArchiveAfterSearch) {
        return;
    }
    // The wish is used up before the result is looked at. A search that ends in a storage error
    // therefore opens no archive, and neither does a later, unrelated search.
    m_state.opensArchiveAfterSearch = false;
    if (inventory.inventory() && !inventory.storageError()) {
        m_state.showsArchive = true;
    }
    scheduleRefresh();
}

// --- the screenshot tour ---

QList<ScreenshotTour::Stop> MainWindow::screenshotStops() {
    // Each stop is a name, a step that sets the window up for the picture and a step that undoes
    // it. The steps capture this window and must not outlive it. Building the list also asks the
    // sheet rows for a moment, so it is more than a plain query.
    QList<Stop> stops;
    const QSize standard(1200, 760);
    // 880 is the minimum width and 1200 the opening width set in the constructor. The undo step
    // returns to 1200 by 760, so later pictures do not inherit the width.
    for (int width : {880, 1200, 1231}) {
        stops.append({QStringLiteral("face-home-%1").arg(width),
                      [this, width, standard] {
                          resize(width, standard.height());
                          change([](WindowState& state) { state.showsOverview = true; });
                      },
                      [this, standard] { resize(standard); }});
    }
    // The browser in each of its four layouts.
    for (const FileLayout layout : FileLayout::allCases()) {
        // Indexed by layout.value(), so the names must keep the order of the layout values, and a
        // new layout needs a name here as well.
        static const char* const names[] = {"list", "gallery", "timeline", "space"};
        stops.append({QStringLiteral("face-browser-") + QString::fromLatin1(names[layout.value()]),
                      [this, layout] {
                          Settings::shared().setFileLayout(layout.rawValue());
                          change([](WindowState& state) { state.showsOverview = false; });
                      },
                      [this] {
                          Settings::shared().setFileLayout(FileLayout(FileLayout::list).rawValue());
                          change([](WindowState& state) { state.showsOverview = true; });
                      }});
    }
    for (const bool welcoming : {true, false}) {
        stops.append({welcoming ? QStringLiteral("face-welcome") : QStringLiteral("face-settings"),
                      [this, welcoming] { showSetup(welcoming); },
                      [this] { change([](WindowState& state) { state.showsSetup = false; }); }});
    }
    // The floating panel over the window, before and after typing, and with installed tools and shell rows.
    const QList<std::pair<QString, QString>> panelStops{{QStringLiteral("panel-search"), QString()},
                                                        {QStringLiteral("panel-search-typed"), QStringLiteral("报告")},
                                                        {QStringLiteral("panel-search-catalogue"), QStringLiteral("git")}};
    for (const auto& [name, query] : panelStops) {
        stops.append({name,
                      [this, query] {
                          m_launcher.toggleSearch();
                          if (SearchPanel* panel = m_launcher.panel()) {
                              panel->view()->setQuery(query);
                          }
                      },
                      [this] {
                          // The toggle would open a panel that is already gone, so it is called
                          // only while one exists.
                          if (m_launcher.panel()) {
                              m_launcher.toggleSearch();
                          }
                      }});
    }
    stops.append(m_browser->screenshotStops());
    const auto dismiss = [this] {
        if (QDialog* open = m_sheets->current()) {
            open->reject();
        }
    };
    // A row asked only to see whether it opens leaves its hand-overs behind (a comparison base); the window
    // goes back to what it held before the next picture.
    const WindowState held = m_state;
    for (const SheetPresenter::Row& row : m_sheets->rows()) {
        if (!row.build || !row.ask) {
            continue;
        }
        // A row that finds nothing to ask with now (no collection to delete) gets no picture.
        row.ask();
        // Has to be read between ask() and clear(): it is the only sign of whether the row found
        // something to present.
        const bool asked = row.presented();
        row.clear();
        if (asked) {
            stops.append({QStringLiteral("sheet-") + row.name, row.ask, dismiss});
        }
    }
    // The rows were asked and cleared without going back to the event loop, so the queued refresh
    // sees this restored state and no sheet flashes up while the list is built.
    change([&held](WindowState& state) { state = held; });
    stops.append(shellScreenshotStops());
    // The environment snapshot compared with an inventory taken on another machine.
    if (m_sheets->available(QStringLiteral("showsEnvironmentSnapshot"))) {
        stops.append({QStringLiteral("sheet-showsEnvironmentSnapshot-compared"),
                      [this] {
                          // change() posts a refresh or finds one already waiting, so the call
                          // posted next runs after it and meets the new sheet in current(). Qt
                          // delivers queued calls to one object in order; the monitor and
                          // classification stops below rely on this too.
                          change([](WindowState& state) { state.showsEnvironmentSnapshot = true; });
                          // After the refresh that presents the sheet.
                          QMetaObject::invokeMethod(this, [this] { importScreenshotBaseline(); }, Qt::QueuedConnection);
                      },
                      dismiss});
    }
    // The system monitor with its hardware details open.
    if (m_sheets->available(QStringLiteral("showsMemoryUsage"))) {
        stops.append({QStringLiteral("sheet-showsMemoryUsage-hardware"),
                      [this] {
                          change([](WindowState& state) { state.showsMemoryUsage = true; });
                          QMetaObject::invokeMethod(
                              this,
                              [this] {
                                  // The cast gives null when no sheet or a different one is open,
                                  // and the step then does nothing.
                                  if (auto* sheet = qobject_cast<MemoryUsageView*>(m_sheets->current())) {
                                      sheet->showHardware();
                                  }
                              },
                              Qt::QueuedConnection);
                      },
                      dismiss});
    }
    // The classification's review, on proposals made up here (no service is asked).
    if (m_sheets->available(QStringLiteral("classification"))) {
        stops.append({QStringLiteral("sheet-classification-review"),
                      [this] {
                          for (const SheetPresenter::Row& row : m_sheets->rows()) {
                              if (row.name == QStringLiteral("classification")) {
                                  row.ask();
                              }
                          }
                          QMetaObject::invokeMethod(this, [this] { showClassificationPicture(); },
                                                    Qt::QueuedConnection);
                      },
                      dismiss});
    }
    // The collections window on its suggestions, over the shelf's page and under its editor.
    if (m_sheets->available(QStringLiteral("showsCollections"))) {
        // Returns a step to be run later, so the tab and the rule are captured by value. All three
        // fields are set in one edit, so the tab and the rule are in place when the refresh
        // presents the sheet.
        const auto collections = [this](LibraryTab tab, std::optional<LibraryRule> rule) {
            return [this, tab, rule] {
                change([tab, rule](WindowState& state) {
                    state.initialLibraryTab = tab;
                    state.draftRule = rule;
                    state.showsCollections = true;
                });
            };
        };
        const auto closeAll = [this] {
            // Dialogs opened from the sheet are closed before the sheet itself. The sheet is then
            // looked up again, because closing its children may have changed what is current.
            for (QDialog* open : m_sheets->current() ? m_sheets->current()->findChildren<QDialog*>() : QList<QDialog*>{}) {
                open->reject();
            }
            if (QDialog* open = m_sheets->current()) {
                open->reject();
            }
        };
        stops.append({QStringLiteral("sheet-showsCollections-review"), collections(LibraryTab::review, std::nullopt),
                      closeAll});
        stops.append({QStringLiteral("sheet-showsCollections-shelf"),
                      [this, enter = collections(LibraryTab::tray, std::nullopt)] {
                          InventoryModel& inventory = model();
                          QSet<LibraryReference> shelf;
                          if (const std::optional<InventorySource> source = inventory.source(); source && source->snapshot) {
                              // mid(0, 6) yields at most six entries and fewer from a shorter
                              // snapshot. Without a source or a snapshot the shelf stays empty and
                              // the tray is set to nothing.
                              for (const FileEntry& entry : source->snapshot->entries().mid(0, 6)) {
                                  shelf.insert(LibraryReference{source->id, entry.relativePath});
                              }
                          }
                          inventory.setTray(shelf);
                          enter();
                      },
                      [this, closeAll] {
                          closeAll();
                          model().setTray({});
                      }});
        // The phrase is parsed while the list is built, and the resulting rule is kept in the step
        // as the draft for the editor.
        stops.append({QStringLiteral("sheet-albumEditor"),
                      collections(LibraryTab::all, LibraryRule::parse(QStringLiteral("近一周的表格"))), closeAll});
    }
    return stops;
}

// Proposals for the classification's picture: a category by file type, the first few ticked, two saved.
void MainWindow::showClassificationPicture() {
    auto* view = qobject_cast<AIClassificationView*>(m_sheets->current());
    if (!view) {
        return;
    }
    // Works on a copy of the view's state; the view changes only through showState() at the end.
    ClassificationState state = view->state();
    for (const AIFileClassification::Candidate& candidate : std::as_const(state.candidates)) {
        const QString type = candidate.evidence.type;
        // Matches the type exactly: a pdf goes to the documents category, a csv to the tables, and
        // a type not listed here, such as mp4, falls through to pending().
        const QString category = type == u"pdf" || type == u"docx" ? QStringLiteral("报告与文档")
                                 : type == u"xlsx" || type == u"csv" ? QStringLiteral("表格数据")
                                 : type == u"png" || type == u"jpg" || type == u"heic" ? QStringLiteral("图片素材")
                                                                                      : AIFileClassification::pending();
        state.suggestions.append({candidate.id(), category, QStringLiteral("文件名与类型提示了它的用途。")});
    }
    // With five suggestions, numbers 0 and 1 go to saved, 2 and 3 to accepted, and 4 to neither.
    // The size test covers shorter lists: a single suggestion is just saved.
    for (qsizetype i = 0; i < state.suggestions.size() && i < 4; ++i) {
        (i < 2 ? state.saved : state.accepted).insert(state.suggestions.at(i).id);
    }
    if (!state.saved.isEmpty()) {
        state.savedCollection = state.suggestions.first().category;
    }
    // Without candidates there are no suggestions, so first() must not be called and the selection
    // stays empty.
    state.selected = state.suggestions.isEmpty() ? std::nullopt : std::optional<qint64>(state.suggestions.first().id);
    state.reviewing = true;
    view->showState(state);
}

// An inventory of an older machine for the compared picture: written, imported and gone again.
void MainWindow::importScreenshotBaseline() {
    auto* view = qobject_cast<EnvironmentSnapshotView*>(m_sheets->current());
    // The folder and the file in it are deleted when this function returns, so importFile() has to
    // finish reading before then.
    QTemporaryDir folder;
    if (!view || !folder.isValid()) {
        return;
    }
    using Item = EnvironmentSnapshot::Item;
    EnvironmentSnapshot older;
    older.items = {
        Item{QStringLiteral("Homebrew"), QStringLiteral("node"), QStringLiteral("18.0.0"), QStringLiteral("Homebrew")},
        Item{QStringLiteral("npm 全局包"), QStringLiteral("typescript"), QStringLiteral("5.3.3"), QStringLiteral("npm 全局目录")},
        Item{QStringLiteral("工具链"), QStringLiteral("python3"), QStringLiteral("3.11.4"), QStringLiteral("pyenv")},
        Item{QStringLiteral("应用"), QStringLiteral("Visual Studio Code"), std::nullopt, QString()},
        Item{EnvironmentSnapshot::kStartupFileKind, QStringLiteral(".zshrc"), std::nullopt, QStringLiteral("zsh")},
    };
    const QString file = folder.path() + QStringLiteral("/旧电脑 环境清单.json");
    try {
        // If writing fails, the sheet stays open without a comparison, and the tour goes on.
        FileSystem::writeAtomically(file, older.encoded());
    } catch (const Error&) {
        return;
    }
    view->importFile(file);
}

// --- dropping a folder ---

void MainWindow::setReceivingFolder(bool receiving) {
    // Called by refresh() with the stored flag and by the drag handlers directly, so the highlight
    // answers a drag without waiting for the queue. The geometry is set anew each time because no
    // layout does it.
    m_dropHighlight->setGeometry(m_faces->rect());
    m_dropHighlight->setVisible(receiving);
    if (receiving) {
        m_dropHighlight->raise();
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Tests only that the drag carries URLs. Whether they name a usable folder is left to
    // acceptFolder() at the drop, so a plain file lights up the highlight as well.
    if (!event->mimeData()->hasUrls()) {
        return;
    }
    event->acceptProposedAction();
    m_state.receivingFolder = true;
    setReceivingFolder(true);
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent* event) {
    QMainWindow::dragLeaveEvent(event);
    m_state.receivingFolder = false;
    setReceivingFolder(false);
}

void MainWindow::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the highlight has to be taken down here, whether or
    // not the folder is accepted.
    m_state.receivingFolder = false;
    setReceivingFolder(false);
    if (acceptFolder(event->mimeData()->urls())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The constructor calls resize() before the highlight exists, but Qt holds back resize events
    // until a window is first shown, so the pointer is set by the time this runs.
    m_dropHighlight->setGeometry(m_faces->rect());
}

} // namespace veldmark
