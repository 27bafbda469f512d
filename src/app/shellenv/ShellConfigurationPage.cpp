#include "app/shellenv/ShellConfigurationPage.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/shellenv/ShellView.h"
#include "engine/core/TextRules.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace veldmark {

namespace {

constexpr int kChangeRows = 20;
constexpr int kInset = 20;

QFont headFont() {
    return TextStyles::font(TextStyle::caption, QFont::DemiBold);
}
QFont nameFont() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::callout, QFont::Medium));
}
QFont bodyFont() {
    return TextStyles::font(TextStyle::body);
}
QFont captionFont() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::caption));
}

// Paints the rows: a head or note is one line; a record is a first line (with an optional pill) and caption
// lines under it.
class ConfigurationDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    using Kind = ShellConfigurationModel::Kind;

    static Kind kind(const QModelIndex& index) {
        return Kind(index.data(ShellConfigurationModel::KindRole).toInt());
    }

    static QFont firstFont(Kind kind) {
        switch (kind) {
        case Kind::head: return headFont();
        case Kind::evidence: return nameFont();
        case Kind::issue: return bodyFont();
        case Kind::note:
        case Kind::change: return captionFont();
        }
        return bodyFont();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Kind rowKind = kind(index);
        const qreal caption = QFontMetricsF(captionFont()).lineSpacing();
        const QStringList lines = index.data(ShellConfigurationModel::LinesRole).toStringList();
        qreal height = QFontMetricsF(firstFont(rowKind)).lineSpacing();
        if (rowKind == Kind::evidence) {
            height = std::max(height, InventoryStatusPill::measure(QStringLiteral("声明"), std::nullopt).height());
        }
        const qreal gap = rowKind == Kind::evidence ? 5 : 3;
        height += lines.size() * (caption + gap);
        const qreal vertical = rowKind == Kind::head ? 10 : 4;
        return QSize(option.rect.width(), qCeil(height + 2 * vertical));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect;
        if (option.state & QStyle::State_Selected) {
            painter->fillRect(row, InventoryAppearance::accent.opacity(0.12).color());
        }
        const Kind rowKind = kind(index);
        const qreal vertical = rowKind == Kind::head ? 10 : 4;
        const qreal left = row.left() + kInset;
        const qreal width = row.width() - 2 * kInset;
        qreal y = row.top() + vertical;

        const QFont first = firstFont(rowKind);
        const QFontMetricsF firstMetrics(first);
        const QString title = index.data(ShellConfigurationModel::TitleRole).toString();
        const QString pill = index.data(ShellConfigurationModel::PillRole).toString();
        qreal firstHeight = firstMetrics.lineSpacing();
        QSizeF pillSize;
        if (!pill.isEmpty()) {
            pillSize = InventoryStatusPill::measure(pill, std::nullopt);
            firstHeight = std::max(firstHeight, pillSize.height());
        }
        painter->setFont(first);
        const bool secondary = rowKind == Kind::head || rowKind == Kind::note;
        painter->setPen((secondary ? InventoryAppearance::secondary : InventoryAppearance::primary).color());
        const qreal titleWidth = pill.isEmpty() ? width : std::max(0.0, width - pillSize.width() - 8);
        const QString shownTitle = firstMetrics.elidedText(title, Qt::ElideRight, titleWidth);
        const qreal baseline = y + (firstHeight - firstMetrics.height()) / 2 + firstMetrics.ascent();
        painter->drawText(QPointF(left, baseline), shownTitle);
        if (!pill.isEmpty()) {
            const qreal x = left + firstMetrics.horizontalAdvance(shownTitle) + 8;
            InventoryStatusPill::paint(*painter, QRectF(QPointF(x, y + (firstHeight - pillSize.height()) / 2), pillSize),
                                       pill, std::nullopt, InventoryAppearance::secondary);
        }
        y += firstHeight;

        const QFontMetricsF caption(captionFont());
        const qreal gap = rowKind == Kind::evidence ? 5 : 3;
        painter->setFont(captionFont());
        painter->setPen(InventoryAppearance::secondary.color());
        for (const QString& line : index.data(ShellConfigurationModel::LinesRole).toStringList()) {
            y += gap;
            painter->drawText(QPointF(left, y + caption.ascent()), caption.elidedText(line, Qt::ElideMiddle, width));
            y += caption.lineSpacing();
        }
        painter->restore();
    }
};

} // namespace

// --- the folder row ---

ShellDirectoryRow::ShellDirectoryRow(ShellView& view, QWidget* parent) : QWidget(parent), m_view(view) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kInset, 8, kInset, 8);
    row->setSpacing(8);
    auto* symbol = new KitSymbolView(QStringLiteral("folder"), InventoryAppearance::secondary,
                                     SymbolTable::sideForFontSize(12), this);
    row->addWidget(symbol);
    m_path = new KitLabel(this);
    m_path->setObjectName(kPathName);
    m_path->setFontFactory([] { return captionFont(); });
    m_path->setColor(InventoryAppearance::secondary);
    m_path->setElideMode(Qt::ElideMiddle);
    m_path->setSelectable(true);
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_path, 1);
    auto* choose = new KitButton(QStringLiteral("选择配置目录…"), std::nullopt, KitButton::Style::bordered,
                                 KitButton::ControlSize::small, this);
    choose->setObjectName(kChooseName);
    connect(choose, &QAbstractButton::clicked, this, [this] { m_view.chooseDirectory(); });
    row->addWidget(choose);
}

void ShellDirectoryRow::refresh() {
    const QString& directory = m_view.state().directory;
    m_path->setFullText(Formatting::tildePath(directory));
    m_path->setToolTip(Formatting::tildePath(directory));
    m_path->setAccessibleName(QStringLiteral("配置目录 ") + Formatting::tildePath(directory));
}

void ShellDirectoryRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), InventoryAppearance::panel.color());
}

// --- the list ---

ShellTextList::ShellTextList(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows elide to the width; nothing scrolls sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

void ShellTextList::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy && currentIndex().isValid()) {
        QApplication::clipboard()->setText(currentIndex().data(Qt::DisplayRole).toString());
        return;
    }
    QListView::keyPressEvent(event);
}

ShellConfigurationModel::ShellConfigurationModel(const ShellView& view, QObject* parent)
    : QAbstractListModel(parent), m_view(view) {}

void ShellConfigurationModel::rebuild() {
    const ShellState& state = m_view.state();
    beginResetModel();
    m_rows.clear();
    // Each name is folded once per reading, not once per keystroke.
    if (m_keysReading != state.reading) {
        m_keysReading = state.reading;
        m_nameKeys.clear();
        m_nameKeys.reserve(state.evidence.size());
        for (const ShellEvidence& evidence : state.evidence) {
            m_nameKeys.append(TextRules::containmentKey(evidence.name));
        }
    }
    QList<qsizetype> listed;
    const std::optional<QString> filter = ShellRules::filterKey(state.query);
    const bool filtered = filter.has_value();
    for (qsizetype i = 0; i < state.evidence.size(); ++i) {
        if (ShellRules::keepsEvidence(m_nameKeys[i], filter)) {
            listed.append(i);
        }
    }
    m_rows.append({Kind::head, -1, QStringLiteral("静态配置证据（") + QString::number(listed.size()) + QStringLiteral("）")});
    if (listed.isEmpty()) {
        m_rows.append({Kind::note, -1, filtered ? QStringLiteral("没有匹配的名称") : QStringLiteral("未发现配置声明")});
    }
    for (qsizetype i : listed) {
        m_rows.append({Kind::evidence, i, {}});
    }
    if (!state.issues.isEmpty()) {
        m_rows.append({Kind::head, -1, QStringLiteral("读取失败（") + QString::number(state.issues.size()) + QStringLiteral("）")});
        for (qsizetype i = 0; i < state.issues.size(); ++i) {
            m_rows.append({Kind::issue, i, {}});
        }
    }
    if (!state.changes.isEmpty()) {
        m_rows.append({Kind::head, -1, QStringLiteral("配置变动")});
        for (qsizetype i = 0; i < std::min<qsizetype>(kChangeRows, state.changes.size()); ++i) {
            m_rows.append({Kind::change, i, {}});
        }
    }
    endResetModel();
}

int ShellConfigurationModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ShellConfigurationModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows[index.row()];
    const ShellState& state = m_view.state();
    QString title = row.text;
    QString pill;
    QStringList lines;
    switch (row.kind) {
    case Kind::head:
    case Kind::note: break;
    case Kind::evidence: {
        const ShellEvidence& evidence = state.evidence[row.index];
        title = evidence.name;
        pill = evidence.kind;
        lines.append(Formatting::tildePath(evidence.file) + QLatin1Char(':') + QString::number(evidence.line));
        for (const QString& path : evidence.paths) {
            lines.append(Formatting::tildePath(path));
        }
        break;
    }
    case Kind::issue: {
        const ScanIssue& issue = state.issues[row.index];
        title = issue.message;
        lines.append(Formatting::tildePath(issue.path));
        break;
    }
    case Kind::change: {
        const ConfigChange& change = state.changes[row.index];
        title = Formatting::tildePath(change.path);
        lines.append(Formatting::dateTime(change.observedAt));
        break;
    }
    }
    switch (role) {
    case KindRole: return int(row.kind);
    case TitleRole: return title;
    case PillRole: return pill;
    case LinesRole: return lines;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        QStringList parts{title};
        if (!pill.isEmpty()) {
            parts.append(pill);
        }
        parts.append(lines);
        return parts.join(QStringLiteral(" · "));
    }
    default: return {};
    }
}

// --- the page ---

ShellPageTop buildPageTop(ShellView& view, QWidget* page, const QString& placeholder, const QString& searchName) {
    ShellPageTop top;
    top.column = new QVBoxLayout(page);
    top.column->setContentsMargins(0, 0, 0, 0);
    top.column->setSpacing(0);
    top.directory = new ShellDirectoryRow(view, page);
    top.column->addWidget(top.directory);
    top.bar = new KitBackdrop(InventoryAppearance::panel, page);
    top.buttons = new QHBoxLayout(top.bar);
    top.buttons->setContentsMargins(kInset, 0, kInset, 10);
    top.buttons->setSpacing(8);
    top.search = new InventorySearchField(placeholder, QString(), std::nullopt, {}, top.bar);
    top.search->setObjectName(searchName);
    QObject::connect(top.search, &InventorySearchField::textEdited, page,
                     [&view](const QString& text) { view.setQuery(text); });
    top.buttons->addWidget(top.search, 1);
    top.column->addWidget(top.bar);
    return top;
}

ShellConfigurationPage::ShellConfigurationPage(ShellView& view, QWidget* parent) : QWidget(parent), m_view(view) {
    const ShellPageTop top = buildPageTop(view, this, QStringLiteral("筛选变量名或别名…"), kFilterName);
    QVBoxLayout* column = top.column;
    m_directory = top.directory;
    m_filter = top.search;
    QWidget* bar = top.bar;
    QHBoxLayout* row = top.buttons;
    auto* path = new KitButton(QStringLiteral("查看 PATH"), std::nullopt, KitButton::Style::bordered,
                               KitButton::ControlSize::regular, bar);
    path->setObjectName(kPathButtonName);
    connect(path, &QAbstractButton::clicked, this, [this] { m_view.setQuery(QStringLiteral("PATH")); });
    row->addWidget(path);
    auto* refresh = new KitSymbolButton(QStringLiteral("arrow.clockwise"), InventoryAppearance::accent,
                                        QStringLiteral("刷新配置"), SymbolTable::sideForFontSize(14), bar);
    refresh->setObjectName(kRefreshName);
    connect(refresh, &QToolButton::clicked, this, [this] { m_view.refresh(); });
    row->addWidget(refresh);
    column->addWidget(new KitDivider(Qt::Horizontal, this));

    m_list = new ShellTextList(this);
    m_list->setObjectName(kListName);
    m_list->setAccessibleName(QStringLiteral("配置来源"));
    m_model = new ShellConfigurationModel(view, this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ConfigurationDelegate(m_list));
    column->addWidget(m_list, 1);
}

void ShellConfigurationPage::refresh() {
    const ShellState& state = m_view.state();
    m_directory->refresh();
    if (m_filter->text() != state.query) {
        m_filter->setText(state.query);
    }
    if (m_reading != state.reading || m_query != state.query) {
        m_reading = state.reading;
        m_query = state.query;
        m_model->rebuild();
    }
}

QStringList ShellConfigurationPage::shownRows() const {
    QStringList rows;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        rows.append(m_model->index(row).data(Qt::DisplayRole).toString());
    }
    return rows;
}

} // namespace veldmark
