/*
 * Shows the folders as rows with icon, name, path and either a spinner or a file count, and turns
 * clicks, keys and menu entries into callbacks. `SourceListModel::setValues` is where data enters;
 * its reset or change signal repaints the rows and also runs `followScanning`, which starts or
 * stops the spinner's timer. Each tick hands the next step to the delegate, which draws from the
 * model's roles. The highlighted row comes from the model's selected id, not from Qt's selection,
 * so a click only becomes visible once new values are set.
 */
#include "app/home/SourceList.h"

#include "app/home/InventoryOverview.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryAppearance.h"
#include "app/kit/InventorySpinner.h"
#include "app/kit/KitPainting.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QTimerEvent>

namespace veldmark {

namespace {

// Row insets and sizes, in points.
constexpr int kListInset = 12; // left and right of the list
constexpr int kRowGap = 4;
constexpr qreal kPaddingX = 10;
constexpr qreal kPaddingY = 8;
constexpr qreal kIconWidth = 20;
constexpr qreal kSpacing = 10;
constexpr qreal kRadius = 8;

QFont nameFont(bool selected) {
    return TextStyles::font(TextStyle::callout, selected ? QFont::DemiBold : QFont::Medium);
}

QFont pathFont() {
    return TextStyles::font(TextStyle::caption2);
}

QFont countFont() {
    // Tabular digits are equally wide, so counts with the same number of digits get capsules of
    // the same width.
    return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption2, QFont::Medium));
}

} // namespace

// --- model ---

void SourceListModel::setValues(const QList<InventorySource>& sources, const std::optional<QUuid>& sourceID,
                                const std::optional<QUuid>& scanningID, const QHash<QUuid, QString>& sourceErrors) {
    // Rows are the same when the ids match in the same order; [A, B] becoming [B, A] counts as
    // different. A reset makes the view drop its current index and so the keyboard position, which
    // is why mere changes of content are reported as `dataChanged`. The size comparison comes
    // first and keeps the loop from reading past the shorter list.
    bool sameRows = sources.size() == m_sources.size();
    for (int i = 0; sameRows && i < sources.size(); ++i) {
        sameRows = sources[i].id == m_sources[i].id;
    }
    if (!sameRows) {
        beginResetModel();
    }
    // All four members are replaced before a signal goes out, because its receivers read back
    // through `data` at once. For a reset the change must also lie between the begin and end
    // calls.
    m_sources = sources;
    m_sourceID = sourceID;
    m_scanningID = scanningID;
    m_sourceErrors = sourceErrors;
    if (!sameRows) {
        // Two empty lists need no signal, and there would be no last row to name.
        endResetModel();
    } else if (!m_sources.isEmpty()) {
        emit dataChanged(index(0), index(int(m_sources.size()) - 1));
    }
}

int SourceListModel::rowCount(const QModelIndex& parent) const {
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_sources.size());
}

QVariant SourceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_sources.size()) {
        return {};
    }
    const InventorySource& source = m_sources[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return InventoryOverview::folderName(source.directory);
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
    case DisplayPathRole:
        return Formatting::tildePath(source.directory);
    case DirectoryRole:
        return source.directory;
    case SelectedRole:
        // An unset id equals no folder's id, so no row is then selected; scanning works the same
        // way.
        return m_sourceID == source.id;
    case ScanningRole:
        return m_scanningID == source.id;
    case ErrorRole: {
        const auto error = m_sourceErrors.constFind(source.id);
        // The invalid QVariant means "no error". `paint` tests validity rather than the text, so
        // an error with an empty message still gets the warning icon.
        return error == m_sourceErrors.constEnd() ? QVariant() : QVariant(*error);
    }
    case CountRole:
        // No snapshot gives an invalid value and no capsule; a snapshot without files gives 0,
        // which is shown.
        return source.snapshot ? QVariant(qlonglong(source.snapshot->entries().size())) : QVariant();
    case IdRole:
        return source.id;
    default:
        return {};
    }
}

// --- row painting ---

QSize SourceRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Measures with the selected row's bolder font, so that selecting a row does not change its
    // height. With text heights of 16 and 13 this gives 16 + 2 + 13 = 31, plus 16 of padding and
    // the gap of 4: 51.
    const qreal lines = QFontMetricsF(nameFont(true)).height() + 2 + QFontMetricsF(pathFont()).height();
    return QSize(option.rect.width(), qCeil(lines + 2 * kPaddingY) + kRowGap);
}

void SourceRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool selected = index.data(SourceListModel::SelectedRole).toBool();
    const bool scanning = index.data(SourceListModel::ScanningRole).toBool();
    const bool failed = index.data(SourceListModel::ErrorRole).isValid();
    const bool hovering = option.state.testFlag(QStyle::State_MouseOver);
    // Each row gives up half the gap at top and bottom, 2 points each, so neighbouring backgrounds
    // lie 4 points apart.
    const QRectF row = QRectF(option.rect).adjusted(kListInset, kRowGap / 2.0, -kListInset, -kRowGap / 2.0);

    if (selected) {
        KitPainting::fill(*painter, row, kRadius, InventoryAppearance::activeFill.color());
        KitPainting::strokeInside(*painter, row, kRadius, InventoryAppearance::accent.opacity(0.28).color(), 0.75);
    } else if (hovering) {
        KitPainting::fill(*painter, row, kRadius, InventoryAppearance::hoverFill.color());
    }

    const QRectF content = row.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    const qreal iconSide = SymbolTable::sideForFontSize(15);
    // Centres the symbol in a column of fixed width, so the texts start at the same x whatever the
    // symbol's side.
    const QRectF icon(content.left() + (kIconWidth - iconSide) / 2, content.center().y() - iconSide / 2, iconSide,
                      iconSide);
    if (failed) {
        SymbolTable::paint(*painter, icon, QStringLiteral("exclamationmark.triangle.fill"),
                           InventoryAppearance::danger.color());
    } else {
        SymbolTable::paint(*painter, icon, QStringLiteral("folder.fill"),
                           (selected ? InventoryAppearance::accent : InventoryAppearance::secondary).color());
    }

    // Trailing part first, so the texts know how much room is left.
    qreal trailing = 0;
    // The spinner takes the count's place while scanning, so a known count is hidden until the
    // scan ends.
    if (scanning) {
        const qreal side = 14;
        InventorySpinner::paint(*painter, QRectF(content.right() - side, content.center().y() - side / 2, side, side),
                                m_step);
        trailing = side;
    } else if (const QVariant count = index.data(SourceListModel::CountRole); count.isValid()) {
        const QString text = Formatting::count(count.toLongLong());
        const QFont font = countFont();
        const QFontMetricsF metrics(font);
        // Leaves 6 points on either side of the digits and 2 above and below.
        const QSizeF capsule(metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
        const QRectF box(content.right() - capsule.width(), content.center().y() - capsule.height() / 2,
                         capsule.width(), capsule.height());
        KitPainting::fill(*painter, box, -1, InventoryAppearance::subtleFill.color());
        painter->setFont(font);
        painter->setPen(InventoryAppearance::secondary.color());
        painter->drawText(box, Qt::AlignCenter | Qt::TextDontClip, text);
        trailing = capsule.width();
    }

    const qreal textLeft = content.left() + kIconWidth + kSpacing;
    // A row 300 wide leaves 276 after the list insets and 256 after the padding. A capsule 30 wide
    // with its 4 points of distance and the 30 of the icon column then leave 192 for the texts.
    // The lower bound of 0 covers a list too narrow for its fixed parts, where the difference
    // turns negative.
    const qreal textWidth = std::max<qreal>(0, content.right() - (trailing > 0 ? trailing + 4 : 0) - textLeft);
    const QFont name = nameFont(selected);
    const QFont path = pathFont();
    const qreal nameHeight = QFontMetricsF(name).height();
    const qreal pathHeight = QFontMetricsF(path).height();
    // Centres name and path as one block, with the same 2 points between them that `sizeHint`
    // counts.
    const qreal top = content.center().y() - (nameHeight + 2 + pathHeight) / 2;
    painter->setFont(name);
    painter->setPen(InventoryAppearance::primary.color());
    painter->drawText(QRectF(textLeft, top, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                      QFontMetricsF(name).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                                     textWidth));
    painter->setFont(path);
    painter->setPen(InventoryAppearance::secondary.color());
    painter->drawText(QRectF(textLeft, top + nameHeight + 2, textWidth, pathHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                      QFontMetricsF(path).elidedText(index.data(SourceListModel::DisplayPathRole).toString(),
                                                     Qt::ElideMiddle, textWidth));
    painter->restore();
}

// --- the view ---

SourceList::SourceList(Actions actions, QWidget* parent)
    : QListView(parent), m_actions(std::move(actions)), m_model(new SourceListModel(this)),
      m_delegate(new SourceRowDelegate(this)) {
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    // Qt's own selection is off because the model's selected id decides the highlight. The current
    // index still works and carries the keyboard handling.
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    // Hover events let the view set `State_MouseOver`, which the delegate reads for the hover
    // fill.
    viewport()->setAttribute(Qt::WA_Hover);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Allowed because `sizeHint` ignores the index; a height that depended on the row would break
    // the layout.
    setUniformItemSizes(true);
    // These 2 points add to the half gap inside the first and last row, so the list's ends get the
    // same 4 points as the space between rows.
    setViewportMargins(0, kRowGap / 2, 0, kRowGap / 2);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (m_actions.select) {
            m_actions.select(idAt(index));
        }
    });
    // The first click of a double click has already called `select` by the time this asks to open.
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_actions.open) {
            m_actions.open(idAt(index));
        }
    });
    // Both signals are needed: `setValues` emits one or the other depending on whether the rows
    // stayed the same.
    connect(m_model, &QAbstractItemModel::dataChanged, this, &SourceList::followScanning);
    connect(m_model, &QAbstractItemModel::modelReset, this, &SourceList::followScanning);
}

QUuid SourceList::idAt(const QModelIndex& index) const {
    return index.data(SourceListModel::IdRole).toUuid();
}

// Looks at the rows rather than at the scanning id, so an id that belongs to no row starts no
// timer.
void SourceList::followScanning() {
    bool scanning = false;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        scanning = scanning || m_model->index(row).data(SourceListModel::ScanningRole).toBool();
    }
    // A running timer is left alone; restarting it on every update would put off its next tick,
    // and frequent updates could make the spinner stand still.
    if (scanning && !m_spinner.isActive()) {
        m_spinner.start(InventorySpinner::kIntervalMs, this);
    } else if (!scanning) {
        m_spinner.stop();
    }
}

void SourceList::timerEvent(QTimerEvent* event) {
    // The base class runs timers of its own, for example for scrolling while dragging, and these
    // must reach it.
    if (event->timerId() != m_spinner.timerId()) {
        QListView::timerEvent(event);
        return;
    }
    // After the last step the count returns to 0. The delegate needs the new step before the
    // repaint, since it paints from its own copy.
    m_step = (m_step + 1) % InventorySpinner::kSteps;
    m_delegate->setSpinnerStep(m_step);
    viewport()->update();
}

void SourceList::keyPressEvent(QKeyEvent* event) {
    // The key counts as handled even when the callback is empty, so the base class does not act on
    // it as well. Without a current row it goes on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        if (m_actions.open) {
            m_actions.open(idAt(currentIndex()));
        }
        return;
    }
    if (event->key() == Qt::Key_Space && currentIndex().isValid()) {
        if (m_actions.select) {
            m_actions.select(idAt(currentIndex()));
        }
        return;
    }
    QListView::keyPressEvent(event);
}

// Builds the menu without showing it; an index outside the rows, such as the invalid one with row
// -1, gives null. The list is the menu's parent, but the caller should see to its deletion once it
// is closed.
QMenu* SourceList::contextMenu(const QModelIndex& index) {
    const int row = index.row();
    if (row < 0 || row >= m_model->sources().size()) {
        return nullptr;
    }
    // A copy, because `setValues` can replace the model's list while the menu is open. The
    // handlers capture the id or the whole folder by value for the same reason, so they act on the
    // folder the menu was opened for.
    const InventorySource source = m_model->sources()[row];
    auto* menu = new QMenu(this);
    QAction* browse = menu->addAction(QStringLiteral("浏览文件"));
    browse->setObjectName(kBrowseEntry);
    connect(browse, &QAction::triggered, this, [this, id = source.id] {
        if (m_actions.open) {
            m_actions.open(id);
        }
    });
    QAction* rescan = menu->addAction(SymbolTable::icon(QStringLiteral("arrow.clockwise"),
                                                        InventoryAppearance::primary.color()),
                                      QStringLiteral("重新扫描"));
    rescan->setObjectName(kRescanEntry);
    connect(rescan, &QAction::triggered, this, [this, id = source.id] {
        if (m_actions.rescan) {
            m_actions.rescan(id);
        }
    });
    menu->addSeparator();
    QAction* documents = menu->addAction(QStringLiteral("索引文档正文"));
    documents->setObjectName(kDocumentSearchEntry);
    documents->setCheckable(true);
    // Set before the connection below: `toggled` also fires for changes from code, and a folder
    // with the switch on would otherwise report a change just by opening the menu.
    documents->setChecked(source.documentSearchEnabled() == true);
    connect(documents, &QAction::toggled, this, [this, id = source.id](bool on) {
        if (m_actions.toggleDocumentSearch) {
            m_actions.toggleDocumentSearch(on, id);
        }
    });
    menu->addSeparator();
    QAction* remove = menu->addAction(SymbolTable::icon(QStringLiteral("minus.circle"),
                                                        InventoryAppearance::danger.color()),
                                      QStringLiteral("移除目录…"));
    remove->setObjectName(kRemoveEntry);
    connect(remove, &QAction::triggered, this, [this, source] {
        if (m_actions.remove) {
            m_actions.remove(source);
        }
    });
    return menu;
}

void SourceList::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = contextMenu(indexAt(event->pos()));
    if (!menu) {
        return;
    }
    // `popup` returns at once, so the menu must outlive this function. Deleting it on close keeps
    // used menus from gathering under the list until that is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace veldmark
