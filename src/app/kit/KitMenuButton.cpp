#include "app/kit/KitMenuButton.h"

#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"

#include <QPainter>

namespace veldmark {

KitMenuButton::KitMenuButton(const QString& title, const std::optional<QString>& symbol, QWidget* parent)
    : QToolButton(parent), m_symbol(symbol) {
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTitle(title);
}

void KitMenuButton::setTitle(const QString& title) {
    setText(title);
    updateGeometry();
    update();
}

void KitMenuButton::setSymbol(const std::optional<QString>& symbol) {
    m_symbol = symbol;
    updateGeometry();
    update();
}

void KitMenuButton::setTint(const KitColor& tint) {
    m_tint = tint;
    update();
}

KitButton::Look KitMenuButton::look() const {
    KitButton::Look look;
    look.title = text();
    look.symbol = m_symbol;
    look.trailingSymbol = QStringLiteral("chevron.down");
    look.style = KitButton::Style::borderless;
    look.size = KitButton::ControlSize::small;
    look.tint = m_tint;
    look.enabled = isEnabled();
    look.down = isDown();
    look.hovering = underMouse();
    look.focused = hasFocus();
    look.font = [] { return TextStyles::font(TextStyle::callout); };
    return look;
}

QSize KitMenuButton::sizeHint() const {
    return KitButton::measure(look());
}

QSize KitMenuButton::minimumSizeHint() const {
    return sizeHint();
}

void KitMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KitButton::paint(painter, QRectF(rect()), look());
}

void KitMenuButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (isAppearanceChange(event)) {
        updateGeometry();
        update();
    }
}

} // namespace veldmark
