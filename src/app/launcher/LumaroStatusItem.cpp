#include "app/launcher/LumaroStatusItem.h"

#include "app/home/AppIcon.h"
#include "app/home/InventoryOverview.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryKeycap.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/Settings.h"
#include "app/monitor/SystemPulseLoop.h"
#include "app/shell/LauncherController.h"
#include "platform/StatusNotifierHosts.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace veldmark {

namespace {

using Tool = InventoryOverview::Tool;
using Destination = LauncherController::Destination;

// The platform's standard mint, pink and cyan.
const QColor kMint(0, 199, 190);
const QColor kPink(255, 45, 85);
const QColor kCyan(50, 173, 230);
const QColor kMeterPanel = QColor::fromRgbF(0.07f, 0.14f, 0.17f);

template <typename T>
T* passive(T* widget) {
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

KitLabel* label(const QString& text, std::function<QFont()> font, const KitColor& color, QWidget* parent) {
    auto* shown = new KitLabel(parent);
    shown->setFontFactory(std::move(font));
    shown->setColor(color);
    shown->setFullText(text);
    return shown;
}

// A plain button that paints a rounded fill behind whatever its layout holds.
class FilledButton : public QAbstractButton {
public:
    FilledButton(const KitColor& fill, QWidget* parent) : QAbstractButton(parent), m_fill(fill) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_fill.color();
        if (isDown()) {
            fill = fill.darker(110);
        }
        KitPainting::fill(painter, QRectF(rect()), 8, fill);
        if (hasFocus()) {
            KitPainting::strokeInside(painter, QRectF(rect()), 8, InventoryAppearance::accent.opacity(0.5).color(), 2);
        }
    }

private:
    KitColor m_fill;
};

// One pinned tool: its symbol in its tint, its title and a chevron, over the whole width.
class PinnedRow : public QAbstractButton {
public:
    PinnedRow(Tool tool, QWidget* parent) : QAbstractButton(parent), m_tool(tool) {
        setObjectName(QStringLiteral("menu.tool.") + InventoryOverview::rawValue(tool));
        setText(InventoryOverview::title(tool));
        setToolTip(InventoryOverview::subtitle(tool));
        setFixedHeight(28);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() && isEnabled()) {
            KitPainting::fill(painter, QRectF(rect()), 6, InventoryAppearance::hoverFill.color());
        }
        if (!isEnabled()) {
            painter.setOpacity(0.45);
        }
        const qreal side = SymbolTable::sideForFontSize(13);
        SymbolTable::paint(painter, QRectF((22 - side) / 2, (height() - side) / 2, side, side),
                           InventoryOverview::symbol(m_tool), InventoryOverview::tint(m_tool).color());
        painter.setFont(TextStyles::font(TextStyle::body));
        painter.setPen(InventoryAppearance::primary.color());
        painter.drawText(QRectF(30, 0, width() - 50, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        const qreal chevron = SymbolTable::sideForFontSize(10);
        SymbolTable::paint(painter, QRectF(width() - chevron - 4, (height() - chevron) / 2, chevron, chevron),
                           QStringLiteral("chevron.right"), InventoryAppearance::secondary.color());
    }

private:
    Tool m_tool;
};

// The popup window: closes on any click outside it and tells its owner when it has closed.
class Popover : public QWidget {
public:
    Popover() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) {
        setObjectName(QStringLiteral("menu.popover"));
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto* frame = new QVBoxLayout(this);
        frame->setContentsMargins(0, 0, 0, 0);
        frame->setSizeConstraint(QLayout::SetFixedSize);
    }
    std::function<void()> closed;

protected:
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        if (closed) {
            closed();
        }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), InventoryAppearance::panel.color());
        painter.setPen(InventoryAppearance::hairline.color());
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

} // namespace

// --- the popup's content ---

LumaroMenu::LumaroMenu(LauncherController& launcher, std::function<void()> close, std::function<void()> terminate,
                       QWidget* parent)
    : QWidget(parent), m_launcher(launcher), m_close(std::move(close)) {
    setObjectName(QStringLiteral("menu"));
    setFixedWidth(kWidth);
    // Every entry closes the popup before its request goes out.
    const auto send = [this](std::function<void(LauncherController&)> request) {
        return [this, request = std::move(request)] {
            LauncherController& target = m_launcher;
            m_close();
            request(target);
        };
    };
    const auto available = [&launcher](Tool tool) { return launcher.toolAvailable(tool); };

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(14, 14, 14, 14);
    m_column->setSpacing(10);

    // Header.
    auto* header = new QHBoxLayout;
    m_icon = new KitPictureSlot(30, applicationIconPixmap);
    header->addItem(m_icon);
    header->addWidget(label(QStringLiteral("Lumaro"), [] { return TextStyles::sized(17, QFont::Bold); },
                            InventoryAppearance::primary, this));
    header->addStretch(1);
    auto* home = new KitSymbolButton(QStringLiteral("house"), InventoryAppearance::primary, QStringLiteral("首页"),
                                     SymbolTable::sideForFontSize(14), this);
    home->setObjectName(QStringLiteral("menu.home"));
    home->setToolTip(QStringLiteral("打开首页"));
    connect(home, &QAbstractButton::clicked, this, send([](LauncherController& l) { l.show(Destination::Home{}); }));
    header->addWidget(home);
    auto* settings = new KitSymbolButton(QStringLiteral("slider.horizontal.3"), InventoryAppearance::primary,
                                         QStringLiteral("启动器设置"), SymbolTable::sideForFontSize(14), this);
    settings->setObjectName(QStringLiteral("menu.settings"));
    settings->setToolTip(QStringLiteral("启动器设置"));
    connect(settings, &QAbstractButton::clicked, this,
            send([](LauncherController& l) { l.show(Destination::Settings{}); }));
    header->addWidget(settings);
    m_column->addLayout(header);

    // Search entry: a button, nothing is typed here.
    auto* search = new FilledButton(InventoryAppearance::elevated, this);
    search->setObjectName(QStringLiteral("menu.search"));
    search->setAccessibleName(QStringLiteral("全局搜索"));
    auto* searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(10, 10, 10, 10);
    searchRow->setSpacing(6);
    searchRow->addWidget(passive(new KitSymbolView(QStringLiteral("magnifyingglass"), InventoryAppearance::primary,
                                                   SymbolTable::sideForFontSize(13), search)));
    searchRow->addWidget(passive(label(QStringLiteral("全局搜索"), [] { return TextStyles::font(TextStyle::body); },
                                       InventoryAppearance::primary, search)));
    searchRow->addStretch(1);
    m_keycap = passive(new InventoryKeycap(QString(), search));
    searchRow->addWidget(m_keycap);
    m_warning = passive(new KitSymbolView(QStringLiteral("exclamationmark.triangle"), InventoryAppearance::warning,
                                          SymbolTable::sideForFontSize(13), search));
    searchRow->addWidget(m_warning);
    connect(search, &QAbstractButton::clicked, this, send([](LauncherController& l) { l.toggleSearch(); }));
    m_column->addWidget(search);
    refreshSearchMark();
    connect(&launcher, &LauncherController::shortcutChanged, this, &LumaroMenu::refreshSearchMark);
    connect(&launcher, &LauncherController::errorChanged, this, &LumaroMenu::refreshSearchMark);

    // Meters.
    auto* meters = new FilledButton(KitColor(kMeterPanel), this);
    meters->setObjectName(QStringLiteral("menu.meters"));
    meters->setAccessibleName(QStringLiteral("系统监控"));
    auto* meterRow = new QHBoxLayout(meters);
    meterRow->setContentsMargins(12, 12, 12, 12);
    meterRow->setSpacing(12);
    const std::pair<QString, QColor> meterLooks[3] = {
        {QStringLiteral("CPU"), kMint}, {QStringLiteral("内存"), kPink}, {QStringLiteral("磁盘"), kCyan}};
    const auto caption = [] { return TextStyles::font(TextStyle::caption, QFont::Medium); };
    for (int meter = 0; meter < 3; ++meter) {
        auto* lines = new QVBoxLayout;
        lines->setSpacing(7);
        auto* top = new QHBoxLayout;
        top->setSpacing(3);
        top->addWidget(passive(label(meterLooks[meter].first, caption, KitColor(Qt::white), meters)));
        top->addStretch(0);
        m_meterValues[meter] = passive(
            label(QStringLiteral("—"), [caption] { return TextStyles::tabularDigits(caption()); }, KitColor(Qt::white), meters));
        m_meterValues[meter]->setObjectName(QStringLiteral("menu.meter.%1").arg(meter));
        top->addWidget(m_meterValues[meter]);
        lines->addLayout(top);
        auto* bar = passive(new QProgressBar(meters));
        bar->setTextVisible(false);
        bar->setFixedHeight(5);
        QPalette tinted = bar->palette();
        tinted.setColor(QPalette::Highlight, meterLooks[meter].second);
        bar->setPalette(tinted);
        m_meterBars[meter] = bar;
        lines->addWidget(bar);
        meterRow->addLayout(lines, 1);
    }
    if (available(Tool::memory)) {
        meters->setToolTip(QStringLiteral("打开系统监控"));
        connect(meters, &QAbstractButton::clicked, this,
                send([](LauncherController& l) { l.show(Destination::Tool{Tool::memory}); }));
    } else {
        meters->setToolTip(notYetAvailableText());
        meters->setCursor(Qt::ArrowCursor);
    }
    m_column->addWidget(meters);

    m_errors = label(QString(), [] { return TextStyles::font(TextStyle::caption); }, InventoryAppearance::warning, this);
    m_errors->setObjectName(QStringLiteral("menu.errors"));
    m_errors->setElideMode(Qt::ElideNone);
    m_errors->hide();
    m_column->addWidget(m_errors);

    // Quick actions.
    auto* quick = new QHBoxLayout;
    auto* files = new KitButton(QStringLiteral("浏览文件"), QStringLiteral("folder"), KitButton::Style::bordered,
                                KitButton::ControlSize::regular, this);
    files->setObjectName(QStringLiteral("menu.files"));
    connect(files, &QAbstractButton::clicked, this, send([](LauncherController& l) { l.show(Destination::Files{}); }));
    quick->addWidget(files);
    auto* collections = new KitButton(QStringLiteral("文件合集"), QStringLiteral("rectangle.stack"),
                                      KitButton::Style::bordered, KitButton::ControlSize::regular, this);
    collections->setObjectName(QStringLiteral("menu.collections"));
    if (available(Tool::collections)) {
        connect(collections, &QAbstractButton::clicked, this,
                send([](LauncherController& l) { l.show(Destination::Tool{Tool::collections}); }));
    } else {
        markNotYetAvailable(collections);
    }
    quick->addWidget(collections);
    quick->addStretch(1);
    auto* addFolder = new KitSymbolButton(QStringLiteral("folder.badge.plus"), InventoryAppearance::primary,
                                          QStringLiteral("添加扫描目录"), SymbolTable::sideForFontSize(14), this);
    addFolder->setObjectName(QStringLiteral("menu.addFolder"));
    connect(addFolder, &QAbstractButton::clicked, this,
            send([](LauncherController& l) { l.show(Destination::AddFolder{}); }));
    quick->addWidget(addFolder);
    m_column->addLayout(quick);

    // The pinned tools go here, between the quick actions and the footer.
    m_pinnedIndex = m_column->count();
    rebuildPinned();
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == Settings::kPinnedTools) {
            rebuildPinned();
        }
    });

    m_column->addWidget(new KitDivider(Qt::Horizontal, this));
    auto* footer = new QHBoxLayout;
    const auto callout = [] { return TextStyles::font(TextStyle::callout); };
    auto* welcome = new KitButton(QStringLiteral("使用引导"), std::nullopt, KitButton::Style::borderless,
                                  KitButton::ControlSize::regular, this);
    welcome->setObjectName(QStringLiteral("menu.welcome"));
    welcome->setFontFactory(callout);
    connect(welcome, &QAbstractButton::clicked, this,
            send([](LauncherController& l) { l.show(Destination::Welcome{}); }));
    footer->addWidget(welcome);
    footer->addStretch(1);
    auto* quit = new KitButton(QStringLiteral("退出 Lumaro"), std::nullopt, KitButton::Style::borderless,
                               KitButton::ControlSize::regular, this);
    quit->setObjectName(QStringLiteral("menu.quit"));
    quit->setFontFactory(callout);
    connect(quit, &QAbstractButton::clicked, this, [terminate = std::move(terminate)] { terminate(); });
    footer->addWidget(quit);
    m_column->addLayout(footer);

    m_loop = new SystemPulseLoop(this, launcher.pulseClock(), launcher.pulseReaders());
    connect(m_loop, &SystemPulseLoop::readingTaken, this, &LumaroMenu::apply);
    apply(SystemPulseReadings{});
    m_loop->start();
}

LumaroMenu::~LumaroMenu() = default;

void LumaroMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_icon->paint(painter, this, this);
}

void LumaroMenu::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A closed popup takes no more readings, even before its content is gone.
    m_loop->stop();
}

QList<InventoryOverview::Tool> LumaroMenu::pinnedTools(const QString& stored) {
    QList<Tool> tools = InventoryOverview::pinned(stored);
    tools.removeIf([](Tool tool) { return tool == Tool::memory || tool == Tool::collections; });
    return tools;
}

QString LumaroMenu::meterText(int meter) const {
    return m_meterValues[meter]->fullText();
}

bool LumaroMenu::meterHasValue(int meter) const {
    return m_meterBars[meter]->maximum() > 0;
}

QString LumaroMenu::searchMark() const {
    if (!m_warning->isHidden()) {
        return QStringLiteral("warning");
    }
    return m_keycap->isHidden() ? QString() : QStringLiteral("keycap");
}

void LumaroMenu::refreshSearchMark() {
    const bool failed = m_launcher.error().has_value();
    const bool keyed = !failed && m_launcher.shortcut() != LauncherShortcut::disabled;
    m_warning->setVisible(failed);
    m_keycap->setVisible(keyed);
    if (keyed) {
        static_cast<InventoryKeycap*>(m_keycap)->setText(LauncherShortcuts::title(m_launcher.shortcut()));
    }
}

void LumaroMenu::apply(const SystemPulseReadings& readings) {
    m_readings = readings;
    const std::optional<double> values[3] = {
        readings.load, readings.memory ? std::optional<double>(readings.memory->fraction()) : std::nullopt,
        readings.disk ? std::optional<double>(readings.disk->fraction()) : std::nullopt};
    for (int meter = 0; meter < 3; ++meter) {
        m_meterValues[meter]->setFullText(values[meter] ? Formatting::percent(*values[meter]) : QStringLiteral("—"));
        QProgressBar* bar = m_meterBars[meter];
        if (values[meter]) {
            bar->setRange(0, 1000);
            bar->setValue(int(std::lround(std::clamp(*values[meter], 0.0, 1.0) * 1000)));
        } else {
            bar->setRange(0, 0); // indeterminate
        }
    }
    m_errors->setFullText(readings.errors.join(QStringLiteral(" · ")));
    m_errors->setVisible(!readings.errors.isEmpty());
    emit readingTaken();
}

void LumaroMenu::rebuildPinned() {
    delete m_pinnedDivider;
    delete m_pinned;
    m_pinnedDivider = nullptr;
    m_pinned = nullptr;
    const QList<Tool> tools = pinnedTools(Settings::shared().pinnedTools());
    if (tools.isEmpty()) {
        return;
    }
    m_pinnedDivider = new KitDivider(Qt::Horizontal, this);
    m_pinned = new QScrollArea(this);
    m_pinned->setObjectName(QStringLiteral("menu.pinned"));
    m_pinned->setAccessibleName(QStringLiteral("常用工具"));
    m_pinned->setFrameShape(QFrame::NoFrame);
    m_pinned->setWidgetResizable(true);
    m_pinned->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pinned->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pinned->viewport()->setAutoFillBackground(false);
    auto* rows = new QWidget(m_pinned);
    rows->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(rows);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    for (Tool tool : tools) {
        auto* row = new PinnedRow(tool, rows);
        if (m_launcher.toolAvailable(tool)) {
            connect(row, &QAbstractButton::clicked, this, [this, tool] {
                LauncherController& target = m_launcher;
                m_close();
                target.show(Destination::Tool{tool});
            });
        } else {
            markNotYetAvailable(row);
        }
        stack->addWidget(row);
    }
    stack->addStretch(1);
    m_pinned->setWidget(rows);
    m_pinned->setFixedHeight(std::min(30 * int(tools.size()), 180));
    m_column->insertWidget(m_pinnedIndex, m_pinnedDivider);
    m_column->insertWidget(m_pinnedIndex + 1, m_pinned);
}

// --- the tray item ---

namespace {
StatusNotifierHosts& trayHosts();
} // namespace

LumaroStatusItem::LumaroStatusItem(QObject* parent)
    : QObject(parent), m_popover(new Popover), m_terminate([] { QCoreApplication::quit(); }) {
    connect(&trayHosts(), &StatusNotifierHosts::availableChanged, this, [this] {
        followTray(true);
        emit trayAvailabilityChanged();
    });
    static_cast<Popover*>(m_popover)->closed = [this] {
        if (!m_closing) {
            m_closedOutside.start();
        }
        // Nothing survives from one opening to the next.
        if (LumaroMenu* content = menu()) {
            content->hide();
            content->deleteLater();
            content->setParent(nullptr);
        }
    };
}

LumaroStatusItem::~LumaroStatusItem() {
    delete m_popover;
}

LumaroMenu* LumaroStatusItem::menu() const {
    return m_popover->findChild<LumaroMenu*>(QString(), Qt::FindDirectChildrenOnly);
}

namespace {

std::optional<bool>& trayOverride() {
    static std::optional<bool> value;
    return value;
}

StatusNotifierHosts*& chosenHosts() {
    static StatusNotifierHosts* hosts = nullptr;
    return hosts;
}

StatusNotifierHosts& trayHosts() {
    StatusNotifierHosts* chosen = chosenHosts();
    return chosen ? *chosen : StatusNotifierHosts::session();
}

} // namespace

bool LumaroStatusItem::trayAvailable() {
    if (const std::optional<bool>& chosen = trayOverride()) {
        return *chosen;
    }
    const StatusNotifierHosts& hosts = trayHosts();
    if (hosts.available()) {
        return true;
    }
    // Qt settles once, at its first question, whether it shows items over D-Bus; asked before a host came, it
    // would never again, so it is asked only once the bus said there is none (or has no bus). Only X11 has
    // another tray (XEmbed) to ask about.
    const bool busAnswered = hosts.answered() || !QDBusConnection::sessionBus().isConnected();
    return busAnswered && QGuiApplication::platformName() == QLatin1String("xcb") &&
           QSystemTrayIcon::isSystemTrayAvailable();
}

void LumaroStatusItem::setTrayHosts(StatusNotifierHosts* hosts) {
    chosenHosts() = hosts;
}

void LumaroStatusItem::setTrayAvailableOverride(std::optional<bool> available) {
    trayOverride() = available;
}

bool LumaroStatusItem::reachable() const {
    return m_item && trayAvailable();
}

void LumaroStatusItem::setVisible(bool visible) {
    m_wanted = visible;
    followTray(false);
}

void LumaroStatusItem::followTray(bool hostsChanged) {
    const bool shown = m_wanted && trayAvailable();
    if (shown && m_item && !hostsChanged) {
        return;
    }
    if (!shown || m_item) {
        closePopover();
        delete m_item;
        m_item = nullptr;
    }
    if (shown) {
        m_item = new QSystemTrayIcon(SymbolTable::icon(QStringLiteral("leaf.fill"), InventoryAppearance::accent.color(), 22),
                                     this);
        m_item->setObjectName(QStringLiteral("menu.item"));
        m_item->setToolTip(QStringLiteral("Lumaro"));
        connect(m_item, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) {
                toggle();
            }
        });
        m_item->show();
    }
}

void LumaroStatusItem::closePopover() {
    m_closing = true;
    m_popover->hide();
    m_closing = false;
}

void LumaroStatusItem::toggle() {
    if (!m_item || !m_launcher) {
        return;
    }
    if (m_popover->isVisible()) {
        closePopover();
        return;
    }
    if (m_closedOutside.isValid() && m_closedOutside.elapsed() < 300) {
        m_closedOutside.invalidate();
        return;
    }
    QPointer<LumaroStatusItem> self(this);
    auto* content = new LumaroMenu(
        *m_launcher, [self] {
            if (self) {
                self->closePopover();
            }
        },
        m_terminate, m_popover);
    m_popover->layout()->addWidget(content);
    m_popover->adjustSize();
    place();
    m_popover->show();
}

void LumaroStatusItem::place() {
    const QRect icon = m_item->geometry();
    const QPoint anchor = icon.isValid() ? QPoint(icon.center().x(), icon.bottom()) : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const QSize size = m_popover->sizeHint();
    QPoint origin(anchor.x() - size.width() / 2, anchor.y() + 4);
    if (screen) {
        const QRect room = screen->availableGeometry();
        // A tray along the bottom edge opens the popup upwards.
        if (origin.y() + size.height() > room.bottom() && icon.isValid()) {
            origin.setY(icon.top() - 4 - size.height());
        }
        origin.setX(std::clamp(origin.x(), room.left(), std::max(room.left(), room.right() - size.width() + 1)));
        origin.setY(std::clamp(origin.y(), room.top(), std::max(room.top(), room.bottom() - size.height() + 1)));
    }
    m_popover->move(origin);
}

} // namespace veldmark
