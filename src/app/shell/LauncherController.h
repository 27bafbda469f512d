// The hub between the outside of the main window and the window: it owns the application model, turns every
// request from outside (menu commands, later the search panel and the tray) into a destination the window
// takes, and drops a request while something in front must be dealt with first.
// Thread rules: main thread only.
#pragma once

#include "app/home/InventoryOverview.h"
#include "app/launcher/LauncherShortcut.h"
#include "app/model/InventoryModel.h"
#include "engine/search/GlobalSearch.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace veldmark {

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

    // Creates the model (no I/O) and reads "launcher.menuBar" and "launcher.shortcut"; shows nothing.
    explicit LauncherController(ModelServices services = {}, QObject* parent = nullptr);
    ~LauncherController() override;

    InventoryModel& model() { return *m_model; }

    bool menuVisible() const { return m_menuVisible; }
    // Writes "launcher.menuBar".
    void setMenuVisible(bool visible);
    LauncherShortcut shortcut() const { return m_shortcut; }
    // The last hot-key registration failure; none while registered or disabled.
    const std::optional<QString>& error() const { return m_error; }

    // Renewed for every recorded request; the window reacts to each change.
    const std::optional<QUuid>& requestID() const { return m_requestID; }
    const std::optional<Destination>& pending() const { return m_pending; }
    // Hands the waiting destination over and forgets it.
    std::optional<Destination> takePending();

    // True while the window shows its welcome and launcher settings face; kept by the window.
    bool showingSetup() const { return m_showingSetup; }
    void setShowingSetup(bool showing) { m_showingSetup = showing; }

    // Called by the window each time it opens: keeps the action that opens it or brings it forward.
    void connect(std::function<void()> openWindow);
    bool connected() const { return static_cast<bool>(m_openWindow); }

    // Brings the window forward on `destination`, or drops it while a modal window, a sheet or the setup
    // face is in front (which is brought forward instead).
    void show(const Destination& destination);

    // Whether something outside the window (a tray item, a hot key) can open it again once it is closed.
    bool reachableWithoutWindow() const { return false; }

signals:
    void menuVisibleChanged();
    void requestIDChanged();
    void shortcutChanged();
    void errorChanged();

private:
    // True when something already in front took the request's place.
    bool focusCurrentTask();

    std::unique_ptr<InventoryModel> m_model;
    bool m_menuVisible = true;
    std::optional<QUuid> m_requestID;
    std::optional<Destination> m_pending;
    LauncherShortcut m_shortcut = LauncherShortcut::optionSpace;
    std::optional<QString> m_error;
    std::function<void()> m_openWindow;
    bool m_showingSetup = false;
};

} // namespace veldmark
