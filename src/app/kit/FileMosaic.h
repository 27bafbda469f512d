// One page of results in the layouts that are not a plain list: the gallery of thumbnails, the timeline grouped
// by day and the space map (a treemap above a size-ordered list), with mouse selection, opening, dragging and
// context menus. It owns no data: the creator gives the files in the layout's order, the selection and the
// callbacks.
// Thread rules: main thread only.
#pragma once

#include "app/kit/FileLayout.h"
#include "app/kit/FileTile.h"
#include "app/kit/MosaicSelection.h"
#include "app/kit/ThumbnailService.h"
#include "engine/inventory/FileInventory.h"

#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractItemView;
class QLabel;
class QMenu;
class QMimeData;
class QStackedWidget;

namespace veldmark {

class FileMosaic : public QWidget {
    Q_OBJECT
public:
    // The selected URLs, read and written here, owned by the creator.
    struct SelectionBinding {
        std::function<QSet<QString>()> get;
        std::function<void(const QSet<QString>&)> set;
    };
    // The text dragged out for a file.
    using DragText = std::function<QString(const FileEntry&)>;
    // The selected files as entries, asked when a selected file is right-clicked.
    using AllSelected = std::function<QList<FileEntry>()>;
    // Fills the context menu for these files.
    using MenuBuilder = std::function<void(QMenu&, const QList<FileEntry>&)>;

    FileMosaic(FileLayout layout, const QList<FileEntry>& files, SelectionBinding selection, DragText drag,
               AllSelected allSelected, MenuBuilder menu, QWidget* parent = nullptr,
               ThumbnailService* service = nullptr);
    ~FileMosaic() override;

    FileLayout fileLayout() const { return m_layout; }
    void setFileLayout(FileLayout layout);
    const QList<FileEntry>& files() const { return m_files; }
    // The page's files in the layout's order; the anchor stays.
    void setFiles(const QList<FileEntry>& files);
    void setSelection(SelectionBinding selection);
    // Redraws after the creator changed the selection.
    void selectionChanged();

    const std::optional<QString>& anchor() const { return m_anchor; }
    // The view showing the files' cells (gallery, timeline or the space list); none in the list layout.
    QAbstractItemView* fileView() const;
    // The frame of a file's gallery card, timeline row or space list row in this widget's coordinates, so the
    // creator can find and restore the scroll position; none when the file has no such cell.
    std::optional<QRect> cellRect(const QString& url) const;
    // Scrolls the file's cell to the top of the view.
    void scrollToCell(const QString& url);
    // The treemap's tiles at its current width; empty when the space map shows none.
    QList<FileTile> tiles() const;
    bool showsTreemap() const;
    QString spaceHeadline() const;

    // What a cell does, as the views call it (public for the views and for tests).
    void click(const FileEntry& file, Qt::KeyboardModifiers modifiers);
    void open(const FileEntry& file);
    QMimeData* dragData(const FileEntry& file) const;
    void startDrag(QWidget* source, const FileEntry& file);
    // Opens the context menu at `globalPos`; returns the menu (deleted when it closes) or null when empty.
    QMenu* showMenu(const FileEntry& file, const QPoint& globalPos);
    bool isSelected(const QString& url) const;
    ThumbnailRequests& thumbnails() { return *m_thumbnails; }

    // The row text beside the name: the time in the timeline, the size in the space list.
    static constexpr int kDetailRole = Qt::UserRole + 2;

    // Sizes of the renderings, in points.
    static constexpr int kGalleryColumn = 138;
    static constexpr int kGalleryColumnGap = 12;
    static constexpr int kGalleryRowGap = 14;
    static constexpr int kGalleryThumbnail = 112;
    static constexpr int kTreemapHeight = 210;

private:
    class Views;
    void rebuild();

    FileLayout m_layout;
    QList<FileEntry> m_files;
    SelectionBinding m_selection;
    DragText m_drag;
    AllSelected m_allSelected;
    MenuBuilder m_menu;
    std::optional<QString> m_anchor;
    ThumbnailRequests* m_thumbnails;
    QStackedWidget* m_stack;
    std::unique_ptr<Views> m_views;
};

} // namespace veldmark
