/*
 * Plans renames of a chosen set of files by a rule, lets the user pick which to carry out, and
 * undoes earlier batches recorded in a journal. The rule's fields feed prepare(), whose batch
 * becomes the preview; ask() confirms that preview or a recorded batch, apply() runs it on a
 * worker under the journal's lock, and finishRun() reports and lists the records anew. Planning,
 * listing and runs work on copies off the main thread and hand their results back through
 * whenFinished(). The sheet's members are the one source of state: a change is followed by
 * updateFrame() or updateEditor(), which set the widgets from them. The two models keep their own
 * copies of the preview and the history, so both sides must be changed together.
 */
#include "app/archive/RenameView.h"

#include "app/archive/ArchiveViewParts.h"
#include "app/archive/RenameRecordsTree.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryCard.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitAlert.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitSegmentedControl.h"
#include "app/kit/KitStyle.h"
#include "app/kit/KitTextField.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/InventoryModel.h"
#include "app/model/ModelTasks.h"
#include "engine/core/Error.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

namespace veldmark {

namespace {

using State = ArchiveBatch::State;

// Row measures shared by painting, hit testing and size hints; a change here moves the drawn
// switch and its click area together, since both come from switchRect().
constexpr int kInset = 14;
constexpr int kPreviewRowHeight = 30;
constexpr int kBatchRowHeight = 40;
constexpr int kItemRowHeight = 24;
constexpr int kArrowSide = 14;

// The extension after the name's last "." (none for a name that starts with its only dot).
QString extensionOf(const FileEntry& entry) {
    const QString name = entry.name();
    // lastIndexOf() gives -1 without a dot and 0 for a name like ".profile"; both fail dot > 0 and
    // give an empty string. "a.tar.gz" gives "gz", and a name ending in its dot gives an empty
    // extension too.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

// An item whose rule leaves the name as it was: there is nothing to move, so its switch is locked
// and the list shows "不变" in place of the destination.
bool unchanged(const ArchiveBatch::Item& item) {
    return item.source == item.destination;
}

// A preview item's switch can be turned only when the item can be renamed at all.
bool toggleable(const ArchiveBatch::Item& item) {
    return !item.issue && !unchanged(item);
}

// The number of the batch's forward moves. The undo button's title, the room undoRect() keeps for
// it and the count in the undo alert all come from this one number, so they agree.
int movedCount(const ArchiveBatch& batch) {
    return int(batch.movedPaths(false).size());
}

QString undoTitle(int count) {
    return QStringLiteral("撤销 ") + QString::number(count) + QStringLiteral(" 项");
}

// The one description of the undo button, used both to build it and to measure it. If undoButton()
// and undoRect() took separate looks, the button could outgrow the room the row keeps for it.
KitButton::Look undoLook(int count) {
    KitButton::Look look;
    look.title = undoTitle(count);
    look.symbol = QStringLiteral("arrow.uturn.backward");
    look.style = KitButton::Style::bordered;
    look.size = KitButton::ControlSize::small;
    look.enabled = count > 0;
    return look;
}

// The undo button of a batch's row: a real button, so the keyboard and a screen reader reach it.
KitButton* undoButton(int count, QWidget* parent) {
    // Takes title, symbol, style and size from undoLook(), so its natural size is the one
    // undoRect() measured. A batch with nothing left to undo keeps its button, disabled.
    const KitButton::Look look = undoLook(count);
    auto* button = new KitButton(look.title, look.symbol, look.style, look.size, parent);
    button->setObjectName(RenameView::kUndoName);
    button->setEnabled(look.enabled);
    return button;
}

// What an undo did: the files back under their old names, and those whose move back failed.
QString undoResult(int restored, int failed) {
    // The failure part appears only when something failed: (3, 0) reads "已撤销 3 项", while (3, 1)
    // reads "已撤销 3 项 · 失败 1 项".
    QString text = QStringLiteral("已撤销 ") + QString::number(restored) + QStringLiteral(" 项");
    if (failed > 0) {
        text += QStringLiteral(" · 失败 ") + QString::number(failed) + QStringLiteral(" 项");
    }
    return text;
}

// An issue replaces the state's label instead of joining it, so a line ends either in the reason
// or in a label: "a.txt → b.txt · 已改名". This is also the text that the copy action puts on the
// clipboard.
QString itemLine(const ArchiveBatch::Item& item) {
    return item.source + QStringLiteral(" → ") + item.destination + QStringLiteral(" · ") +
           item.issue.value_or(RenameView::stateLabel(item.state));
}

// Selection wins over hover, so a selected row keeps its fill under the pointer. The fill is inset
// by 4 at the sides and 1 above and below, which leaves a gap of 2 between neighbouring fills.
void paintRowFill(QPainter& painter, const QStyleOptionViewItem& option) {
    if (option.state & QStyle::State_Selected) {
        KitPainting::fill(painter, QRectF(option.rect).adjusted(4, 1, -4, -1), 6,
                          InventoryAppearance::activeFill.color());
    } else if (option.state & QStyle::State_MouseOver) {
        KitPainting::fill(painter, QRectF(option.rect).adjusted(4, 1, -4, -1), 6,
                          InventoryAppearance::hoverFill.color());
    }
}

// Hands over a function rather than a font, so the font is looked up when the function is called.
// The style is captured by value and may outlive the caller.
std::function<QFont()> styled(TextStyle style) {
    return [style] { return TextStyles::font(style); };
}

} // namespace

// The editor's list: the files while there is no preview, else the preview's items.
class RenameListModel : public QAbstractListModel {
public:
    // ExtensionRole follows OutcomeRole's value by one. The first answers only while files are
    // listed, the second only during a preview.
    enum Role { OutcomeRole = RenameView::kOutcomeRole, ExtensionRole };

    RenameListModel(QList<FileEntry> files, QObject* parent)
        : QAbstractListModel(parent), m_files(std::move(files)) {}

    // A full reset, because the rows change their meaning between files and preview items and
    // their number may differ. The model keeps its own copy, which RenameView::toggle() keeps in
    // step through setSelected().
    void setPreview(const std::optional<ArchiveBatch>& preview) {
        beginResetModel();
        m_preview = preview;
        endResetModel();
    }
    // Needs a preview and a row within it; RenameView::toggle() checks both before calling. Only
    // that row is announced as changed, so the list keeps its scroll position and current row,
    // which a reset would lose.
    void setSelected(int row, bool selected) {
        m_preview->items[row].selected = selected;
        emit dataChanged(index(row), index(row));
    }

    bool previewing() const { return m_preview.has_value(); }
    // Only valid while previewing() is true: without a preview the optional is empty and must not
    // be read.
    const ArchiveBatch::Item& item(int row) const { return m_preview->items.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override {
        if (parent.isValid()) {
            return 0;
        }
        return int(m_preview ? m_preview->items.size() : m_files.size());
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = Qt::ItemIsEnabled;
        // This flag is the gate that ListDelegate::editorEvent() tests, so rows with an issue or
        // an unchanged name ignore both click and space bar. No row is selectable, in keeping with
        // the list's NoSelection mode.
        if (m_preview && toggleable(item(index.row()))) {
            flags |= Qt::ItemIsUserCheckable;
        }
        return flags;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // Without a preview the rows are plain files. The path doubles as the tooltip because the
        // painted text may be elided in the middle.
        if (!m_preview) {
            const FileEntry& entry = m_files.at(index.row());
            switch (role) {
            case Qt::DisplayRole:
            case Qt::ToolTipRole:
                return entry.relativePath;
            case ExtensionRole:
                return extensionOf(entry).toUpper();
            default:
                return {};
            }
        }
        const ArchiveBatch::Item& it = item(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return it.source;
        case OutcomeRole:
            // The order matters: an issue is shown even when the name is unchanged, then "不变" for
            // an unchanged name, and only then the new name.
            return it.issue ? *it.issue : unchanged(it) ? QStringLiteral("不变") : it.destination;
        case Qt::ForegroundRole:
            return (it.issue ? InventoryAppearance::danger : InventoryAppearance::teal).color();
        // Reported for locked rows as well. The delegate draws its switch straight from the item,
        // so this role serves those that ask the model for the state.
        case Qt::CheckStateRole:
            return it.selected ? Qt::Checked : Qt::Unchecked;
        default:
            return {};
        }
    }

private:
    QList<FileEntry> m_files;
    std::optional<ArchiveBatch> m_preview;
};

namespace {

// Draws the editor's rows; turns a preview row's switch by click or by the space bar.
class ListDelegate : public QStyledItemDelegate {
public:
    // The delegate changes no data itself: the callback leads to RenameView::toggle(), which
    // updates the sheet's preview and the model's copy together.
    ListDelegate(std::function<void(int)> toggle, QObject* parent)
        : QStyledItemDelegate(parent), m_toggle(std::move(toggle)) {}

    // As wide as the view lets it be: the view stretches every row to its width.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, kPreviewRowHeight}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The cast holds only while the view shows RenameListModel directly; a proxy model between
        // them would break it here and in helpEvent().
        const auto* model = static_cast<const RenameListModel*>(index.model());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        paintRowFill(*painter, option);
        // Measured on the painter's device: its fonts may differ from the screen's.
        painter->setFont(TextStyles::font(TextStyle::callout));
        const QFontMetrics metrics = painter->fontMetrics();
        if (!model->previewing()) {
            const QString extension = index.data(RenameListModel::ExtensionRole).toString();
            const QFont caption = TextStyles::font(TextStyle::caption);
            const int extensionWidth = QFontMetrics(caption, painter->device()).horizontalAdvance(extension) + 1;
            // QRect::right() is the last pixel inside, hence the + 1. In a row from 0 to 599 an
            // extension 30 wide starts at 556 and ends at 585, leaving the inset of 14. The path
            // then gets 556 - 12 - 0 - 14 = 530 pixels, from 14 to 543, with a gap of 12 before
            // the extension.
            const QRect extensionRect(option.rect.right() - kInset - extensionWidth + 1, option.rect.top(),
                                      extensionWidth, option.rect.height());
            const QRect pathRect(option.rect.left() + kInset, option.rect.top(),
                                 qMax(0, extensionRect.left() - 12 - option.rect.left() - kInset), option.rect.height());
            painter->setPen(InventoryAppearance::primary.color());
            painter->drawText(pathRect, Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(index.data().toString(), Qt::ElideMiddle, pathRect.width()));
            painter->setFont(caption);
            painter->setPen(InventoryAppearance::secondary.color());
            painter->drawText(extensionRect, Qt::AlignRight | Qt::AlignVCenter, extension);
            painter->restore();
            return;
        }
        const ArchiveBatch::Item& item = model->item(index.row());
        // The focus mark is drawn only on a switch that can be turned, so a locked row that holds
        // the current index does not look as if the space bar would act on it.
        KitSwitch::paintTrack(*painter, RenameView::switchRect(option.rect), item.selected, toggleable(item),
                              (option.state & QStyle::State_HasFocus) && toggleable(item));
        const auto [sourceRect, arrowRect, outcomeRect] = parts(option.rect);
        painter->setPen(InventoryAppearance::primary.color());
        // Eliding in the middle keeps the start of the name and its extension in sight, the parts
        // a rename is most often judged by.
        painter->drawText(sourceRect, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(item.source, Qt::ElideMiddle, sourceRect.width()));
        SymbolTable::paint(*painter, arrowRect, QStringLiteral("arrow.right"), InventoryAppearance::secondary.color());
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        painter->drawText(outcomeRect, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(RenameListModel::OutcomeRole).toString(), Qt::ElideMiddle,
                                             outcomeRect.width()));
        painter->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // Returning false leaves the event to the view's own handling; true means it was used up
        // here.
        if (!(model->flags(index) & Qt::ItemIsUserCheckable)) {
            return false;
        }
        // Acts on the release alone, so the press and release of one click turn the switch once.
        // The switch's area is grown by 4 on each side to make it easier to hit; the rest of the
        // row does nothing.
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton &&
                RenameView::switchRect(option.rect).adjusted(-4, -4, 4, 4).contains(mouse->position().toPoint())) {
                m_toggle(index.row());
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Select) {
                m_toggle(index.row());
                return true;
            }
        }
        return false;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const auto* model = static_cast<const RenameListModel*>(index.model());
        // A file row has one text, so the standard tooltip from ToolTipRole does. A preview row
        // has two texts that may both be elided, so it picks one by the pointer's place.
        if (!model->previewing()) {
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        }
        const ArchiveBatch::Item& item = model->item(index.row());
        const auto [sourceRect, arrowRect, outcomeRect] = parts(option.rect);
        if (sourceRect.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), item.source, view);
            return true;
        }
        if (outcomeRect.contains(event->pos())) {
            // Shows the issue or else the real destination, so an unchanged row, painted as "不变",
            // still tells its full name here.
            QToolTip::showText(event->globalPos(), item.issue.value_or(item.destination), view);
            return true;
        }
        // Over the switch, the arrow or a gap there is nothing to tell, and a tooltip left from
        // the neighbouring text would be misleading.
        QToolTip::hideText();
        return true;
    }

private:
    struct Parts {
        QRect source;
        QRectF arrow;
        QRect outcome;
    };
    // The source and the outcome share the room right of the switch, the arrow between them.
    static Parts parts(const QRect& row) {
        // With a row ending at x = 699 and a switch ending at 39, left is 51 and free is 699 - 14
        // - 51 - 14 - 20 = 600; the 20 are the two gaps of 10 beside the arrow. The source takes
        // 51 to 350, the arrow starts at 360 and the outcome takes 384 to 683. An odd pixel goes
        // to the outcome, and a row too narrow gives both a width of zero.
        const int left = RenameView::switchRect(row).right() + 12;
        const int free = qMax(0, row.right() - kInset - left - kArrowSide - 20);
        const QRect source(left, row.top(), free / 2, row.height());
        const QRectF arrow(source.right() + 10, row.center().y() - kArrowSide / 2.0 + 0.5, kArrowSide, kArrowSide);
        const QRect outcome(int(arrow.right()) + 10, row.top(), free - free / 2, row.height());
        return {source, arrow, outcome};
    }

    std::function<void(int)> m_toggle;
};

} // namespace

// The records: one top-level row per batch, its items below it.
class RenameRecordsModel : public QAbstractItemModel {
public:
    explicit RenameRecordsModel(QObject* parent) : QAbstractItemModel(parent) {}

    // The reset makes the tree drop its index widgets and close its open batches, so the undo
    // buttons have to be placed again after each call, as reload() does.
    void setHistory(const QList<ArchiveBatch>& history) {
        beginResetModel();
        m_history = history;
        endResetModel();
    }

    // The batch a row shows, or the batch of an item row.
    const ArchiveBatch& batch(const QModelIndex& index) const {
        // Needs a valid index. An internal id of 0 means the row itself is the batch's position;
        // any other id is that position plus one, so the item's own row is not looked at.
        return m_history.at(index.internalId() == 0 ? index.row() : int(index.internalId() - 1));
    }
    static bool isBatch(const QModelIndex& index) { return index.isValid() && index.internalId() == 0; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        // rowCount() is 0 for an item row, so asking for a child of an item ends here with an
        // invalid index and the tree stays two levels deep.
        if (column != 0 || row < 0 || row >= rowCount(parent)) {
            return {};
        }
        // An item row carries its batch's position plus one; a batch row carries 0.
        return createIndex(row, 0, parent.isValid() ? quintptr(parent.row() + 1) : quintptr(0));
    }
    // The reverse of index(): item 2 of batch 4 carries the id 5, and its parent becomes row 4
    // with the id 0. That is exactly the index a batch row gets from index(), so the two compare
    // equal, as the view requires.
    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid() || child.internalId() == 0) {
            return {};
        }
        return createIndex(int(child.internalId() - 1), 0, quintptr(0));
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        if (!parent.isValid()) {
            return int(m_history.size());
        }
        return isBatch(parent) ? int(m_history.at(parent.row()).items.size()) : 0;
    }
    int columnCount(const QModelIndex& = {}) const override { return 1; }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Batch rows cannot be selected, so the selection, and with it the copy action, holds item
        // lines only.
        return isBatch(index) ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole) {
            return {};
        }
        const ArchiveBatch& b = batch(index);
        if (isBatch(index)) {
            // The row paints the folder shortened and perhaps elided, so its tooltip gives the
            // whole path. An item row gives the same full line for both roles.
            return role == Qt::DisplayRole ? Formatting::dateTime(b.createdAt) : b.root;
        }
        return itemLine(b.items.at(index.row()));
    }

private:
    QList<ArchiveBatch> m_history;
};

namespace {

// Draws a batch's row (date, folder; its undo button is a real button laid at the row's end) and its item lines; a
// click on the row opens or closes the batch.
class RecordsDelegate : public QStyledItemDelegate {
public:
    RecordsDelegate(std::function<void(const QModelIndex&)> disclose, QObject* parent)
        : QStyledItemDelegate(parent), m_disclose(std::move(disclose)) {}

    // The undo button sits where the row keeps room for it.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override {
        // The view lays out index widgets through this call as well, so the button follows its row
        // on scrolling and resizing. The count must be the one the button was built with, or place
        // and size would not fit it.
        const auto* model = static_cast<const RenameRecordsModel*>(index.model());
        editor->setGeometry(RenameView::undoRect(option.rect, movedCount(model->batch(index))));
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        // Rows differ in height by kind, so this tree must not be given uniform row heights,
        // unlike the editor's list.
        return {0, RenameRecordsModel::isBatch(index) ? kBatchRowHeight : kItemRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const RenameRecordsModel*>(index.model());
        const ArchiveBatch& batch = model->batch(index);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        paintRowFill(*painter, option);
        const QRect row = option.rect;
        if (!RenameRecordsModel::isBatch(index)) {
            const ArchiveBatch::Item& item = batch.items.at(index.row());
            painter->setFont(TextStyles::font(TextStyle::caption));
            const QFontMetrics metrics = painter->fontMetrics();
            // The move takes what it needs, short of half the row; its outcome follows it.
            const QString move = item.source + QStringLiteral(" → ") + item.destination;
            const QString tail = QStringLiteral(" · ") + item.issue.value_or(RenameView::stateLabel(item.state));
            const QRect text = row.adjusted(8, 0, -kInset, 0);
            // The tail is measured first and capped at half the width; the move gets what remains.
            // In 400 pixels, a tail of 60 leaves up to 340 for a move that would need 500, which
            // is then elided. A tail of 300 is cut to 200. The 2 extra pixels keep a text that
            // just fits from being elided.
            const int tailWidth = qMin(metrics.horizontalAdvance(tail) + 2, text.width() / 2);
            const int moveWidth = qMin(metrics.horizontalAdvance(move) + 2, text.width() - tailWidth);
            const QRect pathRect(text.left(), text.top(), moveWidth, text.height());
            const QRect tailRect(pathRect.right() + 1, text.top(), tailWidth, text.height());
            painter->setPen(InventoryAppearance::primary.color());
            painter->drawText(pathRect, Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(move, Qt::ElideMiddle, pathRect.width()));
            painter->setPen((item.issue ? InventoryAppearance::danger : InventoryAppearance::secondary).color());
            painter->drawText(tailRect, Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(tail, Qt::ElideRight, tailRect.width()));
            painter->restore();
            return;
        }
        // The button is a widget of its own and is not painted here; its place is needed only to
        // end the folder's path before it.
        const QRect button = RenameView::undoRect(row, movedCount(batch));

        // Digits of equal width keep the dates, and so the paths that start after them, lined up
        // from row to row.
        painter->setFont(TextStyles::tabularDigits(TextStyles::font(TextStyle::callout, QFont::Medium)));
        const QString date = Formatting::dateTime(batch.createdAt);
        const int dateWidth = painter->fontMetrics().horizontalAdvance(date) + 2;
        const QRect dateRect(row.left() + 4, row.top(), dateWidth, row.height());
        painter->setPen(InventoryAppearance::primary.color());
        painter->drawText(dateRect, Qt::AlignLeft | Qt::AlignVCenter, date);
        // Leaves 14 pixels on both sides of the path: with the date ending at 150 and the button
        // starting at 600, it starts at 164, is 600 - 14 - 150 - 14 = 422 wide and ends at 585.
        // Without room the width is held at zero rather than turning negative.
        const QRect pathRect(dateRect.right() + 14, row.top(), qMax(0, button.left() - 14 - dateRect.right() - 14),
                             row.height());
        painter->setFont(TextStyles::font(TextStyle::caption));
        painter->setPen(InventoryAppearance::secondary.color());
        painter->drawText(pathRect, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(Formatting::tildePath(batch.root), Qt::ElideMiddle,
                                                            pathRect.width()));
        painter->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // Item rows and other events go back to the view, which needs the mouse events on item
        // rows for selecting lines.
        if (event->type() != QEvent::MouseButtonRelease || !RenameRecordsModel::isBatch(index)) {
            return false;
        }
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        // A release outside the row's own rectangle, or with another button, does not open or
        // close the batch.
        if (mouse->button() != Qt::LeftButton || !option.rect.contains(at)) {
            return false;
        }
        const ArchiveBatch& batch = static_cast<const RenameRecordsModel*>(model)->batch(index);
        if (RenameView::undoRect(option.rect, movedCount(batch)).contains(at)) {
            return true; // the button's own place, even while it is disabled
        }
        m_disclose(index);
        return true;
    }

private:
    std::function<void(const QModelIndex&)> m_disclose;
};

// The list for the editor's rows. Uniform sizes let the view measure one row for all, which holds
// because ListDelegate gives the same height throughout. Mouse tracking and the hover attributes
// make the view report State_MouseOver, which paintRowFill() draws.
QListView* plainList(const QString& name, QWidget* parent) {
    auto* list = new QListView(parent);
    list->setObjectName(name);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setUniformItemSizes(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setMouseTracking(true);
    list->setAttribute(Qt::WA_Hover);
    list->viewport()->setAttribute(Qt::WA_Hover);
    KitStyle::makeTransparent(list);
    return list;
}

} // namespace

// --- the sheet ---

QString RenameView::stateLabel(State state) {
    // A step that was begun but not seen to end, in either direction, reads "待核对", as the label
    // cannot tell whether the file was moved. There is no default case, so a compiler can warn
    // about a new state left out here; the return below serves only values outside the enum.
    switch (state) {
    case State::ready:
        return QStringLiteral("待确认");
    case State::moving:
    case State::reverting:
        return QStringLiteral("待核对");
    case State::moved:
        return QStringLiteral("已改名");
    case State::reverted:
        return QStringLiteral("已撤销");
    case State::failed:
        return QStringLiteral("失败");
    }
    return {};
}

// The one place that sets the switch's position, shared by painting, the click area and the split
// of the row, so what is seen is what can be clicked.
QRect RenameView::switchRect(const QRect& row) {
    const QSizeF track = KitSwitch::trackSize(KitButton::ControlSize::small);
    return QRect(row.left() + kInset, row.center().y() - int(track.height()) / 2, int(track.width()),
                 int(track.height()));
}

// Ends 8 pixels short of the row's end: with a row ending at 699 and a button 80 wide, it runs
// from 612 to 691. The width depends on the count, since the title holds it, so a row must pass
// the same count as its button.
QRect RenameView::undoRect(const QRect& row, int count) {
    const QSize size = KitButton::measure(undoLook(count));
    return QRect(row.right() - 8 - size.width() + 1, row.center().y() - size.height() / 2, size.width(),
                 size.height());
}

// Gives the paths that this run changed, from old to new, for the model to follow. After a rename
// the updated batch's own moves are the answer; after an undo they are checked against what the
// batch had moved before.
QHash<QString, QString> RenameView::changedPaths(const ArchiveBatch& handed, const ArchiveBatch& updated, bool undo) {
    QHash<QString, QString> moves = updated.movedPaths(undo);
    if (!undo) {
        return moves;
    }
    // A reverted item counts only where the batch had moved it from that very path.
    const QHash<QString, QString> before = handed.movedPaths(false);
    // Say the batch had moved a to b, so before maps a to b and the undo gives b to a: looking up
    // a finds b, the entry's key, and it stays. An item that was already reverted when the run
    // began has no forward move in before and is dropped, so it is not counted twice. erase()
    // returns the next entry, hence the step forward only when keeping one.
    for (auto it = moves.begin(); it != moves.end();) {
        const auto was = before.constFind(it.value());
        if (was != before.constEnd() && *was == it.key()) {
            ++it;
        } else {
            it = moves.erase(it);
        }
    }
    return moves;
}

// Without a journal from the caller the sheet works on ArchiveJournal::renames(). The files are a
// fixed list for the sheet's life: nothing here adds to them or follows them after a rename.
RenameView::RenameView(InventoryModel& model, QList<FileEntry> files, QWidget* parent,
                       std::optional<ArchiveJournal> journal)
    : SheetDialog(QStringLiteral("批量重命名"), std::nullopt, QStringLiteral("character.cursor.ibeam"),
                  InventoryAppearance::accent, QStringLiteral("完成"), parent),
      m_model(model), m_files(std::move(files)), m_journal(journal ? *journal : ArchiveJournal::renames()) {
    setObjectName(QStringLiteral("showsRename"));
    setFixedSize(780, 510);

    m_mode = new KitSegmentedControl(QStringLiteral("模式"), KitButton::ControlSize::regular, header());
    m_mode->setFixedWidth(200);
    m_mode->addSegment(QStringLiteral("改名"), std::nullopt, kRenameSegmentName);
    m_mode->addSegment(QStringLiteral("记录与撤销"), std::nullopt, kRecordsSegmentName);
    connect(m_mode, &KitSegmentedControl::currentChanged, this, [this](int index) { setReviewing(index == 1); });
    header()->addControl(m_mode);

    // Closing a banner clears the message itself, not just the widget; otherwise the next
    // updateFrame() would show it again. The result banner below works the same way.
    m_problemBanner = new InventoryStatusBanner(InventoryStatusBanner::Kind::error, QString(), [this] {
        m_problem.reset();
        updateFrame();
    }, this);
    m_problemBanner->setObjectName(kProblemName);
    contentLayout()->addWidget(m_problemBanner);
    m_resultBanner = new InventoryStatusBanner(InventoryStatusBanner::Kind::info, QString(), [this] {
        m_result.reset();
        updateFrame();
    }, this);
    m_resultBanner->setObjectName(kResultName);
    contentLayout()->addWidget(m_resultBanner);

    // Must exist before buildRecords() and buildEditor(), which make their pages its children.
    m_content = new QStackedWidget(this);
    m_records = buildRecords();
    m_content->addWidget(m_records);
    auto* noFiles = new InventoryEmptyState(QStringLiteral("未选择文件"), QStringLiteral("doc.on.doc"), std::nullopt,
                                            InventoryAppearance::accent, m_content);
    noFiles->setObjectName(kNoFilesName);
    auto* showRecords = new KitButton(QStringLiteral("查看记录"), std::nullopt, KitButton::Style::bordered,
                                      KitButton::ControlSize::regular, noFiles);
    showRecords->setObjectName(kShowRecordsName);
    connect(showRecords, &QAbstractButton::clicked, this, [this] { setReviewing(true); });
    noFiles->addControl(showRecords);
    m_noFiles = noFiles;
    m_content->addWidget(m_noFiles);
    m_editor = buildEditor();
    m_content->addWidget(m_editor);
    setContent(m_content);

    // The subtitle names the selected folder source, which a scan or a lost folder can change.
    connect(&m_model, &InventoryModel::sourcesChanged, this, [this] { updateFrame(); });
    // Comes last because it reaches into the footer, the records' stack and the pages that the two
    // builders create.
    updateFrame();
}

RenameView::~RenameView() = default;

QWidget* RenameView::buildEditor() {
    auto* editor = new QWidget(m_content);
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* fields = new QHBoxLayout;
    fields->setSpacing(8);
    // Builds one text field bound to one member of the rule. The member pointer is captured by
    // value, since the connection outlives this call, and the comparison lets only a real change
    // discard the preview.
    const auto field = [&](const QString& placeholder, const QString& name, QString RenameRule::*target) {
        auto* box = new KitTextField(placeholder, name, editor);
        QLineEdit* edit = box->edit();
        connect(edit, &QLineEdit::textChanged, this, [this, target](const QString& text) {
            if (m_rule.*target != text) {
                m_rule.*target = text;
                ruleChanged();
            }
        });
        fields->addWidget(box, 1);
    };
    field(QStringLiteral("查找"), kFindName, &RenameRule::find);
    field(QStringLiteral("替换为"), kReplacementName, &RenameRule::replacement);
    field(QStringLiteral("前缀"), kPrefixName, &RenameRule::prefix);
    field(QStringLiteral("后缀"), kSuffixName, &RenameRule::suffix);
    column->addLayout(fields);

    auto* switches = new QHBoxLayout;
    switches->setSpacing(18);
    const auto ruleSwitch = [&](const QString& title, const QString& name, bool RenameRule::*target) {
        auto* control = new KitSwitch(title, KitButton::ControlSize::small, editor);
        control->setObjectName(name);
        // Set before the signal is connected, so showing the rule's starting value does not count
        // as a change to the rule.
        control->setChecked(m_rule.*target);
        connect(control, &QAbstractButton::toggled, this, [this, target](bool on) {
            if (m_rule.*target != on) {
                m_rule.*target = on;
                ruleChanged();
            }
        });
        switches->addWidget(control);
    };
    ruleSwitch(QStringLiteral("保留原名"), kKeepNameName, &RenameRule::keepName);
    ruleSwitch(QStringLiteral("整理空格与下划线"), kTidyName, &RenameRule::tidy);
    ruleSwitch(QStringLiteral("修改日期"), kDatePrefixName, &RenameRule::datePrefix);
    ruleSwitch(QStringLiteral("末尾编号"), kNumberedName, &RenameRule::numbered);
    switches->addStretch();
    auto* preview = new KitButton(QStringLiteral("预览"), QStringLiteral("eye"), KitButton::Style::bordered,
                                  KitButton::ControlSize::regular, editor);
    preview->setObjectName(kPreviewName);
    connect(preview, &QAbstractButton::clicked, this, [this] { prepare(); });
    switches->addWidget(preview);
    column->addLayout(switches);

    auto* listCard = new InventoryCard(4, 10, InventoryAppearance::elevated, InventoryAppearance::cardBorder, editor);
    QVBoxLayout* cardColumn = listCard->contentLayout();
    cardColumn->setSpacing(0);
    m_list = plainList(kListName, listCard);
    m_list->setAccessibleName(QStringLiteral("重命名预览"));
    // The view owns neither its model nor its delegate, so both get the list as their parent and
    // go with it.
    m_listModel = new RenameListModel(m_files, m_list);
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(new ListDelegate([this](int row) { toggle(row); }, m_list));
    cardColumn->addWidget(m_list, 1);

    m_footer = new QWidget(listCard);
    auto* footerColumn = new QVBoxLayout(m_footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(0);
    footerColumn->addWidget(new KitDivider(Qt::Horizontal, m_footer));
    auto* footerRow = new QHBoxLayout;
    footerRow->setContentsMargins(kInset - 4, 8, 4, 4);
    footerColumn->addLayout(footerRow);
    m_footerText = ArchiveParts::label(QString(), m_footer, styled(TextStyle::callout), InventoryAppearance::secondary);
    m_footerText->setObjectName(kFooterTextName);
    footerRow->addWidget(m_footerText);
    footerRow->addStretch();
    m_runButton = new KitButton(QString(), std::nullopt, KitButton::Style::prominent, KitButton::ControlSize::regular,
                                m_footer);
    m_runButton->setObjectName(kRunName);
    // The footer shows only with a preview, yet the optional is tested before it is read. The
    // batch goes to ask() with the switches as they stand at the click.
    connect(m_runButton, &QAbstractButton::clicked, this, [this] {
        if (m_preview) {
            ask(*m_preview);
        }
    });
    footerRow->addWidget(m_runButton);
    cardColumn->addWidget(m_footer);
    column->addWidget(listCard, 1);
    return editor;
}

QWidget* RenameView::buildRecords() {
    auto* records = new QWidget(m_content);
    auto* column = new QVBoxLayout(records);
    column->setContentsMargins(16, 16, 16, 16);
    auto* card = new InventoryCard(4, 10, InventoryAppearance::elevated, InventoryAppearance::cardBorder, records);
    m_recordsStack = new QStackedWidget(card);
    m_recordsView = new RenameRecordsTree(m_recordsStack);
    m_recordsView->setObjectName(kRecordsName);
    m_recordsView->setHeaderHidden(true);
    m_recordsView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_recordsView->setFrameShape(QFrame::NoFrame);
    m_recordsView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_recordsView->setMouseTracking(true);
    m_recordsView->viewport()->setAttribute(Qt::WA_Hover);
    // A click already opens or closes a batch through the delegate; the view's own double-click
    // handling would turn it once more.
    m_recordsView->setExpandsOnDoubleClick(false);
    KitStyle::makeTransparent(m_recordsView);
    m_recordsModel = new RenameRecordsModel(m_recordsView);
    m_recordsView->setModel(m_recordsModel);
    m_recordsView->setItemDelegate(new RecordsDelegate(
        [this](const QModelIndex& index) { m_recordsView->setExpanded(index, !m_recordsView->isExpanded(index)); },
        m_recordsView));
    // The item lines are text to copy: the chosen ones, one a line.
    auto* copy = new QAction(QStringLiteral("拷贝"), m_recordsView);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut works only while the tree itself has the focus, so copying in the rule's text
    // fields is left alone.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] {
        QModelIndexList chosen = m_recordsView->selectionModel()->selectedIndexes();
        std::sort(chosen.begin(), chosen.end(), [](const QModelIndex& a, const QModelIndex& b) {
            return std::pair(a.parent().row(), a.row()) < std::pair(b.parent().row(), b.row());
        });
        QStringList lines;
        for (const QModelIndex& index : std::as_const(chosen)) {
            lines.append(index.data().toString());
        }
        // With nothing chosen the clipboard keeps what it held.
        if (!lines.isEmpty()) {
            QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
        }
    });
    m_recordsView->addAction(copy);
    // The order of the two pages counts: updateFrame() picks them by number, 0 for the tree and 1
    // for the label shown when there are no records.
    m_recordsStack->addWidget(m_recordsView);
    auto* empty = ArchiveParts::label(QStringLiteral("暂无改名记录"), m_recordsStack, styled(TextStyle::body),
                                     InventoryAppearance::secondary);
    empty->setObjectName(kRecordsEmptyName);
    empty->setAlignment(Qt::AlignCenter);
    m_recordsStack->addWidget(empty);
    card->addContent(m_recordsStack);
    column->addWidget(card, 1);
    return records;
}

void RenameView::showEvent(QShowEvent* event) {
    SheetDialog::showEvent(event);
    // Only the first showing lists the journal; when the sheet is hidden and shown again, its tab
    // and state stay as they were.
    if (m_started) {
        return;
    }
    m_started = true;
    // Before the first frame, so a sheet without files never shows the rename tab first.
    if (m_files.isEmpty()) {
        m_reviewing = true;
    }
    updateFrame();
    reload();
}

void RenameView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), InventoryAppearance::canvas.color());
}

// More than a choice of page: ask() takes this flag as the direction of the run, so on the
// records' page a confirmed batch is undone and on the other it is carried out.
void RenameView::setReviewing(bool reviewing) {
    m_reviewing = reviewing;
    updateFrame();
}

// Replaces the sheet's preview and the model's copy in one step. Setting m_preview alone would
// leave the list showing rows that no longer match it.
void RenameView::setPreview(std::optional<ArchiveBatch> preview) {
    m_preview = std::move(preview);
    m_listModel->setPreview(m_preview);
    updateEditor();
}

void RenameView::ruleChanged() {
    // A preview holds names planned by the former rule, so it is dropped and has to be asked for
    // again. Without one there is nothing to discard, and the list is spared a reset at each
    // keystroke.
    if (m_preview) {
        setPreview(std::nullopt);
    }
}

void RenameView::toggle(int row) {
    // Guards the row against a preview that is gone or shorter, and against an item that cannot be
    // renamed, whichever way the call came.
    if (!m_preview || row < 0 || row >= m_preview->items.size() || !toggleable(m_preview->items.at(row))) {
        return;
    }
    // The sheet's copy is what a run will use and the model's copy is what is painted; both get
    // the same value, then the footer's count and button follow.
    ArchiveBatch::Item& item = m_preview->items[row];
    item.selected = !item.selected;
    m_listModel->setSelected(row, item.selected);
    updateEditor();
}

// --- listing, planning and runs ---

void RenameView::reload() {
    reload({});
}

void RenameView::reload(std::function<void()> then) {
    // Carries either the batches or the error's text, as an exception is turned into text on the
    // worker.
    struct Listing {
        std::optional<QList<ArchiveBatch>> batches;
        std::optional<QString> error;
    };
    // The journal is captured as a copy and the worker does not touch the sheet, which may be
    // closed while it runs.
    QFuture<Listing> future = QtConcurrent::run([journal = m_journal]() -> Listing {
        try {
            // Held across listing and reconciling, so a run on this journal waits instead of racing.
            const ArchiveJournal::Lock held = journal.lock();
            QList<ArchiveBatch> batches = journal.batches();
            // Each batch is reconciled in place before it is handed over, so the states listed are
            // those after reconciling.
            for (ArchiveBatch& batch : batches) {
                journal.reconcile(batch);
            }
            return Listing{std::move(batches), std::nullopt};
        } catch (const std::exception& error) {
            return Listing{std::nullopt, errorMessage(error)};
        }
    });
    whenFinished(this, future, [this, then = std::move(then)](const Listing& listing) {
        if (listing.batches) {
            // The model must have the new history before the buttons are placed, as its reset
            // would remove them and their indexes come from it. When listing fails, the former
            // history and its buttons stay.
            m_history = *listing.batches;
            m_recordsModel->setHistory(m_history);
            placeUndoButtons();
        } else {
            m_problem = listing.error;
        }
        updateFrame();
        // Runs after a failed listing as well. finishRun() relies on this to clear the busy flag,
        // without which the sheet would stay locked.
        if (then) {
            then();
        }
        emit reloaded();
    });
}

void RenameView::placeUndoButtons() {
    // One per batch, as the journal lists them: a few dozen, not a page of files.
    for (int row = 0; row < m_history.size(); ++row) {
        const ArchiveBatch& batch = m_history.at(row);
        KitButton* button = undoButton(movedCount(batch), m_recordsView->viewport());
        // The batch is captured by value, because m_history is replaced at the next listing while
        // the click may come at any time before that.
        connect(button, &QAbstractButton::clicked, this, [this, batch] { ask(batch); });
        m_recordsView->setIndexWidget(m_recordsModel->index(row, 0), button);
    }
}

void RenameView::prepare() {
    if (m_busy) {
        return;
    }
    // Planning needs the folder the names are relative to; without a selected source the button
    // does nothing.
    const std::optional<InventorySource> source = m_model.source();
    if (!source) {
        return;
    }
    // Set before updateFrame(), which then disables the page, so neither the rule nor the switches
    // can change while the worker plans from its copies.
    m_busy = true;
    m_problem.reset();
    setPreview(std::nullopt);
    updateFrame();
    struct Planning {
        std::optional<ArchiveBatch> batch;
        std::optional<QString> error;
    };
    QFuture<Planning> future =
        QtConcurrent::run([journal = m_journal, root = source->directory, files = m_files, rule = m_rule]() -> Planning {
            try {
                return Planning{journal.previewRename(root, files, rule), std::nullopt};
            } catch (const std::exception& error) {
                return Planning{std::nullopt, errorMessage(error)};
            }
        });
    // Either way the busy flag is cleared before the frame is drawn, or the page would stay
    // disabled. On failure the list shows the files again, since the preview was dropped before
    // planning.
    whenFinished(this, future, [this](const Planning& planning) {
        if (planning.batch) {
            setPreview(planning.batch);
        } else {
            m_problem = planning.error;
        }
        m_busy = false;
        updateFrame();
        emit prepared();
    });
}

void RenameView::ask(const ArchiveBatch& batch) {
    // One question at a time, and none during a run or a listing: a second one would overwrite
    // m_pending under the open alert.
    if (m_busy || m_confirmation) {
        return;
    }
    // Kept as a copy, since open() returns at once and the caller's batch may be gone when the
    // answer comes.
    m_pending = batch;
    const bool undo = m_reviewing;
    // An undo counts what the batch had moved, a rename what is switched on: of ten items with
    // three switched off, the alert says "7 项".
    const int count = undo ? movedCount(batch)
                           : int(std::count_if(batch.items.begin(), batch.items.end(),
                                               [](const ArchiveBatch::Item& item) { return item.selected; }));
    const QString title = undo ? QStringLiteral("撤销这批改名？") : QStringLiteral("确认修改所选文件名？");
    auto* box = new KitAlert(title,
                             Formatting::tildePath(batch.root) + QStringLiteral(" · ") +
                                 QString::number(count) + QStringLiteral(" 项"),
                             this);
    box->setObjectName(kConfirmationName);
    QPushButton* run = box->addAction(undo ? QStringLiteral("撤销改名") : QStringLiteral("执行改名"),
                                      QMessageBox::AcceptRole);
    QPushButton* cancel = box->addAction(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(run);
    box->setEscapeButton(cancel);
    m_confirmation = box;
    // The answer arrives here for any way of closing the alert. m_pending and m_confirmation are
    // emptied before anything else happens, so the next question can be asked, and the box is
    // deleted later because it is still sending this signal.
    connect(box, &QMessageBox::finished, this, [this, box, run] {
        const bool chosen = box->clickedButton() == run;
        const std::optional<ArchiveBatch> batch = std::exchange(m_pending, std::nullopt);
        m_confirmation = nullptr;
        box->deleteLater();
        if (chosen && batch) {
            apply(*batch, m_reviewing);
        } else {
            updateFrame();
        }
    });
    box->open();
}

// Locks the sheet and clears the messages of the former run before starting, so a banner seen
// afterwards belongs to this run.
void RenameView::apply(const ArchiveBatch& batch, bool undo) {
    m_busy = true;
    m_problem.reset();
    m_result.reset();
    updateFrame();
    QFuture<RunOutcome> future = QtConcurrent::run([journal = m_journal, batch, undo]() -> RunOutcome {
        // The outcome starts as a copy of the batch that the journal then updates in place, while
        // the batch handed in stays as it was for comparison in changedPaths().
        RunOutcome outcome{batch, std::nullopt};
        try {
            // Held for the whole run, so listing and reconciling the same journal wait until the
            // items have settled.
            const ArchiveJournal::Lock held = journal.lock();
            if (undo) {
                journal.undo(outcome.batch);
            } else {
                journal.execute(outcome.batch);
            }
        } catch (const std::exception& error) {
            // The copy keeps every rename done before the journal failed; those paths are still reported.
            outcome.error = errorMessage(error);
        }
        return outcome;
    });
    // Delivered to the model, which outlives the sheet: files renamed on disk are followed even when the sheet
    // was closed meanwhile.
    whenFinished(&m_model, future,
                 [sheet = QPointer<RenameView>(this), model = &m_model, batch, undo](const RunOutcome& outcome) {
                     // Computed even when the run ended in an error, so files renamed before it
                     // are still followed.
                     const QHash<QString, QString> moves = changedPaths(batch, outcome.batch, undo);
                     std::optional<QString> modelError;
                     // A failure to update the model is kept as text rather than thrown on, so the
                     // levels are still refreshed and the sheet still learns that the run has
                     // ended.
                     try {
                         model->updateRenamedPaths(moves, outcome.batch.root);
                     } catch (const std::exception& error) {
                         modelError = errorMessage(error);
                     }
                     model->refreshAllLoadedLevels();
                     // The guarded pointer is null once the sheet is gone; then the model has been
                     // brought up to date and there is nothing left to show.
                     if (sheet) {
                         sheet->finishRun(batch, undo, outcome, moves, modelError);
                     }
                 });
}

void RenameView::finishRun(const ArchiveBatch& handed, bool undo, const RunOutcome& outcome,
                           const QHash<QString, QString>& moves, const std::optional<QString>& modelError) {
    // Counts are shown only for a run that came to its end; after a journal error the problem
    // banner speaks alone.
    if (!outcome.error) {
        const auto failures = std::count_if(outcome.batch.items.begin(), outcome.batch.items.end(),
                                            [](const ArchiveBatch::Item& item) { return item.selected && item.issue; });
        // For an undo, failures are the difference: if the batch had moved five files and four
        // came back, it reads 4 undone and 1 failed. For a rename they are the switched-on items
        // that now carry an issue, so items left out do not count.
        m_result = undo ? undoResult(int(moves.size()), int(movedCount(handed) - moves.size()))
                          : QStringLiteral("完成 ") + QString::number(moves.size()) + QStringLiteral(" 项 · 失败 ") +
                                QString::number(failures) + QStringLiteral(" 项");
    }
    // The order sets the priority: when both failed, the journal's error replaces the model's, as
    // there is one banner for both.
    if (modelError) {
        m_problem = modelError;
    }
    if (outcome.error) {
        m_problem = outcome.error;
    }
    setPreview(std::nullopt);
    // The file list may hold names from before the run, so the editor is not offered again: from
    // now on updateFrame() shows the page without files in its place.
    m_consumed = true;
    m_reviewing = true;
    updateFrame();
    // The sheet stays busy until the new listing is in, which keeps the old undo buttons, still
    // bound to the batches from before the run, from being pressed. applied() follows once the
    // records are current.
    reload([this] {
        m_busy = false;
        updateFrame();
        emit applied();
    });
}

// --- drawing the state ---

void RenameView::updateFrame() {
    // Sets the whole sheet from its members and changes none of them, so it may be called after
    // any change, however often.
    header()->setBusy(m_busy);
    if (m_reviewing) {
        header()->setSubtitle(QStringLiteral("本机改名记录"));
    } else if (const std::optional<InventorySource> source = m_model.source()) {
        header()->setSubtitle(Formatting::tildePath(source->directory));
    } else {
        header()->setSubtitle(std::nullopt);
    }
    m_mode->setCurrentIndex(m_reviewing ? 1 : 0);
    m_mode->setEnabled(!m_busy);
    m_problemBanner->setMessage(m_problem.value_or(QString()));
    m_problemBanner->setVisible(m_problem.has_value());
    m_resultBanner->setMessage(m_result.value_or(QString()));
    m_resultBanner->setVisible(m_result.has_value());
    // Disabling the stack disables what lies in it, so fields, switches, the run button and the
    // undo buttons are locked by this one call.
    m_content->setEnabled(!m_busy);
    // The records come first, whatever the files are; the editor is the last choice, reached only
    // with files that no finished run has used.
    if (m_reviewing) {
        m_content->setCurrentWidget(m_records);
    } else if (m_files.isEmpty() || m_consumed) {
        m_content->setCurrentWidget(m_noFiles);
    } else {
        m_content->setCurrentWidget(m_editor);
    }
    // The numbers follow the order in which buildRecords() added the pages. Until the first
    // listing arrives the history is empty, so the label stands there.
    m_recordsStack->setCurrentIndex(m_history.isEmpty() ? 1 : 0);
    updateEditor();
}

// The part of the drawing that follows the preview alone, so toggling a switch need not redo the
// whole frame.
void RenameView::updateEditor() {
    m_footer->setVisible(m_preview.has_value());
    if (!m_preview) {
        return;
    }
    int issues = 0;
    int selected = 0;
    // Counted anew each time instead of being kept up, so the numbers cannot drift from the items.
    // With five files, one issue and three switched on, the text reads "共 5 项 · 1 项不可用" and the
    // button "重命名 3 项"; with none switched on the button is disabled.
    for (const ArchiveBatch::Item& item : std::as_const(m_preview->items)) {
        issues += item.issue ? 1 : 0;
        selected += item.selected ? 1 : 0;
    }
    m_footerText->setFullText(QStringLiteral("共 ") + QString::number(m_files.size()) + QStringLiteral(" 项 · ") +
                              QString::number(issues) + QStringLiteral(" 项不可用"));
    m_runButton->setTitle(QStringLiteral("重命名 ") + QString::number(selected) + QStringLiteral(" 项"));
    m_runButton->setEnabled(selected > 0);
}

} // namespace veldmark
