/*
 * Draws the archive copy sheet and runs its four actions: copy, verify, set the original aside,
 * restore it. Records are loaded from the journal on a worker thread into m_records, narrowed by
 * filter and query into m_filtered, and painted as cards straight from there, so the card model
 * holds no rows itself. A pressed card button or the copy card's button ends in run(), which does
 * the file work on a worker and then reloads. Widgets follow the state through refreshView(); a
 * change to the records, filter or query needs refilter() before it, since the counter and the
 * visible page read m_filtered.
 */
#include "app/history/ArchiveCopyView.h"

#include "app/kit/FolderChooser.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryCard.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryFileGlyph.h"
#include "app/kit/InventoryFilterChip.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitCardList.h"
#include "app/kit/KitConfirmation.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/ModelTasks.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/search/GlobalSearch.h"

#include <QAbstractListModel>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <QtMath>

namespace veldmark {

using Condition = ArchiveCopyView::Condition;
using Step = InventoryStepProgress::Step;

// --- the cards ---

// The records the sheet shows, one card each.
class ArchiveCopyCards : public QAbstractListModel {
public:
    // Parented to the list but reading the view's private members, so the view must stay alive as
    // long as rows are asked for.
    ArchiveCopyCards(const ArchiveCopyView& view, QObject* parent) : QAbstractListModel(parent), m_view(view) {}

    // A full reset, because refilter() replaces the whole of m_filtered and no row can be matched
    // to its former place.
    void refresh() {
        beginResetModel();
        endResetModel();
    }
    // The buttons changed (the sheet became busy or idle).
    void buttonsChanged() {
        // With no rows the last index would be row -1, so an empty list emits nothing.
        if (rowCount() > 0) {
            emit dataChanged(index(0), index(rowCount() - 1));
        }
    }
    // The reference points into m_filtered and is good only until the next refilter(). The row
    // must be in range.
    const ArchiveCopy& record(int row) const { return m_view.m_filtered.at(row); }
    bool busy() const { return m_view.m_busy; }
    // With an entry, the sheet's subtitle and copy card already name the original, so the cards
    // leave its path out.
    bool showsSource() const { return !m_view.m_entry.has_value(); }

    int rowCount(const QModelIndex& parent = {}) const override {
        // The list is flat: a valid parent is a card, and cards have no children.
        return parent.isValid() ? 0 : int(m_view.m_filtered.size());
    }
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const ArchiveCopyView& m_view;
};

namespace {

// Card measures in pixels. sizeHint(), buttonRects() and paint() share them, so a change here
// moves the drawing and the reserved height together.
constexpr int kPadding = 14;
constexpr int kRowGap = 10;
constexpr int kPathGap = 5;
constexpr int kButtonGap = 6;
constexpr qreal kRadius = 10;

struct Pill {
    QString text;
    QString symbol;
    KitColor tint;
};

// The coloured badge of a card. Its text is also the first part of what data() gives to
// accessibility.
Pill pillOf(const ArchiveCopy& record) {
    switch (ArchiveCopyView::condition(record)) {
    case Condition::setAside:
        return {QStringLiteral("原件已暂存（可恢复）"), QStringLiteral("archivebox.fill"), InventoryAppearance::success};
    case Condition::verified:
        // The date can be dereferenced here because condition() answers verified only when
        // metadataVerifiedAt is set.
        return {QStringLiteral("内容与元数据已核验 · ") + Formatting::dateTime(*record.metadataVerifiedAt),
                QStringLiteral("checkmark.seal.fill"), InventoryAppearance::info};
    case Condition::awaitingMetadata:
        return {QStringLiteral("等待核验元数据"), QStringLiteral("clock.badge.exclamationmark"),
                InventoryAppearance::warning};
    case Condition::awaitingContent:
        break;
    }
    // Reached by awaitingContent, which breaks out of the switch; this also gives the function a
    // result on every path.
    return {QStringLiteral("等待核验副本内容"), QStringLiteral("clock.badge.exclamationmark"), InventoryAppearance::warning};
}

KitCardList::Button cardButton(const QString& id, const QString& title, const QString& symbol,
                               KitButton::Style style, bool enabled) {
    KitButton::Look look;
    look.title = title;
    look.symbol = symbol;
    look.style = style;
    // The same size as the sample button in firstRowHeight(); if they differed, cards with and
    // without buttons could get different heights.
    look.size = KitButton::ControlSize::small;
    look.enabled = enabled;
    return {id, look};
}

// Chooses the actions by the record's condition. While the sheet is busy the buttons stay in place
// but are disabled, so the cards do not change their layout during an action.
QList<KitCardList::Button> buttonsOf(const ArchiveCopy& record, bool busy) {
    const bool enabled = !busy;
    // Built ahead of the switch because both waiting conditions offer it.
    const auto verify = cardButton(ArchiveCopyView::kVerifyButton, QStringLiteral("核验目标"),
                                   QStringLiteral("checkmark.circle"), KitButton::Style::prominent, enabled);
    switch (ArchiveCopyView::condition(record)) {
    case Condition::setAside:
        return {cardButton(ArchiveCopyView::kRestoreButton, QStringLiteral("撤销原件暂存"),
                           QStringLiteral("arrow.uturn.backward"), KitButton::Style::bordered, enabled)};
    case Condition::verified:
        // A verified record whose original cannot be staged gets no button at all; its card shows
        // just the steps, the badge and the paths.
        if (!record.canStageSource()) {
            return {};
        }
        return {cardButton(ArchiveCopyView::kStageButton, QStringLiteral("暂存原件…"), QStringLiteral("archivebox"),
                           KitButton::Style::prominent, enabled)};
    case Condition::awaitingMetadata:
        return {verify};
    case Condition::awaitingContent:
        break;
    }
    // The list order is the order from left to right, so verifying, the prominent action, stands
    // at the right edge.
    return {cardButton(ArchiveCopyView::kCopyAgainButton, QStringLiteral("重新复制"), QStringLiteral("arrow.clockwise"),
                       KitButton::Style::bordered, enabled),
            verify};
}

QFont pathFont() {
    return TextStyles::font(TextStyle::caption);
}

QFont dateFont() {
    return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption2));
}

// The labelled paths of a card: the source only when the sheet lists every record.
QList<QPair<QString, QString>> pathsOf(const ArchiveCopy& record, bool showsSource) {
    QList<QPair<QString, QString>> paths;
    if (showsSource) {
        paths.append({QStringLiteral("原件"), record.source});
    }
    paths.append({QStringLiteral("副本"), record.target()});
    return paths;
}

// Paints a card by hand and tells the list where its buttons are. sizeHint() adds up the same rows
// that paint() walks through, so a row added to one must be added to the other.
class CardDelegate : public KitCardList::Delegate {
public:
    CardDelegate(KitCardList* list, const ArchiveCopyCards& cards) : Delegate(list), m_cards(cards) {}

    QList<KitCardList::Button> buttons(const QModelIndex& index) const override {
        return buttonsOf(m_cards.record(index.row()), m_cards.busy());
    }

    // Places the buttons from the right edge inwards, keeping their order. With the inner edge at
    // 700 and widths of 60 and 80, the last button starts at 620, then right becomes 614 and the
    // first starts at 554.
    QList<QRect> buttonRects(const QRect& card, const QModelIndex& index) const override {
        const QList<KitCardList::Button> shown = buttons(index);
        const QRect inner = innerOf(card);
        const int row = firstRowHeight(index);
        QList<QRect> places(shown.size());
        // QRect::right() is the last pixel inside the rectangle, so one is added to get the edge
        // the widths are subtracted from.
        int right = inner.right() + 1;
        // The index is signed, so the loop ends at -1, and an empty list never enters it.
        for (qsizetype i = shown.size() - 1; i >= 0; --i) {
            const QSize size = KitButton::measure(shown.at(i).look);
            places[i] = QRect(right - size.width(), inner.top() + (row - size.height()) / 2, size.width(), size.height());
            right -= size.width() + kButtonGap;
        }
        return places;
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const QFontMetrics paths(pathFont());
        const int lines = int(pathsOf(m_cards.record(index.row()), m_cards.showsSource()).size());
        // Shadow, padding, first row, second row, the one-pixel line and the paths, from top to
        // bottom. The fixed parts come to 14 + 10 + 10 + 1 + 10 + 14 = 59 pixels without the
        // shadow; a second path adds its text height and one gap of 5.
        const int height = InventoryCard::kShadowMargins.top() + kPadding + firstRowHeight(index) + kRowGap +
                           secondRowHeight() + kRowGap + 1 + kRowGap + lines * paths.height() +
                           (lines - 1) * kPathGap + kPadding + InventoryCard::kShadowMargins.bottom();
        // The card fills the viewport except for the list's spacing on both sides: with a spacing
        // of 5 it is 10 pixels narrower.
        return QSize(list()->viewport()->width() - 2 * list()->spacing(), height);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ArchiveCopy& record = m_cards.record(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The item rectangle includes the room for the shadow, so the visible face is smaller than
        // what the list hands over.
        const QRect face = option.rect.marginsRemoved(InventoryCard::kShadowMargins);
        InventoryCard::paint(*painter, QRectF(face), kRadius, InventoryAppearance::elevated,
                             InventoryAppearance::cardBorder);
        const QRect inner = innerOf(option.rect);
        // The top of the row being drawn; each block below moves it on by its own height plus the
        // gap that sizeHint() counted.
        int y = inner.top();

        const int first = firstRowHeight(index);
        InventoryStepProgress::paint(*painter, QRectF(inner.left(), y, inner.width(), first),
                                     ArchiveCopyView::steps(record));
        paintButtons(*painter, option, index);
        y += first + kRowGap;

        const int second = secondRowHeight();
        const Pill pill = pillOf(record);
        const QSizeF pillSize = InventoryStatusPill::measure(pill.text, pill.symbol);
        // Centred in the row, whose height may be larger than this pill because it also has to fit
        // the date.
        InventoryStatusPill::paint(*painter, QRectF(inner.left(), y + (second - pillSize.height()) / 2,
                                                    pillSize.width(), pillSize.height()),
                                   pill.text, pill.symbol, pill.tint);
        painter->setFont(dateFont());
        painter->setPen(InventoryAppearance::secondary.color());
        // Shares the row with the pill: the pill starts at the left edge and the date is aligned
        // to the right one.
        painter->drawText(QRect(inner.left(), y, inner.width(), second), Qt::AlignRight | Qt::AlignVCenter,
                          Formatting::dateTime(record.startedAt));
        y += second + kRowGap;

        painter->fillRect(QRect(inner.left(), y, inner.width(), 1), InventoryAppearance::hairline.color());
        y += 1 + kRowGap;

        const QFontMetrics metrics(pathFont());
        // Measured from one label and used for both lines, so the paths start at the same x; the
        // 10 is the gap between label and path.
        const int labelWidth = metrics.horizontalAdvance(QStringLiteral("原件")) + 10;
        painter->setFont(pathFont());
        for (const auto& [label, path] : pathsOf(record, m_cards.showsSource())) {
            painter->setPen(InventoryAppearance::secondary.color());
            painter->drawText(QRect(inner.left(), y, labelWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              label);
            const QRect text(inner.left() + labelWidth, y, inner.width() - labelWidth, metrics.height());
            painter->setPen(InventoryAppearance::primary.color());
            // Elided in the middle so that both the beginning of the path and the file name stay
            // readable on a narrow card.
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(FileSystem::displayText(Formatting::tildePath(path)), Qt::ElideMiddle,
                                                 text.width()));
            y += metrics.height() + kPathGap;
        }
        painter->restore();
    }

private:
    // The area for content: the item without its shadow margins, then 14 pixels less on every
    // side.
    static QRect innerOf(const QRect& card) {
        return card.marginsRemoved(InventoryCard::kShadowMargins).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    }
    // The tallest of the step display, the buttons the card has and a sample button. The step size
    // is fractional and is rounded up so that nothing is cut off.
    int firstRowHeight(const QModelIndex& index) const {
        int height = qCeil(InventoryStepProgress::measure(ArchiveCopyView::steps(m_cards.record(index.row()))).height());
        for (const KitCardList::Button& button : buttons(index)) {
            height = std::max(height, KitButton::measure(button.look).height());
        }
        // Cards with and without buttons keep one height.
        KitButton::Look sample;
        sample.title = QStringLiteral("核验目标");
        sample.size = KitButton::ControlSize::small;
        return std::max(height, KitButton::measure(sample).height());
    }
    // Measured from a sample pill instead of the record's own, so the second row is equally high
    // on all cards.
    static int secondRowHeight() {
        return std::max(qCeil(InventoryStatusPill::measure(QStringLiteral("原件"), QStringLiteral("archivebox.fill")).height()),
                        QFontMetrics(dateFont()).height());
    }

    const ArchiveCopyCards& m_cards;
};

} // namespace

// The cards are painted by hand, so this text is what assistive tools can read: the badge, then
// each labelled path, joined by commas. Paths are given in full here, without the tilde or the
// elision used in paint().
QVariant ArchiveCopyCards::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const ArchiveCopy& shown = record(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        QStringList parts{pillOf(shown).text};
        for (const auto& [label, path] : pathsOf(shown, showsSource())) {
            parts.append(label + QLatin1Char(' ') + FileSystem::displayText(path));
        }
        return parts.join(QStringLiteral("，"));
    }
    if (role == Qt::AccessibleDescriptionRole) {
        return Formatting::dateTime(shown.startedAt);
    }
    return {};
}

// --- what a record is ---

QString ArchiveCopyView::label(Filter filter) {
    switch (filter) {
    case Filter::all: return QStringLiteral("全部");
    case Filter::pendingVerify: return QStringLiteral("待核验");
    case Filter::readyToStage: return QStringLiteral("可暂存");
    case Filter::staged: return QStringLiteral("已暂存");
    }
    return {};
}

// Apart from all, the filters split the records without overlap: staged is tested first, then the
// metadata date decides between the other two. An unset sourceStaged counts as not staged. A
// record whose content is verified but whose metadata is not still falls under pendingVerify.
bool ArchiveCopyView::matches(Filter filter, const ArchiveCopy& record) {
    const bool staged = record.sourceStaged.value_or(false);
    switch (filter) {
    case Filter::all: return true;
    case Filter::pendingVerify: return !staged && !record.metadataVerifiedAt;
    case Filter::readyToStage: return !staged && record.metadataVerifiedAt.has_value();
    case Filter::staged: return staged;
    }
    return false;
}

QString ArchiveCopyView::successMessage(Action action) {
    switch (action) {
    case Action::copy: return QStringLiteral("已复制副本并完成初始校验。");
    case Action::verify: return QStringLiteral("副本内容与元数据核验通过，现可暂存原件。");
    case Action::stage: return QStringLiteral("原件已安全暂存，随时可在记录中撤销恢复。");
    case Action::restore: return QStringLiteral("已将原件恢复至原始位置。");
    }
    return {};
}

// Tests the furthest stage first, because a staged record may carry verification dates too and
// must still show as set aside. With only verifiedAt set the answer is awaitingMetadata; with
// neither date it is awaitingContent. The pill, the buttons and the steps all take their state
// from here.
Condition ArchiveCopyView::condition(const ArchiveCopy& record) {
    if (record.sourceStaged.value_or(false)) {
        return Condition::setAside;
    }
    if (record.metadataVerifiedAt) {
        return Condition::verified;
    }
    return record.verifiedAt ? Condition::awaitingMetadata : Condition::awaitingContent;
}

QList<Step> ArchiveCopyView::steps(const ArchiveCopy& record) {
    using State = Step::State;
    // The copy step counts as completed in every condition, even in the one that offers copying
    // again.
    const Step copied{1, QStringLiteral("复制副本"), State::completed};
    switch (condition(record)) {
    case Condition::setAside:
        return {copied, {2, QStringLiteral("核验完整性"), State::completed}, {3, QStringLiteral("暂存原件"), State::completed}};
    case Condition::verified:
        return {copied, {2, QStringLiteral("核验完整性"), State::completed}, {3, QStringLiteral("暂存原件"), State::active}};
    case Condition::awaitingMetadata:
        return {copied, {2, QStringLiteral("核验元数据"), State::active}, {3, QStringLiteral("暂存原件"), State::pending}};
    case Condition::awaitingContent:
        break;
    }
    // The second step's title follows what is being waited for: the copy's content here, its
    // metadata one condition later, and integrity as a whole once both are done.
    return {copied, {2, QStringLiteral("核验副本"), State::active}, {3, QStringLiteral("暂存原件"), State::pending}};
}

// --- the sheet ---

ArchiveCopyView::ArchiveCopyView(const std::optional<FileEntry>& entry, QString journal, QWidget* parent)
    : SheetDialog(QStringLiteral("跨目录归档"),
                  entry ? FileSystem::displayText(Formatting::tildePath(entry->url))
                        : QStringLiteral("副本复制、完整性核验与原件暂存记录"),
                  QStringLiteral("doc.on.doc"), InventoryAppearance::warning, QStringLiteral("完成"), parent),
      m_entry(entry), m_journal(std::move(journal)) {
    setObjectName(entry ? QStringLiteral("archiveCopyEntry") : QStringLiteral("showsArchiveCopyRecords"));
    setMinimumSize(740, 480);
    // The default chooser, which setFolderChooser() can replace. An empty result means that no
    // folder was chosen.
    m_chooser = [](QWidget* owner, const QString& start) {
        return chooseFolder(owner, QStringLiteral("选择目标目录"), start, QStringLiteral("选择目标"));
    };
    // The widgets must exist first: refreshView() uses them without testing for null.
    build();
    refreshView();
}

ArchiveCopyView::~ArchiveCopyView() = default;

void ArchiveCopyView::setFolderChooser(FolderChooser chooser) {
    m_chooser = std::move(chooser);
}

void ArchiveCopyView::build() {
    auto* body = new KitBackdrop(InventoryAppearance::canvas, this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The arrow, destination label and two buttons of this card exist only with an entry, so code
    // that touches them must test m_entry, as refreshView() does.
    if (m_entry) {
        column->addWidget(buildCopyCard());
        column->addWidget(new KitDivider(Qt::Horizontal, body));
    }
    m_filterBar = buildFilterBar();
    column->addWidget(m_filterBar);

    m_successBanner = new InventoryStatusBanner(
        InventoryStatusBanner::Kind::success, QString(),
        [this] {
            // Dismissing clears the message itself instead of hiding the banner, since
            // refreshView() would show it again as long as the message is set.
            m_statusMessage.reset();
            refreshView();
        },
        body);
    m_successBanner->setObjectName(kSuccessBannerName);
    column->addWidget(m_successBanner);
    m_errorBanner = new InventoryStatusBanner(
        InventoryStatusBanner::Kind::error, QString(),
        [this] {
            m_error.reset();
            refreshView();
        },
        body);
    m_errorBanner->setObjectName(kErrorBannerName);
    column->addWidget(m_errorBanner);

    m_content = new QStackedWidget(body);
    auto* empty = new InventoryEmptyState(
        QStringLiteral("暂无跨目录归档记录"), QStringLiteral("archivebox"),
        m_entry ? QStringLiteral("选择目标目录并确认复制后，系统会先核验副本完整性再允许暂存原件。")
                : QStringLiteral("在文件清单中右键文档，或从详情栏选择「归档副本到其他目录…」即可创建记录。"),
        InventoryAppearance::warning, m_content);
    empty->setObjectName(kEmptyName);
    m_empty = empty;
    auto* noMatch = new InventoryEmptyState(QStringLiteral("没有匹配的归档记录"), QStringLiteral("magnifyingglass"),
                                            QStringLiteral("当前筛选或搜索条件下暂无记录。"),
                                            InventoryAppearance::accent, m_content);
    noMatch->setObjectName(kNoMatchName);
    auto* reset = new KitButton(QStringLiteral("重置筛选"), std::nullopt, KitButton::Style::bordered,
                                KitButton::ControlSize::regular, noMatch);
    reset->setObjectName(kResetName);
    connect(reset, &QAbstractButton::clicked, this, [this] {
        // Filter, query and field text are separate pieces of state, so all three are reset before
        // the list is filtered anew.
        m_filter = Filter::all;
        m_query.clear();
        m_search->setText(QString());
        refilter();
        refreshView();
    });
    noMatch->addControl(reset);
    m_noMatch = noMatch;

    auto* listArea = new KitBackdrop(InventoryAppearance::canvas, m_content);
    auto* listColumn = new QVBoxLayout(listArea);
    listColumn->setContentsMargins(11, 11, 11, 11);
    m_list = new KitCardList(listArea);
    m_list->setObjectName(kListName);
    m_list->setAccessibleName(QStringLiteral("归档记录"));
    m_list->setSpacing(5);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_cards = new ArchiveCopyCards(*this, m_list);
    m_list->setModel(m_cards);
    m_list->setCardDelegate(new CardDelegate(m_list, *m_cards));
    connect(m_list, &KitCardList::buttonPressed, this, &ArchiveCopyView::press);
    listColumn->addWidget(m_list);

    m_content->addWidget(m_empty);
    m_content->addWidget(m_noMatch);
    // The page is the backdrop around the list, not the list itself; refreshView() therefore
    // selects it through the list's parent.
    m_content->addWidget(listArea);
    column->addWidget(m_content, 1);
    setContent(body);
}

// Call only when m_entry is set; it is dereferenced for the glyph and the name.
QWidget* ArchiveCopyView::buildCopyCard() {
    auto* panel = new KitBackdrop(InventoryAppearance::panel, this);
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(18, 12, 18, 12);
    auto* card = new InventoryCard(12, kRadius, InventoryAppearance::elevated, InventoryAppearance::cardBorder, panel);
    outer->addWidget(card);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    card->contentLayout()->addLayout(row);
    auto* glyph = new InventoryFileGlyph(*m_entry, 36, card);
    row->addWidget(glyph);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* name = new KitLabel(card);
    name->setFontFactory([] { return TextStyles::font(TextStyle::callout, QFont::DemiBold); });
    name->setFullText(FileSystem::displayText(m_entry->name()));
    texts->addWidget(name);
    auto* target = new QHBoxLayout;
    target->setSpacing(6);
    m_arrow = new KitSymbolView(QStringLiteral("arrow.right.circle.fill"), InventoryAppearance::secondary,
                                SymbolTable::sideForFontSize(10), card);
    target->addWidget(m_arrow);
    m_destinationLabel = new KitLabel(card);
    m_destinationLabel->setObjectName(kDestinationName);
    m_destinationLabel->setElideMode(Qt::ElideMiddle);
    m_destinationLabel->setFontFactory([] { return TextStyles::font(TextStyle::caption); });
    target->addWidget(m_destinationLabel, 1);
    texts->addLayout(target);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    m_chooseButton = new KitButton(QStringLiteral("选择目标目录…"), QStringLiteral("folder"), KitButton::Style::bordered,
                                   KitButton::ControlSize::regular, card);
    m_chooseButton->setObjectName(kChooseName);
    connect(m_chooseButton, &QAbstractButton::clicked, this, &ArchiveCopyView::choose);
    row->addWidget(m_chooseButton);
    m_copyButton = new KitButton(QStringLiteral("确认复制"), QStringLiteral("doc.on.doc"), KitButton::Style::prominent,
                                 KitButton::ControlSize::regular, card);
    m_copyButton->setObjectName(kCopyName);
    connect(m_copyButton, &QAbstractButton::clicked, this, &ArchiveCopyView::startCopy);
    row->addWidget(m_copyButton);
    return panel;
}

QWidget* ArchiveCopyView::buildFilterBar() {
    auto* bar = new QWidget(this);
    auto* outer = new QVBoxLayout(bar);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* panel = new KitBackdrop(InventoryAppearance::panel, bar);
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(18, 10, 18, 10);
    rows->setSpacing(8);
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(10);
    m_search = new InventorySearchField(QStringLiteral("搜索原件或副本路径…"), QString(), std::nullopt, {}, panel);
    m_search->setObjectName(kSearchName);
    connect(m_search, &InventorySearchField::textEdited, this, &ArchiveCopyView::setQuery);
    searchRow->addWidget(m_search, 1);
    m_counter = new KitLabel(panel);
    m_counter->setObjectName(kCounterName);
    m_counter->setColor(InventoryAppearance::secondary);
    m_counter->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption)); });
    searchRow->addWidget(m_counter);
    rows->addLayout(searchRow);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    // Matched by position with kFilters, as m_chips is: chip i shows kFilters[i] in tint i. Adding
    // or reordering a filter means changing the tints and the loop bound as well.
    const KitColor tints[] = {InventoryAppearance::accent, InventoryAppearance::warning, InventoryAppearance::info,
                              InventoryAppearance::success};
    for (int i = 0; i < 4; ++i) {
        const Filter filter = kFilters[i];
        // The count starts at 0 and is filled in by refreshView(), which runs at the end of the
        // constructor and after each load.
        auto* chip = new InventoryFilterChip(label(filter), std::nullopt, 0, filter == m_filter, tints[i],
                                             [this, filter] { setFilter(filter); }, panel);
        chip->setObjectName(kChipName + QString::number(i));
        m_chips.append(chip);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    rows->addLayout(chips);
    outer->addWidget(panel);
    outer->addWidget(new KitDivider(Qt::Horizontal, bar));
    return bar;
}

void ArchiveCopyView::showEvent(QShowEvent* event) {
    SheetDialog::showEvent(event);
    // Show events come again whenever the sheet is hidden and shown, but only the first one starts
    // a load.
    if (!m_started) {
        m_started = true;
        // After the sheet is on screen, so its first frame does not wait for the records.
        QTimer::singleShot(0, this, [this] { reload(); });
    }
}

namespace {

// What a load brings back from its worker. When failure is set, the listing is empty and must not
// replace the records.
struct Loaded {
    ArchiveCopy::Listing listing;
    std::optional<QString> failure;
};

} // namespace

// Loads may overlap, and only the latest may change the sheet. If loads 1 and 2 are running and 1
// ends after 2 has begun, its generation 1 differs from m_generation 2 and its records are
// dropped.
void ArchiveCopyView::reload() {
    const quint64 generation = ++m_generation;
    ++m_loading;
    const std::optional<QString> source = m_entry ? std::optional<QString>(m_entry->url) : std::nullopt;
    // The worker gets copies of the journal path and the source, so it never touches the view from
    // another thread.
    QFuture<Loaded> future = QtConcurrent::run([journal = m_journal, source] {
        try {
            return Loaded{ArchiveCopy::list(journal, source), std::nullopt};
        } catch (const std::exception& error) {
            // Turned into a value here, so that the main thread can show it in the banner.
            return Loaded{{}, errorMessage(error)};
        }
    });
    whenFinished(this, std::move(future), [this, generation](const Loaded& loaded) {
        // Lowered for outdated loads too; otherwise m_loading would never return to 0 and idle
        // would not be emitted.
        --m_loading;
        // A later load has the newer records.
        if (generation == m_generation) {
            if (loaded.failure) {
                // The records already on screen stay as they are when a load fails.
                m_error = loaded.failure;
            } else {
                m_records = loaded.listing.records;
                // Problems with single entries do not discard the rest: the listed records are
                // shown, and the last problem goes to the banner. A load without problems leaves
                // m_error alone, so the failure of the action before it stays visible.
                if (!loaded.listing.problems.isEmpty()) {
                    m_error = loaded.listing.problems.last();
                }
                refilter();
            }
            refreshView();
        }
        finished();
    });
}

void ArchiveCopyView::choose() {
    if (m_busy) {
        return;
    }
    // A cancelled choice keeps the destination picked earlier.
    if (const std::optional<QString> chosen = m_chooser(this, QDir::homePath())) {
        m_destination = chosen;
    }
    refreshView();
}

// Starts a new record from the entry and the chosen folder. It is passed as not saved, because the
// journal has no file for it to be updated from.
void ArchiveCopyView::startCopy() {
    if (!m_destination || !m_entry || m_busy) {
        return;
    }
    try {
        // The record is constructed before run() is entered, so an Error thrown by its constructor
        // is caught while the sheet is still idle and just shows in the banner.
        run(ArchiveCopy(m_entry->url, *m_destination), Action::copy, false);
    } catch (const Error& error) {
        m_error = error.message();
        refreshView();
    }
}

// The one way into file work. It marks the sheet busy, clears the old messages, acts on a worker
// and reports back on completion. Callers check m_busy first, so two actions never run at once.
void ArchiveCopyView::run(const ArchiveCopy& record, Action action, bool saved) {
    m_busy = true;
    m_error.reset();
    m_statusMessage.reset();
    // Disables the buttons before the worker starts, which keeps a second press from getting
    // through.
    refreshView();
    QFuture<std::optional<QString>> future =
        QtConcurrent::run([journal = m_journal, record, action, saved]() -> std::optional<QString> {
            // One function for both paths below: update() applies it to the stored record, a new
            // copy applies it to a local one.
            const auto act = [&](ArchiveCopy& current) {
                switch (action) {
                case Action::copy: current.copy(journal); break;
                case Action::verify: current.verifyExistingTarget(journal); break;
                case Action::stage: current.stageSource(journal); break;
                case Action::restore: current.restoreSource(journal); break;
                }
            };
            try {
                // A listed record may be stale by now: the action works on what its file holds.
                if (saved) {
                    ArchiveCopy::update(record.id, journal, act);
                } else {
                    // The captured record is const inside the lambda, and the actions change the
                    // record they work on, so a copy is needed.
                    ArchiveCopy fresh = record;
                    act(fresh);
                }
                return std::nullopt;
            } catch (const std::exception& error) {
                return errorMessage(error);
            }
        });
    whenFinished(this, std::move(future), [this, action](const std::optional<QString>& failure) {
        if (failure) {
            m_error = failure;
        } else {
            m_statusMessage = successMessage(action);
        }
        // Busy must end before refreshView(), or the buttons would stay disabled. The reload
        // follows a failure too, since the action may have changed the record before it stopped.
        // No idle is emitted here: that waits for the reload to finish.
        m_busy = false;
        refreshView();
        reload();
    });
}

void ArchiveCopyView::press(const QModelIndex& index, const QString& button) {
    // Checked again although the buttons are disabled while busy, because the list may have become
    // shorter since the card was drawn.
    if (m_busy || !index.isValid() || index.row() >= m_filtered.size()) {
        return;
    }
    // A copy, because the record is used by a worker or a confirmation that can outlast the
    // current m_filtered.
    const ArchiveCopy record = m_filtered.at(index.row());
    if (button == kStageButton) {
        askToStage(record);
    } else if (button == kRestoreButton) {
        run(record, Action::restore, true);
    } else if (button == kVerifyButton) {
        run(record, Action::verify, true);
    } else if (button == kCopyAgainButton) {
        run(record, Action::copy, true);
    }
}

// Staging moves the original, so it is the one card action that asks first; the others run
// straight from press().
void ArchiveCopyView::askToStage(const ArchiveCopy& record) {
    KitConfirmation::open(this, kConfirmationName, QStringLiteral("暂存原件"),
                          FileSystem::displayText(record.source) + QLatin1Char('\n') +
                              QStringLiteral("原件将暂存在同一卷，可随时撤销恢复。"),
                          QStringLiteral("确认暂存"), [this, record] {
                              // Tested when the user confirms, as another action may have started
                              // while the question was open.
                              if (!m_busy) {
                                  run(record, Action::stage, true);
                              }
                          });
}

void ArchiveCopyView::setFilter(Filter filter) {
    m_filter = filter;
    refilter();
    refreshView();
}

// Keeps the query apart from the field, so filtering never has to read the widget. It runs on each
// edit and searches the loaded records without going back to the journal.
void ArchiveCopyView::setQuery(const QString& query) {
    m_query = query;
    refilter();
    refreshView();
}

// A record must pass both the chip's filter and the query, which is matched against the source and
// target paths. The order of m_records is kept.
void ArchiveCopyView::refilter() {
    m_filtered.clear();
    for (const ArchiveCopy& record : std::as_const(m_records)) {
        if (matches(m_filter, record) && GlobalSearch::matches(m_query, {record.source, record.target()})) {
            m_filtered.append(record);
        }
    }
    m_cards->refresh();
}

// Brings every widget in line with the current state, and can be called at any time after build().
// It does not recompute m_filtered.
void ArchiveCopyView::refreshView() {
    header()->setBusy(m_busy);
    if (m_entry) {
        m_arrow->setTint(m_destination ? InventoryAppearance::accent : InventoryAppearance::secondary.opacity(0.6));
        m_destinationLabel->setFullText(m_destination
                                            ? FileSystem::displayText(Formatting::tildePath(*m_destination))
                                            : QStringLiteral("请先选择目标目录"));
        m_destinationLabel->setColor(m_destination ? InventoryAppearance::primary : InventoryAppearance::secondary);
        m_chooseButton->setEnabled(!m_busy);
        m_copyButton->setEnabled(!m_busy && m_destination.has_value());
    }
    // Depends on all records, not the filtered ones: when a filter hides everything, the bar must
    // stay so that it can be changed.
    m_filterBar->setVisible(!m_records.isEmpty());
    m_counter->setFullText(QStringLiteral("%1 / %2 条").arg(m_filtered.size()).arg(m_records.size()));
    for (int i = 0; i < m_chips.size(); ++i) {
        const Filter filter = kFilters[i];
        // Counted over all records without regard to the query, so a chip may show more than the
        // list does: with 5 staged records and a query that matches 2, the chip says 5 and the
        // counter starts with 2.
        const auto counted = std::count_if(m_records.cbegin(), m_records.cend(),
                                           [filter](const ArchiveCopy& record) { return matches(filter, record); });
        m_chips[i]->setCount(int(counted));
        m_chips[i]->setSelected(filter == m_filter);
    }
    m_successBanner->setVisible(m_statusMessage.has_value());
    m_successBanner->setMessage(m_statusMessage.value_or(QString()));
    m_errorBanner->setVisible(m_error.has_value());
    m_errorBanner->setMessage(m_error.value_or(QString()));
    // The order matters: with no records m_filtered is empty as well, and the sheet should then
    // say that there are none instead of offering to reset the filters.
    m_content->setCurrentWidget(m_records.isEmpty()    ? m_empty
                                : m_filtered.isEmpty() ? m_noMatch
                                                       : m_list->parentWidget());
    // Announces changed data instead of resetting the model, so the cards are redrawn with the new
    // button state while the list keeps its place.
    m_cards->buttonsChanged();
}

// Called at the end of every load. Idle is emitted only when no action runs and no load is
// outstanding, so after an action it comes once the reloaded records are shown.
void ArchiveCopyView::finished() {
    if (!m_busy && m_loading == 0) {
        emit idle();
    }
}

} // namespace veldmark
