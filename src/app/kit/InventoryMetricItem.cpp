/*
 * Paints a label with a value on the line below, each shortened with an ellipsis when the widget
 * is too narrow. sizeHint and paintEvent use the same two fonts and kSpacing, so the value's line
 * ends within the hinted height. Both texts are painted by hand, so they are also handed to
 * accessibility, and a new text has to renew that, the geometry and the picture.
 */
#include "app/kit/InventoryMetricItem.h"

#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"

#include <QPainter>
#include <QtMath>

namespace veldmark {

namespace {

constexpr qreal kSpacing = 2;

QFont labelFont() {
    return TextStyles::font(TextStyle::caption);
}

// Digits of equal width keep a changing number from shifting while its digit count stays the same.
QFont valueFont() {
    return TextStyles::tabularDigits(TextStyles::font(TextStyle::callout, QFont::DemiBold));
}

} // namespace

InventoryMetricItem::InventoryMetricItem(const QString& label, const QString& value, const KitColor& tint,
                                         QWidget* parent)
    : QWidget(parent), m_label(label), m_value(value), m_tint(tint) {
    // The height stays at the hint, while a layout may narrow the item down to minimumSizeHint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refreshAccessibility();
}

void InventoryMetricItem::setLabel(const QString& label) {
    m_label = label;
    refreshAccessibility();
    updateGeometry();
    update();
}

void InventoryMetricItem::setValue(const QString& value) {
    m_value = value;
    refreshAccessibility();
    updateGeometry();
    update();
}

void InventoryMetricItem::setTint(const KitColor& tint) {
    m_tint = tint;
    update();
}

void InventoryMetricItem::refreshAccessibility() {
    setAccessibleName(m_label);
    setAccessibleDescription(m_value);
}

QSize InventoryMetricItem::sizeHint() const {
    const QFontMetricsF label(labelFont());
    const QFontMetricsF value(valueFont());
    // The wider text decides: a label of 50 and a value of 72.3 give a width of 73.
    return QSize(qCeil(qMax(label.horizontalAdvance(m_label), value.horizontalAdvance(m_value))),
                 qCeil(label.height() + kSpacing + value.height()));
}

QSize InventoryMetricItem::minimumSizeHint() const {
    // A wide item may shrink to 40, where paintEvent shortens its texts. One that needs only 25
    // keeps 25 as its minimum.
    return QSize(qMin(sizeHint().width(), 40), sizeHint().height());
}

void InventoryMetricItem::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (isAppearanceChange(event)) {
        updateGeometry();
        update();
    }
}

void InventoryMetricItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFont label = labelFont();
    const QFont value = valueFont();
    const QFontMetricsF labelMetrics(label);
    const QFontMetricsF valueMetrics(value);
    const qreal width = this->width();
    painter.setFont(label);
    painter.setPen(InventoryAppearance::secondary.color());
    painter.drawText(QRectF(0, 0, width, labelMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     labelMetrics.elidedText(m_label, Qt::ElideRight, width));
    painter.setFont(value);
    painter.setPen(m_tint.textColor());
    painter.drawText(QRectF(0, labelMetrics.height() + kSpacing, width, valueMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, valueMetrics.elidedText(m_value, Qt::ElideRight, width));
}

} // namespace veldmark
