/*
 * Answers D-Bus calls as several desktop services through one virtual object at the root of the
 * bus. handleMessage sorts calls by object path and hands them to portalMessage or kdeMessage,
 * which read the public switches, reply, and record what was asked in public fields. Switches that
 * decide who owns a name take effect at publish; the others are read at each call. activate,
 * kdePress and registerHost send signals at once, while the two static builders only make a
 * message that send puts on the bus.
 */
#include "support/FakeDesktopServices.h"

#include "platform/DesktopHotKeys.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QKeySequence>

namespace veldmark::test {

namespace {

// One key sequence as KGlobalAccel sends it: up to four keys.
struct KdeSequence {
    QList<int> keys;
};

// The structure around the list matters: a sequence travels as (ai) and a list of them as a(ai),
// not as a plain list of integers.
QDBusArgument& operator<<(QDBusArgument& argument, const KdeSequence& sequence) {
    argument.beginStructure();
    argument << sequence.keys;
    argument.endStructure();
    return argument;
}

// Must open, read and close in the same order as the writing operator; registering the type with
// Qt D-Bus needs both.
const QDBusArgument& operator>>(const QDBusArgument& argument, KdeSequence& sequence) {
    argument.beginStructure();
    argument >> sequence.keys;
    argument.endStructure();
    return argument;
}

} // namespace
} // namespace veldmark::test

// This macro has to stand at global scope, so the namespace is closed for it and opened again. It
// must also come before the first QVariant made from the type.
Q_DECLARE_METATYPE(veldmark::test::KdeSequence)

namespace veldmark::test {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kKdeService = QStringLiteral("org.kde.kglobalaccel");
// getComponent hands out this path and kdePress signals from it, so a client that listens where it
// was told receives the key press.
const QString kComponentPath = QStringLiteral("/component/lumaro");
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

FakeDesktopServices::FakeDesktopServices(QDBusConnection bus) : m_bus(std::move(bus)) {
    // Qt D-Bus can marshal its own types only after registration, for the element and the list
    // alike, so this comes before a message can arrive.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    qDBusRegisterMetaType<KdeSequence>();
    qDBusRegisterMetaType<QList<KdeSequence>>();
    // SubPath brings calls for every path below the root here, so session paths made up later need
    // no registration of their own.
    m_bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath);
}

FakeDesktopServices::~FakeDesktopServices() {
    for (const QString& name : std::as_const(m_owned)) {
        m_bus.unregisterService(name);
    }
    m_bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
}

void FakeDesktopServices::publish() {
    // Compares the wish with the names already held, so a repeated call touches only what changed.
    // A silent portal and one without shortcuts still own the name; only an absent one gives it
    // up.
    const auto own = [this](const QString& name, bool wanted) {
        if (wanted && !m_owned.contains(name)) {
            m_bus.registerService(name);
            m_owned << name;
        } else if (!wanted && m_owned.contains(name)) {
            m_bus.unregisterService(name);
            m_owned.removeAll(name);
        }
    };
    own(kPortalService, portal != Portal::absent);
    own(kKdeService, kglobalaccel);
    own(kWatcherService, statusNotifierWatcher);
}

QString FakeDesktopServices::introspect(const QString&) const {
    return {};
}

bool FakeDesktopServices::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    // A prefix test, because calls to a session arrive on a path below the portal's own.
    if (message.path().startsWith(kPortalPath)) {
        return portalMessage(message);
    }
    if (message.path() == QLatin1String("/kglobalaccel") || message.path() == kComponentPath) {
        return kdeMessage(message);
    }
    if (message.path() == kWatcherPath && message.interface() == kProperties && message.member() == QLatin1String("Get")) {
        // The property's name is not looked at: every Get on the watcher is answered with
        // hostRegistered.
        m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(hostRegistered))));
        return true;
    }
    return false;
}

// Follows the portal's two-step pattern: the call returns a request path at once, and the outcome
// comes later as a Response signal from that path.
void FakeDesktopServices::respond(const QDBusMessage& call, const QString& token, uint response,
                                  const QVariantMap& results) {
    // The path is built from the caller's unique name and its token, so the caller can work it out
    // and subscribe beforehand. Sender ":1.42" with token "t7" gives ".../request/1_42/t7".
    QString sender = call.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString request = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    // The reply goes out before the signal, so the caller knows the request path when the outcome
    // arrives.
    m_bus.send(call.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    QDBusMessage signal =
        QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    signal << response << results;
    m_bus.send(signal);
}

bool FakeDesktopServices::portalMessage(const QDBusMessage& message) {
    if (portal == Portal::silent) {
        // Returning true claims the call without a reply, so the caller runs into its own timeout;
        // false would hand the call back to Qt D-Bus.
        return true; // never answered
    }
    const QString member = message.member();
    if (message.interface() == kProperties && member == QLatin1String("Get")) {
        // Only the interface named in the first argument is checked, not the property. An error
        // here is how a client learns that the portal lacks global shortcuts.
        if (portal == Portal::withoutShortcuts || message.arguments().value(0).toString() != kShortcuts) {
            m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                QStringLiteral("No such interface")));
        } else {
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
        }
        return true;
    }
    if (message.interface() == QLatin1String("org.freedesktop.portal.Session") && member == QLatin1String("Close")) {
        // Closing an earlier session must not clear a newer one, but the counter rises for either.
        if (message.path() == session) {
            session.clear();
        }
        ++sessionsClosed;
        m_bus.send(message.createReply());
        return true;
    }
    if (portal == Portal::withoutShortcuts || message.interface() != kShortcuts) {
        return false;
    }
    if (member == QLatin1String("CreateSession")) {
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
        // Counts refused attempts too, whereas m_sessions numbers only granted ones: after one
        // refusal and one success this is 2 and the path ends in /session/1.
        ++sessionsCreated;
        QString path;
        if (sessionResponse == 0) {
            path = kPortalPath + QStringLiteral("/session/") + QString::number(++m_sessions);
            // Set before the response is sent, so the field is current when the client reacts. A
            // further session replaces it.
            session = path;
        }
        respond(message, options.value(QStringLiteral("handle_token")).toString(), sessionResponse,
                sessionResponse == 0 ? QVariantMap{{QStringLiteral("session_handle"), path}} : QVariantMap{});
        return true;
    }
    // The shortcuts are argument 1 and the options argument 3. The session in argument 0 is not
    // compared with the open one.
    if (member == QLatin1String("BindShortcuts")) {
        const QList<QVariant> arguments = message.arguments();
        const QList<PortalShortcut> asked = qdbus_cast<QList<PortalShortcut>>(arguments.value(1));
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(3));
        QList<PortalShortcut> bound;
        for (const PortalShortcut& shortcut : asked) {
            // With several shortcuts the fields keep the last one's values. They are recorded even
            // when bindResponse then refuses the binding.
            preferredTrigger = shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
            description = shortcut.properties.value(QStringLiteral("description")).toString();
            // A client learns its real keys from trigger_description. If it prefers "CTRL+space",
            // an unset bindAs returns just that, "ALT+space" returns the replacement, and an empty
            // string reports no key at all.
            bound.append({shortcut.id,
                          {{QStringLiteral("description"), description},
                           {QStringLiteral("trigger_description"), bindAs.value_or(preferredTrigger)}}});
        }
        respond(message, options.value(QStringLiteral("handle_token")).toString(), bindResponse,
                bindResponse == 0 ? QVariantMap{{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}}
                                  : QVariantMap{});
        return true;
    }
    return false;
}

bool FakeDesktopServices::kdeMessage(const QDBusMessage& message) {
    // As with the silent portal, the call counts as handled and gets no reply.
    if (kglobalaccelSilent) {
        return true;
    }
    // The method name alone decides; neither the interface nor the action named in the arguments
    // is checked.
    const QString member = message.member();
    if (member == QLatin1String("doRegister")) {
        m_bus.send(message.createReply());
    } else if (member == QLatin1String("getComponent")) {
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kComponentPath))));
    } else if (member == QLatin1String("setShortcut")) {
        const QList<int> keys = qdbus_cast<QList<int>>(message.arguments().value(1));
        // Each call replaces the earlier keys, and the reply lists what was really granted. Asking
        // for keys 10 and 20 while kdeTaken holds 20 leaves and returns only 10; if all are taken,
        // the reply is an empty list.
        kdeKeys.clear();
        for (int key : keys) {
            if (!kdeTaken.contains(key)) {
                kdeKeys << key;
            }
        }
        m_bus.send(message.createReply(QVariant::fromValue(kdeKeys)));
    } else if (member == QLatin1String("setInactive")) {
        ++kdeInactive;
        // The keys are given up along with the action, so kdeKeys is empty until the next
        // setShortcut.
        kdeKeys.clear();
        m_bus.send(message.createReply());
    } else {
        return false;
    }
    return true;
}

// Needs an open session, because the signal carries its path and an empty string is not a valid
// object path.
void FakeDesktopServices::activate(const QString& token) {
    QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kShortcuts, QStringLiteral("Activated"));
    signal << QVariant::fromValue(QDBusObjectPath(session)) << QStringLiteral("search") << qulonglong(1)
           << QVariantMap{{QStringLiteral("activation_token"), token}};
    m_bus.send(signal);
}

// Sent whatever kdeKeys holds, so a test can also press when no key was granted.
void FakeDesktopServices::kdePress() {
    QDBusMessage signal = QDBusMessage::createSignal(kComponentPath, QStringLiteral("org.kde.kglobalaccel.Component"),
                                                     QStringLiteral("globalShortcutPressed"));
    signal << QStringLiteral("lumaro") << QStringLiteral("search") << qlonglong(1);
    m_bus.send(signal);
}

// The session is a parameter, so a test can also build a change for a session other than the open
// one.
QDBusMessage FakeDesktopServices::shortcutsChanged(const QString& session, const QString& trigger) {
    QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kShortcuts, QStringLiteral("ShortcutsChanged"));
    const QList<PortalShortcut> shortcuts{
        {QStringLiteral("search"),
         {{QStringLiteral("description"), QStringLiteral("打开 Lumaro 全局搜索")},
          {QStringLiteral("trigger_description"), trigger}}}};
    signal << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(shortcuts);
    return signal;
}

// The four strings identify the action: component, action, then their display names. Both forms
// carry an empty list when there are no keys.
QDBusMessage FakeDesktopServices::kdeShortcutsChanged(const QString& component, const QList<int>& keys, bool older) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"),
                                   older ? QStringLiteral("yourShortcutGotChanged") : QStringLiteral("yourShortcutsChanged"));
    signal << QStringList{component, QStringLiteral("search"), QStringLiteral("Lumaro"), QStringLiteral("打开全局搜索")};
    if (older) {
        signal << QVariant::fromValue(keys);
    } else {
        QList<KdeSequence> sequences;
        for (int key : keys) {
            // A sequence has four places, and a single key fills the first: key 10 becomes 10, 0,
            // 0, 0.
            sequences.append({{key, 0, 0, 0}});
        }
        signal << QVariant::fromValue(sequences);
    }
    return signal;
}

void FakeDesktopServices::registerHost() {
    // The flag changes before the signal leaves, so a client that reacts by reading the property
    // already gets true.
    hostRegistered = true;
    m_bus.send(QDBusMessage::createSignal(kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostRegistered")));
}

} // namespace veldmark::test
