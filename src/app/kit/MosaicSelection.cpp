#include "app/kit/MosaicSelection.h"

#include <algorithm>

namespace veldmark::MosaicSelection {

namespace {

qsizetype position(const QList<FileEntry>& files, const QString& url) {
    const auto found =
        std::find_if(files.cbegin(), files.cend(), [&url](const FileEntry& file) { return file.url == url; });
    return found == files.cend() ? -1 : found - files.cbegin();
}

} // namespace

State click(const QList<FileEntry>& files, const State& state, const QString& clicked, bool extend, bool toggle) {
    if (extend && state.anchor) {
        const qsizetype from = position(files, *state.anchor);
        const qsizetype to = position(files, clicked);
        if (from >= 0 && to >= 0) {
            State next{{}, state.anchor};
            for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i)
                next.selection.insert(files.at(i).url);
            return next;
        }
    }
    State next{state.selection, clicked};
    if (!toggle) {
        next.selection = {clicked};
    } else if (!next.selection.remove(clicked)) {
        next.selection.insert(clicked);
    }
    return next;
}

} // namespace veldmark::MosaicSelection
