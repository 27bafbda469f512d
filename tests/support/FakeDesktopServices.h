// The desktop's D-Bus services a Wayland session offers the launcher, played on a private bus: the desktop
// portal's GlobalShortcuts, KDE's KGlobalAccel and the StatusNotifier watcher. Tests say which exist, which
// stay silent or refuse, what the desktop binds, and press the bound keys themselves.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veldmark::test {

class FakeDesktopServices : public QDBusVirtualObject {
    Q_OBJECT
public:
    enum class Portal {
        absent,           // nobody owns the portal's name
        withoutShortcuts, // a portal without the GlobalShortcuts interface
        answering,
        silent, // owns the name and never answers a call
    };

    // Owns nothing until `publish`.
    explicit FakeDesktopServices(QDBusConnection bus);
    ~FakeDesktopServices() override;

    // Takes the names of the services switched on below; call again after changing them.
    void publish();

    Portal portal = Portal::answering;
    uint sessionResponse = 0; // CreateSession's response code
    uint bindResponse = 0;    // BindShortcuts's response code (1: the user declined)
    // The trigger the desktop binds instead of the preferred one; nullopt binds the preferred one, "" none.
    std::optional<QString> bindAs;
    bool kglobalaccel = false;
    bool kglobalaccelSilent = false;
    QList<int> kdeTaken; // key codes another component holds
    bool statusNotifierWatcher = false;
    bool hostRegistered = false;

    // What the program asked.
    QString preferredTrigger;
    QString description;
    QString session; // the open portal session, empty when none
    int sessionsCreated = 0;
    int sessionsClosed = 0;
    QList<int> kdeKeys; // the keys KGlobalAccel holds for the action
    int kdeInactive = 0;

    // The user presses the bound keys: the portal's Activated for the open session, with `token`.
    void activate(const QString& token);
    // The same through KGlobalAccel.
    void kdePress();
    // A tray host comes up: the watcher's signal and property change.
    void registerHost();

    // The user changes the keys in the desktop's settings: the portal's ShortcutsChanged for `session` with the
    // trigger `trigger` (empty: none).
    static QDBusMessage shortcutsChanged(const QString& session, const QString& trigger);
    // KGlobalAccel's change of `component`'s action to `keys` (Qt key codes; none: no keys), in the newer
    // signal's form (key sequences) or the older one's (single keys).
    static QDBusMessage kdeShortcutsChanged(const QString& component, const QList<int>& keys, bool older = false);
    // Sends a signal as these services.
    void send(const QDBusMessage& signal) { m_bus.send(signal); }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    bool portalMessage(const QDBusMessage& message);
    bool kdeMessage(const QDBusMessage& message);
    void respond(const QDBusMessage& call, const QString& token, uint response, const QVariantMap& results);

    QDBusConnection m_bus;
    QStringList m_owned;
    int m_sessions = 0;
};

} // namespace veldmark::test
