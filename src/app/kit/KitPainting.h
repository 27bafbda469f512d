// Drawing rules every component of the kit shares: rounded rectangles with continuous corners, capsules, and
// outlines laid inside a shape's edge.
// Thread rules: main thread only (they paint with QPainter on widgets).
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace veldmark::KitPainting {

// A rounded rectangle whose corners ease into the straight edges (no visible joint where the curve starts).
QPainterPath roundedRect(const QRectF& rect, qreal radius);
// A capsule: fully rounded ends along the shorter side.
QPainterPath capsule(const QRectF& rect);

// Fills the rounded rectangle (or capsule when `radius` is negative) with `fill`.
void fill(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& fill);
// Outlines the rounded rectangle (or capsule when `radius` is negative) inside its edge with a line of `width`.
void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color, qreal width);

} // namespace veldmark::KitPainting
