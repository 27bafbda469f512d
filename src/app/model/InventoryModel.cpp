#include "app/model/InventoryModel.h"

#include "engine/inventory/FileScanner.h"

namespace veldmark {

InventoryModel::InventoryModel(std::shared_ptr<const FolderLocator> locator, std::shared_ptr<ModelClock> clock,
                               SourceMonitorFactory monitors, QObject* parent)
    : QObject(parent),
      m_locator(std::move(locator)),
      m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      m_monitorFactory(std::move(monitors)),
      m_trayPulse(QUuid::createUuid()) {
    m_indexingPool.setThreadPriority(QThread::LowPriority);
    m_indexingPool.setMaxThreadCount(1);
    m_searchPool.setMaxThreadCount(1);
    m_searchPool.setExpiryTimeout(-1);
}

InventoryModel::~InventoryModel() {
    // Jobs still running hold only values; their continuations are bound to this object and are dropped.
    // Each is told to stop first, so the wait below is for the document in hand, not the whole folder.
    for (const std::optional<CancellationToken>* task : {&m_searchTask, &m_scanTask, &m_refreshTask, &m_duplicateTask})
        if (*task)
            (*task)->cancel();
    m_indexingPool.clear();
    m_indexingPool.waitForDone();
    m_searchPool.clear();
    m_searchPool.waitForDone();
}

InventoryModel::Publish::Publish(InventoryModel* model) : m_model(model) {
    ++m_model->m_publishDepth;
}

InventoryModel::Publish::~Publish() {
    if (--m_model->m_publishDepth == 0) {
        m_model->flush();
    }
}

void InventoryModel::flush() {
    while (m_dirty != 0) {
        const unsigned dirty = m_dirty;
        m_dirty = 0;
        // A receiver may change the model again; those changes are announced in the next round.
        ++m_publishDepth;
        if (dirty & LibraryGroup) emit libraryChanged();
        if (dirty & CollectionPromptGroup) emit collectionPromptChanged();
        if (dirty & MessagesGroup) emit messagesChanged();
        if (dirty & SourcesGroup) emit sourcesChanged();
        if (dirty & ScanStateGroup) emit scanStateChanged();
        if (dirty & BrowsingGroup) emit browsingChanged();
        if (dirty & HistoryGroup) emit historyChanged();
        if (dirty & ResultsGroup) emit resultsChanged();
        if (dirty & SelectionGroup) emit selectionChanged();
        if (dirty & ShowsIssuesGroup) emit showsIssuesChanged();
        if (dirty & TrashGroup) emit trashChanged();
        if (dirty & DuplicatesGroup) emit duplicatesChanged();
        --m_publishDepth;
    }
}

void InventoryModel::setStorageError(const std::optional<QString>& text, StorageErrorOrigin origin) {
    m_storageError = text;
    m_storageErrorOrigin = origin;
    touch(MessagesGroup);
}

void InventoryModel::clearStorageError() {
    if (!m_storageError) {
        return;
    }
    Publish publish(this);
    setStorageError(std::nullopt);
}

void InventoryModel::clearStorageErrorFrom(StorageErrorOrigin origin) {
    if (m_storageError && m_storageErrorOrigin == origin) {
        setStorageError(std::nullopt);
    }
}

int InventoryModel::indexOfSource(const QUuid& id) const {
    for (int i = 0; i < m_sources.size(); ++i) {
        if (m_sources[i].id == id) {
            return i;
        }
    }
    return -1;
}

void InventoryModel::replaceSource(int index, const InventorySource& source) {
    m_sources[index] = source;
    touch(SourcesGroup);
}

// --- plain setters ---

void InventoryModel::setTray(const QSet<LibraryReference>& tray) {
    Publish publish(this);
    m_tray = tray;
    touch(LibraryGroup);
}

void InventoryModel::setLibraryMessage(const std::optional<QString>& message) {
    Publish publish(this);
    m_libraryMessage = message;
    touch(LibraryGroup);
}

void InventoryModel::setTrayPulse(const QUuid& pulse) {
    Publish publish(this);
    m_trayPulse = pulse;
    touch(LibraryGroup);
}

void InventoryModel::setSearchScope(FileSearchScope scope) {
    Publish publish(this);
    m_searchScope = scope;
    touch(BrowsingGroup);
}

void InventoryModel::setQuery(const QString& query) {
    Publish publish(this);
    m_query = query;
    touch(BrowsingGroup);
}

void InventoryModel::setFileType(const QString& type) {
    Publish publish(this);
    m_fileType = type;
    touch(BrowsingGroup);
}

void InventoryModel::setLocation(const QString& location) {
    Publish publish(this);
    m_location = location;
    touch(BrowsingGroup);
}

void InventoryModel::setProject(const QString& project) {
    Publish publish(this);
    m_project = project;
    touch(BrowsingGroup);
}

void InventoryModel::setCollection(const QString& collection) {
    Publish publish(this);
    m_collection = collection;
    touch(BrowsingGroup);
}

void InventoryModel::setFileFilters(const InventoryFileFilters& filters) {
    Publish publish(this);
    m_fileFilters = filters;
    touch(BrowsingGroup);
}

void InventoryModel::setCollectionName(const QString& name) {
    Publish publish(this);
    m_collectionName = name;
    touch(CollectionPromptGroup);
}

void InventoryModel::setCreatingCollection(bool creating) {
    Publish publish(this);
    m_creatingCollection = creating;
    touch(CollectionPromptGroup);
}

void InventoryModel::setSelectedFileIDs(const QSet<QString>& urls) {
    Publish publish(this);
    m_selectedFileIDs = urls;
    touch(SelectionGroup);
}

void InventoryModel::setShowsIssues(bool shows) {
    Publish publish(this);
    m_showsIssues = shows;
    touch(ShowsIssuesGroup);
}

void InventoryModel::setPage(int page) {
    Publish publish(this);
    m_page = page;
    touch(ResultsGroup);
}

void InventoryModel::setSourceID(const std::optional<QUuid>& id) {
    if (id == m_sourceID) {
        return;
    }
    Publish publish(this);
    m_sourceID = id;
    setSelection(std::nullopt);
    m_trashStatus.reset();
    m_history = BrowserHistory{};
    m_pendingLocation.reset();
    m_scrollAnchor.reset();
    m_searchScope = FileSearchScope::loaded;
    m_folder.clear();
    m_folderError.reset();
    m_query.clear();
    m_fileType.clear();
    m_location.clear();
    m_project.clear();
    m_collection.clear();
    m_fileFilters = InventoryFileFilters{};
    touch(BrowsingGroup | HistoryGroup | MessagesGroup | TrashGroup);
}

// --- derived values ---

std::optional<InventorySource> InventoryModel::source() const {
    if (!m_sourceID) {
        return std::nullopt;
    }
    const int index = indexOfSource(*m_sourceID);
    if (index < 0) {
        return std::nullopt;
    }
    return m_sources[index];
}

std::optional<FileInventory> InventoryModel::inventory() const {
    auto current = source();
    if (!current || m_sourceErrors.contains(current->id)) {
        return std::nullopt;
    }
    return current->snapshot;
}

QStringList InventoryModel::subfolders() const {
    const auto snapshot = inventory();
    if (!snapshot || !snapshot->loadedDirectories()) {
        return {};
    }
    return snapshot->loadedDirectories()->value(m_folder);
}

bool InventoryModel::folderLoaded() const {
    const auto snapshot = inventory();
    return snapshot && snapshot->loadedDirectories() && snapshot->loadedDirectories()->contains(m_folder);
}

bool InventoryModel::browsingFolder() const {
    return m_query.trimmed().isEmpty() && m_fileType.isEmpty() && m_location.isEmpty() && m_project.isEmpty() &&
           m_collection.isEmpty() && !m_fileFilters.hasConstraints();
}

std::optional<QString> InventoryModel::errorMessage() const {
    if (!m_sourceID) {
        return std::nullopt;
    }
    const auto found = m_sourceErrors.constFind(*m_sourceID);
    if (found == m_sourceErrors.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

int InventoryModel::pageCount() const {
    const auto count = m_matches.size();
    return count == 0 ? 0 : static_cast<int>((count - 1) / pageSize + 1);
}

QList<FileEntry> InventoryModel::visibleMatches() const {
    const qsizetype count = m_matches.size();
    const qsizetype lo = std::min<qsizetype>(qsizetype(m_page) * pageSize, count);
    const qsizetype hi = std::min<qsizetype>(lo + pageSize, count);
    return m_matches.mid(lo, hi - lo);
}

QList<FileEntry> InventoryModel::files(const QSet<QString>& onCurrentPage) const {
    QList<FileEntry> result;
    if (onCurrentPage.isEmpty()) {
        return result;
    }
    for (const FileEntry& entry : visibleMatches()) {
        if (onCurrentPage.contains(entry.url)) {
            result.append(entry);
        }
    }
    return result;
}

void InventoryModel::changePage(int delta) {
    const int next = m_page + delta;
    if (next < 0 || next >= pageCount()) {
        return;
    }
    Publish publish(this);
    m_page = next;
    m_scrollAnchor.reset();
    touch(ResultsGroup);
}

// --- lifecycle ---

void InventoryModel::suspend() {
    Publish publish(this);
    cancelDuplicateCheck();
    if (m_searchTask) {
        m_searchTask->cancel();
    }
    QList<QUuid> watched;
    for (const auto& [id, monitor] : m_monitors) {
        watched.append(id);
    }
    for (const QUuid& id : watched) {
        stopMonitoring(id);
    }
    m_pendingRefreshes.clear();
    m_changedPaths.clear();
    if (m_refreshTask) {
        m_refreshTask->cancel();
        m_refreshTask.reset();
    }
    cancelScan();
}

// --- browser positions and history ---

BrowserLocation InventoryModel::browserLocation() const {
    BrowserLocation place;
    place.folder = m_folder;
    place.query = m_query;
    place.fileType = m_fileType;
    place.location = m_location;
    place.project = m_project;
    place.collection = m_collection;
    place.filters = m_fileFilters;
    place.scope = m_searchScope;
    place.page = m_page;
    place.selection = m_selectedFileIDs;
    place.anchor = m_scrollAnchor;
    return place;
}

void InventoryModel::rememberPosition() {
    Publish publish(this);
    m_history.past.append(browserLocation());
    m_history.future.clear();
    m_pendingLocation.reset();
    touch(HistoryGroup);
}

void InventoryModel::navigate(bool forward) {
    auto target = m_history.navigate(browserLocation(), forward);
    if (!target) {
        return;
    }
    Publish publish(this);
    touch(HistoryGroup);
    m_pendingLocation = target;
    m_folder = target->folder;
    m_folderError.reset();
    m_query = target->query;
    m_fileType = target->fileType;
    m_location = target->location;
    m_project = target->project;
    m_collection = target->collection;
    m_fileFilters = target->filters;
    m_searchScope = target->scope;
    m_selectedFileIDs = target->selection;
    m_scrollAnchor = target->anchor;
    touch(BrowsingGroup | MessagesGroup | SelectionGroup);
    updateSearch(false, true);
    if (!folderLoaded()) {
        const auto current = source();
        if (current && current->scanPaused != true) {
            startScan(current->id);
        }
    }
}

void InventoryModel::openFolder(const QString& path) {
    if (!source()) {
        return;
    }
    if (path == m_folder && browsingFolder()) {
        return;
    }
    Publish publish(this);
    rememberPosition();
    showFolder(path);
    if (m_sourceID) {
        startScan(*m_sourceID);
    }
}

void InventoryModel::showFolder(const QString& path) {
    Publish publish(this);
    m_scrollAnchor.reset();
    m_folder = path;
    m_folderError.reset();
    setSelection(std::nullopt);
    m_trashStatus.reset();
    m_matches.clear();
    m_query.clear();
    touch(BrowsingGroup | MessagesGroup | TrashGroup | ResultsGroup);
    resetFilters(InventoryFileFilters{});
}

void InventoryModel::resetFilters(const InventoryFileFilters& filters) {
    Publish publish(this);
    m_fileType.clear();
    m_location.clear();
    m_project.clear();
    m_collection.clear();
    m_fileFilters = filters;
    touch(BrowsingGroup);
    updateSearch(false, true);
}

} // namespace veldmark
