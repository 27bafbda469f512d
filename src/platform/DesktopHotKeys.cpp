/*
 * Obtains one global shortcut over D-Bus, trying the desktop portal first and KGlobalAccel when
 * the portal's probe fails. grab() starts a chain of asynchronous calls in which each reply
 * handler sends the next call, and finish() delivers the single answer. The portal path runs from
 * probe to session to binding, with m_waiting telling which response is due; the KDE path
 * registers, finds the component and sets the keys. m_held records which side holds the shortcut
 * and gates the press and change signals. ungrab() raises m_generation, which makes replies still
 * under way harmless.
 */
#include "platform/DesktopHotKeys.h"

#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QKeySequence>
#include <QRandomGenerator>

namespace veldmark {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString kKdeService = QStringLiteral("org.kde.kglobalaccel");
const QString kKdePath = QStringLiteral("/kglobalaccel");
const QString kKdeInterface = QStringLiteral("org.kde.KGlobalAccel");
const QString kKdeComponentInterface = QStringLiteral("org.kde.kglobalaccel.Component");
const QString kNoReply = QStringLiteral("org.freedesktop.DBus.Error.NoReply");
const QString kServiceUnknown = QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown");

// KGlobalAccel's flags: the action is present, and the keys given win over what its configuration kept.
constexpr uint kSetPresent = 2;
// Without this flag KGlobalAccel may restore keys saved earlier instead of taking the ones passed
// to setShortcut.
constexpr uint kNoAutoloading = 4;

// NoReply is the error a call ends with when its time runs out, so this tells a service that does
// not answer from one that answers with an error.
bool silent(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == kNoReply;
}

// Handles arrive as D-Bus object paths in some messages and as plain strings in others; both
// become text here. A missing argument, an invalid QVariant, becomes an empty string, which
// callers test for.
QString pathText(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>()) {
        return qvariant_cast<QDBusObjectPath>(value).path();
    }
    return value.toString();
}

} // namespace

// Writes the structure (sa{sv}), an identifier and its property map. The reading operator below
// must take the fields in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

DesktopHotKeys::DesktopHotKeys(QDBusConnection bus, int timeoutMs)
    : m_bus(std::move(bus)), m_timeoutMs(timeoutMs) {
    // The structure and its list must be registered before either is put into a message or read
    // from one, so this happens before a call can be made.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    m_responseTimer.setSingleShot(true);
    // Runs out when the session request got no response in time. Listening stops first, so that a
    // late response cannot continue a grab already answered as silent.
    connect(&m_responseTimer, &QTimer::timeout, this, [this] {
        stopListening();
        finish({HotKeyAnswer::Kind::silent});
    });
}

// ungrab() goes first because it gives the shortcut back to the desktop; remove() then ends the
// portal signals and drops the callbacks.
DesktopHotKeys::~DesktopHotKeys() {
    ungrab();
    remove();
}

void DesktopHotKeys::install(std::function<void(quint32, const QString&)> pressed) {
    m_pressed = std::move(pressed);
}

// An empty owner means not listening, so this disconnects both portal signals. It does not release
// the shortcut itself; ungrab() does that.
void DesktopHotKeys::remove() {
    listenToPortal(QString());
    m_pressed = nullptr;
    m_changed = nullptr;
}

void DesktopHotKeys::follow(std::function<void(quint32, const QString&)> changed) {
    m_changed = std::move(changed);
}

void DesktopHotKeys::listenToPortal(const QString& owner) {
    // From any sender, checked in the slot against the owner of the portal's name: a match by that name
    // waits for Qt to look its owner up, and a signal arriving first would be lost.
    const bool listening = !m_portalOwner.isEmpty();
    // The old state is read before the owner is replaced. Signals are connected or disconnected
    // only when listening starts or stops; going from one owner to another merely changes the name
    // the slots compare with, which avoids connecting twice.
    m_portalOwner = owner;
    if (listening == !owner.isEmpty()) {
        return;
    }
    if (owner.isEmpty()) {
        m_bus.disconnect(QString(), kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
                         SLOT(portalActivated(QDBusMessage)));
        m_bus.disconnect(QString(), kPortalPath, kShortcutsInterface, QStringLiteral("ShortcutsChanged"), this,
                         SLOT(portalShortcutsChanged(QDBusMessage)));
    } else {
        m_bus.connect(QString(), kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
                      SLOT(portalActivated(QDBusMessage)));
        m_bus.connect(QString(), kPortalPath, kShortcutsInterface, QStringLiteral("ShortcutsChanged"), this,
                      SLOT(portalShortcutsChanged(QDBusMessage)));
    }
}

// Follows both the newer and the older change signal, as kdeShortcutsChanged() reads either form.
// An empty owner only disconnects.
void DesktopHotKeys::listenToKde(const QString& owner) {
    const QStringList names{QStringLiteral("yourShortcutsChanged"), QStringLiteral("yourShortcutGotChanged")};
    for (const QString& name : names) {
        if (!m_kdeListened.isEmpty()) {
            m_bus.disconnect(m_kdeListened, kKdePath, kKdeInterface, name, this,
                             SLOT(kdeShortcutsChanged(QDBusMessage)));
        }
        if (!owner.isEmpty()) {
            m_bus.connect(owner, kKdePath, kKdeInterface, name, this, SLOT(kdeShortcutsChanged(QDBusMessage)));
        }
    }
    // Kept because a disconnect must name the same service as the connect did; set after the loop,
    // since both rounds need the old value.
    m_kdeListened = owner;
}

// Reports a change once: a signal that repeats the current trigger stops here. An empty trigger is
// passed on too and tells the follower that the shortcut has no keys now.
void DesktopHotKeys::rebound(const QString& trigger) {
    if (trigger == m_trigger) {
        return;
    }
    m_trigger = trigger;
    if (m_changed) {
        m_changed(m_id, trigger);
    }
}

// Builds the portal's text form of the keys, modifiers first: control and alt with keysym 0x20
// give "CTRL+ALT+space". This is a preference only; the trigger really bound comes back in the
// response.
QString DesktopHotKeys::portalTrigger(const HotKeyCombination& keys) {
    QStringList parts;
    if (keys.modifiers & HotKeyCombination::control) {
        parts << QStringLiteral("CTRL");
    }
    if (keys.modifiers & HotKeyCombination::alt) {
        parts << QStringLiteral("ALT");
    }
    if (keys.modifiers & HotKeyCombination::shift) {
        parts << QStringLiteral("SHIFT");
    }
    if (keys.modifiers & HotKeyCombination::super) {
        parts << QStringLiteral("LOGO");
    }
    // Keysyms by their xkb names; the two keys offered are Space and letters.
    parts << (keys.keysym == 0x20 ? QStringLiteral("space") : QString(QChar(char16_t(keys.keysym))));
    return parts.join(QLatin1Char('+'));
}

// Packs key and modifiers into the single integer Qt and KGlobalAccel use. Letters are raised to
// upper case because Qt's key codes are: control with "a" (0x61) becomes 0x41 | 0x04000000 =
// 0x04000041.
int DesktopHotKeys::qtKey(const HotKeyCombination& keys) {
    int key =
        keys.keysym == 0x20 ? int(Qt::Key_Space) : int(QChar(char16_t(keys.keysym)).toUpper().unicode());
    if (keys.modifiers & HotKeyCombination::control) {
        key |= int(Qt::ControlModifier);
    }
    if (keys.modifiers & HotKeyCombination::alt) {
        key |= int(Qt::AltModifier);
    }
    if (keys.modifiers & HotKeyCombination::shift) {
        key |= int(Qt::ShiftModifier);
    }
    if (keys.modifiers & HotKeyCombination::super) {
        key |= int(Qt::MetaModifier);
    }
    return key;
}

// Sends a call without blocking and hands its reply or error to `then`. The generation is captured
// when sending, so a reply that arrives after a new grab() or an ungrab() is dropped instead of
// acting on changed state.
void DesktopHotKeys::call(const QDBusMessage& message, std::function<void(const QDBusMessage&)> then) {
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, m_timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, generation = m_generation, then = std::move(then)] {
                // Deletion is deferred to the event loop, so the watcher is still valid when its
                // reply is read below.
                watcher->deleteLater();
                if (generation == m_generation) {
                    then(watcher->reply());
                }
            });
}

// The counter keeps tokens of this object apart and the random number makes them hard to confuse
// with another's. Letters, digits and underscores are the characters allowed in an object path
// element, which the token becomes.
QString DesktopHotKeys::nextToken() {
    return QStringLiteral("lumaro%1_%2").arg(++m_tokens).arg(QRandomGenerator::global()->generate());
}

void DesktopHotKeys::grab(const HotKeyCombination& keys, quint32 id,
                          std::function<void(const HotKeyAnswer&)> answer) {
    // Replies to an earlier grab's calls are ignored from here on, so they cannot answer for the
    // new keys.
    ++m_generation;
    m_keys = keys;
    m_id = id;
    m_answer = std::move(answer);
    m_portalSilent = false;
    if (!m_bus.isConnected()) {
        // This answer is given before grab() returns, so the caller must be ready for it by then.
        finish({HotKeyAnswer::Kind::noService});
        return;
    }
    // Whether the portal has the interface at all: an older portal, or none, leaves KGlobalAccel.
    QDBusMessage probe = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Get"));
    probe << kShortcutsInterface << QStringLiteral("version");
    call(probe, [this](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ErrorMessage) {
            // Remembered for tryKGlobalAccel(): if KDE's service is absent as well, a portal that
            // timed out is reported as silent rather than as no service.
            m_portalSilent = silent(reply);
            tryKGlobalAccel();
            return;
        }
        // reply.service() is the unique bus name of whoever answered. Later signals and responses
        // are checked against it, so it must be set before the session is requested.
        listenToPortal(reply.service());
        createSession();
    });
}

// Works out the request path in advance so that the response is followed before the call is sent
// and a quick one is not missed. The sender part is the bus name without its colon and with dots
// replaced: ":1.42" gives ".../request/1_42/<token>". An earlier request is dropped first, as one
// path is kept at a time.
QString DesktopHotKeys::expectResponse(const QString& token) {
    stopListening();
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    m_requestPath = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    m_bus.connect(m_portalOwner, m_requestPath, kRequestInterface, QStringLiteral("Response"), this,
                  SLOT(portalResponse(QDBusMessage)));
    return m_requestPath;
}

// Ends both the wait for a response and its time limit. Calling it with nothing followed is
// harmless, since the empty path skips the disconnect.
void DesktopHotKeys::stopListening() {
    if (!m_requestPath.isEmpty()) {
        m_bus.disconnect(m_portalOwner, m_requestPath, kRequestInterface, QStringLiteral("Response"), this,
                         SLOT(portalResponse(QDBusMessage)));
        m_requestPath.clear();
    }
    m_responseTimer.stop();
}

void DesktopHotKeys::createSession() {
    const QString token = nextToken();
    const QString expected = expectResponse(token);
    m_waiting = Waiting::session;
    QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface,
                                                          QStringLiteral("CreateSession"));
    message << QVariantMap{{QStringLiteral("handle_token"), token},
                           {QStringLiteral("session_handle_token"), nextToken()}};
    // Covers the response, which is a separate signal; the time limit inside call() covers only
    // the method's direct reply.
    m_responseTimer.start(m_timeoutMs);
    call(message, [this, expected](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ErrorMessage) {
            stopListening();
            // The 2 stands in this class for a refusal that brought no response code of its own.
            finish({silent(reply) ? HotKeyAnswer::Kind::silent : HotKeyAnswer::Kind::refused, 2});
            return;
        }
        // A portal older than the token rule names its request otherwise; listen there instead.
        const QString handle = pathText(reply.arguments().value(0));
        // Compared with the path captured at sending rather than m_requestPath: the response may
        // already have come and bind() put its own request there.
        if (!handle.isEmpty() && handle != expected) {
            stopListening();
            m_requestPath = handle;
            m_bus.connect(m_portalOwner, m_requestPath, kRequestInterface, QStringLiteral("Response"), this,
                          SLOT(portalResponse(QDBusMessage)));
            m_responseTimer.start(m_timeoutMs);
        }
    });
}

// Asks for the one shortcut in the session just opened. No response timer is started here, so the
// grab can stay open for as long as the desktop's dialog does; ungrab() ends the wait.
void DesktopHotKeys::bind() {
    const QString token = nextToken();
    expectResponse(token);
    m_waiting = Waiting::binding;
    QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface,
                                                          QStringLiteral("BindShortcuts"));
    const QList<PortalShortcut> shortcuts{
        {QString::fromLatin1(kShortcutID),
         {{QStringLiteral("description"), QStringLiteral("打开 Lumaro 全局搜索")},
          {QStringLiteral("preferred_trigger"), portalTrigger(m_keys)}}}};
    message << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
            << QVariantMap{{QStringLiteral("handle_token"), token}};
    // The call itself must come back in time; its response may wait for the user, whom the desktop may ask.
    call(message, [this](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ErrorMessage) {
            stopListening();
            // From this step on a session exists, so failure has to close it as well as answer.
            closeSession();
            finish({silent(reply) ? HotKeyAnswer::Kind::silent : HotKeyAnswer::Kind::refused, 2});
            return;
        }
        const QString handle = pathText(reply.arguments().value(0));
        if (!handle.isEmpty() && handle != m_requestPath) {
            stopListening();
            m_requestPath = handle;
            m_bus.connect(m_portalOwner, m_requestPath, kRequestInterface, QStringLiteral("Response"), this,
                          SLOT(portalResponse(QDBusMessage)));
        }
    });
}

// Receives the response to either request and uses m_waiting to tell which one it is. A message
// from another sender or with fewer than two arguments is ignored and leaves the wait untouched.
void DesktopHotKeys::portalResponse(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (message.service() != m_portalOwner || arguments.size() < 2) {
        return;
    }
    const uint response = arguments.at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(arguments.at(1));
    // Cleared while being read, so a second response is not acted on; bind() sets it again for the
    // next step. stopListening() must run before bind(), which follows a new path.
    const Waiting waiting = std::exchange(m_waiting, Waiting::nothing);
    stopListening();
    if (waiting == Waiting::session) {
        if (response != 0) {
            finish({HotKeyAnswer::Kind::refused, int(response)});
            return;
        }
        m_session = pathText(results.value(QStringLiteral("session_handle")));
        // Without a handle there is no session to bind to or to close, so this counts as a
        // refusal.
        if (m_session.isEmpty()) {
            finish({HotKeyAnswer::Kind::refused, 2});
            return;
        }
        bind();
        return;
    }
    if (waiting != Waiting::binding) {
        return;
    }
    if (response != 0) {
        closeSession();
        finish({HotKeyAnswer::Kind::refused, int(response)});
        return;
    }
    // Success alone does not prove that keys were assigned. The trigger description of our own
    // identifier decides: if it is missing or blank, the session is closed and the answer is
    // unbound.
    QString trigger;
    const QList<PortalShortcut> bound =
        qdbus_cast<QList<PortalShortcut>>(results.value(QStringLiteral("shortcuts")));
    for (const PortalShortcut& shortcut : bound) {
        if (shortcut.id == QLatin1String(kShortcutID)) {
            trigger = shortcut.properties.value(QStringLiteral("trigger_description")).toString().trimmed();
        }
    }
    if (trigger.isEmpty()) {
        closeSession();
        finish({HotKeyAnswer::Kind::unbound});
        return;
    }
    // State is set before finish(), so a callback that runs at once already finds the shortcut
    // held.
    m_held = Held::portal;
    m_trigger = trigger;
    finish({HotKeyAnswer::Kind::held, 0, trigger});
}

void DesktopHotKeys::portalActivated(const QDBusMessage& message) {
    // The signal is followed from any sender; only the portal's own counts.
    const QList<QVariant> arguments = message.arguments();
    if (message.service() != m_portalOwner || arguments.size() < 2 || m_held != Held::portal || !m_pressed) {
        return;
    }
    // The session and identifier must both match, so activations of another session or shortcut
    // are not taken for ours.
    if (pathText(arguments.at(0)) != m_session || arguments.at(1).toString() != QLatin1String(kShortcutID)) {
        return;
    }
    // value(3) yields an invalid QVariant if the options are missing, which leads to an empty
    // activation token rather than a failed access.
    const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(3));
    m_pressed(m_id, options.value(QStringLiteral("activation_token")).toString());
}

// The order is fixed: component and action identifiers first, then their display names.
// kdeShortcutsChanged() relies on the first two positions to recognise the action.
QStringList DesktopHotKeys::kdeAction() const {
    return {QString::fromLatin1(kComponent), QString::fromLatin1(kShortcutID), QStringLiteral("Lumaro"),
            QStringLiteral("打开全局搜索")};
}

// Runs three calls in turn, each sent from the reply to the one before: register the action, find
// the component's object path, then set the keys. An error at any step ends the grab with an
// answer.
void DesktopHotKeys::tryKGlobalAccel() {
    QDBusMessage registration =
        QDBusMessage::createMethodCall(kKdeService, kKdePath, kKdeInterface, QStringLiteral("doRegister"));
    registration << kdeAction();
    call(registration, [this](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ErrorMessage) {
            // No service is reported only when the name is unknown on the bus and the portal did
            // not time out; other errors here count as silent.
            const bool absent = reply.errorName() == kServiceUnknown && !m_portalSilent;
            finish({absent ? HotKeyAnswer::Kind::noService : HotKeyAnswer::Kind::silent});
            return;
        }
        m_kdeOwner = reply.service();
        QDBusMessage component = QDBusMessage::createMethodCall(kKdeService, kKdePath, kKdeInterface,
                                                                QStringLiteral("getComponent"));
        component << QString::fromLatin1(kComponent);
        call(component, [this](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ErrorMessage) {
                finish({silent(reply) ? HotKeyAnswer::Kind::silent : HotKeyAnswer::Kind::noService});
                return;
            }
            m_componentPath = pathText(reply.arguments().value(0));
            // Connected before the keys are set, so the first press has a receiver.
            // m_componentPath is kept because ungrab() needs the same path to disconnect, even
            // when the next call fails.
            m_bus.connect(m_kdeOwner, m_componentPath, kKdeComponentInterface,
                          QStringLiteral("globalShortcutPressed"), this, SLOT(kdePressed(QDBusMessage)));
            QDBusMessage keys = QDBusMessage::createMethodCall(kKdeService, kKdePath, kKdeInterface,
                                                               QStringLiteral("setShortcut"));
            keys << kdeAction() << QVariant::fromValue(QList<int>{qtKey(m_keys)})
                 << (kSetPresent | kNoAutoloading);
            call(keys, [this](const QDBusMessage& reply) {
                if (reply.type() == QDBusMessage::ErrorMessage) {
                    finish({silent(reply) ? HotKeyAnswer::Kind::silent : HotKeyAnswer::Kind::refused, 2});
                    return;
                }
                // The reply holds the keys actually assigned, which is why the trigger below is
                // made from it and not from the request.
                const QList<int> set = qdbus_cast<QList<int>>(reply.arguments().value(0));
                // Keys another component holds come back empty.
                if (set.isEmpty() || set.first() == 0) {
                    finish({HotKeyAnswer::Kind::taken});
                    return;
                }
                m_held = Held::kde;
                // The same portable text form is used in kdeShortcutsChanged(), so that rebound()
                // can compare the two as strings.
                m_trigger = QKeySequence(set.first()).toString(QKeySequence::PortableText);
                listenToKde(m_kdeOwner);
                finish({HotKeyAnswer::Kind::held, 0, m_trigger});
            });
        });
    });
}

void DesktopHotKeys::portalShortcutsChanged(const QDBusMessage& message) {
    // Followed from any sender like Activated: only the portal's own, for the session held, counts.
    if (message.service() != m_portalOwner || m_held != Held::portal ||
        message.signature() != QLatin1String("oa(sa{sv})")) {
        return;
    }
    const QList<QVariant> arguments = message.arguments();
    if (pathText(arguments.at(0)) != m_session) {
        return;
    }
    // The session's shortcuts as the desktop now binds them; ours missing or without keys binds none.
    QString trigger;
    for (const PortalShortcut& shortcut : qdbus_cast<QList<PortalShortcut>>(arguments.at(1))) {
        if (shortcut.id == QLatin1String(kShortcutID)) {
            trigger = shortcut.properties.value(QStringLiteral("trigger_description")).toString().trimmed();
        }
    }
    // An empty trigger reports the loss of the keys but keeps the session, so a later binding by
    // the user is still followed.
    rebound(trigger);
}

// Accepts changes only from the owner that answered the registration and only while KDE holds the
// shortcut, then picks out our action by its component and identifier.
void DesktopHotKeys::kdeShortcutsChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (message.service() != m_kdeOwner || m_held != Held::kde || arguments.size() < 2) {
        return;
    }
    // value() gives an empty string for a position that is missing, so a short list simply fails
    // to match.
    const QStringList action = arguments.at(0).toStringList();
    if (action.value(0) != QLatin1String(kComponent) || action.value(1) != QLatin1String(kShortcutID)) {
        return;
    }
    // The first of the action's shortcuts is its trigger: key sequences of up to four keys each in the newer
    // signal, single keys in the older one.
    QKeySequence first;
    if (message.signature() == QLatin1String("asa(ai)")) {
        // The nested array is unpacked by hand, going only as far as the first sequence. An empty
        // array leaves `first` empty.
        const QDBusArgument sequences = qvariant_cast<QDBusArgument>(arguments.at(1));
        sequences.beginArray();
        if (!sequences.atEnd()) {
            QList<int> keys;
            sequences.beginStructure();
            sequences >> keys;
            sequences.endStructure();
            // Pads the list to the four keys QKeySequence takes: a single key k becomes {k, 0, 0,
            // 0}, where the zeros mean no further key.
            keys.resize(4, 0);
            first = QKeySequence(keys.at(0), keys.at(1), keys.at(2), keys.at(3));
        }
        sequences.endArray();
    } else if (message.signature() == QLatin1String("asai")) {
        const QList<int> keys = qdbus_cast<QList<int>>(arguments.at(1));
        if (!keys.isEmpty()) {
            first = QKeySequence(keys.first());
        }
    } else {
        return;
    }
    // With no shortcut left the text is empty, which rebound() passes on as unbound.
    rebound(first.toString(QKeySequence::PortableText));
}

// No sender check is needed in the slot, since the connection names the owner's unique bus name.
// This signal is not read for an activation token, so the callback gets an empty one.
void DesktopHotKeys::kdePressed(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (m_held == Held::kde && arguments.size() >= 2 &&
        arguments.at(0).toString() == QLatin1String(kComponent) &&
        arguments.at(1).toString() == QLatin1String(kShortcutID) && m_pressed) {
        m_pressed(m_id, QString());
    }
}

void DesktopHotKeys::finish(const HotKeyAnswer& answer) {
    m_responseTimer.stop();
    m_waiting = Waiting::nothing;
    // The callback is taken out before it is called, so an answer goes out at most once and the
    // callback may itself start a new grab. After ungrab() it is null and nothing is delivered.
    if (std::function<void(const HotKeyAnswer&)> taken = std::exchange(m_answer, nullptr)) {
        taken(answer);
    }
}

// Sends Close without waiting for a reply. Clearing the handle makes a second call do nothing and
// stops later activations from matching the session.
void DesktopHotKeys::closeSession() {
    if (m_session.isEmpty()) {
        return;
    }
    m_bus.asyncCall(
        QDBusMessage::createMethodCall(kPortalService, m_session, kSessionInterface, QStringLiteral("Close")),
        m_timeoutMs);
    m_session.clear();
}

// Undoes a grab at whatever stage it has reached, held or still pending, without calling the
// answer callback. The generation is raised first, so replies on their way are dropped and cannot
// set m_held again. The pressed and changed callbacks stay installed for the next grab.
int DesktopHotKeys::ungrab() {
    ++m_generation;
    stopListening();
    m_waiting = Waiting::nothing;
    m_answer = nullptr;
    closeSession();
    if (!m_componentPath.isEmpty()) {
        m_bus.disconnect(m_kdeOwner, m_componentPath, kKdeComponentInterface,
                         QStringLiteral("globalShortcutPressed"), this, SLOT(kdePressed(QDBusMessage)));
        m_componentPath.clear();
    }
    listenToKde(QString());
    m_trigger.clear();
    // Sent only if KDE granted the keys. setInactive releases them while leaving the action
    // registered, and the reply is not awaited.
    if (m_held == Held::kde) {
        QDBusMessage inactive = QDBusMessage::createMethodCall(kKdeService, kKdePath, kKdeInterface,
                                                               QStringLiteral("setInactive"));
        inactive << kdeAction();
        m_bus.asyncCall(inactive, m_timeoutMs);
    }
    m_held = Held::nothing;
    return 0;
}

std::unique_ptr<HotKeyBackend> makeDesktopHotKeys(const QDBusConnection& bus, int timeoutMs) {
    return std::make_unique<DesktopHotKeys>(bus, timeoutMs);
}

} // namespace veldmark
