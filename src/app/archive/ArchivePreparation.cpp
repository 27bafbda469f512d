// The archive sheet's tab "归档文件": choosing the target folder (or a learned one), planning, the list of
// planned moves with their conflicts, ticks and edited targets, and the confirmation.
#include "app/archive/ArchiveView.h"

#include "app/archive/ArchiveViewParts.h"
#include "app/kit/InventoryCard.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryMetricItem.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitStyle.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/ModelTasks.h"
#include "app/model/Settings.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <QtMath>

#include <algorithm>
#include <sys/stat.h>

namespace veldmark {

namespace {

constexpr int kRowInset = 16;
constexpr int kIndent = 22;
constexpr int kPadding = 4;
constexpr int kSpacing = 6;
constexpr int kFieldHeight = 24;
constexpr int kCheckSide = 16;

const QString kConflictPill = QStringLiteral("冲突");

QFont pathFont() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::callout));
}

QFont conflictFont() {
    return TextStyles::font(TextStyle::caption);
}

int firstLineHeight() {
    return std::max(
        {kCheckSide, QFontMetrics(pathFont()).height(),
         int(InventoryStatusPill::measure(kConflictPill, QStringLiteral("exclamationmark.triangle"))
                 .height())});
}

int conflictLineHeight() {
    return QFontMetrics(conflictFont()).height();
}

// Where the parts of one plan row sit.
struct RowParts {
    QRect checkBox;
    QRect source;
    QRect pill;
    QRect arrow;
    QRect field;
    QRect conflict;
};

RowParts rowParts(const QRect& row, bool conflicted) {
    RowParts parts;
    const int left = row.left() + kRowInset;
    const int right = row.right() - kRowInset;
    const int first = firstLineHeight();
    const int top = row.top() + kPadding;
    parts.checkBox = QRect(left, top + (first - kCheckSide) / 2, kCheckSide, kCheckSide);
    const QSizeF pill =
        InventoryStatusPill::measure(kConflictPill, QStringLiteral("exclamationmark.triangle"));
    const int pillWidth = qCeil(pill.width());
    const int pillHeight = qCeil(pill.height());
    parts.pill = conflicted
                     ? QRect(right - pillWidth + 1, top + (first - pillHeight) / 2, pillWidth, pillHeight)
                     : QRect(right + 1, top, 0, first);
    const int sourceLeft = parts.checkBox.right() + 1 + kSpacing;
    parts.source = QRect(sourceLeft, top, qMax(0, parts.pill.left() - 4 - sourceLeft), first);
    const int second = top + first + kSpacing;
    const int arrowSide = 12;
    parts.arrow = QRect(left + kIndent, second + (kFieldHeight - arrowSide) / 2, arrowSide, arrowSide);
    parts.field =
        QRect(parts.arrow.right() + 1 + 8, second, qMax(0, right - parts.arrow.right() - 8), kFieldHeight);
    if (conflicted) {
        parts.conflict = QRect(left + kIndent, second + kFieldHeight + kSpacing, right - left - kIndent + 1,
                               conflictLineHeight());
    }
    return parts;
}

int rowHeight(bool conflicted) {
    return kPadding + firstLineHeight() + kSpacing + kFieldHeight +
           (conflicted ? kSpacing + conflictLineHeight() : 0) + kPadding;
}

} // namespace

// The planned moves of the shown plan, one row per item; edits go back to the sheet, which drops those aimed
// at a plan that has been replaced meanwhile.
class ArchivePlanModel : public QAbstractListModel {
public:
    enum Role { SourceRole = Qt::UserRole, DestinationRole, SelectedRole, FailedRole, ConflictRole };

    explicit ArchivePlanModel(ArchiveView* view) : QAbstractListModel(view), m_view(view) {}

    void reset() {
        beginResetModel();
        m_planID = m_view->m_preview ? m_view->m_preview->id : QUuid();
        endResetModel();
    }
    void refreshRows() {
        if (rowCount() > 0) {
            emit dataChanged(index(0), index(rowCount() - 1));
        }
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !m_view->m_preview ? 0 : int(m_view->m_preview->items.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!m_view->m_preview || index.row() >= m_view->m_preview->items.size()) {
            return {};
        }
        const ArchiveBatch::Item& item = m_view->m_preview->items[index.row()];
        switch (role) {
        case Qt::DisplayRole:
        case SourceRole:
            return item.source;
        case Qt::EditRole:
        case DestinationRole:
            return item.destination;
        case Qt::AccessibleDescriptionRole: {
            // The painted target field is heard with its row; its editor opens with F2.
            const std::optional<QString> conflict = m_view->m_conflicts.value(index.row());
            return QStringLiteral("目标路径 ") + item.destination +
                   (conflict ? QStringLiteral("，") + *conflict : QString());
        }
        case SelectedRole:
            return item.selected;
        case FailedRole:
            return item.state == ArchiveBatch::State::failed;
        case ConflictRole: {
            const std::optional<QString> text = m_view->m_conflicts.value(index.row());
            return text ? QVariant(*text) : QVariant();
        }
        default:
            return {};
        }
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role == SelectedRole) {
            m_view->writeItem(m_planID, index.row(), ArchiveView::Field::selected, value);
            return true;
        }
        if (role == Qt::EditRole || role == DestinationRole) {
            m_view->writeItem(m_planID, index.row(), ArchiveView::Field::destination, value);
            return true;
        }
        return false;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = Qt::ItemIsEnabled;
        if (!data(index, FailedRole).toBool()) {
            flags |= Qt::ItemIsEditable;
        }
        return flags;
    }

private:
    ArchiveView* m_view;
    QUuid m_planID;
};

namespace {

// Draws the plan rows: the tick and source, the target field and the conflict; ticks on a click in the box,
// opens the target field's editor on a click in it. Every keystroke in the editor is stored as typed.
// A tick box in the kit's colours: the list's style sheet would draw the style's own box transparent.
void paintTick(QPainter& painter, const QRect& rect, bool on, bool enabled) {
    painter.save();
    painter.setOpacity(enabled ? 1.0 : 0.4);
    const QRectF box = QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5);
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(InventoryAppearance::accent.color());
    } else {
        painter.setPen(QPen(InventoryAppearance::secondary.color(), 1.2));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawRoundedRect(box, 3, 3);
    if (on) {
        QPainterPath mark;
        mark.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
        mark.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
        mark.lineTo(box.left() + box.width() * 0.76, box.top() + box.height() * 0.32);
        painter.setPen(QPen(InventoryAppearance::panel.color(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(mark);
    }
    painter.restore();
}

class PlanDelegate : public QStyledItemDelegate {
public:
    PlanDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {option.rect.width(), rowHeight(index.data(ArchivePlanModel::ConflictRole).isValid())};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool conflicted = index.data(ArchivePlanModel::ConflictRole).isValid();
        const bool failed = index.data(ArchivePlanModel::FailedRole).toBool();
        const bool enabled = m_view->isEnabled();
        const RowParts parts = rowParts(option.rect, conflicted);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);

        paintTick(*painter, parts.checkBox, index.data(ArchivePlanModel::SelectedRole).toBool(), enabled && !failed);

        const QFont font = pathFont();
        const QFontMetrics metrics(font);
        painter->setFont(font);
        painter->setPen(InventoryAppearance::primary.color());
        painter->drawText(parts.source, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(ArchivePlanModel::SourceRole).toString(),
                                             Qt::ElideMiddle, parts.source.width()));
        if (conflicted) {
            InventoryStatusPill::paint(*painter, parts.pill, kConflictPill,
                                       QStringLiteral("exclamationmark.triangle"),
                                       InventoryAppearance::danger);
        }

        SymbolTable::paint(*painter, parts.arrow, QStringLiteral("arrow.turn.down.right"),
                           InventoryAppearance::secondary.color());
        const QRectF field = QRectF(parts.field).adjusted(0.5, 0.5, -0.5, -0.5);
        KitPainting::fill(*painter, field, 5, InventoryAppearance::elevated.color());
        KitPainting::strokeInside(*painter, field, 5, InventoryAppearance::cardBorder.color(), 1);
        const QString destination = index.data(ArchivePlanModel::DestinationRole).toString();
        const QRect fieldText = parts.field.adjusted(7, 0, -7, 0);
        painter->setPen(
            (enabled && !failed ? InventoryAppearance::primary : InventoryAppearance::secondary).color());
        if (destination.isEmpty()) {
            painter->setPen(InventoryAppearance::secondary.color());
        }
        painter->drawText(fieldText, Qt::AlignLeft | Qt::AlignVCenter,
                          destination.isEmpty()
                              ? QStringLiteral("目标路径")
                              : metrics.elidedText(destination, Qt::ElideMiddle, fieldText.width()));

        if (conflicted) {
            const QFont caption = conflictFont();
            const QFontMetrics captionMetrics(caption);
            const int side = captionMetrics.height() - 2;
            SymbolTable::paint(
                *painter, QRectF(parts.conflict.left(), parts.conflict.center().y() - side / 2.0, side, side),
                QStringLiteral("exclamationmark.triangle.fill"), InventoryAppearance::danger.color());
            painter->setFont(caption);
            painter->setPen(InventoryAppearance::danger.textColor());
            const QRect text = parts.conflict.adjusted(side + 4, 0, 0, 0);
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                              captionMetrics.elidedText(index.data(ArchivePlanModel::ConflictRole).toString(),
                                                        Qt::ElideRight, text.width()));
        }
        painter->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease ||
            index.data(ArchivePlanModel::FailedRole).toBool()) {
            return false;
        }
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        const RowParts parts = rowParts(option.rect, index.data(ArchivePlanModel::ConflictRole).isValid());
        const QPoint at = mouse->position().toPoint();
        if (parts.checkBox.adjusted(-3, -3, 3, 3).contains(at)) {
            model->setData(index, !index.data(ArchivePlanModel::SelectedRole).toBool(),
                           ArchivePlanModel::SelectedRole);
            return true;
        }
        if (parts.field.contains(at)) {
            QMetaObject::invokeMethod(
                m_view,
                [view = m_view, persistent = QPersistentModelIndex(index)] {
                    if (persistent.isValid()) {
                        view->edit(persistent);
                    }
                },
                Qt::QueuedConnection);
            return true;
        }
        return false;
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* editor = new QLineEdit(parent);
        editor->setObjectName(ArchiveView::kDestinationEditorName);
        editor->setFont(pathFont());
        editor->setPlaceholderText(QStringLiteral("目标路径"));
        editor->setAccessibleName(QStringLiteral("目标路径"));
        editor->setAccessibleDescription(index.data(ArchivePlanModel::SourceRole).toString());
        connect(editor, &QLineEdit::textEdited, this, [this, editor] {
            // Counts and conflicts follow every keystroke.
            emit const_cast<PlanDelegate*>(this)->commitData(editor);
        });
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* line = static_cast<QLineEdit*>(editor);
        const QString value = index.data(ArchivePlanModel::DestinationRole).toString();
        // The row redraws after every keystroke; taking the stored text back would move the cursor.
        if (line->text() != value) {
            line->setText(value);
        }
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, static_cast<QLineEdit*>(editor)->text(), ArchivePlanModel::DestinationRole);
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override {
        editor->setGeometry(
            rowParts(option.rect, index.data(ArchivePlanModel::ConflictRole).isValid()).field);
    }

private:
    QListView* m_view;
};

} // namespace

QRect ArchiveView::checkBoxRect(const QRect& row, bool conflicted) {
    return rowParts(row, conflicted).checkBox;
}

QRect ArchiveView::destinationRect(const QRect& row, bool conflicted) {
    return rowParts(row, conflicted).field;
}

// --- building the tab ---

QWidget* ArchiveView::buildPreparation() {
    using ArchiveParts::label;
    auto* tab = new QStackedWidget(this);

    auto* noFiles = new InventoryEmptyState(
        QStringLiteral("当前结果没有可归档的文档"), QStringLiteral("archivebox"),
        QStringLiteral("可在文件清单筛选出需要整理的文档后再打开，或直接查看历史归档记录。"),
        InventoryAppearance::accent, tab);
    noFiles->setObjectName(kNoFilesName);
    auto* showHistory = new KitButton(QStringLiteral("查看归档记录"), std::nullopt,
                                      KitButton::Style::bordered, KitButton::ControlSize::regular, noFiles);
    showHistory->setObjectName(kShowHistoryName);
    connect(showHistory, &QAbstractButton::clicked, this, [this] { setTab(Tab::history); });
    noFiles->addControl(showHistory);
    tab->addWidget(noFiles);

    auto* page = new QWidget(tab);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header: what is archived and where to.
    m_prepHeader = new KitBackdrop(InventoryAppearance::panel, page);
    auto* headerColumn = new QVBoxLayout(m_prepHeader);
    headerColumn->setContentsMargins(16, 12, 16, 12);
    headerColumn->setSpacing(10);
    auto* card = new InventoryCard(12, 10, InventoryAppearance::elevated, InventoryAppearance::cardBorder,
                                   m_prepHeader);
    auto* cardRow = new QHBoxLayout;
    cardRow->setSpacing(12);
    const QString metricLabel = m_in.fromDuplicates   ? QStringLiteral("待归档重复副本")
                                : m_in.collectionName ? QStringLiteral("合集范围内文档")
                                                      : QStringLiteral("当前可归档文档");
    m_metric =
        new InventoryMetricItem(metricLabel, QString::number(m_in.files.size()) + QStringLiteral(" 份"),
                                InventoryAppearance::accent, card);
    cardRow->addWidget(m_metric);
    auto* rule = new KitDivider(Qt::Vertical, card);
    rule->setFixedHeight(28);
    cardRow->addWidget(rule);
    auto* target = new QVBoxLayout;
    target->setSpacing(2);
    target->addWidget(label(
        QStringLiteral("目标目录"), card, [] { return TextStyles::font(TextStyle::caption); },
        InventoryAppearance::secondary));
    m_folderLabel =
        label(QString(), card, [] { return TextStyles::font(TextStyle::callout, QFont::Medium); });
    m_folderLabel->setObjectName(kFolderName);
    m_folderLabel->setElideMode(Qt::ElideMiddle);
    m_folderLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    target->addWidget(m_folderLabel);
    cardRow->addLayout(target, 1);
    auto* choose = new KitButton(QStringLiteral("选择目标目录…"), QStringLiteral("folder"),
                                 KitButton::Style::prominent, KitButton::ControlSize::regular, card);
    choose->setObjectName(kChooseName);
    connect(choose, &QAbstractButton::clicked, this, [this] { chooseDestination(); });
    cardRow->addWidget(choose);
    m_refreshButton = new KitButton(QStringLiteral("刷新预览"), QStringLiteral("arrow.clockwise"),
                                    KitButton::Style::bordered, KitButton::ControlSize::regular, card);
    m_refreshButton->setObjectName(kRefreshPreviewName);
    m_refreshButton->setToolTip(QStringLiteral("重新生成归档预览"));
    connect(m_refreshButton, &QAbstractButton::clicked, this, [this] { prepare(); });
    cardRow->addWidget(m_refreshButton);
    card->contentLayout()->addLayout(cardRow);
    headerColumn->addWidget(card);

    // The learned suggestion, one at a time.
    m_suggestionRow = new KitBackdrop(InventoryAppearance::activeFill, m_prepHeader, 8);
    m_suggestionRow->setObjectName(kSuggestionName);
    auto* suggestion = new QHBoxLayout(m_suggestionRow);
    suggestion->setContentsMargins(12, 8, 12, 8);
    suggestion->setSpacing(10);
    suggestion->addWidget(new InventoryStatusPill(QStringLiteral("学习建议"), QStringLiteral("sparkles"),
                                                  InventoryAppearance::accent, m_suggestionRow));
    m_suggestionText = label(QString(), m_suggestionRow, [] { return TextStyles::font(TextStyle::callout); });
    m_suggestionText->setObjectName(kSuggestionTextName);
    m_suggestionText->setElideMode(Qt::ElideMiddle);
    m_suggestionText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    suggestion->addWidget(m_suggestionText, 1);
    auto* adopt = new KitButton(QStringLiteral("采用建议"), std::nullopt, KitButton::Style::prominent,
                                KitButton::ControlSize::small, m_suggestionRow);
    adopt->setObjectName(kAdoptName);
    connect(adopt, &QAbstractButton::clicked, this, [this] {
        if (m_suggestions.isEmpty()) {
            return;
        }
        const QString folder = m_suggestions.first();
        setDestination(folder, true);
        m_suggestedFolder = folder;
    });
    suggestion->addWidget(adopt);
    auto* ignoreButton = new KitButton(QStringLiteral("忽略"), std::nullopt, KitButton::Style::bordered,
                                       KitButton::ControlSize::small, m_suggestionRow);
    ignoreButton->setObjectName(kIgnoreName);
    connect(ignoreButton, &QAbstractButton::clicked, this, [this] {
        if (!m_suggestions.isEmpty()) {
            ignore(m_suggestions.first());
        }
    });
    suggestion->addWidget(ignoreButton);
    headerColumn->addWidget(m_suggestionRow);
    column->addWidget(m_prepHeader);
    column->addWidget(new KitDivider(Qt::Horizontal, page));

    m_prepBody = new QStackedWidget(page);
    m_waiting =
        new InventoryEmptyState(QStringLiteral("选择目标目录以自动生成预览"), QStringLiteral("doc.text"),
                                std::nullopt, InventoryAppearance::accent, m_prepBody);
    m_waiting->setObjectName(kWaitingName);
    m_waitingChoose = new KitButton(QStringLiteral("选择目标目录…"), QStringLiteral("folder"),
                                    KitButton::Style::prominent, KitButton::ControlSize::regular, m_waiting);
    m_waitingChoose->setObjectName(kWaitingChooseName);
    connect(m_waitingChoose, &QAbstractButton::clicked, this, [this] { chooseDestination(); });
    m_waiting->addControl(m_waitingChoose);
    m_prepBody->addWidget(m_waiting);

    auto* plan = new QWidget(m_prepBody);
    auto* planColumn = new QVBoxLayout(plan);
    planColumn->setContentsMargins(0, 0, 0, 0);
    planColumn->setSpacing(0);
    m_statusRow = new KitBackdrop(InventoryAppearance::panel, plan);
    auto* status = new QHBoxLayout(m_statusRow);
    status->setContentsMargins(16, 8, 16, 8);
    status->setSpacing(8);
    status->addWidget(label(
        QStringLiteral("预览变更（原路径 → 目标路径）"), m_statusRow,
        [] { return TextStyles::font(TextStyle::caption, QFont::DemiBold); },
        InventoryAppearance::secondary));
    m_conflictPill =
        new InventoryStatusPill(QString(), std::nullopt, InventoryAppearance::success, m_statusRow);
    m_conflictPill->setObjectName(kConflictPillName);
    status->addWidget(m_conflictPill);
    status->addStretch(1);
    const auto small = [&](const QString& text, const QString& name, const KitColor& tint) {
        auto* button = new KitButton(text, std::nullopt, KitButton::Style::borderless,
                                     KitButton::ControlSize::small, m_statusRow);
        button->setObjectName(name);
        button->setTint(tint);
        status->addWidget(button);
        return button;
    };
    connect(small(QStringLiteral("全选"), kSelectAllName, InventoryAppearance::primary),
            &QAbstractButton::clicked, this, [this] { setAllSelected(true); });
    connect(small(QStringLiteral("取消全选"), kSelectNoneName, InventoryAppearance::primary),
            &QAbstractButton::clicked, this, [this] { setAllSelected(false); });
    m_onlyConflictFree =
        small(QStringLiteral("仅选无冲突项"), kOnlyConflictFreeName, InventoryAppearance::accent);
    connect(m_onlyConflictFree, &QAbstractButton::clicked, this, [this] { selectOnlyConflictFree(); });
    planColumn->addWidget(m_statusRow);
    planColumn->addWidget(new KitDivider(Qt::Horizontal, plan));

    m_list = new QListView(plan);
    m_list->setObjectName(kPlanListName);
    m_list->setAccessibleName(QStringLiteral("预览变更"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    KitStyle::makeTransparent(m_list);
    m_planModel = new ArchivePlanModel(this);
    m_list->setModel(m_planModel);
    m_list->setItemDelegate(new PlanDelegate(m_list));
    planColumn->addWidget(m_list, 1);
    planColumn->addWidget(new KitDivider(Qt::Horizontal, plan));

    auto* bottom = new KitBackdrop(InventoryAppearance::panel, plan);
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(16, 12, 16, 12);
    bottomRow->setSpacing(10);
    auto* counts = new QVBoxLayout;
    counts->setSpacing(2);
    m_selectedText = label(QString(), bottom, [] {
        return TextStyles::tabularDigits(TextStyles::font(TextStyle::callout, QFont::Medium));
    });
    m_selectedText->setObjectName(kSelectedCountName);
    counts->addWidget(m_selectedText);
    m_conflictHint = label(
        QString(), bottom, [] { return TextStyles::font(TextStyle::caption); }, InventoryAppearance::danger);
    m_conflictHint->setObjectName(kConflictHintName);
    counts->addWidget(m_conflictHint);
    bottomRow->addLayout(counts, 1);
    m_startButton = new KitButton(QString(), QStringLiteral("archivebox"), KitButton::Style::prominent,
                                  KitButton::ControlSize::regular, bottom);
    m_startButton->setObjectName(kStartName);
    connect(m_startButton, &QAbstractButton::clicked, this, [this] {
        if (m_preview && !busy()) {
            execute(*m_preview, false);
        }
    });
    bottomRow->addWidget(m_startButton);
    planColumn->addWidget(bottom);
    m_prepBody->addWidget(plan);
    column->addWidget(m_prepBody, 1);
    tab->addWidget(page);
    tab->setCurrentIndex(m_in.files.isEmpty() ? 0 : 1);
    return tab;
}

void ArchiveView::updatePreparation() {
    if (m_in.files.isEmpty()) {
        return;
    }
    const bool working = busy();
    m_prepHeader->setEnabled(!working);
    m_folderLabel->setFullText(!m_folder             ? QStringLiteral("尚未选择")
                               : m_folder->isEmpty() ? QStringLiteral("扫描根目录")
                                                     : *m_folder);
    m_folderLabel->setColor(m_folder ? InventoryAppearance::primary : InventoryAppearance::secondary);
    m_refreshButton->setVisible(m_folder.has_value());
    const bool suggests = Settings::shared().archiveFeedbackEnabled() && !m_suggestions.isEmpty();
    m_suggestionRow->setVisible(suggests);
    if (suggests) {
        const QString& first = m_suggestions.first();
        m_suggestionText->setFullText(QStringLiteral("建议归档到 ") +
                                      (first.isEmpty() ? QStringLiteral("扫描根目录") : first));
    }

    if (!m_preview) {
        m_prepBody->setCurrentIndex(0);
        m_waiting->setTitle(working ? QStringLiteral("正在核对文件…")
                                    : QStringLiteral("选择目标目录以自动生成预览"));
        m_waiting->setMessage(
            working ? std::nullopt
                    : std::optional(QStringLiteral("支持在目录选择器中直接新建子目录；移动前可逐项勾选或调整"
                                                   "文件名，执行后支持完整撤销。")));
        m_waitingChoose->setVisible(!working);
        return;
    }
    m_prepBody->setCurrentIndex(1);
    m_statusRow->setEnabled(!working);
    if (m_conflictCount == 0) {
        m_conflictPill->setText(QStringLiteral("无冲突"));
        m_conflictPill->setSymbol(QStringLiteral("checkmark.circle.fill"));
        m_conflictPill->setTint(InventoryAppearance::success);
    } else {
        m_conflictPill->setText(QString::number(m_conflictCount) + QStringLiteral(" 项冲突"));
        m_conflictPill->setSymbol(QStringLiteral("exclamationmark.triangle.fill"));
        m_conflictPill->setTint(InventoryAppearance::danger);
    }
    m_onlyConflictFree->setVisible(m_conflictCount >= 1);
    m_list->setEnabled(!working);
    m_selectedText->setFullText(
        QStringLiteral("已选 %1 / %2 份").arg(m_selectedCount).arg(m_preview->items.size()));
    m_conflictHint->setVisible(m_selectedConflictCount >= 1);
    m_conflictHint->setFullText(
        QStringLiteral("其中 %1 项存在冲突，可调整文件名或点「仅选无冲突项」").arg(m_selectedConflictCount));
    m_startButton->setTitle(QStringLiteral("确认移动 %1 份文档").arg(m_selectedCount));
    m_startButton->setEnabled(m_selectedCount > 0 && !working);
}

// --- suggestions ---

void ArchiveView::loadSuggestions() {
    m_suggestions.clear();
    if (!Settings::shared().archiveFeedbackEnabled()) {
        return;
    }
    try {
        const QString root = m_in.source.resolve(*m_in.locator).path;
        QStringList kept;
        for (const QString& folder : feedback().suggestions(m_in.source.id, m_in.files)) {
            // A folder deleted since it was learned is not offered; a link is not a folder here.
            const std::optional<struct stat> status =
                FileSystem::lstat(folder.isEmpty() ? root : root + QLatin1Char('/') + folder);
            if (status && S_ISDIR(status->st_mode)) {
                kept.append(folder);
            }
        }
        m_suggestions = kept;
    } catch (const std::exception& error) {
        m_error = errorMessage(error);
    }
}

void ArchiveView::ignore(const QString& suggestion) {
    run(
        [source = m_in.source, locator = m_in.locator, journal = m_in.journal, files = m_in.files,
         suggestion]() -> Outcome {
            try {
                // The plan only tells learning which files were offered the folder; it is never shown.
                return Outcome{journal.preview(source.resolve(*locator).path, files, suggestion),
                               std::nullopt};
            } catch (const std::exception& error) {
                return Outcome{std::nullopt, errorMessage(error)};
            }
        },
        [this, suggestion](const ArchiveBatch& plan) {
            try {
                feedback().record(m_in.source.id, plan, suggestion, true);
            } catch (const std::exception& error) {
                m_error = errorMessage(error);
                return;
            }
            loadSuggestions();
        });
}

// --- choosing the folder and planning ---

void ArchiveView::setDestination(const QString& folder, bool autoPreview) {
    m_folder = folder;
    m_preview.reset();
    m_suggestedFolder.reset();
    m_error.reset();
    m_statusBanner.reset();
    planChanged(true);
    if (autoPreview) {
        prepare();
    }
    updateFrame();
}

void ArchiveView::prepare() {
    if (!m_folder) {
        return;
    }
    run(
        [source = m_in.source, locator = m_in.locator, journal = m_in.journal, files = m_in.files,
         folder = *m_folder]() -> Outcome {
            try {
                return Outcome{journal.preview(source.resolve(*locator).path, files, folder), std::nullopt};
            } catch (const std::exception& error) {
                return Outcome{std::nullopt, errorMessage(error)};
            }
        },
        [this](const ArchiveBatch& plan) {
            m_preview = plan;
            planChanged(true);
        });
}

void ArchiveView::chooseDestination() {
    QString root;
    try {
        root = resolvedRoot();
    } catch (const std::exception& error) {
        m_error = errorMessage(error);
        updateFrame();
        return;
    }
    const QString start = m_folder && !m_folder->isEmpty() ? root + QLatin1Char('/') + *m_folder : root;
    const std::optional<QString> chosen = m_chooser ? m_chooser(this, start) : std::nullopt;
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    // Both sides with their links resolved, compared component by component: "/A/BC" is not inside "/A/B".
    std::optional<QString> relative;
    try {
        const QStringList inside = FileSystem::components(FileSystem::realPath(*chosen));
        const QStringList folder = FileSystem::components(root);
        if (inside.size() >= folder.size() && inside.mid(0, folder.size()) == folder) {
            relative = inside.mid(folder.size()).join(QLatin1Char('/'));
        }
    } catch (const Error&) {
        // A chosen folder that cannot be resolved lies nowhere inside.
    }
    if (!relative) {
        m_error = QStringLiteral("请选择当前扫描目录内的目标位置。");
        updateFrame();
        return;
    }
    setDestination(*relative, true);
}

// --- ticks and edits ---

void ArchiveView::setAllSelected(bool selected) {
    if (!m_preview) {
        return;
    }
    for (ArchiveBatch::Item& item : m_preview->items) {
        if (item.state != ArchiveBatch::State::failed) {
            item.selected = selected;
        }
    }
    planChanged(false);
}

void ArchiveView::selectOnlyConflictFree() {
    if (!m_preview) {
        return;
    }
    ArchiveBatch& plan = *m_preview;
    // The walk asks each item as it was, against the plan as changed so far, in plan order; the counts of
    // selected items per target follow the changes as they are made.
    QHash<QString, int> destinations;
    QHash<QString, int> pairs;
    const auto keys = [](const ArchiveBatch::Item& item) {
        const QString destination = TextRules::nfc(item.destination);
        return std::pair(destination, destination + QChar(u'\0') + TextRules::nfc(item.source));
    };
    for (const ArchiveBatch::Item& item : std::as_const(plan.items)) {
        if (item.selected) {
            const auto [destination, pair] = keys(item);
            ++destinations[destination];
            ++pairs[pair];
        }
    }
    for (ArchiveBatch::Item& item : plan.items) {
        const auto [destination, pair] = keys(item);
        bool conflicted = true;
        if (item.state == ArchiveBatch::State::failed || item.issue) {
            conflicted = true;
        } else if (destination == TextRules::nfc(item.source)) {
            conflicted = false;
        } else if (TextRules::nfc(FileSystem::lowerExtension(item.source)) !=
                   TextRules::nfc(FileSystem::lowerExtension(item.destination))) {
            conflicted = true;
        } else if (item.selected && destinations.value(destination) > pairs.value(pair)) {
            conflicted = true;
        } else {
            const auto known = m_diskAnswers.constFind(plan.root + QChar(u'\0') + item.destination);
            if (known != m_diskAnswers.constEnd()) {
                conflicted = known->has_value();
            } else {
                // Not looked up yet (it was a duplicate until now): asked once, unselected, which leaves only
                // the look-up of its target.
                ArchiveBatch::Item alone = item;
                alone.selected = false;
                conflicted = m_in.journal.conflict(plan, alone).has_value();
            }
        }
        const bool selected = !conflicted && item.state != ArchiveBatch::State::failed;
        if (selected != item.selected) {
            const int step = selected ? 1 : -1;
            destinations[destination] += step;
            pairs[pair] += step;
            item.selected = selected;
        }
    }
    planChanged(false);
}

void ArchiveView::writeItem(const QUuid& planID, int index, Field field, const QVariant& value) {
    if (!m_preview || m_preview->id != planID || index < 0 || index >= m_preview->items.size()) {
        return;
    }
    ArchiveBatch::Item& item = m_preview->items[index];
    if (field == Field::selected) {
        item.selected = value.toBool();
    } else {
        item.destination = value.toString();
    }
    planChanged(false);
}

// --- conflicts ---

void ArchiveView::planChanged(bool newPlan) {
    ++m_revision;
    m_conflictsChecked = false;
    if (!m_preview) {
        m_conflicts.clear();
        countConflicts();
        m_planModel->reset();
        updateFrame();
        return;
    }
    ArchiveJournal::Conflicts conflicts = ArchiveJournal::plainConflicts(*m_preview);
    // Until the disk answers this revision, a target keeps what the disk said of it last.
    for (const qsizetype index : std::as_const(conflicts.unchecked)) {
        const auto known =
            m_diskAnswers.constFind(m_preview->root + QChar(u'\0') + m_preview->items[index].destination);
        if (known != m_diskAnswers.constEnd()) {
            conflicts.texts[index] = *known;
        }
    }
    m_conflicts = conflicts.texts;
    countConflicts();
    if (newPlan) {
        m_planModel->reset();
    } else {
        m_planModel->refreshRows();
        m_list->doItemsLayout();
    }
    updateFrame();
    if (conflicts.unchecked.isEmpty()) {
        m_conflictsChecked = true;
        emit conflictsUpdated();
        return;
    }
    const quint64 revision = m_revision;
    const quint64 pass = ++m_pass;
    QFuture<ArchiveJournal::Conflicts> future =
        QtConcurrent::run([journal = m_in.journal, plan = *m_preview, conflicts]() mutable {
            journal.lookUpConflicts(plan, conflicts);
            return conflicts;
        });
    const QList<qsizetype> looked = conflicts.unchecked;
    whenFinished(this, future, [this, revision, pass, looked](const ArchiveJournal::Conflicts& answered) {
        if (revision != m_revision || pass != m_pass || !m_preview) {
            return; // the plan changed meanwhile; its own pass is on its way
        }
        for (const qsizetype index : looked) {
            m_diskAnswers.insert(m_preview->root + QChar(u'\0') + m_preview->items[index].destination,
                                 answered.texts[index]);
        }
        m_conflicts = answered.texts;
        m_conflictsChecked = answered.unchecked.isEmpty();
        countConflicts();
        m_planModel->refreshRows();
        m_list->doItemsLayout();
        updateFrame();
        emit conflictsUpdated();
    });
}

void ArchiveView::countConflicts() {
    m_conflictCount = 0;
    m_selectedConflictCount = 0;
    m_selectedCount = 0;
    if (!m_preview) {
        return;
    }
    for (qsizetype i = 0; i < m_preview->items.size(); ++i) {
        const bool selected = m_preview->items[i].selected;
        const bool conflicted = m_conflicts.value(i).has_value();
        m_selectedCount += selected ? 1 : 0;
        m_conflictCount += conflicted ? 1 : 0;
        m_selectedConflictCount += selected && conflicted ? 1 : 0;
    }
}

void ArchiveView::changeEvent(QEvent* event) {
    SheetDialog::changeEvent(event);
    // What lies in the target folder may have changed while the user was elsewhere.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_preview) {
        planChanged(false);
    }
}

} // namespace veldmark
