#include "app/launcher/ShortcutRegistration.h"

#include <QCoreApplication>
#include <QThread>

namespace veldmark {

namespace {

QString unbound() {
    return QStringLiteral("桌面没有为 Lumaro 分配按键，可在系统设置的键盘快捷键中指定。");
}

QString withCode(const char* text, int code) {
    return QString::fromUtf8(text) + QStringLiteral("（") + QString::number(code) + QStringLiteral("）。");
}

} // namespace

ShortcutRegistration::ShortcutRegistration(std::unique_ptr<HotKeyBackend> backend)
    : m_backend(backend ? std::move(backend) : makeSessionHotKeys()) {}

ShortcutRegistration::~ShortcutRegistration() {
    *m_alive = false;
    auto teardown = [backend = std::shared_ptr<HotKeyBackend>(std::move(m_backend)),
                     asked = m_registered || m_pending, installed = m_installed] {
        if (asked) {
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
    if (m_registered || m_pending) {
        if (const int status = m_backend->ungrab(); status != 0) {
            return withCode("原快捷键仍在使用，无法注销", status);
        }
        m_registered = false;
        m_keyless = false;
        m_pending = false;
        m_bound.reset();
    }
    const std::optional<HotKeyCombination> keys = LauncherShortcuts::combination(shortcut);
    if (!keys) {
        return std::nullopt;
    }
    if (!m_installed) {
        m_backend->install([this, alive = std::weak_ptr<bool>(m_alive)](quint32 id, const QString& token) {
            if (const auto living = alive.lock(); living && *living) {
                pressed(id, token);
            }
        });
        m_backend->follow([this, alive = std::weak_ptr<bool>(m_alive)](quint32 id, const QString& trigger) {
            if (const auto living = alive.lock(); living && *living) {
                rebound(id, trigger);
            }
        });
        m_installed = true;
    }
    ++m_sequence; // unsigned: wraps to 0
    m_pending = true;
    // Whether the answer came while `grab` ran, and what it said; shared because a later answer outlives this.
    struct Call {
        bool inside = true;
        std::optional<std::optional<QString>> atOnce;
    };
    const auto call = std::make_shared<Call>();
    const quint32 id = m_sequence;
    m_backend->grab(*keys, id, [this, alive = std::weak_ptr<bool>(m_alive), id, shortcut, call](const HotKeyAnswer& answer) {
        const auto living = alive.lock();
        if (!living || !*living || id != m_sequence || !m_pending) {
            return; // an answer to a request a later `set` replaced
        }
        std::optional<QString> outcome = settle(answer, shortcut);
        if (call->inside) {
            call->atOnce = std::move(outcome);
        } else if (onSettled) {
            onSettled(outcome);
        }
    });
    call->inside = false;
    return call->atOnce ? *call->atOnce : std::nullopt;
}

std::optional<QString> ShortcutRegistration::settle(const HotKeyAnswer& answer, LauncherShortcut shortcut) {
    using Kind = HotKeyAnswer::Kind;
    m_pending = false;
    m_registered = answer.kind == Kind::held;
    m_keyless = false;
    if (m_registered && !answer.trigger.isEmpty()) {
        m_bound = answer.trigger;
    }
    switch (answer.kind) {
    case Kind::held:
        return std::nullopt;
    case Kind::taken:
        return LauncherShortcuts::title(shortcut) + QStringLiteral(" 已被占用，请更换快捷键。");
    case Kind::failed:
        return withCode("快捷键注册失败", answer.code);
    case Kind::unsupported:
        return QStringLiteral("当前桌面会话不支持全局快捷键。");
    case Kind::noService:
        return QStringLiteral("当前桌面不提供全局快捷键：既没有桌面门户的 GlobalShortcuts 接口，也没有 KGlobalAccel。");
    case Kind::silent:
        return QStringLiteral("桌面的快捷键服务没有应答，全局快捷键暂不可用。");
    case Kind::refused:
        return withCode("桌面拒绝了全局快捷键", answer.code);
    case Kind::unbound:
        return unbound();
    }
    return std::nullopt;
}

void ShortcutRegistration::rebound(quint32 id, const QString& trigger) {
    // Keys of a grab a later `set` replaced, or of one the desktop never held, change nothing.
    if (id != m_sequence || !m_registered) {
        return;
    }
    m_keyless = trigger.isEmpty();
    if (m_keyless) {
        m_bound.reset();
    } else {
        m_bound = trigger;
    }
    if (onRebound) {
        onRebound(m_keyless ? std::optional<QString>(unbound()) : std::nullopt);
    }
}

void ShortcutRegistration::pressed(quint32 id, const QString& activationToken) {
    // A press of a key grabbed by an earlier call, or after a failed one, does nothing.
    if (id != m_sequence || !m_registered) {
        return;
    }
    if (onPress) {
        m_activationToken = activationToken;
        onPress();
        m_activationToken.clear();
    }
}

} // namespace veldmark
