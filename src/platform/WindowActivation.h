// The desktop's activation token for a window about to be shown: Qt's Wayland shell reads it from the
// environment (XDG_ACTIVATION_TOKEN) while a window is shown and asks for the keyboard, and takes it out.
// Thread rules: main thread only.
#pragma once

#include <QByteArray>
#include <QString>

namespace veldmark {

// Hands `token` over for the windows shown and activated while it lives; what was there before comes back
// afterwards, so no stale token reaches a program started later. An empty token hands nothing over.
class ActivationTokenScope {
public:
    explicit ActivationTokenScope(const QString& token);
    ~ActivationTokenScope();
    ActivationTokenScope(const ActivationTokenScope&) = delete;
    ActivationTokenScope& operator=(const ActivationTokenScope&) = delete;

private:
    bool m_active = false;
    bool m_hadToken = false;
    QByteArray m_previous;
};

// Whether the desktop places top-level windows itself (Wayland): a window asking for a position is ignored.
bool compositorPlacesWindows();

} // namespace veldmark
