/*
 * Paints a short text on a small rounded key that is sized to fit it. sizeHint and paintEvent
 * share keyFont, and the Fixed policy makes layouts keep to the hint, so the centred text has its
 * padding around it. A new text or appearance therefore renews the geometry as well as the
 * picture.
 */
#include "app/kit/InventoryKeycap.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"

#include <QPainter>
#include <QtMath>

namespace veldmark {

namespace {

constexpr qreal kPadX = 6;
constexpr qreal kPadY = 2;
constexpr qreal kRadius = 4;

// The rounded design has no counterpart in the platform's fonts; the system font at its size stands in.
QFont keyFont() {
    return TextStyles::sized(10.5, QFont::Medium);
}

} // namespace

InventoryKeycap::InventoryKeycap(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    // Mouse events pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void InventoryKeycap::setText(const QString& text) {
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize InventoryKeycap::sizeHint() const {
    const QFontMetricsF metrics(keyFont());
    // Rounded up to whole points: a text 30.2 wide needs 42.2 with its padding and gets 43.
    // paintEvent does not shorten the text, so the hint has to be wide enough.
    return QSize(qCeil(metrics.horizontalAdvance(m_text) + kPadX * 2), qCeil(metrics.height() + kPadY * 2));
}

void InventoryKeycap::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (isAppearanceChange(event)) {
        updateGeometry();
        update();
    }
}

void InventoryKeycap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds = QRectF(rect());
    KitPainting::fill(painter, bounds, kRadius, InventoryAppearance::subtleFill.color());
    KitPainting::strokeInside(painter, bounds, kRadius, InventoryAppearance::hairline.color(), 0.75);
    painter.setFont(keyFont());
    painter.setPen(InventoryAppearance::secondary.color());
    painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

} // namespace veldmark
