// Small pieces the two tabs of the archive sheet share: an area painted in one palette colour (square or with
// rounded corners) and a label in a text style.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"

#include <QWidget>
#include <functional>

namespace veldmark::ArchiveParts {

inline KitLabel* label(const QString& text, QWidget* parent, std::function<QFont()> font,
                       const KitColor& color = InventoryAppearance::primary) {
    auto* l = new KitLabel(parent);
    l->setFontFactory(std::move(font));
    l->setColor(color);
    l->setFullText(text);
    return l;
}

} // namespace veldmark::ArchiveParts
