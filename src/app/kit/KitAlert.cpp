#include "app/kit/KitAlert.h"

#include "app/kit/KitSheetFrame.h"
#include "app/kit/KitStyle.h"
#include "app/kit/TextStyles.h"

#include <QLabel>
#include <QPushButton>

namespace veldmark {

QString KitAlert::chineseTitle(QString title) {
    for (qsizetype at = title.indexOf(QLatin1Char('?')); at > 0;
         at = title.indexOf(QLatin1Char('?'), at + 1)) {
        if (title.at(at - 1).unicode() >= 0x2E80) {
            title[at] = QChar(0xFF1F);
        }
    }
    return title;
}

KitAlert::KitAlert(const QString& title, const QString& message, QWidget* parent) : QMessageBox(parent) {
    const QString heading = chineseTitle(title);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(heading);
    setTextFormat(Qt::PlainText);
    setText(heading);
    setInformativeText(message);
    setIcon(QMessageBox::NoIcon);
    KitSheetFrame::attach(this);
    // The title reads as the alert's heading, the message under it.
    if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setFont(TextStyles::font(TextStyle::headline));
        label->setMinimumWidth(kTextWidth);
    }
    if (auto* body = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        body->setMinimumWidth(kTextWidth);
    }
}

QPushButton* KitAlert::addAction(const QString& text, ButtonRole role, std::function<void()> action) {
    QPushButton* button = addButton(text, role);
    if (role == RejectRole) {
        setEscapeButton(button);
        m_cancel = button;
    }
    if (role == DestructiveRole) {
        KitStyle::setButtonRole(button, KitStyle::ButtonRole::destructive);
    }
    m_destructive = m_destructive || role == DestructiveRole;
    if (m_destructive && m_cancel) {
        setDefaultButton(m_cancel);
    }
    m_actions.append({button, std::move(action)});
    return button;
}

void KitAlert::runChosenAction() {
    QAbstractButton* chosen = clickedButton();
    for (const auto& [button, action] : std::as_const(m_actions)) {
        if (button == chosen && action) {
            action();
        }
    }
}

} // namespace veldmark
