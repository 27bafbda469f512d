// The registration of the one global hot key: makes the chosen shortcut the only one held and runs `onPress`
// for each press of it, answering with a Chinese sentence when the desktop refuses.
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
    // Nothing is grabbed and no handler is installed until the first `set`. Null: the X11 grab.
    explicit ShortcutRegistration(std::unique_ptr<HotKeyBackend> backend = nullptr);
    ~ShortcutRegistration();
    ShortcutRegistration(const ShortcutRegistration&) = delete;
    ShortcutRegistration& operator=(const ShortcutRegistration&) = delete;

    // Run on the main thread for each press of the registered hot key.
    std::function<void()> onPress;

    // Lets the current hot key go, then holds `shortcut` (`disabled` holds nothing). Nullopt on success and
    // for `disabled`; else why: the old key could not be let go (it still works), the keys are taken, the
    // session offers no global keys, or another refusal with its code.
    std::optional<QString> set(LauncherShortcut shortcut);

    bool registered() const { return m_registered; }
    // The id of the last grab attempt; each attempt takes the next, wrapping past 2^32 - 1 to 0.
    quint32 sequence() const { return m_sequence; }
    // Tests start the count near its end.
    void setSequence(quint32 sequence) { m_sequence = sequence; }

private:
    void pressed(quint32 id);

    std::unique_ptr<HotKeyBackend> m_backend;
    bool m_registered = false;
    bool m_installed = false;
    quint32 m_sequence = 0;
};

} // namespace veldmark
