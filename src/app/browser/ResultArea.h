// The browser's results under the header: which face shows (scanning, folder unavailable, the results, no folder
// yet, not scanned), and in the results the place of the filter bar, the comparison bar, the files in the chosen
// layout with their empty states, the place of the selection bar, the three banners and the footer with counts,
// pages and activity. It keeps no state: the choices are pure functions of the model's facts.
// Thread rules: main thread only.
#pragma once

#include "app/browser/BrowserWindow.h"
#include "app/browser/FileList.h"
#include "app/kit/FileLayout.h"
#include "app/kit/FileMosaic.h"
#include "engine/core/Date.h"
#include "engine/navigation/BrowserNavigation.h"

#include <QUuid>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;
class QStackedWidget;
class QTimer;

namespace veldmark {

class InventoryEmptyState;
class InventoryModel;
class InventoryStatusBanner;
class InventoryStatusPill;
class InventorySpinner;
class KitButton;
class KitLabel;
class ThumbnailService;
class Workspace;

class ResultArea : public QWidget {
    Q_OBJECT
public:
    // What the choices below read of the model, gathered once.
    struct Facts {
        bool hasSource = false;
        bool storeOpen = false;
        bool scanningThisSource = false; // scanningID equals sourceID (two absent values count as equal)
        bool isScanning = false;
        bool hasInventory = false;
        std::optional<QString> errorMessage;
        bool scanPaused = false;
        std::optional<Date> scannedAt;
        bool browsingFolder = false;
        bool folderLoaded = false;
        std::optional<QString> folderError;
        bool searching = false;
        qsizetype matchCount = 0;
        qsizetype subfolderCount = 0;
        qsizetype entryCount = 0;
        qsizetype issueCount = 0;
        int page = 0;
        int pageCount = 0;
        bool emptyCollection = false; // the open collection's name is stored with no member
        bool filtered = false;        // a search text (untrimmed), a facet, the collection or a filter is set
        bool onlyCollection = false;  // the open collection is the only thing set
        bool movingToTrash = false;
        bool indexingDocuments = false;

        static Facts of(const InventoryModel& model);
    };

    enum class Face { scanning, unavailable, results, noFolder, notScanned };
    enum class Content { folderError, files, searching, noMatch, loading, notLoaded };
    enum class NoMatch { emptyCollection, filtered, plain };
    enum class ScanControl { none, pause, resume };

    struct Footer {
        QString count;
        bool trashActivity = false;
        bool pageControls = false;
        QString pageText;
        bool previousEnabled = false;
        bool nextEnabled = false;
        ScanControl scanControl = ScanControl::none;
        bool indexing = false;
        bool activity = false;
        bool scanTime = false;
        std::optional<QString> issues;
    };

    static Face face(const Facts& facts);
    static Content content(const Facts& facts);
    static NoMatch noMatch(const Facts& facts);
    static Footer footer(const Facts& facts);
    // The row at the top of the results: of the rows whose top is at most 12 points above the viewport, the
    // highest; none when there is no such row.
    static std::optional<QString> scrollAnchor(const BrowserRowPositions& positions);

    static inline const QString kFacesName = QStringLiteral("results.faces");
    static inline const QString kContentName = QStringLiteral("results.content");
    static inline const QString kPauseScanName = QStringLiteral("results.pauseScan");
    static inline const QString kChooseFolderName = QStringLiteral("results.chooseFolder");
    static inline const QString kComparisonBarName = QStringLiteral("results.comparisonBar");
    static inline const QString kLocateBaseName = QStringLiteral("results.locateBase");
    static inline const QString kClearBaseName = QStringLiteral("results.clearBase");
    static inline const QString kLibraryBannerName = QStringLiteral("results.libraryBanner");
    static inline const QString kPreviewBannerName = QStringLiteral("results.previewBanner");
    static inline const QString kTrashBannerName = QStringLiteral("results.trashBanner");
    static inline const QString kFooterName = QStringLiteral("results.footer");
    static inline const QString kCountName = QStringLiteral("results.count");
    static inline const QString kPreviousPageName = QStringLiteral("results.previousPage");
    static inline const QString kNextPageName = QStringLiteral("results.nextPage");
    static inline const QString kPageTextName = QStringLiteral("results.pageText");
    static inline const QString kFooterScanName = QStringLiteral("results.footerScan");
    static inline const QString kIssuesName = QStringLiteral("results.issues");
    static inline const QString kScanTimeName = QStringLiteral("results.scanTime");
    static inline const QString kTilesName = QStringLiteral("results.tiles");
    static inline const QString kFilterBarSlotName = QStringLiteral("results.filterBarSlot");
    static inline const QString kSelectionBarSlotName = QStringLiteral("results.selectionBarSlot");

    ResultArea(InventoryModel& model, BrowserWindow window, Workspace& workspace, QWidget* parent = nullptr,
               ThumbnailService* thumbnails = nullptr);

    // Takes the model's and the window's state and the stored layout again.
    void refresh();

    Face shownFace() const { return m_face; }
    Content shownContent() const { return m_content; }
    std::optional<NoMatch> shownNoMatch() const;
    FileLayout shownLayout() const { return m_layout; }
    FileList* fileList() const { return m_list; }
    FileList* folderRows() const { return m_folders; }
    FileMosaic* mosaic() const { return m_mosaic; }
    // The view that shows the page's files now (the list, or the mosaic's view), none in other states.
    QAbstractItemView* filesView() const;

    // The file menu of rows and tiles.
    void setMenuBuilder(FileList::MenuBuilder builder);
    // Where the filter bar goes above the results and the selection bar under them; hidden until filled.
    QWidget* filterBarSlot() const { return m_filterBarSlot; }
    QWidget* selectionBarSlot() const { return m_selectionBarSlot; }

    // The row at the top now, as `scrollAnchor` picks it from the rows in sight.
    std::optional<QString> topRow() const;
    // Scrolls the row or tile of `url` to the top, without animation.
    void scrollToRow(const QString& url);

    // Resets the search text, the three facets and the file filters; the collection stays.
    void clearSearch();

signals:
    // The rows or tiles moved, or others are shown.
    void positionsChanged();

private:
    void buildFaces();
    QWidget* buildResults();
    QWidget* buildFooter(QWidget* parent);
    void refreshFiles(const Facts& facts);
    void refreshFooter(const Facts& facts);
    void refreshBanners();
    void refreshComparison();

    InventoryModel& m_model;
    BrowserWindow m_window;
    Workspace& m_workspace;
    ThumbnailService* m_thumbnails;
    Face m_face = Face::noFolder;
    Content m_content = Content::noMatch;
    FileLayout m_layout;
    FileList::MenuBuilder m_menuBuilder;

    QStackedWidget* m_faces = nullptr;
    QWidget* m_scanningFace = nullptr;
    InventoryEmptyState* m_unavailableFace = nullptr;
    QWidget* m_resultsFace = nullptr;
    InventoryEmptyState* m_noFolderFace = nullptr;
    KitButton* m_chooseFolder = nullptr;
    InventoryEmptyState* m_pausedFace = nullptr;
    InventoryEmptyState* m_neverScannedFace = nullptr;

    QWidget* m_filterBarSlot = nullptr;
    QWidget* m_comparisonBar = nullptr;
    QWidget* m_comparisonDivider = nullptr;
    KitLabel* m_comparisonName = nullptr;
    QStackedWidget* m_contents = nullptr;
    InventoryEmptyState* m_folderErrorState = nullptr;
    QStackedWidget* m_files = nullptr;
    FileList* m_list = nullptr;
    QWidget* m_tiles = nullptr;
    FileList* m_folders = nullptr;
    FileMosaic* m_mosaic = nullptr;
    std::optional<InventoryModel::PageSelection> m_tileBinding;
    std::optional<QUuid> m_tileSource;
    int m_tilePage = -1;
    QStringList m_tileURLs;
    QWidget* m_searchingState = nullptr;
    InventoryEmptyState* m_emptyCollectionState = nullptr;
    InventoryEmptyState* m_filteredState = nullptr;
    KitButton* m_leaveCollection = nullptr;
    InventoryEmptyState* m_plainState = nullptr;
    QWidget* m_loadingState = nullptr;
    InventoryEmptyState* m_notLoadedState = nullptr;
    QWidget* m_selectionBarSlot = nullptr;
    InventoryStatusBanner* m_libraryBanner = nullptr;
    InventoryStatusBanner* m_previewBanner = nullptr;
    InventoryStatusBanner* m_trashBanner = nullptr;

    KitLabel* m_count = nullptr;
    InventorySpinner* m_trashSpinner = nullptr;
    QWidget* m_pages = nullptr;
    KitButton* m_previousPage = nullptr;
    KitLabel* m_pageText = nullptr;
    KitButton* m_nextPage = nullptr;
    KitButton* m_pauseButton = nullptr;
    KitButton* m_resumeButton = nullptr;
    QWidget* m_indexing = nullptr;
    InventorySpinner* m_activity = nullptr;
    QWidget* m_scanTime = nullptr;
    KitLabel* m_scanTimeText = nullptr;
    QAbstractButton* m_issues = nullptr;
    InventoryStatusPill* m_issuesPill = nullptr;
    QTimer* m_positions = nullptr;
};

} // namespace veldmark
