/*
 * Resolves the folder to its real path, hands that to a FolderEventStream and turns the stream's
 * raw event batches into reports for the caller. Loaded levels arrive as relative paths and go to
 * the stream as absolute folders. A stream error is thrown again under the folder's name as it was
 * asked for.
 */
#include "platform/DirectoryMonitor.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

namespace veldmark {

DirectoryMonitor::DirectoryMonitor(const QString& directory, [[maybe_unused]] bool ignoreOwnEvents,
                                   Changed changed, FolderEventStream::AddWatch watchAdder)
    : m_directory(directory) {
    // A NUL would cut the path short and watch another folder.
    if (directory.contains(QChar(u'\0'))) {
        throw FileError(FileError::ReadUnknown, directory);
    }
    try {
        m_realPath = FileSystem::realPath(directory);
    } catch (const SystemError&) {
        throw FileError(FileError::ReadUnknown, directory);
    }
    try {
        m_stream = std::make_unique<FolderEventStream>(
            m_realPath,
            [changed = std::move(changed)](const QList<FolderEvent>& events) {
                // Runs on the stream's thread and uses nothing of the monitor itself. A batch that
                // shapes to no report is dropped.
                if (const std::optional<FolderReport> report = shapeFolderEvents(events)) {
                    changed(report->paths);
                }
            },
            std::chrono::milliseconds(250), std::move(watchAdder));
    } catch (const MonitoringError&) {
        throw MonitoringError(m_directory); // the folder as it was asked for, not its resolved path
    }
}

DirectoryMonitor::~DirectoryMonitor() {
    stop();
}

void DirectoryMonitor::watchLevels(const QStringList& levels) {
    if (!m_stream) {
        return;
    }
    QStringList folders;
    for (const QString& level : levels) {
        if (!level.isEmpty()) {
            // "/" already ends in the separator: level "usr" gives "/usr", while "b" below
            // "/home/a" gives "/home/a/b".
            folders.append(m_realPath == QStringLiteral("/") ? m_realPath + level
                                                             : m_realPath + QLatin1Char('/') + level);
        }
    }
    try {
        m_stream->setFolders(folders);
    } catch (const MonitoringError&) {
        throw MonitoringError(m_directory);
    }
}

void DirectoryMonitor::stop() {
    if (m_stream) {
        // Joins the stream's thread, so no report arrives afterwards; the emptied pointer then
        // turns watchLevels and a second stop into no-ops.
        m_stream->stop();
        m_stream.reset();
    }
}

} // namespace veldmark
