#include "app/kit/InventorySpinner.h"

#include "app/kit/InventoryAppearance.h"

#include <QPainter>
#include <QTimerEvent>
#include <QtMath>

namespace veldmark {

InventorySpinner::InventorySpinner(QWidget* parent, int side) : QWidget(parent), m_side(side) {
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("正在处理"));
}

QSize InventorySpinner::sizeHint() const {
    return QSize(m_side, m_side);
}

void InventorySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start(kIntervalMs, this);
}

void InventorySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

void InventorySpinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timer.timerId()) {
        m_step = (m_step + 1) % kSteps;
        update();
        return;
    }
    QWidget::timerEvent(event);
}

void InventorySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(0, 0, m_side, m_side), m_step);
}

void InventorySpinner::paint(QPainter& painter, const QRectF& rect, int step) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(rect.width(), rect.height());
    const qreal radius = side / 2.0;
    const QColor base = InventoryAppearance::primary.color();
    painter.translate(rect.center());
    QPen pen(base, qMax(1.5, side / 9.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < kSteps; ++i) {
        // The spoke at the current step is darkest; the ones behind it fade out.
        const int age = (step - i + kSteps) % kSteps;
        QColor color = base;
        color.setAlphaF(float(0.85 - 0.65 * age / (kSteps - 1)));
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(i * 360.0 / kSteps);
        painter.drawLine(QPointF(0, -radius * 0.48), QPointF(0, -radius * 0.88));
        painter.restore();
    }
    painter.restore();
}

} // namespace veldmark
