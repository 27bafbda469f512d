// Moves to the Trash from the model: the request, the confirmed move in the background and its outcome texts.
#include "app/model/InventoryModelTrash.h"

#include "app/model/InventoryModel.h"
#include "app/model/ModelTasks.h"
#include "engine/core/Error.h"
#include "engine/inventory/FileTrash.h"
#include "platform/FreedesktopTrash.h"

#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

namespace veldmark {

namespace TrashTexts {

QString status(qsizetype moved) {
    return QStringLiteral("已将 %1 个文件移到回收站").arg(moved);
}

QString failures(qsizetype moved, const QList<Failure>& failures) {
    QStringList lines;
    lines << QStringLiteral("已移动 %1 项，失败 %2 项。").arg(moved).arg(failures.size());
    // With 8 failures and a limit of 6, six lines are listed and the remainder line reports 2.
    for (qsizetype i = 0; i < failures.size() && i < kListedFailures; ++i) {
        lines << failures.at(i).first + QStringLiteral(" · ") + failures.at(i).second;
    }
    if (failures.size() > kListedFailures) {
        lines << QStringLiteral("另有 %1 项失败").arg(failures.size() - kListedFailures);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace TrashTexts

namespace {

// Carries either a batch or an error text. A missing batch means that no move was attempted.
struct TrashOutcome {
    std::optional<FileScanner::TrashBatch> batch;
    QString error; // set when the folder could not be found
};

// Only finding the folder can fail; the batch reports every file's own failure.
TrashOutcome moveEntries(const FolderLocator& locator, const InventorySource& source,
                         const QList<FileEntry>& entries) {
    TrashOutcome outcome;
    QString folder;
    // This runs on a pool thread, so the exception is turned into text here and travels back as an
    // ordinary result.
    try {
        folder = source.resolve(locator).path;
    } catch (const std::exception& error) {
        outcome.error = veldmark::errorMessage(error);
        return outcome;
    }
    FreedesktopTrash trash;
    outcome.batch = FileScanner::moveToTrash(entries, folder, trash);
    return outcome;
}

} // namespace

void InventoryModel::setTrashRequest(const std::optional<TrashRequest>& request) {
    Publish publish(this);
    m_trashRequest = request;
    touch(TrashGroup);
}

void InventoryModel::clearTrashError() {
    // Returning early avoids publishing a change when there is nothing to clear.
    if (!m_trashError) {
        return;
    }
    Publish publish(this);
    m_trashError.reset();
    touch(TrashGroup);
}

void InventoryModel::clearTrashStatus() {
    if (!m_trashStatus) {
        return;
    }
    Publish publish(this);
    m_trashStatus.reset();
    touch(TrashGroup);
}

// Only records the request; no file is touched until moveToTrash() receives it. Without a source
// or inventory, during a search or another move, or with no entries, the call does nothing.
void InventoryModel::requestTrash(const QList<FileEntry>& entries) {
    if (!m_sourceID || !inventory() || m_searching || m_movingToTrash || entries.isEmpty()) {
        return;
    }
    QSet<QString> outside;
    for (const FileEntry& entry : entries) {
        outside.insert(entry.url);
    }
    // What remains are the requested files that are not among the visible matches: for entries a,
    // b, c with b and c visible, it is {a}.
    for (const FileEntry& entry : visibleMatches()) {
        outside.remove(entry.url);
    }
    setTrashRequest(TrashRequest{QUuid::createUuid(), outside, *m_sourceID, entries});
}

void InventoryModel::moveToTrash(const TrashRequest& confirmed) {
    // The caller may hand the pending request itself, which is cleared next.
    const TrashRequest request = confirmed;
    Publish publish(this);
    m_trashRequest.reset();
    touch(TrashGroup);
    const auto current = source();
    // The state may have changed between request and confirmation, so it is checked again. The
    // pending request is already cleared by then, even if the move is declined.
    if (!current || current->id != request.sourceID || !inventory() || m_movingToTrash) {
        return;
    }
    // Set before the job starts so that no second move can be requested or begun; finishTrash()
    // clears it on both of its paths.
    m_movingToTrash = true;
    m_trashStatus.reset();

    // The job works on its own copies of the source and the entries, so changes to the model while
    // it runs do not reach it.
    const auto locator = m_locator;
    const InventorySource copy = *current;
    const QList<FileEntry> entries = request.entries;
    whenFinished(this,
                 QtConcurrent::run(QThreadPool::globalInstance(),
                                   [locator, copy, entries] { return moveEntries(*locator, copy, entries); }),
                 [this, sourceID = request.sourceID](const TrashOutcome& outcome) {
                     finishTrash(sourceID, outcome.batch, outcome.error);
                 });
}

// Applies the outcome on the model's thread. The source shown may no longer be the one the files
// came from, so changes to the view are kept apart from the refresh and the error text, which
// apply either way.
void InventoryModel::finishTrash(const QUuid& sourceID, const std::optional<FileScanner::TrashBatch>& batch,
                                 const QString& error) {
    Publish publish(this);
    touch(TrashGroup);
    if (!batch) {
        m_trashError = error;
        m_movingToTrash = false;
        return;
    }
    QList<FileEntry> moved;
    QSet<QString> movedURLs;
    for (const auto& move : batch->moved) {
        moved.append(move.entry);
        movedURLs.insert(move.entry.url);
    }
    // Files whose failure is marked as changed were not moved. They stay in the matches but lose
    // their selection and are refreshed along with the moved ones.
    QList<FileEntry> changed;
    for (const auto& failure : batch->failures) {
        if (failure.fileChanged) {
            changed.append(failure.entry);
        }
    }

    // Selection, matches and page belong to the source being shown. The tray update also depends
    // on this check, because fileReferences() builds its references with m_sourceID.
    if (m_sourceID == sourceID) {
        QSet<QString> selection = m_selectedFileIDs;
        selection.subtract(movedURLs);
        for (const FileEntry& entry : changed) {
            selection.remove(entry.url);
        }
        setSelectedFileIDs(selection);
        m_matches.removeIf([&](const FileEntry& entry) { return movedURLs.contains(entry.url); });
        // Removing matches can leave the page past the end. Page index 4 with 3 pages left becomes
        // 2; with no pages left it becomes 0.
        m_page = std::min(m_page, std::max(pageCount() - 1, 0));
        touch(ResultsGroup);
        m_tray.subtract(fileReferences(moved));
        touch(LibraryGroup);
        if (!moved.isEmpty()) {
            m_trashStatus = TrashTexts::status(moved.size());
        }
    }

    QSet<QString> paths;
    for (const FileEntry& entry : moved) {
        paths.insert(entry.url);
    }
    for (const FileEntry& entry : changed) {
        paths.insert(entry.url);
    }
    // The source may have been removed while the files were moving; then there is nothing to
    // refresh.
    if (!paths.isEmpty() && indexOfSource(sourceID) >= 0) {
        // With no refresh pending, the path set starts empty, replacing any older one. A pending
        // refresh that has a set gets these paths added to it, and one without a set stays
        // without.
        if (!m_pendingRefreshes.contains(sourceID)) {
            m_changedPaths.insert(sourceID, {});
        }
        const auto entry = m_changedPaths.find(sourceID);
        if (entry != m_changedPaths.end()) {
            entry->unite(paths);
        }
        m_pendingRefreshes.insert(sourceID);
        scheduleRefresh();
    }

    // A move without failures proves wrong the failure list an earlier move left behind.
    m_trashError.reset();
    if (!batch->failures.isEmpty()) {
        QList<TrashTexts::Failure> lines;
        for (const auto& failure : batch->failures) {
            lines.append({failure.entry.relativePath, failure.message});
        }
        m_trashError = TrashTexts::failures(moved.size(), lines);
    }
    m_movingToTrash = false;
}

} // namespace veldmark
