#include "app/launcher/ShortcutRegistration.h"

#include <QCoreApplication>
#include <QThread>

namespace veldmark {

namespace {

QString withCode(const char* text, int code) {
    return QString::fromUtf8(text) + QStringLiteral("（") + QString::number(code) + QStringLiteral("）。");
}

} // namespace

ShortcutRegistration::ShortcutRegistration(std::unique_ptr<HotKeyBackend> backend)
    : m_backend(backend ? std::move(backend) : makeX11HotKeys()) {}

ShortcutRegistration::~ShortcutRegistration() {
    auto teardown = [backend = std::shared_ptr<HotKeyBackend>(std::move(m_backend)), registered = m_registered,
                     installed = m_installed] {
        if (registered) {
            backend->ungrab();
        }
        if (installed) {
            backend->remove();
        }
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        teardown();
    } else {
        QMetaObject::invokeMethod(app, teardown, Qt::QueuedConnection);
    }
}

std::optional<QString> ShortcutRegistration::set(LauncherShortcut shortcut) {
    if (m_registered) {
        if (const int status = m_backend->ungrab(); status != 0) {
            return withCode("原快捷键仍在使用，无法注销", status);
        }
        m_registered = false;
    }
    const std::optional<HotKeyCombination> keys = LauncherShortcuts::combination(shortcut);
    if (!keys) {
        return std::nullopt;
    }
    if (!m_backend->supported()) {
        return QStringLiteral("当前桌面会话不支持全局快捷键（Wayland）。");
    }
    if (!m_installed) {
        m_backend->install([this](quint32 id) { pressed(id); });
        m_installed = true;
    }
    ++m_sequence; // unsigned: wraps to 0
    const int status = m_backend->grab(*keys, m_sequence);
    if (status == 0) {
        m_registered = true;
        return std::nullopt;
    }
    if (status == HotKeyBackend::kBadAccess) {
        return LauncherShortcuts::title(shortcut) + QStringLiteral(" 已被占用，请更换快捷键。");
    }
    return withCode("快捷键注册失败", status);
}

void ShortcutRegistration::pressed(quint32 id) {
    // A press of a key grabbed by an earlier call, or after a failed one, does nothing.
    if (id != m_sequence || !m_registered) {
        return;
    }
    if (onPress) {
        onPress();
    }
}

} // namespace veldmark
