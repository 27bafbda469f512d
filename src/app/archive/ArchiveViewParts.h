// Small pieces the two tabs of the archive sheet share: an area painted in one palette colour (square or with
// rounded corners) and a label in a text style.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"

#include <QPainter>
#include <QWidget>
#include <functional>

namespace veldmark::ArchiveParts {

class Backdrop : public QWidget {
public:
    explicit Backdrop(const KitColor& color, QWidget* parent = nullptr, qreal radius = 0)
        : QWidget(parent), m_color(color), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (m_radius <= 0) {
            painter.fillRect(rect(), m_color.color());
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        KitPainting::fill(painter, QRectF(rect()), m_radius, m_color.color());
    }

private:
    KitColor m_color;
    qreal m_radius;
};

inline KitLabel* label(const QString& text, QWidget* parent, std::function<QFont()> font,
                       const KitColor& color = InventoryAppearance::primary) {
    auto* l = new KitLabel(parent);
    l->setFontFactory(std::move(font));
    l->setColor(color);
    l->setFullText(text);
    return l;
}

} // namespace veldmark::ArchiveParts
