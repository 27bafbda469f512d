#include "app/startup/StartupList.h"

#include "app/browser/SheetParts.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryIconBadge.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/kit/ThemeIcon.h"
#include "platform/Workspace.h"

#include <QAbstractListModel>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

namespace veldmark {

namespace {

using Item = StartupInventory::Item;
using State = StartupGroup::State;

constexpr int kInset = 22;
constexpr int kGap = 16;
constexpr int kStateWidth = 100;
constexpr int kControlWidth = 96;
constexpr int kHeaderHeight = 38;
constexpr int kGroupHeight = 64;
constexpr int kIcon = 32;
constexpr int kItemInsetV = 14;
constexpr int kLineGap = 6;

QFont nameFont() {
    return TextStyles::font(TextStyle::callout, QFont::DemiBold);
}
QFont labelFont() {
    return TextStyles::font(TextStyle::callout, QFont::Medium);
}
QFont pathFont() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::caption));
}
QFont captionFont() {
    return TextStyles::font(TextStyle::caption);
}

KitColor stateTint(State state) {
    switch (state) {
    case State::allEnabled: return InventoryAppearance::success;
    case State::partlyEnabled: return InventoryAppearance::warning;
    case State::allDisabled:
    case State::unverified: break;
    }
    return InventoryAppearance::secondary;
}

KitColor itemTint(const std::optional<bool>& enabled) {
    return enabled == true ? InventoryAppearance::success : InventoryAppearance::secondary;
}

QString switchTip(const StartupGroup& group) {
    if (group.state() == State::partlyEnabled) {
        return QStringLiteral("启用全部启动项");
    }
    return group.enabled() ? QStringLiteral("停用启动项") : QStringLiteral("启用启动项");
}

QString itemsName(const StartupGroup& group, bool expanded) {
    return (expanded ? QStringLiteral("收起 ") : QStringLiteral("展开 ")) + group.name + QStringLiteral(" 的 ") +
           QString::number(group.items.size()) + QStringLiteral(" 个启动项");
}

void drawText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const KitColor& color,
              Qt::TextElideMode elide = Qt::ElideRight, Qt::Alignment alignment = Qt::AlignLeft) {
    painter.setFont(font);
    painter.setPen(color.color());
    painter.drawText(rect, alignment | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(text, elide, rect.width()));
}

int lineHeight(const QFont& font) {
    return QFontMetrics(font).height();
}

} // namespace

// --- the path row ---

namespace StartupRows {

int pathRowHeight() {
    return lineHeight(labelFont()) + 3 + lineHeight(pathFont());
}

PathRow pathRow(const QPoint& topLeft, int width) {
    PathRow row;
    const int side = qCeil(SymbolTable::sideForFontSize(12)) + 8;
    const int right = topLeft.x() + width;
    row.reveal = QRect(right - side, topLeft.y() + (pathRowHeight() - side) / 2, side, side);
    row.copy = row.reveal.translated(-side - 4, 0);
    const int textWidth = qMax(0, row.copy.left() - 18 - topLeft.x());
    row.label = QRect(topLeft.x(), topLeft.y(), textWidth, lineHeight(labelFont()));
    row.path = QRect(topLeft.x(), row.label.bottom() + 1 + 3, textWidth, lineHeight(pathFont()));
    return row;
}

void paintPathRow(QPainter& painter, const PathRow& row, const QString& label, const QString& path) {
    drawText(painter, row.label, label, labelFont(), InventoryAppearance::primary);
    drawText(painter, row.path, Formatting::tildePath(path), pathFont(), InventoryAppearance::secondary, Qt::ElideMiddle);
}

KitButton::Look copyLook() {
    return KitCardList::symbolButton(QStringLiteral("复制路径"), QStringLiteral("doc.on.doc"),
                                     InventoryAppearance::secondary, SymbolTable::sideForFontSize(12));
}

KitButton::Look revealLook() {
    return KitCardList::symbolButton(QStringLiteral("在文件管理器中显示"), QStringLiteral("folder"),
                                     InventoryAppearance::secondary, SymbolTable::sideForFontSize(12));
}

void copyPath(const QString& path) {
    QGuiApplication::clipboard()->setText(path);
}

void revealPath(Workspace* workspace, const QString& path) {
    (workspace ? *workspace : Workspace::system()).reveal({path});
}

bool openAutostartFolder(Workspace* workspace, const StartupPlaces& places) {
    const QString autostart = places.userAutostart(places.home);
    const QString folder = QFileInfo(autostart).isDir() ? autostart : QFileInfo(autostart).path();
    return (workspace ? *workspace : Workspace::system()).open(QUrl::fromLocalFile(folder));
}

} // namespace StartupRows

// --- the rows ---

class StartupRowsModel : public QAbstractListModel {
public:
    struct Row {
        qsizetype group = 0;
        qsizetype item = -1; // the group's line itself
    };

    explicit StartupRowsModel(const StartupView& view, QObject* parent) : QAbstractListModel(parent), m_view(view) {}

    void rebuild() {
        beginResetModel();
        m_rows.clear();
        const QList<StartupGroup>& groups = m_view.groups();
        for (qsizetype g = 0; g < groups.size(); ++g) {
            m_rows.append({g, -1});
            if (m_view.state().expanded.contains(groups.at(g).id)) {
                for (qsizetype i = 0; i < groups.at(g).items.size(); ++i) {
                    m_rows.append({g, i});
                }
            }
        }
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    QVariant data(const QModelIndex& index, int role) const override {
        const Row& r = row(index.row());
        // A group named otherwise than its one file: the file name as the detail.
        if (role == Qt::AccessibleDescriptionRole && r.item < 0 && !group(r).application &&
            group(r).items.size() == 1 && group(r).name != group(r).items.first().agent.label) {
            return group(r).items.first().agent.label;
        }
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) {
            return {};
        }
        if (r.item < 0) {
            const StartupGroup& g = group(r);
            return g.name + QStringLiteral(" · ") + StartupRules::stateText(g.state());
        }
        const Item& i = item(r);
        return i.agent.label + QStringLiteral(" · ") + StartupRules::itemStateText(i.enabled);
    }

    const Row& row(int position) const { return m_rows.at(position); }
    const StartupGroup& group(const Row& r) const { return m_view.groups().at(r.group); }
    const Item& item(const Row& r) const { return group(r).items.at(r.item); }
    const StartupView& view() const { return m_view; }

private:
    const StartupView& m_view;
    QList<Row> m_rows;
};

namespace {

// Where a group's and an item's parts lie.
struct GroupGeometry {
    QRect name, state, control, items;
};

GroupGeometry groupGeometry(const QRect& row) {
    const QRect content = row.adjusted(kInset, 0, -kInset, 0);
    GroupGeometry g;
    g.items = QRect(content.right() - kControlWidth + 1, content.top(), kControlWidth, content.height());
    g.control = QRect(g.items.left() - kGap - kControlWidth, content.top(), kControlWidth, content.height());
    g.state = QRect(g.control.left() - kGap - kStateWidth, content.top(), kStateWidth, content.height());
    g.name = QRect(content.left(), content.top(), qMax(0, g.state.left() - kGap - content.left()), content.height());
    return g;
}

struct ItemGeometry {
    QRect label, pill, action, pathLabel, path, copy, reveal, program;
};

KitButton::Look actionLook(const Item& item, bool busy) {
    KitButton::Look look;
    look.title = item.enabled == true ? QStringLiteral("停用…") : QStringLiteral("启用…");
    look.style = KitButton::Style::bordered;
    look.size = KitButton::ControlSize::small;
    look.enabled = !busy;
    return look;
}

ItemGeometry itemGeometry(const QRect& row, const Item& item) {
    const QRect inner = row.adjusted(kInset, 1 + kItemInsetV, -kInset, -kItemInsetV);
    ItemGeometry g;
    const QSize action = KitButton::measure(actionLook(item, false));
    const int first = qMax(lineHeight(labelFont()), action.height());
    int right = inner.right() + 1;
    if (item.canChange) {
        g.action = QRect(right - action.width(), inner.top() + (first - action.height()) / 2, action.width(),
                         action.height());
        right = g.action.left() - 8;
    }
    const QString stateText = StartupRules::itemStateText(item.enabled);
    const QSizeF pill = InventoryStatusPill::measure(stateText, std::nullopt);
    g.pill = QRect(right - qCeil(pill.width()), inner.top() + (first - qCeil(pill.height())) / 2, qCeil(pill.width()),
                   qCeil(pill.height()));
    g.label = QRect(inner.left(), inner.top(), qMax(0, g.pill.left() - 8 - inner.left()), first);

    const int top = inner.top() + first + kLineGap;
    const StartupRows::PathRow path = StartupRows::pathRow(QPoint(inner.left(), top), inner.width());
    g.pathLabel = path.label;
    g.path = path.path;
    g.copy = path.copy;
    g.reveal = path.reveal;
    if (item.agent.program) {
        g.program = QRect(inner.left(), top + StartupRows::pathRowHeight() + kLineGap, inner.width(),
                          lineHeight(captionFont()));
    }
    return g;
}

KitButton::Look itemsLook(const StartupGroup& group, bool expanded) {
    KitButton::Look look;
    look.title = QString::number(group.items.size()) + QStringLiteral(" 项");
    look.trailingSymbol = expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
    look.style = KitButton::Style::borderless;
    look.tint = InventoryAppearance::primary;
    look.font = [] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::body)); };
    return look;
}

QRect itemsRect(const GroupGeometry& g, const StartupGroup& group, bool expanded) {
    const QSize size = KitButton::measure(itemsLook(group, expanded)) + QSize(0, 16 - 8);
    return QRect(g.items.right() + 1 - size.width(), g.items.center().y() - size.height() / 2, size.width(),
                 size.height());
}

QRect switchRect(const GroupGeometry& g) {
    const QSizeF track = KitSwitch::trackSize(KitButton::ControlSize::regular);
    const QRect around(0, 0, qCeil(track.width()) + 8, qCeil(track.height()) + 8);
    return QRect(g.control.center().x() - around.width() / 2, g.control.center().y() - around.height() / 2,
                 around.width(), around.height());
}

} // namespace

class StartupRowDelegate : public KitCardList::Delegate {
public:
    using KitCardList::Delegate::Delegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const auto* model = static_cast<const StartupRowsModel*>(index.model());
        const StartupRowsModel::Row& r = model->row(index.row());
        if (r.item < 0) {
            return {0, kGroupHeight};
        }
        const Item& item = model->item(r);
        const int first = qMax(lineHeight(labelFont()), KitButton::measure(actionLook(item, false)).height());
        int height = 1 + kItemInsetV + first + kLineGap + StartupRows::pathRowHeight() + kItemInsetV;
        if (item.agent.program) {
            height += kLineGap + lineHeight(captionFont());
        }
        return {0, height};
    }

    QList<KitCardList::Button> buttons(const QModelIndex& index) const override {
        const auto* model = static_cast<const StartupRowsModel*>(index.model());
        const StartupRowsModel::Row& r = model->row(index.row());
        const StartupState& state = model->view().state();
        QList<KitCardList::Button> shown;
        if (r.item < 0) {
            const StartupGroup& group = model->group(r);
            KitCardList::Button control;
            control.id = StartupList::kSwitch;
            control.look.style = KitButton::Style::borderless;
            control.look.symbolOnly = true;
            if (group.canChange()) {
                control.accessibleName = QStringLiteral("设置 ") + group.name + QStringLiteral(" 的启动项");
                control.checked = group.enabled();
                control.look.enabled = !state.busy;
            } else {
                control.accessibleName = QStringLiteral("整组设置不可用");
                control.look.enabled = false;
            }
            shown.append(control);
            const bool expanded = state.expanded.contains(group.id);
            shown.append({StartupList::kItems, itemsLook(group, expanded), itemsName(group, expanded), std::nullopt});
            return shown;
        }
        const Item& item = model->item(r);
        if (item.canChange) {
            shown.append({StartupList::kAction, actionLook(item, state.busy), {}, std::nullopt});
        }
        shown.append({StartupList::kCopy, StartupRows::copyLook()});
        shown.append({StartupList::kReveal, StartupRows::revealLook()});
        return shown;
    }

    QList<QRect> buttonRects(const QRect& card, const QModelIndex& index) const override {
        const auto* model = static_cast<const StartupRowsModel*>(index.model());
        const StartupRowsModel::Row& r = model->row(index.row());
        if (r.item < 0) {
            const StartupGroup& group = model->group(r);
            const GroupGeometry g = groupGeometry(card);
            return {switchRect(g), itemsRect(g, group, model->view().state().expanded.contains(group.id))};
        }
        const Item& item = model->item(r);
        const ItemGeometry g = itemGeometry(card, item);
        QList<QRect> rects;
        if (item.canChange) {
            rects.append(g.action);
        }
        rects << g.copy << g.reveal;
        return rects;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const StartupRowsModel*>(index.model());
        const StartupRowsModel::Row& r = model->row(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (r.item < 0) {
            paintGroup(*painter, option, index, model->group(r), r.group % 2 == 1, model->view());
        } else {
            paintItem(*painter, option, index, model->item(r));
        }
        painter->restore();
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !index.isValid()) {
            return KitCardList::Delegate::helpEvent(event, view, option, index);
        }
        const QString tip = tipAt(event->pos(), option.rect, index);
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(event->globalPos(), tip, view);
        }
        return true;
    }

private:
    QString tipAt(const QPoint& point, const QRect& card, const QModelIndex& index) const {
        const auto* model = static_cast<const StartupRowsModel*>(index.model());
        const StartupRowsModel::Row& r = model->row(index.row());
        if (r.item < 0) {
            const StartupGroup& group = model->group(r);
            const GroupGeometry g = groupGeometry(card);
            if (g.control.contains(point)) {
                return group.canChange() ? switchTip(group) : QStringLiteral("展开查看各项可用操作");
            }
            return g.name.contains(point) ? group.name : QString();
        }
        const Item& item = model->item(r);
        const ItemGeometry g = itemGeometry(card, item);
        if (g.label.contains(point)) {
            return item.agent.label;
        }
        if (g.path.contains(point)) {
            return item.agent.configuration;
        }
        if (g.copy.contains(point)) {
            return QStringLiteral("复制路径");
        }
        if (g.reveal.contains(point)) {
            return QStringLiteral("在文件管理器中显示");
        }
        return g.program.contains(point) ? item.agent.program.value_or(QString()) : QString();
    }

    void paintGroup(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                    const StartupGroup& group, bool shaded, const StartupView& view) const {
        if (shaded) {
            painter.fillRect(option.rect, InventoryAppearance::subtleFill.color());
        }
        const GroupGeometry g = groupGeometry(option.rect);
        const QRectF icon(g.name.left(), g.name.center().y() - kIcon / 2.0 + 0.5, kIcon, kIcon);
        const QIcon picture = group.application ? view.applicationIcon(*group.application) : QIcon();
        if (!picture.isNull()) {
            // The list stands on the sheet's canvas; a shaded row lays its fill over it.
            const QColor canvas = InventoryAppearance::canvas.color();
            const QColor behind =
                shaded ? InventoryAppearance::composite(InventoryAppearance::subtleFill.color(), canvas) : canvas;
            const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            ThemeIcon::paint(painter, icon, picture.pixmap(QSize(kIcon, kIcon), ratio), behind);
        } else {
            InventoryIconBadge::paint(painter, icon, QStringLiteral("gearshape"), InventoryAppearance::info);
        }
        drawText(painter, QRectF(icon.right() + 12, g.name.top(), g.name.right() - icon.right() - 12, g.name.height()),
                 group.name, nameFont(), InventoryAppearance::primary, Qt::ElideMiddle);

        const State state = group.state();
        const QString text = StartupRules::stateText(state);
        const QSizeF pill = InventoryStatusPill::measure(text, std::nullopt);
        InventoryStatusPill::paint(painter, QRectF(g.state.left(), g.state.center().y() - pill.height() / 2,
                                                   pill.width(), pill.height()),
                                   text, std::nullopt, stateTint(state));

        paintButtons(painter, option, index);
        if (group.canChange()) {
            const QSizeF track = KitSwitch::trackSize(KitButton::ControlSize::regular);
            const QRectF trackRect(g.control.center().x() - track.width() / 2 + 0.5,
                                   g.control.center().y() - track.height() / 2 + 0.5, track.width(), track.height());
            KitSwitch::paintTrack(painter, trackRect, group.enabled(), !view.state().busy);
        } else {
            drawText(painter, g.control, QStringLiteral("—"), TextStyles::font(TextStyle::body),
                     InventoryAppearance::secondary, Qt::ElideNone, Qt::AlignHCenter);
        }
    }

    void paintItem(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                   const Item& item) const {
        painter.fillRect(option.rect, InventoryAppearance::panel.color());
        painter.fillRect(QRect(option.rect.left(), option.rect.top(), option.rect.width(), 1),
                         InventoryAppearance::hairline.color());
        const ItemGeometry g = itemGeometry(option.rect, item);
        drawText(painter, g.label, item.agent.label, labelFont(), InventoryAppearance::primary);
        InventoryStatusPill::paint(painter, QRectF(g.pill), StartupRules::itemStateText(item.enabled), std::nullopt,
                                   itemTint(item.enabled));
        StartupRows::paintPathRow(painter, {g.pathLabel, g.path, g.copy, g.reveal},
                                  item.isUserAgent ? QStringLiteral("用户配置") : QStringLiteral("系统范围配置"),
                                  item.agent.configuration);
        if (item.agent.program) {
            drawText(painter, g.program, *item.agent.program, captionFont(), InventoryAppearance::secondary,
                     Qt::ElideMiddle);
        }
        paintButtons(painter, option, index);
    }
};

// --- the sort buttons ---

namespace {

class SortButtonItem : public QAccessibleWidget {
public:
    explicit SortButtonItem(StartupSortButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        const auto* button = static_cast<const StartupSortButton*>(widget());
        if (kind == QAccessible::Name) {
            return button->title();
        }
        if (kind == QAccessible::Value) {
            return button->value();
        }
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            static_cast<QAbstractButton*>(widget())->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* sortButtonFactory(const QString& key, QObject* object) {
    if (key == QLatin1String(StartupSortButton::staticMetaObject.className())) {
        if (auto* button = qobject_cast<StartupSortButton*>(object)) {
            return new SortButtonItem(button);
        }
    }
    return nullptr;
}

} // namespace

StartupSortButton::StartupSortButton(const QString& title, QWidget* parent)
    : KitButton(title, std::nullopt, KitButton::Style::borderless, KitButton::ControlSize::small, parent) {
    static const bool installed = [] {
        QAccessible::installFactory(sortButtonFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setTint(InventoryAppearance::secondary);
    setFontFactory([] { return TextStyles::font(TextStyle::caption, QFont::DemiBold); });
}

void StartupSortButton::setDirection(const QString& value, const std::optional<QString>& chevron) {
    m_value = value;
    setTrailingSymbol(chevron);
}

// --- the list ---

StartupList::StartupList(StartupView& view, Workspace* workspace, QWidget* parent)
    : QWidget(parent), m_view(view), m_workspace(workspace) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new KitBackdrop(InventoryAppearance::panel, this);
    header->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kInset - 6, 0, kInset, 0); // the borderless buttons' own padding lines their titles up
    row->setSpacing(kGap);
    m_byName = new StartupSortButton(QStringLiteral("应用程序"), header);
    m_byName->setObjectName(kSortNameName);
    connect(m_byName, &QAbstractButton::clicked, this, [this] { m_view.sortBy(StartupSort::name); });
    row->addWidget(m_byName, 0, Qt::AlignLeft);
    row->addStretch(1);
    m_byState = new StartupSortButton(QStringLiteral("启用状态"), header);
    m_byState->setObjectName(kSortStateName);
    connect(m_byState, &QAbstractButton::clicked, this, [this] { m_view.sortBy(StartupSort::state); });
    auto* stateColumn = new QWidget(header);
    stateColumn->setFixedWidth(kStateWidth + 6);
    auto* stateRow = new QHBoxLayout(stateColumn);
    stateRow->setContentsMargins(0, 0, 0, 0);
    stateRow->addWidget(m_byState, 0, Qt::AlignLeft);
    stateRow->addStretch(1);
    row->addWidget(stateColumn);
    for (const auto& [title, alignment] : {std::pair(QStringLiteral("设置启动项"), Qt::AlignHCenter),
                                           std::pair(QStringLiteral("开机自启项"), Qt::AlignRight)}) {
        KitLabel* label = styledLabel(title, TextStyle::caption, InventoryAppearance::secondary, header, QFont::DemiBold);
        label->setAlignment(alignment | Qt::AlignVCenter);
        label->setFixedWidth(kControlWidth);
        row->addWidget(label);
    }
    column->addWidget(header);
    column->addWidget(divider(this));

    m_rows = new SheetListView(kRowsName, this);
    m_rows->setAccessibleName(QStringLiteral("启动项"));
    m_rows->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_model = new StartupRowsModel(view, m_rows);
    m_rows->setModel(m_model);
    m_rows->setCardDelegate(new StartupRowDelegate(m_rows));
    connect(m_rows, &KitCardList::buttonPressed, this, &StartupList::pressed);
    column->addWidget(m_rows, 1);
    setTabOrder(m_byName, m_byState);
    setTabOrder(m_byState, m_rows);
}

void StartupList::refresh() {
    const StartupState& state = m_view.state();
    for (auto [button, key] : {std::pair(m_byName, StartupSort::name), std::pair(m_byState, StartupSort::state)}) {
        if (state.sort == key) {
            button->setDirection(state.ascending ? QStringLiteral("升序") : QStringLiteral("降序"),
                                 state.ascending ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
        } else {
            button->setDirection(QString(), std::nullopt);
        }
    }
    m_model->rebuild();
}

int StartupList::groupRow(const QString& groupId) const {
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const StartupRowsModel::Row& r = m_model->row(i);
        if (r.item < 0 && m_model->group(r).id == groupId) {
            return i;
        }
    }
    return -1;
}

int StartupList::itemRow(const QString& groupId, const QString& configuration) const {
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const StartupRowsModel::Row& r = m_model->row(i);
        if (r.item >= 0 && m_model->group(r).id == groupId && m_model->item(r).agent.configuration == configuration) {
            return i;
        }
    }
    return -1;
}

std::optional<KitCardList::Button> StartupList::part(int row, const QString& id) const {
    if (row < 0 || row >= m_model->rowCount()) {
        return std::nullopt;
    }
    for (const KitCardList::Button& button : m_rows->cardDelegate()->buttons(m_model->index(row))) {
        if (button.id == id) {
            return button;
        }
    }
    return std::nullopt;
}

QRect StartupList::partRect(int row, const QString& id) const {
    if (row < 0 || row >= m_model->rowCount()) {
        return {};
    }
    const QList<KitCardList::Button> buttons = m_rows->cardDelegate()->buttons(m_model->index(row));
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i).id == id) {
            return m_rows->buttonRect(row, i);
        }
    }
    return {};
}

void StartupList::pressed(const QModelIndex& index, const QString& id) {
    const StartupRowsModel::Row r = m_model->row(index.row());
    const StartupGroup group = m_model->group(r);
    if (r.item < 0) {
        if (id == kItems) {
            m_view.toggleExpanded(group.id);
        } else if (id == kSwitch && group.canChange()) {
            // The switch never moves by itself: it shows the group's state until a new reading says otherwise.
            if (const std::optional<StartupChange> change = StartupRules::switchChange(group, !group.enabled())) {
                m_view.request(*change);
            }
        }
        return;
    }
    const Item item = group.items.at(r.item);
    if (id == kAction) {
        if (const std::optional<StartupChange> change = StartupRules::itemChange(item)) {
            m_view.request(*change);
        }
    } else if (id == kCopy) {
        StartupRows::copyPath(item.agent.configuration);
    } else if (id == kReveal) {
        StartupRows::revealPath(m_workspace, item.agent.configuration);
    }
}

// --- the problems met ---

StartupIssues::StartupIssues(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kInset, 8, kInset, 8);
    column->setSpacing(6);
    m_toggle = new KitButton(QString(), std::nullopt, KitButton::Style::borderless, KitButton::ControlSize::small, this);
    m_toggle->setObjectName(kToggleName);
    m_toggle->setTint(InventoryAppearance::primary);
    connect(m_toggle, &QAbstractButton::clicked, this, [this] { setOpen(!m_open); });
    column->addWidget(m_toggle, 0, Qt::AlignLeft);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setMaximumHeight(110);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_lines = new KitLabel;
    m_lines->setFontFactory([] { return captionFont(); });
    m_lines->setElideMode(Qt::ElideNone);
    m_lines->setSelectable(true);
    m_lines->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lines->setAutoFillBackground(false);
    m_scroll->setWidget(m_lines);
    column->addWidget(m_scroll);
    m_scroll->hide();
    hide();
}

void StartupIssues::setIssues(const QList<ScanIssue>& issues) {
    m_count = issues.size();
    QStringList lines;
    for (const ScanIssue& issue : issues) {
        lines.append(issue.path + QStringLiteral(" · ") + issue.message);
    }
    m_lines->setFullText(lines.join(QLatin1Char('\n')));
    m_toggle->setTitle(QStringLiteral("读取问题（") + QString::number(m_count) + QStringLiteral("）"));
    m_toggle->setTrailingSymbol(m_open ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
    setVisible(m_count > 0);
}

QString StartupIssues::text() const {
    return m_lines->fullText();
}

void StartupIssues::setOpen(bool open) {
    m_open = open;
    m_scroll->setVisible(open);
    m_toggle->setTrailingSymbol(open ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
}

void StartupIssues::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), InventoryAppearance::panel.color());
    painter.fillRect(QRect(0, 0, width(), 1), InventoryAppearance::hairline.color());
}

} // namespace veldmark
