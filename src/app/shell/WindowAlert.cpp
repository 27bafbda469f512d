#include "app/shell/WindowAlert.h"

#include "app/kit/TextStyles.h"

#include <QLabel>
#include <QPushButton>

namespace veldmark {

WindowAlert::WindowAlert(const QString& title, const QString& message, QWidget* parent) : QMessageBox(parent) {
    setWindowTitle(title);
    setTextFormat(Qt::PlainText);
    setText(title);
    setInformativeText(message);
    setIcon(QMessageBox::NoIcon);
    // The title reads as the alert's heading, the message under it.
    if (auto* heading = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        heading->setFont(TextStyles::font(TextStyle::headline));
        heading->setMinimumWidth(kTextWidth);
    }
    if (auto* body = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        body->setMinimumWidth(kTextWidth);
    }
}

QPushButton* WindowAlert::addAction(const QString& text, ButtonRole role, std::function<void()> action) {
    QPushButton* button = addButton(text, role);
    if (role == RejectRole) {
        setEscapeButton(button);
        m_cancel = button;
    }
    m_destructive = m_destructive || role == DestructiveRole;
    // Return never confirms what cannot be taken back.
    if (m_destructive && m_cancel) {
        setDefaultButton(m_cancel);
    }
    m_actions.append({button, std::move(action)});
    return button;
}

void WindowAlert::runChosenAction() {
    QAbstractButton* chosen = clickedButton();
    for (const auto& [button, action] : std::as_const(m_actions)) {
        if (button == chosen && action) {
            action();
        }
    }
}

} // namespace veldmark
