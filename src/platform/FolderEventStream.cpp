/*
 * Collects inotify events for a set of folders on its own thread and delivers them in batches.
 * run() waits on the inotify descriptor and a wake descriptor, translate() turns raw records into
 * FolderEvents, and a batch goes out once its latency has passed. Two maps tie watch numbers to
 * paths; setFolders() changes them while translate() reads them, so both hold the mutex. stop()
 * wakes and joins the thread before closing the descriptors.
 */
#include "platform/FolderEventStream.h"

#include "engine/core/FileSystem.h"

#include <QMutexLocker>
#include <QSet>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace veldmark {

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW refuse a file or symbolic link standing in a folder's place.
// IN_EXCL_UNLINK ends events for files already unlinked but still held open.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// Related bits fold into one flag: both halves of a move become kItemRenamed, so the direction is
// not kept.
quint32 itemFlags(uint32_t mask) {
    quint32 flags = (mask & IN_ISDIR) ? FolderEvent::kItemIsDir : FolderEvent::kItemIsFile;
    if (mask & IN_CREATE) {
        flags |= FolderEvent::kItemCreated;
    }
    if (mask & (IN_DELETE | IN_DELETE_SELF)) {
        flags |= FolderEvent::kItemRemoved;
    }
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) {
        flags |= FolderEvent::kItemRenamed;
    }
    if (mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
        flags |= FolderEvent::kItemModified;
    }
    if (mask & IN_ATTRIB) {
        flags |= FolderEvent::kItemInodeMetaMod;
    }
    return flags;
}

} // namespace

FolderEventStream::FolderEventStream(const QString& root, Deliver deliver, std::chrono::milliseconds latency,
                                     AddWatch watchAdder)
    : m_root(root), m_deliver(std::move(deliver)), m_latency(latency), m_addWatch(std::move(watchAdder)) {
    if (!m_addWatch) {
        m_addWatch = [](int fd, const char* path, uint32_t mask) {
            return ::inotify_add_watch(fd, path, mask);
        };
    }
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_inotify < 0 || m_wake < 0) {
        // The destructor does not run when a constructor throws, so stop() has to close whichever
        // descriptor did open.
        stop();
        throw MonitoringError(m_root);
    }
    {
        QMutexLocker locker(&m_mutex);
        try {
            m_rootWatch = addWatch(m_root);
        } catch (const MonitoringError&) {
            locker.unlock();
            stop();
            throw;
        }
    }
    if (m_rootWatch < 0) {
        stop();
        throw MonitoringError(m_root);
    }
    // Started last, because run() reads the descriptors without the lock and expects the root
    // watch to be in place.
    m_thread = std::thread([this] { run(); });
}

FolderEventStream::~FolderEventStream() {
    stop();
}

// The caller holds m_mutex. Both maps are filled together and must stay inverse to each other. A
// folder that is gone or unreadable gives -1 and is skipped by setFolders(), while the constructor
// treats that as failure for the root.
int FolderEventStream::addWatch(const QString& path) {
    const int watch = m_addWatch(m_inotify, FileSystem::encode(path).constData(), kWatchMask);
    if (watch >= 0) {
        m_pathOfWatch.insert(watch, path);
        m_watchOfPath.insert(path, watch);
        return watch;
    }
    switch (errno) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case ELOOP:
        return -1;
    default: // ENOSPC: the user's watch limit; never watch only part of the levels silently
        throw MonitoringError(m_root);
    }
}

void FolderEventStream::setFolders(const QStringList& folders) {
    QSet<QString> wanted(folders.begin(), folders.end());
    wanted.remove(m_root);
    QMutexLocker locker(&m_mutex);
    const QList<QString> watched = m_watchOfPath.keys();
    for (const QString& path : watched) {
        if (path != m_root && !wanted.contains(path)) {
            // Old watches go before new ones are added, which frees room under the watch limit.
            // The kernel answers each removal with IN_IGNORED; translate() no longer finds that
            // number and drops the event.
            const int watch = m_watchOfPath.take(path);
            m_pathOfWatch.remove(watch);
            ::inotify_rm_watch(m_inotify, watch);
        }
    }
    for (const QString& path : wanted) {
        if (!m_watchOfPath.contains(path)) {
            addWatch(path);
        }
    }
}

void FolderEventStream::stop() {
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
        // Joining comes before closing, or the thread could poll a closed or reused descriptor.
        // Events still waiting for their latency are lost. The delivery callback must not call
        // stop(), since it runs on the thread being joined.
        m_thread.join();
    }
    if (m_inotify >= 0) {
        ::close(m_inotify);
        m_inotify = -1;
    }
    if (m_wake >= 0) {
        ::close(m_wake);
        m_wake = -1;
    }
}

void FolderEventStream::translate(const char* buffer, qsizetype length, QList<FolderEvent>& pending) {
    const auto add = [&pending](QString path, quint32 flags) {
        // A run of identical events (a file written in many pieces) is one change.
        if (!pending.isEmpty() && pending.last().flags == flags && pending.last().path == path) {
            return;
        }
        pending.append(FolderEvent{std::move(path), flags});
    };
    QMutexLocker locker(&m_mutex);
    // Records vary in length: a 16-byte header with len 16 puts the next one 32 bytes further on.
    for (qsizetype offset = 0; offset + qsizetype(sizeof(inotify_event)) <= length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += sizeof(inotify_event) + event->len;
        // An overflow belongs to no watch (wd is -1), so it is handled before the lookup. Events
        // were lost, hence the request to scan everything below the root.
        if (event->mask & IN_Q_OVERFLOW) {
            add(m_root, FolderEvent::kMustScanSubDirs);
            continue;
        }
        const auto found = m_pathOfWatch.constFind(event->wd);
        if (found == m_pathOfWatch.constEnd()) {
            continue; // a watch that was just dropped
        }
        // A copy, because removing the map entry below would destroy the text the iterator points
        // at.
        const QString folder = *found;
        const bool isRoot = event->wd == m_rootWatch;
        if (event->mask & IN_UNMOUNT) {
            add(folder, FolderEvent::kUnmount);
        }
        // The kernel has already ended this watch. Forgetting both entries lets a later
        // setFolders() watch the path again.
        if (event->mask & IN_IGNORED) {
            m_pathOfWatch.remove(event->wd);
            m_watchOfPath.remove(folder);
            if (isRoot) {
                add(m_root, FolderEvent::kRootChanged);
            }
            continue;
        }
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // IN_ISDIR is added by hand because a watched item is a folder by the watch mask.
            add(folder, isRoot ? FolderEvent::kRootChanged : itemFlags(event->mask | IN_ISDIR));
            continue;
        }
        // Without a name the event concerns the watched folder itself, and there is no child path
        // to build.
        if (event->len == 0 || (event->mask & IN_UNMOUNT)) {
            continue;
        }
        add(folder + QLatin1Char('/') + FileSystem::decode(QByteArray(event->name)), itemFlags(event->mask));
    }
}

void FolderEventStream::run() {
    using Clock = std::chrono::steady_clock;
    QList<FolderEvent> pending;
    // Set while events wait for the end of their latency.
    bool waiting = false;
    Clock::time_point deadline{};
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        int timeout = -1;
        if (waiting) {
            // Rounded up: with 0.4 ms left, a timeout of 0 would make the loop spin until the
            // deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeout = static_cast<int>(std::max<long long>(0, left));
        }
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        // Checked before reading, so a stop wins over events that are ready. After EINTR both
        // revents are still 0 and the loop just goes on to the deadline check.
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            // The descriptor is non-blocking, so this empties the queue and ends when read finds
            // nothing more.
            for (;;) {
                const ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                translate(buffer, got, pending);
            }
            if (!waiting && !pending.isEmpty()) {
                waiting = true;
                // Counted from the first event of a batch and not extended by later ones: at 250
                // ms latency, events at 0, 100 and 240 ms go out together at about 250, and
                // constant activity cannot hold a batch back.
                deadline = Clock::now() + m_latency;
            }
        }
        if (waiting && Clock::now() >= deadline) {
            const QList<FolderEvent> batch = std::exchange(pending, {});
            waiting = false;
            // Called without the mutex, so a slow receiver does not block setFolders() on the
            // other thread.
            m_deliver(batch);
        }
    }
}

} // namespace veldmark
