// The desktop-wide hot key: one key combination held for the whole session, its presses reported on the main
// thread. One interface; the program uses the X11 grab or the Wayland desktop's shortcut service, tests a fake.
// Thread rules: main thread only.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

namespace veldmark {

struct HotKeyCombination {
    enum Modifier : quint8 { alt = 1, control = 2, super = 4, shift = 8 };
    quint8 modifiers = 0;
    quint32 keysym = 0; // an X keysym: 0x20 space, 0x70 p

    friend bool operator==(const HotKeyCombination&, const HotKeyCombination&) = default;
};

// What the desktop answered to a request to hold a combination.
struct HotKeyAnswer {
    enum class Kind {
        held,        // the combination (or the one the desktop chose instead) now reports presses
        taken,       // another program holds it
        failed,      // another refusal, with its code
        unsupported, // this session lets no program hold keys (neither X11 nor a desktop service)
        noService,   // the session is Wayland and neither the desktop portal nor KGlobalAccel offers global keys
        silent,      // the desktop's service did not answer in time
        refused,     // the desktop (or its user) declined, with the portal's response code
        unbound,     // the desktop accepted the request but bound no keys to it
    };
    HotKeyAnswer(Kind kind = Kind::held, int code = 0, QString trigger = QString())
        : kind(kind), code(code), trigger(std::move(trigger)) {}

    Kind kind;
    int code;
    // held: the keys the desktop bound, in its own words; empty where they are the ones asked for.
    QString trigger;
};

class HotKeyBackend {
public:
    // The X error a grab of keys another client holds fails with.
    static constexpr int kBadAccess = 10;

    virtual ~HotKeyBackend() = default;

    // Starts reporting presses of the held combination, with the id it was grabbed under and the desktop's
    // activation token for the window the press opens (empty where the desktop gives none); a key held down
    // reports once. Until `remove`.
    virtual void install(std::function<void(quint32 id, const QString& activationToken)> pressed) = 0;
    virtual void remove() = 0;
    // Reports the keys the desktop binds to the held combination once the user changed them in its own settings:
    // the id it was grabbed under and the keys in the desktop's words, empty where it now binds none. Until
    // `remove`. Where no one but the program sets the keys (X11) nothing is reported.
    virtual void follow(std::function<void(quint32 id, const QString& trigger)> changed) { (void)changed; }
    // Asks to hold `keys` under `id`. `answer` runs once, on the main thread: before `grab` returns where the
    // desktop answers at once (X11), later where it answers over D-Bus. Requires that nothing is held or asked.
    virtual void grab(const HotKeyCombination& keys, quint32 id, std::function<void(const HotKeyAnswer&)> answer) = 0;
    // Lets the held combination go, or drops a request still unanswered (its answer never runs); 0, or the X
    // error code, and then it is still held.
    virtual int ungrab() = 0;
};

// The X11 grab on the root window through Qt's own xcb connection: the combination with and without NumLock
// and CapsLock, auto-repeat made detectable so a held key reports once. Answers `unsupported` when the
// application does not run on xcb.
std::unique_ptr<HotKeyBackend> makeX11HotKeys();

// The desktop's own global shortcuts over the session bus `bus`: the XDG desktop portal's GlobalShortcuts
// (a session, the combination bound as its preferred trigger, presses from its Activated signal), else KDE's
// KGlobalAccel. Every call is asynchronous; a service that does not answer within `timeoutMs` counts as
// absent.
std::unique_ptr<HotKeyBackend> makeDesktopHotKeys(const QDBusConnection& bus, int timeoutMs = 10000);

// What this session offers: the desktop's shortcuts on Wayland, the X11 grab elsewhere.
std::unique_ptr<HotKeyBackend> makeSessionHotKeys();

} // namespace veldmark
