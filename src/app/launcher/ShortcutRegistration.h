// The registration of the one global hot key: makes the chosen shortcut the only one held and runs `onPress`
// for each press of it, answering with a Chinese sentence when the desktop refuses. Where the desktop answers
// over D-Bus (Wayland) the answer comes later, through `onSettled`.
// Thread rules: main thread only; teardown happens on the main thread.
#pragma once

#include "app/launcher/LauncherShortcut.h"
#include "platform/GlobalHotKey.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace veldmark {

class ShortcutRegistration {
public:
    // Nothing is grabbed and no handler is installed until the first `set`. Null: what this session offers
    // (the X11 grab, or the desktop's shortcuts on Wayland).
    explicit ShortcutRegistration(std::unique_ptr<HotKeyBackend> backend = nullptr);
    ~ShortcutRegistration();
    ShortcutRegistration(const ShortcutRegistration&) = delete;
    ShortcutRegistration& operator=(const ShortcutRegistration&) = delete;

    // Run on the main thread for each press of the registered hot key.
    std::function<void()> onPress;
    // Run when an answer `set` could not give at once arrives: nullopt when the key is held, else why not.
    std::function<void(const std::optional<QString>& failure)> onSettled;
    // Run when the user changed the held key's keys in the desktop's own settings (`boundTrigger` tells which):
    // nullopt, or why the hot key no longer works (the desktop now binds no keys to it).
    std::function<void(const std::optional<QString>& failure)> onRebound;

    // Lets the current hot key go, then holds `shortcut` (`disabled` holds nothing). Nullopt on success, for
    // `disabled` and while the desktop has yet to answer (`pending`); else why: the old key could not be let go
    // (it still works), the keys are taken, the session offers no global keys, or another refusal.
    std::optional<QString> set(LauncherShortcut shortcut);

    // True while the desktop holds the hot key under keys that press it.
    bool registered() const { return m_registered && !m_keyless; }
    // True from a `set` until the desktop's answer arrives.
    bool pending() const { return m_pending; }
    // The keys the desktop bound, in its own words, while registered there; nullopt where they are the ones
    // chosen (X11).
    const std::optional<QString>& boundTrigger() const { return m_bound; }
    // The desktop's token for raising the window a press opens; set only while `onPress` runs.
    const QString& activationToken() const { return m_activationToken; }
    // The id of the last grab attempt; each attempt takes the next, wrapping past 2^32 - 1 to 0.
    quint32 sequence() const { return m_sequence; }
    // Tests start the count near its end.
    void setSequence(quint32 sequence) { m_sequence = sequence; }

private:
    void pressed(quint32 id, const QString& activationToken);
    void rebound(quint32 id, const QString& trigger);
    std::optional<QString> settle(const HotKeyAnswer& answer, LauncherShortcut shortcut);

    std::unique_ptr<HotKeyBackend> m_backend;
    // Answers and presses arriving after teardown began find it gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Held by the desktop, whether or not it binds keys to it now.
    bool m_registered = false;
    bool m_keyless = false;
    bool m_pending = false;
    bool m_installed = false;
    std::optional<QString> m_bound;
    QString m_activationToken;
    quint32 m_sequence = 0;
};

} // namespace veldmark
