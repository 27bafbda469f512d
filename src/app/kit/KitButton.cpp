#include "app/kit/KitButton.h"

#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"

#include <QEnterEvent>
#include <QFontMetricsF>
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

// White on a dark fill, near-black on a light one (the dark appearance's accent is a light green).
QColor textOn(const QColor& fill) {
    return fill.lightnessF() > 0.62 ? QColor(16, 28, 24) : QColor(Qt::white);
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

void KitButton::setFontFactory(std::function<QFont()> font) {
    m_font = std::move(font);
    updateGeometry();
    update();
}

QFont KitButton::buttonFont() const {
    if (m_font) {
        return m_font();
    }
    const TextStyle style = m_size == ControlSize::small ? TextStyle::caption : TextStyle::body;
    return TextStyles::font(style, m_style == Style::prominent ? QFont::Medium : QFont::Normal);
}

int KitButton::height() const {
    const qreal text = QFontMetricsF(buttonFont()).height();
    const qreal extra = m_size == ControlSize::large ? 14 : m_size == ControlSize::small ? 4 : 8;
    return qRound(text + extra);
}

QSize KitButton::sizeHint() const {
    const QFontMetricsF metrics(buttonFont());
    const qreal symbolSide = SymbolTable::sideForFontSize(buttonFont().pointSizeF());
    qreal width = 2 * horizontalPadding(m_style, m_size);
    if (m_symbol) {
        width += symbolSide;
    }
    if (!m_symbolOnly) {
        width += metrics.horizontalAdvance(m_title) + (m_symbol ? kSpacing : 0);
    }
    if (m_symbolOnly && m_style != Style::borderless) {
        width = std::max<qreal>(width, height());
    }
    return QSize(qCeil(width), height());
}

QSize KitButton::minimumSizeHint() const {
    return sizeHint();
}

void KitButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool enabled = isEnabled();
    QColor foreground;
    switch (m_style) {
    case Style::prominent: {
        QColor fill = m_tint.color();
        if (isDown()) {
            fill = fill.darker(115);
        }
        if (!enabled) {
            fill.setAlphaF(fill.alphaF() * 0.4f);
        }
        KitPainting::fill(painter, area, kRadius, fill);
        foreground = textOn(m_tint.color());
        break;
    }
    case Style::bordered: {
        QColor fill = InventoryAppearance::elevated.color();
        KitPainting::fill(painter, area, kRadius, fill);
        if (isDown() || (m_hovering && enabled)) {
            KitPainting::fill(painter, area, kRadius, InventoryAppearance::hoverFill.color());
        }
        KitPainting::strokeInside(painter, area, kRadius, InventoryAppearance::cardBorder.color().darker(130), 1);
        foreground = InventoryAppearance::primary.color();
        break;
    }
    case Style::borderless:
        if (enabled && (isDown() || m_hovering)) {
            KitPainting::fill(painter, area, kRadius, InventoryAppearance::hoverFill.color());
        }
        foreground = m_tint.color();
        break;
    }
    if (!enabled) {
        foreground = m_style == Style::prominent ? foreground : InventoryAppearance::secondary.color();
        foreground.setAlphaF(foreground.alphaF() * 0.6f);
    }
    if (hasFocus() && focusPolicy() != Qt::NoFocus && m_style != Style::borderless) {
        KitPainting::strokeInside(painter, area.adjusted(-0.5, -0.5, 0.5, 0.5), kRadius + 0.5,
                                  InventoryAppearance::accent.opacity(0.5).color(), 2);
    }

    const QFont font = buttonFont();
    const QFontMetricsF metrics(font);
    const qreal symbolSide = SymbolTable::sideForFontSize(font.pointSizeF());
    const qreal textWidth = m_symbolOnly ? 0 : metrics.horizontalAdvance(m_title);
    const qreal content = (m_symbol ? symbolSide : 0) + textWidth + (m_symbol && !m_symbolOnly ? kSpacing : 0);
    const qreal padding = horizontalPadding(m_style, m_size);
    // Content sits centred when the button is wider than it needs (a stretched "浏览文件").
    qreal x = std::max(padding, (width() - content) / 2);
    if (m_symbol) {
        const QRectF symbolRect(x, (QWidget::height() - symbolSide) / 2, symbolSide, symbolSide);
        SymbolTable::paint(painter, symbolRect, *m_symbol, foreground);
        x += symbolSide + kSpacing;
    }
    if (!m_symbolOnly) {
        painter.setFont(font);
        painter.setPen(foreground);
        const QRectF textRect(x, 0, std::max<qreal>(0, width() - x - padding + 1), QWidget::height());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip,
                         metrics.elidedText(m_title, Qt::ElideRight, textRect.width()));
    }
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

QSizeF KitSwitch::trackSize() const {
    return m_size == KitButton::ControlSize::small ? QSizeF(28, 16) : QSizeF(34, 20);
}

QSize KitSwitch::sizeHint() const {
    const QFont font = TextStyles::font(m_size == KitButton::ControlSize::small ? TextStyle::callout : TextStyle::body);
    const QFontMetricsF metrics(font);
    const QSizeF track = trackSize();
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
    const QSizeF track = trackSize();
    const QRectF textRect(0, 0, width() - track.width() - 12, QWidget::height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip,
                     QFontMetricsF(font).elidedText(text(), Qt::ElideRight, textRect.width()));

    const QRectF trackRect(width() - track.width(), (QWidget::height() - track.height()) / 2, track.width(),
                           track.height());
    QColor fill = isChecked() ? InventoryAppearance::accent.color() : InventoryAppearance::hairline.color().darker(140);
    if (!isChecked()) {
        fill = InventoryAppearance::primary.opacity(0.16).color();
    }
    if (!isEnabled()) {
        fill.setAlphaF(fill.alphaF() * 0.5f);
    }
    KitPainting::fill(painter, trackRect, -1, fill);
    const qreal knob = track.height() - 4;
    const qreal knobX = isChecked() ? trackRect.right() - 2 - knob : trackRect.left() + 2;
    const QRectF knobRect(knobX, trackRect.top() + 2, knob, knob);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(knobRect.translated(0, 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);
    if (hasFocus()) {
        KitPainting::strokeInside(painter, trackRect.adjusted(-2, -2, 2, 2), -1,
                                  InventoryAppearance::accent.opacity(0.5).color(), 2);
    }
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
