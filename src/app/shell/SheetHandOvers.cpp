// The values the window hands to its sheets, what their callbacks do to the window and the model, and the
// chains that open one sheet after another has closed (a sheet never opens another itself).
#include "app/shell/MainWindow.h"

#include "app/model/Settings.h"
#include "engine/archive/ArchiveJournal.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

namespace veldmark {

// --- the archive sheet ---

MainWindow::ArchiveInputs MainWindow::archiveInputs() const {
    ArchiveInputs inputs;
    const QList<FileEntry> offered = m_state.batchArchiveFiles        ? *m_state.batchArchiveFiles
                                     : m_state.classifiedArchiveFiles ? *m_state.classifiedArchiveFiles
                                     : m_state.archiveCopies          ? *m_state.archiveCopies
                                                                      : m_launcher.model().matches().toList();
    for (const FileEntry& entry : offered) {
        if (ArchiveJournal::isDocument(entry)) {
            inputs.files.append(entry);
        }
    }
    // The duplicates mode follows the copies being there, whichever list was offered.
    inputs.fromDuplicates = m_state.archiveCopies.has_value();
    inputs.collectionName = m_state.archiveCollectionName;
    inputs.initialFolder = m_state.initialArchiveFolder;
    return inputs;
}

// --- the collections window ---

QList<FileEntry> MainWindow::collectionMembers(const InventorySource& source, const QString& name) {
    QList<FileEntry> members;
    if (!source.snapshot || !source.collections) {
        return members;
    }
    const auto collection = source.collections->constFind(name);
    if (collection == source.collections->constEnd()) {
        return members;
    }
    for (const FileEntry& entry : source.snapshot->entries()) {
        if (collection->contains(entry.relativePath)) {
            members.append(entry);
        }
    }
    return members;
}

namespace {

bool hasCollection(const std::optional<InventorySource>& source, const QString& name) {
    return source && source->collections && source->collections->contains(name);
}

} // namespace

void MainWindow::locateMember(const QUuid& id, const FileEntry& entry) {
    const std::optional<InventorySource> source = searchSource(id);
    if (!source || !source->snapshot) {
        return;
    }
    const FileInventory::Entries entries = source->snapshot->entries();
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&entry](const FileEntry& candidate) { return candidate.url == entry.url; });
    if (found == entries.end()) {
        return;
    }
    const FileEntry member = *found;
    change([](WindowState& state) {
        state.showsCollections = false;
        state.showsOverview = false;
    });
    // A different folder resets the browser first, so the position remembered next is that folder's.
    model().setSourceID(id);
    revealEntry(member);
}

void MainWindow::openMemberCollection(const QUuid& id, const QString& name) {
    if (!hasCollection(searchSource(id), name)) {
        return;
    }
    change([](WindowState& state) { state.showsCollections = false; });
    model().setSourceID(id);
    openCollection(name);
}

void MainWindow::archiveCollection(const QUuid& id, const QString& name) {
    const std::optional<InventorySource> source = searchSource(id);
    if (!hasCollection(source, name)) {
        return;
    }
    const QList<FileEntry> members = collectionMembers(*source, name);
    change([](WindowState& state) { state.showsCollections = false; });
    model().setSourceID(id);
    openCollection(name);
    change([&](WindowState& state) {
        state.archiveCollectionName = name;
        state.classifiedArchiveFiles = members;
        state.showsArchive = true;
    });
}

// --- the duplicate results ---

void MainWindow::handDuplicatesToArchive(const QList<FileEntry>& copies) {
    change([&copies](WindowState& state) { state.archiveCopies = copies; });
    model().setShowsDuplicates(false);
}

void MainWindow::handDuplicatesToTrash(const QList<FileEntry>& copies) {
    change([&copies](WindowState& state) { state.pendingDuplicateTrash = copies; });
    model().setShowsDuplicates(false);
}

void MainWindow::duplicatesClosed() {
    if (m_state.archiveCopies) {
        change([](WindowState& state) { state.showsArchive = true; });
    }
    if (m_state.pendingDuplicateTrash) {
        m_duplicateTrashSource = model().sourceID();
        requestDuplicateTrash();
    }
}

void MainWindow::requestDuplicateTrash() {
    if (!m_state.pendingDuplicateTrash) {
        return;
    }
    InventoryModel& inventory = model();
    // The model turns a request down while it searches; the copies wait for the search to end.
    if (inventory.searching()) {
        return;
    }
    const QList<FileEntry> copies = *std::exchange(m_state.pendingDuplicateTrash, std::nullopt);
    // Copies of another folder must never be offered for this one's Trash.
    if (std::exchange(m_duplicateTrashSource, std::nullopt) == inventory.sourceID()) {
        inventory.requestTrash(copies);
    }
}

// --- the save-as-collection prompt ---

QString MainWindow::collectionPromptTitle() const {
    return m_launcher.model().collectionDraftEntries() ? QStringLiteral("将选中文件保存为合集")
                                                       : QStringLiteral("保存搜索结果为合集");
}

bool MainWindow::collectionPromptCanSave() const {
    InventoryModel& inventory = m_launcher.model();
    const QString name = inventory.collectionName().trimmed();
    // While a search runs the model saves nothing; a press would close the prompt as if it had.
    if (name.isEmpty() || inventory.searching()) {
        return false;
    }
    return !hasCollection(inventory.source(), name);
}

// --- the assistant and the development sheets ---

std::optional<QString> MainWindow::assistantProject() const {
    InventoryModel& inventory = m_launcher.model();
    const std::optional<InventorySource> source = inventory.source();
    if (inventory.errorMessage() || inventory.project().isEmpty() || !source) {
        return std::nullopt;
    }
    try {
        const QString root = FileSystem::realPath(source->directory);
        QString candidate = root;
        if (inventory.project() != QStringLiteral(".")) {
            if (!candidate.endsWith(QLatin1Char('/'))) {
                candidate += QLatin1Char('/');
            }
            candidate += inventory.project();
            // A trailing "/" only says the last part is a folder.
            while (candidate.endsWith(QLatin1Char('/'))) {
                candidate.chop(1);
            }
        }
        // A project that is, or lies below, a link inside the folder (or that "." or ".." lead out of) would
        // lead the assistant elsewhere.
        if (FileSystem::realPath(candidate) == candidate) {
            return candidate;
        }
    } catch (const SystemError&) {
        // A folder that cannot be resolved gives no project.
    }
    return std::nullopt;
}

DeepSeekConfiguration MainWindow::deepSeekConfiguration() const {
    if (m_deepSeekConfiguration) {
        return *m_deepSeekConfiguration;
    }
    DeepSeekConfiguration configuration;
    configuration.baseURL = Settings::shared().deepSeekBaseURL();
    return configuration;
}

MainWindow::DevelopmentInputs MainWindow::developmentInputs() const {
    InventoryModel& inventory = m_launcher.model();
    DevelopmentInputs inputs;
    inputs.projectPath = inventory.project();
    inputs.opensProject = m_state.searchProject;
    const std::optional<InventorySource> source = inventory.source();
    if (!inventory.errorMessage() && !inputs.projectPath.isEmpty() && source) {
        inputs.projectRoot = source->directory;
    }
    if (const std::optional<FileInventory> snapshot = inventory.inventory()) {
        const bool whole = inputs.projectPath == QStringLiteral(".");
        const QString prefix = inputs.projectPath + QLatin1Char('/');
        for (const FileEntry& entry : snapshot->entries()) {
            if (whole || entry.relativePath.startsWith(prefix)) {
                inputs.projectFiles.append(entry);
            }
        }
    }
    for (const InventorySource& candidate : inventory.sources()) {
        if (!inventory.sourceErrors().contains(candidate.id)) {
            inputs.sources.append(candidate);
        }
    }
    return inputs;
}

void MainWindow::diagnoseCommand(const QString& command) {
    change([&command](WindowState& state) {
        state.shellCommand = command;
        state.opensShellDiagnosis = true;
        state.opensShellAfterDevelopment = true;
        state.showsDevelopment = false;
    });
}

void MainWindow::developmentClosed() {
    if (m_state.opensShellAfterDevelopment) {
        change([](WindowState& state) {
            state.opensShellAfterDevelopment = false;
            state.showsShell = true;
        });
    }
}

// --- the AI classification ---

void MainWindow::handClassificationToArchive(const QString& name, const QList<FileEntry>& entries) {
    if (!m_state.classification) {
        return;
    }
    model().validateClassifiedFiles(entries, m_state.classification->source.id);
    openCollection(name);
    change([&](WindowState& state) {
        state.archiveCollectionName = name;
        state.classifiedArchiveFiles = entries;
    });
}

void MainWindow::classificationClosed() {
    if (m_state.classifiedArchiveFiles) {
        change([](WindowState& state) { state.showsArchive = true; });
    }
}

} // namespace veldmark
