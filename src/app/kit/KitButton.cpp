#include "app/kit/KitButton.h"

#include "app/kit/KitPainting.h"
#include "app/kit/KitStyle.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

namespace veldmark {

namespace {

constexpr qreal kRadius = 6;
constexpr qreal kSpacing = 5;

qreal horizontalPadding(KitButton::Style style, KitButton::ControlSize size) {
    if (style == KitButton::Style::borderless) {
        return 4;
    }
    return size == KitButton::ControlSize::large ? 14 : size == KitButton::ControlSize::small ? 7 : 10;
}

} // namespace

KitButton::KitButton(const QString& title, const std::optional<QString>& symbol, Style style, ControlSize size,
                     QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_style(style), m_size(size) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(style == Style::borderless ? Qt::TabFocus : Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTitle(title);
}

void KitButton::setTitle(const QString& title) {
    m_title = title;
    setText(title);
    setAccessibleName(title);
    if (m_symbolOnly) {
        setToolTip(title);
    }
    updateGeometry();
    update();
}

void KitButton::setSymbol(const std::optional<QString>& symbol) {
    m_symbol = symbol;
    updateGeometry();
    update();
}

void KitButton::setTrailingSymbol(const std::optional<QString>& symbol) {
    m_trailingSymbol = symbol;
    updateGeometry();
    update();
}

void KitButton::setTint(const KitColor& tint) {
    m_tint = tint;
    update();
}

void KitButton::setSymbolOnly(bool symbolOnly) {
    m_symbolOnly = symbolOnly;
    if (symbolOnly && toolTip().isEmpty()) {
        setToolTip(m_title);
    }
    updateGeometry();
    update();
}

void KitButton::setDestructive(bool destructive) {
    m_destructive = destructive;
    update();
}

void KitButton::setFontFactory(std::function<QFont()> font) {
    m_font = std::move(font);
    updateGeometry();
    update();
}

namespace {

QFont lookFont(const KitButton::Look& look) {
    if (look.font) {
        return look.font();
    }
    const TextStyle style = look.size == KitButton::ControlSize::small ? TextStyle::caption : TextStyle::body;
    return TextStyles::font(style, look.style == KitButton::Style::prominent ? QFont::Medium : QFont::Normal);
}

qreal trailingSide(const QFont& font) {
    return SymbolTable::sideForFontSize(font.pointSizeF()) * 0.75;
}

int lookHeight(const KitButton::Look& look) {
    const qreal text = QFontMetricsF(lookFont(look)).height();
    const qreal extra =
        look.size == KitButton::ControlSize::large ? 14 : look.size == KitButton::ControlSize::small ? 4 : 8;
    return qRound(text + extra);
}

} // namespace

KitButton::Look KitButton::look() const {
    Look look;
    look.title = m_title;
    look.symbol = m_symbol;
    look.trailingSymbol = m_trailingSymbol;
    look.style = m_style;
    look.size = m_size;
    look.tint = m_tint;
    look.symbolOnly = m_symbolOnly;
    look.destructive = m_destructive;
    look.enabled = isEnabled();
    look.down = isDown();
    look.hovering = m_hovering;
    // No ring where a click or the window's activation handed out the focus.
    look.focused = focusPolicy() != Qt::NoFocus && KitStyle::showsFocusRing(this);
    look.font = m_font;
    return look;
}

QSize KitButton::measure(const Look& look) {
    const QFont font = lookFont(look);
    const QFontMetricsF metrics(font);
    const qreal symbolSide = SymbolTable::sideForFontSize(font.pointSizeF());
    const int height = lookHeight(look);
    qreal width = 2 * horizontalPadding(look.style, look.size);
    if (look.symbol) {
        width += symbolSide;
    }
    if (!look.symbolOnly) {
        width += metrics.horizontalAdvance(look.title) + (look.symbol ? kSpacing : 0);
    }
    if (look.trailingSymbol) {
        width += kSpacing + trailingSide(font);
    }
    if (look.symbolOnly && look.style != Style::borderless) {
        width = std::max<qreal>(width, height);
    }
    return QSize(qCeil(width), height);
}

QSize KitButton::sizeHint() const {
    return measure(look());
}

QSize KitButton::minimumSizeHint() const {
    return sizeHint();
}

void KitButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(rect()), look());
}

void KitButton::paint(QPainter& painter, const QRectF& bounds, const Look& look) {
    const QRectF area = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    const bool enabled = look.enabled;
    // The symbol keeps the tint; text in a tint takes its readable shade.
    QColor foreground;
    QColor text;
    switch (look.style) {
    case Style::prominent: {
        // One prominent colour for the whole program; red stays for what removes.
        const KitColor tint = look.destructive || look.tint.role() == KitColor::Role::danger
                                  ? InventoryAppearance::danger
                                  : InventoryAppearance::accent;
        QColor fill = tint.color();
        if (look.down) {
            fill = fill.darker(115);
        }
        if (!enabled) {
            fill.setAlphaF(fill.alphaF() * 0.4f);
        }
        KitPainting::fill(painter, area, kRadius, fill);
        foreground = text = InventoryAppearance::textOn(tint.color());
        break;
    }
    case Style::bordered: {
        QColor fill = InventoryAppearance::elevated.color();
        KitPainting::fill(painter, area, kRadius, fill);
        if (look.down || (look.hovering && enabled)) {
            KitPainting::fill(painter, area, kRadius, InventoryAppearance::hoverFill.color());
        }
        KitPainting::strokeInside(painter, bounds, kRadius, InventoryAppearance::controlEdge.color(), 1);
        foreground = look.destructive ? InventoryAppearance::danger.color() : InventoryAppearance::primary.color();
        text = look.destructive ? InventoryAppearance::danger.textColor() : foreground;
        break;
    }
    case Style::borderless:
        if (enabled && (look.down || look.hovering)) {
            KitPainting::fill(painter, area, kRadius, InventoryAppearance::hoverFill.color());
        }
        foreground = look.destructive ? InventoryAppearance::danger.color() : look.tint.color();
        text = look.destructive ? InventoryAppearance::danger.textColor() : look.tint.textColor();
        break;
    }
    if (!enabled) {
        // An unavailable button still reads: secondary text, which keeps 4.5:1; only a prominent one fades,
        // its fill with it.
        if (look.style != Style::prominent) {
            foreground = text = InventoryAppearance::secondary.color();
        } else {
            foreground.setAlphaF(foreground.alphaF() * 0.6f);
            text.setAlphaF(text.alphaF() * 0.6f);
        }
    }
    if (look.focused) {
        KitPainting::strokeInside(painter, area.adjusted(-0.5, -0.5, 0.5, 0.5), kRadius + 0.5,
                                  InventoryAppearance::accent.color(), 2);
    }

    const QFont font = lookFont(look);
    const QFontMetricsF metrics(font);
    const qreal symbolSide = SymbolTable::sideForFontSize(font.pointSizeF());
    const qreal textWidth = look.symbolOnly ? 0 : metrics.horizontalAdvance(look.title);
    const qreal trailing = look.trailingSymbol ? kSpacing + trailingSide(font) : 0;
    const qreal content =
        (look.symbol ? symbolSide : 0) + textWidth + (look.symbol && !look.symbolOnly ? kSpacing : 0) + trailing;
    const qreal padding = horizontalPadding(look.style, look.size);
    // Content sits centred when the button is wider than it needs (a stretched "浏览文件"); a symbol alone sits
    // centred in any room, also in a row's button drawn smaller than it measures.
    qreal x = bounds.left() + (look.symbolOnly ? (bounds.width() - content) / 2
                                               : std::max(padding, (bounds.width() - content) / 2));
    if (look.symbol) {
        const QRectF symbolRect(x, bounds.top() + (bounds.height() - symbolSide) / 2, symbolSide, symbolSide);
        SymbolTable::paint(painter, symbolRect, *look.symbol, foreground);
        x += symbolSide + kSpacing;
    }
    if (!look.symbolOnly) {
        painter.setFont(font);
        painter.setPen(text);
        const QRectF textRect(x, bounds.top(), std::max<qreal>(0, bounds.right() - x - padding - trailing + 1),
                              bounds.height());
        const QString shown = metrics.elidedText(look.title, Qt::ElideRight, textRect.width());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip, shown);
        x += metrics.horizontalAdvance(shown);
    }
    if (look.trailingSymbol) {
        const qreal side = trailingSide(font);
        x += kSpacing;
        SymbolTable::paint(painter, QRectF(x, bounds.top() + (bounds.height() - side) / 2, side, side),
                           *look.trailingSymbol, foreground);
    }
}

void KitButton::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
        isEnabled()) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void KitButton::focusInEvent(QFocusEvent* event) {
    KitStyle::noteFocus(this, event->reason());
    QAbstractButton::focusInEvent(event);
}

void KitButton::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void KitButton::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void KitButton::changeEvent(QEvent* event) {
    if (isAppearanceChange(event)) {
        updateGeometry();
        update();
    }
    QAbstractButton::changeEvent(event);
}

// --- switch ---

KitSwitch::KitSwitch(const QString& title, KitButton::ControlSize size, QWidget* parent)
    : QAbstractButton(parent), m_size(size) {
    setCheckable(true);
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSizeF KitSwitch::trackSize(KitButton::ControlSize size) {
    return size == KitButton::ControlSize::small ? QSizeF(28, 16) : QSizeF(34, 20);
}

QSize KitSwitch::sizeHint() const {
    const QFont font = TextStyles::font(m_size == KitButton::ControlSize::small ? TextStyle::callout : TextStyle::body);
    const QFontMetricsF metrics(font);
    const QSizeF track = trackSize(m_size);
    return QSize(qCeil(metrics.horizontalAdvance(text()) + 12 + track.width()),
                 qCeil(std::max(metrics.height(), track.height()) + 4));
}

void KitSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = TextStyles::font(m_size == KitButton::ControlSize::small ? TextStyle::callout : TextStyle::body);
    QColor textColor = InventoryAppearance::primary.color();
    if (!isEnabled()) {
        textColor = InventoryAppearance::secondary.color();
    }
    painter.setFont(font);
    painter.setPen(textColor);
    const QSizeF track = trackSize(m_size);
    const QRectF textRect(0, 0, width() - track.width() - 12, QWidget::height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip,
                     QFontMetricsF(font).elidedText(text(), Qt::ElideRight, textRect.width()));

    const QRectF trackRect(width() - track.width(), (QWidget::height() - track.height()) / 2, track.width(),
                           track.height());
    paintTrack(painter, trackRect, isChecked(), isEnabled(), KitStyle::showsFocusRing(this));
}

void KitSwitch::paintTrack(QPainter& painter, const QRectF& trackRect, bool checked, bool enabled,
                           bool focused) {
    QColor fill = checked ? InventoryAppearance::accent.color() : InventoryAppearance::controlEdge.color();
    if (!enabled) {
        fill.setAlphaF(fill.alphaF() * 0.5f);
    }
    painter.save();
    KitPainting::fill(painter, trackRect, -1, fill);
    const qreal knob = trackRect.height() - 4;
    const qreal knobX = checked ? trackRect.right() - 2 - knob : trackRect.left() + 2;
    const QRectF knobRect(knobX, trackRect.top() + 2, knob, knob);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(knobRect.translated(0, 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);
    if (focused) {
        KitPainting::strokeInside(painter, trackRect.adjusted(-2, -2, 2, 2), -1,
                                  InventoryAppearance::accent.color(), 2);
    }
    painter.restore();
}

void KitSwitch::focusInEvent(QFocusEvent* event) {
    KitStyle::noteFocus(this, event->reason());
    QAbstractButton::focusInEvent(event);
}

void KitSwitch::changeEvent(QEvent* event) {
    if (isAppearanceChange(event)) {
        updateGeometry();
        update();
    }
    QAbstractButton::changeEvent(event);
}

void markNotYetAvailable(QWidget* control) {
    control->setEnabled(false);
    control->setToolTip(notYetAvailableText());
}

} // namespace veldmark
