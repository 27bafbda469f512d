// What a click on a file of the mosaic does to the selection: the anchor, Shift ranges, Ctrl toggles.
// Thread rules: pure functions over values; any thread.
#pragma once

#include "engine/inventory/FileInventory.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace veldmark::MosaicSelection {

struct State {
    QSet<QString> selection;        // selected file URLs
    std::optional<QString> anchor;  // the file of the last click that did not extend a range
    friend bool operator==(const State&, const State&) = default;
};

// The state after a click on `clicked` among `files` (their display order). With `extend` (Shift) the
// selection becomes the run from the anchor to the clicked file and the anchor stays; without an anchor, or
// when either file is not among `files`, the click counts as one without Shift. Otherwise the clicked file
// becomes the anchor and, with `toggle` (Ctrl), flips in the selection, else becomes the whole selection.
State click(const QList<FileEntry>& files, const State& state, const QString& clicked, bool extend, bool toggle);

} // namespace veldmark::MosaicSelection
