// The symbol table: every symbol name the views use, mapped to an icon of the breeze theme, drawn in one tint.
// A name the theme does not have (or that the table marks as drawn) is painted from simple shapes instead.
// Thread rules: main thread only (icons and the theme settings belong to the GUI thread).
#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace veldmark::SymbolTable {

struct Row {
    QString symbol;    // the name the views use ("doc.on.doc")
    QString themeIcon; // the freedesktop icon name of the breeze theme; empty when the symbol is always drawn
};

// Every row, one per symbol name.
const QList<Row>& rows();
// The theme icon name of `symbol`; empty when it has none or the name is not in the table.
QString themeIconName(const QString& symbol);
// Whether the icon theme in use provides `symbol`'s icon (otherwise it is drawn).
bool resolvesFromTheme(const QString& symbol);
// Whether `symbol` is in the table and draws as itself: a theme icon or a shape of the table's own.
bool resolves(const QString& symbol);
// A name that does not resolve draws a plain tile and warns ("SymbolTable: …"): a fault of the table.

// Selects the breeze theme (and the standard icon folders) when the platform names no theme, and breeze as the
// fallback theme; every drawing call below does this first.
void ensureIconTheme();

// The edge of the square a symbol takes when set in a font of `size` points, as the components size them.
qreal sideForFontSize(qreal size);
// The edge a symbol wanted at `side` is drawn at when a square of `room` is free for it. Drawn smaller than
// the theme design it comes from, its one-pixel strokes thin to a faint blur: between the 16 and 22 pixel
// designs it takes the 16 one, below 16 the 16 one where the room holds it.
qreal crispSide(qreal side, qreal room);

// The symbol as a square pixmap of `side` logical pixels for a screen of `devicePixelRatio`, in one colour.
// Cached per name, size and colour.
QPixmap pixmap(const QString& symbol, qreal side, const QColor& tint, qreal devicePixelRatio);
// Paints the symbol centred in `rect` (the largest square that fits), at the painter's device pixel ratio.
void paint(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& tint);
// An icon for buttons, with the symbol in `tint` (and at reduced opacity when disabled).
QIcon icon(const QString& symbol, const QColor& tint, qreal side = 16);

} // namespace veldmark::SymbolTable
