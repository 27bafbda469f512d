// inotify watches on one folder and chosen folders below it, read on a thread of the stream's own; events are
// gathered for the latency and handed over as one batch.
// Thread rules: construct, setFolders, stop and destroy on the owner's thread; `deliver` runs on the stream's
// thread, one batch at a time, and must only hand the batch over (stop() waits for it).
#pragma once

#include "engine/inventory/FolderEventBatch.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace veldmark {

class FolderEventStream {
public:
    using Deliver = std::function<void(const QList<FolderEvent>&)>;
    // inotify_add_watch's shape, so that tests can make it fail as a full watch table does.
    using AddWatch = std::function<int(int inotifyFd, const char* path, uint32_t mask)>;

    // Starts watching `root`, an absolute path without links. Throws MonitoringError when inotify refuses.
    FolderEventStream(const QString& root, Deliver deliver,
                      std::chrono::milliseconds latency = std::chrono::milliseconds(250),
                      AddWatch watchAdder = {});
    FolderEventStream(const FolderEventStream&) = delete;
    FolderEventStream& operator=(const FolderEventStream&) = delete;
    ~FolderEventStream();

    // Watches exactly `folders` (absolute paths below the root) beside the root: new ones are added, the rest
    // dropped. A folder that is gone, unreadable or no folder is left out (its level is read again anyway).
    // Throws MonitoringError for the root when the system's watch limit is reached.
    void setFolders(const QStringList& folders);
    // Stops the thread; later calls do nothing. Requires: not called from `deliver`.
    void stop();

private:
    void run();
    // Adds one watch; -1 when the folder cannot be watched for a reason that is no fault of the monitor.
    int addWatch(const QString& path);
    void translate(const char* buffer, qsizetype length, QList<FolderEvent>& pending);

    QString m_root;
    Deliver m_deliver;
    std::chrono::milliseconds m_latency;
    AddWatch m_addWatch;
    int m_inotify = -1;
    int m_wake = -1;
    std::thread m_thread;

    // Watch descriptors shared by the owner (setFolders) and the reader thread.
    QMutex m_mutex;
    int m_rootWatch = -1;
    QHash<int, QString> m_pathOfWatch;
    QHash<QString, int> m_watchOfPath;
};

} // namespace veldmark
