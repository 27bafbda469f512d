#include "app/history/OperationHistoryView.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryCard.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryFilterChip.h"
#include "app/kit/InventoryIconBadge.h"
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
#include "platform/FreedesktopTrash.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <QtMath>

namespace veldmark {

using OperationHistory::Category;
using OperationHistory::Entry;

// The visible entries, one card each.
class HistoryCards : public QAbstractListModel {
public:
    HistoryCards(const OperationHistoryView& view, QObject* parent) : QAbstractListModel(parent), m_view(view) {}

    void refresh() {
        beginResetModel();
        endResetModel();
    }
    // The buttons or a card's height changed.
    void changed() {
        if (rowCount() > 0) {
            emit dataChanged(index(0), index(rowCount() - 1));
        }
    }
    const Entry& entry(int row) const { return m_view.m_entries.at(m_view.m_visible.at(row)); }
    bool expanded(int row) const { return m_view.m_expanded.contains(entry(row).id); }
    bool busy() const { return m_view.busy(); }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_view.m_visible.size());
    }
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const OperationHistoryView& m_view;
};

namespace {

constexpr int kPadding = 13;
constexpr int kBadge = 32;
constexpr int kColumnGap = 12;
constexpr int kLineGap = 3;
constexpr int kButtonGap = 6;
constexpr int kDetailsGap = 10;
constexpr int kBoxPadding = 8;
constexpr qreal kRadius = 10;

struct Badge {
    QString symbol;
    KitColor tint;
};

Badge badgeOf(const Entry& entry) {
    if (std::holds_alternative<OperationHistory::LocalOperation>(entry.operation)) {
        return {QStringLiteral("wrench.and.screwdriver"), InventoryAppearance::teal};
    }
    if (std::holds_alternative<OperationHistory::ArchiveOperation>(entry.operation)) {
        return {QStringLiteral("archivebox"), InventoryAppearance::accent};
    }
    return {QStringLiteral("doc.on.doc"), InventoryAppearance::warning};
}

const QString kPill = QStringLiteral("可恢复");

// A line of the details: a path, or a label and a path ("原件：/home/ann/a.pdf"); the path as people read it.
QString shownLine(const QString& line) {
    const qsizetype colon = line.indexOf(QStringLiteral("："));
    if (colon > 0 && line.mid(colon + 1).startsWith(QLatin1Char('/'))) {
        return line.left(colon + 1) + Formatting::tildePath(line.mid(colon + 1));
    }
    return Formatting::tildePath(line);
}
const QString kPillSymbol = QStringLiteral("arrow.uturn.backward");

QFont titleFont() {
    return TextStyles::font(TextStyle::callout, QFont::DemiBold);
}
QFont dateFont() {
    return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption2));
}
QFont targetFont() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::caption));
}
QFont detailFont() {
    return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption));
}
QFont lineFont() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::caption2));
}

QList<KitCardList::Button> buttonsOf(const Entry& entry, bool expanded, bool busy) {
    QList<KitCardList::Button> buttons;
    if (!entry.paths.isEmpty()) {
        KitButton::Look look;
        look.title = expanded ? QStringLiteral("收起明细") : QStringLiteral("明细 (%1)").arg(entry.paths.size());
        look.symbol = expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
        look.style = KitButton::Style::borderless;
        look.size = KitButton::ControlSize::small;
        look.tint = InventoryAppearance::secondary;
        buttons.append({OperationHistoryView::kDetailsButton, look});
    }
    if (entry.recoverable) {
        KitButton::Look look;
        look.title = QStringLiteral("恢复…");
        look.symbol = QStringLiteral("arrow.uturn.backward");
        look.style = KitButton::Style::prominent;
        look.size = KitButton::ControlSize::small;
        look.enabled = !busy;
        buttons.append({OperationHistoryView::kRestoreButton, look});
    }
    return buttons;
}

// The room the buttons may take at the end of a card. Every card keeps it, with or without buttons, so the dates
// stand in one column down the list.
int buttonColumnWidth() {
    KitButton::Look details;
    details.style = KitButton::Style::borderless;
    details.size = KitButton::ControlSize::small;
    details.symbol = QStringLiteral("chevron.down");
    details.title = QStringLiteral("明细 (999)");
    int widest = KitButton::measure(details).width();
    details.title = QStringLiteral("收起明细");
    widest = std::max(widest, KitButton::measure(details).width());
    KitButton::Look restore;
    restore.title = QStringLiteral("恢复…");
    restore.symbol = QStringLiteral("arrow.uturn.backward");
    restore.style = KitButton::Style::prominent;
    restore.size = KitButton::ControlSize::small;
    return widest + kButtonGap + KitButton::measure(restore).width();
}

int titleRowHeight() {
    return std::max({QFontMetrics(titleFont()).height(),
                     qCeil(InventoryStatusPill::measure(kPill, kPillSymbol).height()),
                     QFontMetrics(dateFont()).height()});
}

int textColumnHeight() {
    return titleRowHeight() + kLineGap + QFontMetrics(targetFont()).height() + kLineGap +
           QFontMetrics(detailFont()).height();
}

int topBlockHeight() {
    KitButton::Look sample;
    sample.title = QStringLiteral("恢复…");
    sample.size = KitButton::ControlSize::small;
    return std::max({kBadge, textColumnHeight(), KitButton::measure(sample).height()});
}

int detailsHeight(const Entry& entry) {
    const int lines = int(entry.paths.size());
    return kDetailsGap + 1 + kDetailsGap + 2 * kBoxPadding + lines * QFontMetrics(lineFont()).height() +
           (lines - 1) * kLineGap;
}

class CardDelegate : public KitCardList::Delegate {
public:
    CardDelegate(KitCardList* list, const HistoryCards& cards) : Delegate(list), m_cards(cards) {}

    QList<KitCardList::Button> buttons(const QModelIndex& index) const override {
        return buttonsOf(m_cards.entry(index.row()), m_cards.expanded(index.row()), m_cards.busy());
    }

    QList<QRect> buttonRects(const QRect& card, const QModelIndex& index) const override {
        const QList<KitCardList::Button> shown = buttons(index);
        const QRect inner = innerOf(card);
        const int block = topBlockHeight();
        QList<QRect> places(shown.size());
        int right = inner.right() + 1;
        for (qsizetype i = shown.size() - 1; i >= 0; --i) {
            const QSize size = KitButton::measure(shown.at(i).look);
            places[i] = QRect(right - size.width(), inner.top() + (block - size.height()) / 2, size.width(), size.height());
            right -= size.width() + kButtonGap;
        }
        return places;
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const Entry& entry = m_cards.entry(index.row());
        int height = InventoryCard::kShadowMargins.top() + kPadding + topBlockHeight() + kPadding +
                     InventoryCard::kShadowMargins.bottom();
        if (m_cards.expanded(index.row()) && !entry.paths.isEmpty()) {
            height += detailsHeight(entry);
        }
        return QSize(list()->viewport()->width() - 2 * list()->spacing(), height);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Entry& entry = m_cards.entry(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect face = option.rect.marginsRemoved(InventoryCard::kShadowMargins);
        InventoryCard::paint(*painter, QRectF(face), kRadius, InventoryAppearance::elevated,
                             InventoryAppearance::cardBorder);
        const QRect inner = innerOf(option.rect);
        const int block = topBlockHeight();
        const Badge badge = badgeOf(entry);
        InventoryIconBadge::paint(*painter, QRectF(inner.left(), inner.top() + (block - kBadge) / 2.0, kBadge, kBadge),
                                  badge.symbol, badge.tint);

        const int textRight = inner.right() + 1 - buttonColumnWidth() - kColumnGap;
        const int left = inner.left() + kBadge + kColumnGap;
        const int width = std::max(0, textRight - left);
        int y = inner.top() + (block - textColumnHeight()) / 2;

        // Title, pill and date.
        const int row = titleRowHeight();
        const QString date = Formatting::dateTime(entry.date);
        const QFontMetrics dates(dateFont());
        const int dateWidth = dates.horizontalAdvance(date);
        // Whole pixels, as the pill widget sizes itself, so its text is never elided.
        const QSizeF measured = InventoryStatusPill::measure(kPill, kPillSymbol);
        const QSizeF pill(qCeil(measured.width()), measured.height());
        const int titleRoom = std::max(0, width - dateWidth - 4 - (entry.recoverable ? int(pill.width()) + 6 : 0));
        const QFontMetrics titles(titleFont());
        const QString title = titles.elidedText(entry.title, Qt::ElideRight, titleRoom);
        painter->setFont(titleFont());
        painter->setPen(InventoryAppearance::primary.color());
        painter->drawText(QRect(left, y, titleRoom, row), Qt::AlignLeft | Qt::AlignVCenter, title);
        if (entry.recoverable) {
            InventoryStatusPill::paint(*painter,
                                       QRectF(left + titles.horizontalAdvance(title) + 6, y + (row - pill.height()) / 2,
                                              pill.width(), pill.height()),
                                       kPill, kPillSymbol, InventoryAppearance::success);
        }
        painter->setFont(dateFont());
        painter->setPen(InventoryAppearance::secondary.color());
        painter->drawText(QRect(left, y, width, row), Qt::AlignRight | Qt::AlignVCenter, date);
        y += row + kLineGap;

        const QFontMetrics targets(targetFont());
        painter->setFont(targetFont());
        painter->setPen(InventoryAppearance::secondary.color());
        painter->drawText(QRect(left, y, width, targets.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          targets.elidedText(Formatting::tildePath(entry.target), Qt::ElideMiddle, width));
        y += targets.height() + kLineGap;

        const QFontMetrics details(detailFont());
        painter->setFont(detailFont());
        painter->drawText(QRect(left, y, width, details.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          details.elidedText(entry.detail, Qt::ElideRight, width));
        paintButtons(*painter, option, index);

        if (m_cards.expanded(index.row()) && !entry.paths.isEmpty()) {
            int top = inner.top() + block + kDetailsGap;
            painter->fillRect(QRect(inner.left(), top, inner.width(), 1), InventoryAppearance::hairline.color());
            top += 1 + kDetailsGap;
            const QFontMetrics lines(lineFont());
            const int boxHeight = 2 * kBoxPadding + int(entry.paths.size()) * lines.height() +
                                  (int(entry.paths.size()) - 1) * kLineGap;
            QPainterPath box;
            box.addRoundedRect(QRectF(inner.left(), top, inner.width(), boxHeight), 6, 6);
            painter->fillPath(box, InventoryAppearance::subtleFill.color());
            painter->setFont(lineFont());
            painter->setPen(InventoryAppearance::secondary.color());
            int lineTop = top + kBoxPadding;
            const int lineWidth = inner.width() - 2 * kBoxPadding;
            for (const QString& line : entry.paths) {
                painter->drawText(QRect(inner.left() + kBoxPadding, lineTop, lineWidth, lines.height()),
                                  Qt::AlignLeft | Qt::AlignVCenter,
                                  lines.elidedText(shownLine(line), Qt::ElideMiddle, lineWidth));
                lineTop += lines.height() + kLineGap;
            }
        }
        painter->restore();
    }

private:
    static QRect innerOf(const QRect& card) {
        return card.marginsRemoved(InventoryCard::kShadowMargins).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    }

    const HistoryCards& m_cards;
};

} // namespace

QVariant HistoryCards::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Entry& shown = entry(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        QStringList parts{shown.title};
        if (shown.recoverable) {
            parts.append(kPill);
        }
        parts.append(Formatting::tildePath(shown.target));
        parts.append(shown.detail);
        if (expanded(index.row())) {
            for (const QString& line : shown.paths) {
                parts.append(shownLine(line));
            }
        }
        return parts.join(QStringLiteral("，"));
    }
    if (role == Qt::AccessibleDescriptionRole) {
        return Formatting::dateTime(shown.date);
    }
    return {};
}

// --- the sheet ---

QString OperationHistoryView::confirmationText(const Entry& entry) {
    QStringList lines{entry.target, entry.detail};
    lines.append(entry.paths.mid(0, 5));
    if (entry.paths.size() > 5) {
        lines.append(QStringLiteral("另有 ") + QString::number(entry.paths.size() - 5) + QStringLiteral(" 项"));
    }
    for (QString& line : lines) {
        line = shownLine(line);
    }
    return lines.join(QLatin1Char('\n'));
}

OperationHistoryView::OperationHistoryView(Inputs inputs, QWidget* parent)
    : SheetDialog(QStringLiteral("操作历史与恢复"), QStringLiteral("统一追溯并撤销归档、依赖暂存及配置文件写入记录"),
                  QStringLiteral("arrow.uturn.backward"), InventoryAppearance::accent, QStringLiteral("完成"), parent),
      m_in(std::move(inputs)) {
    setObjectName(QStringLiteral("showsOperationHistory"));
    setMinimumSize(780, 540);
    build();
    refreshView();
}

OperationHistoryView::~OperationHistoryView() = default;

QList<Entry> OperationHistoryView::visibleEntries() const {
    QList<Entry> shown;
    for (const qsizetype i : m_visible) {
        shown.append(m_entries.at(i));
    }
    return shown;
}

void OperationHistoryView::build() {
    m_refresh = new KitButton(QStringLiteral("刷新"), QStringLiteral("arrow.clockwise"), KitButton::Style::bordered,
                              KitButton::ControlSize::regular, header());
    m_refresh->setObjectName(kRefreshName);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] {
        if (!busy()) {
            reload();
        }
    });
    header()->addControl(m_refresh);

    auto* body = new KitBackdrop(InventoryAppearance::canvas, this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildFilterPanel());
    column->addWidget(new KitDivider(Qt::Horizontal, body));

    m_banner = new InventoryStatusBanner(
        InventoryStatusBanner::Kind::success, QString(),
        [this] {
            m_statusBanner.reset();
            refreshView();
        },
        body);
    m_banner->setObjectName(kBannerName);
    column->addWidget(m_banner);
    column->addWidget(buildProblems());

    m_content = new QStackedWidget(body);
    m_empty = new InventoryEmptyState(QStringLiteral("暂无操作记录"), QStringLiteral("arrow.uturn.backward"), std::nullopt,
                                      InventoryAppearance::accent, m_content);
    m_empty->setObjectName(kEmptyName);
    m_reset = new KitButton(QStringLiteral("重置筛选"), std::nullopt, KitButton::Style::bordered,
                            KitButton::ControlSize::regular, m_empty);
    m_reset->setObjectName(kResetName);
    connect(m_reset, &QAbstractButton::clicked, this, [this] {
        m_filter = {};
        m_search->setText(QString());
        refilter();
        refreshView();
    });
    m_empty->addControl(m_reset);

    auto* listArea = new KitBackdrop(InventoryAppearance::canvas, m_content);
    auto* listColumn = new QVBoxLayout(listArea);
    listColumn->setContentsMargins(11, 11, 11, 11);
    m_list = new KitCardList(listArea);
    m_list->setObjectName(kListName);
    m_list->setAccessibleName(QStringLiteral("操作记录"));
    m_list->setSpacing(5);
    // Cards fill the width the scroll bar leaves, which must not change as the list grows.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cards = new HistoryCards(*this, m_list);
    m_list->setModel(m_cards);
    m_list->setCardDelegate(new CardDelegate(m_list, *m_cards));
    connect(m_list, &KitCardList::buttonPressed, this, &OperationHistoryView::press);
    listColumn->addWidget(m_list);

    m_content->addWidget(m_empty);
    m_content->addWidget(listArea);
    column->addWidget(m_content, 1);
    setContent(body);
}

QWidget* OperationHistoryView::buildFilterPanel() {
    auto* panel = new KitBackdrop(InventoryAppearance::panel, this);
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(18, 10, 18, 10);
    rows->setSpacing(8);
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(10);
    m_search = new InventorySearchField(QStringLiteral("搜索操作类型、文件或目录路径…"), QString(), std::nullopt, {}, panel);
    m_search->setObjectName(kSearchName);
    connect(m_search, &InventorySearchField::textEdited, this, [this](const QString& query) {
        m_filter.query = query;
        refilter();
        refreshView();
    });
    searchRow->addWidget(m_search, 1);
    m_counter = new KitLabel(panel);
    m_counter->setObjectName(kCounterName);
    m_counter->setColor(InventoryAppearance::secondary);
    m_counter->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption)); });
    searchRow->addWidget(m_counter);
    rows->addLayout(searchRow);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    struct Look {
        std::optional<QString> symbol;
        KitColor tint;
    };
    const Look looks[] = {{std::nullopt, InventoryAppearance::accent},
                          {QStringLiteral("archivebox"), InventoryAppearance::accent},
                          {QStringLiteral("doc.on.doc"), InventoryAppearance::warning},
                          {QStringLiteral("wrench.and.screwdriver"), InventoryAppearance::teal}};
    for (int i = 0; i < 4; ++i) {
        const Category category = OperationHistory::kCategories[i];
        auto* chip = new InventoryFilterChip(OperationHistory::label(category), looks[i].symbol, 0,
                                             category == m_filter.category, looks[i].tint,
                                             [this, category] {
                                                 m_filter.category = category;
                                                 refilter();
                                                 refreshView();
                                             },
                                             panel);
        chip->setObjectName(kChipName + QString::number(i));
        m_chips.append(chip);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    m_recoverableChip = new InventoryFilterChip(QStringLiteral("仅看可恢复"), QStringLiteral("arrow.uturn.backward.circle"),
                                                0, false, InventoryAppearance::success,
                                                [this] {
                                                    m_filter.recoverableOnly = !m_filter.recoverableOnly;
                                                    refilter();
                                                    refreshView();
                                                },
                                                panel);
    m_recoverableChip->setObjectName(kRecoverableChipName);
    chips->addWidget(m_recoverableChip);
    rows->addLayout(chips);
    return panel;
}

QWidget* OperationHistoryView::buildProblems() {
    auto* block = new QWidget(this);
    block->setObjectName(kProblemsName);
    auto* outer = new QVBoxLayout(block);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* panel = new KitBackdrop(InventoryAppearance::warning.opacity(0.1), block);
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(18, 10, 18, 10);
    rows->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new KitSymbolView(QStringLiteral("exclamationmark.triangle.fill"), InventoryAppearance::warning,
                                      SymbolTable::sideForFontSize(13), panel));
    m_problemsCount = new KitLabel(panel);
    m_problemsCount->setObjectName(kProblemsCountName);
    m_problemsCount->setFontFactory([] { return TextStyles::font(TextStyle::callout, QFont::Medium); });
    head->addWidget(m_problemsCount, 1);
    m_problemsToggle = new KitButton(QStringLiteral("查看详情"), std::nullopt, KitButton::Style::borderless,
                                     KitButton::ControlSize::small, panel);
    m_problemsToggle->setObjectName(kProblemsToggleName);
    m_problemsToggle->setTint(InventoryAppearance::warning);
    m_problemsToggle->setFontFactory([] { return TextStyles::font(TextStyle::caption, QFont::Medium); });
    connect(m_problemsToggle, &QAbstractButton::clicked, this, [this] {
        m_showProblemsDetail = !m_showProblemsDetail;
        refreshProblems();
    });
    head->addWidget(m_problemsToggle);
    auto* ignore = new KitButton(QStringLiteral("忽略"), QStringLiteral("xmark"), KitButton::Style::borderless,
                                 KitButton::ControlSize::small, panel);
    ignore->setObjectName(kProblemsIgnoreName);
    ignore->setSymbolOnly(true);
    ignore->setTint(InventoryAppearance::secondary);
    connect(ignore, &QAbstractButton::clicked, this, [this] {
        m_problems.clear();
        m_showProblemsDetail = false;
        refreshProblems();
    });
    head->addWidget(ignore);
    rows->addLayout(head);
    m_problemLines = new QWidget(panel);
    auto* lines = new QVBoxLayout(m_problemLines);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    rows->addWidget(m_problemLines);
    outer->addWidget(panel);
    outer->addWidget(new KitDivider(Qt::Horizontal, block));
    m_problemsBlock = block;
    return block;
}

void OperationHistoryView::showEvent(QShowEvent* event) {
    SheetDialog::showEvent(event);
    if (!m_started) {
        m_started = true;
        // After the sheet is on screen, so its first frame does not wait for the stores.
        QTimer::singleShot(0, this, [this] { reload(); });
    }
}

void OperationHistoryView::started() {
    ++m_running;
    refreshView();
}

void OperationHistoryView::ended() {
    --m_running;
    refreshView();
    if (m_running == 0) {
        emit idle();
    }
}

void OperationHistoryView::reload(std::function<void()> then) {
    started();
    const quint64 generation = ++m_generation;
    QFuture<OperationHistory::Loaded> future =
        QtConcurrent::run([stores = m_in.stores] { return OperationHistory::read(stores); });
    whenFinished(this, std::move(future),
                 [this, generation, then = std::move(then)](const OperationHistory::Loaded& loaded) {
                     // A later load has the newer state.
                     if (generation == m_generation) {
                         m_entries = loaded.entries;
                         m_problems = loaded.problems;
                         refilter();
                     }
                     if (then) {
                         then();
                     }
                     ended();
                 });
}

void OperationHistoryView::press(const QModelIndex& index, const QString& button) {
    if (!index.isValid() || index.row() >= m_visible.size()) {
        return;
    }
    const Entry entry = m_entries.at(m_visible.at(index.row()));
    if (button == kDetailsButton) {
        if (!m_expanded.remove(entry.id)) {
            m_expanded.insert(entry.id);
        }
        // The card's height changes with its lines.
        m_cards->changed();
        m_list->doItemsLayout();
    } else if (button == kRestoreButton && entry.recoverable && !busy()) {
        confirm(entry);
    }
}

void OperationHistoryView::confirm(const Entry& entry) {
    KitConfirmation::open(this, kConfirmationName, QStringLiteral("恢复到原位置"), confirmationText(entry),
                          QStringLiteral("确认恢复"), [this, entry] {
                              if (!busy()) {
                                  restore(entry);
                              }
                          });
}

void OperationHistoryView::restore(const Entry& entry) {
    started();
    m_statusBanner.reset();
    refreshView();
    QFuture<OperationHistory::Outcome> future = QtConcurrent::run([entry, stores = m_in.stores] {
        FreedesktopTrash trash;
        return OperationHistory::restore(entry, stores, trash);
    });
    QObject* receiver = m_in.receiver ? m_in.receiver.data() : this;
    whenFinished(receiver, std::move(future),
                 [sheet = QPointer<OperationHistoryView>(this), refresh = m_in.refresh, pathsMoved = m_in.pathsMoved,
                  title = entry.title](const OperationHistory::Outcome& outcome) {
                     // The window follows the files and refreshes whether or not the sheet is still there.
                     QStringList followUp;
                     if (!outcome.movedBack.isEmpty() && pathsMoved) {
                         try {
                             pathsMoved(outcome.movedBack, outcome.root);
                         } catch (const std::exception& error) {
                             followUp.append(errorMessage(error));
                         }
                     }
                     if (outcome.succeeded() && refresh) {
                         refresh();
                     }
                     if (!sheet) {
                         return;
                     }
                     sheet->reload([sheet, outcome, title, followUp] {
                         QStringList front = followUp;
                         if (outcome.error) {
                             front.prepend(*outcome.error);
                         } else {
                             front = outcome.issues + front;
                         }
                         if (!front.isEmpty()) {
                             sheet->m_problems = front + sheet->m_problems;
                             sheet->m_showProblemsDetail = true;
                         }
                         if (outcome.succeeded() && outcome.issues.isEmpty()) {
                             sheet->m_statusBanner = QStringLiteral("已成功恢复「") + title + QStringLiteral("」。");
                         }
                         // The restore's own share of the busy count; the load's follows.
                         --sheet->m_running;
                     });
                 });
}

void OperationHistoryView::refilter() {
    m_visible = OperationHistory::visible(m_entries, m_filter);
    m_cards->refresh();
}

void OperationHistoryView::refreshProblems() {
    m_problemsBlock->setVisible(!m_problems.isEmpty());
    m_problemsCount->setFullText(QStringLiteral("有 %1 条读取或恢复提示").arg(m_problems.size()));
    m_problemsToggle->setTitle(m_showProblemsDetail ? QStringLiteral("收起详情") : QStringLiteral("查看详情"));
    const QStringList lines = m_showProblemsDetail ? m_problems : QStringList();
    // Rebuilt only when they change, so a selection in them survives other updates.
    if (lines != m_linesShown) {
        m_linesShown = lines;
        qDeleteAll(m_problemLines->findChildren<KitLabel*>(Qt::FindDirectChildrenOnly));
        for (const QString& problem : lines) {
            auto* line = new KitLabel(m_problemLines);
            line->setObjectName(kProblemLineName);
            line->setColor(InventoryAppearance::secondary);
            line->setFontFactory([] { return TextStyles::monospaced(TextStyles::font(TextStyle::caption)); });
            line->setSelectable(true);
            line->setFullText(problem);
            m_problemLines->layout()->addWidget(line);
        }
    }
    m_problemLines->setVisible(m_showProblemsDetail);
}

void OperationHistoryView::refreshView() {
    const bool working = busy();
    header()->setBusy(working);
    m_refresh->setEnabled(!working);
    m_counter->setFullText(QStringLiteral("%1 / %2 条").arg(m_visible.size()).arg(m_entries.size()));
    for (int i = 0; i < m_chips.size(); ++i) {
        const Category category = OperationHistory::kCategories[i];
        const auto counted = std::count_if(m_entries.cbegin(), m_entries.cend(),
                                           [category](const Entry& entry) { return OperationHistory::belongs(entry, category); });
        m_chips[i]->setCount(int(counted));
        m_chips[i]->setSelected(category == m_filter.category);
    }
    m_recoverableChip->setCount(int(std::count_if(m_entries.cbegin(), m_entries.cend(),
                                                  [](const Entry& entry) { return entry.recoverable; })));
    m_recoverableChip->setSelected(m_filter.recoverableOnly);
    m_banner->setVisible(m_statusBanner.has_value());
    m_banner->setMessage(m_statusBanner.value_or(QString()));
    refreshProblems();

    if (!m_visible.isEmpty() || working) {
        m_content->setCurrentWidget(m_list->parentWidget());
    } else {
        const bool none = m_entries.isEmpty();
        m_empty->setTitle(none ? QStringLiteral("暂无操作记录") : QStringLiteral("没有匹配的操作记录"));
        m_empty->setMessage(none ? QStringLiteral("执行文件归档、依赖暂存或 Shell 变量修改后，记录与恢复入口将汇总在这里。")
                                 : QStringLiteral("可尝试切换分类筛选或清除搜索词。"));
        m_reset->setVisible(m_filter.active());
        m_content->setCurrentWidget(m_empty);
    }
    m_cards->changed();
}

} // namespace veldmark
