/*
 * Stacks child widgets in a column and paints a rounded face, an outline and a shadow behind them.
 * setPadding adds kShadowMargins to the layout's margins and face() takes the same margins off the
 * widget's rectangle, so content and painted face stay aligned. paintEvent hands the stored look
 * to the static paint.
 */
#include "app/kit/InventoryCard.h"

#include "app/kit/KitPainting.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

namespace veldmark {

InventoryCard::InventoryCard(qreal padding, qreal cornerRadius, const KitColor& background,
                             const KitColor& borderColor, QWidget* parent)
    : QWidget(parent), m_padding(padding), m_radius(cornerRadius), m_background(background), m_border(borderColor) {
    m_content = new QVBoxLayout(this);
    // Runs after the layout is created, as it writes the margins through m_content.
    setPadding(padding);
}

void InventoryCard::setPadding(qreal padding) {
    m_padding = padding;
    const int p = qRound(padding);
    // The default padding of 12 gives 14, 13, 14 and 15 here, which leaves 12 inside the face on
    // each side.
    m_content->setContentsMargins(p + kShadowMargins.left(), p + kShadowMargins.top(), p + kShadowMargins.right(),
                                  p + kShadowMargins.bottom());
}

void InventoryCard::setCornerRadius(qreal radius) {
    m_radius = radius;
    update();
}

void InventoryCard::setBackground(const KitColor& background) {
    m_background = background;
    update();
}

void InventoryCard::setBorderColor(const KitColor& borderColor) {
    m_border = borderColor;
    update();
}

void InventoryCard::addContent(QWidget* widget) {
    m_content->addWidget(widget);
}

QRectF InventoryCard::face() const {
    return QRectF(rect()).marginsRemoved(QMarginsF(kShadowMargins));
}

void InventoryCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, face(), m_radius, m_background, m_border);
}

void InventoryCard::paint(QPainter& painter, const QRectF& card, qreal radius, const KitColor& background,
                          const KitColor& borderColor) {
    // A soft shadow one point down: rings of the shadow colour that fade outwards stand in for the blur.
    const QColor shadow = InventoryAppearance::cardShadow.color();
    // The widest ring comes first: ring 3 grows by 2.1 at a third of the shadow's alpha, ring 1 by
    // 0.7 at all of it. The rings overlap, so the shade builds up towards the card.
    for (int ring = 3; ring >= 1; --ring) {
        QColor color = shadow;
        color.setAlphaF(float(shadow.alphaF() * (4 - ring) / 3.0));
        const qreal grow = ring * 0.7;
        KitPainting::fill(painter, card.translated(0, 1).adjusted(-grow, -grow, grow, grow), radius + grow, color);
    }
    KitPainting::fill(painter, card, radius, background.color());
    KitPainting::strokeInside(painter, card, radius, borderColor.color(), 0.75);
}

} // namespace veldmark
