// The desktop-wide hot key: one key combination held for the whole session, its presses reported on the main
// thread. One interface; the program uses the X11 grab, tests a fake.
// Thread rules: main thread only.
#pragma once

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

class HotKeyBackend {
public:
    // The X error a grab of keys another client holds fails with.
    static constexpr int kBadAccess = 10;

    virtual ~HotKeyBackend() = default;

    // Whether this desktop session lets a program hold a key combination (not under Wayland).
    virtual bool supported() const = 0;
    // Starts reporting presses of the held combination, with the id it was grabbed under; a key held down
    // reports once. Until `remove`.
    virtual void install(std::function<void(quint32 id)> pressed) = 0;
    virtual void remove() = 0;
    // Holds `keys` under `id`; 0, or the X error code (kBadAccess: another client holds them). Requires that
    // nothing is held.
    virtual int grab(const HotKeyCombination& keys, quint32 id) = 0;
    // Lets the held combination go; 0, or the X error code, and then it is still held.
    virtual int ungrab() = 0;
};

// The X11 grab on the root window through Qt's own xcb connection: the combination with and without NumLock
// and CapsLock, auto-repeat made detectable so a held key reports once. Reports itself unsupported when the
// session is Wayland or the application does not run on xcb.
std::unique_ptr<HotKeyBackend> makeX11HotKeys();

} // namespace veldmark
