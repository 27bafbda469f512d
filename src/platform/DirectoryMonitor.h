// Watching one folder source: reports changed paths below its folder in batches, or that the whole folder
// must be looked at again. Watches the folder and the folders of its loaded levels, never the whole tree.
// Thread rules: create, watchLevels, stop and destroy on one thread (the model's); `changed` is called on the
// monitor's own thread, one report at a time, and must only hand the report over.
#pragma once

#include "platform/FolderEventStream.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace veldmark {

class DirectoryMonitor {
public:
    // nullopt: something changed anywhere in the folder; otherwise the changed paths, in event order.
    using Changed = std::function<void(const std::optional<QStringList>&)>;

    // Starts watching `directory` at its real path. Throws FileError 256 (with the folder's path) when the
    // path cannot be resolved, MonitoringError (naming `directory`) when it cannot be watched. Linux offers
    // no way to tell the program's own changes apart, so `ignoreOwnEvents` cannot take effect: they are
    // reported like any other. `watchAdder` stands in for inotify_add_watch in tests.
    DirectoryMonitor(const QString& directory, bool ignoreOwnEvents, Changed changed,
                     FolderEventStream::AddWatch watchAdder = {});
    ~DirectoryMonitor();
    DirectoryMonitor(const DirectoryMonitor&) = delete;
    DirectoryMonitor& operator=(const DirectoryMonitor&) = delete;

    // Watches the folders of `levels` (level paths; "" is the folder itself, always watched) and drops the
    // rest. Throws MonitoringError when the system's watch limit leaves some of them unwatched.
    void watchLevels(const QStringList& levels);
    // Stops watching; a stopped monitor stays stopped, and a second call does nothing.
    void stop();

    // The resolved folder every reported path begins with.
    const QString& realPath() const { return m_realPath; }

private:
    QString m_directory; // as given; named by MonitoringError
    QString m_realPath;
    std::unique_ptr<FolderEventStream> m_stream;
};

} // namespace veldmark
