#include "app/home/WorkspaceView.h"

#include "app/home/InventoryOverview.h"
#include "app/kit/InventoryIconBadge.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitAlert.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitStyle.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"
#include "app/model/InventoryModel.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

namespace veldmark {

namespace {

constexpr int kInset = 16;
constexpr int kBadge = 34;
constexpr int kGap = 12;
constexpr int kRowPadding = 5;

const QString& unavailableMessage() {
    static const QString text = QStringLiteral("目录、合集或视图不可用，请检查原扫描目录。");
    return text;
}

const QString& removeText() {
    static const QString text = QStringLiteral("移除工作空间");
    return text;
}

KitButton::Look openLook(bool enabled) {
    KitButton::Look look;
    look.title = QStringLiteral("打开");
    look.style = KitButton::Style::bordered;
    look.enabled = enabled;
    return look;
}

KitButton::Look removeLook() {
    KitButton::Look look;
    look.title = removeText();
    look.symbol = QStringLiteral("minus.circle");
    look.style = KitButton::Style::borderless;
    look.symbolOnly = true;
    look.tint = InventoryAppearance::secondary;
    return look;
}

bool hovering(const QStyleOptionViewItem& option, const QRect& area) {
    return (option.state & QStyle::State_MouseOver) && option.widget &&
           area.contains(option.widget->mapFromGlobal(QCursor::pos()));
}

} // namespace

// --- rows ---

void WorkspaceRows::setRows(QList<Row> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int WorkspaceRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant WorkspaceRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.workspace.name;
    case DetailsRole:
    case Qt::AccessibleDescriptionRole:
        return row.details;
    case SymbolRole:
        return row.symbol;
    case OpenableRole:
        return row.openable;
    default:
        return {};
    }
}

// --- the row delegate ---

WorkspaceRowDelegate::WorkspaceRowDelegate(std::function<void(int)> open, std::function<void(int)> remove,
                                           QObject* parent)
    : QStyledItemDelegate(parent), m_open(std::move(open)), m_remove(std::move(remove)) {}

QRect WorkspaceRowDelegate::removeRect(const QRect& row) {
    const QSize size = KitButton::measure(removeLook());
    return QRect(row.right() - kInset - size.width() + 1, row.center().y() - size.height() / 2, size.width(),
                 size.height());
}

QRect WorkspaceRowDelegate::openRect(const QRect& row) {
    const QSize size = KitButton::measure(openLook(true));
    const QRect remove = removeRect(row);
    return QRect(remove.left() - kGap - size.width(), row.center().y() - size.height() / 2, size.width(),
                 size.height());
}

QSize WorkspaceRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {0, kBadge + 2 * kRowPadding + 8};
}

void WorkspaceRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    if (option.state & QStyle::State_MouseOver) {
        KitPainting::fill(*painter, QRectF(row).adjusted(4, 1, -4, -1), 6, InventoryAppearance::hoverFill.color());
    }
    const QRectF badge(row.left() + kInset, row.center().y() - kBadge / 2.0, kBadge, kBadge);
    InventoryIconBadge::paint(*painter, badge, index.data(WorkspaceRows::SymbolRole).toString(),
                              InventoryAppearance::indigo);

    const QRect open = openRect(row);
    const QRect remove = removeRect(row);
    KitButton::Look openButton = openLook(index.data(WorkspaceRows::OpenableRole).toBool());
    openButton.hovering = openButton.enabled && hovering(option, open);
    KitButton::paint(*painter, open, openButton);
    KitButton::Look removeButton = removeLook();
    removeButton.hovering = hovering(option, remove);
    KitButton::paint(*painter, remove, removeButton);

    // Name over details, the two lines 4 points apart and centred on the badge.
    const int left = int(badge.right()) + kGap;
    const int width = std::max(0, open.left() - kGap - left);
    const QFont nameFont = TextStyles::font(TextStyle::headline);
    const QFont detailsFont = TextStyles::font(TextStyle::callout);
    const int nameHeight = QFontMetrics(nameFont).height();
    const int detailsHeight = QFontMetrics(detailsFont).height();
    const int top = row.center().y() - (nameHeight + 4 + detailsHeight) / 2;
    painter->setFont(nameFont);
    painter->setPen(InventoryAppearance::primary.color());
    painter->drawText(QRect(left, top, width, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    painter->setFont(detailsFont);
    painter->setPen(InventoryAppearance::secondary.color());
    painter->drawText(QRect(left, top + nameHeight + 4, width, detailsHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(WorkspaceRows::DetailsRole).toString(),
                                                        Qt::ElideMiddle, width));
    painter->restore();
}

bool WorkspaceRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    Q_UNUSED(model);
    if (event->type() != QEvent::MouseButtonRelease) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    if (mouse->button() != Qt::LeftButton) {
        return false;
    }
    if (openRect(option.rect).contains(at)) {
        if (index.data(WorkspaceRows::OpenableRole).toBool()) {
            m_open(index.row());
        }
        return true;
    }
    if (removeRect(option.rect).contains(at)) {
        m_remove(index.row());
        return true;
    }
    return false;
}

bool WorkspaceRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex&) {
    if (removeRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), removeText(), view->viewport(), removeRect(option.rect));
        return true;
    }
    QToolTip::hideText();
    return true;
}

// --- the sheet ---

std::optional<QString> WorkspaceView::file(const InventoryModel& model) {
    if (!model.databaseURL()) {
        return std::nullopt;
    }
    return FileSystem::parentPath(*model.databaseURL()) + QStringLiteral("/workspaces.json");
}

QString WorkspaceView::details(const SavedWorkspace& workspace, const QList<InventorySource>& sources) {
    QString sourceName = QStringLiteral("目录已移除");
    for (const InventorySource& source : sources) {
        if (source.id == workspace.source) {
            sourceName = InventoryOverview::folderName(source.directory);
            break;
        }
    }
    QStringList parts{sourceName, workspace.folder, workspace.collection};
    parts += workspace.rule.labels();
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

QString WorkspaceView::symbol(const SavedWorkspace& workspace) {
    const std::optional<FileLayout> layout = FileLayout::fromRawValue(workspace.layout);
    return layout ? layout->symbol() : QStringLiteral("folder");
}

WorkspaceView::WorkspaceView(InventoryModel& model, LayoutBinding layout, std::function<void()> browse,
                             QWidget* parent)
    : SheetDialog(QStringLiteral("工作空间"), std::nullopt, QStringLiteral("square.grid.2x2"),
                  InventoryAppearance::indigo, QStringLiteral("完成"), parent),
      m_model(model), m_layout(std::move(layout)), m_browse(std::move(browse)) {
    setObjectName(QStringLiteral("workspaceView"));
    setFixedSize(kSize);

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_banner = new InventoryStatusBanner(InventoryStatusBanner::Kind::error, QString(), {}, body);
    m_banner->setObjectName(kBannerName);
    m_banner->hide();
    column->addWidget(m_banner);

    auto* entry = new QHBoxLayout;
    entry->setContentsMargins(kInset, kInset, kInset, kInset);
    entry->setSpacing(8);
    m_name = new QLineEdit(body);
    m_name->setObjectName(kNameFieldName);
    m_name->setPlaceholderText(QStringLiteral("空间名称"));
    m_name->setAccessibleName(QStringLiteral("空间名称"));
    entry->addWidget(m_name, 1);
    auto* save = new KitButton(QStringLiteral("保存当前位置"), QStringLiteral("plus"), KitButton::Style::prominent,
                               KitButton::ControlSize::regular, body);
    save->setObjectName(kSaveName);
    m_save = save;
    entry->addWidget(save);
    column->addLayout(entry);

    // A handful of rows, still one painted list like every other list of the window.
    m_rows = new WorkspaceRows(this);
    m_list = new QListView(body);
    m_list->setObjectName(kListName);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new WorkspaceRowDelegate(
        [this](int row) { open(m_rows->row(row).workspace); },
        [this](int row) { askRemoval(m_rows->row(row).workspace); }, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    KitStyle::makeTransparent(m_list);
    auto* empty = new KitLabel(body);
    empty->setObjectName(kEmptyName);
    empty->setFullText(QStringLiteral("暂无工作空间"));
    empty->setColor(InventoryAppearance::secondary);
    empty->setAlignment(Qt::AlignCenter);
    m_listStack = new QStackedWidget(body);
    m_listStack->addWidget(m_list);
    m_listStack->addWidget(empty);
    column->addWidget(m_listStack, 1);
    setContent(body);

    connect(m_name, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_name, &QLineEdit::returnPressed, this, [this] {
        if (canSave()) {
            saveCurrent();
        }
    });
    connect(save, &QAbstractButton::clicked, this, [this] { saveCurrent(); });
    for (auto signal : {&InventoryModel::sourcesChanged, &InventoryModel::browsingChanged,
                        &InventoryModel::messagesChanged, &InventoryModel::trashChanged}) {
        connect(&m_model, signal, this, [this] { refresh(); });
    }
    load();
}

void WorkspaceView::load() {
    const std::optional<QString> path = file(m_model);
    if (!path) {
        setProblem(QStringLiteral("清单存储不可用"));
        refresh();
        return;
    }
    try {
        const std::optional<QList<SavedWorkspace>> stored = readSavedWorkspaces(*path);
        m_items = stored.value_or(QList<SavedWorkspace>{});
        m_ready = true;
    } catch (const Error& error) {
        // Not ready: the file stays as it is until it can be read.
        setProblem(error.message());
    }
    refresh();
}

bool WorkspaceView::save(const QList<SavedWorkspace>& workspaces) {
    const std::optional<QString> path = file(m_model);
    if (!m_ready || !path) {
        return false;
    }
    try {
        writeSavedWorkspaces(*path, workspaces);
    } catch (const Error& error) {
        setProblem(error.message());
        return false;
    }
    m_items = workspaces;
    setProblem(std::nullopt);
    refresh();
    return true;
}

void WorkspaceView::saveCurrent() {
    const std::optional<QUuid> source = m_model.sourceID();
    if (!source || !canSave()) {
        return;
    }
    SavedWorkspace workspace;
    workspace.id = QUuid::createUuid();
    workspace.name = m_name->text().trimmed();
    workspace.source = *source;
    workspace.folder = m_model.folder();
    workspace.collection = m_model.collection();
    workspace.layout = m_layout.get().rawValue();
    workspace.searchScope = m_model.searchScope();
    workspace.rule.query = m_model.query();
    workspace.rule.type = m_model.fileType();
    workspace.rule.location = m_model.location();
    workspace.rule.project = m_model.project();
    workspace.rule.filters = m_model.fileFilters();
    if (save(QList<SavedWorkspace>{workspace} + m_items)) {
        m_name->clear();
    }
}

void WorkspaceView::open(const SavedWorkspace& workspace) {
    const std::optional<FileLayout> layout = FileLayout::fromRawValue(workspace.layout);
    if (!layout || !m_model.restore(workspace)) {
        setProblem(unavailableMessage());
        return;
    }
    m_layout.set(*layout);
    if (m_browse) {
        m_browse();
    }
    dismiss();
}

void WorkspaceView::askRemoval(const SavedWorkspace& workspace) {
    if (m_removal) {
        return;
    }
    auto* box = new KitAlert(QStringLiteral("移除工作空间？"), workspace.name, this);
    box->setObjectName(kRemovalName);
    QPushButton* remove = box->addAction(QStringLiteral("移除"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addAction(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    m_removal = box;
    connect(box, &QMessageBox::finished, this, [this, box, remove, id = workspace.id] {
        const bool chosen = box->clickedButton() == remove;
        m_removal = nullptr;
        box->deleteLater();
        if (chosen) {
            QList<SavedWorkspace> kept = m_items;
            kept.removeIf([&id](const SavedWorkspace& item) { return item.id == id; });
            save(kept);
        }
    });
    box->open();
}

void WorkspaceView::setProblem(const std::optional<QString>& problem) {
    m_problem = problem;
    m_banner->setMessage(problem.value_or(QString()));
    m_banner->setVisible(problem.has_value());
}

bool WorkspaceView::canSave() const {
    const QString name = m_name->text().trimmed();
    if (!m_ready || name.isEmpty() || !m_model.inventory()) {
        return false;
    }
    return std::none_of(m_items.begin(), m_items.end(),
                        [&name](const SavedWorkspace& item) { return item.name == name; });
}

void WorkspaceView::refresh() {
    const std::optional<InventorySource> selected = m_model.source();
    header()->setSubtitle(selected ? InventoryOverview::folderName(selected->directory)
                                   : QStringLiteral("未选择目录"));
    QList<WorkspaceRows::Row> rows;
    for (const SavedWorkspace& workspace : m_items) {
        const bool known = std::any_of(m_model.sources().begin(), m_model.sources().end(),
                                       [&workspace](const InventorySource& source) {
                                           return source.id == workspace.source;
                                       });
        rows.append({workspace, details(workspace, m_model.sources()), symbol(workspace),
                     known && !m_model.movingToTrash()});
    }
    m_rows->setRows(std::move(rows));
    m_listStack->setCurrentIndex(m_items.isEmpty() ? 1 : 0);
    m_save->setEnabled(canSave());
}

} // namespace veldmark
