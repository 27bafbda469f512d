#include "app/kit/FileTile.h"

namespace veldmark {

namespace {

double sizeOf(const FileEntry& file) {
    return static_cast<double>(file.size.value_or(0));
}

void divideInto(const FileEntry* first, qsizetype count, const QRectF& area, QList<FileTile>& tiles) {
    if (count == 0)
        return;
    if (count == 1) {
        tiles.append(FileTile{*first, area});
        return;
    }
    double total = 0;
    for (qsizetype i = 0; i < count; ++i)
        total += sizeOf(first[i]);
    const double half = total * 0.5;
    double accumulated = 0;
    qsizetype split = 0;
    do {
        accumulated += sizeOf(first[split]);
        ++split;
    } while (accumulated < half && split < count - 1);

    QRectF strip = area;
    QRectF rest = area;
    if (area.width() > area.height()) {
        const double width = accumulated * area.width() / total;
        strip.setWidth(width);
        rest.setLeft(area.left() + width);
    } else {
        const double height = accumulated * area.height() / total;
        strip.setHeight(height);
        rest.setTop(area.top() + height);
    }
    divideInto(first, split, strip, tiles);
    divideInto(first + split, count - split, rest, tiles);
}

} // namespace

QList<FileTile> FileTile::divide(const QList<FileEntry>& files, const QRectF& area) {
    QList<FileTile> tiles;
    tiles.reserve(files.size());
    divideInto(files.constData(), files.size(), area, tiles);
    return tiles;
}

} // namespace veldmark
