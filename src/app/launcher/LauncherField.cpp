#include "app/launcher/LauncherField.h"

#include "app/kit/KitStyle.h"
#include "app/kit/TextStyles.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace veldmark {

LauncherField::LauncherField(Actions actions, QWidget* parent) : QLineEdit(parent), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("launcherField"));
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFont(TextStyles::sized(16));
    setPlaceholderText(QStringLiteral("搜索工具、文件、正文、项目、应用或变量名…"));
    setAccessibleName(QStringLiteral("全局搜索"));
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    setSizePolicy(policy);
    setFrame(false);
    KitStyle::makeTransparent(this);
    // Only the user's edits go back: text the owner sets comes through `update` and must not echo.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_actions.edited) {
            m_actions.edited(text);
        }
    });
}

void LauncherField::update(const QString& text, const QUuid& focusRequest) {
    if (this->text() != text) {
        setText(text);
    }
    if (m_focusRequest == focusRequest) {
        return;
    }
    m_focusRequest = focusRequest;
    QTimer::singleShot(0, this, [field = QPointer<LauncherField>(this)] {
        // One attempt: a field not shown yet waits for the next token.
        if (field && field->isVisible()) {
            field->setFocus(Qt::OtherFocusReason);
        }
    });
}

std::function<void()> LauncherField::command(int key) const {
    switch (key) {
    case Qt::Key_Down:
        return [this] { m_actions.move(1); };
    case Qt::Key_Up:
        return [this] { m_actions.move(-1); };
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return m_actions.submit;
    case Qt::Key_Escape:
        return m_actions.close;
    default:
        return nullptr;
    }
}

bool LauncherField::event(QEvent* event) {
    // The four keys are the field's own, so no shortcut of the window (the default button, Escape) takes them
    // first; during a composition they go on to the input method.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            if (composing() || command(key->key())) {
                event->accept();
                return true;
            }
        }
    }
    return QLineEdit::event(event);
}

void LauncherField::keyPressEvent(QKeyEvent* event) {
    if (!composing() && (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier)) {
        if (const std::function<void()> action = command(event->key())) {
            event->accept();
            if (action) {
                action();
            }
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void LauncherField::inputMethodEvent(QInputMethodEvent* event) {
    m_preedit = event->preeditString();
    QLineEdit::inputMethodEvent(event);
}

} // namespace veldmark
