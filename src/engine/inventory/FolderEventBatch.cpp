/*
 * Turns a batch of events into a path list, a report without a list, or nothing, looking for
 * whole-folder flags first because one such event makes any list incomplete.
 */
#include "engine/inventory/FolderEventBatch.h"

namespace veldmark {

std::optional<FolderReport> shapeFolderEvents(const QList<FolderEvent>& events) {
    if (events.isEmpty()) {
        return std::nullopt;
    }
    for (const FolderEvent& event : events) {
        if (event.flags & FolderEvent::kWholeFolderMask) {
            return FolderReport{std::nullopt};
        }
    }
    QStringList paths;
    paths.reserve(events.size());
    for (const FolderEvent& event : events) {
        // Only the bare marker is dropped: flags 0x1010, history-done plus modified, keep their
        // path.
        if (event.flags != FolderEvent::kHistoryDone) {
            paths.append(event.path);
        }
    }
    if (paths.isEmpty()) {
        return std::nullopt;
    }
    return FolderReport{std::move(paths)};
}

MonitoringError::MonitoringError(const QString& directory)
    : Error(QStringLiteral("无法监听目录变更：") + directory), m_directory(directory) {}

} // namespace veldmark
