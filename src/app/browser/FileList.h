// The list layout of the browser's results: the current level's child folders (page 0 of a plain folder view
// only; a click opens one), then one row per file of the current page, with multiple selection bound to the
// model's page selection, dragging, the context menu and the primary action. Rows are painted by a delegate
// from texts made once per page.
// Thread rules: main thread only.
#pragma once

#include "app/browser/BrowserWindow.h"
#include "app/kit/InventoryAppearance.h"
#include "app/model/InventoryModel.h"
#include "engine/inventory/FileInventory.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

class QMenu;
class QMimeData;

namespace veldmark {

class Workspace;

class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        FolderRole = Qt::UserRole + 1, // true for a child-folder row
        UrlRole,                       // the row's identity: the file's path, or the folder's path with a "/"
        PathRole,                      // a folder row's relative path
        FolderLineRole,                // the file's folder ("根目录" at the root); nothing in a plain folder view
        ExcerptRole,                   // the search hit in the document text, when there is one
        SizeRole,
        DateRole,
        PillRole,                      // the availability text, nothing for a local file
    };

    // A child folder's identity: the folder below `directory` as a path ending in "/".
    static QString folderURL(const QString& directory, const QString& path);
    // A folder's name: its last non-empty component.
    static QString folderName(const QString& path);
    // The availability pill of a file: none for a local one; an unverified file counts as unavailable.
    struct Pill {
        QString text;
        KitColor tint;
    };
    static std::optional<Pill> pill(const FileEntry& entry);

    using QAbstractListModel::QAbstractListModel;

    // Replaces every row. `showFolderLine` is false in a plain folder view; `query` finds the excerpts.
    void setPage(const QStringList& folders, const QList<FileEntry>& files, const QString& directory,
                 bool showFolderLine, const QString& query);
    const QList<FileEntry>& files() const { return m_files; }
    int folderCount() const { return int(m_folders.size()); }
    // The entry of a file row; null for a folder row or no row.
    const FileEntry* entry(int row) const;
    std::optional<int> rowOf(const QString& url) const;
    QString url(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct FileTexts {
        QString name;
        QString folderLine;
        std::optional<QString> excerpt;
        QString size;
        QString date;
        std::optional<Pill> pill;
    };
    QStringList m_folders;
    QStringList m_folderURLs;
    QList<FileEntry> m_files;
    QList<FileTexts> m_texts;
    QHash<QString, int> m_rows;
    bool m_showFolderLine = false;
};

class FileRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class FileList : public QListView {
    Q_OBJECT
public:
    // Fills the context menu for these files (the file menu); empty until it is given.
    using MenuBuilder = std::function<void(QMenu&, const QList<FileEntry>&)>;
    // Performs a drag with this data; the default runs a QDrag.
    using DragRunner = std::function<void(QMimeData*)>;

    static inline const QString kOpenFolderEntry = QStringLiteral("folderRowMenu.open");
    static inline const QString kRevealFolderEntry = QStringLiteral("folderRowMenu.reveal");
    static inline const QString kArchiveIntoEntry = QStringLiteral("folderRowMenu.archiveInto");

    // With `foldersOnly` it shows the child folders alone (above the tile layouts).
    FileList(InventoryModel& model, BrowserWindow window, Workspace& workspace, bool foldersOnly = false,
             QWidget* parent = nullptr);

    // Takes the model's page again: the rows are replaced when what they show changed, the selection follows.
    void refresh();
    void setMenuBuilder(MenuBuilder builder) { m_menuBuilder = std::move(builder); }
    void setDragRunner(DragRunner runner) { m_dragRunner = std::move(runner); }

    FileListModel* rows() const { return m_rows; }
    // The files a context menu opened on these page URLs acts on: the whole selection when every one of them is
    // selected, else those of the page.
    QList<FileEntry> menuFiles(const QSet<QString>& urls) const;
    // The menu of a child-folder row (the caller owns it).
    QMenu* folderMenu(const QString& path);
    // Double-click and Return: opens the one file of `urls` when it is here or in the cloud; nothing otherwise.
    void primaryAction(const QSet<QString>& urls);
    // The file the primary action opens of these: the only one, when its availability is local or cloud-only.
    static std::optional<FileEntry> openable(const QList<FileEntry>& files);
    // The text a drag of this file row carries.
    QMimeData* dragData(const FileEntry& entry) const;
    // Scrolls the row of `url` to the top, without animation.
    void scrollToRow(const QString& url);

signals:
    // The rows were replaced or scrolled: their positions changed.
    void positionsChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void followSelection();
    void selectionEdited();
    QSet<QString> pageSelectedURLs() const;
    void drag(const FileEntry& entry);

    InventoryModel& m_model;
    BrowserWindow m_window;
    Workspace& m_workspace;
    FileListModel* m_rows;
    MenuBuilder m_menuBuilder;
    DragRunner m_dragRunner;
    std::optional<InventoryModel::PageSelection> m_binding;
    bool m_following = false;
    bool m_foldersOnly;

    // What the rows show, to tell a new page from the same one drawn again.
    struct Shown {
        std::optional<QUuid> sourceID;
        int page = -1;
        QStringList urls;
        QStringList folders;
        bool folderLine = false;
        QString query;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    Shown m_shown;

    // A press on an unselected file row waits: a drag takes that file alone, a click selects it.
    QPersistentModelIndex m_waitingPress;
    QPersistentModelIndex m_folderPress;
    QPersistentModelIndex m_lastPress;
    QPoint m_pressAt;
};

} // namespace veldmark
