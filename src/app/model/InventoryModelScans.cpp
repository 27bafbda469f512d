// Scans of folder levels, the document indexing after them, folder monitors and debounced refreshes.
#include "app/model/InventoryModel.h"

#include "app/model/ModelTasks.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/inventory/FileScanner.h"
#include "platform/DirectoryMonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

namespace veldmark {

namespace {
// Counted from the first request, not the last: scheduleRefresh leaves a running wait alone, so
// changes at 0.0 s and 0.3 s are both handled by the refresh at 0.4 s.
constexpr double kRefreshDelaySeconds = 0.4;

// Compares text after cleaning, so "/a/b/" equals "/a/./b"; symbolic links are not resolved.
bool samePath(const QString& a, const QString& b) {
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

} // namespace

namespace {

// Adapts DirectoryMonitor to the SourceMonitor interface, so the model depends on the factory it
// was given and not on this class.
class FolderMonitor final : public SourceMonitor {
public:
    FolderMonitor(const QString& directory, DirectoryMonitor::Changed changed)
        : m_monitor(directory, true, std::move(changed)) {}
    void stop() override { m_monitor.stop(); }
    void setLoadedLevels(const QStringList& levels) override { m_monitor.watchLevels(levels); }

private:
    DirectoryMonitor m_monitor;
};

} // namespace

// The callback is moved into the monitor's own closure and lives as long as that closure. An empty
// optional passes through unchanged; monitorEvent reads it as "anything may have changed".
SourceMonitorFactory directoryMonitors() {
    return [](const QString& directory, std::function<void(std::optional<QStringList>)> changed) {
        return std::make_unique<FolderMonitor>(directory, [changed = std::move(changed)](
                                                              const std::optional<QStringList>& paths) { changed(paths); });
    };
}

// levelWork sets exactly one of the three: a scanned source, a failure text or the cancelled flag.
struct InventoryModel::LevelOutcome {
    std::optional<InventorySource> scanned;
    std::optional<QString> failure; // the source's availability text for the error
    bool cancelled = false;
};

// As with LevelOutcome, indexWork fills one member and finishIndexing branches on it.
struct InventoryModel::IndexOutcome {
    std::optional<FileInventory> snapshot;
    std::optional<QString> error;
    bool cancelled = false;
};

// Without a path this rescans the folder on show if the source is selected, and the root (the
// empty path) otherwise. Asking for a scan also lifts a pause, and the lifted pause is saved.
void InventoryModel::startScan(const QUuid& id, const std::optional<QString>& path) {
    const int index = indexOfSource(id);
    if (index < 0 || !m_store) {
        return;
    }
    Publish publish(this);
    if (m_sources[index].scanPaused == true) {
        InventorySource resumed = m_sources[index];
        resumed.scanPaused = false;
        postSave(resumed, StorageErrorOrigin::other);
        replaceSource(index, resumed);
    }
    const bool selected = m_sourceID == id;
    const QString level = path ? *path : (selected ? m_folder : QString());
    if (selected && m_folder != level) {
        showFolder(level);
    }
    if (selected) {
        m_folderError.reset();
        touch(MessagesGroup);
    }
    // Read from m_sources again, so the scan starts from the copy whose pause is lifted.
    // saveScanResult stores most fields as the scan received them, so an older copy would bring
    // the pause back.
    beginScan(m_sources[index], QStringList{level});
}

// The model runs one scan at a time, whichever source it belongs to: a new one cancels the one
// before. The work happens on a pool thread, and finishLevelWork takes over with the outcome.
void InventoryModel::beginScan(const InventorySource& source, const QStringList& folders) {
    if (!m_store) {
        return;
    }
    Publish publish(this);
    if (m_scanTask) {
        m_scanTask->cancel();
    }
    m_indexingDocuments = false;
    // Watching starts before the folder is read, so a change made during the read is still
    // reported. Its refresh then waits until endScan.
    if (m_monitors.find(source.id) == m_monitors.end()) {
        watch(source);
    }
    m_scanningID = source.id;
    m_scanningFolder = folders.size() == 1 ? std::optional<QString>(folders.first()) : std::nullopt;
    // The UUID says which scan is current, so late callbacks of a replaced scan can be recognised.
    // The CancellationToken below is separate: it makes the worker itself stop.
    const QUuid token = QUuid::createUuid();
    m_scanToken = token;
    CancellationToken task;
    m_scanTask = task;
    touch(ScanStateGroup);

    // The worker gets copies and does not capture the model, so levelWork must not need any member
    // of it.
    whenFinished(this,
                 QtConcurrent::run(QThreadPool::globalInstance(),
                                   [source, folders, locator = m_locator, clock = m_clock, task] {
                                       return levelWork(source, folders, locator, clock, task);
                                   }),
                 [this, source, folders, token, task](const LevelOutcome& outcome) {
                     finishLevelWork(source, folders, token, task, outcome);
                 });
}

// Works on its own copy of the source and hands it back in the outcome. Exceptions become outcome
// members here, so finishLevelWork can decide where an error is shown.
InventoryModel::LevelOutcome InventoryModel::levelWork(InventorySource source, const QStringList& folders,
                                                       const std::shared_ptr<const FolderLocator>& locator,
                                                       const std::shared_ptr<ModelClock>& clock,
                                                       const CancellationToken& token) {
    // Kept because updateDirectory changes the copy: the old directory is needed to notice a move,
    // and the failure text is made from the source as it was.
    const InventorySource before = source;
    LevelOutcome outcome;
    try {
        const auto [url, stale] = source.resolve(*locator);
        source.updateDirectory(url, stale, *locator);
        if (!samePath(url, before.directory)) {
            // The bookmark found the folder elsewhere: what was read at the old place says nothing about it.
            source.snapshot.reset();
            source.loadedAt.reset();
        }
        const bool loaded = source.snapshot && source.snapshot->loadedDirectories();
        // With nothing loaded, the requested folders are replaced by the root: a request for "a/b"
        // reads "" instead. This also applies after the reset above for a moved folder.
        const QStringList levels = loaded ? folders : QStringList{QString()};
        std::optional<FileScanner::LevelReader> reader; // opened at the first level read
        for (const QString& path : levels) {
            token.throwIfCancelled();
            // A level requested alone is read even if it is not loaded yet, which is how a newly
            // opened folder gets its content. The root is never skipped.
            if (levels.size() >= 2 && !path.isEmpty() &&
                !(source.snapshot && source.snapshot->loadedDirectories() &&
                  source.snapshot->loadedDirectories()->contains(path))) {
                continue; // an earlier level of this pass dropped it
            }
            if (!reader) {
                reader.emplace(url);
            }
            source.readLevel(*reader, path, clock->now(), token);
        }
        source.checkpoint.reset();
        outcome.scanned = std::move(source);
    } catch (const Cancelled&) {
        outcome.cancelled = true;
    } catch (const std::exception& error) {
        outcome.failure = before.availabilityMessage(error, *locator);
    }
    return outcome;
}

// Stores the levels first and indexes document text afterwards, so the files can be listed while
// their text is still being read. Both stages share one token and one task.
void InventoryModel::finishLevelWork(const InventorySource& before, const QStringList& folders, const QUuid& token,
                                     const CancellationToken& task, const LevelOutcome& outcome) {
    // Returns without changing the scan state: by now it belongs to a newer scan or was cleared by
    // cancelScan.
    if (m_scanToken != token || task.isCancelled() || outcome.cancelled) {
        return;
    }
    Publish publish(this);
    const bool selected = m_sourceID == before.id;
    if (outcome.failure) {
        const bool rootOnly = folders == QStringList{QString()};
        const bool unloaded = !before.snapshot || !before.snapshot->loadedDirectories();
        // A failure counts against the whole source if just the root was asked for or nothing had
        // been loaded before. Otherwise the loaded levels stay usable: with "docs" requested, the
        // message goes to the folder if "docs" is still on show, and to the monitor errors if the
        // user has moved elsewhere.
        if (rootOnly || unloaded) {
            m_sourceErrors.insert(before.id, *outcome.failure);
            touch(MessagesGroup);
            if (selected) {
                updateSearch(false, true);
            }
        } else if (selected && folders.contains(m_folder)) {
            m_folderError = outcome.failure;
            touch(MessagesGroup);
        } else {
            m_monitorErrors.insert(before.id, *outcome.failure);
            touch(MessagesGroup);
        }
        endScan(token);
        return;
    }
    const InventorySource& scanned = *outcome.scanned;
    // This catches what is thrown while the result is taken over. A failed write in the store
    // arrives later, through the callback in postSave.
    try {
        saveScanResult(scanned, token);
    } catch (const Cancelled&) {
        endScan(token);
        return;
    } catch (const std::exception& error) {
        setStorageError(veldmark::errorMessage(error), StorageErrorOrigin::scanSave);
        endScan(token);
        return;
    }
    // The old monitor still watches the former path. It is taken out before watch runs, because a
    // watch that fails returns early and would leave it in place.
    if (!samePath(scanned.directory, before.directory)) {
        const auto found = m_monitors.find(scanned.id);
        if (found != m_monitors.end()) {
            std::unique_ptr<SourceMonitor> old = std::move(found->second);
            m_monitors.erase(found);
            old->stop();
        }
        watch(scanned);
    }
    // The scan stays current during indexing, so m_scanningID remains set and refreshes keep
    // waiting until finishIndexing calls endScan.
    if (scanned.indexesDocumentText() && scanned.snapshot && scanned.snapshot->needsDocumentIndexing()) {
        m_indexingDocuments = true;
        touch(ScanStateGroup);
        // Indexing has a pool of its own, so reading document text does not occupy the global pool
        // that reads levels.
        whenFinished(this,
                     QtConcurrent::run(&m_indexingPool,
                                       [scanned, locator = m_locator, task] { return indexWork(scanned, locator, task); }),
                     [this, scanned, token, task](const IndexOutcome& indexed) {
                         finishIndexing(scanned, token, task, indexed);
                     });
        return;
    }
    endScan(token);
}

// Needs a source with a snapshot, which finishLevelWork has checked. The folder is resolved again
// here, on the worker.
InventoryModel::IndexOutcome InventoryModel::indexWork(const InventorySource& source,
                                                       const std::shared_ptr<const FolderLocator>& locator,
                                                       const CancellationToken& token) {
    IndexOutcome outcome;
    try {
        const auto [url, stale] = source.resolve(*locator);
        (void)stale;
        outcome.snapshot = source.snapshot->indexingDocuments(url, token);
    } catch (const Cancelled&) {
        outcome.cancelled = true;
    } catch (const std::exception& error) {
        outcome.error = veldmark::errorMessage(error);
    }
    return outcome;
}

// Has no token check of its own: saveScanResult and endScan each compare the token and do nothing
// to a newer scan. If indexing fails, the levels saved before it remain.
void InventoryModel::finishIndexing(const InventorySource& scanned, const QUuid& token, const CancellationToken& task,
                                    const IndexOutcome& outcome) {
    Publish publish(this);
    if (task.isCancelled() || outcome.cancelled) {
        endScan(token);
        return;
    }
    if (outcome.error) {
        setStorageError(outcome.error);
        endScan(token);
        return;
    }
    InventorySource indexed = scanned;
    indexed.snapshot = outcome.snapshot;
    try {
        saveScanResult(indexed, token);
    } catch (const Cancelled&) {
    } catch (const std::exception& error) {
        setStorageError(veldmark::errorMessage(error), StorageErrorOrigin::scanSave);
    }
    endScan(token);
}

// A late call from a replaced scan must not clear the state of the scan now running, hence the
// token check. The refresh is scheduled last because scheduleRefresh does nothing while
// m_scanningID is set.
void InventoryModel::endScan(const QUuid& token) {
    if (m_scanToken != token) {
        return;
    }
    Publish publish(this);
    m_indexingDocuments = false;
    m_scanningID.reset();
    m_scanningFolder.reset();
    m_scanTask.reset();
    m_scanToken.reset();
    touch(ScanStateGroup);
    scheduleRefresh();
}

// Takes over the result of either stage, levels or indexed text. Throws Cancelled if the scan is
// no longer current, the store is gone or the source was removed, so callers must handle that
// apart from real errors.
void InventoryModel::saveScanResult(const InventorySource& result, const QUuid& token) {
    const int index = m_scanToken == token && m_store ? indexOfSource(result.id) : -1;
    if (index < 0) {
        throw Cancelled();
    }
    InventorySource scanned = result;
    // Collections may have been edited during the scan, so the live ones win. The other fields
    // come from the copy the scan began with, so code that changes one of them has to cancel the
    // scan, as pauseScan and setDocumentSearch do.
    scanned.collections = m_sources[index].collections;
    postSave(scanned, StorageErrorOrigin::scanSave);
    Publish publish(this);
    replaceSource(index, scanned);
    m_sourceErrors.remove(scanned.id);
    touch(MessagesGroup);
    handLevelsToMonitor(scanned);
    if (m_sourceID != scanned.id) {
        return;
    }
    const auto& loaded = scanned.snapshot ? scanned.snapshot->loadedDirectories() : std::nullopt;
    if (loaded && !m_folder.isEmpty() && !loaded->contains(m_folder)) {
        const QString parent = FileSystem::parentPath(m_folder);
        // A folder that its loaded parent still lists is merely not loaded and stays on show. With
        // "a/b/c" on show and just "" and "a" loaded, the walk below goes from "a/b" to "a" and
        // stops there; the empty path ends it in any case.
        if (!loaded->contains(parent) || !loaded->value(parent).contains(m_folder)) {
            // The folder shown is gone: show its nearest loaded ancestor.
            QString level = parent;
            while (!level.isEmpty() && !loaded->contains(level)) {
                level = FileSystem::parentPath(level);
            }
            showFolder(level);
        }
    }
    // Makes updateSearch treat its index as outdated even if the scan date is equal. The index is
    // not thrown away: it serves as the base from which the new one is built.
    m_browsedScan.reset();
    updateSearch(false, false);
}

// Returns before anything is written; the outcome arrives in the callback. A success clears just
// the errors of the same origin, so a message from another operation stays. Callers must have
// checked m_store.
void InventoryModel::postSave(const InventorySource& source, StorageErrorOrigin origin) {
    // The source is a value whose chunks the model shares, so handing it over copies nothing; the store
    // writes the levels that differ from what it wrote last.
    whenFinished(this, m_store->post([source](InventoryStore& store) { store.save(source); }),
                 [this, origin](const std::exception_ptr& error) {
                     Publish publish(this);
                     if (error) {
                         // An exception_ptr cannot be read directly, so it is rethrown to get at
                         // the message.
                         try {
                             std::rethrow_exception(error);
                         } catch (const std::exception& failure) {
                             m_saveFailure = veldmark::errorMessage(failure);
                         }
                         setStorageError(m_saveFailure, origin);
                     } else {
                         // m_saveFailure describes the save that finished last, and finishSaving
                         // returns it.
                         m_saveFailure.reset();
                         clearStorageErrorFrom(origin);
                     }
                 });
}

bool InventoryModel::waitForSaves(int milliseconds) {
    return !m_store || m_store->waitForDone(milliseconds);
}

// Returns the text to show before quitting, or nullopt if there is nothing to report. Call it on
// the model's thread, because sendPostedEvents delivers the events of the calling thread's
// objects.
std::optional<QString> InventoryModel::finishSaving(int milliseconds) {
    if (!m_store) {
        return std::nullopt;
    }
    if (!m_store->waitForDone(milliseconds)) {
        return QStringLiteral("清单仍在保存，未能在退出前完成，最近的更改可能没有保存。");
    }
    // The results of the finished saves are still on their way to this object.
    QCoreApplication::sendPostedEvents();
    return m_saveFailure;
}

// The pause is saved with the source and lasts until startScan lifts it; until then monitor
// reports for the source are ignored.
void InventoryModel::pauseScan() {
    if (!m_store || !m_scanningID) {
        return;
    }
    const int index = indexOfSource(*m_scanningID);
    if (index < 0) {
        return;
    }
    Publish publish(this);
    InventorySource paused = m_sources[index];
    paused.scanPaused = true;
    postSave(paused, StorageErrorOrigin::other);
    replaceSource(index, paused);
    // Comes last because it clears m_scanningID, which the lookup above needs.
    cancelScan();
}

void InventoryModel::cancelScan() {
    Publish publish(this);
    // Without this, the scheduleRefresh at the end would soon start the cancelled source again.
    // Waiting refreshes of other sources are kept and go ahead.
    if (m_scanningID) {
        m_pendingRefreshes.remove(*m_scanningID);
        m_changedPaths.remove(*m_scanningID);
    }
    // With the token gone, a callback already on its way no longer matches and is dropped.
    m_scanToken.reset();
    if (m_scanTask) {
        m_scanTask->cancel();
        m_scanTask.reset();
    }
    m_scanningID.reset();
    m_scanningFolder.reset();
    m_indexingDocuments = false;
    touch(ScanStateGroup);
    scheduleRefresh();
}

void InventoryModel::setDocumentSearch(bool enabled, const QUuid& id) {
    const int index = indexOfSource(id);
    if (!m_store || index < 0) {
        return;
    }
    Publish publish(this);
    InventorySource changed = m_sources[index];
    changed.setDocumentSearch(enabled);
    postSave(changed, StorageErrorOrigin::other);
    // A running scan holds a copy with the old setting and would store it over the new one when it
    // finishes.
    if (m_scanningID == id) {
        cancelScan();
    }
    replaceSource(indexOfSource(id), changed);
    handLevelsToMonitor(changed);
    if (m_sourceID == id) {
        updateSearch(false, true);
        setSelection(std::nullopt);
    }
    if (enabled) {
        // Must follow cancelScan, which removes the waiting refresh of the source it stops.
        m_pendingRefreshes.insert(id);
        scheduleRefresh();
    }
}

// Removing the entry in m_changedPaths while the source is pending means "no particular paths
// known", and runRefresh then passes nullopt on. Sources with an error are left out until a scan
// succeeds and saveScanResult removes the error.
void InventoryModel::refreshAllLoadedLevels() {
    for (const InventorySource& source : std::as_const(m_sources)) {
        if (source.scanPaused != true && source.snapshot && !m_sourceErrors.contains(source.id)) {
            m_pendingRefreshes.insert(source.id);
            m_changedPaths.remove(source.id);
        }
    }
    scheduleRefresh();
}

void InventoryModel::refreshLoadedLevels(const QUuid& id) {
    const int index = indexOfSource(id);
    if (index < 0 || m_sources[index].scanPaused == true) {
        return;
    }
    m_pendingRefreshes.insert(id);
    m_changedPaths.remove(id);
    scheduleRefresh();
}

// Resolves the folder and puts a new monitor in place of any earlier one. Each monitor gets its
// own token, so queued reports of a replaced monitor are recognised in monitorEvent. A failure is
// kept as a monitor error and does not stop scans.
void InventoryModel::watch(const InventorySource& source) {
    Publish publish(this);
    const QUuid token = QUuid::createUuid();
    m_monitorTokens.insert(source.id, token);
    std::unique_ptr<SourceMonitor> monitor;
    try {
        const auto [url, stale] = source.resolve(*m_locator);
        (void)stale;
        if (m_monitorFactory) {
            const QUuid id = source.id;
            // Reports arrive on the watcher's thread; the queued call drops them once this object is gone.
            monitor = m_monitorFactory(url, [this, id, token](const std::optional<QStringList>& paths) {
                QMetaObject::invokeMethod(
                    this, [this, id, token, paths] { monitorEvent(id, token, paths); }, Qt::QueuedConnection);
            });
        }
    } catch (const std::exception& error) {
        m_monitorTokens.remove(source.id);
        m_monitorErrors.insert(source.id, veldmark::errorMessage(error));
        touch(MessagesGroup);
        return;
    }
    if (m_monitorErrors.remove(source.id) > 0) {
        touch(MessagesGroup);
    }
    if (monitor) {
        auto& slot = m_monitors[source.id];
        // The new monitor is in place before the old one stops, so there is no gap between them.
        std::unique_ptr<SourceMonitor> old = std::exchange(slot, std::move(monitor));
        if (old) {
            old->stop();
        }
        handLevelsToMonitor(source);
    }
}

// Needed whenever the loaded levels change, since the monitor watches the levels it was last
// given. With nothing loaded, it gets the root alone.
void InventoryModel::handLevelsToMonitor(const InventorySource& source) {
    const auto found = m_monitors.find(source.id);
    if (found == m_monitors.end()) {
        return;
    }
    QStringList levels;
    if (source.snapshot && source.snapshot->loadedDirectories()) {
        levels = source.snapshot->loadedDirectories()->keys();
    }
    if (levels.isEmpty()) {
        levels.append(QString());
    }
    try {
        found->second->setLoadedLevels(levels);
    } catch (const std::exception& error) {
        // Some loaded levels stay unwatched; the monitor keeps reporting the others.
        m_monitorErrors.insert(source.id, veldmark::errorMessage(error));
        touch(MessagesGroup);
    }
}

// The token goes first, so reports already queued on the model's thread are ignored when they
// arrive.
void InventoryModel::stopMonitoring(const QUuid& id) {
    m_monitorTokens.remove(id);
    const auto found = m_monitors.find(id);
    if (found != m_monitors.end()) {
        std::unique_ptr<SourceMonitor> monitor = std::move(found->second);
        m_monitors.erase(found);
        monitor->stop();
    }
    m_pendingRefreshes.remove(id);
    m_changedPaths.remove(id);
}

// Collects reports until the refresh runs. A report of {a} and then {b} gives {a, b}. A report
// without paths drops that set while the source stays pending, and a later {c} does not start a
// new one: the refresh has to cover everything already, and a set of just {c} would narrow it.
void InventoryModel::monitorEvent(const QUuid& id, const QUuid& token, const std::optional<QStringList>& paths) {
    const auto current = m_monitorTokens.constFind(id);
    if (current == m_monitorTokens.constEnd() || *current != token) {
        return;
    }
    const int index = indexOfSource(id);
    if (index >= 0 && m_sources[index].scanPaused == true) {
        return;
    }
    if (paths) {
        if (!m_pendingRefreshes.contains(id)) {
            m_changedPaths.insert(id, {});
        }
        const auto entry = m_changedPaths.find(id);
        if (entry != m_changedPaths.end()) {
            for (const QString& path : *paths) {
                entry->insert(path);
            }
        }
    } else {
        m_changedPaths.remove(id);
    }
    m_pendingRefreshes.insert(id);
    scheduleRefresh();
}

void InventoryModel::startMonitoring() {
    Publish publish(this);
    // Iterates over a copy, which implicit sharing makes cheap, so the loop does not depend on
    // m_sources staying the same during the calls.
    const QList<InventorySource> current = m_sources;
    for (const InventorySource& source : current) {
        if (m_monitors.find(source.id) == m_monitors.end()) {
            watch(source);
        }
    }
    if (m_sourceID) {
        const auto selected = source();
        // A scan of this source that is already running is left to finish instead of being
        // restarted.
        if (selected && selected->scanPaused != true && m_scanningID != selected->id) {
            startScan(selected->id);
        }
    }
}

// A volume that comes or goes can change where a source's folder resolves to, so every monitor is
// stopped and set up again. Paused sources are watched again too, but not refreshed.
void InventoryModel::volumeStateChanged() {
    Publish publish(this);
    for (const InventorySource& source : std::as_const(m_sources)) {
        stopMonitoring(source.id);
        if (source.scanPaused != true) {
            // Has to come after stopMonitoring, which clears the pending mark. The changed paths
            // are cleared there as well, so the refresh is not limited to particular paths.
            m_pendingRefreshes.insert(source.id);
        }
    }
    const QList<InventorySource> current = m_sources;
    for (const InventorySource& source : current) {
        watch(source);
    }
    scheduleRefresh();
}

// Keeps at most one wait running. Calls made during a scan do nothing, and endScan or cancelScan
// calls this again, so no pending source is forgotten.
void InventoryModel::scheduleRefresh() {
    if (m_scanningID || m_refreshTask || m_pendingRefreshes.isEmpty()) {
        return;
    }
    CancellationToken task;
    m_refreshTask = task;
    m_clock->after(kRefreshDelaySeconds, this, [this, task] { runRefresh(task); });
}

// Starts a scan for one pending source, the selected one first and otherwise the first in list
// order. The others follow when that scan ends and schedules the next refresh.
void InventoryModel::runRefresh(const CancellationToken& task) {
    if (task.isCancelled()) {
        return;
    }
    Publish publish(this);
    // Cleared before any return below, since scheduleRefresh starts no new wait while it is set.
    m_refreshTask.reset();
    if (m_scanningID) {
        return;
    }
    std::optional<QUuid> picked;
    if (m_sourceID && m_pendingRefreshes.contains(*m_sourceID)) {
        picked = m_sourceID;
    } else {
        for (const InventorySource& source : std::as_const(m_sources)) {
            if (m_pendingRefreshes.contains(source.id)) {
                picked = source.id;
                break;
            }
        }
    }
    if (!picked) {
        return;
    }
    // Taken off the lists before the scan begins, so a change reported during the scan counts as
    // new and leads to another refresh.
    m_pendingRefreshes.remove(*picked);
    std::optional<QSet<QString>> paths;
    const auto entry = m_changedPaths.find(*picked);
    if (entry != m_changedPaths.end()) {
        paths = *entry;
        m_changedPaths.erase(entry);
    }
    const int index = indexOfSource(*picked);
    if (index < 0) {
        // No scan starts here whose end would schedule the rest, so the remaining sources need
        // this call; the same holds when no loaded level is affected.
        scheduleRefresh();
        return;
    }
    const InventorySource source = m_sources[index];
    const QStringList levels = FileScanner::loadedLevelsAffected(paths, source.directory, source.snapshot);
    if (levels.isEmpty()) {
        scheduleRefresh();
        return;
    }
    beginScan(source, levels);
}

} // namespace veldmark
