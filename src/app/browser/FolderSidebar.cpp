/*
 * Lists the scanned folders and offers the tools that work on the chosen one. refresh() copies the
 * model's sources, errors and scan state into SidebarSourceModel, whose roles the delegate reads
 * to paint a row. A click or key press goes through choose(), which sets the model's source; the
 * way back, from model to current row, runs under m_following so that it is not taken for a
 * choice. The tools and the context menu act through m_window or the model and change nothing in
 * the column directly. While a scan runs, a timer advances the spinner step shared with the
 * delegate.
 */
#include "app/browser/FolderSidebar.h"

#include "app/home/InventoryOverview.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventorySpinner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/InventoryModel.h"
#include "app/shell/ActionIds.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QtMath>

namespace veldmark {

namespace {

constexpr qreal kRowRadius = 6;
constexpr qreal kRowPaddingX = 8;
constexpr int kRowHeight = 30;
// Gap between the list's edge and the painted row background on both sides; the clickable row
// still spans the full width.
constexpr int kListInset = 8;

QFont rowFont() {
    return TextStyles::font(TextStyle::body);
}

// Tabular digits share one width, so the counts of different rows line up at the right.
QFont countFont() {
    return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption2));
}

QFont captionFont() {
    return TextStyles::sized(11.5, QFont::DemiBold);
}

KitLabel* caption(const QString& text, QFont font, QWidget* parent) {
    auto* label = new KitLabel(parent);
    label->setFullText(text);
    label->setColor(InventoryAppearance::secondary);
    // The font is captured by value, so the factory gives back this same font each time it is
    // asked.
    label->setFontFactory([font] { return font; });
    return label;
}

} // namespace

// --- folder rows ---

void SidebarSourceModel::setValues(const QList<InventorySource>& sources, const std::optional<QUuid>& sourceID,
                                   const std::optional<QUuid>& scanningID, const QHash<QUuid, QString>& monitorErrors,
                                   const QHash<QUuid, QString>& sourceErrors) {
    // Rows count as the same when the ids match in number and order. Then a change of state or
    // counts is announced as changed data, which keeps the current row and the scroll position; a
    // reset would drop the current row. [A, B] to [A, B] with new counts is an update, [A, B] to
    // [B, A] a reset.
    bool sameRows = sources.size() == m_sources.size();
    for (qsizetype i = 0; sameRows && i < sources.size(); ++i) {
        sameRows = sources[i].id == m_sources[i].id;
    }
    if (!sameRows) {
        // A view must be told before the rows change, hence the comparison first and the
        // assignments between the begin and end calls.
        beginResetModel();
    }
    m_sources = sources;
    m_sourceID = sourceID;
    m_scanningID = scanningID;
    m_monitorErrors = monitorErrors;
    m_sourceErrors = sourceErrors;
    if (!sameRows) {
        endResetModel();
    } else if (!m_sources.isEmpty()) {
        // Covers the first to the last row and names no roles, which means that all of them may
        // have changed. An empty list has no last row, so it is skipped above.
        emit dataChanged(index(0), index(int(m_sources.size()) - 1));
    }
}

std::optional<int> SidebarSourceModel::rowOf(const std::optional<QUuid>& id) const {
    // The id is part of the loop condition: without one the loop does not run and the result is
    // empty, as for an unknown id.
    for (qsizetype i = 0; id && i < m_sources.size(); ++i) {
        if (m_sources[i].id == *id) {
            return int(i);
        }
    }
    return std::nullopt;
}

int SidebarSourceModel::rowCount(const QModelIndex& parent) const {
    // A flat list has no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(m_sources.size());
}

QVariant SidebarSourceModel::data(const QModelIndex& index, int role) const {
    // Guards against an index kept from a longer list.
    if (!index.isValid() || index.row() >= m_sources.size()) {
        return {};
    }
    const InventorySource& source = m_sources[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return InventoryOverview::folderName(source.directory);
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        // A watching error says more than a reading error, and either more than the path.
        if (const auto error = m_monitorErrors.constFind(source.id); error != m_monitorErrors.constEnd()) {
            return *error;
        }
        if (const auto error = m_sourceErrors.constFind(source.id); error != m_sourceErrors.constEnd()) {
            return *error;
        }
        return source.directory;
    case IdRole:
        return source.id;
    case WarningRole:
        return m_monitorErrors.contains(source.id) || m_sourceErrors.contains(source.id);
    case ScanningRole:
        // An empty optional never equals an id, so with no scan running every row gives false;
        // CurrentRole works the same way.
        return m_scanningID == source.id;
    case CountRole:
        // A folder without a snapshot gives an invalid value and the delegate draws nothing,
        // whereas a snapshot with no entries still shows its count of zero.
        return source.snapshot ? QVariant(Formatting::count(source.snapshot->entries().size())) : QVariant();
    case CurrentRole:
        return m_sourceID == source.id;
    default:
        return {};
    }
}

QSize SidebarSourceDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Height is the same for every row, which the list relies on through setUniformItemSizes.
    return QSize(option.rect.width(), kRowHeight);
}

void SidebarSourceDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // The painter is shared by all rows, so font, pen and render hint are put back by the restore
    // at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The highlight comes from the model's source and not from the view's selection, which is
    // switched off. It therefore stays right even when keyboard focus is elsewhere.
    const bool current = index.data(SidebarSourceModel::CurrentRole).toBool();
    const QRectF row = QRectF(option.rect).adjusted(kListInset, 1, -kListInset, -1);
    if (current) {
        KitPainting::fill(*painter, row, kRowRadius, InventoryAppearance::activeFill.color());
    } else if (option.state.testFlag(QStyle::State_MouseOver)) {
        KitPainting::fill(*painter, row, kRowRadius, InventoryAppearance::hoverFill.color());
    }
    const QRectF content = row.adjusted(kRowPaddingX, 0, -kRowPaddingX, 0);
    const qreal side = SymbolTable::sideForFontSize(13);
    const QRectF icon(content.left(), content.center().y() - side / 2, side, side);
    if (index.data(SidebarSourceModel::WarningRole).toBool()) {
        SymbolTable::paint(*painter, icon, QStringLiteral("exclamationmark.triangle.fill"),
                           InventoryAppearance::warning.color());
    } else {
        SymbolTable::paint(*painter, icon, QStringLiteral("folder.fill"), InventoryAppearance::accent.color());
    }

    // The right-hand part is laid out first, and trailing then marks where the name has to end. In
    // a list 240 wide the content runs from 16 to 224; a spinner takes 212 to 224 and leaves the
    // name the space up to 224 - 16 = 208.
    qreal trailing = content.right();
    if (index.data(SidebarSourceModel::ScanningRole).toBool()) {
        const qreal spinner = 12;
        InventorySpinner::paint(*painter,
                                QRectF(trailing - spinner, content.center().y() - spinner / 2, spinner, spinner),
                                m_step);
        // Spinner and count exclude each other: a folder being scanned shows no number, even if it
        // has one from before.
        trailing -= spinner + 4;
    } else if (const QVariant count = index.data(SidebarSourceModel::CountRole); count.isValid()) {
        const QFont font = countFont();
        const QString text = count.toString();
        const qreal width = QFontMetricsF(font).horizontalAdvance(text);
        painter->setFont(font);
        painter->setPen(InventoryAppearance::secondary.color());
        painter->drawText(QRectF(trailing - width, content.top(), width, content.height()),
                          Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, text);
        trailing -= width + 4;
    }
    const QFont font = current ? TextStyles::font(TextStyle::body, QFont::Medium) : rowFont();
    const qreal left = icon.right() + 8;
    // In a very narrow column the icon can reach past trailing; the width then stops at 0 instead
    // of turning negative.
    const qreal width = std::max<qreal>(0, trailing - left);
    painter->setFont(font);
    painter->setPen(InventoryAppearance::primary.color());
    painter->drawText(QRectF(left, content.top(), width, content.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetricsF(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, width));
    painter->restore();
}

// --- the column ---

FolderSidebar::FolderSidebar(InventoryModel& model, BrowserWindow window, QWidget* parent)
    : QWidget(parent), m_model(model), m_window(std::move(window)) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(44);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 12, 0);
    headerRow->addWidget(caption(QStringLiteral("扫描目录"), captionFont(), header));
    headerRow->addStretch(1);
    m_addFolder = new KitButton(QStringLiteral("选取目录…"), QStringLiteral("plus"), KitButton::Style::borderless,
                                KitButton::ControlSize::regular, header);
    m_addFolder->setObjectName(kAddFolderName);
    m_addFolder->setSymbolOnly(true);
    m_addFolder->setToolTip(WindowKeys::withKey(QStringLiteral("添加扫描目录"), WindowKeys::addFolder()));
    connect(m_addFolder, &QAbstractButton::clicked, this, [this] { m_window.chooseDirectory(); });
    headerRow->addWidget(m_addFolder);
    m_column->addWidget(header);

    m_rows = new SidebarSourceModel(this);
    m_delegate = new SidebarSourceDelegate(this);
    m_list = new QListView(this);
    m_list->setObjectName(kListName);
    m_list->setAccessibleName(QStringLiteral("扫描目录"));
    m_list->setModel(m_rows);
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    // Without a selection the view still has a current index, which the arrow keys move; that is
    // what the currentChanged connection below listens to.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // List and viewport leave their background unpainted so that the panel colour from
    // paintEvent() shows through.
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setContextMenuPolicy(Qt::DefaultContextMenu);
    // Two filters are needed because mouse context menus arrive at the viewport and key presses at
    // the list itself; eventFilter() tells them apart by the watched object.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    connect(m_list, &QListView::clicked, this, &FolderSidebar::choose);
    // setModel() creates the selection model, so this connection must come after it. A mouse click
    // can reach choose() twice, through here and through clicked, and the second call finds the id
    // already set.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                if (!m_following) {
                    choose(index);
                }
            });
    m_column->addWidget(m_list, 1);

    auto* inset = new QWidget(this);
    auto* insetRow = new QHBoxLayout(inset);
    insetRow->setContentsMargins(12, 0, 12, 0);
    insetRow->addWidget(new KitDivider(Qt::Horizontal, inset));
    m_column->addWidget(inset);

    auto* tools = new QWidget(this);
    auto* toolColumn = new QVBoxLayout(tools);
    toolColumn->setContentsMargins(8, 8, 8, 8);
    toolColumn->setSpacing(2);
    auto* toolsCaption = caption(QStringLiteral("目录工具"), TextStyles::font(TextStyle::caption, QFont::DemiBold), tools);
    toolsCaption->setContentsMargins(8, 5, 8, 5);
    toolColumn->addWidget(toolsCaption);
    // Adds one button below the last and registers it in m_tools, where tool() looks it up by its
    // object name. The name passed here must therefore be the constant that refresh() asks for.
    const auto addTool = [&](const QString& name, const QString& title, const QString& icon, const KitColor& tint,
                             std::function<void()> action) {
        auto* button = new SidebarToolButton(title, icon, tint, std::nullopt, tools);
        button->setObjectName(name);
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        toolColumn->addWidget(button);
        m_tools.append(button);
    };
    addTool(kLargeFilesName, QStringLiteral("大文件 (≥100 MB)"), QStringLiteral("doc.text.magnifyingglass"),
            InventoryAppearance::warning, [this] { m_window.showLargeFiles(); });
    addTool(kRecentFilesName, QStringLiteral("近 7 天修改"), QStringLiteral("clock"), InventoryAppearance::accent,
            [this] { m_window.showRecentFiles(); });
    // This tool and the two after it set a flag in the window's state and open nothing themselves;
    // the two above call a function of the window instead.
    addTool(kArchiveName, QStringLiteral("整理与归档"), QStringLiteral("archivebox"), InventoryAppearance::accent,
            [this] { m_window.change([](WindowState& state) { state.showsArchive = true; }); });
    addTool(kChangesName, QStringLiteral("最近文件变化"), QStringLiteral("clock.arrow.circlepath"),
            InventoryAppearance::info, [this] { m_window.change([](WindowState& state) { state.showsChanges = true; }); });
    addTool(kDiskAnalysisName, QStringLiteral("磁盘分析"), QStringLiteral("chart.bar.xaxis"), InventoryAppearance::teal,
            [this] { m_window.change([](WindowState& state) { state.showsDiskAnalysis = true; }); });
    m_column->addWidget(tools);

    // The collection dock comes with the collections; until then the column ends with the tools.
    m_dockSlot = new QWidget(this);
    m_dockSlot->setObjectName(kDockName);
    auto* dock = new QVBoxLayout(m_dockSlot);
    dock->setContentsMargins(0, 0, 0, 0);
    dock->setSpacing(0);
    m_dockSlot->hide();
    m_column->addWidget(m_dockSlot);

    // Needs the list, its model and all five tool buttons in place, since it touches each of them.
    refresh();
}

// Gives null for an unknown name. refresh() uses the result without a test, so the names it asks
// for must all have been added in the constructor.
SidebarToolButton* FolderSidebar::tool(const QString& name) const {
    for (SidebarToolButton* button : m_tools) {
        if (button->objectName() == name) {
            return button;
        }
    }
    return nullptr;
}

// Adds a divider and the dock and makes the slot visible; the layout puts the dock under the slot
// as its parent. Nothing is taken out first, so a second call would add a second dock below the
// first.
void FolderSidebar::setCollectionDock(QWidget* dock) {
    auto* column = static_cast<QVBoxLayout*>(m_dockSlot->layout());
    column->addWidget(new KitDivider(Qt::Horizontal, m_dockSlot));
    column->addWidget(dock);
    m_dockSlot->show();
}

void FolderSidebar::refresh() {
    // Without a store no folder can be added.
    m_addFolder->setEnabled(m_model.store() != nullptr);
    m_rows->setValues(m_model.sources(), m_model.sourceID(), m_model.scanningID(), m_model.monitorErrors(),
                      m_model.sourceErrors());
    {
        // Moving the current index emits currentChanged, which would otherwise call choose() as if
        // the user had picked the row.
        m_following = true;
        const std::optional<int> row = m_rows->rowOf(m_model.sourceID());
        // NoUpdate moves the current index and leaves the selection alone. If the model has no
        // source, or one that is not listed, the invalid index clears the current row.
        m_list->selectionModel()->setCurrentIndex(row ? m_rows->index(*row) : QModelIndex(),
                                                  QItemSelectionModel::NoUpdate);
        m_following = false;
    }
    const bool scanning = m_model.scanningID().has_value();
    // Started only when idle: a restart at each refresh would begin the interval again, and
    // frequent refreshes during a scan could hold the spinner still.
    if (scanning && !m_spinner.isActive()) {
        m_spinner.start(InventorySpinner::kIntervalMs, this);
    } else if (!scanning) {
        m_spinner.stop();
    }

    const bool snapshot = m_model.inventory().has_value();
    const std::optional<InventorySource> source = m_model.source();
    const auto sheet = [this](const char* name) { return m_window.sheetAvailable(QString::fromLatin1(name)); };
    // The missing sheet is handled first and wins over the enabled value. Otherwise the tool tip
    // is emptied, so that a text set while the sheet was unavailable does not stay on the button.
    const auto setState = [](SidebarToolButton* button, bool built, bool enabled) {
        if (!built) {
            markNotYetAvailable(button);
            return;
        }
        button->setToolTip(QString());
        button->setEnabled(enabled);
    };
    // These two go through functions of the window and not through a sheet, so they count as built
    // and depend on the snapshot alone.
    setState(tool(kLargeFilesName), true, snapshot);
    setState(tool(kRecentFilesName), true, snapshot);
    setState(tool(kArchiveName), sheet("showsArchive"), snapshot && !m_model.searching());
    // Asks for a finished scan of the chosen source rather than for a loaded inventory, unlike the
    // other tools.
    setState(tool(kChangesName), sheet("showsChanges"), source && source->scannedAt);
    setState(tool(kDiskAnalysisName), sheet("showsDiskAnalysis"), snapshot);
    // No source, no list of changes and an empty list all give 0 and so no badge; three changes
    // give the badge "3".
    const qsizetype changes = source && source->changes ? source->changes->size() : 0;
    tool(kChangesName)->setBadge(changes > 0 ? std::optional<QString>(QString::number(changes)) : std::nullopt);
}

void FolderSidebar::choose(const QModelIndex& index) {
    if (!index.isValid()) {
        return;
    }
    const QUuid id = index.data(SidebarSourceModel::IdRole).toUuid();
    // Choosing the folder that is already open does nothing, so a repeated click does not set the
    // source again.
    if (m_model.sourceID() != id) {
        m_model.setSourceID(id);
    }
}

QMenu* FolderSidebar::contextMenu(int row) {
    // A press on the empty part of the list arrives as row -1 and gets no menu.
    if (row < 0 || row >= m_rows->sources().size()) {
        return nullptr;
    }
    // A copy, because the rows may be replaced while the menu is open. The actions keep the id or
    // this copy and not the row number, which could by then mean another folder.
    const InventorySource source = m_rows->sources()[row];
    auto* menu = new QMenu(this);
    menu->setAccessibleName(QStringLiteral("扫描目录菜单"));
    QAction* rescan = menu->addAction(
        SymbolTable::icon(QStringLiteral("arrow.clockwise"), InventoryAppearance::primary.color()),
        QStringLiteral("重新扫描"));
    rescan->setObjectName(kRescanEntry);
    connect(rescan, &QAction::triggered, this, [this, id = source.id] { m_model.startScan(id); });

    QAction* documents = menu->addAction(QStringLiteral("索引文档正文"));
    documents->setObjectName(kDocumentSearchEntry);
    documents->setCheckable(true);
    // The switch as the model has it now, not as the row was drawn.
    bool on = false;
    for (const InventorySource& current : m_model.sources()) {
        if (current.id == source.id) {
            on = current.documentSearchEnabled() == true;
        }
    }
    // Set before the connection is made: toggled also fires for setChecked, and in the other order
    // merely opening the menu would write to the model.
    documents->setChecked(on);
    connect(documents, &QAction::toggled, this,
            [this, id = source.id](bool enabled) { m_model.setDocumentSearch(enabled, id); });

    menu->addSeparator();
    QAction* remove = menu->addAction(
        SymbolTable::icon(QStringLiteral("minus.circle"), InventoryAppearance::danger.color()),
        QStringLiteral("移除目录…"));
    remove->setObjectName(kRemoveEntry);
    // Hands the source to the window's state as a request for removal; the folder is not removed
    // here.
    connect(remove, &QAction::triggered, this,
            [this, source] { m_window.change([&source](WindowState& state) { state.removal = source; }); });
    return menu;
}

bool FolderSidebar::eventFilter(QObject* watched, QEvent* event) {
    // The position is in the viewport's coordinates, as indexAt() expects. The event counts as
    // handled even when there is no row under it, so it goes no further.
    if (watched == m_list->viewport() && event->type() == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        if (QMenu* menu = contextMenu(m_list->indexAt(menuEvent->pos()).row())) {
            // The menu is shown without blocking and belongs to no variable afterwards, so it
            // deletes itself when closed.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(menuEvent->globalPos());
        }
        return true;
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Activates the current row from the keyboard. Without a current row the keys pass on to
        // the list's usual handling.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
            m_list->currentIndex().isValid()) {
            choose(m_list->currentIndex());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FolderSidebar::timerEvent(QTimerEvent* event) {
    // Timers of the base class arrive here as well and must be passed on.
    if (event->timerId() != m_spinner.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // Counts from 0 to kSteps - 1 and starts over. The delegate holds its own copy of the step, so
    // it is set before the repaint that uses it.
    m_step = (m_step + 1) % InventorySpinner::kSteps;
    m_delegate->setSpinnerStep(m_step);
    m_list->viewport()->update();
}

void FolderSidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), InventoryAppearance::panel.color());
}

} // namespace veldmark
