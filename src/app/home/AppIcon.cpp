/*
 * Renders one embedded SVG into transparent pixmaps at whatever size and pixel density the caller
 * asks for, and gathers seven fixed sizes into the application icon.
 */
#include "app/home/AppIcon.h"

#include <QPainter>
#include <QSvgRenderer>

namespace veldmark {

namespace {

const QByteArray& svg() {
    static const QByteArray text(R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#1fb48c"/>
      <stop offset="1" stop-color="#006e59"/>
    </linearGradient>
    <linearGradient id="leaf" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#ffffff"/>
      <stop offset="1" stop-color="#d9f7ec"/>
    </linearGradient>
  </defs>
  <rect x="12" y="12" width="232" height="232" rx="56" fill="url(#tile)"/>
  <path d="M190 58 C120 58 70 96 66 160 C64 184 74 198 86 204 C96 150 128 118 170 100
           C134 126 110 160 100 206 C160 214 200 166 200 108 C200 88 197 72 190 58 Z" fill="url(#leaf)"/>
</svg>)svg");
    return text;
}

} // namespace

QPixmap applicationIconPixmap(int side, qreal devicePixelRatio) {
    // Allocates device pixels: side 44 at ratio 1.5 gives 66 by 66.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    // Must precede the painter, which then works in logical units, so the target rectangle stays
    // `side` wide at any ratio.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QSvgRenderer renderer(svg());
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    return pixmap;
}

QIcon applicationIcon() {
    QIcon icon;
    // Each size is rendered from the vector itself, so small icons are not scaled down from a
    // large bitmap.
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(applicationIconPixmap(side, 1.0));
    }
    return icon;
}

} // namespace veldmark
