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
#include "engine/inventory/FileInventory.h"

#include <QPointer>
#include <QSplitter>
#include <QUuid>
#include <optional>

class QAction;

namespace veldmark {

class BrowserHeader;
class FileShelf;
class FolderSidebar;
class InventoryModel;
class ResultArea;
class ThumbnailService;
class Workspace;

class BrowserFace : public QSplitter {
    Q_OBJECT
public:
    static inline const QString kQuickLookName = QStringLiteral("browser.quickLook");
    static inline const QString kTrashName = QStringLiteral("browser.moveToTrash");
    static inline const QString kContentName = QStringLiteral("browser.content");
    static inline const QString kInspectorName = QStringLiteral("browser.inspector");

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

    FolderSidebar* sidebar() const { return m_sidebar; }
    BrowserHeader* header() const { return m_header; }
    ResultArea* results() const { return m_results; }
    FileShelf* shelf() const { return m_shelf; }
    // The inspector column: hidden, its width set, empty until its contents are placed in it.
    QWidget* inspector() const { return m_inspector; }
    FilePreviewDialog* previewWindow() const { return m_preview; }
    QAction* quickLookAction() const { return m_quickLook; }
    QAction* trashAction() const { return m_trash; }

    // The file menu of rows and tiles.
    void setMenuBuilder(FileList::MenuBuilder builder);

private:
    void scheduleRefresh();
    void refresh();
    void refreshKeys();
    void followPreview();
    void rememberAnchor();
    void followScrollRequest();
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
    QPointer<FilePreviewDialog> m_preview;
    QAction* m_quickLook;
    QAction* m_trash;
    bool m_refreshQueued = false;
    std::optional<QUuid> m_seenScrollRequest;
};

} // namespace veldmark
