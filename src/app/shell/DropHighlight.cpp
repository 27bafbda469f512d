#include "app/shell/DropHighlight.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitPainting.h"

#include <QPainter>

namespace veldmark {

DropHighlight::DropHighlight(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void DropHighlight::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(8, 8, -8, -8);
    painter.fillRect(area, InventoryAppearance::activeFill.color());
    // Drawn inside the edge: the 3-point line sits 1.5 points in.
    QPen pen(InventoryAppearance::accent.color(), 3);
    pen.setDashPattern({3.0, 2.0}); // in line widths: 9 points drawn, 6 open
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(KitPainting::roundedRect(area.adjusted(1.5, 1.5, -1.5, -1.5), 14 - 1.5));
}

} // namespace veldmark
