// Everything the main window remembers of its own: which face shows, which sheet is asked for, and the values
// handed from one sheet to the next. Kept while the window is closed, so reopening finds it as it was.
// Thread rules: a plain value of the main window.
#pragma once

#include "app/collections/LibraryTab.h"
#include "engine/development/InstalledTool.h"
#include "engine/inventory/FileInventory.h"
#include "engine/inventory/InventorySource.h"
#include "engine/library/Library.h"
#include "engine/shellenv/ManagedVariable.h"
#include "engine/shellenv/ShellVariable.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <utility>

namespace veldmark {

// The folder handed to AI classification; the same source counts as the same sheet.
struct ClassificationScope {
    InventorySource source;
    QString folder;
    FileInventory inventory;
};

struct WindowState {
    // Faces.
    bool showsSetup = false;
    bool welcoming = false;
    bool showsOverview = true;

    // The folder source awaiting the removal confirmation.
    std::optional<InventorySource> removal;
    // A drag hovers over the window; why the last drop was refused.
    bool receivingFolder = false;
    std::optional<QString> dropError;

    // Sheets.
    bool showsDevelopment = false;
    bool showsApplicationManagement = false;
    bool showsOperationHistory = false;
    bool showsEnvironmentSnapshot = false;
    bool showsShell = false;
    bool opensShellAfterDevelopment = false;
    bool showsArchive = false;
    bool showsChanges = false;
    bool showsDiskAnalysis = false;
    bool opensArchiveAfterSearch = false;
    bool showsBackup = false;
    bool showsMemoryUsage = false;
    bool showsStartup = false;
    bool showsDiagnostics = false;
    bool showsSemanticSearch = false;
    bool showsDeepSeek = false;
    std::optional<ClassificationScope> classification;
    bool showsArchiveCopyRecords = false;
    bool showsRename = false;
    bool showsWorkspace = false;
    bool showsClips = false;
    bool showsCollections = false;
    LibraryTab initialLibraryTab = LibraryTab::all;

    // Hand-overs between sheets.
    std::optional<QList<FileEntry>> classifiedArchiveFiles;
    std::optional<QList<FileEntry>> batchArchiveFiles;
    std::optional<QString> archiveCollectionName;
    std::optional<QString> initialArchiveFolder;
    std::optional<FileEntry> archiveCopyEntry;
    QList<FileEntry> renameFiles;
    std::optional<LibraryRule> draftRule;
    std::optional<QList<FileEntry>> archiveCopies;
    std::optional<QList<FileEntry>> pendingDuplicateTrash;
    std::optional<FileEntry> comparisonBase;
    std::optional<FileEntry> comparisonTarget;
    std::optional<QString> pendingCollectionDeletion;
    QString shellCommand = QStringLiteral("node");
    bool opensShellDiagnosis = false;
    // A shell-variable hit of the search panel, for the shell sheet to open on; cleared when it closes.
    std::optional<std::pair<ShellDiagnostics::Shell, ShellVariable>> searchShell;
    // The last edit the shell sheet wrote per shell, kept so that it can be checked and undone after reopening.
    QMap<ShellDiagnostics::Shell, ManagedVariableEdit> lastVariableEdits;
    bool searchProject = false;
    // The tool chosen in the search panel, for the development and application sheets to open on.
    std::optional<InstalledTool> searchTool;
    std::optional<FileEntry> searchFile;

    // The file browser.
    bool showsInspector = false;
    QList<QString> previewItems; // file URLs
    std::optional<QString> previewURL;
    std::optional<QString> previewError;
    bool showAdvancedFilters = false;
};

} // namespace veldmark
