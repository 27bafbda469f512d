#include "app/kit/InventoryFileGlyph.h"

#include <QPainter>
#include <QtMath>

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
    InventoryIconBadge::paintTile(painter, rect, InventoryAppearance::fileSymbol(url),
                                  InventoryAppearance::fileTint(url).color(), kGlyphStyle);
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
