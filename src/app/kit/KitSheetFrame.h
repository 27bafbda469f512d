// How a sheet stands out from the window it covers: while the sheet shows, the window under it is dimmed, and
// the sheet draws an edge of at least 3:1 against the dimmed window along its border, over its own content.
// Where the desktop places windows where the program asks (X11, with or without a compositor), the dimmed
// window also carries a soft shadow around the sheet; elsewhere (Wayland, offscreen) the sheet's place is not
// known, and the dim and the edge stand alone.
// Thread rules: main thread only.
#pragma once

#include <QColor>

class QDialog;
class QPainter;
class QRectF;
class QWidget;

namespace veldmark::KitSheetFrame {

// The object names of the two layers, so that walks over a window's widgets can pass them by.
inline constexpr char kDimName[] = "kitSheetDim";
inline constexpr char kEdgeName[] = "kitSheetEdge";

// Dims the window `sheet` belongs to while it shows and draws the sheet's edge; a second call changes
// nothing.
void attach(QDialog* sheet);

// The veil laid over a window under a sheet, and the edge a sheet draws.
QColor dimColor();
QColor edgeColor();

// Whether sheets cast their shadow on this platform.
bool drawsShadows();
// How far the shadow reaches beyond the sheet.
inline constexpr int kShadowReach = 18;
// The shadow of a sheet standing at `sheet`, drawn around it (never inside it).
void paintShadow(QPainter& painter, const QRectF& sheet);

} // namespace veldmark::KitSheetFrame
