// The icon tile of one file, coloured and marked by the file's kind.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryIconBadge.h"
#include "engine/inventory/FileInventory.h"

#include <QWidget>

namespace veldmark {

class InventoryFileGlyph : public QWidget {
public:
    static constexpr InventoryIconBadge::TileStyle kGlyphStyle{0.24, 0.16, 0.08, 0.22};

    InventoryFileGlyph(const FileEntry& entry, qreal size, QWidget* parent = nullptr);

    void setEntry(const FileEntry& entry);
    void setSize(qreal size);
    qreal size() const { return m_size; }
    const QString& symbol() const { return m_symbol; }
    const KitColor& tint() const { return m_tint; }

    qreal cornerRadius() const { return InventoryIconBadge::cornerRadius(m_size, kGlyphStyle); }
    qreal symbolSize() const { return InventoryIconBadge::symbolSize(m_size); }

    // Draws the glyph of `entry` into `rect`, for delegates that draw rows without a widget per row.
    static void paint(QPainter& painter, const QRectF& rect, const FileEntry& entry);
    static void paint(QPainter& painter, const QRectF& rect, const QString& url);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    KitColor m_tint;
    qreal m_size;
};

} // namespace veldmark
