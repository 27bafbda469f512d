// The application's own icon: a leaf on a tile of the accent green, drawn from an SVG kept in code.
// Thread rules: main thread only.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace veldmark {

QIcon applicationIcon();
// The icon as a square pixmap of `side` logical pixels.
QPixmap applicationIconPixmap(int side, qreal devicePixelRatio);

} // namespace veldmark
