// Requests reaching the window, the tool-to-sheet table, and the browser operations other places share.
#include "app/shell/MainWindow.h"

#include "app/browser/BrowserFace.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

namespace veldmark {

namespace {

// Inherits the call operators of several lambdas into one overload set, so that std::visit picks
// the lambda whose parameter type matches the alternative held.
template <typename... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
// Lets Overloaded{...} be written with lambdas, whose types cannot be spelled out; C++17 does not
// deduce them for an aggregate without this guide.
template <typename... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

} // namespace

void MainWindow::handleRequest() {
    const std::optional<LauncherController::Destination> pending = m_launcher.takePending();
    if (!pending) {
        return;
    }
    using Destination = LauncherController::Destination;
    // std::visit needs a callable for each alternative, so a new kind of destination does not
    // compile until it has a lambda here.
    std::visit(Overloaded{
                   [this](const Destination::Tool& request) { openTool(request.tool); },
                   [this](const Destination::Result& request) { openSearchResult(request.hit, request.withAI); },
                   [this](const Destination::Home&) {
                       change([](WindowState& state) { state.showsOverview = true; });
                   },
                   [this](const Destination::Files&) {
                       // With no folder selected there is nothing to browse, so the chooser opens
                       // and the present face stays. The chooser's own handler turns to the
                       // browser once a folder has been added.
                       if (!model().source()) {
                           chooseDirectory();
                           return;
                       }
                       change([](WindowState& state) { state.showsOverview = false; });
                   },
                   [this](const Destination::AddFolder&) { chooseDirectory(); },
                   [this](const Destination::Settings&) { showSetup(false); },
                   [this](const Destination::Welcome&) { showSetup(true); },
               },
               pending->value);
}

// The strings are the keys the sheet presenter is asked with in toolAvailable, so they have to
// match the names of the sheet table's rows exactly. The case list runs parallel to the one in
// openTool: a new tool belongs in both.
QString MainWindow::sheetOf(InventoryOverview::Tool tool) {
    using Tool = InventoryOverview::Tool;
    switch (tool) {
    case Tool::workspaces:
        return QStringLiteral("showsWorkspace");
    case Tool::clips:
        return QStringLiteral("showsClips");
    case Tool::renames:
        return QStringLiteral("showsRename");
    // Two tools share this sheet; openTool tells them apart by setting searchProject for projects.
    case Tool::projects:
    case Tool::development:
        return QStringLiteral("showsDevelopment");
    case Tool::applications:
        return QStringLiteral("showsApplicationManagement");
    case Tool::startup:
        return QStringLiteral("showsStartup");
    case Tool::memory:
        return QStringLiteral("showsMemoryUsage");
    case Tool::shell:
        return QStringLiteral("showsShell");
    case Tool::assistant:
        return QStringLiteral("showsDeepSeek");
    case Tool::collections:
        return QStringLiteral("showsCollections");
    case Tool::archiveRecords:
        return QStringLiteral("showsArchiveCopyRecords");
    case Tool::history:
        return QStringLiteral("showsOperationHistory");
    case Tool::reconciliation:
        return QStringLiteral("showsEnvironmentSnapshot");
    case Tool::backup:
        return QStringLiteral("showsBackup");
    case Tool::diagnostics:
        return QStringLiteral("showsDiagnostics");
    }
    // Reached when no case matched; the null string then names no sheet.
    return {};
}

bool MainWindow::toolAvailable(InventoryOverview::Tool tool) const {
    return m_sheets->available(sheetOf(tool));
}

void MainWindow::openTool(InventoryOverview::Tool tool) {
    using Tool = InventoryOverview::Tool;
    // Read before the edit. On the home face the browser's selection is out of sight, so it is not
    // passed on: with three files selected in the browser and home in front, the rename sheet gets
    // an empty list.
    const QList<FileEntry> selected = m_state.showsOverview ? QList<FileEntry>{} : model().selectedFiles();
    change([tool, &selected](WindowState& state) {
        switch (tool) {
        case Tool::workspaces:
            state.showsWorkspace = true;
            break;
        case Tool::clips:
            state.showsClips = true;
            break;
        case Tool::renames:
            // Overwritten on each opening, also with an empty list, so files from an earlier
            // renaming do not come back.
            state.renameFiles = selected;
            state.showsRename = true;
            break;
        case Tool::projects:
            // Reaches the sheet as opensProject through developmentInputs.
            state.searchProject = true;
            state.showsDevelopment = true;
            break;
        case Tool::development:
            state.showsDevelopment = true;
            break;
        case Tool::applications:
            state.showsApplicationManagement = true;
            break;
        case Tool::startup:
            state.showsStartup = true;
            break;
        case Tool::memory:
            state.showsMemoryUsage = true;
            break;
        case Tool::shell:
            // diagnoseCommand sets this flag to open the sheet on a diagnosis; opening the shell
            // as a tool clears it, or a flag left set would lead there again.
            state.opensShellDiagnosis = false;
            state.showsShell = true;
            break;
        case Tool::assistant:
            state.showsDeepSeek = true;
            break;
        case Tool::collections:
            state.showsCollections = true;
            break;
        case Tool::archiveRecords:
            state.showsArchiveCopyRecords = true;
            break;
        case Tool::history:
            state.showsOperationHistory = true;
            break;
        case Tool::reconciliation:
            state.showsEnvironmentSnapshot = true;
            break;
        case Tool::backup:
            state.showsBackup = true;
            break;
        case Tool::diagnostics:
            state.showsDiagnostics = true;
            break;
        }
    });
}

// --- browser operations ---

std::optional<InventorySource> MainWindow::searchSource(const QUuid& id) const {
    InventoryModel& inventory = m_launcher.model();
    // Checked before the list is searched: a source can still be listed while an error is recorded
    // for it, and callers must then get nothing.
    if (inventory.sourceErrors().contains(id)) {
        return std::nullopt;
    }
    for (const InventorySource& source : inventory.sources()) {
        if (source.id == id) {
            // Returned by value, so callers can keep using the copy while they switch the model to
            // another source.
            return source;
        }
    }
    return std::nullopt;
}

void MainWindow::revealEntry(const FileEntry& entry) {
    change([](WindowState& state) { state.showsOverview = false; });
    InventoryModel& inventory = model();
    // The position has to be remembered before showFolder moves the browser; afterwards it would
    // be the entry's folder and not the place the user came from.
    inventory.rememberPosition();
    inventory.showFolder(FileSystem::parentPath(entry.relativePath));
    inventory.setSelection(entry.url);
    inventory.updateSearch(false, true);
}

// Works on whichever source is selected, so callers that mean another one call setSourceID first.
// The old query, selection, scope and filters are replaced before the collection is set, so that
// they do not narrow what it shows.
void MainWindow::openCollection(const QString& name) {
    change([](WindowState& state) { state.showsOverview = false; });
    InventoryModel& inventory = model();
    inventory.setQuery(QString());
    inventory.setSelection(std::nullopt);
    inventory.setSearchScope(FileSearchScope::loaded);
    inventory.resetFilters(InventoryFileFilters{});
    inventory.setCollection(name);
    inventory.updateSearch(false, true);
}

namespace {

// A source may have no collections at all, so the optional is tested before the name is looked up.
bool holdsCollection(const InventorySource& source, const QString& name) {
    return source.collections && source.collections->contains(name);
}

} // namespace

void MainWindow::locateInCollections(const QUuid& id, const FileEntry& entry) {
    const std::optional<InventorySource> source = searchSource(id);
    if (!source || !source->snapshot) {
        return;
    }
    const FileInventory::Entries entries = source->snapshot->entries();
    // The entry passed in may be older than the snapshot, so its url serves only as the key and
    // the snapshot's own entry is used from here on.
    const auto found = std::find_if(entries.cbegin(), entries.cend(),
                                    [&entry](const FileEntry& candidate) { return candidate.url == entry.url; });
    // Up to here nothing has been changed, so a file that is gone leaves the collections sheet
    // open and the browser where it was.
    if (found == entries.cend()) {
        return;
    }
    const FileEntry current = *found;
    change([](WindowState& state) {
        state.showsCollections = false;
        state.showsOverview = false;
    });
    InventoryModel& inventory = model();
    // Selected before the position is remembered, so that the position belongs to this source and
    // not to the one shown before.
    inventory.setSourceID(id);
    inventory.rememberPosition();
    inventory.showFolder(FileSystem::parentPath(current.relativePath));
    inventory.setSelection(current.url);
    inventory.updateSearch(false, true);
}

void MainWindow::openFromCollections(const QUuid& id, const QString& name) {
    const std::optional<InventorySource> source = searchSource(id);
    if (!source || !holdsCollection(*source, name)) {
        return;
    }
    // Closes the sheet only after both checks have passed; the source is then selected before
    // openCollection, which acts on the selected one.
    change([](WindowState& state) { state.showsCollections = false; });
    model().setSourceID(id);
    openCollection(name);
}

void MainWindow::archiveFromCollections(const QUuid& id, const QString& name) {
    const std::optional<InventorySource> source = searchSource(id);
    if (!source || !holdsCollection(*source, name)) {
        return;
    }
    // The members in snapshot order, not in the order of the collection's set.
    QList<FileEntry> members;
    // Without a snapshot the list stays empty but is still handed over below. archiveInputs tests
    // whether classifiedArchiveFiles is set, not whether it has files, so the archive sheet then
    // offers nothing instead of falling back to the current results.
    if (source->snapshot) {
        const QSet<QString>& paths = source->collections->value(name);
        for (const FileEntry& entry : source->snapshot->entries()) {
            // Going through the snapshot also drops paths that no longer exist in it: a collection
            // of b, a and x over a snapshot of a, b, c gives a, b.
            if (paths.contains(entry.relativePath)) {
                members.append(entry);
            }
        }
    }
    change([](WindowState& state) { state.showsCollections = false; });
    model().setSourceID(id);
    openCollection(name);
    // The lambda holds references to locals, so it relies on the edit being run before change
    // returns. Files and sheet flag are set in one edit, so the archive sheet does not open
    // without its list.
    change([&name, &members](WindowState& state) {
        state.archiveCollectionName = name;
        state.classifiedArchiveFiles = members;
        state.showsArchive = true;
    });
}

void MainWindow::applyFileFilters(const InventoryFileFilters& filters, const std::optional<QString>& selection) {
    change([](WindowState& state) { state.showsOverview = false; });
    InventoryModel& inventory = model();
    inventory.setQuery(QString());
    inventory.setSearchScope(FileSearchScope::loaded);
    // No selection given means the current one is kept, unlike openCollection, which clears it.
    if (selection) {
        inventory.setSelection(selection);
    }
    inventory.resetFilters(filters);
}

// Filter and order go together: only large files, the largest first. Fields not set here keep the
// defaults of InventoryFileFilters.
InventoryFileFilters MainWindow::largeFilesPreset() {
    InventoryFileFilters filters;
    filters.size = InventoryFileFilters::Size::large;
    filters.sort = InventoryFileFilters::Sort::largest;
    return filters;
}

InventoryFileFilters MainWindow::recentFilesPreset() {
    InventoryFileFilters filters;
    // Limits the list to the week's changes, while the sort below puts the newest at the top.
    filters.modified = InventoryFileFilters::Modified::week;
    filters.sort = InventoryFileFilters::Sort::newest;
    return filters;
}

void MainWindow::showLargeFiles() {
    // Goes through applyFileFilters, so text left in the search field is cleared and does not
    // narrow the preset's results.
    applyFileFilters(largeFilesPreset(), std::nullopt);
}

void MainWindow::showRecentFiles() {
    applyFileFilters(recentFilesPreset(), std::nullopt);
}

} // namespace veldmark
