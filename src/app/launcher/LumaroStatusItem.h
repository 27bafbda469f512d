// The menu-bar item: a leaf in the system tray whose click opens a small popup with live meters, the search
// entry, quick actions, the pinned tools, the usage guide and quit. It changes nothing itself: every entry but
// quit closes the popup and hands a request to the launcher controller.
// Thread rules: main thread only.
#pragma once

#include "app/home/InventoryOverview.h"
#include "app/launcher/LauncherShortcut.h"
#include "engine/monitor/SystemPulseReadings.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QProgressBar;
class QScrollArea;
class QVBoxLayout;
class QSystemTrayIcon;

namespace veldmark {

class KitLabel;
class KitPictureSlot;
class LauncherController;
class StatusNotifierHosts;
class SystemPulseLoop;

// What the popup shows, built afresh at each opening; its readings loop runs while it exists.
class LumaroMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 310;

    // `close` closes the popup; `terminate` ends the program.
    LumaroMenu(LauncherController& launcher, std::function<void()> close, std::function<void()> terminate,
               QWidget* parent = nullptr);
    ~LumaroMenu() override;

    const SystemPulseReadings& readings() const { return m_readings; }
    // A meter's value text ("43%", "—") and whether its bar has a value; 0 CPU, 1 memory, 2 disk.
    QString meterText(int meter) const;
    bool meterHasValue(int meter) const;
    // The pinned-tool list, or null when no tool is pinned; its divider, likewise.
    QScrollArea* pinnedList() const { return m_pinned; }
    QWidget* pinnedDivider() const { return m_pinnedDivider; }
    // The search entry's trailing mark: "keycap", "warning" or "" (none).
    QString searchMark() const;

    // The pinned tools the list offers: the stored ones without memory and collections.
    static QList<InventoryOverview::Tool> pinnedTools(const QString& stored);

signals:
    void readingTaken();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void apply(const SystemPulseReadings& readings);
    void rebuildPinned();
    void refreshSearchMark();

    LauncherController& m_launcher;
    std::function<void()> m_close;
    SystemPulseLoop* m_loop;
    SystemPulseReadings m_readings;
    QWidget* m_searchMarkArea = nullptr;
    QWidget* m_keycap = nullptr;
    QWidget* m_warning = nullptr;
    KitLabel* m_meterValues[3] = {};
    QProgressBar* m_meterBars[3] = {};
    KitLabel* m_errors = nullptr;
    QWidget* m_pinnedDivider = nullptr;
    QScrollArea* m_pinned = nullptr;
    QVBoxLayout* m_column = nullptr;
    KitPictureSlot* m_icon = nullptr; // decorative: painted here, off the accessibility bus
    int m_pinnedIndex = 0;
};

class LumaroStatusItem : public QObject {
    Q_OBJECT
public:
    explicit LumaroStatusItem(QObject* parent = nullptr);
    ~LumaroStatusItem() override;

    // The controller that receives the popup's requests; set on its first connection.
    void setLauncher(LauncherController* launcher) { m_launcher = launcher; }
    // Shows the tray item or removes it (closing an open popup first); the same state again changes nothing.
    void setVisible(bool visible);
    // Opens the popup when closed and closes it when open; nothing without an item or a controller.
    void toggle();

    QSystemTrayIcon* item() const { return m_item; }
    QWidget* popover() const { return m_popover; }
    // The popup's current content, or null while closed.
    LumaroMenu* menu() const;
    // Whether a desktop shows the item, so it can bring the window back.
    bool reachable() const;
    // Whether the desktop has a system tray to hold the item (a status-notifier host or an XEmbed tray).
    static bool trayAvailable();
    // Tests decide instead of the desktop; nullopt asks the desktop again.
    static void setTrayAvailableOverride(std::optional<bool> available);
    // Where hosts are followed: the session bus's (null), unless tests bring their own before items are made.
    static void setTrayHosts(StatusNotifierHosts* hosts);

signals:
    // A tray host came or went; the item follows on its own (shown when one comes and the setting is on).
    void trayAvailabilityChanged();

public:
    // What "退出 Lumaro" runs (tests replace it).
    void setTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }

private:
    void place();
    void closePopover();
    // Makes the item exist exactly while it is wanted and a tray can hold it; a host that came anew gets a
    // new item, since the old one registered with a watcher that is gone.
    void followTray(bool hostsChanged);

    bool m_wanted = false;
    QSystemTrayIcon* m_item = nullptr;
    // A click on the tray icon while the popup is open first closes it as a click outside; the toggle that
    // follows must not open it again.
    QElapsedTimer m_closedOutside;
    bool m_closing = false;
    QWidget* m_popover;
    QPointer<LauncherController> m_launcher;
    std::function<void()> m_terminate;
};

} // namespace veldmark
