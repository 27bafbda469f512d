#include "app/kit/KitPainting.h"

#include <QPainter>
#include <QtMath>

namespace veldmark::KitPainting {

namespace {

QPainterPath shape(const QRectF& rect, qreal radius) {
    return radius < 0 ? capsule(rect) : roundedRect(rect, radius);
}

} // namespace

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    const qreal half = qMin(rect.width(), rect.height()) / 2;
    radius = qBound<qreal>(0, radius, half);
    if (radius <= 0) {
        path.addRect(rect);
        return path;
    }
    // The curve starts further along the edge than a circular arc would and bends more gently at first; where
    // the side is too short for that, it falls back towards a plain arc.
    const qreal reach = qMin(radius * 1.28, half);
    const qreal c = reach * 0.6; // how far the control points sit from the curve's ends, towards the corner
    const qreal l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    path.moveTo(l + reach, t);
    path.lineTo(r - reach, t);
    path.cubicTo(r - reach + c, t, r, t + reach - c, r, t + reach);
    path.lineTo(r, b - reach);
    path.cubicTo(r, b - reach + c, r - reach + c, b, r - reach, b);
    path.lineTo(l + reach, b);
    path.cubicTo(l + reach - c, b, l, b - reach + c, l, b - reach);
    path.lineTo(l, t + reach);
    path.cubicTo(l, t + reach - c, l + reach - c, t, l + reach, t);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    const qreal radius = qMin(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void fill(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& brush) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawPath(shape(rect, radius));
    painter.restore();
}

void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color, qreal width) {
    const qreal inset = width / 2;
    const QRectF inner = rect.adjusted(inset, inset, -inset, -inset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape(inner, radius < 0 ? radius : qMax<qreal>(0, radius - inset)));
    painter.restore();
}

} // namespace veldmark::KitPainting
