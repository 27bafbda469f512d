// A rounded, outlined, lightly shadowed container for a group of controls or a record. The shadow is drawn in a
// thin margin inside the widget's own bounds.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"

#include <QWidget>

class QPainter;
class QVBoxLayout;

namespace veldmark {

class InventoryCard : public QWidget {
public:
    // Room around the card's face for its shadow (blur 4, one point down).
    static constexpr QMargins kShadowMargins{2, 1, 2, 3};

    explicit InventoryCard(qreal padding = 12, qreal cornerRadius = 10,
                           const KitColor& background = InventoryAppearance::elevated,
                           const KitColor& borderColor = InventoryAppearance::cardBorder, QWidget* parent = nullptr);

    void setPadding(qreal padding);
    void setCornerRadius(qreal radius);
    void setBackground(const KitColor& background);
    void setBorderColor(const KitColor& borderColor);
    // The card's content goes here, padded on all four sides.
    QVBoxLayout* contentLayout() const { return m_content; }
    void addContent(QWidget* widget);
    // The card's face, without the shadow margin.
    QRectF face() const;
    // Draws a card whose face is `face` (its shadow reaching a little outside), for delegates that draw a card
    // across several rows without a widget per row.
    static void paint(QPainter& painter, const QRectF& face, qreal cornerRadius, const KitColor& background,
                      const KitColor& borderColor);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_content;
    qreal m_padding;
    qreal m_radius;
    KitColor m_background;
    KitColor m_border;
};

} // namespace veldmark
