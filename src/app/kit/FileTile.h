// The treemap of the space layout: each file of a run gets a rectangle whose area follows its size.
// Thread rules: pure functions over values; any thread.
#pragma once

#include "engine/inventory/FileInventory.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

namespace veldmark {

struct FileTile {
    FileEntry file;
    QRectF rect;

    // The tiles of `files` in `area`, in the files' order, the first files at the top left. Halves by size
    // recursively, cutting the longer side.
    // Requires: every file's size is greater than zero (the caller filters).
    static QList<FileTile> divide(const QList<FileEntry>& files, const QRectF& area);

    // Whether a tile of this size has room for the file name.
    static bool showsName(const QSizeF& size) { return size.width() > 56 && size.height() > 32; }
};

} // namespace veldmark
