#include "KitGallery.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryCard.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryFileGlyph.h"
#include "app/kit/InventoryFilterChip.h"
#include "app/kit/InventoryIconBadge.h"
#include "app/kit/InventoryKeycap.h"
#include "app/kit/InventoryMetricItem.h"
#include "app/kit/InventoryPathRow.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/InventoryStepProgress.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"

#include "app/kit/KitButton.h"
#include "app/kit/KitSegmentedControl.h"
#include "app/kit/KitStyle.h"
#include "support/TourRun.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <memory>

namespace veldmark::screenshots {

namespace {

using IA = KitColor::Role;

KitLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new KitLabel(parent);
    label->setFontFactory([] { return TextStyles::font(TextStyle::headline); });
    label->setColor(InventoryAppearance::secondary);
    label->setFullText(text);
    return label;
}

KitLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new KitLabel(parent);
    label->setFontFactory([] { return TextStyles::font(TextStyle::caption2); });
    label->setColor(InventoryAppearance::secondary);
    label->setFullText(text);
    return label;
}

// A row of widgets, left-aligned.
QHBoxLayout* row(QVBoxLayout* into, int spacing = 12) {
    auto* layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    into->addLayout(layout);
    return layout;
}

void finish(QHBoxLayout* layout) {
    layout->addStretch(1);
}

// A page in the window colour of the current appearance.
class Page : public QWidget {
public:
    Page() { setAttribute(Qt::WA_StyledBackground, false); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), InventoryAppearance::canvas.color());
    }
};

// --- the controls in their states ---

enum class State { normal, hover, focus, pressed, checked, disabled };
constexpr State kStates[] = {State::normal, State::hover, State::focus, State::pressed, State::checked,
                             State::disabled};

QString stateTitle(State state) {
    switch (state) {
    case State::normal: return QStringLiteral("正常");
    case State::hover: return QStringLiteral("悬停");
    case State::focus: return QStringLiteral("键盘焦点");
    case State::pressed: return QStringLiteral("按下");
    case State::checked: return QStringLiteral("选中");
    case State::disabled: return QStringLiteral("停用");
    }
    return {};
}

// One control of the page: how it is made, which of the states apply, and the widget a state acts on (the
// control itself, or a part of it: a segment, the handle's place).
struct Control {
    QString name;
    std::function<QWidget*(QWidget* parent)> make;
    QList<State> states;
    // Where the pointer rests for hover (the centre when empty).
    std::function<QPoint(QWidget*)> pointer = {};
};

// The pointer resting over `target` at `at`, as the desktop reports it.
void hover(QWidget* target, QPoint point) {
    target->setAttribute(Qt::WA_UnderMouse, true);
    const QPointF at(point);
    const QPointF global = target->mapToGlobal(at);
    QEnterEvent enter{at, at, global};
    QApplication::sendEvent(target, &enter);
    QHoverEvent entering{QEvent::HoverEnter, at, global, QPointF(-1, -1)};
    QApplication::sendEvent(target, &entering);
    QHoverEvent moving{QEvent::HoverMove, at, global, at};
    QApplication::sendEvent(target, &moving);
    QMouseEvent move{QEvent::MouseMove, at, at, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier};
    QApplication::sendEvent(target, &move);
}

// The part of `control` a state acts on: a segmented control's second segment, else the control.
QWidget* actedOn(QWidget* control) {
    if (auto* segmented = qobject_cast<KitSegmentedControl*>(control)) {
        return segmented->segment(1);
    }
    return control;
}

void apply(QWidget* stage, QWidget* control, State state, const Control& kind) {
    QWidget* target = actedOn(control);
    switch (state) {
    case State::normal: break;
    case State::hover: {
        const QPoint at = kind.pointer ? kind.pointer(target) : target->rect().center();
        hover(target, at);
        if (auto* menu = qobject_cast<QMenu*>(control)) {
            menu->setActiveAction(menu->actions().value(1));
        }
        break;
    }
    case State::focus:
        stage->setAttribute(Qt::WA_KeyboardFocusChange);
        target->setFocus(Qt::TabFocusReason);
        break;
    case State::pressed:
        if (auto* button = qobject_cast<QAbstractButton*>(target)) {
            button->setDown(true);
        } else if (auto* slider = qobject_cast<QAbstractSlider*>(target)) {
            hover(target, kind.pointer ? kind.pointer(target) : target->rect().center());
            slider->setSliderDown(true);
        }
        break;
    case State::checked:
        if (auto* segmented = qobject_cast<KitSegmentedControl*>(control)) {
            segmented->setCurrentIndex(1);
        } else if (auto* tabs = qobject_cast<QTabBar*>(control)) {
            tabs->setCurrentIndex(1);
        } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
            group->setChecked(true);
        } else if (auto* menu = qobject_cast<QMenu*>(control)) {
            menu->actions().first()->setChecked(true);
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            button->setCheckable(true);
            button->setChecked(true);
        }
        break;
    case State::disabled: control->setEnabled(false); break;
    }
}

// The picture of `kind` in `state`: made on a stage of its own (one focus per window), put in the state and
// drawn with a little room around it for its focus ring.
QPixmap shoot(const Control& kind, State state) {
    auto stage = std::make_unique<Page>();
    auto* room = new QHBoxLayout(stage.get());
    room->setContentsMargins(6, 6, 6, 6);
    QWidget* control = kind.make(stage.get());
    room->addWidget(control);
    stage->adjustSize();
    // Away from the pointer, which rests in the screen's corner.
    stage->move(400, 400);
    stage->show();
    stage->activateWindow();
    QApplication::setActiveWindow(stage.get());
    tour::settle(20);
    // The window gave its one control the focus; only the focus state keeps it.
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    apply(stage.get(), control, state, kind);
    tour::settle(20);
    QPixmap picture = stage->grab();
    // A menu and a tooltip are windows of their own: their picture is theirs.
    if (auto* menu = qobject_cast<QMenu*>(control)) {
        picture = menu->grab();
    }
    return picture;
}

class Picture : public QWidget {
public:
    Picture(QPixmap pixmap, QWidget* parent) : QWidget(parent), m_pixmap(std::move(pixmap)) {
        setFixedSize(m_pixmap.deviceIndependentSize().toSize());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_pixmap);
    }

private:
    QPixmap m_pixmap;
};

// A tooltip as the style draws one: its panel and its text in the tooltip colours.
class TipSample : public QLabel {
public:
    TipSample(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setPalette(QToolTip::palette());
        setForegroundRole(QPalette::ToolTipText);
        setContentsMargins(8, 4, 8, 4);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        QStyleOptionFrame option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_PanelTipLabel, &option, &painter, this);
        painter.end();
        QLabel::paintEvent(event);
    }
};

QList<Control> controls() {
    const QList<State> all{State::normal, State::hover,   State::focus,
                           State::pressed, State::checked, State::disabled};
    const QList<State> unpressed{State::normal, State::hover, State::focus, State::checked, State::disabled};
    const QList<State> field{State::normal, State::hover, State::focus, State::disabled};
    const auto push = [](const QString& title, std::optional<KitStyle::ButtonRole> role, bool flat) {
        return [=](QWidget* parent) -> QWidget* {
            auto* button = new QPushButton(title, parent);
            button->setFlat(flat);
            if (role) {
                KitStyle::setButtonRole(button, *role);
            }
            return button;
        };
    };
    const auto kit = [](const QString& title, KitButton::Style style, bool destructive) {
        return [=](QWidget* parent) -> QWidget* {
            auto* button = new KitButton(title, QStringLiteral("arrow.clockwise"), style,
                                         KitButton::ControlSize::regular, parent);
            button->setDestructive(destructive);
            return button;
        };
    };
    const auto tool = [](bool raised) {
        return [=](QWidget* parent) -> QWidget* {
            auto* button = new QToolButton(parent);
            button->setText(QStringLiteral("工具"));
            button->setIcon(SymbolTable::icon(QStringLiteral("gearshape"), InventoryAppearance::primary.color(), 16));
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setAutoRaise(raised);
            return button;
        };
    };
    const auto handle = [](QWidget* widget) {
        auto* slider = static_cast<QAbstractSlider*>(widget);
        const qreal at = qreal(slider->value() - slider->minimum()) / std::max(1, slider->maximum() - slider->minimum());
        return slider->orientation() == Qt::Horizontal ? QPoint(int(widget->width() * (0.1 + 0.8 * at)), widget->height() / 2)
                                                       : QPoint(widget->width() / 2, int(widget->height() * (0.1 + 0.8 * at)));
    };
    return {
        {QStringLiteral("按钮 · 带边框"), push(QStringLiteral("刷新"), std::nullopt, false), all},
        {QStringLiteral("按钮 · 无边框"), push(QStringLiteral("API 设置"), std::nullopt, true), all},
        {QStringLiteral("按钮 · 主要"), push(QStringLiteral("开始扫描"), KitStyle::ButtonRole::prominent, false), all},
        {QStringLiteral("按钮 · 危险"), push(QStringLiteral("移到回收站"), KitStyle::ButtonRole::destructive, false), all},
        {QStringLiteral("KitButton · 带边框"), kit(QStringLiteral("刷新"), KitButton::Style::bordered, false), all},
        {QStringLiteral("KitButton · 无边框"), kit(QStringLiteral("选择配置目录…"), KitButton::Style::borderless, false), all},
        {QStringLiteral("KitButton · 主要"), kit(QStringLiteral("确认写入"), KitButton::Style::prominent, false), all},
        {QStringLiteral("KitButton · 危险"), kit(QStringLiteral("卸载应用"), KitButton::Style::bordered, true), all},
        {QStringLiteral("工具按钮 · 带边框"), tool(false), all},
        {QStringLiteral("工具按钮 · 无边框"), tool(true), all},
        {QStringLiteral("文本框"),
         [](QWidget* parent) -> QWidget* {
             auto* edit = new QLineEdit(parent);
             edit->setPlaceholderText(QStringLiteral("例如 EDITOR"));
             edit->setFixedWidth(150);
             return edit;
         },
         field},
        {QStringLiteral("下拉框"),
         [](QWidget* parent) -> QWidget* {
             auto* combo = new QComboBox(parent);
             combo->addItems({QStringLiteral("按名称"), QStringLiteral("按大小")});
             return combo;
         },
         field},
        {QStringLiteral("复选框"), [](QWidget* parent) -> QWidget* { return new QCheckBox(QStringLiteral("包含隐藏文件"), parent); }, all},
        {QStringLiteral("单选按钮"), [](QWidget* parent) -> QWidget* { return new QRadioButton(QStringLiteral("仅本用户"), parent); }, all},
        {QStringLiteral("开关"), [](QWidget* parent) -> QWidget* { return new KitSwitch(QStringLiteral("索引文档正文"), KitButton::ControlSize::regular, parent); }, all},
        {QStringLiteral("分段控件"),
         [](QWidget* parent) -> QWidget* {
             auto* segmented = new KitSegmentedControl(QStringLiteral("视图"), KitButton::ControlSize::regular, parent);
             for (const QString& title : {QStringLiteral("列表"), QStringLiteral("图库"), QStringLiteral("时间线")}) {
                 segmented->addSegment(title);
             }
             segmented->setCurrentIndex(0);
             return segmented;
         },
         all},
        {QStringLiteral("标签页"),
         [](QWidget* parent) -> QWidget* {
             auto* tabs = new QTabBar(parent);
             for (const QString& title : {QStringLiteral("概览"), QStringLiteral("文件"), QStringLiteral("历史")}) {
                 tabs->addTab(title);
             }
             return tabs;
         },
         unpressed, [](QWidget* widget) { return static_cast<QTabBar*>(widget)->tabRect(1).center(); }},
        {QStringLiteral("滚动条"),
         [](QWidget* parent) -> QWidget* {
             auto* bar = new QScrollBar(Qt::Horizontal, parent);
             bar->setRange(0, 100);
             bar->setPageStep(30);
             bar->setValue(30);
             bar->setFixedWidth(150);
             return bar;
         },
         {State::normal, State::hover, State::pressed, State::disabled}, handle},
        {QStringLiteral("进度条"),
         [](QWidget* parent) -> QWidget* {
             auto* progress = new QProgressBar(parent);
             progress->setValue(42);
             progress->setFixedWidth(150);
             return progress;
         },
         {State::normal, State::disabled}},
        {QStringLiteral("滑块"),
         [](QWidget* parent) -> QWidget* {
             auto* slider = new QSlider(Qt::Horizontal, parent);
             slider->setValue(60);
             slider->setFixedWidth(150);
             return slider;
         },
         {State::normal, State::hover, State::focus, State::pressed, State::disabled}, handle},
        {QStringLiteral("分组框"),
         [](QWidget* parent) -> QWidget* {
             auto* group = new QGroupBox(QStringLiteral("扫描选项"), parent);
             group->setCheckable(true);
             group->setChecked(false);
             auto* inside = new QVBoxLayout(group);
             inside->addWidget(new QCheckBox(QStringLiteral("跟随链接"), group));
             return group;
         },
         {State::normal, State::focus, State::checked, State::disabled}},
        {QStringLiteral("菜单"),
         [](QWidget* parent) -> QWidget* {
             auto* menu = new QMenu(parent);
             QAction* check = menu->addAction(QStringLiteral("显示隐藏文件"));
             check->setCheckable(true);
             menu->addAction(QStringLiteral("在文件管理器中显示"));
             menu->addSeparator();
             menu->addAction(QStringLiteral("移到回收站"))->setEnabled(false);
             menu->hide();
             return menu;
         },
         {State::normal, State::hover, State::checked}},
        {QStringLiteral("工具提示"),
         [](QWidget* parent) -> QWidget* { return new TipSample(QStringLiteral("~/文稿/2024 年度报告.pdf"), parent); },
         {State::normal}},
    };
}

} // namespace

QWidget* makeControlsPage() {
    auto* page = new Page;
    page->setObjectName(QStringLiteral("kitControls"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(8);
    for (int column = 0; column < int(std::size(kStates)); ++column) {
        grid->addWidget(heading(stateTitle(kStates[column]), page), 0, column + 1, Qt::AlignLeft);
    }
    int line = 1;
    for (const Control& kind : controls()) {
        KitLabel* name = caption(kind.name, page);
        name->setElideMode(Qt::ElideNone);
        name->setMinimumWidth(150);
        grid->addWidget(name, line, 0, Qt::AlignLeft | Qt::AlignVCenter);
        for (int column = 0; column < int(std::size(kStates)); ++column) {
            if (kind.states.contains(kStates[column])) {
                grid->addWidget(new Picture(shoot(kind, kStates[column]), page), line, column + 1,
                                Qt::AlignLeft | Qt::AlignVCenter);
            } else {
                grid->addWidget(caption(QStringLiteral("—"), page), line, column + 1, Qt::AlignLeft | Qt::AlignVCenter);
            }
        }
        ++line;
    }
    grid->setColumnStretch(int(std::size(kStates)) + 1, 1);
    page->adjustSize();
    return page;
}

QWidget* makeComponentsPage(const QList<FileEntry>& files) {
    auto* page = new Page;
    page->setObjectName(QStringLiteral("kitComponents"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);

    column->addWidget(heading(QStringLiteral("InventoryIconBadge · 20 / 32 / 46"), page));
    {
        const std::pair<const char*, KitColor> tiles[] = {
            {"folder", InventoryAppearance::accent},     {"archivebox", InventoryAppearance::warning},
            {"terminal", InventoryAppearance::teal},     {"sparkles", InventoryAppearance::purple},
            {"app.dashed", InventoryAppearance::info},   {"arrow.uturn.backward", InventoryAppearance::accent},
            {"power", InventoryAppearance::info},        {"shippingbox", InventoryAppearance::indigo},
            {"trash", InventoryAppearance::danger},      {"checkmark.seal", InventoryAppearance::success},
        };
        for (const qreal size : {20.0, 32.0, 46.0}) {
            auto* badges = row(column, 10);
            for (const auto& [symbol, tint] : tiles) {
                badges->addWidget(new InventoryIconBadge(QString::fromLatin1(symbol), tint, size, page), 0,
                                  Qt::AlignVCenter);
            }
            finish(badges);
        }
    }

    column->addWidget(heading(QStringLiteral("InventoryFileGlyph · 每种文件 (24 / 36)"), page));
    {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(14);
        grid->setVerticalSpacing(6);
        int index = 0;
        for (const FileEntry& file : files) {
            auto* cell = new QWidget(page);
            auto* cellRow = new QHBoxLayout(cell);
            cellRow->setContentsMargins(0, 0, 0, 0);
            cellRow->setSpacing(6);
            cellRow->addWidget(new InventoryFileGlyph(file, 24, cell));
            cellRow->addWidget(new InventoryFileGlyph(file, 36, cell));
            auto* name = new KitLabel(cell);
            name->setFontFactory([] { return TextStyles::font(TextStyle::caption); });
            name->setElideMode(Qt::ElideMiddle);
            name->setFullText(file.name());
            name->setFixedWidth(120);
            cellRow->addWidget(name);
            grid->addWidget(cell, index / 6, index % 6);
            ++index;
        }
        column->addLayout(grid);
    }

    column->addWidget(heading(QStringLiteral("InventoryStatusPill · InventoryKeycap"), page));
    {
        auto* pills = row(column, 8);
        pills->addWidget(new InventoryStatusPill(QStringLiteral("已同步"), QStringLiteral("checkmark.circle.fill"),
                                                 InventoryAppearance::success, page));
        pills->addWidget(new InventoryStatusPill(QStringLiteral("已暂停"), QStringLiteral("pause.fill"),
                                                 InventoryAppearance::warning, page));
        pills->addWidget(new InventoryStatusPill(QStringLiteral("无法访问"),
                                                 QStringLiteral("exclamationmark.triangle.fill"),
                                                 InventoryAppearance::danger, page));
        pills->addWidget(new InventoryStatusPill(QStringLiteral("文档搜索"), std::nullopt, InventoryAppearance::info,
                                                 page));
        pills->addWidget(new InventoryStatusPill(QStringLiteral("敏感路径已自动排除"),
                                                 QStringLiteral("shield.checkered"), InventoryAppearance::teal, page));
        pills->addWidget(new InventoryStatusPill(QStringLiteral("外部卷"), std::nullopt,
                                                 InventoryAppearance::secondary, page));
        pills->addSpacing(20);
        for (const char* key : {"Ctrl+K", "Ctrl+2", "Esc", "Shift+Ctrl+O"}) {
            pills->addWidget(new InventoryKeycap(QString::fromUtf8(key), page), 0, Qt::AlignVCenter);
        }
        finish(pills);
    }

    column->addWidget(heading(QStringLiteral("InventoryFilterChip"), page));
    {
        auto* chips = row(column, 8);
        chips->addWidget(new InventoryFilterChip(QStringLiteral("全部"), std::nullopt, 128, true,
                                                 InventoryAppearance::accent, {}, page));
        chips->addWidget(new InventoryFilterChip(QStringLiteral("文档"), QStringLiteral("doc.text"), 42, false,
                                                 InventoryAppearance::info, {}, page));
        chips->addWidget(new InventoryFilterChip(QStringLiteral("图片"), QStringLiteral("photo"), 0, true,
                                                 InventoryAppearance::purple, {}, page));
        chips->addWidget(new InventoryFilterChip(QStringLiteral("代码"),
                                                 QStringLiteral("chevron.left.forwardslash.chevron.right"),
                                                 std::nullopt, false, InventoryAppearance::indigo, {}, page));
        chips->addWidget(new InventoryFilterChip(QStringLiteral("压缩包"), QStringLiteral("archivebox"), 3, false,
                                                 InventoryAppearance::warning, {}, page));
        finish(chips);
    }

    column->addWidget(heading(QStringLiteral("InventorySearchField · 空 / 有文字 / 聚焦"), page));
    {
        auto* fields = row(column, 12);
        auto* empty = new InventorySearchField(QStringLiteral("搜索文件名或文档内容"), QString(),
                                               QStringLiteral("Ctrl+K"), {}, page);
        auto* filled = new InventorySearchField(QStringLiteral("搜索文件名或文档内容"), QStringLiteral("季度报告"),
                                                QStringLiteral("Ctrl+K"), {}, page);
        auto* focused = new InventorySearchField(QStringLiteral("搜索工具"), QString(), QStringLiteral("Ctrl+K"), {},
                                                 page);
        focused->setObjectName(QStringLiteral("focusedSearch"));
        for (InventorySearchField* field : {empty, filled, focused}) {
            field->setFixedWidth(300);
            fields->addWidget(field);
        }
        finish(fields);
    }

    column->addWidget(heading(QStringLiteral("InventoryMetricItem · InventoryPathRow"), page));
    {
        auto* metrics = row(column, 28);
        qint64 total = 0;
        for (const FileEntry& file : files) {
            total += file.size.value_or(0);
        }
        metrics->addWidget(new InventoryMetricItem(QStringLiteral("文件总数"), QString::number(files.size()),
                                                   InventoryAppearance::primary, page));
        metrics->addWidget(new InventoryMetricItem(QStringLiteral("逻辑大小"), Formatting::fileSize(total),
                                                   InventoryAppearance::accent, page));
        metrics->addWidget(new InventoryMetricItem(QStringLiteral("内存占用"),
                                                   Formatting::memorySize(6'442'450'944), InventoryAppearance::info,
                                                   page));
        metrics->addWidget(new InventoryMetricItem(QStringLiteral("CPU"), Formatting::percent(0.42),
                                                   InventoryAppearance::warning, page));
        metrics->addWidget(new InventoryMetricItem(QStringLiteral("上次扫描"),
                                                   Formatting::dateTime(Date::now()), InventoryAppearance::secondary,
                                                   page));
        finish(metrics);
        if (!files.isEmpty()) {
            auto* paths = new QVBoxLayout;
            paths->setContentsMargins(0, 0, 0, 0);
            paths->setSpacing(10);
            paths->addWidget(new InventoryPathRow(QStringLiteral("文件位置"), files.first().url,
                                                  QStringLiteral("本地"), nullptr, page));
            paths->addWidget(new InventoryPathRow(QStringLiteral("扫描目录"), files.last().url, std::nullopt, nullptr,
                                                  page));
            auto* holder = new QWidget(page);
            holder->setLayout(paths);
            holder->setFixedWidth(560);
            column->addWidget(holder);
        }
    }

    column->addWidget(heading(QStringLiteral("InventorySheetHeader · 空闲 / 处理中"), page));
    {
        auto* idle = new InventorySheetHeader(QStringLiteral("跨目录归档"), QStringLiteral("~/文稿/2024 项目资料"),
                                              QStringLiteral("archivebox"), InventoryAppearance::warning, false,
                                              QStringLiteral("完成"), {}, page);
        idle->addControl(new QPushButton(QStringLiteral("刷新"), idle));
        auto* busy = new InventorySheetHeader(QStringLiteral("DeepSeek 助手"), QStringLiteral("正在整理证据…"),
                                              QStringLiteral("sparkles"), InventoryAppearance::purple, true,
                                              QStringLiteral("关闭"), {}, page);
        auto* plain = new InventorySheetHeader(QStringLiteral("关于与诊断"), std::nullopt, std::nullopt,
                                               InventoryAppearance::accent, false, QStringLiteral("完成"), {}, page);
        for (InventorySheetHeader* header : {idle, busy, plain}) {
            header->setFixedWidth(760);
            column->addWidget(header);
        }
    }

    column->addWidget(heading(QStringLiteral("InventoryStatusBanner · InventoryStepProgress"), page));
    {
        auto* banners = new QVBoxLayout;
        banners->setContentsMargins(0, 0, 0, 0);
        banners->setSpacing(0);
        banners->addWidget(new InventoryStatusBanner(InventoryStatusBanner::Kind::info,
                                                     QStringLiteral("文档搜索开启后，会在后台提取文本。"), {}, page));
        banners->addWidget(new InventoryStatusBanner(InventoryStatusBanner::Kind::success,
                                                     QStringLiteral("已移到回收站：3 个文件。"), [] {}, page));
        banners->addWidget(new InventoryStatusBanner(
            InventoryStatusBanner::Kind::warning,
            QStringLiteral("有 2 个文件在计划后发生了变化，已跳过；其余文件已按计划移动，原目录保持不变。这条提示较长，"
                           "会换行显示，以便完整阅读。"),
            [] {}, page));
        banners->addWidget(new InventoryStatusBanner(InventoryStatusBanner::Kind::error,
                                                     QStringLiteral("无法读取目录“下载”，因为系统拒绝访问该目录。"), {},
                                                     page));
        auto* holder = new QWidget(page);
        holder->setLayout(banners);
        holder->setFixedWidth(760);
        column->addWidget(holder);
        using State = InventoryStepProgress::Step::State;
        column->addWidget(new InventoryStepProgress({{1, QStringLiteral("选择文件"), State::completed},
                                                     {2, QStringLiteral("预览"), State::active},
                                                     {3, QStringLiteral("执行"), State::pending},
                                                     {4, QStringLiteral("核验"), State::failed}},
                                                    page));
    }

    column->addWidget(heading(QStringLiteral("InventoryCard · InventoryEmptyState"), page));
    {
        auto* both = row(column, 20);
        auto* card = new InventoryCard(12, 10, InventoryAppearance::elevated, InventoryAppearance::cardBorder, page);
        card->addContent(new InventoryMetricItem(QStringLiteral("已分配空间"), Formatting::fileSize(52'428'800),
                                                 InventoryAppearance::primary, card));
        card->addContent(caption(QStringLiteral("卡片：内边距 12，圆角 10"), card));
        card->setFixedWidth(260);
        both->addWidget(card, 0, Qt::AlignTop);
        auto* empty = new InventoryEmptyState(QStringLiteral("此目录暂无已扫描文件"), QStringLiteral("doc"),
                                              QStringLiteral("添加扫描目录后，这里会列出它的文件和变化。"),
                                              InventoryAppearance::accent, page);
        empty->addControl(new QPushButton(QStringLiteral("添加扫描目录…"), empty));
        empty->setFixedSize(460, 240);
        both->addWidget(empty);
        finish(both);
    }
    column->addStretch(1);
    page->setFixedWidth(1240);
    page->adjustSize();
    return page;
}

QWidget* makeSymbolsPage() {
    auto* page = new Page;
    page->setObjectName(QStringLiteral("kitSymbols"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    const QList<SymbolTable::Row>& rows = SymbolTable::rows();
    constexpr int kColumns = 6;
    for (int i = 0; i < int(rows.size()); ++i) {
        const SymbolTable::Row& symbolRow = rows.at(i);
        auto* cell = new QWidget(page);
        auto* line = new QHBoxLayout(cell);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        for (const qreal size : {11.0, 14.0, 20.0}) {
            line->addWidget(new KitSymbolView(symbolRow.symbol, InventoryAppearance::primary,
                                              SymbolTable::sideForFontSize(size), cell),
                            0, Qt::AlignVCenter);
        }
        auto* names = new QVBoxLayout;
        names->setSpacing(0);
        names->addWidget(caption(symbolRow.symbol, cell));
        auto* mapped = caption(symbolRow.themeIcon.isEmpty() ? QStringLiteral("(drawn)") : symbolRow.themeIcon, cell);
        if (symbolRow.themeIcon.isEmpty()) {
            mapped->setColor(InventoryAppearance::accent);
        }
        names->addWidget(mapped);
        line->addLayout(names, 1);
        cell->setFixedWidth(200);
        grid->addWidget(cell, i / kColumns, i % kColumns);
    }
    page->adjustSize();
    return page;
}

} // namespace veldmark::screenshots
