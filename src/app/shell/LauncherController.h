// The hub between the outside of the main window and the window: it owns the application model and the global
// hot key, opens and closes the floating search panel, turns every request from outside (menu commands, the
// search panel, later the tray) into a destination the window takes, and drops a request while something in
// front must be dealt with first.
// Thread rules: main thread only.
#pragma once

#include "app/home/InventoryOverview.h"
#include "app/launcher/LauncherShortcut.h"
#include "app/launcher/ShortcutRegistration.h"
#include "app/model/InventoryModel.h"
#include "app/monitor/MonitorSources.h"
#include "engine/clips/ClipStore.h"
#include "engine/monitor/SystemPulseReadings.h"
#include "engine/search/GlobalSearch.h"
#include "engine/startup/StartupPlaces.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace veldmark {

class LumaroStatusItem;
class SearchPanel;
class Workspace;

class LauncherController : public QObject {
    Q_OBJECT
public:
    // A request for the main window.
    struct Destination {
        struct Tool {
            InventoryOverview::Tool tool;
        };
        struct Result {
            GlobalSearch::Hit hit;
            bool withAI = false;
        };
        struct Home {};
        struct Files {};
        struct AddFolder {};
        struct Settings {};
        struct Welcome {};
        using Value = std::variant<Tool, Result, Home, Files, AddFolder, Settings, Welcome>;

        template <typename Case>
        Destination(Case request) : value(std::move(request)) {}

        Value value;
    };

    // What the model is built with; tests pass fakes, the program leaves every member empty.
    struct ModelServices {
        std::shared_ptr<const FolderLocator> locator; // null: bookmarks of this machine
        std::shared_ptr<ModelClock> clock;            // null: the system clock
        std::optional<SourceMonitorFactory> monitors; // nullopt: file-system event monitors
    };

    // Creates the model (no I/O) and reads "launcher.menuBar" and "launcher.shortcut"; shows nothing and
    // registers no hot key. A null `hotKeys` is the desktop's own (the X11 grab).
    explicit LauncherController(ModelServices services = {}, std::unique_ptr<HotKeyBackend> hotKeys = nullptr,
                                QObject* parent = nullptr);
    ~LauncherController() override;

    InventoryModel& model() { return *m_model; }
    // The clips of this session; the clips sheet shows and edits them.
    ClipStore& clips() { return *m_clips; }
    // The tray item; shown from the first connect on while `menuVisible` holds.
    LumaroStatusItem& statusItem() { return *m_statusItem; }
    // What the live readings (pulse card, tray popover) are taken and timed with: /proc and statvfs on the
    // system clock (null), unless tests set their own before the views are built.
    const SystemPulseReadings::Readers& pulseReaders() const { return m_pulseReaders; }
    const std::shared_ptr<ModelClock>& pulseClock() const { return m_pulseClock; }
    void setPulseSource(std::shared_ptr<ModelClock> clock, SystemPulseReadings::Readers readers) {
        m_pulseClock = std::move(clock);
        m_pulseReaders = std::move(readers);
    }
    // What the system monitor sheet reads with: the system's readers, applications and clock unless tests set
    // their own before it opens.
    const MonitorSources& monitorSources() const { return m_monitorSources; }
    void setMonitorSources(MonitorSources sources) { m_monitorSources = std::move(sources); }
    // Where the startup sheet and the background tasks read and switch items, and whom they ask to open a
    // folder: the running user's as they are at each opening (nullopt, null), unless tests set their own.
    struct StartupSource {
        std::optional<StartupPlaces> places;
        Workspace* workspace = nullptr;
    };
    const StartupSource& startupSource() const { return m_startupSource; }
    void setStartupSource(StartupSource source) { m_startupSource = std::move(source); }

    // What the search panel reads once per opening for its tool and shell rows: the running user's when empty,
    // unless tests set their own (GlobalSearchView::Inputs).
    struct CatalogueSource {
        std::function<DevelopmentInventory(const CancellationToken&)> scanTools;
        std::function<GlobalSearch::Results(const CancellationToken&)> readShell;
    };
    void setCatalogueSource(CatalogueSource source) { m_catalogueSource = std::move(source); }

    bool menuVisible() const { return m_menuVisible; }
    // Writes "launcher.menuBar".
    void setMenuVisible(bool visible);
    LauncherShortcut shortcut() const { return m_shortcut; }
    // The last hot-key registration failure; none while registered or disabled. Where the desktop answers
    // later (Wayland) it is set, or cleared, when the answer arrives, and again when the user changes the keys in
    // the desktop's settings; `errorChanged` fires then too.
    const std::optional<QString>& error() const { return m_error; }
    // The keys the desktop bound for the hot key, in its own words (it may let the user pick others); nullopt
    // where they are the ones chosen.
    const std::optional<QString>& boundTrigger() const { return m_registration.boundTrigger(); }
    // True while the desktop has yet to answer the last choice.
    bool registering() const { return m_registration.pending(); }

    // Renewed for every recorded request; the window reacts to each change.
    const std::optional<QUuid>& requestID() const { return m_requestID; }
    const std::optional<Destination>& pending() const { return m_pending; }
    // Hands the waiting destination over and forgets it.
    std::optional<Destination> takePending();

    // True while the window shows its welcome and launcher settings face; kept by the window.
    bool showingSetup() const { return m_showingSetup; }
    void setShowingSetup(bool showing) { m_showingSetup = showing; }

    // Called by the window each time it opens: keeps the action that opens it or brings it forward. The first
    // call also registers the saved hot key, keeping a failure in `error`.
    void connect(std::function<void()> openWindow);
    bool connected() const { return static_cast<bool>(m_openWindow); }

    // Brings the window forward on `destination`, or drops it while a modal window, a sheet or the setup
    // face is in front (which is brought forward instead).
    void show(const Destination& destination);

    // Stores and registers the hot-key choice; `error` becomes the outcome, so a success clears it.
    void select(LauncherShortcut shortcut);
    ShortcutRegistration& registration() { return m_registration; }

    // Opens the search panel under the pointer, or closes it when open; opens nothing while the setup face, a
    // modal window or a sheet is in front (which comes forward instead). Under Wayland the desktop places the
    // panel, and `activationToken` (from the hot-key press) lets it take the keyboard.
    void toggleSearch(const QString& activationToken = QString());
    // The open panel, or null.
    SearchPanel* panel() const { return m_panel; }
    // What the panel's command rows ask before they can be chosen: whether a tool's sheet exists yet.
    void setToolAvailable(std::function<bool(InventoryOverview::Tool)> available);
    bool toolAvailable(InventoryOverview::Tool tool) const { return !m_toolAvailable || m_toolAvailable(tool); }

    // Whether something outside the window (a tray item, a hot key) can open it again once it is closed.
    bool reachableWithoutWindow() const;

signals:
    void menuVisibleChanged();
    void requestIDChanged();
    void shortcutChanged();
    void errorChanged();

private:
    // True when something already in front took the request's place.
    bool focusCurrentTask(const QString& activationToken = QString());
    void hideSearch();

    std::unique_ptr<InventoryModel> m_model;
    ClipStore* m_clips;
    LumaroStatusItem* m_statusItem;
    std::shared_ptr<ModelClock> m_pulseClock;
    SystemPulseReadings::Readers m_pulseReaders = SystemPulseReadings::Readers::system();
    MonitorSources m_monitorSources;
    StartupSource m_startupSource;
    CatalogueSource m_catalogueSource;
    bool m_menuVisible = true;
    std::optional<QUuid> m_requestID;
    std::optional<Destination> m_pending;
    LauncherShortcut m_shortcut = LauncherShortcut::optionSpace;
    std::optional<QString> m_error;
    std::function<void()> m_openWindow;
    bool m_showingSetup = false;
    // The answer awaited is to the registration at start-up, which keeps a failure and clears nothing.
    bool m_startupRegistration = false;
    ShortcutRegistration m_registration;
    SearchPanel* m_panel = nullptr;
    std::function<bool(InventoryOverview::Tool)> m_toolAvailable;
};

} // namespace veldmark
