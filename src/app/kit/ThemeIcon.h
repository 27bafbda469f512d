// Icons from the desktop's theme or an application's own files (a startup entry's, a running program's)
// drawn in the kit's rows. Their colours are the icon maker's: a dark glyph on the dark appearance hardly
// shows, so an icon that stands out less than 3:1 from its row is laid on a neutral plate it does stand out
// from.
// Thread rules: main thread only.
#pragma once

#include <QColor>
#include <QRectF>
#include <optional>

class QImage;
class QPainter;
class QPixmap;

namespace veldmark::ThemeIcon {

// How much the icon stands out from `behind`: the contrast that at least a quarter of its visible pixels reach
// (1 for an icon with almost nothing visible).
double contrast(const QImage& icon, const QColor& behind);
// The plate `icon` needs on `behind`, or nullopt when it keeps 3:1 on its own.
std::optional<QColor> plate(const QImage& icon, const QColor& behind);
// Draws `picture` into `area` over a row of colour `behind`, on its plate when it needs one.
void paint(QPainter& painter, const QRectF& area, const QPixmap& picture, const QColor& behind);

} // namespace veldmark::ThemeIcon
