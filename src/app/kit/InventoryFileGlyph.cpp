#include "app/kit/InventoryFileGlyph.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QtMath>
#include <cmath>

namespace veldmark {

InventoryFileGlyph::InventoryFileGlyph(const FileEntry& entry, qreal size, QWidget* parent)
    : QWidget(parent), m_size(size) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setEntry(entry);
    setFixedSize(sizeHint());
}

void InventoryFileGlyph::setEntry(const FileEntry& entry) {
    // Only the kind is kept: the glyph reads nothing else of the file.
    m_symbol = InventoryAppearance::fileSymbol(entry);
    m_tint = InventoryAppearance::fileTint(entry);
    update();
}

void InventoryFileGlyph::setSize(qreal size) {
    m_size = size;
    setFixedSize(sizeHint());
    update();
}

void InventoryFileGlyph::paint(QPainter& painter, const QRectF& rect, const QString& url) {
    // A page of files draws the same few glyphs many times: each is drawn once per size and colour and kept.
    const QString symbol = InventoryAppearance::fileSymbol(url);
    const QColor tint = InventoryAppearance::fileTint(url).color();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal side = qMin(rect.width(), rect.height());
    const int pixels = qMax(1, qCeil(side * ratio));
    const QString key = QStringLiteral("kit-glyph|%1|%2|%3|%4").arg(symbol).arg(side).arg(ratio).arg(tint.rgba(), 0, 16);
    QPixmap tile;
    if (!QPixmapCache::find(key, &tile)) {
        tile = QPixmap(pixels, pixels);
        tile.setDevicePixelRatio(ratio);
        tile.fill(Qt::transparent);
        QPainter drawing(&tile);
        drawing.setRenderHint(QPainter::Antialiasing);
        InventoryIconBadge::paintTile(drawing, QRectF(0, 0, side, side), symbol, tint, kGlyphStyle);
        drawing.end();
        QPixmapCache::insert(key, tile);
    }
    tile.setDevicePixelRatio(ratio);
    // At whole device pixels and its own size the tile is copied, not scaled.
    const QPointF corner(std::round((rect.center().x() - side / 2) * ratio) / ratio,
                         std::round((rect.center().y() - side / 2) * ratio) / ratio);
    painter.drawPixmap(corner, tile);
}

void InventoryFileGlyph::paint(QPainter& painter, const QRectF& rect, const FileEntry& entry) {
    paint(painter, rect, entry.url);
}

QSize InventoryFileGlyph::sizeHint() const {
    const int side = qCeil(m_size);
    return QSize(side, side);
}

void InventoryFileGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    InventoryIconBadge::paintTile(painter, QRectF(0, 0, m_size, m_size), m_symbol, m_tint.color(), kGlyphStyle);
}

} // namespace veldmark
