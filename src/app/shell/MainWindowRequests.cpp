// Requests reaching the window, the tool-to-sheet table, and the browser operations other places share.
#include "app/shell/MainWindow.h"

#include "app/browser/BrowserFace.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/library/Library.h"
#include "engine/shellenv/ShellDiagnostics.h"

#include <QRegularExpression>

namespace veldmark {

namespace {

template <typename... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <typename... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

} // namespace

void MainWindow::handleRequest() {
    const std::optional<LauncherController::Destination> pending = m_launcher.takePending();
    if (!pending) {
        return;
    }
    using Destination = LauncherController::Destination;
    std::visit(Overloaded{
                   [this](const Destination::Tool& request) { openTool(request.tool); },
                   // Search results, settings and the welcome come with the search panel and the setup face.
                   [](const Destination::Result&) {},
                   [this](const Destination::Home&) {
                       change([](WindowState& state) { state.showsOverview = true; });
                   },
                   [this](const Destination::Files&) {
                       if (!model().source()) {
                           chooseDirectory();
                           return;
                       }
                       change([](WindowState& state) { state.showsOverview = false; });
                   },
                   [this](const Destination::AddFolder&) { chooseDirectory(); },
                   [](const Destination::Settings&) {},
                   [](const Destination::Welcome&) {},
               },
               pending->value);
}

QString MainWindow::sheetOf(InventoryOverview::Tool tool) {
    using Tool = InventoryOverview::Tool;
    switch (tool) {
    case Tool::workspaces:
        return QStringLiteral("showsWorkspace");
    case Tool::clips:
        return QStringLiteral("showsClips");
    case Tool::renames:
        return QStringLiteral("showsRename");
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
    return {};
}

bool MainWindow::toolAvailable(InventoryOverview::Tool tool) const {
    return m_sheets->available(sheetOf(tool));
}

void MainWindow::openTool(InventoryOverview::Tool tool) {
    using Tool = InventoryOverview::Tool;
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
            state.renameFiles = selected;
            state.showsRename = true;
            break;
        case Tool::projects:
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

void MainWindow::routeQuery() {
    InventoryModel& inventory = model();
    const QString text = inventory.query().trimmed();
    const LibraryRule rule = LibraryRule::parse(text);
    if (rule.filters.hasConstraints() || rule.filters.sort != InventoryFileFilters::Sort::path) {
        // Only the filters and the rest of the text; the rule's type, place and project stay as they are.
        inventory.setQuery(rule.query);
        inventory.setFileFilters(rule.filters);
        m_browser->releaseSearchFocus();
        return;
    }
    if (text == QStringLiteral("整理") && inventory.inventory()) {
        m_state.opensArchiveAfterSearch = true;
        inventory.setQuery(QString());
        inventory.updateSearch(false, true);
        return;
    }
    if (!text.startsWith(QStringLiteral("解释 ")) && !text.startsWith(QStringLiteral("诊断 "))) {
        return;
    }
    // Without its sheet the diagnosis would only take the user to the home face; the text stays a search.
    if (!m_sheets->available(QStringLiteral("showsShell"))) {
        return;
    }
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const QString name = words.size() > 1 ? words.at(1) : QString();
    try {
        ShellDiagnostics::captureCommand(name, ShellDiagnostics::Shell::zsh);
    } catch (const Error&) {
        return;
    }
    change([&name](WindowState& state) {
        state.shellCommand = name;
        state.opensShellDiagnosis = true;
        state.showsOverview = true;
        state.showsShell = true;
    });
}

std::optional<InventorySource> MainWindow::searchSource(const QUuid& id) const {
    InventoryModel& inventory = m_launcher.model();
    if (inventory.sourceErrors().contains(id)) {
        return std::nullopt;
    }
    for (const InventorySource& source : inventory.sources()) {
        if (source.id == id) {
            return source;
        }
    }
    return std::nullopt;
}

void MainWindow::revealEntry(const FileEntry& entry) {
    change([](WindowState& state) { state.showsOverview = false; });
    InventoryModel& inventory = model();
    inventory.rememberPosition();
    inventory.showFolder(FileSystem::parentPath(entry.relativePath));
    inventory.setSelection(entry.url);
    inventory.updateSearch(false, true);
}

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

void MainWindow::applyFileFilters(const InventoryFileFilters& filters, const std::optional<QString>& selection) {
    change([](WindowState& state) { state.showsOverview = false; });
    InventoryModel& inventory = model();
    inventory.setQuery(QString());
    inventory.setSearchScope(FileSearchScope::loaded);
    if (selection) {
        inventory.setSelection(selection);
    }
    inventory.resetFilters(filters);
}

InventoryFileFilters MainWindow::largeFilesPreset() {
    InventoryFileFilters filters;
    filters.size = InventoryFileFilters::Size::large;
    filters.sort = InventoryFileFilters::Sort::largest;
    return filters;
}

InventoryFileFilters MainWindow::recentFilesPreset() {
    InventoryFileFilters filters;
    filters.modified = InventoryFileFilters::Modified::week;
    filters.sort = InventoryFileFilters::Sort::newest;
    return filters;
}

void MainWindow::showLargeFiles() {
    applyFileFilters(largeFilesPreset(), std::nullopt);
}

void MainWindow::showRecentFiles() {
    applyFileFilters(recentFilesPreset(), std::nullopt);
}

} // namespace veldmark
