// The search of the selected source, its pages and the published result.
#include "app/model/InventoryModel.h"

#include "app/model/ModelTasks.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Heap.h"

#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace veldmark {

namespace {
constexpr double kSearchDebounceSeconds = 0.14;
constexpr int kTrimAfterSearchMs = 1000;
// Results published by any model on the main thread; the heap they share is trimmed once the last has stood.
quint64 searchesPublished = 0;
}

// Everything a search needs, copied at request time; implicitly shared, so a keystroke costs no deep copy.
struct InventoryModel::SearchInput {
    QUuid sourceID;
    std::optional<Date> scannedAt;
    bool documentSearch = false;
    QString query;
    QString fileType;
    QString location;
    QString project;
    std::optional<QSet<QString>> members;
    InventoryFileFilters filters;
    std::optional<QString> folder;
    std::optional<QString> selected;
    FileInventory inventory;
    std::optional<InventoryBrowser> browser;
    std::shared_ptr<FullTextArenas> arenas;
    std::shared_ptr<InventoryFileFilters::Workspace> filterLists;
    std::optional<InventoryBrowser> previousBrowser; // of an earlier snapshot: only changed levels are indexed
    Date now;
    bool resetPage = true;
};

struct InventoryModel::SearchOutput {
    std::optional<InventoryBrowser> browser;
    MatchList list;
    std::optional<qsizetype> position;
    std::optional<QString> error;
    bool cancelled = false;
};


void InventoryModel::updateSearch(bool debounce, bool resetPage) {
    Publish publish(this);
    if (m_searchTask) {
        m_searchTask->cancel();
    }
    const auto current = source();
    const auto snapshot = inventory();
    QSet<QUuid> held;
    for (const InventorySource& each : std::as_const(m_sources)) {
        held.insert(each.id);
    }
    m_arenas->retain(held); // a removed source's text goes with it
    if (!current || !snapshot || !m_databaseURL) {
        setSelection(std::nullopt);
        m_browser.reset();
        m_browsedSource.reset();
        m_matches.clear();
        m_page = 0;
        m_searching = false;
        touch(ResultsGroup);
        return;
    }
    const bool documentSearch = current->indexesDocumentText();
    const bool reuse = m_browsedSource == current->id && m_browsedScan == current->scannedAt &&
                       m_browsedDocumentSearch && *m_browsedDocumentSearch == documentSearch;
    if (m_browsedSource != current->id || !m_browsedDocumentSearch || *m_browsedDocumentSearch != documentSearch) {
        m_browser.reset();
        m_matches.clear();
        m_page = 0;
        touch(ResultsGroup);
    }

    auto input = std::make_shared<SearchInput>();
    input->sourceID = current->id;
    input->scannedAt = current->scannedAt;
    input->documentSearch = documentSearch;
    input->query = m_query.trimmed();
    input->fileType = m_fileType;
    input->location = m_location;
    input->project = m_project;
    if (!m_collection.isEmpty()) {
        input->members = QSet<QString>{};
        if (current->collections) {
            const auto found = current->collections->constFind(m_collection);
            if (found != current->collections->constEnd()) {
                input->members = *found;
            }
        }
    }
    input->filters = m_fileFilters;
    if (browsingFolder() || m_searchScope == FileSearchScope::folder) {
        input->folder = m_folder;
    }
    input->selected = selection();
    input->inventory = *snapshot;
    if (reuse) {
        input->browser = m_browser;
    } else {
        input->previousBrowser = m_browser;
    }
    // Each arena is reused while the snapshot's list is the one it was made from.
    input->arenas = m_arenas;
    input->filterLists = m_filterLists;
    input->now = m_clock->now();
    input->resetPage = resetPage;

    m_searching = true;
    touch(ResultsGroup);

    CancellationToken task;
    m_searchTask = task;
    if (!debounce) {
        runSearch(input, task);
        return;
    }
    m_clock->after(kSearchDebounceSeconds, this, [this, input, task] {
        if (!task.isCancelled()) {
            runSearch(input, task);
        }
    });
}

void InventoryModel::runSearch(const std::shared_ptr<const SearchInput>& input, const CancellationToken& task) {
    whenFinished(this,
                 QtConcurrent::run(&m_searchPool, [input, task] { return InventoryModel::searchJob(*input, task); }),
                 [this, input, task](const SearchOutput& output) {
            if (task.isCancelled() || output.cancelled) {
                return;
            }
            Publish publish(this);
            if (output.error) {
                m_matches.clear();
                setSelection(std::nullopt);
                m_page = 0;
                m_searching = false;
                touch(ResultsGroup);
                setStorageError(output.error, StorageErrorOrigin::search);
                return;
            }
            m_browser = output.browser;
            m_browsedSource = input->sourceID;
            m_browsedScan = input->scannedAt;
            m_browsedDocumentSearch = input->documentSearch;
            m_matches = output.list;
            touch(ResultsGroup);
            applySearch(output, input->resetPage, input->selected);
            // The result, index and lists this replaced were made on pool threads, whose heaps keep freed
            // pages until trimmed; a trim amid a run of searches would only slow the next, so it waits for
            // the result to stand.
            // One timer, started again by each result: a run of searches leaves one pending wait, not one each.
            if (!m_trimTimer) {
                m_trimTimer = new QTimer(this);
                m_trimTimer->setSingleShot(true);
                m_trimTimer->setInterval(kTrimAfterSearchMs);
                connect(m_trimTimer, &QTimer::timeout, this, [this] {
                    if (m_trimAfter == searchesPublished) {
                        m_filterLists->release();
                        Heap::handBackFreePagesSoon();
                    }
                });
            }
            m_trimAfter = ++searchesPublished;
            m_trimTimer->start();
        });
}

namespace {

// FileSystem::parentPath(relativePath) == folder, without making the parent's text.
bool directlyIn(const QString& relativePath, const QString& folder) {
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return folder.isEmpty();
    }
    return slash == folder.size() && QStringView(relativePath).left(slash) == folder;
}

} // namespace

InventoryModel::SearchOutput InventoryModel::searchJob(const SearchInput& in, const CancellationToken& token) {
    SearchOutput out;
    try {
        // The index follows the current snapshot, which may be newer than a kept one (document text added,
        // files moved to the Trash): it is brought up to date from the levels that differ.
        const FileInventory::Entries entries = in.inventory.entries();
        const InventoryBrowser* kept = in.browser ? &*in.browser : in.previousBrowser ? &*in.previousBrowser : nullptr;
        InventoryBrowser index = kept && kept->inventory().entries().isSharedWith(entries) ? *kept
                                 : kept ? InventoryBrowser(*kept, in.inventory, token)
                                        : InventoryBrowser(in.inventory, token);
        // Positions of the entries, in snapshot order; none while nothing restricts them.
        std::optional<QList<qsizetype>> positions;
        if (!in.query.isEmpty()) {
            positions = in.arenas->arena(in.sourceID, entries, token)
                            .matching(InventoryStore::searchTerms(in.query), std::nullopt, token);
        }
        if (in.folder) {
            // Only the folder's own files: a test of the path's tail per candidate.
            QList<qsizetype> direct;
            if (positions) {
                for (qsizetype i : std::as_const(*positions)) {
                    if (directlyIn(entries.at(i).relativePath, *in.folder)) {
                        direct.append(i);
                    }
                }
            } else {
                // The folder's own files are one level's records: their places, found from the folder alone.
                direct = index.positionsIn(*in.folder);
            }
            positions = std::move(direct);
        }
        const std::optional<QList<qsizetype>> matching = InventoryBrowser::matchingPositions(
            entries, positions, in.fileType, in.location, in.project, in.members, token);
        positions.reset();
        QList<qsizetype> list = in.filters.apply(entries, matching, in.now, *in.filterLists, token);
        if (in.selected) {
            if (const std::optional<qsizetype> selected = index.positionOf(*in.selected)) {
                const qsizetype at = list.indexOf(*selected);
                out.position = at >= 0 ? std::optional(at) : std::nullopt;
            }
        }
        out.list = MatchList(entries, std::move(list));
        out.browser = std::move(index);
    } catch (const Cancelled&) {
        out.cancelled = true;
    } catch (const std::exception& error) {
        out.error = veldmark::errorMessage(error);
    }
    return out;
}

void InventoryModel::applySearch(const SearchOutput& output, bool resetPage, const std::optional<QString>& selected) {
    const auto pending = std::exchange(m_pendingLocation, std::nullopt);
    const int last = std::max(pageCount() - 1, 0);
    const auto clamp = [last](int p) { return std::min(p, last); };
    if (pending) {
        m_page = clamp(pending->page);
    } else if (selected && selection() == selected && output.position) {
        m_page = resetPage ? static_cast<int>(*output.position / pageSize) : clamp(m_page);
    } else {
        m_page = resetPage ? 0 : clamp(m_page);
    }
    m_page = std::max(m_page, 0);

    QSet<QString> kept;
    for (const QString& url : std::as_const(m_selectedFileIDs)) {
        if (m_browser && m_browser->find(url)) {
            kept.insert(url);
        }
    }
    if (kept != m_selectedFileIDs) {
        m_selectedFileIDs = kept;
        touch(SelectionGroup);
    }

    std::optional<QString> anchor;
    if (pending && pending->anchor) {
        anchor = pending->anchor;
    } else if (resetPage) {
        anchor = selection();
    }
    if (anchor) {
        m_scrollRequest = BrowserScrollRequest::make(*anchor);
        touch(HistoryGroup);
    }
    m_searching = false;
    touch(ResultsGroup);
    // A search that succeeds proves wrong the error an earlier search of the same kind left behind.
    clearStorageErrorFrom(StorageErrorOrigin::search);
}

} // namespace veldmark
