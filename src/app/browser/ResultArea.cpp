/*
 * Turns the state of the inventory model into one visible page: a scan, error, missing-folder or
 * results face, and inside the results a file list, tiles or a message. refresh() takes one Facts
 * snapshot, the static functions face, content, noMatch and footer decide from it without touching
 * widgets, and refresh() applies their answers. The pages are built once in the constructor and
 * afterwards switched, filled or hidden. m_face, m_content and m_layout hold the last decision and
 * the position functions read them, so refresh() must follow a model change before those answers
 * fit it.
 */
#include "app/browser/ResultArea.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/InventorySpinner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/InventoryModel.h"
#include "app/model/Settings.h"
#include "engine/core/FileSystem.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

namespace veldmark {

namespace {

// Pixels by which a row's top may lie above the viewport while the row still counts as the top
// one, so a row that is barely cut off stays the anchor.
constexpr double kAnchorTolerance = 12;

KitButton* plainButton(const QString& title, QWidget* parent) {
    return new KitButton(title, std::nullopt, KitButton::Style::bordered, KitButton::ControlSize::regular, parent);
}

KitLabel* label(const QString& text, TextStyle style, const KitColor& color, QWidget* parent,
                std::optional<QFont::Weight> weight = std::nullopt) {
    auto* widget = new KitLabel(parent);
    widget->setFullText(text);
    widget->setColor(color);
    widget->setFontFactory([style, weight] { return TextStyles::font(style, weight); });
    return widget;
}

// A spinner over its label, centred in all the room there is.
QWidget* progress(const QString& text, QWidget* parent, KitButton* below = nullptr) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(12);
    column->addStretch(1);
    auto* spinner = new InventorySpinner(page, 20);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    KitLabel* caption = label(text, TextStyle::callout, InventoryAppearance::secondary, page);
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption, 0, Qt::AlignHCenter);
    if (below) {
        // Takes over a button that was created without a parent, so that the page owns it and
        // deletes it.
        below->setParent(page);
        column->addWidget(below, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    page->setAccessibleName(text);
    return page;
}

InventoryEmptyState* emptyState(const QString& title, const QString& symbol, QWidget* parent) {
    return new InventoryEmptyState(title, symbol, std::nullopt, InventoryAppearance::accent, parent);
}

// Makes an empty container without margins that starts hidden, so it takes no room in the column
// until it is filled and shown.
QWidget* hiddenSlot(const QString& name, QWidget* parent) {
    auto* slot = new QWidget(parent);
    slot->setObjectName(name);
    auto* column = new QVBoxLayout(slot);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    slot->hide();
    return slot;
}

} // namespace

// --- the choices ---

ResultArea::Facts ResultArea::Facts::of(const InventoryModel& model) {
    // Copies what the choices need out of the model, so they can be worked out from plain values.
    // Source and snapshot are optional; without a snapshot the two counts taken from it are 0, and
    // without a source the pause flag is false.
    Facts facts;
    const std::optional<InventorySource> source = model.source();
    const std::optional<FileInventory> snapshot = model.inventory();
    facts.hasSource = source.has_value();
    facts.storeOpen = model.store() != nullptr;
    // Compares ids only, which would also hold if neither were set; face() therefore asks
    // isScanning as well.
    facts.scanningThisSource = model.scanningID() == model.sourceID();
    facts.isScanning = model.isScanning();
    facts.hasInventory = snapshot.has_value();
    facts.errorMessage = model.errorMessage();
    facts.scanPaused = source && source->scanPaused == true;
    facts.scannedAt = source ? source->scannedAt : std::nullopt;
    facts.browsingFolder = model.browsingFolder();
    facts.folderLoaded = model.folderLoaded();
    facts.folderError = model.folderError();
    facts.searching = model.searching();
    facts.matchCount = model.matches().size();
    facts.subfolderCount = model.subfolders().size();
    facts.entryCount = snapshot ? snapshot->entries().size() : 0;
    facts.issueCount = snapshot ? snapshot->issues.size() : 0;
    facts.page = model.page();
    facts.pageCount = model.pageCount();
    const QString& collection = model.collection();
    if (!collection.isEmpty() && source && source->collections) {
        const auto found = source->collections->constFind(collection);
        // True only for a collection that the source lists and that holds nothing. The end test
        // comes first, because a name the source does not list gives an iterator that must not be
        // dereferenced.
        facts.emptyCollection = found != source->collections->constEnd() && found->isEmpty();
    }
    // Gathers the constraints that clearSearch() resets; the collection is kept apart since
    // clearSearch() leaves it set. A query inside a collection makes filtered true and
    // onlyCollection false; a collection alone makes both true.
    const bool others = !model.query().isEmpty() || !model.fileType().isEmpty() || !model.location().isEmpty() ||
                        !model.project().isEmpty() || model.fileFilters().hasConstraints();
    facts.filtered = others || !collection.isEmpty();
    facts.onlyCollection = !others && !collection.isEmpty();
    facts.movingToTrash = model.movingToTrash();
    facts.indexingDocuments = model.indexingDocuments();
    return facts;
}

ResultArea::Face ResultArea::face(const Facts& facts) {
    // The order of the tests is the priority. A running scan takes the whole area only while there
    // is no inventory; a rescan over an older inventory falls through to the tests below.
    if (facts.scanningThisSource && facts.isScanning && !facts.hasInventory) {
        return Face::scanning;
    }
    // Stands before the inventory test, so an error replaces results that are still loaded.
    if (facts.errorMessage) {
        return Face::unavailable;
    }
    if (facts.hasInventory) {
        return Face::results;
    }
    if (!facts.hasSource) {
        return Face::noFolder;
    }
    // A source without an inventory; refresh() splits this case into paused and never scanned by
    // facts.scanPaused.
    return Face::notScanned;
}

ResultArea::Content ResultArea::content(const Facts& facts) {
    if (facts.browsingFolder && facts.folderError) {
        return Content::folderError;
    }
    if (!facts.browsingFolder || facts.folderLoaded) {
        // Matches come before the searching test, so rows stay on screen while a new search runs
        // and the searching page appears just when there are none. Zero matches during a search
        // give searching even on a level that has child folders.
        if (facts.matchCount > 0) {
            return Content::files;
        }
        if (facts.searching) {
            return Content::searching;
        }
        // A level with child folders and no files shows its folder rows.
        if (facts.browsingFolder && facts.subfolderCount > 0) {
            return Content::files;
        }
        return Content::noMatch;
    }
    // Reached only while browsing a folder that is not loaded, whatever matchCount says. Without a
    // scan of this source the user gets a page with a button to start one.
    return facts.scanningThisSource ? Content::loading : Content::notLoaded;
}

ResultArea::NoMatch ResultArea::noMatch(const Facts& facts) {
    // Must be tested first: an empty collection also sets filtered, and would otherwise get the
    // page for search and filters, which cannot be cleared to reveal any file in it.
    if (facts.emptyCollection) {
        return NoMatch::emptyCollection;
    }
    return facts.filtered ? NoMatch::filtered : NoMatch::plain;
}

ResultArea::Footer ResultArea::footer(const Facts& facts) {
    Footer footer;
    if (facts.browsingFolder) {
        footer.count = QStringLiteral("本层 %1 个子目录 · %2 个文件").arg(facts.subfolderCount).arg(facts.matchCount);
    } else {
        footer.count = QStringLiteral("%1 / %2 个已加载文件").arg(facts.matchCount).arg(facts.entryCount);
    }
    footer.trashActivity = facts.movingToTrash;
    footer.pageControls = facts.pageCount > 1;
    // page counts from 0 and is shown from 1: page 2 of 3 reads 3 / 3, and there nextEnabled is
    // false because 2 + 1 equals 3. Both directions are off during a search, so nobody turns pages
    // that are being worked out again.
    footer.pageText = QStringLiteral("%1 / %2 页").arg(facts.page + 1).arg(facts.pageCount);
    footer.previousEnabled = facts.page > 0 && !facts.searching;
    footer.nextEnabled = facts.page + 1 != facts.pageCount && !facts.searching;
    if (facts.scanningThisSource) {
        footer.scanControl = ScanControl::pause;
    } else if (facts.scanPaused) {
        footer.scanControl = ScanControl::resume;
    }
    footer.indexing = facts.scanningThisSource && facts.indexingDocuments;
    footer.activity = facts.scanningThisSource || facts.searching;
    // Tests scannedAt itself, so refreshFooter() can dereference it whenever scanTime is true. The
    // time gives way to page controls, a running scan and the count of unread items.
    footer.scanTime = facts.scannedAt && facts.pageCount <= 1 && !facts.isScanning && facts.issueCount == 0;
    if (facts.issueCount > 0) {
        footer.issues = QStringLiteral("%1 项未能读取").arg(facts.issueCount);
    }
    return footer;
}

std::optional<QString> ResultArea::scrollAnchor(const BrowserRowPositions& positions) {
    // Picks the smallest top that lies no more than kAnchorTolerance above the viewport. For tops
    // of -30, -5 and 20 the first is skipped and -5 wins; with just -30 and 20 the row at 20 does.
    // Without a candidate the result is empty.
    std::optional<QString> anchor;
    double best = 0;
    for (auto it = positions.value.constBegin(); it != positions.value.constEnd(); ++it) {
        // The !anchor test admits the first candidate: best starts at 0, and a comparison with
        // that alone would reject every row below the top edge.
        if (it.value() >= -kAnchorTolerance && (!anchor || it.value() < best)) {
            anchor = it.key();
            best = it.value();
        }
    }
    return anchor;
}

// --- building ---

ResultArea::ResultArea(InventoryModel& model, BrowserWindow window, Workspace& workspace, QWidget* parent,
                       ThumbnailService* thumbnails)
    : QWidget(parent), m_model(model), m_window(std::move(window)), m_workspace(workspace), m_thumbnails(thumbnails) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_faces = new QStackedWidget(this);
    m_faces->setObjectName(kFacesName);
    column->addWidget(m_faces);
    // A single-shot timer of 0 ms gathers the scroll and row signals of one pass through the event
    // loop into one positionsChanged. It has to exist before buildFaces(), which connects signals
    // to it.
    m_positions = new QTimer(this);
    m_positions->setSingleShot(true);
    m_positions->setInterval(0);
    connect(m_positions, &QTimer::timeout, this, &ResultArea::positionsChanged);
    buildFaces();
    // Passes a selection change straight to the tiles, without the cost of a full refresh().
    connect(&m_model, &InventoryModel::selectionChanged, this, [this] {
        if (m_mosaic) {
            m_mosaic->selectionChanged();
        }
    });
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == Settings::kFileLayout) {
            refresh();
        }
    });
    // Comes last, since it switches among the pages that buildFaces() has just made and reads the
    // stored layout, which the tiles were built without.
    refresh();
}

void ResultArea::buildFaces() {
    // Created without a parent because its page does not exist yet; progress() gives it one.
    auto* pause = plainButton(QStringLiteral("暂停扫描"), nullptr);
    pause->setObjectName(kPauseScanName);
    connect(pause, &QAbstractButton::clicked, this, [this] { m_model.pauseScan(); });
    m_scanningFace = progress(QStringLiteral("正在扫描目录…"), m_faces, pause);
    m_faces->addWidget(m_scanningFace);

    const auto rescanButton = [this](const QString& title, QWidget* parent) {
        KitButton* button = plainButton(title, parent);
        connect(button, &QAbstractButton::clicked, this, [this] {
            // The id is read at the click, not when the button is built, so the button acts on
            // whichever source is current then and does nothing without one.
            if (const std::optional<QUuid> id = m_model.sourceID()) {
                m_model.startScan(*id);
            }
        });
        return button;
    };

    m_unavailableFace = new InventoryEmptyState(QStringLiteral("目录不可用"), QStringLiteral("exclamationmark.triangle"),
                                                std::nullopt, InventoryAppearance::accent, m_faces);
    m_unavailableFace->addControl(rescanButton(QStringLiteral("重新扫描"), m_unavailableFace));
    m_faces->addWidget(m_unavailableFace);

    // Must precede the content states below, as buildResults() creates m_contents, the stack they
    // are added to, and m_files, which becomes one of its pages here.
    m_resultsFace = buildResults();
    m_faces->addWidget(m_resultsFace);

    m_noFolderFace = emptyState(QStringLiteral("选择要扫描的目录"), QStringLiteral("folder.badge.plus"), m_faces);
    m_chooseFolder = new KitButton(QStringLiteral("选取目录…"), QStringLiteral("plus"), KitButton::Style::prominent,
                                   KitButton::ControlSize::regular, m_noFolderFace);
    m_chooseFolder->setObjectName(kChooseFolderName);
    connect(m_chooseFolder, &QAbstractButton::clicked, this, [this] { m_window.chooseDirectory(); });
    m_noFolderFace->addControl(m_chooseFolder);
    m_faces->addWidget(m_noFolderFace);

    // Starting a scan also lifts the pause.
    m_pausedFace = emptyState(QStringLiteral("扫描已暂停"), QStringLiteral("folder"), m_faces);
    m_pausedFace->addControl(rescanButton(QStringLiteral("继续扫描"), m_pausedFace));
    m_faces->addWidget(m_pausedFace);
    m_neverScannedFace = emptyState(QStringLiteral("目录尚无扫描记录"), QStringLiteral("folder"), m_faces);
    m_neverScannedFace->addControl(rescanButton(QStringLiteral("重新扫描"), m_neverScannedFace));
    m_faces->addWidget(m_neverScannedFace);

    // Content states inside the results.
    m_folderErrorState = new InventoryEmptyState(QStringLiteral("无法加载此目录"),
                                                 QStringLiteral("exclamationmark.triangle"), std::nullopt,
                                                 InventoryAppearance::accent, m_contents);
    m_folderErrorState->addControl(rescanButton(QStringLiteral("重新扫描本层"), m_folderErrorState));
    m_contents->addWidget(m_folderErrorState);
    m_contents->addWidget(m_files);
    m_searchingState = progress(QStringLiteral("正在查找文件…"), m_contents);
    m_contents->addWidget(m_searchingState);

    m_emptyCollectionState = emptyState(QStringLiteral("合集暂无文件"), QStringLiteral("folder"), m_contents);
    KitButton* back = plainButton(QStringLiteral("返回文件清单"), m_emptyCollectionState);
    connect(back, &QAbstractButton::clicked, this, [this] { m_window.openCollection(QString()); });
    m_emptyCollectionState->addControl(back);
    m_contents->addWidget(m_emptyCollectionState);

    m_filteredState = emptyState(QStringLiteral("没有匹配的文件"), QStringLiteral("magnifyingglass"), m_contents);
    KitButton* clear = plainButton(QStringLiteral("清除搜索和筛选"), m_filteredState);
    connect(clear, &QAbstractButton::clicked, this, &ResultArea::clearSearch);
    m_filteredState->addControl(clear);
    // With nothing but the collection set, clearing would change nothing: leaving the collection is the way out.
    m_leaveCollection = plainButton(QStringLiteral("返回文件清单"), m_filteredState);
    connect(m_leaveCollection, &QAbstractButton::clicked, this, [this] { m_window.openCollection(QString()); });
    m_filteredState->addControl(m_leaveCollection);
    m_contents->addWidget(m_filteredState);

    m_plainState = emptyState(QStringLiteral("目录中没有可列出的文件"), QStringLiteral("folder"), m_contents);
    m_contents->addWidget(m_plainState);
    m_loadingState = progress(QStringLiteral("正在加载此目录…"), m_contents);
    m_contents->addWidget(m_loadingState);
    m_notLoadedState = emptyState(QStringLiteral("此目录尚未加载"), QStringLiteral("folder"), m_contents);
    m_notLoadedState->addControl(rescanButton(QStringLiteral("加载目录"), m_notLoadedState));
    m_contents->addWidget(m_notLoadedState);
}

// The order of the addWidget calls is the order on screen, from the filter slot down to the
// footer. Only the contents get a stretch factor, so they take the height that the bars and
// banners leave.
QWidget* ResultArea::buildResults() {
    auto* results = new QWidget(m_faces);
    auto* column = new QVBoxLayout(results);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_filterBarSlot = hiddenSlot(kFilterBarSlotName, results);
    column->addWidget(m_filterBarSlot);

    // The comparison bar.
    m_comparisonDivider = new KitDivider(Qt::Horizontal, results);
    column->addWidget(m_comparisonDivider);
    m_comparisonBar = new KitBackdrop(InventoryAppearance::info.opacity(0.08), results);
    m_comparisonBar->setObjectName(kComparisonBarName);
    auto* bar = new QHBoxLayout(m_comparisonBar);
    bar->setContentsMargins(16, 7, 16, 7);
    bar->setSpacing(8);
    bar->addWidget(new InventoryStatusPill(QStringLiteral("对比基准"), QStringLiteral("pin.fill"),
                                           InventoryAppearance::info, m_comparisonBar));
    m_comparisonName = label(QString(), TextStyle::callout, InventoryAppearance::primary, m_comparisonBar, QFont::Medium);
    m_comparisonName->setElideMode(Qt::ElideMiddle);
    bar->addWidget(m_comparisonName);
    KitLabel* hint = label(QStringLiteral("选择另一份文件即可在详情栏或右键菜单发起对比"), TextStyle::caption,
                           InventoryAppearance::secondary, m_comparisonBar);
    bar->addWidget(hint, 1);
    bar->addSpacing(4);
    auto* locate = new KitButton(QStringLiteral("定位基准"), QStringLiteral("arrow.right.circle"),
                                 KitButton::Style::borderless, KitButton::ControlSize::small, m_comparisonBar);
    locate->setObjectName(kLocateBaseName);
    locate->setTint(InventoryAppearance::info);
    connect(locate, &QAbstractButton::clicked, this, [this] {
        // Takes a copy rather than a reference, so the entry stays intact if the calls below lead
        // to a change of the window state.
        const std::optional<FileEntry> base = m_window.state().comparisonBase;
        if (!base) {
            return;
        }
        // The position is remembered before showFolder() leaves the present view; afterwards it
        // would belong to the new folder. The selection is set once the base's own folder is the
        // one being shown.
        m_model.rememberPosition();
        m_model.showFolder(FileSystem::parentPath(base->relativePath));
        m_model.setSelection(base->url);
        m_model.updateSearch(false, true);
    });
    bar->addWidget(locate);
    auto* clearBase = new KitButton(QStringLiteral("清除"), QStringLiteral("xmark.circle.fill"),
                                    KitButton::Style::borderless, KitButton::ControlSize::small, m_comparisonBar);
    clearBase->setObjectName(kClearBaseName);
    clearBase->setSymbolOnly(true);
    clearBase->setTint(InventoryAppearance::secondary);
    clearBase->setToolTip(QStringLiteral("清除对比基准"));
    connect(clearBase, &QAbstractButton::clicked, this,
            [this] { m_window.change([](WindowState& state) { state.comparisonBase.reset(); }); });
    bar->addWidget(clearBase);
    column->addWidget(m_comparisonBar);

    column->addWidget(new KitDivider(Qt::Horizontal, results));

    m_contents = new QStackedWidget(results);
    m_contents->setObjectName(kContentName);
    m_files = new QStackedWidget(m_contents);
    m_list = new FileList(m_model, m_window, m_workspace, false, m_files);
    m_files->addWidget(m_list);
    m_tiles = new QWidget(m_files);
    m_tiles->setObjectName(kTilesName);
    auto* tiles = new QVBoxLayout(m_tiles);
    tiles->setContentsMargins(14, 14, 14, 14);
    tiles->setSpacing(8);
    m_folders = new FileList(m_model, m_window, m_workspace, true, m_tiles);
    tiles->addWidget(m_folders);
    // Starts with an empty selection binding; refreshFiles() supplies the real one together with
    // the files.
    m_mosaic = new FileMosaic(
        m_layout, {}, FileMosaic::SelectionBinding{}, [this](const FileEntry& entry) { return m_model.dragPayload(entry); },
        [this] { return m_model.selectedFiles(); },
        [this](QMenu& menu, const QList<FileEntry>& files) {
            // Looks up m_menuBuilder when the callback runs, so a builder set after construction
            // is used, and without one the menu is left as it came.
            if (m_menuBuilder) {
                m_menuBuilder(menu, files);
            }
        },
        m_tiles, m_thumbnails);
    tiles->addWidget(m_mosaic, 1);
    m_files->addWidget(m_tiles);
    for (FileList* view : {m_list, m_folders}) {
        connect(view, &FileList::positionsChanged, m_positions, qOverload<>(&QTimer::start));
    }
    column->addWidget(m_contents, 1);

    m_selectionBarSlot = hiddenSlot(kSelectionBarSlotName, results);
    column->addWidget(m_selectionBarSlot);

    // The callback clears the message in the model rather than hiding the widget, because
    // refreshBanners() shows the banner for as long as the message is set. The two banners below
    // follow the same pattern.
    m_libraryBanner = new InventoryStatusBanner(InventoryStatusBanner::Kind::info, QString(),
                                                [this] { m_model.clearLibraryMessage(); }, results);
    m_libraryBanner->setObjectName(kLibraryBannerName);
    column->addWidget(m_libraryBanner);
    m_previewBanner = new InventoryStatusBanner(
        InventoryStatusBanner::Kind::warning, QString(),
        [this] { m_window.change([](WindowState& state) { state.previewError.reset(); }); }, results);
    m_previewBanner->setObjectName(kPreviewBannerName);
    column->addWidget(m_previewBanner);
    m_trashBanner = new InventoryStatusBanner(InventoryStatusBanner::Kind::success, QString(),
                                              [this] { m_model.clearTrashStatus(); }, results);
    m_trashBanner->setObjectName(kTrashBannerName);
    column->addWidget(m_trashBanner);

    column->addWidget(new KitDivider(Qt::Horizontal, results));
    column->addWidget(buildFooter(results));
    return results;
}

QWidget* ResultArea::buildFooter(QWidget* parent) {
    auto* footer = new KitBackdrop(InventoryAppearance::panel, parent);
    footer->setObjectName(kFooterName);
    footer->setMinimumHeight(36);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    m_count = label(QString(), TextStyle::caption, InventoryAppearance::secondary, footer);
    m_count->setObjectName(kCountName);
    // Replaces the font factory set by label() with one for equal-width digits, so the text keeps
    // steady as its numbers change.
    m_count->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption)); });
    row->addWidget(m_count);
    row->addStretch(1);

    m_trashSpinner = new InventorySpinner(footer, 12);
    m_trashSpinner->setAccessibleName(QStringLiteral("正在移到回收站"));
    row->addWidget(m_trashSpinner);

    m_pages = new QWidget(footer);
    auto* pages = new QHBoxLayout(m_pages);
    pages->setContentsMargins(0, 0, 0, 0);
    pages->setSpacing(4);
    // step is the page offset handed to changePage(): -1 goes back and 1 forward. The limits are
    // not checked here; refreshFooter() disables a button at its end of the range.
    const auto pageButton = [this](const QString& name, const QString& title, const QString& symbol, int step) {
        auto* button = new KitButton(title, symbol, KitButton::Style::borderless, KitButton::ControlSize::small, m_pages);
        button->setObjectName(name);
        button->setSymbolOnly(true);
        button->setTint(InventoryAppearance::secondary);
        connect(button, &QAbstractButton::clicked, this, [this, step] { m_model.changePage(step); });
        return button;
    };
    m_previousPage = pageButton(kPreviousPageName, QStringLiteral("上一页"), QStringLiteral("chevron.left"), -1);
    pages->addWidget(m_previousPage);
    m_pageText = label(QString(), TextStyle::caption, InventoryAppearance::secondary, m_pages);
    m_pageText->setObjectName(kPageTextName);
    m_pageText->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption)); });
    pages->addWidget(m_pageText);
    m_nextPage = pageButton(kNextPageName, QStringLiteral("下一页"), QStringLiteral("chevron.right"), 1);
    pages->addWidget(m_nextPage);
    row->addWidget(m_pages);

    m_pauseButton = new KitButton(QStringLiteral("暂停扫描"), QStringLiteral("pause.circle"),
                                  KitButton::Style::borderless, KitButton::ControlSize::small, footer);
    m_pauseButton->setObjectName(kFooterScanName);
    m_pauseButton->setSymbolOnly(true);
    m_pauseButton->setTint(InventoryAppearance::secondary);
    connect(m_pauseButton, &QAbstractButton::clicked, this, [this] { m_model.pauseScan(); });
    row->addWidget(m_pauseButton);
    m_resumeButton = new KitButton(QStringLiteral("继续扫描"), QStringLiteral("play.circle"),
                                   KitButton::Style::borderless, KitButton::ControlSize::small, footer);
    // Shares its object name with the pause button: the two act as one control with two states,
    // and refreshFooter() shows at most one of them.
    m_resumeButton->setObjectName(kFooterScanName);
    m_resumeButton->setSymbolOnly(true);
    m_resumeButton->setTint(InventoryAppearance::secondary);
    connect(m_resumeButton, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<QUuid> id = m_model.sourceID()) {
            m_model.startScan(*id);
        }
    });
    row->addWidget(m_resumeButton);

    m_indexing = new QWidget(footer);
    auto* indexing = new QHBoxLayout(m_indexing);
    indexing->setContentsMargins(0, 0, 0, 0);
    indexing->setSpacing(4);
    indexing->addWidget(new KitSymbolView(QStringLiteral("text.magnifyingglass"), InventoryAppearance::info,
                                          SymbolTable::sideForFontSize(10.5), m_indexing));
    indexing->addWidget(label(QStringLiteral("正在索引正文"), TextStyle::caption, InventoryAppearance::info, m_indexing));
    row->addWidget(m_indexing);

    m_activity = new InventorySpinner(footer, 12);
    row->addWidget(m_activity);

    m_scanTime = new QWidget(footer);
    m_scanTime->setObjectName(kScanTimeName);
    auto* time = new QHBoxLayout(m_scanTime);
    time->setContentsMargins(0, 0, 0, 0);
    time->setSpacing(4);
    time->addWidget(new KitSymbolView(QStringLiteral("clock"), InventoryAppearance::secondary,
                                      SymbolTable::sideForFontSize(10.5), m_scanTime));
    m_scanTimeText = label(QString(), TextStyle::caption, InventoryAppearance::secondary, m_scanTime);
    time->addWidget(m_scanTimeText);
    row->addWidget(m_scanTime);

    auto* issues = new QToolButton(footer);
    issues->setObjectName(kIssuesName);
    issues->setAutoRaise(true);
    issues->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto* issuesRow = new QHBoxLayout(issues);
    issuesRow->setContentsMargins(0, 0, 0, 0);
    m_issuesPill = new InventoryStatusPill(QString(), QStringLiteral("exclamationmark.triangle"),
                                           InventoryAppearance::warning, issues);
    // The pill lies over the tool button and would catch the click; being transparent to the
    // mouse, it lets the press reach the button beneath.
    m_issuesPill->setAttribute(Qt::WA_TransparentForMouseEvents);
    issuesRow->addWidget(m_issuesPill);
    connect(issues, &QAbstractButton::clicked, this, [this] { m_model.setShowsIssues(true); });
    m_issues = issues;
    row->addWidget(issues);
    return footer;
}

// --- following the model ---

void ResultArea::refresh() {
    const Facts facts = Facts::of(m_model);
    // Read again on each refresh and before refreshFiles(), which branches on m_layout.
    m_layout = FileLayout::fromStored(Settings::shared().fileLayout());
    m_face = face(facts);
    switch (m_face) {
    case Face::scanning:
        m_faces->setCurrentWidget(m_scanningFace);
        break;
    case Face::unavailable:
        m_unavailableFace->setMessage(facts.errorMessage);
        m_faces->setCurrentWidget(m_unavailableFace);
        break;
    case Face::results:
        m_faces->setCurrentWidget(m_resultsFace);
        break;
    case Face::noFolder:
        m_chooseFolder->setEnabled(facts.storeOpen);
        m_faces->setCurrentWidget(m_noFolderFace);
        break;
    case Face::notScanned:
        m_faces->setCurrentWidget(facts.scanPaused ? m_pausedFace : m_neverScannedFace);
        break;
    }
    // The other faces cover the whole area, so the bars and footer inside the results are left as
    // they were. m_content keeps its earlier value here, which is why the functions that read it
    // test m_face first.
    if (m_face != Face::results) {
        return;
    }
    m_content = content(facts);
    switch (m_content) {
    case Content::folderError:
        m_folderErrorState->setMessage(facts.folderError);
        m_contents->setCurrentWidget(m_folderErrorState);
        break;
    case Content::files:
        refreshFiles(facts);
        m_contents->setCurrentWidget(m_files);
        break;
    case Content::searching:
        m_contents->setCurrentWidget(m_searchingState);
        break;
    case Content::noMatch:
        switch (noMatch(facts)) {
        case NoMatch::emptyCollection:
            m_contents->setCurrentWidget(m_emptyCollectionState);
            break;
        case NoMatch::filtered:
            m_leaveCollection->setVisible(facts.onlyCollection);
            m_contents->setCurrentWidget(m_filteredState);
            break;
        case NoMatch::plain:
            m_contents->setCurrentWidget(m_plainState);
            break;
        }
        break;
    case Content::loading:
        m_contents->setCurrentWidget(m_loadingState);
        break;
    case Content::notLoaded:
        m_contents->setCurrentWidget(m_notLoadedState);
        break;
    }
    refreshComparison();
    refreshBanners();
    refreshFooter(facts);
}

// Gives the reason for an empty page, or no value when another page is up. m_face and m_content
// come from the last refresh() while the reason is worked out from the model as it is now, so call
// it after a refresh.
std::optional<ResultArea::NoMatch> ResultArea::shownNoMatch() const {
    if (m_face != Face::results || m_content != Content::noMatch) {
        return std::nullopt;
    }
    return noMatch(Facts::of(m_model));
}

void ResultArea::refreshFiles(const Facts& facts) {
    // The list layout needs only its own refresh. The other layouts go on to show folder rows
    // above the tiles, and refill the tiles only when something they depend on has changed.
    if (m_layout == FileLayout::list) {
        m_list->refresh();
        m_files->setCurrentWidget(m_list);
        return;
    }
    m_folders->refresh();
    const int folderRows = m_folders->rows()->rowCount();
    m_folders->setVisible(folderRows > 0);
    if (folderRows > 0) {
        // Height of all the rows, with the first as the measure, plus 4 pixels. The cap is 40% of
        // this widget's height but at least 80: at a height of 500 it is 200, so five rows of 24
        // get 124, while twenty rows, needing 484, are held to 200.
        const int natural = m_folders->sizeHintForRow(0) * folderRows + 4;
        m_folders->setFixedHeight(std::min(natural, std::max(80, int(height() * 0.4))));
    }

    const QList<FileEntry> ordered = m_layout.ordered(m_model.visibleMatches());
    QStringList urls;
    urls.reserve(ordered.size());
    for (const FileEntry& file : ordered) {
        urls.append(file.url);
    }
    // Another page number or source counts as a new page even if the urls are the same, because
    // the selection binding belongs to a page and the view has to start at its top.
    const bool newPage = m_tilePage != facts.page || m_tileSource != m_model.sourceID();
    // Skips the refill while layout, urls, page and source are unchanged, which leaves the tiles
    // and their scroll position alone. An unset m_tileBinding marks the first run, when even an
    // empty page needs its binding.
    if (m_mosaic->fileLayout() != m_layout || urls != m_tileURLs || newPage || !m_tileBinding) {
        m_tileURLs = urls;
        m_tilePage = facts.page;
        m_tileSource = m_model.sourceID();
        m_tileBinding = m_model.pageSelection();
        // Copied out of the member so that both lambdas hold their own binding; replacing
        // m_tileBinding for a later page does not alter a lambda already handed out.
        const InventoryModel::PageSelection binding = *m_tileBinding;
        m_mosaic->setSelection(FileMosaic::SelectionBinding{[binding] { return binding.value(); },
                                                            [binding](const QSet<QString>& value) {
                                                                binding.setValue(value);
                                                            }});
        if (m_mosaic->fileLayout() != m_layout) {
            m_mosaic->setFileLayout(m_layout);
        }
        m_mosaic->setFiles(ordered);
        if (QAbstractItemView* view = m_mosaic->fileView()) {
            // Only a new page is sent to the top; a changed set of files on the same page is not
            // moved here.
            if (newPage) {
                view->verticalScrollBar()->setValue(0);
            }
            // qOverload<>() drops the scroll value, which start(int) would take as the timer's
            // interval. UniqueConnection keeps refills of the same view from adding further
            // connections; it works here because the slot is a member function, not a lambda.
            connect(view->verticalScrollBar(), &QScrollBar::valueChanged, m_positions, qOverload<>(&QTimer::start),
                    Qt::UniqueConnection);
        }
        // New tiles can change the top row without the scroll bar moving, so the report is
        // requested directly.
        m_positions->start();
    }
    // No clicks, selection or keys against a page that is about to be replaced.
    m_tiles->setEnabled(!facts.searching);
    m_files->setCurrentWidget(m_tiles);
}

void ResultArea::refreshComparison() {
    const std::optional<FileEntry>& base = m_window.state().comparisonBase;
    m_comparisonBar->setVisible(base.has_value());
    m_comparisonDivider->setVisible(base.has_value());
    if (base) {
        m_comparisonName->setFullText(base->name());
    }
}

void ResultArea::refreshBanners() {
    // Sets the text only when there is one but sets the visibility either way, so a cleared
    // message takes its banner away at the next refresh.
    const auto show = [](InventoryStatusBanner* banner, const std::optional<QString>& text) {
        if (text) {
            banner->setMessage(*text);
        }
        banner->setVisible(text.has_value());
    };
    show(m_libraryBanner, m_model.libraryMessage());
    show(m_previewBanner, m_window.state().previewError);
    show(m_trashBanner, m_model.trashStatus());
}

void ResultArea::refreshFooter(const Facts& facts) {
    // The qualifier is needed: the variable is already in scope in its own initializer, where its
    // name hides the function.
    const Footer footer = ResultArea::footer(facts);
    m_count->setFullText(footer.count);
    m_trashSpinner->setVisible(footer.trashActivity);
    m_pages->setVisible(footer.pageControls);
    m_pageText->setFullText(footer.pageText);
    m_previousPage->setEnabled(footer.previousEnabled);
    m_nextPage->setEnabled(footer.nextEnabled);
    m_pauseButton->setVisible(footer.scanControl == ScanControl::pause);
    m_resumeButton->setVisible(footer.scanControl == ScanControl::resume);
    m_indexing->setVisible(footer.indexing);
    m_activity->setVisible(footer.activity);
    m_scanTime->setVisible(footer.scanTime);
    if (footer.scanTime) {
        // The dereference relies on footer(), which sets scanTime only when scannedAt has a value.
        const QString when = Formatting::dateTime(*facts.scannedAt);
        m_scanTimeText->setFullText(when);
        m_scanTime->setToolTip(QStringLiteral("扫描于 ") + when);
    }
    m_issues->setVisible(footer.issues.has_value());
    if (footer.issues) {
        m_issuesPill->setText(*footer.issues);
        m_issues->setAccessibleName(*footer.issues);
    }
}

// --- rows and positions ---

void ResultArea::setMenuBuilder(FileList::MenuBuilder builder) {
    // The tiles reach the builder through m_menuBuilder at the time a menu is filled, while the
    // list is handed it directly, so both have to be set here.
    m_menuBuilder = builder;
    m_list->setMenuBuilder(builder);
}

// Returns null unless the files page is the one chosen by the last refresh(), so callers must
// check the result. The cast gives both branches of the conditional one type.
QAbstractItemView* ResultArea::filesView() const {
    if (m_face != Face::results || m_content != Content::files) {
        return nullptr;
    }
    return m_layout == FileLayout::list ? static_cast<QAbstractItemView*>(m_list) : m_mosaic->fileView();
}

std::optional<QString> ResultArea::topRow() const {
    if (m_face != Face::results || m_content != Content::files) {
        return std::nullopt;
    }
    BrowserRowPositions positions;
    if (m_layout == FileLayout::list) {
        // Only the rows at the top of the viewport can be the anchor: the one there and the one under it.
        const int rowCount = m_list->rows()->rowCount();
        QModelIndex top = m_list->indexAt(QPoint(m_list->viewport()->width() / 2, 0));
        // The pixel at the very edge may not hit a row, so up to seven more below it are tried. If
        // none does, the search starts at row 0.
        for (int y = 1; !top.isValid() && y < 8; ++y) {
            top = m_list->indexAt(QPoint(m_list->viewport()->width() / 2, y));
        }
        const int first = top.isValid() ? top.row() : 0;
        // Two rows are enough: with row 5 at -20, past the tolerance of 12, row 6 at 4 becomes the
        // anchor, while with row 5 at -10 it stays row 5. min() covers a list that ends at the
        // first row, and an empty list leaves nothing to pick.
        for (int row = first; row < std::min(rowCount, first + 2); ++row) {
            positions.value.insert(m_list->rows()->url(row), m_list->visualRect(m_list->rows()->index(row)).top());
        }
        return scrollAnchor(positions);
    }
    const QAbstractItemView* view = m_mosaic->fileView();
    if (!view) {
        return std::nullopt;
    }
    // Tiles report their top edge in the view's own viewport; the child folders above do not scroll with them.
    const int origin = view->viewport()->mapTo(m_mosaic, QPoint(0, 0)).y();
    for (const FileEntry& file : m_mosaic->files()) {
        if (const std::optional<QRect> cell = m_mosaic->cellRect(file.url)) {
            // With the viewport 10 pixels below the top of the mosaic, a cell at 4 becomes -6,
            // which is measured like the list's rows and so fits the same tolerance.
            positions.value.insert(file.url, cell->top() - origin);
        }
    }
    return scrollAnchor(positions);
}

// Takes a url such as topRow() returns. m_layout picks the view to scroll, so after a change of
// layout refresh() has to run first.
void ResultArea::scrollToRow(const QString& url) {
    if (m_layout == FileLayout::list) {
        m_list->scrollToRow(url);
    } else {
        m_mosaic->scrollToCell(url);
    }
}

// Resets the same five constraints that Facts::of() gathers in others. One added there has to be
// added here too, or the filtered page would offer a button that leaves it in place. The
// collection stays as it is.
void ResultArea::clearSearch() {
    m_model.setQuery(QString());
    m_model.setFileType(QString());
    m_model.setLocation(QString());
    m_model.setProject(QString());
    m_model.setFileFilters(InventoryFileFilters{});
}

} // namespace veldmark
