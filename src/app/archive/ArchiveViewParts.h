// Small pieces the two tabs of the archive sheet share: an area painted in one palette colour and a label in
// a text style.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"

#include <QPainter>
#include <QWidget>
#include <functional>

namespace veldmark::ArchiveParts {

class Backdrop : public QWidget {
public:
    explicit Backdrop(const KitColor& color, QWidget* parent = nullptr) : QWidget(parent), m_color(color) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), m_color.color());
    }

private:
    KitColor m_color;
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
