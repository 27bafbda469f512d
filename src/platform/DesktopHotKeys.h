// The Wayland desktop's global shortcuts over D-Bus: the XDG desktop portal's GlobalShortcuts where the
// portal offers it, else KDE's KGlobalAccel. Each call is asynchronous and limited in time, so a slow or
// absent service never holds the window. Thread rules: main thread only.
#pragma once

#include "platform/GlobalHotKey.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

namespace veldmark {

// One entry of the portal's shortcut lists: an id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

class DesktopHotKeys final : public QObject, public HotKeyBackend {
    Q_OBJECT
public:
    // The portal's id of the one shortcut, and KGlobalAccel's component and action.
    static constexpr const char* kShortcutID = "search";
    static constexpr const char* kComponent = "lumaro";

    DesktopHotKeys(QDBusConnection bus, int timeoutMs);
    ~DesktopHotKeys() override;

    void install(std::function<void(quint32, const QString&)> pressed) override;
    void remove() override;
    void follow(std::function<void(quint32, const QString&)> changed) override;
    void grab(const HotKeyCombination& keys, quint32 id,
              std::function<void(const HotKeyAnswer&)> answer) override;
    int ungrab() override;

    // The portal's form of a combination ("CTRL+ALT+p"), and Qt's key code of it (KGlobalAccel's form).
    static QString portalTrigger(const HotKeyCombination& keys);
    static int qtKey(const HotKeyCombination& keys);

private slots:
    // Whole messages: Qt then matches no argument types, and the sender can be checked.
    void portalResponse(const QDBusMessage& message);
    void portalActivated(const QDBusMessage& message);
    void kdePressed(const QDBusMessage& message);
    void portalShortcutsChanged(const QDBusMessage& message);
    void kdeShortcutsChanged(const QDBusMessage& message);

private:
    enum class Held { nothing, portal, kde };
    enum class Waiting { nothing, session, binding };

    void call(const QDBusMessage& message, std::function<void(const QDBusMessage&)> then);
    void createSession();
    void bind();
    void tryKGlobalAccel();
    void finish(const HotKeyAnswer& answer);
    // Listens for the Response of the request the portal will create under `token`.
    QString expectResponse(const QString& token);
    void stopListening();
    // Follows the portal's Activated signal from `owner` (a unique name), or from nobody.
    void listenToPortal(const QString& owner);
    void closeSession();
    QString nextToken();
    QStringList kdeAction() const;
    // Follows KGlobalAccel's signals of changed keys from `owner` (a unique name), or from nobody.
    void listenToKde(const QString& owner);
    void rebound(const QString& trigger);

    QDBusConnection m_bus;
    int m_timeoutMs;
    std::function<void(quint32, const QString&)> m_pressed;
    std::function<void(quint32, const QString&)> m_changed;
    std::function<void(const HotKeyAnswer&)> m_answer;
    HotKeyCombination m_keys;
    quint32 m_id = 0;
    // Renewed by every grab and ungrab: a reply to an earlier one finds it changed and is dropped.
    quint64 m_generation = 0;
    quint64 m_tokens = 0;
    bool m_portalSilent = false;
    Held m_held = Held::nothing;
    Waiting m_waiting = Waiting::nothing;
    QString m_requestPath;
    QString m_session;
    QString m_componentPath;
    QString m_portalOwner;
    QString m_kdeOwner;
    QString m_kdeListened;
    // The keys last reported, so a signal that repeats them reports nothing.
    QString m_trigger;
    QTimer m_responseTimer;
};

} // namespace veldmark

Q_DECLARE_METATYPE(veldmark::PortalShortcut)
