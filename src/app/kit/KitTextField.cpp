#include "app/kit/KitTextField.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace veldmark {

KitTextField::KitTextField(const QString& placeholder, const QString& name, QWidget* parent) : QWidget(parent) {
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(name);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setAccessibleName(placeholder);
    m_edit->setClearButtonEnabled(true);
    // The field's own clear button takes its name from this action.
    if (auto* clear = m_edit->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"))) {
        clear->setText(QStringLiteral("清除") + placeholder);
        clear->setToolTip(QStringLiteral("清除") + placeholder);
    }
    m_edit->installEventFilter(this);
    setFocusProxy(m_edit);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 4, 0);
    row->addWidget(m_edit);
    restyle();
}

bool KitTextField::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void KitTextField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (isAppearanceChange(event)) {
        restyle();
    }
}

void KitTextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    KitPainting::fill(painter, bounds, 7, InventoryAppearance::elevated.color());
    if (m_edit->hasFocus()) {
        KitPainting::strokeInside(painter, bounds, 7, InventoryAppearance::accent.color(), 1.25);
    } else {
        KitPainting::strokeInside(painter, bounds, 7, InventoryAppearance::controlEdge.color(), 1);
    }
}

void KitTextField::restyle() {
    // The box behind the edit is the field.
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(palette);
    m_edit->setFont(TextStyles::font(TextStyle::body));
    update();
}

} // namespace veldmark
