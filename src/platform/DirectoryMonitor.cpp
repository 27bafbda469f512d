#include "DirectoryMonitor.h"

#include "Error.h"
#include "FileSystem.h"

namespace veldmark {

DirectoryMonitor::DirectoryMonitor(const QString& directory, [[maybe_unused]] bool ignoreOwnEvents,
                                   Changed changed) {
    try {
        m_realPath = FileSystem::realPath(directory);
    } catch (const SystemError&) {
        throw FileError(FileError::ReadUnknown, directory);
    }
    m_stream = std::make_unique<FolderEventStream>(
        m_realPath, [changed = std::move(changed)](const QList<FolderEvent>& events) {
            if (const std::optional<FolderReport> report = shapeFolderEvents(events)) {
                changed(report->paths);
            }
        });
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
            folders.append(m_realPath == QStringLiteral("/") ? m_realPath + level
                                                             : m_realPath + QLatin1Char('/') + level);
        }
    }
    m_stream->setFolders(folders);
}

void DirectoryMonitor::stop() {
    if (m_stream) {
        m_stream->stop();
        m_stream.reset();
    }
}

} // namespace veldmark
