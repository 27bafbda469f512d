#include "app/browser/InventoryChangesView.h"

#include "app/browser/SheetParts.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "engine/core/TextRules.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

namespace veldmark {

namespace {

constexpr int kInset = 16;

QFont headerFont() {
    return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption, QFont::DemiBold));
}

QFont summaryFont() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::callout));
}

QString countText(qsizetype count) {
    return QString::number(count) + QStringLiteral(" 条变化");
}

} // namespace

// --- filtering and sections ---

QString InventoryChangesView::filterText(const QString& query) {
    return query.trimmed();
}

QList<qsizetype> InventoryChangesView::matching(const QList<QString>& keys, const QString& filter) {
    QList<qsizetype> positions;
    const QString needle = TextRules::containmentKey(filter);
    if (filter.isEmpty()) {
        positions.resize(keys.size());
        std::iota(positions.begin(), positions.end(), qsizetype(0));
        return positions;
    }
    if (needle.isEmpty()) {
        return positions; // a filter made only of what folding drops matches nothing, as contains() says
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i].contains(needle)) {
            positions.append(i);
        }
    }
    return positions;
}

QList<InventoryChangesView::Section> InventoryChangesView::sections(const QList<InventoryChange>& history,
                                                                    const QList<qsizetype>& matching) {
    QList<Section> sections;
    QHash<Window, qsizetype> byWindow;
    for (const qsizetype position : matching) {
        const InventoryChange& change = history[position];
        const Window window{change.start, change.end};
        auto found = byWindow.constFind(window);
        if (found == byWindow.constEnd()) {
            found = byWindow.insert(window, sections.size());
            sections.append(Section{window, {}});
        }
        sections[*found].records.append(position);
    }
    std::sort(sections.begin(), sections.end(), [](const Section& a, const Section& b) {
        if (a.window.end != b.window.end) {
            return a.window.end > b.window.end;
        }
        return a.window.start > b.window.start;
    });
    return sections;
}

QString InventoryChangesView::sectionTitle(const Window& window) {
    return Formatting::dateTime(window.start) + QStringLiteral(" → ") + Formatting::dateTime(window.end);
}

// --- the list ---

class InventoryChangesView::ListModel : public QAbstractListModel {
public:
    struct Row {
        qsizetype section;
        qsizetype record; // position in the history; -1 for the section's header
    };

    ListModel(const InventoryChangesView* view, QObject* parent) : QAbstractListModel(parent), m_view(view) {}

    void rebuild() {
        beginResetModel();
        m_rows.clear();
        const QList<Section>& sections = m_view->shownSections();
        m_rows.reserve(m_view->matchCount() + sections.size());
        for (qsizetype s = 0; s < sections.size(); ++s) {
            m_rows.append({s, -1});
            for (const qsizetype record : sections[s].records) {
                m_rows.append({s, record});
            }
        }
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return m_rows.at(index.row()).record < 0 ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const Row& row = m_rows.at(index.row());
        if (role == kHeaderRole) {
            return row.record < 0;
        }
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) {
            return {};
        }
        if (row.record < 0) {
            return sectionTitle(m_view->shownSections()[row.section].window);
        }
        return (*m_view->source().changes)[row.record].summary;
    }

    const Row& row(int position) const { return m_rows.at(position); }

private:
    const InventoryChangesView* m_view;
    QList<Row> m_rows;
};

class InventoryChangesView::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(SheetListView* list) : QStyledItemDelegate(list) {
        measure();
        // Measured once: a long history asks for every row's height at each layout.
        connect(list, &SheetListView::appearanceChanged, this, [this] { measure(); });
    }

    // Rows take the viewport's width.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const auto* model = static_cast<const ListModel*>(index.model());
        if (model->row(index.row()).record < 0) {
            return {0, (index.row() == 0 ? 8 : 14) + m_headerHeight + 4};
        }
        return {0, 2 + m_summaryHeight + 2 + 4};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const ListModel*>(index.model());
        const QRect content = option.rect.adjusted(kInset, 0, -kInset, 0);
        const QString text = index.data(Qt::DisplayRole).toString();
        painter->save();
        if (model->row(index.row()).record < 0) {
            const QFont font = headerFont();
            painter->setFont(font);
            painter->setPen(InventoryAppearance::secondary.color());
            const QRect line(content.left(), content.bottom() - 4 - m_headerHeight + 1, content.width(), m_headerHeight);
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(font).elidedText(text, Qt::ElideRight, line.width()));
        } else {
            if (option.state & QStyle::State_Selected) {
                painter->setRenderHint(QPainter::Antialiasing);
                KitPainting::fill(*painter, QRectF(content).adjusted(-6, 1, 6, -1), 5,
                                  InventoryAppearance::accent.opacity(0.16).color());
            }
            const QFont font = summaryFont();
            painter->setFont(font);
            painter->setPen(InventoryAppearance::primary.color());
            painter->drawText(content, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(font).elidedText(text, Qt::ElideMiddle, content.width()));
        }
        painter->restore();
    }

private:
    void measure() {
        m_headerHeight = QFontMetrics(headerFont()).height();
        m_summaryHeight = QFontMetrics(summaryFont()).height();
    }

    int m_headerHeight = 0;
    int m_summaryHeight = 0;
};

// --- the sheet ---

InventoryChangesView::InventoryChangesView(InventorySource source, QWidget* parent)
    : SheetDialog(QStringLiteral("最近文件变化"), Formatting::tildePath(source.directory),
                  QStringLiteral("clock.arrow.circlepath"), InventoryAppearance::info, QStringLiteral("完成"), parent),
      m_source(std::move(source)) {
    setObjectName(QStringLiteral("showsChanges"));
    setMinimumSize(660, 440);

    m_baseline = new InventoryStatusPill({}, QStringLiteral("clock"), InventoryAppearance::secondary, header());
    m_baseline->setObjectName(kBaselineName);
    header()->addControl(m_baseline);
    showBaseline();

    m_body = new QStackedWidget(this);
    auto* backdrop = new KitBackdrop(InventoryAppearance::canvas, this);
    auto* column = new QVBoxLayout(backdrop);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_body);

    m_emptyHistory = new InventoryEmptyState(
        QStringLiteral("暂无扫描差异"), QStringLiteral("clock.arrow.circlepath"),
        QStringLiteral("当已加载目录在两次扫描之间发生新增、移除或修改时，变化会按时间窗口记录在此。"),
        InventoryAppearance::info, m_body);
    m_emptyHistory->setObjectName(kEmptyName);
    m_body->addWidget(m_emptyHistory);

    m_history = new QWidget(m_body);
    auto* historyColumn = new QVBoxLayout(m_history);
    historyColumn->setContentsMargins(0, 0, 0, 0);
    historyColumn->setSpacing(0);
    auto* bar = new KitBackdrop(InventoryAppearance::panel, m_history);
    bar->setObjectName(kFilterBarName);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 10, 16, 10);
    barRow->setSpacing(10);
    m_search = new InventorySearchField(QStringLiteral("搜索变化中的文件路径…"), {}, std::nullopt, {}, bar);
    m_search->setObjectName(kSearchName);
    connect(m_search, &InventorySearchField::textEdited, this, &InventoryChangesView::setQuery);
    barRow->addWidget(m_search, 1, Qt::AlignVCenter);
    m_count = new KitLabel(bar);
    m_count->setObjectName(kCountName);
    m_count->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption)); });
    m_count->setColor(InventoryAppearance::secondary);
    barRow->addWidget(m_count, 0, Qt::AlignVCenter);
    historyColumn->addWidget(bar);
    historyColumn->addWidget(divider(m_history));

    m_results = new QStackedWidget(m_history);
    auto* noMatch = new InventoryEmptyState(QStringLiteral("没有匹配的变化"), QStringLiteral("magnifyingglass"),
                                            std::nullopt, InventoryAppearance::info, m_results);
    noMatch->setObjectName(kNoMatchName);
    auto* clear = new KitButton(QStringLiteral("清除搜索"), std::nullopt, KitButton::Style::bordered,
                                KitButton::ControlSize::regular, noMatch);
    clear->setObjectName(kClearSearchName);
    connect(clear, &QAbstractButton::clicked, this, [this] { setQuery(QString()); });
    noMatch->addControl(clear);
    m_noMatch = noMatch;
    m_results->addWidget(m_noMatch);
    m_list = new SheetListView(kListName, m_results);
    m_list->setAccessibleName(QStringLiteral("最近文件变化"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_model = new ListModel(this, m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new Delegate(m_list));
    m_results->addWidget(m_list);
    historyColumn->addWidget(m_results, 1);
    m_body->addWidget(m_history);
    setContent(backdrop);

    foldSummaries({});
    refilter();
}

InventoryChangesView::~InventoryChangesView() = default;

void InventoryChangesView::setSource(InventorySource source) {
    const QList<InventoryChange> before = m_source.changes.value_or(QList<InventoryChange>());
    m_source = std::move(source);
    header()->setSubtitle(Formatting::tildePath(m_source.directory));
    showBaseline();
    const QList<InventoryChange> after = m_source.changes.value_or(QList<InventoryChange>());
    if (after.isSharedWith(before)) {
        return;
    }
    foldSummaries(before);
    refilter();
}

void InventoryChangesView::showBaseline() {
    if (m_source.scannedAt) {
        m_baseline->setText(QStringLiteral("基线于 ") + Formatting::dateTime(*m_source.scannedAt));
    }
    m_baseline->setVisible(m_source.scannedAt.has_value());
}

void InventoryChangesView::foldSummaries(const QList<InventoryChange>& before) {
    const QList<InventoryChange> history = m_source.changes.value_or(QList<InventoryChange>());
    // The history only grows at its end; keys of records that stayed the same are kept.
    qsizetype kept = 0;
    const qsizetype common = qMin(qMin(before.size(), history.size()), m_keys.size());
    while (kept < common && before[kept].summary == history[kept].summary) {
        ++kept;
    }
    m_keys.resize(kept);
    m_keys.reserve(history.size());
    for (qsizetype i = kept; i < history.size(); ++i) {
        m_keys.append(TextRules::containmentKey(history[i].summary));
    }
}

void InventoryChangesView::setQuery(const QString& query) {
    if (query == m_query) {
        return;
    }
    m_query = query;
    if (m_search->text() != query) {
        m_search->setText(query);
    }
    refilter();
}

void InventoryChangesView::refilter() {
    const QList<InventoryChange> history = m_source.changes.value_or(QList<InventoryChange>());
    if (history.isEmpty()) {
        m_sections.clear();
        m_matchCount = 0;
        m_model->rebuild();
        m_body->setCurrentWidget(m_emptyHistory);
        return;
    }
    const QList<qsizetype> positions = matching(m_keys, filterText(m_query));
    m_matchCount = positions.size();
    m_sections = sections(history, positions);
    m_model->rebuild();
    m_count->setFullText(countText(m_matchCount));
    m_results->setCurrentWidget(m_matchCount == 0 ? m_noMatch : static_cast<QWidget*>(m_list));
    m_body->setCurrentWidget(m_history);
}

} // namespace veldmark
