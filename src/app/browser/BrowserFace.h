// The file browser, the main window's third face: a split of the folder sidebar, the content column (header,
// results, shelf) and the inspector column; the face's two keys (Space for a quick look, Delete for the Trash
// review), the remembered scroll position, scroll requests and the quick look itself. It keeps no state of its
// own: it reads the model and the window's state and writes them.
// Thread rules: main thread only.
#pragma once

#include "app/browser/BrowserWindow.h"
#include "app/browser/FileList.h"
#include "app/browser/FilePreviewDialog.h"
#include "app/kit/FileLayout.h"
#include "app/shell/ScreenshotTour.h"
#include "engine/inventory/FileInventory.h"
#include "engine/inventory/InventorySource.h"
#include "engine/library/Library.h"

#include <QPointer>
#include <QSplitter>
#include <QUuid>
#include <optional>

class QAction;
class QMenu;
class QStackedWidget;

namespace veldmark {

class BrowserHeader;
class CollectionBar;
class CollectionMenu;
class FileDetail;
class FileShelf;
class FilterBar;
class FolderSidebar;
class InventoryEmptyState;
class InventoryModel;
class InventoryStatusPill;
class KitLabel;
class MultiFileDetail;
class ResultArea;
class SelectionBar;
class ThumbnailService;
class Workspace;

class BrowserFace : public QSplitter {
    Q_OBJECT
public:
    static inline const QString kQuickLookName = QStringLiteral("browser.quickLook");
    static inline const QString kTrashName = QStringLiteral("browser.moveToTrash");
    static inline const QString kContentName = QStringLiteral("browser.content");
    static inline const QString kInspectorName = QStringLiteral("browser.inspector");
    static inline const QString kInspectorTitleName = QStringLiteral("inspector.title");
    static inline const QString kInspectorCountName = QStringLiteral("inspector.count");
    static inline const QString kInspectorEmptyName = QStringLiteral("inspector.empty");

    // Column widths, in points: least, first, most.
    static constexpr int kSidebarWidths[3] = {196, 222, 270};
    static constexpr int kInspectorWidths[3] = {268, 310, 460};

    // `workspace` opens and reveals files (the system's when null); `thumbnails` makes the tiles' pictures (the
    // shared service when null).
    BrowserFace(InventoryModel& model, BrowserWindow window, QWidget* parent = nullptr, Workspace* workspace = nullptr,
                ThumbnailService* thumbnails = nullptr);
    ~BrowserFace() override;

    // The window's state changed; the face follows.
    void windowStateChanged();

    // Asks for a quick look at one file: refused with "本地原件不可用" unless it is here; otherwise the list to
    // step through is the current page, in the layout's order, of files known to be here.
    void preview(const FileEntry& entry);
    // The files a quick look of `entry` steps through: those of `page` known to be here, in the layout's order;
    // `entry` alone when it is not among them.
    static QStringList previewList(const QList<FileEntry>& page, FileLayout layout, const FileEntry& entry);
    // Takes the keyboard focus from the search field (its text became filters).
    void releaseSearchFocus();
    // The names of the collections holding `entry`: the current folder's own, then the albums holding it, in
    // plain text order; a name that is both is listed twice.
    static QStringList collectionMembership(const std::optional<InventorySource>& source,
                                            const QList<LibraryAlbum>& albums, const FileEntry& entry);

    FolderSidebar* sidebar() const { return m_sidebar; }
    BrowserHeader* header() const { return m_header; }
    ResultArea* results() const { return m_results; }
    FileShelf* shelf() const { return m_shelf; }
    // The inspector column, shown while the window says so.
    QWidget* inspector() const { return m_inspector; }
    FileDetail* fileDetail() const { return m_fileDetail; }
    MultiFileDetail* multiFileDetail() const { return m_multiFileDetail; }
    // What the inspector shows now: its empty state, one file's detail or several files'.
    QWidget* inspectorContent() const;
    FilterBar* filterBar() const { return m_filterBar; }
    SelectionBar* selectionBar() const { return m_selectionBar; }
    CollectionMenu* collectionMenu() const { return m_collectionMenu; }
    CollectionBar* collectionBar() const { return m_collectionBar; }
    FilePreviewDialog* previewWindow() const { return m_preview; }
    QAction* quickLookAction() const { return m_quickLook; }
    QAction* trashAction() const { return m_trash; }

    // The file menu of rows and tiles.
    void setMenuBuilder(FileList::MenuBuilder builder);
    // The browser's own pictures for the screenshot tour: the filter popover, the file menu, both inspectors.
    QList<ScreenshotTour::Stop> screenshotStops();

private:
    void scheduleRefresh();
    void refresh();
    void refreshKeys();
    void followPreview();
    void rememberAnchor();
    void followScrollRequest();
    void buildInspector(ThumbnailService* thumbnails);
    void refreshInspector();
    void refreshBars();
    std::optional<FileEntry> selectedEntry() const;

    InventoryModel& m_model;
    BrowserWindow m_window;
    Workspace& m_workspace;
    FolderSidebar* m_sidebar;
    QWidget* m_content;
    BrowserHeader* m_header;
    ResultArea* m_results;
    FileShelf* m_shelf;
    QWidget* m_inspector;
    KitLabel* m_inspectorTitle = nullptr;
    InventoryStatusPill* m_inspectorCount = nullptr;
    QStackedWidget* m_inspectorPages = nullptr;
    InventoryEmptyState* m_inspectorEmpty = nullptr;
    FileDetail* m_fileDetail = nullptr;
    MultiFileDetail* m_multiFileDetail = nullptr;
    bool m_hadSelection = false;
    QPointer<QMenu> m_tourMenu;
    FilterBar* m_filterBar = nullptr;
    SelectionBar* m_selectionBar = nullptr;
    CollectionMenu* m_collectionMenu = nullptr;
    CollectionBar* m_collectionBar = nullptr;
    QPointer<FilePreviewDialog> m_preview;
    QAction* m_quickLook;
    QAction* m_trash;
    bool m_refreshQueued = false;
    std::optional<QUuid> m_seenScrollRequest;
};

} // namespace veldmark
