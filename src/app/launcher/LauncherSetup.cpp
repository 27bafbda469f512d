#include "app/launcher/LauncherSetup.h"

#include "app/home/AppIcon.h"
#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"
#include "app/launcher/LauncherShortcut.h"
#include "app/launcher/LumaroStatusItem.h"
#include "app/shell/LauncherController.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace veldmark {

namespace {

constexpr int kWidth = 440;

// A symbol and a text side by side, as a note or a warning.
QWidget* symbolLabel(const QString& symbol, const KitColor& tint, KitLabel* text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new KitSymbolView(symbol, tint, 15, row), 0, Qt::AlignTop);
    text->setParent(row);
    text->setElideMode(Qt::ElideNone);
    text->setColor(tint);
    layout->addWidget(text, 1);
    return row;
}

KitLabel* plainLabel(const QString& text, const KitColor& color) {
    auto* label = new KitLabel;
    label->setFullText(text);
    label->setColor(color);
    return label;
}

} // namespace

LauncherSetup::LauncherSetup(LauncherController& launcher, std::function<void(bool)> finish, QWidget* parent)
    : QWidget(parent), m_launcher(launcher), m_finish(std::move(finish)) {
    setObjectName(QStringLiteral("launcherSetup"));
    setAutoFillBackground(true);
    QPalette canvas = palette();
    canvas.setColor(QPalette::Window, InventoryAppearance::canvas.color());
    setPalette(canvas);

    auto* page = new QWidget(this);
    page->setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    m_page = page;
    m_icon = new KitPictureSlot(64, applicationIconPixmap);
    header->addItem(m_icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = new QLabel(page);
    m_title->setObjectName(QStringLiteral("launcherSetup.title"));
    m_title->setFont(TextStyles::sized(22, QFont::Bold));
    m_subtitle = new QLabel(page);
    m_subtitle->setObjectName(QStringLiteral("launcherSetup.subtitle"));
    QPalette secondary = m_subtitle->palette();
    secondary.setColor(QPalette::WindowText, InventoryAppearance::secondary.color());
    m_subtitle->setPalette(secondary);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);
    column->addWidget(new KitDivider(Qt::Horizontal, page));

    m_notes = new QWidget(page);
    m_notes->setObjectName(QStringLiteral("launcherSetup.notes"));
    auto* notes = new QVBoxLayout(m_notes);
    notes->setContentsMargins(0, 0, 0, 0);
    notes->setSpacing(18);
    notes->addWidget(symbolLabel(QStringLiteral("folder"), InventoryAppearance::primary,
                                 plainLabel(QStringLiteral("扫描范围  ·  所选文件夹的当前层"), InventoryAppearance::primary),
                                 m_notes));
    notes->addWidget(symbolLabel(QStringLiteral("lock.shield"), InventoryAppearance::primary,
                                 plainLabel(QStringLiteral("本地保存  ·  新目录默认关闭正文索引"), InventoryAppearance::primary),
                                 m_notes));
    notes->addWidget(new KitDivider(Qt::Horizontal, m_notes));
    column->addWidget(m_notes);

    auto* picker = new QHBoxLayout;
    auto* pickerLabel = new QLabel(QStringLiteral("全局快捷键"), page);
    picker->addWidget(pickerLabel);
    m_shortcut = new QComboBox(page);
    m_shortcut->setObjectName(QStringLiteral("launcherSetup.shortcut"));
    pickerLabel->setBuddy(m_shortcut);
    for (LauncherShortcut shortcut : LauncherShortcuts::allCases()) {
        m_shortcut->addItem(LauncherShortcuts::title(shortcut), LauncherShortcuts::rawValue(shortcut));
    }
    // `activated`, not a change of the index: picking the entry already shown registers it again.
    connect(m_shortcut, &QComboBox::activated, this, [this](int index) {
        m_launcher.select(LauncherShortcuts::allCases().at(index));
    });
    picker->addWidget(m_shortcut, 1);
    column->addLayout(picker);
    // What the desktop made of the choice, where it answers for itself (Wayland).
    m_bound = plainLabel(QString(), InventoryAppearance::secondary);
    m_bound->setParent(page);
    m_bound->setObjectName(QStringLiteral("launcherSetup.bound"));
    column->addWidget(m_bound);

    m_errorRow = new QWidget(page);
    m_errorRow->setObjectName(QStringLiteral("launcherSetup.error"));
    auto* errorRow = new QHBoxLayout(m_errorRow);
    errorRow->setContentsMargins(0, 0, 0, 0);
    m_error = new KitLabel;
    m_error->setObjectName(QStringLiteral("launcherSetup.errorText"));
    errorRow->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"), InventoryAppearance::warning, m_error,
                                    m_errorRow),
                        1);
    auto* retry = new KitButton(QStringLiteral("重试"), std::nullopt, KitButton::Style::bordered,
                                KitButton::ControlSize::regular, m_errorRow);
    retry->setObjectName(QStringLiteral("launcherSetup.retry"));
    connect(retry, &QAbstractButton::clicked, this, [this] { m_launcher.select(m_launcher.shortcut()); });
    errorRow->addWidget(retry, 0, Qt::AlignVCenter);
    column->addWidget(m_errorRow);

    m_menuBar = new KitSwitch(QStringLiteral("在系统托盘显示 Lumaro"), KitButton::ControlSize::regular, page);
    m_menuBar->setObjectName(QStringLiteral("launcherSetup.menuBar"));
    // The face's own refresh sets the same value back, which the controller ignores.
    connect(m_menuBar, &QAbstractButton::toggled, this, [this](bool on) { m_launcher.setMenuVisible(on); });
    column->addWidget(m_menuBar);
    m_noTray = plainLabel(QStringLiteral("当前桌面没有系统托盘。"), InventoryAppearance::secondary);
    m_noTray->setParent(page);
    m_noTray->setObjectName(QStringLiteral("launcherSetup.noTray"));
    column->addWidget(m_noTray);
    column->addWidget(new KitDivider(Qt::Horizontal, page));

    auto* buttons = new QHBoxLayout;
    m_skip = new KitButton(QStringLiteral("跳过"), std::nullopt, KitButton::Style::bordered,
                           KitButton::ControlSize::regular, page);
    m_skip->setObjectName(QStringLiteral("launcherSetup.skip"));
    connect(m_skip, &QAbstractButton::clicked, this, [this] { m_finish(false); });
    buttons->addWidget(m_skip);
    buttons->addStretch(1);
    m_chooseFolder = new KitButton(QStringLiteral("选取目录…"), QStringLiteral("folder.badge.plus"),
                                   KitButton::Style::prominent, KitButton::ControlSize::regular, page);
    m_chooseFolder->setObjectName(QStringLiteral("launcherSetup.chooseFolder"));
    connect(m_chooseFolder, &QAbstractButton::clicked, this, [this] { m_finish(true); });
    buttons->addWidget(m_chooseFolder);
    m_done = new KitButton(QStringLiteral("完成"), std::nullopt, KitButton::Style::prominent,
                           KitButton::ControlSize::regular, page);
    m_done->setObjectName(QStringLiteral("launcherSetup.done"));
    connect(m_done, &QAbstractButton::clicked, this, [this] { m_finish(false); });
    buttons->addWidget(m_done);
    column->addLayout(buttons);

    auto* centre = new QVBoxLayout(this);
    centre->addStretch(1);
    centre->addWidget(page, 0, Qt::AlignHCenter);
    centre->addStretch(1);

    connect(&m_launcher, &LauncherController::shortcutChanged, this, &LauncherSetup::refresh);
    connect(&m_launcher, &LauncherController::errorChanged, this, &LauncherSetup::refresh);
    connect(&m_launcher, &LauncherController::menuVisibleChanged, this, &LauncherSetup::refresh);
    connect(&m_launcher.statusItem(), &LumaroStatusItem::trayAvailabilityChanged, this, &LauncherSetup::refresh);
    // Escape is the page's exit command in both forms; Return presses the form's default button.
    const auto shortcut = [this](const QKeySequence& keys, void (LauncherSetup::*slot)()) {
        auto* key = new QShortcut(keys, this);
        key->setContext(Qt::WidgetWithChildrenShortcut);
        connect(key, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::Key_Escape), &LauncherSetup::leave);
    shortcut(QKeySequence(Qt::Key_Return), &LauncherSetup::submit);
    shortcut(QKeySequence(Qt::Key_Enter), &LauncherSetup::submit);
    setFocusPolicy(Qt::StrongFocus);
    refresh();
}

void LauncherSetup::setWelcoming(bool welcoming) {
    m_welcoming = welcoming;
    refresh();
}

void LauncherSetup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_icon->paint(painter, m_page, this);
}

void LauncherSetup::setReady(bool ready) {
    m_ready = ready;
    refresh();
}

void LauncherSetup::refresh() {
    m_title->setText(m_welcoming ? QStringLiteral("欢迎使用 Lumaro") : QStringLiteral("启动器设置"));
    setAccessibleName(m_title->text());
    m_subtitle->setText(m_welcoming ? QStringLiteral("选择第一个文件夹") : QStringLiteral("Lumaro"));
    m_notes->setVisible(m_welcoming);
    m_shortcut->setCurrentIndex(static_cast<int>(LauncherShortcuts::allCases().indexOf(m_launcher.shortcut())));
    if (m_launcher.registering()) {
        m_bound->setFullText(QStringLiteral("正在等待桌面答复…"));
    } else if (const std::optional<QString>& bound = m_launcher.boundTrigger()) {
        m_bound->setFullText(QStringLiteral("桌面绑定的按键：") + *bound);
    }
    m_bound->setVisible(m_launcher.registering() || m_launcher.boundTrigger().has_value());
    m_errorRow->setVisible(m_launcher.error().has_value());
    m_error->setFullText(m_launcher.error().value_or(QString()));
    m_menuBar->setChecked(m_launcher.menuVisible());
    // Without a tray the item would have nowhere to show.
    const bool tray = LumaroStatusItem::trayAvailable();
    m_menuBar->setEnabled(tray);
    m_noTray->setVisible(!tray);
    m_skip->setVisible(m_welcoming);
    m_chooseFolder->setVisible(m_welcoming);
    m_chooseFolder->setEnabled(m_ready);
    m_done->setVisible(!m_welcoming);
}

void LauncherSetup::leave() {
    m_finish(false);
}

void LauncherSetup::submit() {
    KitButton* button = m_welcoming ? m_chooseFolder : m_done;
    if (button->isEnabled()) {
        button->click();
    }
}

} // namespace veldmark
