// The duplicate check over the files of the current search, run in the background.
#include "app/model/InventoryModel.h"
#include "app/model/ModelTasks.h"
#include "engine/core/Error.h"
#include "engine/navigation/DuplicateFinder.h"

#include <QtConcurrent/QtConcurrentRun>

namespace veldmark {

namespace {

// Runs one duplicate check at a time on the global thread pool and brings the result back to the
// model. findDuplicates marks the check as running and starts checkDuplicates, which turns each
// ending into a report, an error text or a cancelled flag. The finish handler then publishes the
// report or hides the view and sets the error.
struct DuplicateOutcome {
    std::optional<DuplicateReport> report;
    QString error;
    bool cancelled = false;
};

DuplicateOutcome checkDuplicates(const FolderLocator& locator, const InventorySource& source,
                                 const QList<FileEntry>& entries, const CancellationToken& task) {
    DuplicateOutcome outcome;
    try {
        // Resolving the folder sits inside the try, so a failure there is also returned as error
        // text.
        outcome.report = DuplicateFinder::find(source.resolve(locator).path, entries, task);
    } catch (const Cancelled&) {
        outcome.cancelled = true;
    } catch (const std::exception& error) {
        outcome.error = veldmark::errorMessage(error);
    }
    return outcome;
}

} // namespace

void InventoryModel::setShowsDuplicates(bool shows) {
    Publish publish(this);
    m_showsDuplicates = shows;
    touch(DuplicatesGroup);
}

void InventoryModel::findDuplicates(const QList<FileEntry>& entries) {
    const auto current = source();
    if (!current || m_checkingDuplicates || entries.isEmpty()) {
        return;
    }
    Publish publish(this);
    m_checkingDuplicates = true;
    m_duplicateReport.reset();
    m_showsDuplicates = true;
    touch(DuplicatesGroup);

    CancellationToken task;
    m_duplicateTask = task;
    // The worker gets its own copies, so it never reads the model's members while they may change.
    const auto locator = m_locator;
    const InventorySource copy = *current;
    whenFinished(this,
                 QtConcurrent::run(QThreadPool::globalInstance(),
                                   [locator, copy, entries, task] {
                                       return checkDuplicates(*locator, copy, entries, task);
                                   }),
                 [this, task](const DuplicateOutcome& outcome) {
                     // Leaves the state alone, because cancelDuplicateCheck has already reset it
                     // and a newer check may now own the flag and the task.
                     if (task.isCancelled() || outcome.cancelled) {
                         return;
                     }
                     Publish publish(this);
                     if (outcome.report) {
                         m_duplicateReport = outcome.report;
                     } else {
                         m_showsDuplicates = false;
                         setStorageError(outcome.error);
                     }
                     m_checkingDuplicates = false;
                     m_duplicateTask.reset();
                     touch(DuplicatesGroup);
                 });
}

// Does not wait for the worker: the running flag drops at once, so a new check can start while the
// old one winds down.
void InventoryModel::cancelDuplicateCheck() {
    Publish publish(this);
    if (m_duplicateTask) {
        m_duplicateTask->cancel();
        m_duplicateTask.reset();
    }
    m_checkingDuplicates = false;
    touch(DuplicatesGroup);
}

} // namespace veldmark
