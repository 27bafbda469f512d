// The sheet table of the main window: every sheet and alert it can show, in the order they are attached.
// A row whose sheet does not exist yet has no `build`; what offers it is disabled, and its field, if set
// anyway, is cleared at once as a dismissal. A sheet's issue fills in its `build` here.
#include "app/shell/MainWindow.h"

#include "app/archive/ArchiveView.h"
#include "app/archive/RenameView.h"
#include "app/assistant/AIClassificationView.h"
#include "app/assistant/DeepSeekView.h"
#include "app/browser/DuplicateResultsView.h"
#include "app/browser/FilePreviewDialog.h"
#include "app/browser/InventoryChangesView.h"
#include "app/browser/InventoryDiskAnalysisView.h"
#include "app/browser/TrashReview.h"
#include "app/collections/FileCollectionsView.h"
#include "app/development/DevelopmentView.h"
#include "app/development/EnvironmentSnapshotView.h"
#include "app/history/ArchiveCopyView.h"
#include "app/history/BackupView.h"
#include "app/history/OperationHistoryView.h"
#include "app/home/WorkspaceView.h"
#include "app/kit/KitAlert.h"
#include "app/launcher/ClipsView.h"
#include "app/model/Settings.h"
#include "app/monitor/MemoryUsageView.h"
#include "app/search/DocumentComparisonView.h"
#include "app/search/SemanticSearchView.h"
#include "app/shell/AboutAndDiagnosticsSheet.h"
#include "app/shell/CollectionPrompt.h"
#include "app/shell/UnreadableItemsSheet.h"
#include "app/startup/StartupView.h"
#include "platform/Pasteboard.h"

#include <QPointer>
#include <memory>

namespace veldmark {

namespace {

using Row = SheetPresenter::Row;

void runChosenAction(QDialog* closed) {
    if (auto* alert = qobject_cast<KitAlert*>(closed)) {
        alert->runChosenAction();
    }
}

} // namespace

QList<SheetPresenter::Row> MainWindow::sheetTable() {
    const auto flag = [this](const QString& name, bool WindowState::*field) {
        Row row;
        row.name = name;
        row.presented = [this, field] { return m_state.*field; };
        row.clear = [this, field] { m_state.*field = false; };
        row.ask = [this, field] { change([field](WindowState& state) { state.*field = true; }); };
        return row;
    };
    const auto item = [this](const QString& name, auto WindowState::*field) {
        Row row;
        row.name = name;
        row.presented = [this, field] { return (m_state.*field).has_value(); };
        row.clear = [this, field] { (m_state.*field).reset(); };
        return row;
    };
    InventoryModel* inventory = &model();
    QList<Row> rows;

    // --- around the window content ---

    Row dropError = item(QStringLiteral("dropError"), &WindowState::dropError);
    dropError.build = [this](QWidget* parent) {
        auto* alert = new KitAlert(QStringLiteral("无法添加目录"), *m_state.dropError, parent);
        alert->addAction(QStringLiteral("好"), QMessageBox::RejectRole);
        return alert;
    };
    dropError.ask = [this] {
        change([](WindowState& state) { state.dropError = QStringLiteral("每次请拖入一个本机文件夹。"); });
    };
    rows.append(dropError);

    Row removal = item(QStringLiteral("removal"), &WindowState::removal);
    removal.build = [this, inventory](QWidget* parent) {
        const InventorySource source = *m_state.removal;
        auto* alert =
            new KitAlert(QStringLiteral("移除扫描目录"),
                         QStringLiteral("将清除「") + InventoryOverview::folderName(source.directory) +
                             QStringLiteral("」的扫描记录、此目录的专属规则和合集引用。原文件会保留。"),
                         parent);
        alert->addAction(QStringLiteral("移除"), QMessageBox::DestructiveRole,
                         [inventory, id = source.id] { inventory->remove(id); });
        alert->addAction(QStringLiteral("取消"), QMessageBox::RejectRole);
        return alert;
    };
    removal.dismissed = runChosenAction;
    removal.ask = [this, inventory] {
        if (const std::optional<InventorySource> source = inventory->source()) {
            change([&source](WindowState& state) { state.removal = source; });
        }
    };
    rows.append(removal);

    Row storage;
    storage.name = QStringLiteral("storageError");
    storage.presented = [inventory] { return inventory->storageError().has_value(); };
    storage.clear = [inventory] { inventory->clearStorageError(); };
    storage.build = [inventory](QWidget* parent) {
        auto* alert = new KitAlert(QStringLiteral("清单存储出错"), *inventory->storageError(), parent);
        if (!inventory->store()) {
            alert->addAction(QStringLiteral("重试"), QMessageBox::AcceptRole, [inventory] {
                inventory->load();
                inventory->startMonitoring();
            });
        }
        alert->addAction(QStringLiteral("关闭"), QMessageBox::RejectRole);
        return alert;
    };
    storage.dismissed = runChosenAction;
    rows.append(storage);

    Row trashReview;
    trashReview.name = QStringLiteral("trashRequest");
    trashReview.presented = [inventory] { return inventory->trashRequest().has_value(); };
    trashReview.clear = [inventory] { inventory->setTrashRequest(std::nullopt); };
    trashReview.identity = [inventory] {
        return inventory->trashRequest() ? inventory->trashRequest()->id.toString() : QString();
    };
    trashReview.build = [inventory](QWidget* parent) -> QDialog* {
        const InventoryModel::TrashRequest request = *inventory->trashRequest();
        return new TrashReview(request, [inventory, request] { inventory->moveToTrash(request); }, parent);
    };
    trashReview.ask = [inventory] {
        if (const std::optional<FileInventory> snapshot = inventory->inventory(); snapshot && !snapshot->entries().isEmpty()) {
            inventory->requestTrash({snapshot->entries().first()});
        }
    };
    rows.append(trashReview);

    Row trashResult;
    trashResult.name = QStringLiteral("trashError");
    trashResult.presented = [inventory] { return inventory->trashError().has_value(); };
    trashResult.clear = [inventory] { inventory->clearTrashError(); };
    trashResult.build = [inventory](QWidget* parent) {
        auto* alert = new KitAlert(QStringLiteral("回收站操作结果"), *inventory->trashError(), parent);
        alert->addAction(QStringLiteral("关闭"), QMessageBox::RejectRole);
        return alert;
    };
    rows.append(trashResult);

    Row deletion = item(QStringLiteral("pendingCollectionDeletion"), &WindowState::pendingCollectionDeletion);
    deletion.build = [this, inventory](QWidget* parent) {
        const QString name = *m_state.pendingCollectionDeletion;
        auto* alert = new KitAlert(
            QStringLiteral("删除合集？"),
            QStringLiteral("将移除合集「") + name + QStringLiteral("」，原文件会保留。"), parent);
        alert->addAction(QStringLiteral("删除"), QMessageBox::DestructiveRole,
                         [inventory, name] { inventory->deleteCollection(name); });
        alert->addAction(QStringLiteral("取消"), QMessageBox::RejectRole);
        return alert;
    };
    deletion.dismissed = runChosenAction;
    deletion.ask = [this, inventory] {
        const std::optional<InventorySource> source = inventory->source();
        if (source && source->collections && !source->collections->isEmpty()) {
            const QString name = source->collections->firstKey();
            change([&name](WindowState& state) { state.pendingCollectionDeletion = name; });
        }
    };
    rows.append(deletion);

    Row issues;
    issues.name = QStringLiteral("showsIssues");
    issues.presented = [inventory] { return inventory->showsIssues(); };
    issues.clear = [inventory] { inventory->setShowsIssues(false); };
    issues.build = [inventory](QWidget* parent) {
        const auto current = [inventory] {
            const std::optional<FileInventory> snapshot = inventory->inventory();
            return snapshot ? snapshot->issues : QList<ScanIssue>{};
        };
        auto* sheet = new UnreadableItemsSheet(current(), parent);
        // A scan that ends, or another folder, while the sheet is up changes what it lists.
        for (auto signal : {&InventoryModel::sourcesChanged, &InventoryModel::browsingChanged,
                            &InventoryModel::messagesChanged}) {
            QObject::connect(inventory, signal, sheet, [sheet, current] { sheet->setIssues(current()); });
        }
        return sheet;
    };
    issues.ask = [inventory] { inventory->setShowsIssues(true); };
    rows.append(issues);

    // --- the tool sheets ---

    rows.append(shellRow());
    Row rename = flag(QStringLiteral("showsRename"), &WindowState::showsRename);
    rename.build = [this, inventory](QWidget* parent) -> QDialog* {
        return new RenameView(*inventory, m_state.renameFiles, parent);
    };
    rename.dismissed = [this](QDialog*) { m_state.renameFiles.clear(); };
    rename.ask = [this, inventory] {
        QList<FileEntry> files;
        if (const std::optional<FileInventory> snapshot = inventory->inventory()) {
            files = snapshot->entries().mid(0, 12);
        }
        change([&files](WindowState& state) {
            state.renameFiles = files;
            state.showsRename = true;
        });
    };
    rows.append(rename);
    Row workspace = flag(QStringLiteral("showsWorkspace"), &WindowState::showsWorkspace);
    workspace.build = [this, inventory](QWidget* parent) -> QDialog* {
        WorkspaceView::LayoutBinding layout{
            [] { return FileLayout::fromStored(Settings::shared().fileLayout()); },
            [](FileLayout chosen) { Settings::shared().setFileLayout(chosen.rawValue()); }};
        return new WorkspaceView(*inventory, std::move(layout),
                                 [this] { change([](WindowState& state) { state.showsOverview = false; }); }, parent);
    };
    rows.append(workspace);
    Row clips = flag(QStringLiteral("showsClips"), &WindowState::showsClips);
    clips.build = [this](QWidget* parent) {
        return new ClipsView(m_launcher.clips(), std::make_unique<SystemPasteboard>(), parent);
    };
    // The picture shows a pinned clip, a long one and a short one.
    clips.ask = [this] {
        ClipStore& store = m_launcher.clips();
        if (store.clips().isEmpty()) {
            for (const QString& text : {QStringLiteral("ssh deploy@10.0.0.12"),
                                        QStringLiteral("会议纪要\n一、季度目标\n二、人员安排\n三、预算\n四、其他"),
                                        QStringLiteral("~/Projects/lumaro/build")}) {
                store.capture(PasteboardContents{{QStringLiteral("text/plain")}, text});
            }
            store.togglePin(store.clips().last().id);
        }
        change([](WindowState& state) { state.showsClips = true; });
    };
    rows.append(clips);
    Row backup = flag(QStringLiteral("showsBackup"), &WindowState::showsBackup);
    backup.build = [](QWidget* parent) -> QDialog* { return new BackupView(BackupInspection::Places{}, parent); };
    rows.append(backup);
    Row memoryUsage = flag(QStringLiteral("showsMemoryUsage"), &WindowState::showsMemoryUsage);
    memoryUsage.build = [this](QWidget* parent) -> QDialog* {
        return new MemoryUsageView(m_launcher.monitorSources(), parent);
    };
    rows.append(memoryUsage);
    Row startup = flag(QStringLiteral("showsStartup"), &WindowState::showsStartup);
    startup.build = [this](QWidget* parent) -> QDialog* {
        const LauncherController::StartupSource& source = m_launcher.startupSource();
        StartupView::Inputs inputs;
        inputs.places = source.places.value_or(StartupPlaces::current());
        inputs.workspace = source.workspace;
        return new StartupView(std::move(inputs), parent);
    };
    rows.append(startup);
    Row history = flag(QStringLiteral("showsOperationHistory"), &WindowState::showsOperationHistory);
    history.build = [this, inventory](QWidget* parent) -> QDialog* {
        OperationHistoryView::Inputs inputs;
        inputs.refresh = [inventory] { inventory->refreshAllLoadedLevels(); };
        inputs.pathsMoved = [inventory](const QHash<QString, QString>& moves, const QString& root) {
            inventory->updateRenamedPaths(moves, root);
        };
        // A restore confirmed before the sheet closed still updates the browser.
        inputs.receiver = this;
        return new OperationHistoryView(std::move(inputs), parent);
    };
    rows.append(history);
    Row snapshot = flag(QStringLiteral("showsEnvironmentSnapshot"), &WindowState::showsEnvironmentSnapshot);
    snapshot.build = [](QWidget* parent) -> QDialog* {
        return new EnvironmentSnapshotView(DevelopmentInventory::Machine::current(), parent);
    };
    rows.append(snapshot);
    Row diagnostics = flag(QStringLiteral("showsDiagnostics"), &WindowState::showsDiagnostics);
    diagnostics.build = [inventory](QWidget* parent) -> QDialog* {
        return new AboutAndDiagnosticsSheet(*inventory, ArchiveFeedback::standard(), parent);
    };
    rows.append(diagnostics);
    Row copyEntry = item(QStringLiteral("archiveCopyEntry"), &WindowState::archiveCopyEntry);
    copyEntry.identity = [this] { return m_state.archiveCopyEntry ? m_state.archiveCopyEntry->url : QString(); };
    copyEntry.ask = [this, inventory] {
        if (const std::optional<FileInventory> snapshot = inventory->inventory(); snapshot && !snapshot->entries().isEmpty()) {
            change([&snapshot](WindowState& state) { state.archiveCopyEntry = snapshot->entries().first(); });
        }
    };
    copyEntry.build = [this](QWidget* parent) -> QDialog* {
        return new ArchiveCopyView(m_state.archiveCopyEntry, ArchiveCopy::standardFolder(), parent);
    };
    rows.append(copyEntry);
    Row copyRecords = flag(QStringLiteral("showsArchiveCopyRecords"), &WindowState::showsArchiveCopyRecords);
    copyRecords.build = [](QWidget* parent) -> QDialog* {
        return new ArchiveCopyView(std::nullopt, ArchiveCopy::standardFolder(), parent);
    };
    rows.append(copyRecords);
    Row collections = flag(QStringLiteral("showsCollections"), &WindowState::showsCollections);
    collections.build = [this, inventory](QWidget* parent) -> QDialog* {
        FileCollectionsView::Actions actions;
        actions.locate = [this](const QUuid& id, const FileEntry& entry) { locateInCollections(id, entry); };
        actions.open = [this](const QUuid& id, const QString& name) { openFromCollections(id, name); };
        actions.remove = [inventory](const QUuid& id, const QString& name) { inventory->deleteCollection(name, id); };
        actions.create = [inventory](const QUuid& id, const QString& name) {
            inventory->createEmptyCollection(name, id);
        };
        actions.rename = [inventory](const QUuid& id, const QString& oldName, const QString& newName) {
            inventory->renameCollection(oldName, newName, id);
        };
        if (m_sheets->available(QStringLiteral("showsArchive"))) {
            actions.archive = [this](const QUuid& id, const QString& name) { archiveFromCollections(id, name); };
        }
        // The quick look belongs to the sheet, so the window-modal sheet does not block it.
        auto sheet = std::make_shared<QPointer<QWidget>>();
        actions.preview = [sheet](const QString& path, std::function<void()> closed) {
            if (!*sheet)
                return;
            auto* preview = (*sheet)->findChild<FilePreviewDialog*>(QString(), Qt::FindDirectChildrenOnly);
            if (!preview)
                preview = new FilePreviewDialog(sheet->data());
            QObject::disconnect(preview, &FilePreviewDialog::closed, nullptr, nullptr);
            QObject::connect(preview, &FilePreviewDialog::closed, preview, std::move(closed));
            preview->showItems({path}, path);
        };
        auto* view = new FileCollectionsView(*inventory, m_state.initialLibraryTab, m_state.draftRule,
                                             std::move(actions), parent);
        *sheet = view;
        return view;
    };
    collections.dismissed = [this](QDialog*) {
        m_state.initialLibraryTab = LibraryTab::all;
        m_state.draftRule.reset();
    };
    rows.append(collections);
    Row semantic = flag(QStringLiteral("showsSemanticSearch"), &WindowState::showsSemanticSearch);
    semantic.build = [this, inventory](QWidget* parent) -> QDialog* {
        const std::optional<InventorySource> source = inventory->source();
        if (!source || !inventory->inventory()) {
            return nullptr;
        }
        return new SemanticSearchView(*source, inventory->query(),
                                      [this](const FileEntry& entry) { revealEntry(entry); }, parent);
    };
    // The picture shows the hits of a question about the fixture's reports, keyword matches among them.
    semantic.ask = [this] {
        change([](WindowState& state) { state.showsSemanticSearch = true; });
        // After the queued refresh that presents the sheet.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (auto* sheet = qobject_cast<SemanticSearchView*>(m_sheets->current())) {
                    sheet->setQuery(QStringLiteral("年度报告 营业收入"));
                    sheet->search();
                }
            },
            Qt::QueuedConnection);
    };
    rows.append(semantic);
    Row assistant = flag(QStringLiteral("showsDeepSeek"), &WindowState::showsDeepSeek);
    assistant.build = [this, inventory](QWidget* parent) -> QDialog* {
        DeepSeekView::Inputs inputs;
        inputs.inventory = inventory->inventory();
        inputs.project = assistantProject();
        inputs.searchFile = m_state.searchFile;
        inputs.locate = [this](const FileEntry& entry) { revealEntry(entry); };
        inputs.store = &secretStore();
        inputs.client = deepSeekConfiguration();
        return new DeepSeekView(std::move(inputs), parent);
    };
    // The next opening from the tool list starts without a file.
    assistant.dismissed = [this](QDialog*) { m_state.searchFile.reset(); };
    rows.append(assistant);
    Row classification = item(QStringLiteral("classification"), &WindowState::classification);
    classification.identity = [this] {
        return m_state.classification ? m_state.classification->source.id.toString() : QString();
    };
    classification.ask = [this, inventory] {
        const std::optional<InventorySource> source = inventory->source();
        const std::optional<FileInventory> snapshot = inventory->inventory();
        if (source && snapshot) {
            change([&](WindowState& state) {
                state.classification = ClassificationScope{*source, inventory->folder(), *snapshot};
            });
        }
    };
    classification.build = [this, inventory](QWidget* parent) -> QDialog* {
        const ClassificationScope& scope = *m_state.classification;
        AIClassificationView::Inputs inputs;
        inputs.source = scope.source;
        inputs.folder = scope.folder;
        inputs.inventory = scope.inventory;
        inputs.save = [inventory, id = scope.source.id](const QMap<QString, QList<FileEntry>>& groups) {
            inventory->saveClassifiedCollections(groups, id);
        };
        inputs.showCollection = [this](const QString& name) { openCollection(name); };
        inputs.archive = [this](const QString& name, const QList<FileEntry>& files) {
            handClassificationToArchive(name, files);
        };
        inputs.secrets = &secretStore();
        inputs.configuration = deepSeekConfiguration();
        return new AIClassificationView(std::move(inputs), parent);
    };
    classification.afterClosing = [this] { classificationClosed(); };
    rows.append(classification);
    Row archive = flag(QStringLiteral("showsArchive"), &WindowState::showsArchive);
    archive.build = [this, inventory](QWidget* parent) -> QDialog* {
        const std::optional<InventorySource> source = inventory->source();
        if (!source) {
            return nullptr;
        }
        const ArchiveInputs handed = archiveInputs();
        ArchiveView::Inputs inputs;
        inputs.source = *source;
        inputs.files = handed.files;
        inputs.fromDuplicates = handed.fromDuplicates;
        inputs.collectionName = handed.collectionName;
        inputs.initialFolder = handed.initialFolder;
        inputs.journal = ArchiveJournal::archive();
        inputs.refresh = [inventory] {
            if (const std::optional<InventorySource> selected = inventory->source()) {
                inventory->refreshLoadedLevels(selected->id);
            }
        };
        inputs.locator = inventory->locator();
        inputs.pathsMoved = [inventory](const QHash<QString, QString>& moves, const QString& root) {
            inventory->updateRenamedPaths(moves, root);
        };
        return new ArchiveView(std::move(inputs), parent);
    };
    // Planned into the first sub-folder, so that the picture shows a plan.
    archive.ask = [this, inventory] {
        const QStringList folders = inventory->subfolders();
        change([&folders](WindowState& state) {
            if (!folders.isEmpty()) {
                state.initialArchiveFolder = folders.first();
            }
            state.showsArchive = true;
        });
    };
    // The next opening without new inputs works on the current results.
    archive.dismissed = [this](QDialog*) {
        m_state.archiveCopies.reset();
        m_state.classifiedArchiveFiles.reset();
        m_state.batchArchiveFiles.reset();
        m_state.archiveCollectionName.reset();
        m_state.initialArchiveFolder.reset();
    };
    rows.append(archive);
    Row changes = flag(QStringLiteral("showsChanges"), &WindowState::showsChanges);
    changes.build = [inventory](QWidget* parent) -> QDialog* {
        const std::optional<InventorySource> source = inventory->source();
        if (!source) {
            return nullptr;
        }
        auto* sheet = new InventoryChangesView(*source, parent);
        // A rescan while the sheet is up adds its records to the open sheet.
        QObject::connect(inventory, &InventoryModel::sourcesChanged, sheet, [inventory, sheet] {
            const std::optional<InventorySource> now = inventory->source();
            if (now && now->id == sheet->source().id) {
                sheet->setSource(*now);
            }
        });
        return sheet;
    };
    rows.append(changes);
    Row diskAnalysis = flag(QStringLiteral("showsDiskAnalysis"), &WindowState::showsDiskAnalysis);
    diskAnalysis.build = [this, inventory](QWidget* parent) -> QDialog* {
        const std::optional<FileInventory> snapshot = inventory->inventory();
        const std::optional<InventorySource> source = inventory->source();
        if (!snapshot || !source) {
            return nullptr;
        }
        return new InventoryDiskAnalysisView(
            *snapshot, source->directory,
            [this](const InventoryFileFilters& filters, const std::optional<QString>& url) {
                applyFileFilters(filters, url);
                change([](WindowState& state) { state.showsDiskAnalysis = false; });
            },
            parent);
    };
    rows.append(diskAnalysis);
    Row prompt;
    prompt.name = QStringLiteral("creatingCollection");
    prompt.presented = [inventory] { return inventory->creatingCollection(); };
    prompt.clear = [inventory] { inventory->setCreatingCollection(false); };
    prompt.build = [this, inventory](QWidget* parent) {
        auto* dialog = new CollectionPrompt(collectionPromptTitle(), inventory->collectionName(), parent);
        dialog->setActions([inventory](const QString& name) { inventory->setCollectionName(name); },
                           [inventory] { inventory->saveCollection(); },
                           [inventory] { inventory->setCollectionDraftEntries(std::nullopt); });
        const auto follow = [this, inventory, dialog] {
            dialog->setTitle(collectionPromptTitle());
            dialog->setName(inventory->collectionName());
            dialog->setSaveEnabled(collectionPromptCanSave());
        };
        follow();
        for (auto signal : {&InventoryModel::collectionPromptChanged, &InventoryModel::resultsChanged,
                            &InventoryModel::sourcesChanged, &InventoryModel::browsingChanged,
                            &InventoryModel::messagesChanged}) {
            QObject::connect(inventory, signal, dialog, follow);
        }
        return dialog;
    };
    prompt.dismissed = [](QDialog* closed) {
        if (auto* dialog = qobject_cast<CollectionPrompt*>(closed)) {
            dialog->runChosenAction();
        }
    };
    prompt.ask = [inventory] { inventory->setCreatingCollection(true); };
    rows.append(prompt);
    Row duplicates;
    duplicates.name = QStringLiteral("showsDuplicates");
    duplicates.presented = [inventory] { return inventory->showsDuplicates(); };
    duplicates.clear = [inventory] { inventory->setShowsDuplicates(false); };
    duplicates.build = [this, inventory](QWidget* parent) {
        // Where the copies go next must exist; until then its button stays off.
        DuplicateResultsView::Handover archive;
        if (m_sheets->available(QStringLiteral("showsArchive"))) {
            archive = [this](const QList<FileEntry>& documents) { handDuplicatesToArchive(documents); };
        }
        DuplicateResultsView::Handover trash;
        if (m_sheets->available(QStringLiteral("trashRequest"))) {
            trash = [this](const QList<FileEntry>& entries) { handDuplicatesToTrash(entries); };
        }
        auto* sheet = new DuplicateResultsView(
            inventory->duplicateReport(), [inventory] { inventory->setShowsDuplicates(false); }, std::move(archive),
            std::move(trash), parent);
        QObject::connect(inventory, &InventoryModel::duplicatesChanged, sheet,
                         [inventory, sheet] { sheet->setReport(inventory->duplicateReport()); });
        return sheet;
    };
    // However the sheet went, a check still running stops; the archive or the Trash follows a choice.
    duplicates.dismissed = [inventory](QDialog*) { inventory->cancelDuplicateCheck(); };
    duplicates.afterClosing = [this] { duplicatesClosed(); };
    // As "查重" asks: every file of the current search is checked; a check already running is shown.
    duplicates.ask = [inventory] {
        if (inventory->checkingDuplicates()) {
            inventory->setShowsDuplicates(true);
        } else {
            inventory->findDuplicates(inventory->matches());
        }
    };
    rows.append(duplicates);
    Row comparison = item(QStringLiteral("comparisonTarget"), &WindowState::comparisonTarget);
    comparison.identity = [this] { return m_state.comparisonTarget ? m_state.comparisonTarget->url : QString(); };
    // Without a base there is nothing to compare the target with.
    comparison.build = [this](QWidget* parent) -> QDialog* {
        if (!m_state.comparisonBase) {
            return nullptr;
        }
        return new DocumentComparisonView(*m_state.comparisonBase, *m_state.comparisonTarget, parent);
    };
    // The first two documents with indexed text, so that the picture shows lines.
    comparison.ask = [this, inventory] {
        const std::optional<FileInventory> snapshot = inventory->inventory();
        if (!snapshot) {
            return;
        }
        QList<FileEntry> documents;
        for (const FileEntry& entry : snapshot->entries()) {
            if (entry.document && entry.document->isSearchable()) {
                documents.append(entry);
            }
            if (documents.size() == 2) {
                break;
            }
        }
        if (documents.size() == 2) {
            change([&documents](WindowState& state) {
                state.comparisonBase = documents.at(0);
                state.comparisonTarget = documents.at(1);
            });
        }
    };
    rows.append(comparison);
    Row applications = flag(QStringLiteral("showsApplicationManagement"), &WindowState::showsApplicationManagement);
    applications.build = [this](QWidget* parent) -> QDialog* {
        DevelopmentView::Inputs inputs;
        inputs.managesLocalApplications = true;
        inputs.searchTarget = m_state.searchTool;
        return new DevelopmentView(std::move(inputs), parent);
    };
    applications.dismissed = [this](QDialog*) { m_state.searchTool.reset(); };
    rows.append(applications);
    Row development = flag(QStringLiteral("showsDevelopment"), &WindowState::showsDevelopment);
    development.build = [this](QWidget* parent) -> QDialog* {
        DevelopmentInputs handed = developmentInputs();
        DevelopmentView::Inputs inputs;
        inputs.projectRoot = handed.projectRoot;
        inputs.projectPath = handed.projectPath;
        inputs.projectFiles = std::move(handed.projectFiles);
        inputs.opensProject = handed.opensProject;
        inputs.sources = std::move(handed.sources);
        inputs.searchTarget = m_state.searchTool;
        inputs.backgroundPlaces = m_launcher.startupSource().places;
        inputs.workspace = m_launcher.startupSource().workspace;
        // Until the shell sheet exists the diagnosis has nowhere to open.
        if (m_sheets->available(QStringLiteral("showsShell"))) {
            inputs.diagnoseCommand = [this](const QString& command) { diagnoseCommand(command); };
        }
        return new DevelopmentView(std::move(inputs), parent);
    };
    // A later opening from the tool list does not start on the project or the searched tool.
    development.dismissed = [this](QDialog*) {
        m_state.searchProject = false;
        m_state.searchTool.reset();
    };
    development.afterClosing = [this] { developmentClosed(); };
    rows.append(development);
    return rows;
}

} // namespace veldmark
