// What typed commands of the browser's search field and global-search hits turn into: filters, a sheet, or
// one file, collection or project shown in the browser.
#include "app/shell/MainWindow.h"

#include "app/browser/BrowserFace.h"
#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"
#include "engine/library/Library.h"
#include "engine/shellenv/ShellDiagnostics.h"


namespace veldmark {

void MainWindow::routeQuery() {
    InventoryModel& inventory = model();
    const QString text = inventory.query().trimmed();
    const LibraryRule rule = LibraryRule::parse(text);
    if (rule.filters.hasConstraints() || rule.filters.sort != InventoryFileFilters::Sort::path) {
        // Only the filters and the words left over; the rule's type, place and project stay as they are.
        inventory.setQuery(rule.query);
        inventory.setFileFilters(rule.filters);
        m_browser->releaseSearchFocus();
        return;
    }
    // Without its sheet a command would only clear the search or switch the face; it stays a search then.
    if (text == QStringLiteral("整理") && inventory.inventory() && m_sheets->available(QStringLiteral("showsArchive"))) {
        m_state.opensArchiveAfterSearch = true;
        inventory.setQuery(QString());
        inventory.updateSearch(false, true);
        return;
    }
    if (!text.startsWith(QStringLiteral("解释 ")) && !text.startsWith(QStringLiteral("诊断 "))) {
        return;
    }
    if (!m_sheets->available(QStringLiteral("showsShell"))) {
        return;
    }
    const QStringList words = TextRules::splitWhitespace(text);
    const QString name = words.size() > 1 ? words.at(1) : QString();
    try {
        ShellDiagnostics::captureCommand(name, ShellDiagnostics::Shell::zsh);
    } catch (const ShellError&) {
        return;
    }
    change([&name](WindowState& state) {
        state.shellCommand = name;
        state.opensShellDiagnosis = true;
        state.showsOverview = true;
        state.showsShell = true;
    });
}

void MainWindow::openSearchResult(const GlobalSearch::Hit& hit, bool searchUsesAI) {
    using Hit = GlobalSearch::Hit;
    InventoryModel& inventory = model();
    if (const auto* target = std::get_if<Hit::FileTarget>(&hit.target)) {
        const std::optional<InventorySource> source = searchSource(target->source);
        if (!source || !source->snapshot) {
            return;
        }
        const FileInventory::Entries entries = source->snapshot->entries();
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [target](const FileEntry& entry) { return entry.url == target->entry.url; });
        if (found == entries.end()) {
            return;
        }
        const FileEntry entry = *found;
        inventory.setSourceID(target->source);
        if (searchUsesAI) {
            change([&entry](WindowState& state) {
                state.searchFile = entry;
                state.showsDeepSeek = true;
            });
            return;
        }
        revealEntry(entry);
    } else if (const auto* target = std::get_if<Hit::CollectionTarget>(&hit.target)) {
        const std::optional<InventorySource> source = searchSource(target->source);
        if (!source || !source->collections || !source->collections->contains(target->name)) {
            return;
        }
        inventory.setSourceID(target->source);
        openCollection(target->name);
    } else if (const auto* target = std::get_if<Hit::ProjectTarget>(&hit.target)) {
        if (!searchSource(target->source)) {
            return;
        }
        inventory.setSourceID(target->source);
        inventory.setQuery(QString());
        inventory.resetFilters(InventoryFileFilters{});
        inventory.setProject(target->path);
        change([](WindowState& state) {
            state.searchProject = true;
            state.showsDevelopment = true;
        });
    } else if (const auto* target = std::get_if<Hit::ToolTarget>(&hit.target)) {
        const InstalledTool tool = target->tool;
        change([&tool](WindowState& state) {
            state.searchTool = tool;
            if (tool.kind == InstalledTool::Kind::application) {
                state.showsApplicationManagement = true;
            } else {
                state.showsDevelopment = true;
            }
        });
    } else if (const auto* target = std::get_if<Hit::ShellTarget>(&hit.target)) {
        const std::pair<ShellDiagnostics::Shell, ShellVariable> declaration{target->shell, target->variable};
        change([&declaration](WindowState& state) {
            state.searchShell = declaration;
            state.opensShellDiagnosis = false;
            state.showsShell = true;
        });
    }
}

} // namespace veldmark
