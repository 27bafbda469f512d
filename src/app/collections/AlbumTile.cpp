#include "app/collections/AlbumTile.h"

#include "app/kit/AlbumCover.h"
#include "app/kit/EaseOut.h"
#include "app/kit/Formatting.h"
#include "app/kit/KitStyle.h"
#include "app/kit/ReduceMotion.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"

#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QVariantAnimation>

namespace veldmark {

namespace {

constexpr int kGap = 7;
constexpr int kMark = 15;
constexpr int kMarkSpacing = 6;
constexpr int kMenuSide = 22;
constexpr int kSideMargin = AlbumTile::kPadding - AlbumTile::kColumnSpacing / 2;
constexpr int kTopMargin = AlbumTile::kPadding - AlbumTile::kRowSpacing / 2;

int titleRowHeight() {
    return qMax(kMenuSide, QFontMetrics(TextStyles::font(TextStyle::headline)).height());
}

int detailHeight() {
    return QFontMetrics(TextStyles::font(TextStyle::callout)).height();
}

QFont countFont() {
    return TextStyles::tabularDigits(TextStyles::font(TextStyle::body));
}

QString countText(const LibraryGroup& group) {
    return QString::number(group.refs.size());
}

// Where the reference count sits: just before the "…" button.
QRect countRect(const QRect& tile, const LibraryGroup& group) {
    const QRect row = AlbumTile::titleRowRect(tile);
    const int width = QFontMetrics(countFont()).horizontalAdvance(countText(group));
    return QRect(AlbumTile::menuRect(tile).left() - 6 - width, row.top(), width, row.height());
}

int marksWidth(const LibraryGroup& group) {
    const int marks = int(AlbumTile::isFavorite(group)) + int(AlbumTile::isSmart(group));
    return marks * (kMark + kMarkSpacing);
}

} // namespace

AlbumTile::AlbumTile(AlbumTileGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

int AlbumTile::height() {
    return AlbumCover::kMinimumHeight + kGap + titleRowHeight() + kGap + detailHeight();
}

QRect AlbumTile::coverRect(const QRect& tile) {
    return QRect(tile.left(), tile.top(), tile.width(), AlbumCover::kMinimumHeight);
}

QRect AlbumTile::titleRowRect(const QRect& tile) {
    return QRect(tile.left(), coverRect(tile).bottom() + 1 + kGap, tile.width(), titleRowHeight());
}

QRect AlbumTile::menuRect(const QRect& tile) {
    const QRect row = titleRowRect(tile);
    return QRect(row.right() - kMenuSide + 1, row.center().y() - kMenuSide / 2, kMenuSide, kMenuSide);
}

QRect AlbumTile::detailRect(const QRect& tile) {
    return QRect(tile.left(), titleRowRect(tile).bottom() + 1 + kGap, tile.width(), detailHeight());
}

QRect AlbumTile::titleRect(const QRect& tile, const LibraryGroup& group) {
    const QRect row = titleRowRect(tile);
    const int left = row.left() + marksWidth(group);
    const int room = qMax(0, countRect(tile, group).left() - 8 - left);
    const int width = qMin(room, QFontMetrics(TextStyles::font(TextStyle::headline)).horizontalAdvance(group.title));
    return QRect(left, row.top(), width, row.height());
}

AlbumTile::Part AlbumTile::partAt(const QRect& tile, const LibraryGroup& group, const QPoint& point) {
    if (coverRect(tile).contains(point))
        return Part::cover;
    if (menuRect(tile).contains(point))
        return Part::menu;
    if (titleRect(tile, group).contains(point))
        return Part::title;
    if (detailRect(tile).contains(point))
        return Part::detail;
    return Part::none;
}

bool AlbumTile::isSmart(const LibraryGroup& group) {
    return group.album && group.album->rule;
}

bool AlbumTile::isFavorite(const LibraryGroup& group) {
    return group.album && group.album->favorite;
}

KitColor AlbumTile::coverTint(const LibraryGroup& group) {
    return isSmart(group) ? InventoryAppearance::indigo : InventoryAppearance::accent;
}

QString AlbumTile::coverSymbol(const LibraryGroup& group) {
    return isSmart(group) ? QStringLiteral("sparkles") : QStringLiteral("folder");
}

void AlbumTile::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Item& item = static_cast<const AlbumTileModel*>(index.model())->item(index.row());
    const LibraryGroup& group = item.group;
    const QRect tile = AlbumTileGrid::tileInCell(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    // An unavailable group's cover and title read as disabled buttons.
    painter->setOpacity(group.unavailable ? 0.45 : 1.0);
    AlbumCover::paint(*painter, coverRect(tile), item.files, coverTint(group), coverSymbol(group),
                      m_grid->spread(group.id), dpr,
                      [this](const FileEntry& entry, int pixels) { return m_grid->thumbnail(entry, pixels); });

    const QRect row = titleRowRect(tile);
    int x = row.left();
    const auto mark = [&](const QString& symbol, const KitColor& tint) {
        SymbolTable::paint(*painter, QRectF(x, row.center().y() - kMark / 2.0, kMark, kMark), symbol, tint.color());
        x += kMark + kMarkSpacing;
    };
    if (isFavorite(group))
        mark(QStringLiteral("star.fill"), InventoryAppearance::warning); // the system orange
    if (isSmart(group))
        mark(QStringLiteral("sparkles"), InventoryAppearance::indigo);

    const QFont headline = TextStyles::font(TextStyle::headline);
    const QRect title = titleRect(tile, group);
    const int titleRoom = qMax(0, countRect(tile, group).left() - 8 - title.left());
    painter->setFont(headline);
    painter->setPen(InventoryAppearance::primary.color());
    painter->drawText(QRect(title.left(), row.top(), titleRoom, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(headline).elidedText(group.title, Qt::ElideMiddle, titleRoom));
    painter->setOpacity(1.0);

    painter->setFont(countFont());
    painter->setPen(InventoryAppearance::secondary.color());
    painter->drawText(countRect(tile, group), Qt::AlignRight | Qt::AlignVCenter, countText(group));
    SymbolTable::paint(*painter, QRectF(menuRect(tile)).adjusted(3, 3, -3, -3), QStringLiteral("ellipsis"),
                       InventoryAppearance::secondary.color());

    const QFont callout = TextStyles::font(TextStyle::callout);
    const QRect detail = detailRect(tile);
    painter->setFont(callout);
    painter->drawText(detail, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(callout).elidedText(Formatting::tildePaths(group.detail), Qt::ElideMiddle, detail.width()));
    painter->restore();
}

QSize AlbumTile::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return m_grid->gridSize();
}

bool AlbumTile::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                          const QModelIndex& index) {
    const Item& item = static_cast<const AlbumTileModel*>(index.model())->item(index.row());
    const QRect tile = AlbumTileGrid::tileInCell(option.rect);
    switch (partAt(tile, item.group, event->pos())) {
    case Part::detail:
        QToolTip::showText(event->globalPos(), Formatting::tildePaths(item.group.detail), view);
        return true;
    case Part::menu:
        QToolTip::showText(event->globalPos(), QStringLiteral("合集操作"), view);
        return true;
    default:
        QToolTip::hideText();
        return true;
    }
}

// --- the model ---

void AlbumTileModel::setItems(QList<AlbumTile::Item> items) {
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

int AlbumTileModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant AlbumTileModel::data(const QModelIndex& index, int role) const {
    const LibraryGroup& group = m_items.at(index.row()).group;
    switch (role) {
    case Qt::DisplayRole:
        return group.title;
    case Qt::AccessibleTextRole:
        return QStringLiteral("打开合集 ") + group.title;
    case Qt::AccessibleDescriptionRole:
        return Formatting::tildePaths(group.detail);
    default:
        return {};
    }
}

// --- the grid ---

AlbumTileGrid::AlbumTileGrid(Open open, Actions actions, QWidget* parent, ThumbnailService* thumbnails)
    : QListView(parent),
      m_open(std::move(open)),
      m_actions(std::move(actions)),
      m_model(new AlbumTileModel(this)),
      m_thumbnails(new ThumbnailRequests(thumbnails, this)) {
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setAutoFillBackground(false);
    KitStyle::makeTransparent(this);
    // The cells carry half of each gap on every side; the margins make up the rest of the padding.
    setViewportMargins(kSideMargin, kTopMargin, kSideMargin, kTopMargin);
    setItemDelegate(new AlbumTile(this));
    setModel(m_model);
    connect(m_thumbnails, &ThumbnailRequests::updated, viewport(), qOverload<>(&QWidget::update));
    relayout();
}

QRect AlbumTileGrid::tileInCell(const QRect& cell) {
    return cell.adjusted(AlbumTile::kColumnSpacing / 2, AlbumTile::kRowSpacing / 2, -AlbumTile::kColumnSpacing / 2,
                         -AlbumTile::kRowSpacing / 2);
}

void AlbumTileGrid::setItems(QList<AlbumTile::Item> items) {
    QList<FileEntry> covers;
    QSet<QString> ids;
    for (const AlbumTile::Item& item : items) {
        covers += item.files;
        ids.insert(item.group.id);
    }
    m_thumbnails->keepOnly(covers);
    for (auto it = m_spread.begin(); it != m_spread.end();) {
        it = ids.contains(it.key()) ? std::next(it) : m_spread.erase(it);
    }
    if (!ids.contains(m_hovered))
        m_hovered.clear();
    m_model->setItems(std::move(items));
}

QRect AlbumTileGrid::tileRect(const QString& id) const {
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->item(row).group.id == id)
            return tileInCell(visualRect(m_model->index(row)));
    }
    return {};
}

ThumbnailState AlbumTileGrid::thumbnail(const FileEntry& entry, int pixels) {
    return m_thumbnails->state(entry, pixels);
}

void AlbumTileGrid::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    relayout();
}

void AlbumTileGrid::relayout() {
    // Columns of at least the minimum width share what the padding leaves; the cells fill the viewport.
    const int width = qMax(0, viewport()->width());
    const int cell = AlbumTile::kMinimumWidth + AlbumTile::kColumnSpacing;
    m_columns = qMax(1, (width - 1) / cell);
    // The list wraps a row whose last cell would reach the viewport's edge, so the cells leave one point free.
    const QSize size(qMax(cell, (width - 1) / m_columns), AlbumTile::height() + AlbumTile::kRowSpacing);
    if (size != gridSize())
        setGridSize(size);
}

std::pair<int, AlbumTile::Part> AlbumTileGrid::hit(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return {-1, AlbumTile::Part::none};
    const QRect tile = tileInCell(visualRect(index));
    return {index.row(), AlbumTile::partAt(tile, m_model->item(index.row()).group, point)};
}

void AlbumTileGrid::mousePressEvent(QMouseEvent* event) {
    const auto [row, part] = hit(event->position().toPoint());
    m_pressedId = row >= 0 ? m_model->item(row).group.id : QString();
    m_pressedPart = event->button() == Qt::LeftButton ? part : AlbumTile::Part::none;
    if (row >= 0 && part == AlbumTile::Part::menu && event->button() == Qt::LeftButton) {
        const QRect button = AlbumTile::menuRect(tileInCell(visualRect(m_model->index(row))));
        showMenu(m_model->item(row).group, viewport()->mapToGlobal(button.bottomLeft()));
        m_pressedPart = AlbumTile::Part::none;
    }
    event->accept();
}

void AlbumTileGrid::mouseReleaseEvent(QMouseEvent* event) {
    const auto [row, part] = hit(event->position().toPoint());
    const AlbumTile::Part pressed = std::exchange(m_pressedPart, AlbumTile::Part::none);
    if (row < 0 || event->button() != Qt::LeftButton || part != pressed || m_model->item(row).group.id != m_pressedId)
        return;
    const LibraryGroup group = m_model->item(row).group;
    if ((part == AlbumTile::Part::cover || part == AlbumTile::Part::title) && !group.unavailable && m_open)
        m_open(group);
    event->accept();
}

void AlbumTileGrid::mouseMoveEvent(QMouseEvent* event) {
    const auto [row, part] = hit(event->position().toPoint());
    setHovered(row >= 0 && part == AlbumTile::Part::cover ? m_model->item(row).group.id : QString());
    const bool pointing = row >= 0 && !m_model->item(row).group.unavailable &&
                          (part == AlbumTile::Part::cover || part == AlbumTile::Part::title);
    viewport()->setCursor(pointing || part == AlbumTile::Part::menu ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void AlbumTileGrid::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    setHovered(QString());
}

void AlbumTileGrid::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    showMenu(m_model->item(index.row()).group, event->globalPos());
}

void AlbumTileGrid::showMenu(const LibraryGroup& group, const QPoint& global) {
    if (!m_actions)
        return;
    QMenu* menu = m_actions(group, this);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    connect(menu, &QObject::destroyed, this, [this, menu] {
        if (m_menu == menu)
            m_menu = nullptr;
    });
    menu->popup(global);
}

void AlbumTileGrid::setHovered(const QString& id) {
    if (id == m_hovered)
        return;
    if (!m_hovered.isEmpty())
        animate(m_hovered, 0);
    m_hovered = id;
    if (!id.isEmpty())
        animate(id, 1);
}

void AlbumTileGrid::animate(const QString& id, qreal target) {
    if (QVariantAnimation* running = m_animations.take(id)) {
        running->stop();
        running->deleteLater();
    }
    if (ReduceMotion::enabled()) {
        m_spread.insert(id, target);
        viewport()->update();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(AlbumCover::kAnimationMs);
    animation->setEasingCurve(easeOut());
    animation->setStartValue(m_spread.value(id, 0));
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, id](const QVariant& value) {
        m_spread.insert(id, value.toReal());
        viewport()->update();
    });
    connect(animation, &QVariantAnimation::finished, this, [this, id, animation] {
        if (m_animations.value(id) == animation)
            m_animations.remove(id);
        animation->deleteLater();
    });
    m_animations.insert(id, animation);
    animation->start();
}

} // namespace veldmark
