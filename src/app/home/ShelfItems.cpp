#include "app/home/ShelfItems.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitPainting.h"
#include "app/kit/LocalThumbnail.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/InventoryModel.h"
#include "app/model/ModelTasks.h"

#include <QAbstractListModel>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QtConcurrent>

namespace veldmark {

namespace {

constexpr int kGap = 8;
constexpr int kSidePadding = 12;
constexpr qreal kRemoveSymbol = 14;
constexpr qreal kRemovePadding = 4;

QString lastComponent(const QString& path) {
    return path.section(QLatin1Char('/'), -1);
}

QRect tileIn(const QRect& item) {
    return QRect(item.center().x() + 1 - ShelfItems::kTile.width() / 2,
                 item.center().y() + 1 - ShelfItems::kTile.height() / 2, ShelfItems::kTile.width(),
                 ShelfItems::kTile.height());
}

QRect removeIn(const QRect& tile) {
    const int side = static_cast<int>(kRemoveSymbol + 2 * kRemovePadding);
    return QRect(tile.right() + 1 - side, tile.top(), side, side);
}

} // namespace

// The list's rows: one per reference in tile order, with the entries found so far and the highlight.
class ShelfTiles : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setReferences(QList<LibraryReference> references) {
        beginResetModel();
        m_references = std::move(references);
        endResetModel();
    }
    void setFiles(QHash<LibraryReference, FileEntry> files) {
        m_files = std::move(files);
        changedAll();
    }
    void setFlash(QSet<LibraryReference> flash) {
        m_flash = std::move(flash);
        changedAll();
    }

    const QList<LibraryReference>& references() const { return m_references; }
    const QHash<LibraryReference, FileEntry>& files() const { return m_files; }
    bool flashed(const LibraryReference& reference) const { return m_flash.contains(reference); }

    std::optional<FileEntry> entry(const LibraryReference& reference) const {
        const auto found = m_files.constFind(reference);
        if (found == m_files.constEnd())
            return std::nullopt;
        return *found;
    }

    QString help(const LibraryReference& reference) const {
        const std::optional<FileEntry> file = entry(reference);
        return file ? file->url : reference.path;
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_references.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_references.size())
            return {};
        const LibraryReference& reference = m_references.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return lastComponent(reference.path);
        case Qt::ToolTipRole: return help(reference);
        default: return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return m_files.contains(m_references.at(index.row())) ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

private:
    void changedAll() {
        if (!m_references.isEmpty())
            emit dataChanged(index(0), index(static_cast<int>(m_references.size()) - 1));
    }

    QList<LibraryReference> m_references;
    QHash<LibraryReference, FileEntry> m_files;
    QSet<LibraryReference> m_flash;
};

namespace {

class TileDelegate : public QStyledItemDelegate {
public:
    TileDelegate(const ShelfTiles& tiles, ThumbnailRequests& thumbnails, QObject* parent)
        : QStyledItemDelegate(parent), m_tiles(tiles), m_thumbnails(thumbnails) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const LibraryReference& reference = m_tiles.references().at(index.row());
        const std::optional<FileEntry> file = m_tiles.entry(reference);
        const bool flashed = m_tiles.flashed(reference);
        const QRect tile = tileIn(option.rect);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        KitPainting::fill(*painter, tile, 7,
                          (flashed ? InventoryAppearance::activeFill : InventoryAppearance::elevated).color());
        KitPainting::strokeInside(*painter, tile, 7,
                                  (flashed ? InventoryAppearance::accent : InventoryAppearance::hairline).color(), 1);

        const QFont font = TextStyles::font(TextStyle::caption);
        const qreal lineHeight = QFontMetricsF(font).height();
        const qreal stack = ShelfItems::kThumbnail + 2 + lineHeight;
        const qreal top = tile.center().y() + 0.5 - stack / 2;
        const QRectF square(tile.center().x() + 0.5 - ShelfItems::kThumbnail / 2.0, top, ShelfItems::kThumbnail,
                            ShelfItems::kThumbnail);
        if (file) {
            const qreal ratio = option.widget ? option.widget->devicePixelRatioF() : 1;
            LocalThumbnail::paint(*painter, square, *file,
                                  m_thumbnails.state(*file, LocalThumbnail::pixels(ShelfItems::kThumbnail, ratio)));
        } else {
            const qreal side = SymbolTable::sideForFontSize(22);
            SymbolTable::paint(*painter,
                               QRectF(square.center().x() - side / 2, square.center().y() - side / 2, side, side),
                               QStringLiteral("questionmark.folder"), InventoryAppearance::secondary.color());
        }
        painter->setFont(font);
        painter->setPen((file ? InventoryAppearance::primary : InventoryAppearance::secondary).color());
        const QRectF names(tile.left() + 4, square.bottom() + 2, tile.width() - 8, lineHeight);
        painter->drawText(names, Qt::AlignHCenter | Qt::AlignTop,
                          QFontMetricsF(font).elidedText(lastComponent(reference.path), Qt::ElideMiddle,
                                                         names.width()));
        const QRectF remove = removeIn(tile);
        SymbolTable::paint(*painter, remove.adjusted(kRemovePadding, kRemovePadding, -kRemovePadding, -kRemovePadding),
                           QStringLiteral("xmark.circle.fill"), InventoryAppearance::secondary.color());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return ShelfItems::kTile + QSize(kGap, 0);
    }

private:
    const ShelfTiles& m_tiles;
    ThumbnailRequests& m_thumbnails;
};

} // namespace

ShelfItems::ShelfItems(InventoryModel& model, Preview preview, QWidget* parent, ThumbnailService* service)
    : QListView(parent),
      m_model(model),
      m_preview(std::move(preview)),
      m_tiles(new ShelfTiles(this)),
      m_thumbnails(new ThumbnailRequests(service, this)) {
    setObjectName(QStringLiteral("shelfItems"));
    setModel(m_tiles);
    setItemDelegate(new TileDelegate(*m_tiles, *m_thumbnails, this));
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(kSidePadding - kGap / 2, 0, kSidePadding - kGap / 2, 0);
    setFixedHeight(kHeight);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    connect(m_thumbnails, &ThumbnailRequests::updated, viewport(), qOverload<>(&QWidget::update));
}

ShelfItems::~ShelfItems() {
    if (m_lookup)
        m_lookup->cancel();
}

void ShelfItems::setReferences(const QSet<LibraryReference>& references, bool tray) {
    m_tray = tray;
    const QList<LibraryReference> ordered = ShelfLookup::ordered(references);
    if (ordered != m_tiles->references())
        m_tiles->setReferences(ordered);
    QList<FileEntry> shown;
    for (const FileEntry& file : m_tiles->files())
        shown << file;
    m_thumbnails->keepOnly(shown);
    modelChanged();
}

void ShelfItems::setFlash(const QSet<LibraryReference>& flash) {
    m_tiles->setFlash(flash);
}

bool ShelfItems::tray() const {
    return m_tray;
}

const QList<LibraryReference>& ShelfItems::references() const {
    return m_tiles->references();
}

std::optional<FileEntry> ShelfItems::entry(const LibraryReference& reference) const {
    return m_tiles->entry(reference);
}

QString ShelfItems::help(const LibraryReference& reference) const {
    return m_tiles->help(reference);
}

std::optional<QRect> ShelfItems::tileRect(const LibraryReference& reference) const {
    const qsizetype row = m_tiles->references().indexOf(reference);
    if (row < 0)
        return std::nullopt;
    return tileIn(visualRect(m_tiles->index(static_cast<int>(row))));
}

std::optional<QRect> ShelfItems::removeRect(const LibraryReference& reference) const {
    const std::optional<QRect> tile = tileRect(reference);
    if (!tile)
        return std::nullopt;
    return removeIn(*tile);
}

void ShelfItems::centreOn(const QSet<LibraryReference>& references) {
    for (const LibraryReference& reference : references) {
        const qsizetype row = m_tiles->references().indexOf(reference);
        if (row >= 0) {
            scrollTo(m_tiles->index(static_cast<int>(row)), QAbstractItemView::PositionAtCenter);
            return;
        }
    }
}

void ShelfItems::modelChanged() {
    QSet<LibraryReference> references(m_tiles->references().cbegin(), m_tiles->references().cend());
    ShelfLookup::Contents key = ShelfLookup::contents(m_model, references);
    if (m_key == key)
        return;
    m_key = std::move(key);
    lookUp();
}

void ShelfItems::lookUp() {
    if (m_lookup)
        m_lookup->cancel();
    const CancellationToken token;
    m_lookup = token;
    m_pending = true;
    whenFinished(this,
                 QtConcurrent::run([sources = m_model.sources(), refs = m_key->refs, unavailable = m_key->unavailable,
                                    token] { return ShelfLookup::lookUp(sources, refs, unavailable, token); }),
                 [this, token](const QHash<LibraryReference, FileEntry>& files) {
                     if (token.isCancelled())
                         return;
                     m_pending = false;
                     m_tiles->setFiles(files);
                     QList<FileEntry> shown(files.cbegin(), files.cend());
                     m_thumbnails->keepOnly(shown);
                 });
}

std::optional<LibraryReference> ShelfItems::referenceAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !tileIn(visualRect(index)).contains(pos))
        return std::nullopt;
    return m_tiles->references().at(index.row());
}

void ShelfItems::remove(const LibraryReference& reference) {
    if (m_tray) {
        QSet<LibraryReference> tray = m_model.tray();
        tray.remove(reference);
        m_model.setTray(tray);
        return;
    }
    // Only a found entry names a selected file; a missing one has nothing to deselect.
    if (const std::optional<FileEntry> file = entry(reference)) {
        QSet<QString> selected = m_model.selectedFileIDs();
        selected.remove(file->url);
        m_model.setSelectedFileIDs(selected);
    }
}

void ShelfItems::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton ? referenceAt(event->position().toPoint()) : std::nullopt;
}

void ShelfItems::mouseMoveEvent(QMouseEvent*) {}

void ShelfItems::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void ShelfItems::mouseReleaseEvent(QMouseEvent* event) {
    const std::optional<LibraryReference> pressed = std::exchange(m_pressed, std::nullopt);
    if (event->button() != Qt::LeftButton || !pressed || referenceAt(event->position().toPoint()) != pressed)
        return;
    if (removeRect(*pressed)->contains(event->position().toPoint())) {
        remove(*pressed);
        return;
    }
    if (const std::optional<FileEntry> file = entry(*pressed); file && m_preview)
        m_preview(*file);
}

bool ShelfItems::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<LibraryReference> reference = referenceAt(help->pos());
        if (!reference) {
            QToolTip::hideText();
            return true;
        }
        const bool overRemove = removeRect(*reference)->contains(help->pos());
        const QString text = overRemove ? (m_tray ? QStringLiteral("移出收纳区") : QStringLiteral("取消选择"))
                                        : this->help(*reference);
        QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QListView::viewportEvent(event);
}

} // namespace veldmark
