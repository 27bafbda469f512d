#include "app/home/ToolLauncher.h"

#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/ReduceMotion.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/Settings.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace veldmark {

namespace {

using Tool = InventoryOverview::Tool;

constexpr qreal kTileIcon = 48;
constexpr qreal kTileRadius = 13;
constexpr qreal kTileMinHeight = 84;
constexpr qreal kTileSpacing = 7;
constexpr qreal kLift = 3;
constexpr qreal kRowMinHeight = 33;
constexpr qreal kRowPadding = 8;
constexpr qreal kRowSymbolFrame = 21;
constexpr qreal kRowSpacing = 8;
constexpr qreal kRowRadius = 7;

QFont tileFont() {
    return TextStyles::font(TextStyle::callout, QFont::Medium);
}

QFont rowFont() {
    return TextStyles::font(TextStyle::body);
}

// Lines of `text` wrapped to `width`, at most two, the second cut off with an ellipsis.
QStringList wrapped(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    if (more && !lines.isEmpty()) {
        const QString rest = text.mid(text.indexOf(lines.first()) + lines.first().size());
        lines.last() = QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
    }
    return lines;
}


} // namespace

// --- one tool ---

LauncherButton::LauncherButton(Tool tool, bool favorite, bool editing, bool pinned, bool available,
                               std::function<void(Tool)> open, std::function<void(Tool)> toggle, QWidget* parent)
    : QAbstractButton(parent), m_tool(tool), m_favorite(favorite), m_editing(editing), m_pinned(pinned),
      m_available(available), m_open(std::move(open)), m_toggle(std::move(toggle)) {
    setObjectName((favorite ? QStringLiteral("tile.") : QStringLiteral("row.")) + InventoryOverview::rawValue(tool));
    setText(InventoryOverview::title(tool));
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(favorite ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (editing) {
        setToolTip(actionText());
        setAccessibleName(actionText() + QLatin1Char(' ') + InventoryOverview::title(tool));
    } else {
        setToolTip(available ? InventoryOverview::subtitle(tool) : notYetAvailableText());
        setAccessibleName(InventoryOverview::title(tool));
    }
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_editing) {
            m_toggle(m_tool);
        } else if (m_available) {
            m_open(m_tool);
        }
    });
}

QString LauncherButton::actionText() const {
    return m_pinned ? QStringLiteral("移出常用") : QStringLiteral("固定到常用");
}

QSize LauncherButton::sizeHint() const {
    if (m_favorite) {
        const qreal text = QFontMetricsF(tileFont()).lineSpacing() * 2;
        return QSize(84, qCeil(std::max(kTileMinHeight, kTileIcon + kTileSpacing + text + 8)));
    }
    const QFontMetricsF metrics(rowFont());
    const qreal width = 2 * kRowPadding + kRowSymbolFrame + kRowSpacing + metrics.horizontalAdvance(text());
    return QSize(qCeil(width), qCeil(std::max(kRowMinHeight, metrics.height() + 12)));
}

QSize LauncherButton::minimumSizeHint() const {
    return m_favorite ? QSize(10, sizeHint().height()) : QSize(60, sizeHint().height());
}

QMenu* LauncherButton::contextMenu() {
    auto* menu = new QMenu(this);
    QAction* entry = menu->addAction(
        SymbolTable::icon(m_pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin"),
                          InventoryAppearance::primary.color()),
        actionText());
    entry->setObjectName(QStringLiteral("pinEntry"));
    connect(entry, &QAction::triggered, this, [this] { m_toggle(m_tool); });
    return menu;
}

void LauncherButton::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = contextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void LauncherButton::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void LauncherButton::leaveEvent(QEvent* event) {
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void LauncherButton::setHovering(bool hovering) {
    m_hovering = hovering;
    const qreal target = hovering && m_favorite && !ReduceMotion::enabled() ? kLift : 0;
    if (ReduceMotion::enabled() || !m_favorite) {
        m_lift = target;
        update();
        return;
    }
    if (!m_liftAnimation) {
        m_liftAnimation = new QVariantAnimation(this);
        m_liftAnimation->setDuration(160);
        m_liftAnimation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_liftAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_lift = value.toReal();
            update();
        });
    }
    m_liftAnimation->stop();
    m_liftAnimation->setStartValue(m_lift);
    m_liftAnimation->setEndValue(target);
    m_liftAnimation->start();
}

void LauncherButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_available && !m_editing) {
        painter.setOpacity(0.45);
    }
    const QColor tint = InventoryOverview::tint(m_tool).color();
    if (m_favorite) {
        const QColor fill = InventoryAppearance::tileFill(tint, 118);
        const qreal top = 4 - m_lift;
        const QRectF icon((width() - kTileIcon) / 2, top, kTileIcon, kTileIcon);
        // The shadow of the tint under the tile.
        for (int ring = 5; ring >= 1; --ring) {
            QColor shadow = tint;
            shadow.setAlphaF(float(0.22 / 5.0));
            KitPainting::fill(painter, icon.translated(0, 3).adjusted(-ring, -ring, ring, ring), kTileRadius + ring,
                              shadow);
        }
        QLinearGradient gradient(icon.topLeft(), icon.bottomLeft());
        gradient.setColorAt(0, fill.lighter(118));
        gradient.setColorAt(1, fill);
        KitPainting::fill(painter, icon, kTileRadius, gradient);
        const qreal symbolSide = SymbolTable::sideForFontSize(23);
        SymbolTable::paint(painter, QRectF(icon.center().x() - symbolSide / 2, icon.center().y() - symbolSide / 2,
                                           symbolSide, symbolSide),
                           InventoryOverview::symbol(m_tool), Qt::white);
        if (m_editing) {
            const qreal badge = 18;
            const QRectF mark(icon.right() - badge / 2 + 4, icon.top() - badge / 2 - 4, badge, badge);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(mark.adjusted(2, 2, -2, -2));
            SymbolTable::paint(painter, mark, QStringLiteral("minus.circle.fill"),
                               InventoryAppearance::danger.color());
        }
        const QFont font = tileFont();
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(InventoryAppearance::primary.color());
        qreal y = 4 + kTileIcon + kTileSpacing;
        for (const QString& line : wrapped(text(), font, width() - 4)) {
            painter.drawText(QRectF(2, y, width() - 4, metrics.height()), Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, line);
            y += metrics.lineSpacing();
        }
    } else {
        const QRectF area = QRectF(rect());
        if (m_hovering && (m_available || m_editing)) {
            KitPainting::fill(painter, area, kRowRadius, InventoryAppearance::hoverFill.color());
        }
        const qreal symbolSide = SymbolTable::sideForFontSize(15);
        SymbolTable::paint(painter,
                           QRectF(kRowPadding + (kRowSymbolFrame - symbolSide) / 2, (height() - symbolSide) / 2,
                                  symbolSide, symbolSide),
                           InventoryOverview::symbol(m_tool), tint);
        qreal right = width() - kRowPadding;
        if (m_editing) {
            const qreal side = SymbolTable::sideForFontSize(15);
            const QRectF mark(right - side, (height() - side) / 2, side, side);
            if (m_pinned) {
                SymbolTable::paint(painter, mark, QStringLiteral("checkmark.circle.fill"),
                                   InventoryAppearance::accent.color());
            } else {
                SymbolTable::paint(painter, mark, QStringLiteral("circle"), InventoryAppearance::secondary.color());
            }
            right -= side + kRowSpacing;
        }
        const QFont font = rowFont();
        painter.setFont(font);
        painter.setPen(InventoryAppearance::primary.color());
        const qreal left = kRowPadding + kRowSymbolFrame + kRowSpacing;
        const QStringList lines = wrapped(text(), font, std::max<qreal>(10, right - left));
        const QFontMetricsF metrics(font);
        qreal y = (height() - metrics.lineSpacing() * lines.size()) / 2;
        for (const QString& line : lines) {
            painter.drawText(QRectF(left, y, right - left, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, line);
            y += metrics.lineSpacing();
        }
    }
    if (hasFocus()) {
        KitPainting::strokeInside(painter, QRectF(rect()), m_favorite ? kTileRadius : kRowRadius,
                                  InventoryAppearance::accent.opacity(0.5).color(), 2);
    }
}

// --- the launcher ---

int ToolLauncher::columns(qreal width, int pinnedCount) {
    const int fit = std::max(1, static_cast<int>(std::floor(width / 108.0)));
    return std::min(fit, pinnedCount);
}

ToolLauncher::ToolLauncher(std::function<void(Tool)> open, std::function<bool(Tool)> available, QWidget* parent)
    : QWidget(parent), m_open(std::move(open)), m_available(std::move(available)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto* heading = new QHBoxLayout;
    auto* title = new KitLabel(this);
    title->setFullText(QStringLiteral("常用工具"));
    title->setFontFactory([] { return TextStyles::font(TextStyle::headline); });
    heading->addWidget(title);
    heading->addStretch(1);
    m_edit = new KitButton(QStringLiteral("编辑常用"), QStringLiteral("pin"), KitButton::Style::borderless,
                           KitButton::ControlSize::regular, this);
    m_edit->setObjectName(kEditName);
    connect(m_edit, &QAbstractButton::clicked, this, [this] {
        m_editing = !m_editing;
        rebuild();
    });
    heading->addWidget(m_edit);
    column->addLayout(heading);

    m_grid = new QWidget(this);
    m_grid->setObjectName(kGridName);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setHorizontalSpacing(4);
    m_gridLayout->setVerticalSpacing(10);
    column->addWidget(m_grid);
    m_divider = new KitDivider(Qt::Horizontal, this);
    column->addWidget(m_divider);
    m_groups = new QWidget(this);
    m_groupsLayout = new QHBoxLayout(m_groups);
    m_groupsLayout->setContentsMargins(0, 0, 0, 0);
    m_groupsLayout->setSpacing(10);
    column->addWidget(m_groups);

    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == Settings::kPinnedTools) {
            rebuild();
            fadeIn();
        }
    });
    rebuild();
}

void ToolLauncher::setWidth(qreal width) {
    if (width == m_width) {
        return;
    }
    m_width = width;
    setFixedWidth(std::max(0, qRound(width)));
    const int wanted = columns(width, int(InventoryOverview::pinned(Settings::shared().pinnedTools()).size()));
    if (wanted != m_columns) {
        rebuild();
    }
}

void ToolLauncher::setCompact(bool compact) {
    if (compact == m_compact) {
        return;
    }
    m_compact = compact;
    rebuild();
}

void ToolLauncher::toggle(Tool tool) {
    Settings& settings = Settings::shared();
    settings.setPinnedTools(InventoryOverview::toggled(settings.pinnedTools(), tool));
}

QList<LauncherButton*> ToolLauncher::tiles() const {
    return m_grid->findChildren<LauncherButton*>();
}

QList<LauncherButton*> ToolLauncher::rows() const {
    return m_groups->findChildren<LauncherButton*>();
}

void ToolLauncher::rebuild() {
    static_cast<QVBoxLayout*>(layout())->setSpacing(m_compact ? 10 : 16);
    m_edit->setTitle(m_editing ? QStringLiteral("完成") : QStringLiteral("编辑常用"));
    m_edit->setSymbol(m_editing ? QStringLiteral("checkmark") : QStringLiteral("pin"));

    const auto open = [this](Tool tool) { m_open(tool); };
    // The rebuild that follows deletes the pressed button only later, once its click has finished.
    const auto toggleTool = [this](Tool tool) { toggle(tool); };
    const auto available = [this](Tool tool) { return m_available && m_available(tool); };

    const QList<Tool> pinned = InventoryOverview::pinned(Settings::shared().pinnedTools());
    for (LauncherButton* button : tiles() + rows()) {
        button->hide();
        button->deleteLater();
    }
    for (int c = 0; c < m_gridLayout->columnCount(); ++c) {
        m_gridLayout->setColumnStretch(c, 0);
    }
    m_columns = columns(m_width, int(pinned.size()));
    for (int i = 0; i < pinned.size(); ++i) {
        auto* tile = new LauncherButton(pinned[i], true, m_editing, true, available(pinned[i]), open, toggleTool,
                                        m_grid);
        m_gridLayout->addWidget(tile, i / std::max(1, m_columns), i % std::max(1, m_columns));
    }
    for (int c = 0; c < m_columns; ++c) {
        m_gridLayout->setColumnStretch(c, 1);
        m_gridLayout->setColumnMinimumWidth(c, 10);
    }
    m_grid->setVisible(!pinned.isEmpty());

    // Group columns.
    while (QLayoutItem* item = m_groupsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once: the deletion comes only when the event loop gets to it.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (ToolGroup group : ToolGroups::allCases()) {
        auto* columnWidget = new QWidget(m_groups);
        auto* column = new QVBoxLayout(columnWidget);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(m_compact ? 1 : 4);
        auto* heading = new KitLabel(columnWidget);
        heading->setFullText(ToolGroups::rawValue(group));
        heading->setFontFactory([] { return TextStyles::font(TextStyle::headline); });
        heading->setAccessibleName(ToolGroups::rawValue(group));
        heading->setContentsMargins(8, 0, 0, 0);
        column->addWidget(heading);
        column->addSpacing(5 - column->spacing());
        for (Tool tool : ToolGroups::members(group)) {
            column->addWidget(new LauncherButton(tool, false, m_editing, pinned.contains(tool), available(tool), open,
                                                 toggleTool, columnWidget));
        }
        column->addStretch(1);
        m_groupsLayout->addWidget(columnWidget, 1, Qt::AlignTop);
    }
}

void ToolLauncher::fadeIn() {
    if (ReduceMotion::enabled()) {
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(180);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->setStartValue(0.55);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    fade->start();
}

} // namespace veldmark
