#include "app/search/DocumentComparisonView.h"

#include "app/browser/SheetParts.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryFileGlyph.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/model/ModelTasks.h"
#include "engine/core/Error.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace veldmark {

namespace {

constexpr int kInset = 12;      // left and right of a row's content
constexpr int kRowPadding = 4;  // above and below it
constexpr int kPillSpacing = 3; // between the sheet pill and the text
const QString kSheetSymbol = QStringLiteral("tablecells");

QFont lineFont() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::callout));
}

QString sideText(bool earlier) {
    return earlier ? QStringLiteral("基准文件") : QStringLiteral("对比目标");
}

KitColor sideColor(bool earlier) {
    return earlier ? InventoryAppearance::danger : InventoryAppearance::success;
}

// A line wraps at word boundaries, or anywhere within a word longer than the row.
void layOut(QTextLayout& layout, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

} // namespace

// --- the lines of one side ---

class DocumentComparisonView::LinesModel : public QAbstractListModel {
public:
    using Row = std::optional<DocumentComparison::Line>; // none: a filler row

    LinesModel(bool earlier, QObject* parent) : QAbstractListModel(parent), m_earlier(earlier) {}

    void setLines(QList<Row> lines) {
        beginResetModel();
        m_lines = std::move(lines);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_lines.size()); }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (index.isValid() && index.row() < m_lines.size() && !m_lines.at(index.row())) {
            return Qt::NoItemFlags;
        }
        return QAbstractListModel::flags(index);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const Row& row = m_lines.at(index.row());
        if (!row) {
            switch (role) {
            case Qt::DisplayRole: return QString();
            case Qt::AccessibleTextRole: return QStringLiteral("无对应行");
            case kFillerRole: return true;
            case kChangedRole: return false;
            default: return QVariant();
            }
        }
        const DocumentComparison::Line& line = *row;
        // Only a changed line shows its sheet.
        const bool pill = line.changed && line.location.has_value();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return line.text;
        case Qt::ToolTipRole:
            return pill ? QVariant(QStringLiteral("工作表：") + *line.location) : QVariant();
        case Qt::AccessibleDescriptionRole: {
            if (!line.changed) {
                return QVariant();
            }
            const QString change = m_earlier ? QStringLiteral("已删除") : QStringLiteral("已新增");
            return pill ? change + QStringLiteral("，工作表：") + *line.location : change;
        }
        case kChangedRole:
            return line.changed;
        case kLocationRole:
            return pill ? QVariant(*line.location) : QVariant();
        case kFillerRole:
            return false;
        default:
            return QVariant();
        }
    }

private:
    bool m_earlier;
    QList<Row> m_lines;
};

namespace {

// The two sides row for row as the edit script pairs them: a kept line beside its kept counterpart, a run of
// removed lines beside the run of inserted lines at the same place, and filler rows where one run is shorter.
std::pair<QList<std::optional<DocumentComparison::Line>>, QList<std::optional<DocumentComparison::Line>>>
pairedLines(const QList<DocumentComparison::Line>& earlier, const QList<DocumentComparison::Line>& later) {
    QList<std::optional<DocumentComparison::Line>> left;
    QList<std::optional<DocumentComparison::Line>> right;
    // A side without text shows an empty list, not a column of fillers.
    if (earlier.isEmpty() || later.isEmpty()) {
        return {QList<std::optional<DocumentComparison::Line>>(earlier.begin(), earlier.end()),
                QList<std::optional<DocumentComparison::Line>>(later.begin(), later.end())};
    }
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < earlier.size() || j < later.size()) {
        const qsizetype removedFrom = i;
        while (i < earlier.size() && earlier.at(i).changed) {
            ++i;
        }
        const qsizetype insertedFrom = j;
        while (j < later.size() && later.at(j).changed) {
            ++j;
        }
        for (qsizetype k = 0; k < std::max(i - removedFrom, j - insertedFrom); ++k) {
            left.append(removedFrom + k < i ? std::optional(earlier.at(removedFrom + k)) : std::nullopt);
            right.append(insertedFrom + k < j ? std::optional(later.at(insertedFrom + k)) : std::nullopt);
        }
        if (i < earlier.size() || j < later.size()) {
            left.append(i < earlier.size() ? std::optional(earlier.at(i++)) : std::nullopt);
            right.append(j < later.size() ? std::optional(later.at(j++)) : std::nullopt);
        }
    }
    return {left, right};
}

} // namespace

class DocumentComparisonView::LineDelegate : public QStyledItemDelegate {
public:
    LineDelegate(SheetListView* list, KitColor color) : QStyledItemDelegate(list), m_list(list), m_color(color) {
        measure();
        connect(list, &SheetListView::appearanceChanged, this, [this] { measure(); });
    }

    // The other side's list: a row is as tall as the taller of the pair, so the two columns stay aligned.
    void setPartner(SheetListView* partner) { m_partner = partner; }

    // Rows take the viewport's width, and wrapped lines the height they need at that width.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        int height = heightOf(index, textWidth());
        if (m_partner && m_partner->model() && index.row() < m_partner->model()->rowCount()) {
            const qreal width = std::max(40, m_partner->viewport()->width() - 2 * kInset);
            height = std::max(height, heightOf(m_partner->model()->index(index.row(), 0), width));
        }
        return {0, height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row(option.rect);
        if (index.data(kChangedRole).toBool()) {
            painter->fillRect(row, m_color.opacity(0.14).color());
        } else if (index.data(kFillerRole).toBool()) {
            painter->fillRect(row, InventoryAppearance::subtleFill.color());
        }
        if (option.state & QStyle::State_Selected) {
            KitPainting::fill(*painter, row.adjusted(2, 1, -2, -1), 4, InventoryAppearance::accent.opacity(0.18).color());
        }
        if ((option.state & QStyle::State_HasFocus) && m_list->hasFocus()) {
            KitPainting::strokeInside(*painter, row.adjusted(2, 1, -2, -1), 4, InventoryAppearance::accent.color(), 1.5);
        }
        qreal top = row.top() + kRowPadding;
        const qreal left = row.left() + kInset;
        if (const QVariant location = index.data(kLocationRole); location.isValid()) {
            const QString label = location.toString();
            const QSizeF pill = InventoryStatusPill::measure(label, kSheetSymbol);
            InventoryStatusPill::paint(*painter, QRectF(QPointF(left, top), pill), label, kSheetSymbol, m_color);
            top += m_pillHeight + kPillSpacing;
        }
        QTextLayout layout(index.data(Qt::DisplayRole).toString(), m_font);
        layOut(layout, textWidth());
        painter->setPen(InventoryAppearance::primary.color());
        layout.draw(painter, QPointF(left, top));
        painter->restore();
    }

private:
    qreal textWidth() const { return std::max(40, m_list->viewport()->width() - 2 * kInset); }

    int heightOf(const QModelIndex& index, qreal width) const {
        const QString text = index.data(Qt::DisplayRole).toString();
        qreal height = m_lineHeight;
        if (text.isEmpty() || QFontMetricsF(m_font).horizontalAdvance(text) > width) {
            QTextLayout layout(text, m_font);
            layOut(layout, width);
            height = std::max(m_lineHeight, layout.boundingRect().height());
        }
        if (index.data(kLocationRole).isValid()) {
            height += m_pillHeight + kPillSpacing;
        }
        return int(std::ceil(height)) + 2 * kRowPadding;
    }

    void measure() {
        m_font = lineFont();
        m_lineHeight = QFontMetricsF(m_font).height();
        m_pillHeight = InventoryStatusPill::measure(QStringLiteral("表"), kSheetSymbol).height();
    }

    SheetListView* m_list;
    SheetListView* m_partner = nullptr;
    KitColor m_color;
    QFont m_font;
    qreal m_lineHeight = 0;
    qreal m_pillHeight = 0;
};

// --- the sheet ---

DocumentComparisonView::DocumentComparisonView(FileEntry earlier, FileEntry later, QWidget* parent, Compare compare)
    : SheetDialog(QStringLiteral("正文对比"), earlier.name() + QStringLiteral("  →  ") + later.name(),
                  QStringLiteral("rectangle.split.2x1"), InventoryAppearance::info, QStringLiteral("完成"), parent),
      m_earlier(std::move(earlier)), m_later(std::move(later)) {
    setObjectName(QStringLiteral("comparisonTarget"));
    setMinimumSize(780, 520);
    resize(1000, 680);

    auto* backdrop = new KitBackdrop(InventoryAppearance::canvas, this);
    auto* column = new QVBoxLayout(backdrop);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* split = new QSplitter(Qt::Horizontal, backdrop);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    QWidget* base = makeColumn(m_earlier, true, m_left, split);
    QWidget* target = makeColumn(m_later, false, m_right, split);
    split->addWidget(base);
    split->addWidget(target);
    // The accessibility tree follows the order of the children, which the splitter leaves target first: the
    // base's column comes first there as on the screen.
    base->stackUnder(target);
    column->addWidget(split, 1);
    // Row for row: each side's rows as tall as the pair's taller line, and both scrolled together.
    m_left.delegate->setPartner(m_right.list);
    m_right.delegate->setPartner(m_left.list);
    for (auto [from, to] : {std::pair{m_left.list, m_right.list}, std::pair{m_right.list, m_left.list}}) {
        connect(from->verticalScrollBar(), &QScrollBar::valueChanged, to->verticalScrollBar(), &QScrollBar::setValue);
    }
    connect(split, &QSplitter::splitterMoved, this, [this] {
        m_left.list->doItemsLayout();
        m_right.list->doItemsLayout();
    });
    m_banner = new InventoryStatusBanner(InventoryStatusBanner::Kind::info, m_status, {}, backdrop);
    m_banner->setObjectName(kBannerName);
    column->addWidget(m_banner);
    setContent(backdrop);

    // Tab goes from the base's lines to the other file's, then to the close button.
    setTabOrder(m_left.list, m_right.list);
    setTabOrder(m_right.list, header()->closeButton());

    header()->setBusy(true);
    start(compare ? std::move(compare) : Compare(&DocumentComparison::make));
}

DocumentComparisonView::~DocumentComparisonView() = default;

SheetListView* DocumentComparisonView::lines(bool earlier) const {
    return earlier ? m_left.list : m_right.list;
}

QWidget* DocumentComparisonView::makeColumn(const FileEntry& entry, bool earlier, Column& column, QWidget* parent) {
    const KitColor color = sideColor(earlier);
    auto* side = new QWidget(parent);
    side->setMinimumWidth(300);
    auto* stack = new QVBoxLayout(side);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* head = new KitBackdrop(InventoryAppearance::panel, side);
    head->setObjectName(earlier ? kEarlierHeadName : kLaterHeadName);
    auto* rows = new QVBoxLayout(head);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(8);
    auto* identity = new QHBoxLayout;
    identity->setSpacing(8);
    identity->addWidget(new InventoryFileGlyph(entry, 28, head), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(styledLabel(entry.name(), TextStyle::callout, InventoryAppearance::primary, head, QFont::DemiBold));
    KitLabel* path = styledLabel(entry.relativePath, TextStyle::caption2, InventoryAppearance::secondary, head);
    path->setElideMode(Qt::ElideMiddle);
    names->addWidget(path);
    identity->addLayout(names, 1);
    auto* badge = new InventoryStatusPill(sideText(earlier), std::nullopt, color, head);
    badge->setObjectName(kBadgeName);
    identity->addWidget(badge, 0, Qt::AlignVCenter);
    rows->addLayout(identity);

    auto* facts = new QHBoxLayout;
    facts->setSpacing(16);
    const auto fact = [head](const QString& text, const QString& name) {
        auto* label = new KitLabel(head);
        label->setObjectName(name);
        label->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption)); });
        label->setColor(InventoryAppearance::secondary);
        label->setFullText(text);
        return label;
    };
    facts->addWidget(fact(entry.modifiedAt ? Formatting::dateTime(*entry.modifiedAt) : QStringLiteral("修改时间未知"),
                          kModifiedName));
    if (entry.size) {
        facts->addWidget(fact(Formatting::fileSize(*entry.size), kSizeName));
    }
    facts->addStretch(1);
    rows->addLayout(facts);
    stack->addWidget(head);
    stack->addWidget(new KitDivider(Qt::Horizontal, side));

    column.body = new QStackedWidget(side);
    column.body->addWidget(new QWidget(column.body)); // the room the lines take once they are there
    column.list = new SheetListView(earlier ? kEarlierListName : kLaterListName, column.body);
    column.list->setAccessibleName(sideText(earlier) + QStringLiteral("「") + entry.name() + QStringLiteral("」的正文"));
    column.list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Long documents are laid out a batch at a time, so the sheet answers while the rows are measured.
    column.list->setLayoutMode(QListView::Batched);
    column.list->setBatchSize(200);
    column.list->setResizeMode(QListView::Adjust);
    column.model = new LinesModel(earlier, column.list);
    column.list->setModel(column.model);
    column.delegate = new LineDelegate(column.list, color);
    column.list->setItemDelegate(column.delegate);
    column.body->addWidget(column.list);
    stack->addWidget(column.body, 1);
    return side;
}

void DocumentComparisonView::start(Compare compare) {
    // The job holds copies of the two records (their texts are shared, not copied), never the sheet.
    QFuture<Outcome> job =
        QtConcurrent::run([compare = std::move(compare), earlier = m_earlier, later = m_later]() -> Outcome {
            try {
                return Outcome{compare(earlier, later), std::nullopt};
            } catch (const std::exception& error) {
                return Outcome{std::nullopt, errorMessage(error)};
            }
        });
    whenFinished(this, job, [this](const Outcome& outcome) { apply(outcome); });
}

void DocumentComparisonView::apply(Outcome outcome) {
    m_comparison = std::move(outcome.comparison);
    m_status = outcome.error.value_or(kNoTextText);
    header()->setBusy(false);
    if (m_comparison) {
        auto [left, right] = pairedLines(m_comparison->earlier, m_comparison->later);
        m_left.model->setLines(std::move(left));
        m_right.model->setLines(std::move(right));
        for (const Column* side : {&m_left, &m_right}) {
            side->body->setCurrentWidget(side->list);
        }
        m_banner->hide();
    } else {
        m_banner->setMessage(m_status);
    }
    emit compared();
}

} // namespace veldmark
