#include "app/kit/KitFloatingSurface.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitPainting.h"
#include "platform/Compositor.h"

#include <QPainter>
#include <QWidget>

namespace veldmark::KitFloatingSurface {

namespace {

std::optional<bool>& shadowOverride() {
    static std::optional<bool> value;
    return value;
}

} // namespace

bool shadowsShown() {
    if (const std::optional<bool>& chosen = shadowOverride()) {
        return *chosen;
    }
    return Compositor::running();
}

void setShadowOverride(std::optional<bool> shown) {
    shadowOverride() = shown;
}

int prepare(QWidget& window, int shadow) {
    const bool shown = shadowsShown();
    window.setAttribute(Qt::WA_TranslucentBackground, shown);
    return shown ? shadow : 0;
}

qreal cornerRadius(int margin, qreal radius) {
    return margin > 0 ? radius : 0;
}

void paint(QPainter& painter, const QRectF& bounds, int margin, qreal radius, const QColor& fill) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = bounds.adjusted(margin, margin, -margin, -margin);
    const qreal corner = cornerRadius(margin, radius);
    if (margin > 0) {
        // Rings fading outwards from under the panel, heavier below it.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(bounds, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const QColor shadow = InventoryAppearance::cardShadow.color();
        for (int ring = margin; ring > 0; ring -= 2) {
            QColor color = shadow;
            const qreal fade = 1.0 - static_cast<qreal>(ring) / margin;
            color.setAlphaF(float(std::min(1.0, shadow.alphaF() * 0.35 * fade * fade + 0.004)));
            const QRectF area = panel.adjusted(-ring * 0.8, -ring * 0.5, ring * 0.8, ring * 1.1);
            painter.fillPath(KitPainting::roundedRect(area, corner + ring * 0.6), color);
        }
    }
    KitPainting::fill(painter, panel, corner, fill);
    // Without a shadow the line alone parts the panel from what lies under it.
    KitPainting::strokeInside(painter, panel, corner, InventoryAppearance::primary.opacity(margin > 0 ? 0.1 : 0.22).color(),
                              1);
    painter.restore();
}

} // namespace veldmark::KitFloatingSurface
