// The tiles of the collections window: one group as a cover with up to three member pictures, its name with
// the favourite and smart marks, the number of references, a "…" menu and a one-line detail; and the grid
// that lays them out in adaptive columns and answers the pointer. Tiles are drawn, not widgets, so a window
// with many groups stays light.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"
#include "app/kit/ThumbnailService.h"
#include "engine/library/LibraryCatalog.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>

class QMenu;
class QVariantAnimation;

namespace veldmark {

class AlbumTileGrid;

// One tile: the group, the records of its cover, and how it is drawn and hit.
class AlbumTile : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Item {
        LibraryGroup group;
        QList<FileEntry> files; // at most three, for the cover
    };

    // The parts of a tile that answer the pointer.
    enum class Part { none, cover, title, menu, detail };

    static constexpr int kMinimumWidth = 206;
    static constexpr int kColumnSpacing = 18;
    static constexpr int kRowSpacing = 24;
    static constexpr int kPadding = 20;

    explicit AlbumTile(AlbumTileGrid* grid);

    // The height of every tile: cover, title row and detail with 7 points between them.
    static int height();
    static QRect coverRect(const QRect& tile);
    static QRect titleRowRect(const QRect& tile);
    static QRect menuRect(const QRect& tile);
    static QRect detailRect(const QRect& tile);
    // The title's button: the drawn title text, after the marks.
    static QRect titleRect(const QRect& tile, const LibraryGroup& group);
    static Part partAt(const QRect& tile, const LibraryGroup& group, const QPoint& point);

    static bool isSmart(const LibraryGroup& group);
    static bool isFavorite(const LibraryGroup& group);
    static KitColor coverTint(const LibraryGroup& group);
    static QString coverSymbol(const LibraryGroup& group);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    AlbumTileGrid* m_grid;
};

class AlbumTileModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setItems(QList<AlbumTile::Item> items);
    const QList<AlbumTile::Item>& items() const { return m_items; }
    const AlbumTile::Item& item(int row) const { return m_items.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<AlbumTile::Item> m_items;
};

// The grid of tiles: columns of at least 206 points that share the width, 18 points apart, rows 24 apart,
// 20 points of padding. A click on the cover or the title opens the group (not while it is unavailable);
// the "…" button and the context menu show the group's operations.
class AlbumTileGrid : public QListView {
    Q_OBJECT
public:
    using Open = std::function<void(const LibraryGroup&)>;
    // A new menu of the group's operations; the grid shows it and deletes it once it closed.
    using Actions = std::function<QMenu*(const LibraryGroup&, QWidget* parent)>;

    AlbumTileGrid(Open open, Actions actions, QWidget* parent = nullptr, ThumbnailService* thumbnails = nullptr);

    // Replaces the tiles; a tile of the same group keeps its hover state.
    void setItems(QList<AlbumTile::Item> items);
    const QList<AlbumTile::Item>& items() const { return m_model->items(); }
    // The tile of the group `id` in viewport coordinates; empty when there is none.
    QRect tileRect(const QString& id) const;
    // The tile rect inside an item's cell.
    static QRect tileInCell(const QRect& cell);
    int columnCount() const { return m_columns; }

    // The spread of the group's cover (0 resting, 1 under the pointer).
    qreal spread(const QString& id) const { return m_spread.value(id, 0); }
    const QString& hovered() const { return m_hovered; }
    ThumbnailState thumbnail(const FileEntry& entry, int pixels);
    // The menu last shown by the "…" button or the context menu, while it is open.
    QMenu* openMenu() const { return m_menu; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void relayout();
    void setHovered(const QString& id);
    void animate(const QString& id, qreal target);
    void showMenu(const LibraryGroup& group, const QPoint& global);
    // The group under a viewport point and the part of its tile there.
    std::pair<int, AlbumTile::Part> hit(const QPoint& point) const;

    Open m_open;
    Actions m_actions;
    AlbumTileModel* m_model;
    ThumbnailRequests* m_thumbnails;
    int m_columns = 1;
    QString m_hovered;
    QHash<QString, qreal> m_spread;
    QHash<QString, QVariantAnimation*> m_animations;
    QString m_pressedId;
    AlbumTile::Part m_pressedPart = AlbumTile::Part::none;
    QMenu* m_menu = nullptr;
};

} // namespace veldmark
