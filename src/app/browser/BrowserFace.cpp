/*
 * Builds the browser's three columns once, then keeps them in step with the model and the window
 * state. Changes arrive as model signals or through windowStateChanged(), and scheduleRefresh()
 * folds a burst of them into one queued refresh(), which updates the columns and bars, then the
 * keys, the scroll position and the preview dialog. User actions go the other way: their callbacks
 * write to the model or, through m_window.change(), to the window state, and seldom touch a widget
 * themselves. Whatever a callback needs about the selection it looks up when it runs, not when it
 * is built.
 */
#include "app/browser/BrowserFace.h"

#include "app/browser/BrowserHeader.h"
#include "app/browser/CollectionMenu.h"
#include "app/browser/FileDetail.h"
#include "app/browser/FileMenu.h"
#include "app/browser/FilePreviewDialog.h"
#include "app/browser/FilterBar.h"
#include "app/browser/FolderSidebar.h"
#include "app/browser/MultiFileDetail.h"
#include "app/browser/ResultArea.h"
#include "app/browser/SelectionBar.h"
#include "app/collections/CollectionDock.h"
#include "app/home/FileShelf.h"
#include "app/kit/FileLayout.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"
#include "app/model/InventoryModel.h"
#include "app/model/Settings.h"
#include "engine/archive/ArchiveJournal.h"
#include "engine/core/TextRules.h"
#include "engine/inventory/FileAvailability.h"
#include "platform/Workspace.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace veldmark {

// Only references to the model and the workspace are kept, so both must outlive the face. `window`
// is moved from in the initializer list; the parts below must be given m_window, not the
// parameter.
BrowserFace::BrowserFace(InventoryModel& model, BrowserWindow window, QWidget* parent, Workspace* workspace,
                         ThumbnailService* thumbnails)
    : QSplitter(Qt::Horizontal, parent), m_model(model), m_window(std::move(window)),
      m_workspace(workspace ? *workspace : Workspace::system()) {
    setChildrenCollapsible(false);
    setHandleWidth(1);

    m_sidebar = new FolderSidebar(m_model, m_window, this);
    m_sidebar->setCollectionDock(new CollectionDock(m_model, [this](LibraryTab tab) {
        // Tab and visibility are written in one change, so the library is not asked to open while
        // the state still names an earlier tab.
        m_window.change([tab](WindowState& state) {
            state.initialLibraryTab = tab;
            state.showsCollections = true;
        });
    }));
    m_sidebar->setMinimumWidth(kSidebarWidths[0]);
    m_sidebar->setMaximumWidth(kSidebarWidths[2]);
    addWidget(m_sidebar);

    m_content = new KitBackdrop(InventoryAppearance::canvas, this);
    m_content->setObjectName(kContentName);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new BrowserHeader(m_model, m_window, m_content);
    column->addWidget(m_header);
    column->addWidget(new KitDivider(Qt::Horizontal, m_content));
    m_results = new ResultArea(m_model, m_window, m_workspace, m_content, thumbnails);
    column->addWidget(m_results, 1);
    m_shelf = new FileShelf(
        m_model,
        [this] {
            m_window.change([](WindowState& state) {
                state.initialLibraryTab = LibraryTab::tray;
                state.showsCollections = true;
            });
        },
        [this](const FileEntry& entry) { preview(entry); }, m_content, thumbnails);
    column->addWidget(m_shelf);
    addWidget(m_content);

    m_inspector = new KitBackdrop(InventoryAppearance::panel, this);
    m_inspector->setObjectName(kInspectorName);
    m_inspector->setMinimumWidth(kInspectorWidths[0]);
    m_inspector->setMaximumWidth(kInspectorWidths[2]);
    buildInspector(thumbnails);
    addWidget(m_inspector);
    // Hidden until refreshInspector() finds showsInspector set; the refresh at the end of the
    // constructor is the first to look.
    m_inspector->hide();

    // The bars in the header's and the results' places.
    m_filterBar = new FilterBar(m_model, m_window, [this] { m_results->clearSearch(); }, m_results->filterBarSlot());
    // The bars live in slots owned by the header and the results, so both of those must exist
    // before this point. This slot and the collection menu's are shown once here; those of the
    // selection bar and the collection bar are switched by refreshBars().
    m_results->filterBarSlot()->layout()->addWidget(m_filterBar);
    m_results->filterBarSlot()->show();
    m_selectionBar = new SelectionBar(m_model, m_window, m_workspace, [this](const FileEntry& entry) { preview(entry); },
                                      m_results->selectionBarSlot());
    m_results->selectionBarSlot()->layout()->addWidget(m_selectionBar);
    m_collectionMenu = new CollectionMenu(m_model, m_window, m_header->collectionMenuSlot());
    m_header->collectionMenuSlot()->layout()->addWidget(m_collectionMenu);
    m_header->collectionMenuSlot()->show();
    m_collectionBar = new CollectionBar(m_model, m_window, m_header->collectionBarSlot());
    m_header->collectionBarSlot()->layout()->addWidget(m_collectionBar);
    // The menu is filled from the files handed over when it is asked for, so its entries follow
    // the model as it is then.
    setMenuBuilder([this](QMenu& menu, const QList<FileEntry>& files) {
        FileMenu::fill(menu, FileMenu::items(m_model, m_window, m_workspace, files));
    });

    // Only the content column takes up extra width when the window grows; the side columns keep
    // theirs, and their minimum and maximum bound what dragging can do.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setStretchFactor(2, 0);
    // The splitter shares its real width out by these numbers, so they need not add up to it: 222,
    // 1000 and 310 are starting proportions, held within the limits set above.
    setSizes({kSidebarWidths[1], 1000, kInspectorWidths[1]});

    m_quickLook = new QAction(QStringLiteral("快速查看"), this);
    m_quickLook->setObjectName(kQuickLookName);
    m_quickLook->setShortcut(BrowserKeys::quickLook());
    // The keys work while the focus is in the face or in one of its children, which also needs the
    // action added to the face by addAction().
    m_quickLook->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_quickLook, &QAction::triggered, this, [this] {
        // Checked again although refreshKeys() switches the action: a model change reaches the
        // action only with the next queued refresh, so it can still be enabled when the selection
        // is already gone.
        if (const std::optional<FileEntry> entry = selectedEntry(); entry && !m_header->searchFocused()) {
            preview(*entry);
        }
    });
    addAction(m_quickLook);
    m_trash = new QAction(QStringLiteral("移到回收站"), this);
    m_trash->setObjectName(kTrashName);
    m_trash->setShortcut(BrowserKeys::moveToTrash());
    m_trash->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_trash, &QAction::triggered, this, [this] {
        // The same conditions as in refreshKeys(), asked at the moment of the key press, since a
        // search or a move may have begun after the last refresh.
        if (!m_header->searchFocused() && !m_model.selectedFileIDs().isEmpty() && !m_model.searching() &&
            !m_model.movingToTrash()) {
            m_model.requestTrash(m_model.selectedFiles());
        }
    });
    addAction(m_trash);
    // Connected directly, not through the queue, so that a key typed right after the focus moves
    // already meets the right state of the two actions.
    connect(m_header, &BrowserHeader::searchFocusChanged, this, &BrowserFace::refreshKeys);

    // All entries must have the same signature, because the loop deduces a single pointer type for
    // the list. A signal with other parameters needs its own connect().
    for (auto signal : {&InventoryModel::sourcesChanged, &InventoryModel::scanStateChanged,
                        &InventoryModel::messagesChanged, &InventoryModel::browsingChanged,
                        &InventoryModel::historyChanged, &InventoryModel::resultsChanged,
                        &InventoryModel::selectionChanged, &InventoryModel::trashChanged,
                        &InventoryModel::duplicatesChanged, &InventoryModel::libraryChanged}) {
        connect(&m_model, signal, this, &BrowserFace::scheduleRefresh);
    }
    connect(m_results, &ResultArea::positionsChanged, this, &BrowserFace::rememberAnchor);
    // Run at once and not queued, so the face is filled before the constructor returns. A scroll
    // request or a preview already waiting in the state is taken up here too.
    refresh();
}

BrowserFace::~BrowserFace() {
    // The dialog's parent is the top-level window, so deleting the face's children does not reach
    // it. If the window has deleted it first, the QPointer is null and this does nothing.
    delete m_preview;
}

void BrowserFace::windowStateChanged() {
    scheduleRefresh();
}

// The first change sets the flag and posts one call; later ones return until it has run. Three
// signals sent in a row before the event loop turns therefore cost one refresh. A call still
// waiting when the face is destroyed is dropped with it.
void BrowserFace::scheduleRefresh() {
    if (m_refreshQueued) {
        return;
    }
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, &BrowserFace::refresh, Qt::QueuedConnection);
}

void BrowserFace::refresh() {
    // Cleared before the work, not after: refreshInspector() may change the window state, and a
    // change reported during this pass must be able to queue another one.
    m_refreshQueued = false;
    m_sidebar->refresh();
    m_header->refresh();
    m_results->refresh();
    refreshBars();
    refreshInspector();
    refreshKeys();
    // Comes after the results are refreshed, so that the requested row is looked for among the new
    // rows.
    followScrollRequest();
    followPreview();
}

void BrowserFace::setMenuBuilder(FileList::MenuBuilder builder) {
    m_results->setMenuBuilder(std::move(builder));
}

void BrowserFace::releaseSearchFocus() {
    m_header->releaseSearchFocus();
}

// --- the screenshot tour ---

QList<ScreenshotTour::Stop> BrowserFace::screenshotStops() {
    // Shows the browser with the first `count` files of the page selected and the inspector as asked.
    const auto select = [this](int count, bool inspector) {
        QSet<QString> urls;
        // A page with fewer files than `count` gives what it has: select(3, true) on a page of one
        // file shows the single file's detail.
        for (const FileEntry& entry : m_model.visibleMatches().mid(0, count)) {
            urls.insert(entry.url);
        }
        m_model.setSelectedFileIDs(urls);
        m_window.change([inspector](WindowState& state) {
            state.showsOverview = false;
            state.showsInspector = inspector;
        });
    };
    // Shared by the four stops, so it undoes what any of them may have set: menu, selection,
    // inspector and filters. The menu pointer is null when no menu was opened or when it has
    // already closed.
    const auto leave = [this] {
        if (m_tourMenu) {
            m_tourMenu->close();
        }
        m_model.setSelectedFileIDs({});
        m_window.change([](WindowState& state) {
            state.showsInspector = false;
            state.showAdvancedFilters = false;
            state.showsOverview = true;
        });
    };
    QList<ScreenshotTour::Stop> stops;
    stops.append({QStringLiteral("face-browser-filters"),
                  [this] {
                      m_window.change([](WindowState& state) {
                          state.showsOverview = false;
                          state.showAdvancedFilters = true;
                      });
                  },
                  leave});
    stops.append({QStringLiteral("face-browser-menu"),
                  [this, select] {
                      select(2, false);
                      // Once the selection bar stands where the selection put it.
                      QTimer::singleShot(50, this, [this] {
                          QWidget* button = m_selectionBar->findChild<QWidget*>(SelectionBar::kMenuName);
                          m_tourMenu = m_selectionBar->fileMenu();
                          // The menu deletes itself on closing, which also clears the QPointer
                          // that `leave` tests.
                          m_tourMenu->setAttribute(Qt::WA_DeleteOnClose);
                          // Shifted up by its own height so that it opens above the button: a menu
                          // 200 high starts 200 above the button's top edge. popup() returns at
                          // once, where exec() would hold up the tour until the menu closed.
                          m_tourMenu->popup(button->mapToGlobal(QPoint(0, -m_tourMenu->sizeHint().height())));
                      });
                  },
                  leave});
    stops.append({QStringLiteral("face-browser-inspector"), [select] { select(1, true); }, leave});
    stops.append({QStringLiteral("face-browser-inspector-several"), [select] { select(3, true); }, leave});
    return stops;
}

// --- the bars ---

void BrowserFace::refreshBars() {
    m_filterBar->refresh();
    // The slot's visibility follows the selection, and a hidden bar is not refreshed. It may hold
    // old values meanwhile, but gets new ones in the same pass that shows it. The collection bar
    // below works the same way.
    const bool selected = !m_model.selectedFileIDs().isEmpty();
    m_results->selectionBarSlot()->setVisible(selected);
    if (selected) {
        m_selectionBar->refresh();
    }
    m_collectionMenu->refresh();
    // A collection name counts only together with a current folder; without one the bar stays
    // hidden even if a name is set.
    const bool open = m_model.source().has_value() && !m_model.collection().isEmpty();
    m_header->collectionBarSlot()->setVisible(open);
    if (open) {
        m_collectionBar->refresh();
    }
}

// --- the inspector ---

void BrowserFace::buildInspector(ThumbnailService* thumbnails) {
    // Makes the header row and a stack of three pages: empty, one file, several files. Nothing is
    // filled in here; refreshInspector() picks the page and sets its values.
    auto* column = new QVBoxLayout(m_inspector);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(m_inspector);
    header->setFixedHeight(44);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 0, 18, 0);
    m_inspectorTitle = new KitLabel(header);
    m_inspectorTitle->setObjectName(kInspectorTitleName);
    m_inspectorTitle->setColor(InventoryAppearance::secondary);
    m_inspectorTitle->setFontFactory([] { return TextStyles::font(TextStyle::callout, QFont::DemiBold); });
    row->addWidget(m_inspectorTitle);
    row->addStretch(1);
    m_inspectorCount = new InventoryStatusPill(QString(), std::nullopt, InventoryAppearance::accent, header);
    m_inspectorCount->setObjectName(kInspectorCountName);
    row->addWidget(m_inspectorCount);
    column->addWidget(header);
    column->addWidget(new KitDivider(Qt::Horizontal, m_inspector));

    m_inspectorPages = new QStackedWidget(m_inspector);
    m_inspectorEmpty = new InventoryEmptyState(QStringLiteral("未选择文件"), QStringLiteral("doc.text.magnifyingglass"),
                                               std::nullopt, InventoryAppearance::accent, m_inspectorPages);
    m_inspectorEmpty->setObjectName(kInspectorEmptyName);
    m_inspectorPages->addWidget(m_inspectorEmpty);

    FileDetail::Actions one;
    // Looks the file up at the click instead of keeping the one shown when the buttons were made,
    // as the page is reused for one file after another. When there is no such file, the four
    // actions below do nothing.
    const auto current = [this] { return selectedEntry(); };
    one.selectComparisonBase = [this, current] {
        if (const std::optional<FileEntry> entry = current()) {
            // The function holds a reference to a local, so change() has to run it before
            // returning; storing it for later would leave the reference dangling. The same goes
            // for the other changes that capture by reference.
            m_window.change([&entry](WindowState& state) { state.comparisonBase = *entry; });
        }
    };
    one.compareWithBase = [this, current] {
        if (const std::optional<FileEntry> entry = current()) {
            m_window.change([&entry](WindowState& state) { state.comparisonTarget = *entry; });
        }
    };
    one.archiveCopy = [this, current] {
        if (const std::optional<FileEntry> entry = current()) {
            m_window.change([&entry](WindowState& state) { state.archiveCopyEntry = *entry; });
        }
    };
    one.moveToTrash = [this, current] {
        if (const std::optional<FileEntry> entry = current()) {
            m_model.requestTrash({*entry});
        }
    };
    m_fileDetail = new FileDetail(m_workspace, std::move(one), m_inspectorPages, thumbnails);
    m_inspectorPages->addWidget(m_fileDetail);

    MultiFileDetail::Actions several;
    several.showInFileManager = [this] {
        QStringList paths;
        for (const FileEntry& file : m_model.selectedFiles()) {
            // The file manager is given each file's own path, while the collection actions below
            // use the path relative to the folder.
            paths.append(file.url);
        }
        m_workspace.reveal(paths);
    };
    several.archive = [this](const QList<FileEntry>& files) {
        m_window.change([&files](WindowState& state) {
            state.batchArchiveFiles = files;
            state.showsArchive = true;
        });
    };
    // Collections record their members by relative path, as collectionMembership() shows, so these
    // and not the urls are what adding and removing need.
    const auto selectedPaths = [this] {
        QStringList paths;
        for (const FileEntry& file : m_model.selectedFiles()) {
            paths.append(file.relativePath);
        }
        return paths;
    };
    several.addToCollection = [this, selectedPaths](const QString& name) {
        if (const QStringList paths = selectedPaths(); !paths.isEmpty()) {
            m_model.addToCollection(paths, name);
        }
    };
    several.createCollection = [this] {
        // The files and an empty name are set before creation is switched on, so whatever reacts
        // to the last call finds the draft complete.
        m_model.setCollectionDraftEntries(m_model.selectedFiles());
        m_model.setCollectionName(QString());
        m_model.setCreatingCollection(true);
    };
    several.removeFromCurrentCollection = [this, selectedPaths] {
        const QString collection = m_model.collection();
        // With no collection open there is nothing to remove from. Otherwise the name is held in a
        // copy while the paths are gathered.
        if (collection.isEmpty()) {
            return;
        }
        if (const QStringList paths = selectedPaths(); !paths.isEmpty()) {
            m_model.removeFromCollection(paths, collection);
        }
    };
    several.moveToTrash = [this] { m_model.requestTrash(m_model.selectedFiles()); };
    // Emptying the selection also closes the inspector, at the refresh that follows.
    several.clearSelection = [this] { m_model.setSelectedFileIDs({}); };
    m_multiFileDetail = new MultiFileDetail(std::move(several), m_inspectorPages);
    m_inspectorPages->addWidget(m_multiFileDetail);
    column->addWidget(m_inspectorPages, 1);
}

QWidget* BrowserFace::inspectorContent() const {
    return m_inspectorPages->currentWidget();
}

QStringList BrowserFace::collectionMembership(const std::optional<InventorySource>& source,
                                              const QList<LibraryAlbum>& albums, const FileEntry& entry) {
    // Without a folder the answer is empty even if albums hold the file, because an album member
    // is recognised by the folder's id as well as its path.
    if (!source) {
        return {};
    }
    QStringList names;
    if (source->collections) {
        for (auto it = source->collections->cbegin(); it != source->collections->cend(); ++it) {
            if (it.value().contains(entry.relativePath)) {
                names.append(it.key());
            }
        }
    }
    // Id and path together: a file at the same relative path in another folder does not match.
    const LibraryReference reference{source->id, entry.relativePath};
    for (const LibraryAlbum& album : albums) {
        if (album.members.contains(reference)) {
            names.append(album.name);
        }
    }
    // Sorts both kinds together, not one after the other: folder collections B and D with an album
    // C give B, C, D.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return TextRules::compareScalars(a, b) < 0; });
    return names;
}

void BrowserFace::refreshInspector() {
    const QSet<QString>& selected = m_model.selectedFileIDs();
    // Only a selection that empties closes the inspector, not one that was empty from the start.
    if (m_hadSelection && selected.isEmpty() && m_window.state().showsInspector) {
        m_window.change([](WindowState& state) { state.showsInspector = false; });
    }
    // Noted even while the inspector is hidden, so a selection made before it was opened still
    // closes it when emptied. Only what a refresh sees counts: a selection emptied and filled
    // again between two refreshes leaves the inspector open.
    m_hadSelection = !selected.isEmpty();
    // Read after the change above, so that an inspector closed there is hidden in this same pass.
    const bool shown = m_window.state().showsInspector;
    m_inspector->setVisible(shown);
    // A hidden inspector is not brought up to date; its page keeps the last values until a refresh
    // finds it shown.
    if (!shown) {
        return;
    }
    const bool several = selected.size() >= 2;
    m_inspectorTitle->setFullText(several ? QStringLiteral("批量操作") : QStringLiteral("文件详情"));
    m_inspectorCount->setVisible(several);
    m_inspectorCount->setText(QStringLiteral("%1 项").arg(selected.size()));
    const bool busy = m_model.searching() || m_model.movingToTrash();
    // A window that supplies no sheetAvailable function counts as having none of the sheets, and
    // calling an empty function is avoided.
    const auto built = [this](const QString& sheet) { return m_window.sheetAvailable && m_window.sheetAvailable(sheet); };
    if (several) {
        MultiFileDetail::Values values;
        values.files = m_model.selectedFiles();
        values.collections = FileMenu::collectionNames(m_model);
        values.currentCollection = m_model.collection();
        values.canMutate = !busy;
        values.archiveBuilt = built(QStringLiteral("showsArchive"));
        values.createBuilt = built(QStringLiteral("creatingCollection"));
        // Values go in before the page is switched, so the page does not appear with those of an
        // earlier selection.
        m_multiFileDetail->setValues(values);
        m_inspectorPages->setCurrentWidget(m_multiFileDetail);
        return;
    }
    // At most one file is selected from here on. It may still yield no entry, when the browser no
    // longer holds its url; then the empty page below is used.
    if (const std::optional<FileEntry> entry = selectedEntry()) {
        const std::optional<FileEntry>& base = m_window.state().comparisonBase;
        FileDetail::Values values;
        values.entry = *entry;
        values.memberships = collectionMembership(m_model.source(), m_model.albums(), *entry);
        values.match = entry->documentMatch(m_model.query());
        // Compared by url, not by the whole entry, so a file whose other details have changed
        // since it was chosen is still known as the base.
        values.isComparisonBase = base && base->url == entry->url;
        values.comparisonBaseName = base ? std::optional<QString>(base->name()) : std::nullopt;
        values.canArchiveCopy = ArchiveJournal::isDocument(*entry);
        values.archiveCopyBuilt = built(QStringLiteral("archiveCopyEntry"));
        values.compareBuilt = built(QStringLiteral("comparisonTarget"));
        values.canTrash = !busy;
        m_fileDetail->setValues(values);
        m_inspectorPages->setCurrentWidget(m_fileDetail);
        return;
    }
    // The hint about selecting several files appears only when nothing is selected and there are
    // files to select. An empty result, or a selected file that was not found, shows the page
    // without it.
    m_inspectorEmpty->setMessage(selected.isEmpty() && !m_model.matches().isEmpty()
                                     ? std::optional<QString>(QStringLiteral("可多选文件进行批量操作"))
                                     : std::nullopt);
    m_inspectorPages->setCurrentWidget(m_inspectorEmpty);
}

// --- the two keys ---

std::optional<FileEntry> BrowserFace::selectedEntry() const {
    const std::optional<QString> url = m_model.selection();
    const std::optional<InventoryBrowser>& browser = m_model.browser();
    if (!url || !browser) {
        return std::nullopt;
    }
    // The pointer leads to an entry the browser holds, so a copy is returned; callers can keep it
    // while they change the model.
    if (const FileEntry* found = browser->find(*url)) {
        return *found;
    }
    return std::nullopt;
}

void BrowserFace::refreshKeys() {
    // While the search field has the focus, Space and Delete are its own.
    const bool field = m_header->searchFocused();
    // Quick look stays available during a search or a move to the trash, since it only needs one
    // file; the trash key waits for both to end.
    m_quickLook->setEnabled(!field && selectedEntry().has_value());
    m_trash->setEnabled(!field && !m_model.selectedFileIDs().isEmpty() && !m_model.searching() &&
                        !m_model.movingToTrash());
}

// --- scroll position ---

void BrowserFace::rememberAnchor() {
    // Rows that appear and move while a search runs do not move the remembered place.
    if (m_model.searching()) {
        return;
    }
    m_model.setScrollAnchor(m_results->topRow());
}

void BrowserFace::followScrollRequest() {
    const std::optional<BrowserScrollRequest>& request = m_model.scrollRequest();
    // Refreshes happen for many reasons, and the request stays in the model. Comparing ids keeps
    // an old request from pulling the list back after the user has scrolled on, while a new
    // request for the same row still counts.
    if (!request || request->id == m_seenScrollRequest) {
        return;
    }
    m_seenScrollRequest = request->id;
    m_results->scrollToRow(request->anchor);
}

// --- quick look ---

void BrowserFace::preview(const FileEntry& entry) {
    // The recorded availability first; only a file recorded as here is looked at again.
    if (entry.observedAvailability != FileAvailability::local ||
        FileAvailabilityRules::inspect(entry.url) != FileAvailability::local) {
        // Only the error is set. The items and the url stay as they were, so a preview already
        // open is not disturbed by the refusal.
        m_window.change([](WindowState& state) { state.previewError = QStringLiteral("本地原件不可用"); });
        return;
    }
    const QStringList items =
        previewList(m_model.visibleMatches(), FileLayout::fromStored(Settings::shared().fileLayout()), entry);
    // Nothing is opened here; followPreview() does that from the state. List and url are replaced
    // together, so the dialog is given a url that is in its list.
    m_window.change([&items, &entry](WindowState& state) {
        state.previewError.reset();
        state.previewItems = items;
        state.previewURL = entry.url;
    });
}

QStringList BrowserFace::previewList(const QList<FileEntry>& page, FileLayout layout, const FileEntry& entry) {
    QStringList items;
    // For a page of A and C here and B elsewhere, A gives A and C in the layout's order. A file
    // from the shelf that is not on the page gives a list of itself alone.
    for (const FileEntry& file : layout.ordered(page)) {
        if (file.observedAvailability == FileAvailability::local) {
            items.append(file.url);
        }
    }
    if (!items.contains(entry.url)) {
        items = {entry.url};
    }
    return items;
}

// Brings the dialog in line with previewURL: no url closes it, the url already on view leaves it
// alone, and anything else shows the items at that url.
void BrowserFace::followPreview() {
    const WindowState& state = m_window.state();
    if (!state.previewURL) {
        if (m_preview && m_preview->isVisible()) {
            m_preview->close();
        }
        return;
    }
    // Stepping inside the dialog writes its url to the state, and the next refresh comes back
    // here; without this test it would load the same file again. A changed list with an unchanged
    // url is not passed on either.
    if (m_preview && m_preview->isVisible() && m_preview->current() == *state.previewURL) {
        return;
    }
    if (!m_preview) {
        // Made on first use, when window() gives the top-level window the face sits in, then
        // reused. The connections are made only here, so showing the dialog again does not double
        // them.
        m_preview = new FilePreviewDialog(window());
        connect(m_preview, &FilePreviewDialog::currentChanged, this, [this](const QString& url) {
            m_window.change([&url](WindowState& state) { state.previewURL = url; });
        });
        // Closing the dialog by hand must also clear the url, or the next refresh would find it
        // set and open the dialog again.
        connect(m_preview, &FilePreviewDialog::closed, this,
                [this] { m_window.change([](WindowState& state) { state.previewURL.reset(); }); });
    }
    m_preview->showItems(state.previewItems, *state.previewURL);
}

} // namespace veldmark
