/*
 * Draws a square tile whose gradient, outline and centred symbol all come from one tint. paintTile
 * does the drawing for a given style; paint fixes that style to kBadgeStyle, and paintEvent goes
 * through paint, so the widget and rows drawn by delegates look alike. Corner and symbol sizes
 * follow from the side of the tile.
 */
#include "app/kit/InventoryIconBadge.h"

#include "app/kit/KitPainting.h"
#include "app/kit/SymbolTable.h"

#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

namespace veldmark {

namespace {

QColor atOpacity(QColor color, qreal opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

InventoryIconBadge::InventoryIconBadge(const QString& symbol, const KitColor& tint, qreal size, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_tint(tint), m_size(size) {
    setAttribute(Qt::WA_TransparentForMouseEvents); // decoration: clicks reach what lies under it
    setFixedSize(sizeHint());
}

void InventoryIconBadge::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    update();
}

void InventoryIconBadge::setTint(const KitColor& tint) {
    m_tint = tint;
    update();
}

void InventoryIconBadge::setSize(qreal size) {
    m_size = size;
    setFixedSize(sizeHint());
    update();
}

qreal InventoryIconBadge::cornerRadius(qreal size, const TileStyle& style) {
    // The floor keeps small tiles visibly rounded. With a factor of 0.25 it applies below a size
    // of 24: a tile of 20 gets 6 instead of 5, one of 46 gets 11.5.
    return qMax(size * style.radiusFactor, 6.0);
}

qreal InventoryIconBadge::symbolSize(qreal size) {
    return size * 0.44;
}

void InventoryIconBadge::paintTile(QPainter& painter, const QRectF& rect, const QString& symbol,
                                   const QColor& tint, const TileStyle& style) {
    // A rectangle that is not square gets the largest centred square: in 60 by 40 the tile is 40
    // wide and starts 10 from the left.
    const qreal size = qMin(rect.width(), rect.height());
    const QRectF tile(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    const qreal radius = cornerRadius(size, style);
    QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
    gradient.setColorAt(0, atOpacity(tint, style.fromOpacity));
    gradient.setColorAt(1, atOpacity(tint, style.toOpacity));
    KitPainting::fill(painter, tile, radius, gradient);
    KitPainting::strokeInside(painter, tile, radius, atOpacity(tint, style.outlineOpacity), 0.75);
    // The symbol keeps at least a sixth of the tile clear on each side.
    const qreal side = SymbolTable::crispSide(SymbolTable::sideForFontSize(symbolSize(size)), size * 2 / 3);
    SymbolTable::paint(painter, QRectF(tile.center().x() - side / 2, tile.center().y() - side / 2, side, side),
                       symbol, tint);
}

void InventoryIconBadge::paint(QPainter& painter, const QRectF& rect, const QString& symbol, const KitColor& tint) {
    paintTile(painter, rect, symbol, tint.color(), kBadgeStyle);
}

QSize InventoryIconBadge::sizeHint() const {
    // A fractional size is rounded up so that the tile fits: 30.5 gives a widget of 31, in which
    // paintEvent still draws 30.5 from the top left corner.
    const int side = qCeil(m_size);
    return QSize(side, side);
}

void InventoryIconBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(0, 0, m_size, m_size), m_symbol, m_tint);
}

} // namespace veldmark
