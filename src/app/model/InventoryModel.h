// The one long-lived object behind the main window: folder sources, scans and monitors, the search with its
// pages, the selection, the shelf and the collections.
// Thread rules: lives on the main thread; every property and operation belongs to it. Background jobs get
// value copies and hand their results back through continuations bound to this object.
#pragma once

#include "app/model/MatchList.h"
#include "app/model/ModelClock.h"
#include "engine/core/CancellationToken.h"
#include "engine/inventory/FileInventory.h"
#include "engine/inventory/FileTrash.h"
#include "engine/inventory/InventoryFileFilters.h"
#include "engine/inventory/InventorySource.h"
#include "engine/library/Library.h"
#include "engine/navigation/BrowserNavigation.h"
#include "engine/navigation/DuplicateFinder.h"
#include "engine/navigation/InventoryBrowser.h"
#include "engine/navigation/SavedWorkspace.h"
#include "engine/store/FolderSearch.h"
#include "engine/store/InventoryStore.h"
#include "engine/store/StoreThread.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;

namespace veldmark {

// A running watch of one source folder. Reports arrive on the watcher's own thread.
class SourceMonitor {
public:
    virtual ~SourceMonitor() = default;
    // Stops reporting; a second call does nothing.
    virtual void stop() = 0;
    // The levels the model has loaded, the folders worth watching.
    virtual void setLoadedLevels(const QStringList& levels) = 0;
};

// Starts watching `directory`; `changed` gets the changed absolute paths, or nullopt for "look at everything".
// Throws the watcher's error when the folder cannot be watched.
using SourceMonitorFactory = std::function<std::unique_ptr<SourceMonitor>(
    const QString& directory, std::function<void(std::optional<QStringList>)> changed)>;

// Folder monitors on the file-system event stream, as the running program uses them.
SourceMonitorFactory directoryMonitors();

class InventoryModel : public QObject {
    Q_OBJECT

public:
    static constexpr int pageSize = 500;

    // A move to the Trash waiting for the user's confirmation.
    struct TrashRequest {
        QUuid id;
        QSet<QString> outside; // requested files not on the current page
        QUuid sourceID;
        QList<FileEntry> entries;
    };

    // Two-way binding of the selection on the current page, made for one page of one source.
    class PageSelection {
    public:
        QSet<QString> value() const;
        // Ignored when the page it was made for is gone or a search runs.
        void setValue(const QSet<QString>& urls) const;

    private:
        friend class InventoryModel;
        InventoryModel* m_model = nullptr;
        QSet<QString> m_page;
        std::optional<QUuid> m_sourceID;
        int m_pageNumber = 0;
    };

    // Performs no file, database or network access and starts nothing. `locator` finds source folders again;
    // a null clock means the system clock; a null monitor factory means no folder watching.
    explicit InventoryModel(std::shared_ptr<const FolderLocator> locator, std::shared_ptr<ModelClock> clock = {},
                            SourceMonitorFactory monitors = {}, QObject* parent = nullptr);
    ~InventoryModel() override;

    // --- published state ---
    const QList<LibraryAlbum>& albums() const { return m_albums; }
    const QSet<LibraryReference>& tray() const { return m_tray; }
    void setTray(const QSet<LibraryReference>& tray);
    const std::optional<QString>& libraryMessage() const { return m_libraryMessage; }
    void setLibraryMessage(const std::optional<QString>& message);
    // The user dismissed the collection or shelf message.
    void clearLibraryMessage();
    // A collection action of a view failed: its text shows where the collection messages do.
    void showLibraryMessage(const QString& message);
    const QList<InventorySource>& sources() const { return m_sources; }
    const std::optional<QUuid>& scanningID() const { return m_scanningID; }
    bool indexingDocuments() const { return m_indexingDocuments; }
    const QString& folder() const { return m_folder; }
    const std::optional<QString>& folderError() const { return m_folderError; }
    const std::optional<QString>& scanningFolder() const { return m_scanningFolder; }
    const QHash<QUuid, QString>& sourceErrors() const { return m_sourceErrors; }
    const QHash<QUuid, QString>& monitorErrors() const { return m_monitorErrors; }
    const std::optional<QString>& storageError() const { return m_storageError; }
    // The user dismissed the storage error.
    void clearStorageError();
    const std::optional<QUuid>& sourceID() const { return m_sourceID; }
    // A new value resets the browsing state (folder, facets, filters, history, selection); starts no search.
    void setSourceID(const std::optional<QUuid>& id);
    FileSearchScope searchScope() const { return m_searchScope; }
    void setSearchScope(FileSearchScope scope);
    const BrowserHistory& history() const { return m_history; }
    const std::optional<BrowserScrollRequest>& scrollRequest() const { return m_scrollRequest; }
    const std::optional<QString>& scrollAnchor() const { return m_scrollAnchor; }
    void setScrollAnchor(const std::optional<QString>& url) { m_scrollAnchor = url; }
    const std::optional<BrowserLocation>& pendingLocation() const { return m_pendingLocation; }
    const QUuid& trayPulse() const { return m_trayPulse; }
    void setTrayPulse(const QUuid& pulse);
    const QSet<LibraryReference>& trayHighlight() const { return m_trayHighlight; }
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    const QString& fileType() const { return m_fileType; }
    void setFileType(const QString& type);
    const QString& location() const { return m_location; }
    void setLocation(const QString& location);
    const QString& project() const { return m_project; }
    void setProject(const QString& project);
    const QString& collection() const { return m_collection; }
    void setCollection(const QString& collection);
    const InventoryFileFilters& fileFilters() const { return m_fileFilters; }
    void setFileFilters(const InventoryFileFilters& filters);
    const QString& collectionName() const { return m_collectionName; }
    void setCollectionName(const QString& name);
    bool creatingCollection() const { return m_creatingCollection; }
    void setCreatingCollection(bool creating);
    const std::optional<QList<FileEntry>>& collectionDraftEntries() const { return m_collectionDraftEntries; }
    const QSet<QString>& selectedFileIDs() const { return m_selectedFileIDs; }
    void setSelectedFileIDs(const QSet<QString>& urls);
    bool showsIssues() const { return m_showsIssues; }
    void setShowsIssues(bool shows);
    bool movingToTrash() const { return m_movingToTrash; }
    const std::optional<TrashRequest>& trashRequest() const { return m_trashRequest; }
    const std::optional<QString>& trashStatus() const { return m_trashStatus; }
    // The user dismissed the result of the last move to the Trash.
    void clearTrashStatus();
    const std::optional<QString>& trashError() const { return m_trashError; }
    // The user dismissed the failed move to the Trash.
    void clearTrashError();
    const std::optional<InventoryBrowser>& browser() const { return m_browser; }
    const MatchList& matches() const { return m_matches; }
    bool searching() const { return m_searching; }
    // Waits at most `milliseconds` for every search job started, cancelled ones included; false when one runs.
    bool waitForSearchJobs(int milliseconds) { return m_searchPool.waitForDone(milliseconds); }
    int page() const { return m_page; }
    void setPage(int page);
    // The open store, to tell whether one is open; it is used on its own thread only.
    InventoryStore* store() const { return m_store ? m_store->store() : nullptr; }
    // Waits at most `milliseconds` for the saves handed to the store's thread; false when one still runs.
    bool waitForSaves(int milliseconds);
    // At quitting: waits at most `milliseconds` for the saves; the text to show when the last one failed or
    // could not finish in time (a process that ends then undoes the unfinished save's transaction, and the
    // store keeps what the last finished save wrote).
    std::optional<QString> finishSaving(int milliseconds);
    // Finds source folders again (sheets that resolve a source on their own use it).
    const std::shared_ptr<const FolderLocator>& locator() const { return m_locator; }
    const std::optional<QString>& databaseURL() const { return m_databaseURL; }
    // The folded text of each source's latest snapshot, kept for every search that reads it.
    const std::shared_ptr<FullTextArenas>& searchArenas() const { return m_arenas; }

    // --- derived values ---
    std::optional<InventorySource> source() const;
    std::optional<FileInventory> inventory() const;
    QStringList subfolders() const;
    bool folderLoaded() const;
    bool browsingFolder() const;
    bool isScanning() const { return m_scanningID.has_value(); }
    std::optional<QString> errorMessage() const;
    int pageCount() const;
    QList<FileEntry> visibleMatches() const;
    QList<FileEntry> files(const QSet<QString>& onCurrentPage) const;

    // --- lifecycle ---
    // Stops monitors, refreshes, the scan and the search; the store and everything in memory stay.
    void suspend();

    // --- store and folder sources ---
    // Opens the store below `folder` (the data location's "Veldmark" folder when none) once per process.
    void load(const std::optional<QString>& folder = std::nullopt);
    // Adds the folder as a source, or selects the source that covers it, and scans it.
    bool add(const QString& directory);

    // --- search and paging ---
    void updateSearch(bool debounce, bool resetPage);
    void changePage(int delta);

    // --- selection, shelf and dropped files ---
    std::optional<QString> selection() const;
    void setSelection(const std::optional<QString>& url);
    QList<FileEntry> selectedFiles() const;
    int visibleSelectionCount() const;
    PageSelection pageSelection();
    QSet<LibraryReference> fileReferences(const QList<FileEntry>& entries) const;
    void collect(const QList<FileEntry>& entries);
    // Throws FileError 4 for an unknown or smart collection, 512 without a store, or the store's error.
    void attach(const QSet<LibraryReference>& references, const QUuid& album);
    // Writes the whole album list, then publishes it as `albums`. Throws FileError 512 without a store, or the
    // store's error; nothing is published then.
    void saveAlbums(const QList<LibraryAlbum>& albums);
    QString dragPayload(const FileEntry& entry) const;
    QList<FileEntry> droppedFiles(const QStringList& payloads);

    // --- scans, monitoring and refreshes ---
    void startScan(const QUuid& id, const std::optional<QString>& path = std::nullopt);
    void pauseScan();
    void cancelScan();
    void setDocumentSearch(bool enabled, const QUuid& id);
    void refreshAllLoadedLevels();
    // Marks one source for a rescan of every loaded level (unless its scanning is paused) and schedules the
    // delayed refresh.
    void refreshLoadedLevels(const QUuid& id);
    void startMonitoring();
    void volumeStateChanged();

    // --- browser positions and history ---
    BrowserLocation browserLocation() const;
    void rememberPosition();
    void navigate(bool forward);
    void openFolder(const QString& path);
    void showFolder(const QString& path);
    void resetFilters(const InventoryFileFilters& filters);

    // --- saved workspaces ---
    // Applies a saved browser position; false, with nothing changed, when its source, folder level or
    // collection is not available.
    bool restore(const SavedWorkspace& workspace);

    // --- removing folder sources ---
    // Forgets the source in the store, then its archive learning, the shelf and memory.
    void remove(const QUuid& id);

    // --- collections ---
    void setCollectionDraftEntries(const std::optional<QList<FileEntry>>& entries);
    // Saves the typed name with the waiting files (or all matches) as a collection of the selected source.
    void saveCollection();
    void addToCollection(const QString& path, const QString& name);
    void addToCollection(const QStringList& paths, const QString& name);
    void removeFromCollection(const QString& path, const QString& name);
    void removeFromCollection(const QStringList& paths, const QString& name);
    // Throw CollectionCreationError, ClassificationSaveError (directoryUnavailable) or the store's error.
    void createEmptyCollection(const QString& name, const QUuid& sourceID);
    void renameCollection(const QString& oldName, const QString& newName, const QUuid& sourceID);
    void deleteCollection(const QString& name, const QUuid& sourceID);
    // Deletes from the selected source; failures land in storageError.
    void deleteCollection(const QString& name);
    // Throws ClassificationSaveError when a file is missing from the current inventory or changed.
    void validateClassifiedFiles(const QList<FileEntry>& entries, const QUuid& sourceID) const;
    void saveClassifiedCollections(const QMap<QString, QList<FileEntry>>& groups, const QUuid& sourceID);

    // --- moves to the Trash ---
    void setTrashRequest(const std::optional<TrashRequest>& request);
    void requestTrash(const QList<FileEntry>& entries);
    void moveToTrash(const TrashRequest& request);

    // --- duplicate check ---
    const std::optional<DuplicateReport>& duplicateReport() const { return m_duplicateReport; }
    bool checkingDuplicates() const { return m_checkingDuplicates; }
    bool showsDuplicates() const { return m_showsDuplicates; }
    void setShowsDuplicates(bool shows);
    void findDuplicates(const QList<FileEntry>& entries);
    void cancelDuplicateCheck();

    // --- renamed paths ---
    // Carries old -> new relative paths below `root` into the collections, albums and shelf of every source
    // whose folder overlaps `root`. Throws the store's error (sources handled before keep their new state).
    void updateRenamedPaths(const QHash<QString, QString>& moves, const QString& root);

signals:
    // albums, tray, trayPulse, trayHighlight, libraryMessage
    void libraryChanged();
    // collectionName, creatingCollection, collectionDraftEntries
    void collectionPromptChanged();
    // sources
    void sourcesChanged();
    // scanningID, scanningFolder, indexingDocuments
    void scanStateChanged();
    // folderError, sourceErrors, monitorErrors, storageError
    void messagesChanged();
    // sourceID, folder, searchScope, query, fileType, location, project, collection, fileFilters
    void browsingChanged();
    // history, scrollRequest
    void historyChanged();
    // browser, matches, searching, page
    void resultsChanged();
    // selectedFileIDs
    void selectionChanged();
    // showsIssues
    void showsIssuesChanged();
    // movingToTrash, trashRequest, trashStatus, trashError
    void trashChanged();

    // duplicateReport, checkingDuplicates, showsDuplicates
    void duplicatesChanged();

private:
    enum Group : unsigned {
        LibraryGroup = 1u << 0,
        CollectionPromptGroup = 1u << 1,
        SourcesGroup = 1u << 2,
        ScanStateGroup = 1u << 3,
        MessagesGroup = 1u << 4,
        BrowsingGroup = 1u << 5,
        HistoryGroup = 1u << 6,
        ResultsGroup = 1u << 7,
        SelectionGroup = 1u << 8,
        ShowsIssuesGroup = 1u << 9,
        TrashGroup = 1u << 10,
        DuplicatesGroup = 1u << 11,
    };
    // Collects the groups an operation changed and announces them once, when the outermost operation ends.
    class Publish {
    public:
        explicit Publish(InventoryModel* model);
        ~Publish();
        Publish(const Publish&) = delete;
        Publish& operator=(const Publish&) = delete;

    private:
        InventoryModel* m_model;
    };
    void touch(unsigned groups) { m_dirty |= groups; }
    void flush();

    // Which operation last set `storageError`, so that its own later success can take the text back.
    enum class StorageErrorOrigin { other, search, scanSave };
    void setStorageError(const std::optional<QString>& text, StorageErrorOrigin origin = StorageErrorOrigin::other);
    void clearStorageErrorFrom(StorageErrorOrigin origin);

    int indexOfSource(const QUuid& id) const;
    void replaceSource(int index, const InventorySource& source);

    // Search.
    struct SearchInput;
    struct SearchOutput;
    static SearchOutput searchJob(const SearchInput& input, const CancellationToken& token);
    void runSearch(const std::shared_ptr<const SearchInput>& input, const CancellationToken& task);
    void applySearch(const SearchOutput& output, bool resetPage, const std::optional<QString>& selected);

    // Scans.
    struct LevelOutcome;
    struct IndexOutcome;
    static LevelOutcome levelWork(InventorySource source, const QStringList& folders,
                                  const std::shared_ptr<const FolderLocator>& locator,
                                  const std::shared_ptr<ModelClock>& clock, const CancellationToken& token);
    static IndexOutcome indexWork(const InventorySource& source, const std::shared_ptr<const FolderLocator>& locator,
                                  const CancellationToken& token);
    void beginScan(const InventorySource& source, const QStringList& folders);
    void finishLevelWork(const InventorySource& before, const QStringList& folders, const QUuid& token,
                         const CancellationToken& task, const LevelOutcome& outcome);
    void finishIndexing(const InventorySource& scanned, const QUuid& token, const CancellationToken& task,
                        const IndexOutcome& outcome);
    void endScan(const QUuid& token);
    void saveScanResult(const InventorySource& scanned, const QUuid& token);
    // Hands the source to the store's thread; its failure lands in `storageError` with `origin`.
    void postSave(const InventorySource& source, StorageErrorOrigin origin);
    void watch(const InventorySource& source);
    void stopMonitoring(const QUuid& id);
    void monitorEvent(const QUuid& id, const QUuid& token, const std::optional<QStringList>& paths);
    void scheduleRefresh();
    void runRefresh(const CancellationToken& task);
    void handLevelsToMonitor(const InventorySource& source);

    std::shared_ptr<const FolderLocator> m_locator;
    std::shared_ptr<ModelClock> m_clock;
    SourceMonitorFactory m_monitorFactory;
    unsigned m_dirty = 0;
    int m_publishDepth = 0;
    StorageErrorOrigin m_storageErrorOrigin = StorageErrorOrigin::other;
    // Document indexing runs here at low priority, so scans and searches on the global pool go first.
    QThreadPool m_indexingPool;
    // Searches run one at a time on one thread of their own (a new one cancels the last): the room a search
    // takes is then kept by that thread's heap alone, where the global pool hands each search to another
    // thread and every one of their heaps kept as much.
    QThreadPool m_searchPool;

    QList<LibraryAlbum> m_albums;
    QSet<LibraryReference> m_tray;
    std::optional<QString> m_libraryMessage;
    QList<InventorySource> m_sources;
    std::optional<QUuid> m_scanningID;
    bool m_indexingDocuments = false;
    QString m_folder;
    std::optional<QString> m_folderError;
    std::optional<QString> m_scanningFolder;
    QHash<QUuid, QString> m_sourceErrors;
    QHash<QUuid, QString> m_monitorErrors;
    std::optional<QString> m_storageError;
    std::optional<QUuid> m_sourceID;
    FileSearchScope m_searchScope = FileSearchScope::loaded;
    BrowserHistory m_history;
    std::optional<BrowserScrollRequest> m_scrollRequest;
    std::optional<QString> m_scrollAnchor;
    std::optional<BrowserLocation> m_pendingLocation;
    QUuid m_trayPulse;
    QSet<LibraryReference> m_trayHighlight;
    QString m_query;
    QString m_fileType;
    QString m_location;
    QString m_project;
    QString m_collection;
    InventoryFileFilters m_fileFilters;
    QString m_collectionName;
    bool m_creatingCollection = false;
    std::optional<QList<FileEntry>> m_collectionDraftEntries;
    QSet<QString> m_selectedFileIDs;
    bool m_showsIssues = false;
    bool m_movingToTrash = false;
    std::optional<TrashRequest> m_trashRequest;
    std::optional<QString> m_trashStatus;
    std::optional<QString> m_trashError;
    std::optional<InventoryBrowser> m_browser;
    // The folded text of the browsed snapshot, made by the first search with a query and kept with `m_browser`.
    // The folded text of each source's snapshot, shared with the search panel.
    std::shared_ptr<FullTextArenas> m_arenas = std::make_shared<FullTextArenas>();
    // The filter's working lists, kept over a run of searches and let go once a result has stood.
    std::shared_ptr<InventoryFileFilters::Workspace> m_filterLists = std::make_shared<InventoryFileFilters::Workspace>();
    QTimer* m_trimTimer = nullptr;
    quint64 m_trimAfter = 0; // the published count of this model's last result
    MatchList m_matches;
    bool m_searching = false;
    int m_page = 0;
    std::unique_ptr<StoreThread> m_store;
    // The failure of the last save handed to the store's thread; a later success clears it.
    std::optional<QString> m_saveFailure;
    std::optional<QString> m_databaseURL;
    std::optional<CancellationToken> m_searchTask;
    std::optional<CancellationToken> m_scanTask;
    std::map<QUuid, std::unique_ptr<SourceMonitor>> m_monitors;
    QHash<QUuid, QUuid> m_monitorTokens;
    QSet<QUuid> m_pendingRefreshes;
    QHash<QUuid, QSet<QString>> m_changedPaths;
    std::optional<QUuid> m_scanToken;
    std::optional<CancellationToken> m_refreshTask;
    std::optional<CancellationToken> m_duplicateTask;
    std::optional<QUuid> m_browsedSource;
    std::optional<Date> m_browsedScan;
    std::optional<bool> m_browsedDocumentSearch;

    // --- collections ---
    using CollectionMap = QMap<QString, QSet<QString>>;
    using CollectionChange = std::function<void(CollectionMap&)>;
    void persistCollections(const QUuid& id, const CollectionChange& change);
    void changeCollections(const CollectionChange& change);

    // --- moves to the Trash ---
    void finishTrash(const QUuid& sourceID, const std::optional<FileScanner::TrashBatch>& batch,
                     const QString& error);

    // --- duplicate check ---
    std::optional<DuplicateReport> m_duplicateReport;
    bool m_checkingDuplicates = false;
    bool m_showsDuplicates = false;
};

} // namespace veldmark
