#include "app/development/ToolBrowser.h"

#include "app/development/ApplicationStorageSection.h"
#include "app/development/DevelopmentView.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryCard.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryIconBadge.h"
#include "app/kit/InventoryPathRow.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitMenuButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"
#include "engine/core/FileSystem.h"
#include "engine/shellenv/ShellDiagnostics.h"
#include "engine/workspace/PackageAction.h"

#include <QAbstractListModel>
#include <QActionGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace veldmark {

using Kind = InstalledTool::Kind;
using Section = WorkspaceSection;

namespace {

constexpr int kBadge = 28;
constexpr int kRowInset = 10;

Section shownSection(const DevelopmentState& state) {
    return state.managesLocalApplications ? Section::applications : state.section;
}

QFont nameFont() {
    return TextStyles::font(TextStyle::callout, QFont::Medium);
}
QFont versionFont() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::caption2));
}
QFont smallFont() {
    return TextStyles::font(TextStyle::caption2);
}

} // namespace

// The listed tools, one row each; it holds its own copy so a refilter is one reset.
class ToolListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // `all`: the inventory's tools (shared, not copied); `rows`: the positions listed.
    void setRows(const QList<InstalledTool>& all, QList<qsizetype> rows, Section section) {
        beginResetModel();
        m_all = all;
        m_rows = std::move(rows);
        m_section = section;
        endResetModel();
    }
    bool shows(const QList<InstalledTool>& all, const QList<qsizetype>& rows, Section section) const {
        return m_section == section && m_rows == rows && m_all.constData() == all.constData();
    }
    const InstalledTool& tool(int row) const { return m_all.at(m_rows.at(row)); }
    Section section() const { return m_section; }
    int rowOf(const QString& id) const {
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (tool(int(i)).id() == id) {
                return int(i);
            }
        }
        return -1;
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_rows.size()) {
            return {};
        }
        const InstalledTool& tool = this->tool(index.row());
        if (role == Qt::DisplayRole) {
            return tool.name;
        }
        if (role == Qt::AccessibleTextRole) {
            QStringList parts{tool.name};
            if (tool.version) {
                parts.append(*tool.version);
            }
            const QString source = ToolBrowser::sourceText(tool, m_section == Section::packages);
            if (!source.isEmpty()) {
                parts.append(source);
            }
            return parts.join(QStringLiteral("，"));
        }
        if (role == Qt::ToolTipRole && m_section != Section::applications) {
            return FileSystem::displayText(tool.location);
        }
        return {};
    }

private:
    QList<InstalledTool> m_all;
    QList<qsizetype> m_rows;
    Section m_section = Section::applications;
};

namespace {

class ToolRowDelegate : public QStyledItemDelegate {
public:
    ToolRowDelegate(const ToolListModel& model, QObject* parent) : QStyledItemDelegate(parent), m_model(model) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        int text = QFontMetrics(nameFont()).height() + 2 +
                   std::max(QFontMetrics(versionFont()).height(), QFontMetrics(smallFont()).height());
        if (m_model.section() != Section::applications) {
            text += 2 + QFontMetrics(smallFont()).height();
        }
        return QSize(200, std::max(kBadge, text) + 6 + 4);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const InstalledTool& tool = m_model.tool(index.row());
        const Section section = m_model.section();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(6, 1, -6, -1);
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(WorkspaceSections::tint(section).opacity(0.16).color());
            painter->drawRoundedRect(row, 7, 7);
        } else if (option.state.testFlag(QStyle::State_MouseOver)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(InventoryAppearance::hoverFill.color());
            painter->drawRoundedRect(row, 7, 7);
        }
        if (option.state.testFlag(QStyle::State_HasFocus) && selected) {
            painter->setPen(QPen(InventoryAppearance::accent.color(), 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(row.adjusted(0.75, 0.75, -0.75, -0.75), 7, 7);
        }
        const QRectF inner = row.adjusted(kRowInset, 3, -kRowInset, -3);
        InventoryIconBadge::paint(*painter, QRectF(inner.left(), inner.center().y() - kBadge / 2.0, kBadge, kBadge),
                                  WorkspaceSections::symbol(section), WorkspaceSections::tint(section));
        const qreal left = inner.left() + kBadge + 10;
        const qreal width = inner.right() - left;
        const QFontMetricsF name(nameFont());
        const QFontMetricsF version(versionFont());
        const QFontMetricsF small(smallFont());
        const QString source = ToolBrowser::sourceText(tool, section == Section::packages);
        // Rows without a version or a source line centre their name.
        const bool second = tool.version || !source.isEmpty();
        const qreal secondHeight = std::max(version.height(), small.height());
        qreal lines = name.height() + (second ? 2 + secondHeight : 0);
        if (section != Section::applications) {
            lines += 2 + small.height();
        }
        qreal y = inner.center().y() - lines / 2;
        painter->setFont(nameFont());
        painter->setPen(InventoryAppearance::primary.color());
        painter->drawText(QRectF(left, y, width, name.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          name.elidedText(tool.name, Qt::ElideMiddle, width));
        y += name.height() + 2;
        qreal x = left;
        painter->setPen(InventoryAppearance::secondary.color());
        if (tool.version) {
            painter->setFont(versionFont());
            const QString text = version.elidedText(*tool.version, Qt::ElideRight, width / 2);
            painter->drawText(QRectF(x, y, width, secondHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
            x += version.horizontalAdvance(text) + 6;
        }
        if (!source.isEmpty()) {
            painter->setFont(smallFont());
            painter->drawText(QRectF(x, y, left + width - x, secondHeight), Qt::AlignLeft | Qt::AlignVCenter,
                              small.elidedText(source, Qt::ElideRight, left + width - x));
        }
        if (second) {
            y += secondHeight + 2;
        }
        if (section != Section::applications) {
            painter->setFont(smallFont());
            painter->drawText(QRectF(left, y, width, small.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              small.elidedText(FileSystem::displayText(Formatting::tildePath(tool.location)),
                                               Qt::ElideMiddle, width));
        }
        painter->restore();
    }

private:
    const ToolListModel& m_model;
};

KitLabel* label(const QString& text, const KitColor& color, const QFont& font, QWidget* parent) {
    auto* shown = new KitLabel(parent);
    shown->setFullText(text);
    shown->setColor(color);
    shown->setFontFactory([font] { return font; });
    return shown;
}

// A titled group of the details: the title over a card.
QVBoxLayout* group(const QString& title, QVBoxLayout* column, QWidget* parent) {
    if (!title.isEmpty()) {
        KitLabel* header = label(title, InventoryAppearance::secondary,
                                 TextStyles::font(TextStyle::caption, QFont::DemiBold), parent);
        header->setAccessibleName(title);
        column->addWidget(header);
    }
    auto* card = new InventoryCard(12, 10, InventoryAppearance::elevated, InventoryAppearance::cardBorder, parent);
    card->contentLayout()->setSpacing(8);
    column->addWidget(card);
    return card->contentLayout();
}

// "版本  1.2.3": a fact of the installation.
void fact(QVBoxLayout* rows, const QString& name, const QString& value, bool selectable, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(ToolBrowser::kFactName + name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    KitLabel* title = label(name, InventoryAppearance::secondary, TextStyles::font(TextStyle::callout), row);
    title->setFixedWidth(QFontMetrics(TextStyles::font(TextStyle::callout)).horizontalAdvance(QStringLiteral("安装来源")) + 8);
    layout->addWidget(title);
    KitLabel* shown = label(value, InventoryAppearance::primary, TextStyles::font(TextStyle::callout), row);
    shown->setAccessibleName(name + QLatin1Char(' ') + value);
    shown->setSelectable(selectable);
    shown->setWordWrap(true);
    layout->addWidget(shown, 1);
    rows->addWidget(row);
}

KitButton* action(const QString& title, const QString& symbol, KitButton::Style style, const QString& name,
                  QWidget* parent) {
    auto* button = new KitButton(title, symbol, style, KitButton::ControlSize::small, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

std::optional<QString> ToolBrowser::diagnosableCommand(const InstalledTool& tool) {
    if (tool.kind != Kind::runtime) {
        return std::nullopt;
    }
    const QString name = QFileInfo(tool.location).fileName();
    try {
        ShellDiagnostics::captureCommand(name, ShellDiagnostics::Shell::zsh);
    } catch (const ShellError&) {
        return std::nullopt;
    }
    return name;
}

QString ToolBrowser::sourceText(const InstalledTool& tool, bool packages) {
    if (tool.origin) {
        return *tool.origin;
    }
    if (tool.language) {
        return *tool.language;
    }
    return packages ? InstalledTool::rawValue(tool.kind) : QString();
}

ToolBrowser::ToolBrowser(DevelopmentView& view, QWidget* parent) : QWidget(parent), m_view(view) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildFilterBar());
    column->addWidget(new KitDivider(Qt::Horizontal, this));

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_left = new QStackedWidget(m_splitter);
    m_left->setMinimumWidth(245);
    m_list = new QListView(m_left);
    m_list->setObjectName(kListName);
    m_list->setAccessibleName(QStringLiteral("条目"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_model = new ToolListModel(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ToolRowDelegate(*m_model, m_list));
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid() && current.row() < m_model->rowCount()) {
            m_view.select(m_model->tool(current.row()).id());
        }
    });
    m_left->addWidget(m_list);
    m_empty = new InventoryEmptyState(QString(), QStringLiteral("app.dashed"), std::nullopt,
                                      InventoryAppearance::info, m_left);
    m_empty->setObjectName(kEmptyName);
    m_clearFilters = new KitButton(QStringLiteral("清除筛选"), std::nullopt, KitButton::Style::bordered,
                                   KitButton::ControlSize::regular, m_empty);
    m_clearFilters->setObjectName(kClearFiltersName);
    connect(m_clearFilters, &QAbstractButton::clicked, this, [this] { m_view.clearFilters(); });
    m_empty->addControl(m_clearFilters);
    m_emptyAddFolder = new KitButton(QStringLiteral("添加目录…"), QStringLiteral("folder.badge.plus"),
                                     KitButton::Style::prominent, KitButton::ControlSize::regular, m_empty);
    m_emptyAddFolder->setObjectName(kEmptyAddFolderName);
    connect(m_emptyAddFolder, &QAbstractButton::clicked, this, [this] { m_view.addApplicationFolder(); });
    m_empty->addControl(m_emptyAddFolder);
    m_left->addWidget(m_empty);

    m_right = new QStackedWidget(m_splitter);
    m_right->setMinimumWidth(360);
    m_detailArea = new QScrollArea(m_right);
    m_detailArea->setObjectName(kDetailName);
    m_detailArea->setFrameShape(QFrame::NoFrame);
    m_detailArea->setWidgetResizable(true);
    m_detailArea->viewport()->setAutoFillBackground(false);
    m_right->addWidget(m_detailArea);
    m_noDetail = new InventoryEmptyState(QStringLiteral("选择条目查看详情"), QStringLiteral("info.circle"),
                                         QStringLiteral("查看安装位置、符号链接目标、安装证据及关联磁盘占用。"),
                                         InventoryAppearance::info, m_right);
    m_noDetail->setObjectName(kNoDetailName);
    m_right->addWidget(m_noDetail);
    m_splitter->addWidget(m_left);
    m_splitter->addWidget(m_right);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({285, 600});
    column->addWidget(m_splitter, 1);

    // The entries the scan could not read, folded away at first.
    m_issuesBar = new KitBackdrop(InventoryAppearance::panel, this);
    auto* issuesColumn = new QVBoxLayout(m_issuesBar);
    issuesColumn->setContentsMargins(14, 6, 14, 6);
    issuesColumn->setSpacing(4);
    m_issuesToggle = new KitButton(QString(), QStringLiteral("chevron.right"), KitButton::Style::borderless,
                                   KitButton::ControlSize::small, m_issuesBar);
    m_issuesToggle->setObjectName(kIssuesName);
    m_issuesToggle->setCheckable(true);
    issuesColumn->addWidget(m_issuesToggle, 0, Qt::AlignLeft);
    m_issueList = new QListView(m_issuesBar);
    m_issueList->setObjectName(kIssueListName);
    m_issueList->setAccessibleName(QStringLiteral("未能读取的记录"));
    m_issueList->setFixedHeight(115);
    m_issueList->setFont(TextStyles::font(TextStyle::caption));
    m_issueList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_issueModel = new QStringListModel(m_issueList);
    m_issueList->setModel(m_issueModel);
    m_issueList->setVisible(false);
    issuesColumn->addWidget(m_issueList);
    connect(m_issuesToggle, &QAbstractButton::toggled, this, [this](bool open) {
        m_issueList->setVisible(open);
        m_issuesToggle->setSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    });
    column->addWidget(m_issuesBar);

    m_errors = new InventoryStatusBanner(InventoryStatusBanner::Kind::error, QString(), {}, this);
    m_errors->setObjectName(kErrorsName);
    column->addWidget(m_errors);
}

ToolBrowser::~ToolBrowser() = default;

QWidget* ToolBrowser::detail() const {
    return m_detailArea->widget();
}

QWidget* ToolBrowser::buildFilterBar() {
    auto* bar = new KitBackdrop(InventoryAppearance::panel, this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    m_search = new InventorySearchField(QString(), QString(), std::nullopt, {}, bar);
    m_search->setObjectName(kSearchName);
    m_search->setAccessibleName(QStringLiteral("搜索"));
    connect(m_search, &InventorySearchField::textEdited, this, [this](const QString& text) { m_view.setQuery(text); });
    row->addWidget(m_search, 1);
    m_language = new KitMenuButton(QStringLiteral("全部语言"), std::nullopt, bar);
    m_language->setObjectName(kLanguageName);
    m_language->setAccessibleName(QStringLiteral("语言"));
    m_language->setMenu(new QMenu(m_language));
    row->addWidget(m_language);
    m_channel = new KitMenuButton(QStringLiteral("全部渠道"), std::nullopt, bar);
    m_channel->setObjectName(kChannelName);
    m_channel->setAccessibleName(QStringLiteral("安装渠道"));
    auto* channels = new QMenu(m_channel);
    auto* group = new QActionGroup(channels);
    const auto addChannel = [&](const QString& title, std::optional<Kind> kind) {
        QAction* choice = channels->addAction(title);
        choice->setCheckable(true);
        choice->setData(kind ? int(*kind) : -1);
        group->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, kind] { m_view.setKind(kind); });
    };
    addChannel(QStringLiteral("全部渠道"), std::nullopt);
    for (Kind kind : WorkspaceSections::kinds(Section::packages)) {
        addChannel(InstalledTool::rawValue(kind), kind);
    }
    m_channel->setMenu(channels);
    row->addWidget(m_channel);
    m_count = new KitLabel(bar);
    m_count->setObjectName(kCountName);
    m_count->setColor(InventoryAppearance::secondary);
    m_count->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption)); });
    row->addWidget(m_count);
    return bar;
}

void ToolBrowser::refreshPickers() {
    const DevelopmentState& state = m_view.state();
    const InstalledTool* tools = state.inventory ? state.inventory->tools.constData() : nullptr;
    if (tools != m_languagesFor || m_language->menu()->isEmpty()) {
        m_languagesFor = tools;
        const QStringList languages = DevelopmentRules::runtimeLanguages(state);
        QMenu* menu = m_language->menu();
        menu->clear();
        auto* group = new QActionGroup(menu);
        QStringList values{QString()};
        values.append(languages);
        for (const QString& value : std::as_const(values)) {
            QAction* choice = menu->addAction(value.isEmpty() ? QStringLiteral("全部语言") : value);
            choice->setCheckable(true);
            choice->setData(value);
            group->addAction(choice);
            connect(choice, &QAction::triggered, this, [this, value] { m_view.setRuntimeLanguage(value); });
        }
    }
    for (QAction* choice : m_language->menu()->actions()) {
        choice->setChecked(choice->data().toString() == state.runtimeLanguage);
    }
    m_language->setTitle(state.runtimeLanguage.isEmpty() ? QStringLiteral("全部语言") : state.runtimeLanguage);
    for (QAction* choice : m_channel->menu()->actions()) {
        choice->setChecked(choice->data().toInt() == (state.kind ? int(*state.kind) : -1));
    }
    m_channel->setTitle(state.kind ? InstalledTool::rawValue(*state.kind) : QStringLiteral("全部渠道"));
}

void ToolBrowser::refresh() {
    const DevelopmentState& state = m_view.state();
    const Section section = shownSection(state);
    m_search->setPlaceholder(section == Section::applications ? QStringLiteral("搜索应用名、文件名或标识…")
                                                              : QStringLiteral("搜索名称、版本或路径…"));
    if (m_search->text() != state.query) {
        m_search->setText(state.query);
    }
    m_language->setVisible(section == Section::runtimes);
    m_channel->setVisible(section == Section::packages);
    refreshPickers();

    QList<qsizetype> listed = m_view.listed();
    m_count->setFullText(QStringLiteral("%1 项").arg(listed.size()));
    static const QList<InstalledTool> none;
    const QList<InstalledTool>& all = state.inventory ? state.inventory->tools : none;
    if (!m_model->shows(all, listed, section)) {
        m_model->setRows(all, std::move(listed), section);
    }
    const int row = state.selection ? m_model->rowOf(*state.selection) : -1;
    {
        const QSignalBlocker blocker(m_list->selectionModel());
        if (row >= 0) {
            m_list->setCurrentIndex(m_model->index(row));
        } else {
            m_list->selectionModel()->clear();
        }
    }
    m_list->viewport()->update();
    const bool filtered = DevelopmentRules::hasToolFilters(state);
    if (m_model->rowCount() > 0) {
        m_left->setCurrentWidget(m_list);
    } else {
        m_empty->setSymbol(WorkspaceSections::symbol(section));
        m_empty->setTint(WorkspaceSections::tint(section));
        m_empty->setTitle(state.loading ? QStringLiteral("正在盘点…")
                          : filtered    ? QStringLiteral("没有匹配的条目")
                                        : DevelopmentRules::emptyToolTitle(state));
        m_clearFilters->setVisible(!state.loading && filtered);
        m_emptyAddFolder->setVisible(!state.loading && !filtered && !state.managesLocalApplications &&
                                     section == Section::applications &&
                                     DevelopmentRules::applicationFolders(state.applicationFolderData).isEmpty());
        m_left->setCurrentWidget(m_empty);
    }
    rebuildDetail(row >= 0 ? std::optional<InstalledTool>(m_model->tool(row)) : std::nullopt);

    const qsizetype issues = state.inventory ? state.inventory->issues.size() : 0;
    m_issuesBar->setVisible(issues > 0);
    if (issues > 0) {
        m_issuesToggle->setTitle(QStringLiteral("未能读取的记录（%1）").arg(issues));
        QStringList lines;
        for (const ScanIssue& issue : state.inventory->issues) {
            lines.append(FileSystem::displayText(issue.path) + QStringLiteral(" · ") + issue.message);
        }
        if (m_issueModel->stringList() != lines) {
            m_issueModel->setStringList(lines);
        }
    }
    m_errors->setVisible(!state.errors.isEmpty());
    m_errors->setMessage(state.errors.join(QLatin1Char('\n')));
}

void ToolBrowser::rebuildDetail(const std::optional<InstalledTool>& tool) {
    const DevelopmentState& state = m_view.state();
    const Section section = shownSection(state);
    if (!tool) {
        m_detailKey.clear();
        m_noDetail->setTint(WorkspaceSections::tint(section));
        m_right->setCurrentWidget(m_noDetail);
        return;
    }
    const QString key = tool->id() + QLatin1Char('\n') + QString::number(state.storageRevision) +
                        (state.applicationStorage ? QStringLiteral("+") : QString()) +
                        state.storageError.value_or(QString()) + QString::number(int(section));
    m_right->setCurrentWidget(m_detailArea);
    if (key == m_detailKey) {
        return;
    }
    m_detailKey = key;
    const KitColor tint = WorkspaceSections::tint(section);
    const DevelopmentView::Inputs& inputs = m_view.inputs();
    const bool system = tool->isSystemApplication(inputs.machine.systemRoot);

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(8);

    QVBoxLayout* top = group(QString(), column, page);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(new InventoryIconBadge(WorkspaceSections::symbol(section), tint, 36, page));
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    KitLabel* name = label(tool->name, InventoryAppearance::primary, TextStyles::font(TextStyle::title3, QFont::DemiBold), page);
    name->setSelectable(true);
    name->setAccessibleName(tool->name);
    names->addWidget(name);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(6);
    pills->addWidget(new InventoryStatusPill(InstalledTool::rawValue(tool->kind), std::nullopt, tint, page));
    if (tool->version) {
        pills->addWidget(new InventoryStatusPill(*tool->version, std::nullopt, InventoryAppearance::secondary, page));
    }
    pills->addStretch(1);
    names->addLayout(pills);
    heading->addLayout(names, 1);
    top->addLayout(heading);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    if (tool->kind == Kind::application) {
        KitButton* open = action(QStringLiteral("打开应用"), QStringLiteral("arrow.up.forward"),
                                 KitButton::Style::prominent, kOpenName, page);
        if (tool->location.endsWith(QStringLiteral(".desktop"))) {
            connect(open, &QAbstractButton::clicked, this, [this, opened = *tool] { m_view.openApplication(opened); });
        } else {
            open->setEnabled(false);
            open->setToolTip(QStringLiteral("无法在本系统打开此应用包"));
        }
        controls->addWidget(open);
        // Offered for every application: the sheet tells a package's route, or why it cannot help.
        KitButton* uninstall = action(QStringLiteral("卸载应用…"), QStringLiteral("trash"), KitButton::Style::bordered,
                                      kUninstallName, page);
        connect(uninstall, &QAbstractButton::clicked, this, [this, chosen = *tool] { m_view.openUninstall(chosen); });
        controls->addWidget(uninstall);
    }
    KitButton* reveal = action(QStringLiteral("在文件管理器中显示"), QStringLiteral("folder"),
                               KitButton::Style::bordered, kRevealName, page);
    connect(reveal, &QAbstractButton::clicked, this, [this, location = tool->location] {
        m_view.revealInFileManager(location);
    });
    controls->addWidget(reveal);
    if (const std::optional<QString> command = diagnosableCommand(*tool)) {
        KitButton* diagnose = action(QStringLiteral("检查终端使用的版本"), QStringLiteral("terminal"),
                                     KitButton::Style::bordered, kDiagnoseName, page);
        if (inputs.diagnoseCommand) {
            diagnose->setToolTip(QStringLiteral("检查终端实际使用的命令路径"));
            connect(diagnose, &QAbstractButton::clicked, this, [this, name = *command] { m_view.diagnose(name); });
        } else {
            markNotYetAvailable(diagnose);
        }
        controls->addWidget(diagnose);
    }
    if (!PackageAction::operations(*tool).isEmpty()) {
        KitButton* package = action(tool->kind == Kind::npm ? QStringLiteral("更新或卸载…") : QStringLiteral("卸载…"),
                                    QStringLiteral("shippingbox"), KitButton::Style::bordered, kPackageName, page);
        connect(package, &QAbstractButton::clicked, this, [this, chosen = *tool] { m_view.openPackageAction(chosen); });
        controls->addWidget(package);
    }
    controls->addStretch(1);
    top->addLayout(controls);

    QVBoxLayout* facts = group(QStringLiteral("安装信息"), column, page);
    fact(facts, QStringLiteral("版本"), tool->version.value_or(QStringLiteral("未知")), false, page);
    fact(facts, QStringLiteral("安装来源"),
         system ? QStringLiteral("系统自带") : tool->origin.value_or(QStringLiteral("未知")), false, page);
    if (tool->bundleIdentifier) {
        fact(facts, QStringLiteral("应用标识"), *tool->bundleIdentifier, true, page);
    }
    if (tool->language) {
        fact(facts, QStringLiteral("语言"), *tool->language, false, page);
    }
    Workspace* workspace = inputs.workspace;
    facts->addWidget(new InventoryPathRow(QStringLiteral("安装位置"), tool->location, std::nullopt, workspace, page));
    const QString resolved = tool->resolvedLocation();
    if (resolved != tool->location) {
        auto* target = new InventoryPathRow(QStringLiteral("链接目标"), resolved, std::nullopt, workspace, page);
        target->setObjectName(kFactName + QStringLiteral("链接目标"));
        facts->addWidget(target);
    }
    facts->addWidget(new InventoryPathRow(QStringLiteral("安装证据"), tool->evidence, std::nullopt, workspace, page));

    if (tool->kind == Kind::application) {
        QVBoxLayout* storage = group(QStringLiteral("应用数据"), column, page);
        storage->addWidget(new ApplicationStorageSection(state.applicationStorage, state.storageError, workspace, page));
    }
    column->addStretch(1);
    m_detailArea->setWidget(page);
}

} // namespace veldmark
