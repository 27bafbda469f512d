/*
 * Shows what a duplicate check found, in a sheet that switches between a loading page, a page for
 * no findings, and the results with their figures, card list and action bar. The stored report
 * picks the page: replacing it runs showState, which drops the old results and builds new ones.
 * For the list, the report is flattened into rows, and the delegate paints them as slices of
 * cards; both read the report through the view. Choices records which copy stays in a group, and
 * the redundant files, their bytes and their documents are derived from it. A click or a strategy
 * therefore changes Choices first, then repaints rows, then refreshes the figures. Files are not
 * moved or archived here: the two handover callbacks receive the lists.
 */
#include "app/browser/DuplicateResultsView.h"

#include "app/browser/SheetParts.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryCard.h"
#include "app/kit/KitButton.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryFileGlyph.h"
#include "app/kit/InventoryFilterChip.h"
#include "app/kit/InventoryMetricItem.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "engine/archive/ArchiveJournal.h"
#include "engine/core/TextRules.h"
#include "platform/Workspace.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtMath>
#include <limits>

namespace veldmark {

namespace {

using RowKind = DuplicateResultsView::RowKind;
using MemberButton = DuplicateResultsView::MemberButton;

// Serves both as the space above the first and below the last row and as the side inset in
// cardFace and memberButtonRect. Drawing and hit areas shift together when it changes.
constexpr int kOuter = 16;   // the list's padding
constexpr int kCardGap = 12; // between cards
constexpr qreal kRadius = 10;
constexpr int kButtonSide = 22;
constexpr int kRowPadX = 14;
constexpr int kRowPadY = 8;
constexpr int kIssuePad = 12;

// Takes the zero-based position in the report, so position 0 reads "第 1 组".
QString groupTitle(int position) {
    return QStringLiteral("第 ") + QString::number(position + 1) + QStringLiteral(" 组");
}

QString copiesText(qsizetype count) {
    return QString::number(count) + QStringLiteral(" 份相同副本");
}

QString issuesTitle(qsizetype count) {
    return QStringLiteral("未能检查（") + QString::number(count) + QStringLiteral("）");
}

// "每份 …" when the first member's recorded size is at least one byte.
std::optional<QString> eachSize(const DuplicateGroup& group) {
    // Copies in a group have the same content, so the first one's size stands for the group. A
    // missing size counts as 0 and gives nullopt, and callers then leave the part out instead of
    // showing a zero.
    if (group.entries.isEmpty() || group.entries.first().size.value_or(0) < 1) {
        return std::nullopt;
    }
    return QStringLiteral("每份 ") + Formatting::fileSize(*group.entries.first().size);
}

// Dates and sizes read as secondary text: the palette's lightest shade that keeps 4.5:1.
const KitColor& tertiary() {
    return InventoryAppearance::secondary;
}

// Rounds up to whole pixels, so 41.2 wide becomes 42 and the text is not squeezed. RowHeights and
// the painting code both measure through here, which keeps the reserved height and the drawn pill
// in step.
QSize pillSize(const QString& text, const std::optional<QString>& symbol) {
    const QSizeF size = InventoryStatusPill::measure(text, symbol);
    return QSize(qCeil(size.width()), qCeil(size.height()));
}

// RowHeights measures with these font helpers and the paint functions draw with them. Choosing a
// different font in only one of the two places would make text overflow its row or leave a gap.
QFont captionBold() {
    return TextStyles::font(TextStyle::caption, QFont::DemiBold);
}
QFont nameFont() {
    return TextStyles::font(TextStyle::callout, QFont::Medium);
}
QFont pathFont() {
    return TextStyles::font(TextStyle::caption);
}
QFont issuePathFont() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::caption));
}
QFont messageFont() {
    return TextStyles::font(TextStyle::caption2);
}

} // namespace

// --- choices ---

const QList<DuplicateResultsView::Strategy>& DuplicateResultsView::allStrategies() {
    // The order matters: buildResults creates the chips in this order, and refreshFigures matches
    // chip i with entry i to decide which one looks selected.
    static const QList<Strategy> all = {Strategy::newest, Strategy::oldest, Strategy::shortestPath};
    return all;
}

QString DuplicateResultsView::rawValue(Strategy strategy) {
    switch (strategy) {
    case Strategy::newest:
        return QStringLiteral("保留最新修改");
    case Strategy::oldest:
        return QStringLiteral("保留最早修改");
    case Strategy::shortestPath:
        return QStringLiteral("保留路径最短");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new strategy lacks a title.
    return {};
}

QString DuplicateResultsView::symbol(Strategy strategy) {
    switch (strategy) {
    case Strategy::newest:
        return QStringLiteral("clock.arrow.circlepath");
    case Strategy::oldest:
        return QStringLiteral("calendar");
    case Strategy::shortestPath:
        return QStringLiteral("folder");
    }
    return {};
}

// Answers which copy stays, even before the user has chosen anything: without a usable stored
// choice it is the first member. Nullopt comes back only for a group without members.
std::optional<QString> DuplicateResultsView::Choices::keptEntryID(const DuplicateGroup& group) const {
    if (group.entries.isEmpty()) {
        return std::nullopt;
    }
    const auto stored = keptByGroup.constFind(group.id);
    // The stored url counts only while it is still a member of the group. Choices are not cleared
    // when a new report arrives, so an entry may name a file that the group no longer holds; the
    // first member then takes over.
    if (stored != keptByGroup.constEnd()) {
        for (const FileEntry& member : group.entries) {
            if (member.url == *stored) {
                return *stored;
            }
        }
    }
    return group.entries.first().url;
}

// A choice by hand replaces the earlier one for this group and ends the active strategy, since the
// chips would otherwise claim a rule that this group may no longer follow. The url is not checked
// here; keptEntryID ignores one that is not in the group.
void DuplicateResultsView::Choices::choose(const DuplicateGroup& group, const QString& url) {
    keptByGroup.insert(group.id, url);
    activeStrategy.reset();
}

// Picks one copy in each non-empty group and replaces the whole table, so earlier choices by hand
// are lost. Without a report nothing changes, and the active strategy stays as it was.
void DuplicateResultsView::Choices::apply(Strategy strategy, const std::optional<DuplicateReport>& report) {
    if (!report) {
        return;
    }
    constexpr double past = -std::numeric_limits<double>::infinity();
    constexpr double future = std::numeric_limits<double>::infinity();
    QHash<QString, QString> table;
    table.reserve(report->groups.size());
    for (const DuplicateGroup& group : report->groups) {
        if (group.entries.isEmpty()) {
            continue;
        }
        qsizetype best = 0;
        const auto dated = [](const FileEntry& entry, double missing) {
            return entry.modifiedAt ? entry.modifiedAt->seconds : missing;
        };
        // Holds the length of the best path so far, so that it isn't counted again for each
        // member. Lengths are in graphemes, what a reader sees as characters, not in UTF-16 units.
        qsizetype bestLength = strategy == Strategy::shortestPath ? TextRules::graphemeCount(group.entries[0].relativePath) : 0;
        // The comparisons are strict, so a tie keeps the earlier member. Path lengths 12, 9 and 9
        // select index 1, and a group in which no file has a date keeps index 0.
        for (qsizetype i = 1; i < group.entries.size(); ++i) {
            const FileEntry& member = group.entries[i];
            const FileEntry& candidate = group.entries[best];
            bool better = false;
            switch (strategy) {
            case Strategy::newest:
                better = dated(member, past) > dated(candidate, past);
                break;
            case Strategy::oldest:
                better = dated(member, future) < dated(candidate, future);
                break;
            case Strategy::shortestPath: {
                const qsizetype length = TextRules::graphemeCount(member.relativePath);
                if (length < bestLength) {
                    better = true;
                    bestLength = length;
                }
                break;
            }
            }
            if (better) {
                best = i;
            }
        }
        table.insert(group.id, group.entries[best].url);
    }
    // The table is installed only when complete, together with the strategy that produced it, so
    // the chips and the kept copies agree.
    keptByGroup = std::move(table);
    activeStrategy = strategy;
}

// Collects the members that are not kept, in report order. A group of three yields two files and a
// group of one yields none, so a kept copy does not enter the lists handed on for trashing or
// archiving.
QList<FileEntry> DuplicateResultsView::Choices::redundantEntries(const std::optional<DuplicateReport>& report) const {
    QList<FileEntry> redundant;
    if (!report) {
        return redundant;
    }
    for (const DuplicateGroup& group : report->groups) {
        const std::optional<QString> kept = keptEntryID(group);
        for (const FileEntry& member : group.entries) {
            if (member.url != kept) {
                redundant.append(member);
            }
        }
    }
    return redundant;
}

// Counts kept copies too, unlike redundantEntries: groups of 3 and 2 give 5 files here and 3
// redundant ones there.
qsizetype DuplicateResultsView::Choices::duplicateFileCount(const std::optional<DuplicateReport>& report) {
    qsizetype count = 0;
    if (report) {
        for (const DuplicateGroup& group : report->groups) {
            count += group.entries.size();
        }
    }
    return count;
}

// Narrows the redundant files to those the archive accepts as documents, keeping their order. The
// archive button gets this list, while the trash button gets the full one.
QList<FileEntry> DuplicateResultsView::Choices::redundantDocuments(const QList<FileEntry>& redundant) {
    QList<FileEntry> documents;
    for (const FileEntry& entry : redundant) {
        if (ArchiveJournal::isDocument(entry)) {
            documents.append(entry);
        }
    }
    return documents;
}

// A file without a recorded size adds 0, so the sum can fall short of the real figure: sizes 300,
// unknown and 200 give 500.
qint64 DuplicateResultsView::Choices::reclaimableBytes(const QList<FileEntry>& redundant) {
    qint64 bytes = 0;
    for (const FileEntry& entry : redundant) {
        bytes += entry.size.value_or(0);
    }
    return bytes;
}

// --- the list ---

// One row per card part; the delegate draws each as its slice of a card.
class DuplicateResultsView::ListModel : public QAbstractListModel {
public:
    // The space between cards and around the list belongs to the row beside it, so no empty row stands in the
    // list (or on the accessibility bus).
    struct Row {
        RowKind kind;
        int group = -1; // group position, for headers and members
        int item = -1;  // member or issue position
        int lead = 0;   // space above the row's content
        int trail = 0;  // space below it
        // The row's content within the row's rectangle.
        QRect content(const QRect& rect) const { return rect.adjusted(0, lead, 0, -trail); }
    };

    // Keeps a pointer to the view instead of a copy of the report. The rows are positions in that
    // report, so they hold only for the report they were built from.
    ListModel(const DuplicateResultsView* view, QObject* parent) : QAbstractListModel(parent), m_view(view) {}

    // Flattens the report into one list. Two groups with 3 and 2 members and one issue give a
    // header at row 0, members at 1 to 3, a header at 4, members at 5 and 6, the issue header at 7
    // and the issue at 8; m_firstRow is then {0, 4}.
    void rebuild() {
        beginResetModel();
        m_rows.clear();
        m_firstRow.clear();
        if (const std::optional<DuplicateReport>& report = m_view->report()) {
            for (int g = 0; g < report->groups.size(); ++g) {
                m_firstRow.append(int(m_rows.size()));
                // The first card stands 16 below the top edge, later ones 12 below the card
                // before. The issue card follows the same rule and takes 16 when there are no
                // groups above it.
                m_rows.append({RowKind::groupHeader, g, -1, g == 0 ? kOuter : kCardGap});
                for (int m = 0; m < report->groups[g].entries.size(); ++m) {
                    m_rows.append({RowKind::member, g, m});
                }
            }
            if (!report->issues.isEmpty()) {
                m_rows.append({RowKind::issueHeader, -1, -1, report->groups.isEmpty() ? kOuter : kCardGap});
                for (int i = 0; i < report->issues.size(); ++i) {
                    m_rows.append({RowKind::issue, -1, i});
                }
            }
            if (!m_rows.isEmpty()) {
                // Whatever kind of row ends the list carries the bottom padding, so it scrolls
                // with the content.
                m_rows.last().trail = kOuter;
            }
        }
        endResetModel();
    }

    // The member rows of one group changed their look.
    void groupChanged(int group) {
        // The default of -1 covers a group position outside the list, as well as a model that has
        // no rows.
        const int first = m_firstRow.value(group, -1);
        if (first < 0) {
            return;
        }
        const int count = int(m_view->report()->groups[group].entries.size());
        // Both ends are inclusive and the header is part of the range: a group whose header is row
        // 4 and that has 2 members reports rows 4 to 6.
        emit dataChanged(index(first), index(first + count));
    }
    void allChanged() {
        // Without rows the range would run from 0 to -1, which names no valid index.
        if (!m_rows.isEmpty()) {
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        }
    }

    // A flat list: a valid parent is itself a row, and rows have no children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    // Issue rows alone can be selected. On a member row a click means "keep this copy", so a
    // selection there would be a second, competing mark.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        switch (m_rows.at(index.row()).kind) {
        case RowKind::issue:
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        default:
            return Qt::ItemIsEnabled;
        }
    }

    // Supplies the kind for hit testing and one line of text per row for accessibility. Painting
    // goes through the typed accessors below instead, so a change of wording here does not alter
    // what is drawn.
    QVariant data(const QModelIndex& index, int role) const override {
        const Row& row = m_rows.at(index.row());
        if (role == kKindRole) {
            return int(row.kind);
        }
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) {
            return {};
        }
        const DuplicateReport& report = *m_view->report();
        switch (row.kind) {
        case RowKind::groupHeader: {
            const DuplicateGroup& g = report.groups[row.group];
            QString text = groupTitle(row.group) + QStringLiteral(" · ") + copiesText(g.entries.size());
            if (const std::optional<QString> each = eachSize(g)) {
                text += QStringLiteral(" · ") + *each;
            }
            return text;
        }
        case RowKind::member: {
            const FileEntry& entry = member(row);
            const bool kept = m_view->keptEntryID(report.groups[row.group]) == entry.url;
            // paintMember has the same two words for its pill; change both together, or the spoken
            // and the drawn state differ.
            return entry.relativePath + QStringLiteral(" · ") + (kept ? QStringLiteral("保留") : QStringLiteral("待处理冗余"));
        }
        case RowKind::issueHeader:
            return issuesTitle(report.issues.size());
        case RowKind::issue: {
            const ScanIssue& issue = report.issues[row.item];
            return issue.path + QLatin1Char('\n') + issue.message;
        }
        }
        return {};
    }

    // These accessors don't check the row's kind. An item is an index into the group's entries for
    // a member row and into the issues for an issue row, and it is -1 for headers, so look at the
    // kind before calling member, isKept or issue.
    const Row& row(int position) const { return m_rows.at(position); }
    const DuplicateGroup& group(const Row& row) const { return m_view->report()->groups[row.group]; }
    const FileEntry& member(const Row& row) const { return group(row).entries[row.item]; }
    const ScanIssue& issue(const Row& row) const { return m_view->report()->issues[row.item]; }
    qsizetype issueCount() const { return m_view->report()->issues.size(); }
    bool isKept(const Row& row) const { return m_view->keptEntryID(group(row)) == member(row).url; }

private:
    const DuplicateResultsView* m_view;
    QList<Row> m_rows;
    QList<int> m_firstRow; // per group, the row of its header
};

namespace {

// The fixed heights of the row kinds, taken from the fonts at the time of drawing.
struct RowHeights {
    // Heights of the content alone. The space above and below comes from the row's lead and trail,
    // and sizeHint adds the gap under an issue.
    int groupHeader;
    int member;
    int issueHeader;
    int issueLines;

    // The sums mirror the paint functions. A group header is 9 + tallest part + 9 + 1 for its
    // hairline: a caption of 16 and a pill of 20 give 39. A member is at least 30 for the file
    // glyph plus 8 above and below: text lines of 17 and 14 with a gap of 2 make 33, so the row is
    // 49.
    static RowHeights now() {
        const int caption = QFontMetrics(captionBold()).height();
        const int pill = pillSize(QStringLiteral("0"), std::nullopt).height();
        const int lines = QFontMetrics(nameFont()).height() + 2 + QFontMetrics(pathFont()).height();
        return RowHeights{9 + qMax(caption, pill) + 9 + 1, kRowPadY + qMax(30, lines) + kRowPadY,
                          kIssuePad + caption + 8,
                          QFontMetrics(issuePathFont()).height() + 2 + QFontMetrics(messageFont()).height()};
    }
};

// A card's face reaching beyond `row` where the card goes on above or below, so that only the ends are rounded.
QRectF cardFace(const QRect& row, bool top, bool bottom) {
    // Insets the face by 16 at the sides and pushes an open end 20 past the row, which moves its
    // rounded corners out of sight once clipped. A middle row at y 100 with height 40 gets a face
    // from 80 to 160. The result is meant for drawing under a clip, as the two functions below do.
    QRectF face(row.left() + kOuter, row.top(), row.width() - 2 * kOuter, row.height());
    if (!top) {
        face.setTop(face.top() - 2 * kRadius);
    }
    if (!bottom) {
        face.setBottom(face.bottom() + 2 * kRadius);
    }
    return face;
}

// Draws the whole face but lets through just this row's part. At a closed end the clip opens by 4
// for the shadow; at an open end it stops at the row's edge, so the overlong face does not paint
// over its neighbour.
void paintCardSlice(QPainter& painter, const QRect& row, bool top, bool bottom, const KitColor& border) {
    painter.save();
    // The shadow reaches a few points past the face, into the space around the card.
    painter.setClipRect(row.adjusted(0, top ? -4 : 0, 0, bottom ? 4 : 0));
    InventoryCard::paint(painter, cardFace(row, top, bottom), kRadius, InventoryAppearance::elevated, border);
    painter.restore();
}

// Tints a row without touching the card's edge: the face shrinks by 0.75 on each side, and the
// corner radius by the same amount, so the tint's corners run parallel to the card's.
void fillInsideCard(QPainter& painter, const QRect& row, bool top, bool bottom, const QColor& color) {
    painter.save();
    painter.setClipRect(row);
    KitPainting::fill(painter, cardFace(row, top, bottom).adjusted(0.75, 0.75, -0.75, -0.75), kRadius - 0.75, color);
    painter.restore();
}

// A filled rectangle one unit high, since a drawn line may be smeared over two pixel rows by
// antialiasing.
void hairline(QPainter& painter, qreal left, qreal right, qreal y) {
    painter.fillRect(QRectF(left, y, right - left, 1), InventoryAppearance::hairline.color());
}

// These ids tie the delegate's buttons to the list's buttonPressed signal. The handler in
// buildResults compares with the reveal id and treats any other as keep.
const QString kKeepButton = QStringLiteral("keep");
const QString kRevealButton = QStringLiteral("reveal");

} // namespace

class DuplicateResultsView::Delegate : public KitCardList::Delegate {
public:
    using Pressed = std::function<void(int row, std::optional<MemberButton> button)>;

    Delegate(Pressed pressed, SheetListView* list)
        : KitCardList::Delegate(list), m_pressed(std::move(pressed)), m_heights(RowHeights::now()) {
        // Measured once: thousands of rows ask for their height at every layout.
        connect(list, &SheetListView::appearanceChanged, this, [this] { m_heights = RowHeights::now(); });
    }

    // A member row's keep and reveal buttons; the other rows have none.
    QList<KitCardList::Button> buttons(const QModelIndex& index) const override {
        // The cast is unchecked, here and in the other overrides: the delegate works only on a
        // list whose model is a ListModel, with no proxy model in between.
        const auto* model = static_cast<const DuplicateResultsView::ListModel*>(index.model());
        const auto& row = model->row(index.row());
        if (row.kind != RowKind::member) {
            return {};
        }
        // The keep button shows state as well as offering an action: a filled green check for the
        // kept copy and an empty circle for the others. Keep comes first and reveal second, and
        // buttonRects must use the same order because helpEvent pairs the two lists by index.
        const bool kept = model->isKept(row);
        return {{kKeepButton, KitCardList::symbolButton(
                                  kept ? kKeptTitle : kKeepTitle,
                                  kept ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                  kept ? InventoryAppearance::success : InventoryAppearance::secondary,
                                  SymbolTable::sideForFontSize(16))},
                {kRevealButton, KitCardList::symbolButton(kRevealTitle, QStringLiteral("folder"),
                                                          InventoryAppearance::secondary, kButtonSide - 6)}};
    }
    // Takes the full row and strips lead and trail first, so the buttons are centred on the
    // visible content. In a last member row of 49 + 16 trailing, they sit in the middle of the
    // first 49. Rectangles come back for headers and issues too; buttons() is what decides that
    // those rows have none.
    QList<QRect> buttonRects(const QRect& card, const QModelIndex& index) const override {
        const auto* model = static_cast<const DuplicateResultsView::ListModel*>(index.model());
        const QRect content = model->row(index.row()).content(card);
        return {DuplicateResultsView::memberButtonRect(MemberButton::keep, content),
                DuplicateResultsView::memberButtonRect(MemberButton::reveal, content)};
    }

    // Rows take the viewport's width.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        // Adds the row's own spacing to the measured content: the first group header with a
        // content height of 39 and a lead of 16 asks for 55.
        const auto* model = static_cast<const DuplicateResultsView::ListModel*>(index.model());
        const auto& row = model->row(index.row());
        const RowHeights& heights = m_heights;
        int content = 0;
        switch (row.kind) {
        case RowKind::groupHeader:
            content = heights.groupHeader;
            break;
        case RowKind::member:
            content = heights.member;
            break;
        case RowKind::issueHeader:
            content = heights.issueHeader;
            break;
        case RowKind::issue:
            // The last issue closes the card with 12 below its text; the others leave 8 before the
            // next issue.
            content = heights.issueLines + (row.item + 1 == model->issueCount() ? kIssuePad : 8);
            break;
        }
        return {0, row.lead + content + row.trail};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const DuplicateResultsView::ListModel*>(index.model());
        const auto& row = model->row(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QStyleOptionViewItem content = option;
        // Lead and trail are cut off here, so the paint functions see only the card's part.
        // paintButtons below gets the untouched option instead, because buttonRects takes the full
        // row and would otherwise strip the spacing twice.
        content.rect = row.content(option.rect);
        switch (row.kind) {
        case RowKind::groupHeader:
            paintGroupHeader(*painter, content.rect, *model, row);
            break;
        case RowKind::member:
            paintMember(*painter, content.rect, *model, row);
            paintButtons(*painter, option, index);
            break;
        case RowKind::issueHeader:
            paintIssueHeader(*painter, content.rect, *model);
            break;
        case RowKind::issue:
            paintIssue(*painter, content, *model, row);
            break;
        }
        painter->restore();
    }

    // A click on a member row away from its buttons keeps that copy (the list presses the buttons itself).
    bool editorEvent(QEvent* event, QAbstractItemModel* itemModel, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // Acts on release, not on press. Other events and other kinds of row go to Qt's default
        // handling.
        if (event->type() != QEvent::MouseButtonRelease ||
            static_cast<RowKind>(index.data(DuplicateResultsView::kKindRole).toInt()) != RowKind::member) {
            return QStyledItemDelegate::editorEvent(event, itemModel, option, index);
        }
        // Releasing the right or middle button must not change which copy is kept.
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
            return false;
        }
        // No button is named, which the handler treats like keep. Returning true marks the event
        // as used.
        m_pressed(index.row(), std::nullopt);
        return true;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        // The buttons are bare symbols, so their titles appear as tooltips. Stopping at the
        // shorter list matters: a header has two rectangles but no buttons, and so falls through
        // to the default help.
        const QList<QRect> places = buttonRects(option.rect, index);
        const QList<KitCardList::Button> shown = buttons(index);
        for (int i = 0; i < places.size() && i < shown.size(); ++i) {
            if (places.at(i).contains(event->pos())) {
                QToolTip::showText(event->globalPos(), shown.at(i).look.title, view);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    static void paintGroupHeader(QPainter& painter, const QRect& rect, const DuplicateResultsView::ListModel& model,
                                 const DuplicateResultsView::ListModel::Row& row) {
        paintCardSlice(painter, rect, true, false, InventoryAppearance::cardBorder);
        // The tint stops one pixel short, leaving the row's last pixel line to the hairline that
        // separates header and members.
        fillInsideCard(painter, rect.adjusted(0, 0, 0, -1), true, false, InventoryAppearance::subtleFill.color());
        const QRectF face = cardFace(rect, true, false);
        hairline(painter, face.left() + 0.75, face.right() - 0.75, rect.bottom());

        const DuplicateGroup& group = model.group(row);
        // Takes away 9 above, and 19 in height for 9 above, 9 below and the hairline, the same
        // parts RowHeights added.
        const QRect content(int(face.left()) + kRowPadX, rect.top() + 9, int(face.width()) - 2 * kRowPadX,
                            rect.height() - 19);
        const QFont title = captionBold();
        painter.setFont(title);
        painter.setPen(InventoryAppearance::primary.color());
        const QString titleText = groupTitle(row.group);
        const int titleWidth = QFontMetrics(title).horizontalAdvance(titleText);
        painter.drawText(QRect(content.left(), content.top(), titleWidth, content.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, titleText);

        const QString copies = copiesText(group.entries.size());
        const QSize pill = pillSize(copies, std::nullopt);
        // QRect::center gives a whole pixel, so 0.5 moves to that pixel's middle before half the
        // pill's height is taken off.
        InventoryStatusPill::paint(painter,
                                   QRectF(content.left() + titleWidth + 8, content.center().y() - pill.height() / 2.0 + 0.5,
                                          pill.width(), pill.height()),
                                   copies, std::nullopt, InventoryAppearance::warning);

        // Right-aligned in the same line as the title; digits of equal width keep the sizes lined
        // up from card to card.
        if (const std::optional<QString> each = eachSize(group)) {
            painter.setFont(TextStyles::tabularDigits(TextStyles::font(TextStyle::caption)));
            painter.setPen(InventoryAppearance::secondary.color());
            painter.drawText(content, Qt::AlignRight | Qt::AlignVCenter, *each);
        }
    }

    // Lays the row out from both ends: keep button and glyph from the left, reveal button and date
    // from the right. Name, pill and path share what remains between them, so a longer date
    // shortens the text.
    static void paintMember(QPainter& painter, const QRect& rect, const DuplicateResultsView::ListModel& model,
                            const DuplicateResultsView::ListModel::Row& row) {
        const DuplicateGroup& group = model.group(row);
        // The last member closes the card, so its slice gets the rounded lower corners.
        const bool last = row.item + 1 == group.entries.size();
        const bool kept = model.isKept(row);
        paintCardSlice(painter, rect, false, last, InventoryAppearance::cardBorder);
        if (kept) {
            fillInsideCard(painter, rect, false, last, InventoryAppearance::success.opacity(0.05).color());
        }
        const QRectF face = cardFace(rect, false, last);
        // The first member needs no line, since the group header already drew one at its lower
        // edge. The line comes after the kept tint, which would otherwise cover it.
        if (row.item > 0) {
            hairline(painter, face.left() + 50, face.right() - 0.75, rect.top());
        }

        const FileEntry& entry = model.member(row);
        // The keep and reveal buttons are drawn by the list (paintButtons).
        const QRect keep = DuplicateResultsView::memberButtonRect(MemberButton::keep, rect);
        const QRectF glyph(keep.right() + 1 + 10, rect.center().y() - 15 + 0.5, 30, 30);
        InventoryFileGlyph::paint(painter, glyph, entry);

        const QRect reveal = DuplicateResultsView::memberButtonRect(MemberButton::reveal, rect);

        // Marks the right limit of the free space and moves left as parts are placed. Without a
        // date the text may use that room as well.
        int right = reveal.left() - 10;
        if (entry.modifiedAt) {
            const QFont font = TextStyles::tabularDigits(TextStyles::font(TextStyle::caption2));
            const QString date = Formatting::dateTime(*entry.modifiedAt);
            const int width = QFontMetrics(font).horizontalAdvance(date);
            painter.setFont(font);
            painter.setPen(tertiary().color());
            painter.drawText(QRect(right - width, rect.top(), width, rect.height()), Qt::AlignRight | Qt::AlignVCenter,
                             date);
            right -= width + 8;
        } else {
            right -= 8;
        }

        // In a row 600 wide starting at 0, the keep button covers 27 to 48, the glyph 59 to 89,
        // and the text starts at 99. The reveal button starts at 551, so the limit is 541; a date
        // 100 wide brings it to 433 and leaves 334 for the text. In a very narrow row the width
        // stops at 0 instead of turning negative.
        const int left = int(glyph.right()) + 10;
        const int width = qMax(0, right - left);
        const QFont name = nameFont();
        const QFont path = pathFont();
        const QFontMetrics nameMetrics(name);
        const QFontMetrics pathMetrics(path);
        // Centres the two text lines as one block, with the gap of 2 that RowHeights also counts.
        const int top = rect.center().y() - (nameMetrics.height() + 2 + pathMetrics.height()) / 2;

        const QString pillText = kept ? QStringLiteral("保留") : QStringLiteral("待处理冗余");
        const std::optional<QString> pillSymbol = kept ? std::optional(QStringLiteral("checkmark")) : std::nullopt;
        const QSize pill = pillSize(pillText, pillSymbol);
        // The pill's room is set aside first, so a long name is shortened before the state is.
        // With 334 free and a pill of 60, the name gets 268.
        const int nameRoom = qMax(0, width - 6 - pill.width());
        const QString shownName = nameMetrics.elidedText(entry.name(), Qt::ElideRight, nameRoom);
        const int nameWidth = nameMetrics.horizontalAdvance(shownName);
        painter.setFont(name);
        painter.setPen(InventoryAppearance::primary.color());
        painter.drawText(QRect(left, top, nameWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, shownName);
        // Follows the name as shown, not the room reserved for it, so a short name has its pill
        // right beside it. When even the pill does not fit, it narrows to what is left, down to 0.
        InventoryStatusPill::paint(painter,
                                   QRectF(left + nameWidth + 6, top + (nameMetrics.height() - pill.height()) / 2.0,
                                          qMin(pill.width(), qMax(0, width - nameWidth - 6)), pill.height()),
                                   pillText, pillSymbol, kept ? InventoryAppearance::success : InventoryAppearance::warning);

        painter.setFont(path);
        painter.setPen(InventoryAppearance::secondary.color());
        // Cut in the middle, so both the top folder and the file name at the end stay readable.
        painter.drawText(QRect(left, top + nameMetrics.height() + 2, width, pathMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, pathMetrics.elidedText(entry.relativePath, Qt::ElideMiddle, width));
    }

    static const KitColor& issueBorder() {
        static const KitColor color = InventoryAppearance::warning.opacity(0.3);
        return color;
    }

    static void paintIssueHeader(QPainter& painter, const QRect& rect, const DuplicateResultsView::ListModel& model) {
        // Opens the issue card with the warning-coloured border; paintIssue continues it with the
        // same border, so the slices read as one card.
        paintCardSlice(painter, rect, true, false, issueBorder());
        const QRectF face = cardFace(rect, true, false);
        const QFont font = captionBold();
        const QFontMetrics metrics(font);
        const QRect line(int(face.left()) + kIssuePad, rect.top() + kIssuePad, int(face.width()) - 2 * kIssuePad,
                         metrics.height());
        const qreal side = SymbolTable::sideForFontSize(TextStyles::font(TextStyle::caption).pointSizeF());
        const QColor warning = InventoryAppearance::warning.color();
        SymbolTable::paint(painter, QRectF(line.left(), line.center().y() - side / 2 + 0.5, side, side),
                           QStringLiteral("exclamationmark.triangle.fill"), warning);
        painter.setFont(font);
        painter.setPen(warning);
        // The title starts 5 past the triangle, whose side follows the caption font's size.
        painter.drawText(line.adjusted(int(side) + 5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         issuesTitle(model.issueCount()));
    }

    static void paintIssue(QPainter& painter, const QStyleOptionViewItem& option,
                           const DuplicateResultsView::ListModel& model, const DuplicateResultsView::ListModel::Row& row) {
        const QRect& rect = option.rect;
        const bool last = row.item + 1 == model.issueCount();
        paintCardSlice(painter, rect, false, last, issueBorder());
        const QRectF face = cardFace(rect, false, last);
        const QFont pathFont = issuePathFont();
        const QFont message = messageFont();
        const QFontMetrics pathMetrics(pathFont);
        const QFontMetrics messageMetrics(message);
        // Covers the two text lines without the gap below them, so the selection mark hugs the
        // text and is no taller on the last issue, whose row has more padding.
        const QRect content(int(face.left()) + kIssuePad, rect.top(), int(face.width()) - 2 * kIssuePad,
                            pathMetrics.height() + 2 + messageMetrics.height());
        // Painted before the text so that it lies beneath it, and slightly wider than the text on
        // each side.
        if (option.state & QStyle::State_Selected) {
            KitPainting::fill(painter, QRectF(content).adjusted(-6, -2, 6, 2), 4,
                              InventoryAppearance::accent.opacity(0.16).color());
        }
        const ScanIssue& issue = model.issue(row);
        painter.setFont(pathFont);
        painter.setPen(InventoryAppearance::primary.color());
        painter.drawText(QRect(content.left(), content.top(), content.width(), pathMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, pathMetrics.elidedText(issue.path, Qt::ElideMiddle, content.width()));
        painter.setFont(message);
        painter.setPen(InventoryAppearance::secondary.color());
        painter.drawText(QRect(content.left(), content.top() + pathMetrics.height() + 2, content.width(),
                               messageMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         messageMetrics.elidedText(issue.message, Qt::ElideRight, content.width()));
    }

    Pressed m_pressed;
    RowHeights m_heights;
};

// The one place that decides where the member buttons are; painting and hit testing both come
// here. Pass the row without lead and trail. The two sides mirror each other: in a row 600 wide
// the buttons cover 27 to 48 and 551 to 572. The + 1 is there because QRect::right is the last
// pixel inside, not the one after it.
QRect DuplicateResultsView::memberButtonRect(MemberButton button, const QRect& row) {
    const int top = row.center().y() - kButtonSide / 2;
    if (button == MemberButton::keep) {
        return QRect(row.left() + kOuter + kRowPadX - 3, top, kButtonSide, kButtonSide);
    }
    return QRect(row.right() - kOuter - kRowPadX - kButtonSide + 1 + 3, top, kButtonSide, kButtonSide);
}

// --- the sheet ---

DuplicateResultsView::DuplicateResultsView(std::optional<DuplicateReport> report, std::function<void()> close,
                                           Handover archive, Handover trash, QWidget* parent, Workspace* workspace)
    : SheetDialog(QStringLiteral("重复文件检查"), std::nullopt, QStringLiteral("doc.on.doc"),
                  InventoryAppearance::warning, QStringLiteral("取消"), parent),
      m_close(std::move(close)), m_archive(std::move(archive)), m_trash(std::move(trash)), m_workspace(workspace) {
    setObjectName(QStringLiteral("showsDuplicates"));
    setMinimumSize(740, 520);
    // Closing while the check runs is how the user stops it.
    header()->setClosesWhileBusy(true);
    // A caller that supplied a close callback takes over closing entirely, so the sheet is not
    // dismissed here as well.
    header()->setClose([this] {
        if (m_close) {
            m_close();
        } else {
            dismiss();
        }
    });

    // The loading and the nothing-found page are made once and stay; showState finds them again by
    // object name. The results page is added and removed as reports come and go.
    m_body = new QStackedWidget(this);
    auto* backdrop = new KitBackdrop(InventoryAppearance::canvas, this);
    auto* column = new QVBoxLayout(backdrop);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_body);

    m_body->addWidget(loadingPanel(kLoadingName, QStringLiteral("正在核对文件内容…"), m_body));

    auto* nothing = new InventoryEmptyState(QStringLiteral("未发现重复文件"), QStringLiteral("checkmark.seal"),
                                            QStringLiteral("当前筛选范围内没有内容完全相同的文件。"),
                                            InventoryAppearance::success, m_body);
    nothing->setObjectName(kNothingFoundName);
    m_body->addWidget(nothing);
    setContent(backdrop);

    // Set after both fixed pages exist, because showState looks them up. A report passed in at
    // construction leads straight to its results without a loading phase.
    m_report = std::move(report);
    showState();
}

DuplicateResultsView::~DuplicateResultsView() = default;

void DuplicateResultsView::setReport(std::optional<DuplicateReport> report) {
    // Compares whether the lists share storage, which costs the same for thousands of files as for
    // one. Lists with equal content in separate storage count as new. The stored report can be
    // read here because both are known to be present when the first test passes.
    const bool same = report.has_value() == m_report.has_value() &&
                      (!report || (report->groups.isSharedWith(m_report->groups) &&
                                   report->issues.isSharedWith(m_report->issues)));
    // Skipping the rebuild keeps the list's scroll position and selection when the same report is
    // handed in again.
    if (same) {
        return;
    }
    m_report = std::move(report);
    showState();
}

// Brings header and body in line with m_report and must run after each change to it. Without a
// report the sheet is busy and its close button reads as a cancel; with one it reads as done.
void DuplicateResultsView::showState() {
    header()->setBusy(!m_report);
    header()->setCloseTitle(m_report ? QStringLiteral("完成") : QStringLiteral("取消"));
    header()->setSubtitle(m_report ? QStringLiteral("共 ") + QString::number(m_report->groups.size()) +
                                         QStringLiteral(" 组重复内容 · 点击任意文件即可设为该组保留项")
                                   : QStringLiteral("正在比对文件哈希与内容…"));
    // The page leaves the stack at once but is deleted later, so an event still being handled in
    // one of its widgets can finish. The pointers are cleared right away because apply, choose and
    // refreshFigures test them. The three metric pointers are not cleared; refreshFigures does not
    // reach them while m_results is null.
    if (m_results) {
        m_body->removeWidget(m_results);
        m_results->deleteLater();
        m_results = nullptr;
        m_list = nullptr;
        m_model = nullptr;
        m_chips.clear();
        m_trashButton = m_archiveButton = nullptr;
        m_marked = m_documentsLine = nullptr;
    }
    if (!m_report) {
        m_body->setCurrentWidget(m_body->findChild<QWidget*>(kLoadingName));
        return;
    }
    // Both lists must be empty. A report without duplicates but with files that could not be
    // checked still gets the results page, so those issues are shown.
    if (m_report->groups.isEmpty() && m_report->issues.isEmpty()) {
        m_body->setCurrentWidget(m_body->findChild<QWidget*>(kNothingFoundName));
        return;
    }
    // buildResults creates the metrics and labels without values, so the figures must follow it.
    buildResults();
    refreshFigures();
}

// Needs a report, which showState has checked. The strategies and the action bar are built only
// when there are groups; with issues alone, their pointers stay null and the chip list stays
// empty.
void DuplicateResultsView::buildResults() {
    const bool hasGroups = !m_report->groups.isEmpty();
    m_results = new QWidget(m_body);
    m_results->setObjectName(kResultsName);
    auto* column = new QVBoxLayout(m_results);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Summary strip.
    auto* summary = new KitBackdrop(InventoryAppearance::panel, m_results);
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(20, 12, 20, 12);
    summaryColumn->setSpacing(10);
    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(24);
    m_groupsMetric = new InventoryMetricItem(QStringLiteral("重复组数"), {}, InventoryAppearance::primary, summary);
    m_filesMetric = new InventoryMetricItem(QStringLiteral("涉及文件"), {}, InventoryAppearance::primary, summary);
    m_redundantMetric = new InventoryMetricItem(QStringLiteral("待处理冗余"), {}, InventoryAppearance::warning, summary);
    metrics->addWidget(m_groupsMetric);
    metrics->addWidget(m_filesMetric);
    metrics->addWidget(m_redundantMetric);
    metrics->addStretch();
    summaryColumn->addLayout(metrics);
    if (hasGroups) {
        auto* strategies = new QWidget(summary);
        strategies->setObjectName(kStrategiesName);
        auto* row = new QHBoxLayout(strategies);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(styledLabel(QStringLiteral("一键策略"), TextStyle::caption, InventoryAppearance::secondary,
                                   strategies, QFont::Medium));
        // Each chip captures its strategy by value, as the loop variable is gone by the time it is
        // clicked.
        for (Strategy strategy : allStrategies()) {
            auto* chip = new InventoryFilterChip(rawValue(strategy), symbol(strategy), std::nullopt, false,
                                                 InventoryAppearance::warning, [this, strategy] { apply(strategy); },
                                                 strategies);
            chip->setObjectName(QStringLiteral("duplicatesStrategy-") + QString::number(int(strategy)));
            m_chips.append(chip);
            row->addWidget(chip);
        }
        row->addStretch();
        summaryColumn->addWidget(strategies);
    }
    column->addWidget(summary);
    column->addWidget(divider(m_results));

    // The groups and the issues.
    m_list = new SheetListView(kListName, m_results);
    m_list->setAccessibleName(QStringLiteral("重复文件"));
    // Thousands of copies: one Tab stop, the arrow keys walk the copies and their buttons.
    m_list->setOneTabStop(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The list is the model's parent, so both go away together with the results page. The rows are
    // built before the model is attached, and the list sees them complete from the start.
    m_model = new ListModel(this, m_list);
    m_model->rebuild();
    m_list->setModel(m_model);
    // One handler for both ways in: the delegate's click on a row and the list's button signal. It
    // checks the kind itself, so a press on a header or an issue has no effect.
    const auto pressed = [this](int position, std::optional<MemberButton> button) {
        const ListModel::Row& row = m_model->row(position);
        if (row.kind != RowKind::member) {
            return;
        }
        // A copy, so the url stays valid even if the report is replaced while the call runs.
        const FileEntry entry = m_model->member(row);
        // Reveal is the one special case. Both keep and a click without a button end in choose,
        // and clicking the copy already kept leaves it kept.
        if (button == MemberButton::reveal) {
            (m_workspace ? *m_workspace : Workspace::system()).reveal({entry.url});
        } else {
            choose(row.group, entry.url);
        }
    };
    m_list->setCardDelegate(new Delegate(pressed, m_list));
    connect(m_list, &KitCardList::buttonPressed, this, [pressed](const QModelIndex& index, const QString& id) {
        pressed(index.row(), id == kRevealButton ? MemberButton::reveal : MemberButton::keep);
    });
    column->addWidget(m_list, 1);

    // The action bar.
    if (hasGroups) {
        column->addWidget(divider(m_results));
        auto* bar = new KitBackdrop(InventoryAppearance::panel, m_results);
        bar->setObjectName(kActionBarName);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(18, 12, 18, 12);
        row->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_marked = new KitLabel(bar);
        m_marked->setObjectName(kMarkedName);
        m_marked->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::callout, QFont::Medium)); });
        m_documentsLine = styledLabel({}, TextStyle::caption, InventoryAppearance::secondary, bar);
        m_documentsLine->setObjectName(kDocumentsLineName);
        texts->addWidget(m_marked);
        texts->addWidget(m_documentsLine);
        row->addLayout(texts, 1);

        auto* trash = new KitButton(QStringLiteral("冗余移到回收站…"), QStringLiteral("trash"),
                                    KitButton::Style::bordered, KitButton::ControlSize::regular, bar);
        trash->setObjectName(kTrashName);
        trash->setDestructive(true);
        // The list is computed at the click, so it reflects the latest choice. The callback
        // decides what happens to the files, and this view does not update its report afterwards
        // by itself.
        connect(trash, &QAbstractButton::clicked, this, [this] {
            if (m_trash) {
                m_trash(redundantEntries());
            }
        });
        m_trashButton = trash;
        row->addWidget(trash);

        auto* archive = new KitButton({}, QStringLiteral("archivebox"), KitButton::Style::prominent,
                                      KitButton::ControlSize::regular, bar);
        archive->setObjectName(kArchiveName);
        connect(archive, &QAbstractButton::clicked, this, [this] {
            if (m_archive) {
                // Passes on the redundant documents alone, the same selection whose number stands
                // in the button's title.
                m_archive(Choices::redundantDocuments(redundantEntries()));
            }
        });
        m_archiveButton = archive;
        row->addWidget(archive);
        column->addWidget(bar);
    }
    m_body->addWidget(m_results);
    m_body->setCurrentWidget(m_results);
}

// Recomputes the figures from the report and the choices instead of adjusting them, so it can be
// called after any change. Does nothing on the loading and nothing-found pages.
void DuplicateResultsView::refreshFigures() {
    if (!m_results) {
        return;
    }
    const QList<FileEntry> redundant = redundantEntries();
    const QList<FileEntry> documents = Choices::redundantDocuments(redundant);
    const QString bytes = Formatting::fileSize(Choices::reclaimableBytes(redundant));
    m_groupsMetric->setValue(QString::number(m_report->groups.size()) + QStringLiteral(" 组"));
    m_filesMetric->setValue(QString::number(Choices::duplicateFileCount(m_report)) + QStringLiteral(" 份"));
    m_redundantMetric->setValue(QString::number(redundant.size()) + QStringLiteral(" 份 · ") + bytes);
    // After a choice by hand there is no active strategy; an empty optional equals none of them,
    // so no chip is selected.
    for (int i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setSelected(m_choices.activeStrategy == allStrategies().at(i));
    }
    // Without groups there is no action bar, and the label, the documents line and the two buttons
    // used below are null.
    if (!m_marked) {
        return;
    }
    m_marked->setFullText(QStringLiteral("已标记 ") + QString::number(redundant.size()) + QStringLiteral(" 份冗余文件（约 ") +
                          bytes + QStringLiteral("）"));
    m_documentsLine->setFullText(documents.isEmpty()
                                     ? QStringLiteral("所选冗余项均非文档格式，可直接移到回收站")
                                     : QStringLiteral("其中 ") + QString::number(documents.size()) +
                                           QStringLiteral(" 份为可归档文档"));
    // Needs both a callback and something to hand over. The tooltip explains the missing callback
    // only; an empty selection disables the button without one.
    m_trashButton->setEnabled(m_trash && !redundant.isEmpty());
    m_trashButton->setToolTip(m_trash ? QString() : notYetAvailableText());
    m_archiveButton->setTitle(QStringLiteral("归档 ") + QString::number(documents.size()) +
                              QStringLiteral(" 份冗余文档…"));
    m_archiveButton->setEnabled(m_archive && !documents.isEmpty());
    m_archiveButton->setToolTip(m_archive ? QString() : notYetAvailableText());
}

// Repaints the whole list, since a strategy can move the kept mark in any group. The rows
// themselves stay the same, so the model is not reset and the scroll position holds.
void DuplicateResultsView::apply(Strategy strategy) {
    if (!m_report) {
        return;
    }
    m_choices.apply(strategy, m_report);
    if (m_model) {
        m_model->allChanged();
    }
    refreshFigures();
}

// A position outside the report is ignored. Only this group's rows are repainted, as no other
// group can change.
void DuplicateResultsView::choose(int group, const QString& url) {
    if (!m_report || group < 0 || group >= m_report->groups.size()) {
        return;
    }
    m_choices.choose(m_report->groups[group], url);
    if (m_model) {
        m_model->groupChanged(group);
    }
    // Keeping another copy leaves the number of redundant files as it was, but the documents among
    // them can differ, so the labels and the archive button are worked out again. The strategy
    // chips lose their selection here too.
    refreshFigures();
}

} // namespace veldmark
