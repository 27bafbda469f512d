#include "platform/WindowActivation.h"

#include <QGuiApplication>

namespace veldmark {

namespace {
constexpr const char* kTokenVariable = "XDG_ACTIVATION_TOKEN";
} // namespace

ActivationTokenScope::ActivationTokenScope(const QString& token) {
    if (token.isEmpty()) {
        return;
    }
    m_active = true;
    m_hadToken = qEnvironmentVariableIsSet(kTokenVariable);
    m_previous = qgetenv(kTokenVariable);
    qputenv(kTokenVariable, token.toUtf8());
}

ActivationTokenScope::~ActivationTokenScope() {
    if (!m_active) {
        return;
    }
    if (m_hadToken) {
        qputenv(kTokenVariable, m_previous);
    } else {
        qunsetenv(kTokenVariable);
    }
}

bool compositorPlacesWindows() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace veldmark
