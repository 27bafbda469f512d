// A square tile with a tinted symbol: the icon of sheet headers, empty states and list rows.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"

#include <QWidget>

namespace veldmark {

class InventoryIconBadge : public QWidget {
public:
    // How a tile is drawn: corner radius = max(size × radiusFactor, 6), a gradient from the tint at `fromOpacity`
    // (top left) to `toOpacity` (bottom right), and an outline in the tint at `outlineOpacity`.
    struct TileStyle {
        qreal radiusFactor;
        qreal fromOpacity;
        qreal toOpacity;
        qreal outlineOpacity;
    };
    static constexpr TileStyle kBadgeStyle{0.25, 0.18, 0.09, 0.24};

    InventoryIconBadge(const QString& symbol, const KitColor& tint, qreal size, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    void setTint(const KitColor& tint);
    void setSize(qreal size);
    const QString& symbol() const { return m_symbol; }
    const KitColor& tint() const { return m_tint; }
    qreal size() const { return m_size; }

    qreal cornerRadius() const { return cornerRadius(m_size, kBadgeStyle); }
    // The font size of the symbol: 44 % of the tile.
    qreal symbolSize() const { return symbolSize(m_size); }

    static qreal cornerRadius(qreal size, const TileStyle& style);
    static qreal symbolSize(qreal size);
    // Draws a tile into `rect` (a square), for delegates that draw rows without a widget per row.
    static void paintTile(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& tint,
                          const TileStyle& style);
    static void paint(QPainter& painter, const QRectF& rect, const QString& symbol, const KitColor& tint);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    KitColor m_tint;
    qreal m_size;
};

} // namespace veldmark
