#include "app/assistant/ClassificationReview.h"

#include "app/assistant/AIClassificationView.h"
#include "app/assistant/ClassificationSavedBar.h"
#include "app/browser/SheetParts.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryFileGlyph.h"
#include "app/kit/InventorySpinner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "engine/core/FileSystem.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace veldmark {

namespace {

using AIFileClassification::Suggestion;

constexpr int kSidebarWidth = 192;
constexpr int kDetailsWidth = 260;
constexpr int kInset = 12;
constexpr int kBox = 16;
constexpr int kGlyph = 28;
constexpr int kGap = 10;
constexpr int kRowPadding = 3;
constexpr int kGroupRowHeight = 28;

const QString kSavedText = QStringLiteral("已保存");

QFont nameFont() {
    return TextStyles::font(TextStyle::callout, QFont::Medium);
}

// Where a proposal row's check box lies.
QRect boxRect(const QRect& row) {
    return {row.left() + kInset, row.center().y() - kBox / 2 + 1, kBox, kBox};
}

void paintRowFill(QPainter& painter, const QStyleOptionViewItem& option, const QWidget* list) {
    const QRectF highlight = QRectF(option.rect).adjusted(4, 1, -4, -1);
    if (option.state & QStyle::State_Selected) {
        KitPainting::fill(painter, highlight, 6, InventoryAppearance::accent.opacity(0.16).color());
    } else if (option.state & QStyle::State_MouseOver) {
        KitPainting::fill(painter, highlight, 6, InventoryAppearance::hoverFill.color());
    }
    if ((option.state & QStyle::State_HasFocus) && list->hasFocus()) {
        KitPainting::strokeInside(painter, highlight, 6, InventoryAppearance::accent.color(), 1.5);
    }
}

KitLabel* heading(const QString& text, QWidget* parent) {
    return styledLabel(text, TextStyle::caption, InventoryAppearance::secondary, parent, QFont::DemiBold);
}

} // namespace

// --- the sidebar: "全部建议", then under the heading "分类分组" one row per group ---

class ClassificationReview::GroupsModel : public QAbstractListModel {
public:
    // The one row "全部建议", or one row per group.
    GroupsModel(bool all, QObject* parent) : QAbstractListModel(parent), m_all(all) {}

    void setGroups(const QList<ClassificationRules::Group>& groups, qsizetype total) {
        const bool sameNames = groups.size() == m_groups.size() &&
                               std::equal(groups.cbegin(), groups.cend(), m_groups.cbegin(),
                                          [](const auto& a, const auto& b) { return a.name == b.name; });
        if (!sameNames) {
            beginResetModel();
        }
        m_groups = groups;
        m_total = total;
        if (!sameNames) {
            endResetModel();
        } else if (rowCount() > 0) {
            emit dataChanged(index(0), index(rowCount() - 1));
        }
    }
    // The row of `group` (none: "全部建议"); -1 when this list does not show it.
    int rowOf(const std::optional<QString>& group) const {
        if (m_all || !group) {
            return m_all && !group ? 0 : -1;
        }
        for (qsizetype i = 0; i < m_groups.size(); ++i) {
            if (m_groups.at(i).name == *group) {
                return int(i);
            }
        }
        return -1;
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : m_all ? 1 : int(m_groups.size());
    }
    Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsEnabled | Qt::ItemIsSelectable; }
    QVariant data(const QModelIndex& index, int role) const override {
        const ClassificationRules::Group* group = m_all ? nullptr : &m_groups.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return group ? group->name : QStringLiteral("全部建议");
        case Qt::AccessibleTextRole:
            return (group ? group->name : QStringLiteral("全部建议")) +
                   QStringLiteral("，%1 项").arg(group ? group->count : m_total);
        case kCountRole:
            return group ? group->count : m_total;
        case kGroupRole:
            return group ? QVariant(group->name) : QVariant();
        default:
            return {};
        }
    }

private:
    bool m_all;
    QList<ClassificationRules::Group> m_groups;
    qsizetype m_total = 0;
};

class ClassificationReview::GroupDelegate : public QStyledItemDelegate {
public:
    GroupDelegate(SheetListView* list, const ClassificationState& state)
        : QStyledItemDelegate(list), m_list(list), m_state(state) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, kGroupRowHeight}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect.adjusted(kInset, 0, -kInset, 0);
        paintRowFill(*painter, option, m_list);
        const QFont count = TextStyles::tabularDigits(TextStyles::font(TextStyle::caption));
        const QString countText = QString::number(index.data(kCountRole).toLongLong());
        const int countWidth = QFontMetrics(count).horizontalAdvance(countText);
        painter->setFont(count);
        painter->setPen(InventoryAppearance::secondary.color());
        painter->drawText(row, Qt::AlignRight | Qt::AlignVCenter, countText);
        const bool chosenAll = !index.data(kGroupRole).isValid() && !m_state.group;
        const QFont name = TextStyles::font(TextStyle::body, chosenAll ? QFont::DemiBold : QFont::Normal);
        painter->setFont(name);
        painter->setPen(InventoryAppearance::primary.color());
        const QRect nameRect = row.adjusted(0, 0, -countWidth - 8, 0);
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(name).elidedText(index.data().toString(), Qt::ElideMiddle, nameRect.width()));
        painter->restore();
    }

private:
    SheetListView* m_list;
    const ClassificationState& m_state;
};

// --- the proposals: one model of every proposal, filtered by the chosen group ---

class ClassificationReview::ProposalsModel : public QAbstractListModel {
public:
    ProposalsModel(const ClassificationState& state, QObject* parent) : QAbstractListModel(parent), m_state(state) {}

    // Follows the proposals: new ones are appended, every row says what it holds now.
    void sync() {
        const int rows = int(m_state.suggestions.size());
        if (rows < m_rows) {
            beginResetModel();
            m_rows = rows;
            endResetModel();
            return;
        }
        if (rows > m_rows) {
            beginInsertRows({}, m_rows, rows - 1);
            m_rows = rows;
            endInsertRows();
        }
        if (m_rows > 0) {
            emit dataChanged(index(0), index(m_rows - 1));
        }
    }
    // One proposal's row changed (its category, its tick).
    void changed(qsizetype position) { emit dataChanged(index(int(position)), index(int(position))); }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (index.isValid() && !m_state.saved.contains(m_state.suggestions.at(index.row()).id)) {
            flags |= Qt::ItemIsUserCheckable;
        }
        return flags;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_rows) {
            return {};
        }
        const Suggestion& suggestion = m_state.suggestions.at(index.row());
        const FileEntry& file = ClassificationRules::candidateOf(m_state, suggestion).file;
        const bool saved = m_state.saved.contains(suggestion.id);
        switch (role) {
        case Qt::DisplayRole:
            return FileSystem::displayText(file.name());
        case Qt::AccessibleTextRole:
            return QStringLiteral("接受 ") + FileSystem::displayText(file.name());
        case Qt::AccessibleDescriptionRole:
            return suggestion.category + (saved ? QStringLiteral("，") + kSavedText : QString());
        case Qt::ToolTipRole:
            return FileSystem::displayText(file.relativePath);
        case Qt::CheckStateRole:
            return saved || m_state.accepted.contains(suggestion.id) ? Qt::Checked : Qt::Unchecked;
        case kIdRole:
            return suggestion.id;
        case kCategoryRole:
            return suggestion.category;
        case kSavedRole:
            return saved;
        case kUrlRole:
            return file.url;
        default:
            return {};
        }
    }

private:
    const ClassificationState& m_state;
    int m_rows = 0;
};

class ClassificationReview::GroupFilter : public QSortFilterProxyModel {
public:
    GroupFilter(const ClassificationState& state, QObject* parent) : QSortFilterProxyModel(parent), m_state(state) {
        setDynamicSortFilter(true);
    }
    void refilter() { invalidateFilter(); }

protected:
    bool filterAcceptsRow(int row, const QModelIndex&) const override {
        return !m_state.group || m_state.suggestions.at(row).category == *m_state.group;
    }

private:
    const ClassificationState& m_state;
};

class ClassificationReview::ProposalDelegate : public QStyledItemDelegate {
public:
    ProposalDelegate(SheetListView* list, std::function<void(qint64)> toggle)
        : QStyledItemDelegate(list), m_list(list), m_toggle(std::move(toggle)) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const qreal text = QFontMetricsF(nameFont()).height() + 2 +
                           InventoryStatusPill::measure(kSavedText, std::nullopt).height();
        return {0, int(std::ceil(std::max<qreal>(kGlyph, text))) + 2 * kRowPadding + 4};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        paintRowFill(*painter, option, m_list);
        const bool saved = index.data(kSavedRole).toBool();
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        const QRectF box = boxRect(option.rect);
        const KitColor tint = saved ? InventoryAppearance::success : InventoryAppearance::accent;
        if (checked) {
            KitPainting::fill(*painter, box, 4, tint.opacity(saved ? 0.55 : 1.0).color());
            QPen pen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(pen);
            painter->drawPolyline(QPolygonF{{box.left() + 4, box.center().y()},
                                            {box.left() + 7, box.bottom() - 4},
                                            {box.right() - 3.5, box.top() + 4}});
        } else {
            KitPainting::fill(*painter, box, 4, InventoryAppearance::elevated.color());
            KitPainting::strokeInside(*painter, box, 4, InventoryAppearance::secondary.opacity(0.7).color(), 1);
        }
        const QRect row = option.rect;
        const qreal glyphLeft = box.right() + kGap;
        const qreal top = row.top() + (row.height() - kGlyph) / 2.0;
        InventoryFileGlyph::paint(*painter, QRectF(glyphLeft, top, kGlyph, kGlyph), index.data(kUrlRole).toString());
        const qreal left = glyphLeft + kGlyph + kGap;
        const qreal right = row.right() - kInset;
        const QFont name = nameFont();
        const qreal nameHeight = QFontMetricsF(name).height();
        const QString category = index.data(kCategoryRole).toString();
        const QSizeF pill = InventoryStatusPill::measure(category, std::nullopt);
        const qreal textTop = row.top() + (row.height() - nameHeight - 2 - pill.height()) / 2;
        painter->setFont(name);
        painter->setPen(InventoryAppearance::primary.color());
        painter->drawText(QRectF(left, textTop, right - left, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(name).elidedText(index.data().toString(), Qt::ElideMiddle, right - left));
        const qreal pillTop = textTop + nameHeight + 2;
        const qreal pillWidth = std::min(pill.width(), right - left);
        InventoryStatusPill::paint(*painter, QRectF(left, pillTop, pillWidth, pill.height()), category, std::nullopt,
                                   tint);
        if (saved) {
            const QFont small = TextStyles::font(TextStyle::caption2);
            painter->setFont(small);
            painter->setPen(InventoryAppearance::success.textColor());
            painter->drawText(QRectF(left + pillWidth + 6, pillTop, right - left - pillWidth - 6, pill.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, kSavedText);
        }
        painter->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (!(model->flags(index) & Qt::ItemIsUserCheckable)) {
            return false;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton &&
                boxRect(option.rect).adjusted(-4, -4, 4, 4).contains(mouse->position().toPoint())) {
                m_toggle(index.data(kIdRole).toLongLong());
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Select) {
                m_toggle(index.data(kIdRole).toLongLong());
                return true;
            }
        }
        return false;
    }

private:
    SheetListView* m_list;
    std::function<void(qint64)> m_toggle;
};

// --- the page ---

ClassificationReview::ClassificationReview(AIClassificationView& view, QWidget* parent)
    : QWidget(parent), m_view(view) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    auto* sidebar = new KitBackdrop(InventoryAppearance::panel, this);
    sidebar->setFixedWidth(kSidebarWidth);
    auto* sidebarColumn = new QVBoxLayout(sidebar);
    sidebarColumn->setContentsMargins(0, 8, 0, 8);
    sidebarColumn->setSpacing(0);
    // "全部建议" and the groups are two lists so that the heading between them is no row of either.
    const auto choose = [this](const QModelIndex& current) {
        if (!current.isValid()) {
            return;
        }
        const QVariant name = current.data(kGroupRole);
        m_view.edit([&name](ClassificationState& state) {
            state.group = name.isValid() ? std::optional<QString>(name.toString()) : std::nullopt;
            // The details never show a file the list no longer shows.
            const std::optional<qsizetype> at = ClassificationRules::selectedPosition(state);
            if (at && state.group && state.suggestions.at(*at).category != *state.group) {
                state.selected.reset();
            }
        });
    };
    m_all = new SheetListView(kAllName, sidebar);
    m_all->setAccessibleName(QStringLiteral("全部建议"));
    m_all->setSelectionMode(QAbstractItemView::SingleSelection);
    m_all->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_all->setFixedHeight(kGroupRowHeight + 2 * m_all->frameWidth());
    m_allModel = new GroupsModel(true, m_all);
    m_all->setModel(m_allModel);
    m_all->setItemDelegate(new GroupDelegate(m_all, m_view.state()));
    connect(m_all->selectionModel(), &QItemSelectionModel::currentChanged, this, choose);
    sidebarColumn->addWidget(m_all);
    auto* groupsHeading = heading(QStringLiteral("分类分组"), sidebar);
    groupsHeading->setContentsMargins(kInset, 8, kInset, 4);
    sidebarColumn->addWidget(groupsHeading);
    m_groups = new SheetListView(kGroupsName, sidebar);
    m_groups->setAccessibleName(QStringLiteral("分类分组"));
    m_groups->setSelectionMode(QAbstractItemView::SingleSelection);
    m_groupsModel = new GroupsModel(false, m_groups);
    m_groups->setModel(m_groupsModel);
    m_groups->setItemDelegate(new GroupDelegate(m_groups, m_view.state()));
    connect(m_groups->selectionModel(), &QItemSelectionModel::currentChanged, this, choose);
    sidebarColumn->addWidget(m_groups, 1);
    columns->addWidget(sidebar);
    columns->addWidget(new KitDivider(Qt::Vertical, this));
    columns->addWidget(buildProposals(), 1);
    columns->addWidget(new KitDivider(Qt::Vertical, this));
    columns->addWidget(buildDetails());
    column->addLayout(columns, 1);
    column->addWidget(new KitDivider(Qt::Horizontal, this));
    m_savedBar = new ClassificationSavedBar(m_view, this);
    column->addWidget(m_savedBar);
    m_savedDivider = new KitDivider(Qt::Horizontal, this);
    column->addWidget(m_savedDivider);
    column->addWidget(buildActions());

    setTabOrder(m_all, m_groups);
    setTabOrder(m_groups, m_tick);
    setTabOrder(m_tick, m_untick);
    setTabOrder(m_untick, m_proposals);
    setTabOrder(m_proposals, m_category);
}

QWidget* ClassificationReview::buildProposals() {
    auto* area = new QWidget(this);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* toolbar = new KitBackdrop(InventoryAppearance::panel, area);
    m_toolbar = toolbar;
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    m_tick = new KitButton(QStringLiteral("勾选全部"), std::nullopt, KitButton::Style::bordered,
                           KitButton::ControlSize::small, toolbar);
    m_tick->setObjectName(kTickName);
    connect(m_tick, &QAbstractButton::clicked, this,
            [this] { m_view.edit([](ClassificationState& state) { ClassificationRules::tickShown(state); }); });
    m_untick = new KitButton(QStringLiteral("取消勾选"), std::nullopt, KitButton::Style::bordered,
                             KitButton::ControlSize::small, toolbar);
    m_untick->setObjectName(kUntickName);
    connect(m_untick, &QAbstractButton::clicked, this,
            [this] { m_view.edit([](ClassificationState& state) { ClassificationRules::untickShown(state); }); });
    row->addWidget(m_tick);
    row->addWidget(m_untick);
    row->addStretch(1);
    m_shownCount = styledLabel(QString(), TextStyle::caption, InventoryAppearance::secondary, toolbar);
    m_shownCount->setObjectName(kShownCountName);
    m_shownCount->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption)); });
    row->addWidget(m_shownCount);
    column->addWidget(toolbar);
    column->addWidget(new KitDivider(Qt::Horizontal, area));

    m_proposals = new SheetListView(kProposalsName, area);
    m_proposals->setAccessibleName(QStringLiteral("分类建议"));
    m_proposals->setSelectionMode(QAbstractItemView::SingleSelection);
    m_proposals->setMouseTracking(true);
    m_proposals->setUniformItemSizes(true);
    m_proposalsModel = new ProposalsModel(m_view.state(), m_proposals);
    m_filter = new GroupFilter(m_view.state(), m_proposals);
    m_filter->setSourceModel(m_proposalsModel);
    m_proposals->setModel(m_filter);
    m_proposals->setItemDelegate(new ProposalDelegate(m_proposals, [this](qint64 id) { toggle(id); }));
    connect(m_proposals->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!current.isValid()) {
                    return;
                }
                const qint64 id = current.data(kIdRole).toLongLong();
                m_view.edit([id](ClassificationState& state) { state.selected = id; });
            });
    column->addWidget(m_proposals, 1);
    return area;
}

QWidget* ClassificationReview::buildDetails() {
    auto* pane = new KitBackdrop(InventoryAppearance::panel, this);
    pane->setFixedWidth(kDetailsWidth);
    auto* paneColumn = new QVBoxLayout(pane);
    paneColumn->setContentsMargins(0, 0, 0, 0);
    m_details = new QStackedWidget(pane);
    auto* empty = new InventoryEmptyState(QStringLiteral("选择文件查看依据"), QStringLiteral("doc.text"), std::nullopt,
                                          InventoryAppearance::accent, m_details);
    empty->setObjectName(kDetailsEmptyName);
    m_detailsEmpty = empty;
    m_details->addWidget(m_detailsEmpty);

    auto* scroll = new QScrollArea(m_details);
    scroll->setAccessibleName(QStringLiteral("分类依据"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_detailsPage = new QWidget(scroll);
    m_detailsPage->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(m_detailsPage);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    m_glyph = new InventoryFileGlyph(FileEntry{}, 36, m_detailsPage);
    top->addWidget(m_glyph, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    m_name = styledLabel(QString(), TextStyle::headline, InventoryAppearance::primary, m_detailsPage);
    m_name->setElideMode(Qt::ElideNone);
    m_name->setWordWrap(true);
    m_name->setSelectable(true);
    m_path = styledLabel(QString(), TextStyle::caption, InventoryAppearance::secondary, m_detailsPage);
    m_path->setElideMode(Qt::ElideMiddle);
    m_path->setSelectable(true);
    names->addWidget(m_name);
    names->addWidget(m_path);
    top->addLayout(names, 1);
    column->addLayout(top);
    column->addWidget(new KitDivider(Qt::Horizontal, m_detailsPage));

    auto* categoryBlock = new QVBoxLayout;
    categoryBlock->setSpacing(6);
    categoryBlock->addWidget(heading(QStringLiteral("分类名称"), m_detailsPage));
    m_category = new QLineEdit(m_detailsPage);
    m_category->setObjectName(kCategoryName);
    m_category->setPlaceholderText(QStringLiteral("类别"));
    m_category->setAccessibleName(QStringLiteral("分类名称"));
    // Typing writes the proposal; showing another proposal's name does not.
    connect(m_category, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_view.edit([&text](ClassificationState& state) { ClassificationRules::setCategory(state, text); });
    });
    categoryBlock->addWidget(m_category);
    m_hint = styledLabel(QStringLiteral("请输入不超过 40 字的类别名称"), TextStyle::caption, InventoryAppearance::danger,
                         m_detailsPage);
    m_hint->setObjectName(kCategoryHintName);
    categoryBlock->addWidget(m_hint);
    column->addLayout(categoryBlock);

    auto* reasonBlock = new QVBoxLayout;
    reasonBlock->setSpacing(6);
    reasonBlock->addWidget(heading(QStringLiteral("分类依据"), m_detailsPage));
    auto* reasonBox = new KitBackdrop(InventoryAppearance::subtleFill, m_detailsPage, 6);
    auto* reasonInset = new QVBoxLayout(reasonBox);
    reasonInset->setContentsMargins(10, 10, 10, 10);
    m_reason = styledLabel(QString(), TextStyle::callout, InventoryAppearance::primary, reasonBox);
    m_reason->setObjectName(kReasonName);
    m_reason->setElideMode(Qt::ElideNone);
    m_reason->setWordWrap(true);
    m_reason->setSelectable(true);
    reasonInset->addWidget(m_reason);
    reasonBlock->addWidget(reasonBox);
    column->addLayout(reasonBlock);

    m_excerptBlock = new QWidget(m_detailsPage);
    auto* excerptColumn = new QVBoxLayout(m_excerptBlock);
    excerptColumn->setContentsMargins(0, 0, 0, 0);
    excerptColumn->setSpacing(6);
    excerptColumn->addWidget(heading(QStringLiteral("正文片段"), m_excerptBlock));
    m_excerpt = styledLabel(QString(), TextStyle::caption, InventoryAppearance::secondary, m_excerptBlock);
    m_excerpt->setObjectName(kExcerptName);
    m_excerpt->setElideMode(Qt::ElideNone);
    m_excerpt->setWordWrap(true);
    m_excerpt->setSelectable(true);
    excerptColumn->addWidget(m_excerpt);
    column->addWidget(m_excerptBlock);
    column->addStretch(1);
    scroll->setWidget(m_detailsPage);
    m_details->addWidget(scroll);
    paneColumn->addWidget(m_details);
    return pane;
}

QWidget* ClassificationReview::buildActions() {
    auto* bar = new KitBackdrop(InventoryAppearance::panel, this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    m_progress = styledLabel(QString(), TextStyle::caption, InventoryAppearance::secondary, bar);
    m_progress->setObjectName(kProgressName);
    m_progress->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption)); });
    row->addWidget(m_progress);
    row->addStretch(1);
    m_spinner = new InventorySpinner(bar);
    m_spinner->setAccessibleName(QStringLiteral("正在生成分类"));
    row->addWidget(m_spinner);
    m_pause = new KitButton(QStringLiteral("暂停"), std::nullopt, KitButton::Style::bordered,
                            KitButton::ControlSize::regular, bar);
    m_pause->setObjectName(kPauseName);
    connect(m_pause, &QAbstractButton::clicked, this, [this] { m_view.pause(); });
    row->addWidget(m_pause);
    m_continue = new KitButton(QStringLiteral("继续生成"), std::nullopt, KitButton::Style::bordered,
                               KitButton::ControlSize::regular, bar);
    m_continue->setObjectName(kContinueName);
    connect(m_continue, &QAbstractButton::clicked, this, [this] { m_view.nextBatch(); });
    row->addWidget(m_continue);
    m_save = new KitButton(QStringLiteral("保存为合集"), QStringLiteral("folder.badge.plus"),
                           KitButton::Style::prominent, KitButton::ControlSize::regular, bar);
    m_save->setObjectName(kSaveName);
    connect(m_save, &QAbstractButton::clicked, this, [this] { m_view.saveAccepted(); });
    row->addWidget(m_save);
    return bar;
}

void ClassificationReview::toggle(qint64 id) {
    m_view.edit([id](ClassificationState& state) {
        ClassificationRules::setAccepted(state, id, !state.accepted.contains(id));
    });
}

void ClassificationReview::triggerSave() {
    if (m_save->isEnabled()) {
        m_view.saveAccepted();
    }
}

void ClassificationReview::follow() {
    const ClassificationState& state = m_view.state();
    for (const auto& [list, model] : {std::pair{m_all, m_allModel}, std::pair{m_groups, m_groupsModel}}) {
        QSignalBlocker quiet(list->selectionModel());
        model->setGroups(ClassificationRules::groups(state), state.suggestions.size());
        const int row = model->rowOf(state.group);
        // The list without the choice keeps no current row, so choosing its row again still counts.
        list->selectionModel()->setCurrentIndex(row >= 0 ? model->index(row) : QModelIndex(),
                                                QItemSelectionModel::ClearAndSelect);
        list->viewport()->update();
    }
    {
        QSignalBlocker quiet(m_proposals->selectionModel());
        m_proposalsModel->sync();
        if (state.group != m_filteredGroup) {
            m_filteredGroup = state.group;
            m_filter->refilter();
        }
        const QModelIndex current = m_proposals->currentIndex();
        if (!current.isValid() || !state.selected || current.data(kIdRole).toLongLong() != *state.selected) {
            QModelIndex shown;
            if (const std::optional<qsizetype> at = ClassificationRules::selectedPosition(state)) {
                shown = m_filter->mapFromSource(m_proposalsModel->index(int(*at)));
            }
            m_proposals->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect);
        }
    }
    const qsizetype shown = m_filter->rowCount();
    m_toolbar->setEnabled(shown > 0);
    m_tick->setTitle(state.group ? QStringLiteral("勾选本组") : QStringLiteral("勾选全部"));
    m_shownCount->setFullText(QString::number(shown) + QStringLiteral(" 项"));
    followDetails();

    m_savedBar->follow();
    m_savedBar->setVisible(!state.saved.isEmpty());
    m_savedDivider->setVisible(!state.saved.isEmpty());
    const qsizetype ticked = ClassificationRules::acceptedSuggestions(state).size();
    m_progress->setFullText(QStringLiteral("已生成 %1 / %2 · %3 项待保存")
                                .arg(state.suggestions.size())
                                .arg(state.candidates.size())
                                .arg(ticked));
    const bool running = state.running.has_value();
    const bool missing = state.suggestions.size() < state.candidates.size();
    m_spinner->setVisible(running || state.readingKey);
    m_pause->setVisible(running);
    m_continue->setVisible(!running && missing);
    m_continue->setTitle(state.error ? QStringLiteral("重试本批") : QStringLiteral("继续生成"));
    m_continue->setEnabled(!state.readingKey);
    m_save->setTitle(ticked == 0 ? QStringLiteral("保存为合集") : QStringLiteral("保存 %1 项到合集").arg(ticked));
    m_save->setEnabled(ticked > 0 && !ClassificationRules::invalidSelection(state));
}

void ClassificationReview::followDetails() {
    const ClassificationState& state = m_view.state();
    const std::optional<qsizetype> at = ClassificationRules::selectedPosition(state);
    if (!at) {
        m_details->setCurrentWidget(m_detailsEmpty);
        return;
    }
    m_details->setCurrentIndex(1);
    const Suggestion& suggestion = state.suggestions.at(*at);
    const AIFileClassification::Candidate& candidate = ClassificationRules::candidateOf(state, suggestion);
    m_glyph->setEntry(candidate.file);
    m_name->setFullText(FileSystem::displayText(candidate.file.name()));
    m_path->setFullText(FileSystem::displayText(candidate.file.relativePath));
    if (m_category->text() != suggestion.category) {
        m_category->setText(suggestion.category);
    }
    m_category->setEnabled(!state.saved.contains(suggestion.id));
    m_hint->setVisible(!AIFileClassification::category(suggestion.category));
    m_reason->setFullText(suggestion.reason);
    m_excerptBlock->setVisible(candidate.evidence.excerpt.has_value());
    m_excerpt->setFullText(candidate.evidence.excerpt.value_or(QString()));
}

} // namespace veldmark
