// How a window that floats over the others (the search panel, a popover) draws its edge. Where the desktop
// composites: a rounded panel with a hairline and a soft shadow in a transparent margin around it. Where it does
// not, transparent pixels paint black, so: an opaque panel out to the window's edges with a hairline, no margin.
// Thread rules: main thread only.
#pragma once

#include <QColor>
#include <QRectF>
#include <optional>

class QPainter;
class QWidget;

namespace veldmark::KitFloatingSurface {

// Whether floating windows draw their shadow: the desktop composites, unless an override decides.
bool shadowsShown();
// Tests and the screenshot tool decide instead of the display; nullopt asks the display again.
void setShadowOverride(std::optional<bool> shown);

// Makes `window` translucent when shadows show (before it is first shown) and returns the margin its shadow
// takes on every side: `shadow`, or 0.
int prepare(QWidget& window, int shadow);
// Paints the surface over `bounds`, the whole window: the shadow in `margin` around the panel, the panel filled
// with `fill` with corners of `radius`, and its hairline; with no margin, square corners at the window's edges.
void paint(QPainter& painter, const QRectF& bounds, int margin, qreal radius, const QColor& fill);
// The radius the panel's corners have: `radius` with a margin, else 0.
qreal cornerRadius(int margin, qreal radius);

} // namespace veldmark::KitFloatingSurface
