#include "app/kit/SidebarToolButton.h"

#include "app/kit/KitPainting.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>

namespace veldmark {

namespace {

constexpr qreal kInset = 8;
constexpr qreal kHeight = 32;
constexpr qreal kSpacing = 9;
constexpr qreal kSymbolFrame = 17;
constexpr qreal kRadius = 6;

QFont titleFont() {
    return TextStyles::font(TextStyle::callout);
}

QFont badgeFont() {
    return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption2, QFont::Medium));
}

} // namespace

SidebarToolButton::SidebarToolButton(const QString& title, const QString& icon, const KitColor& tint,
                                     const std::optional<QString>& badge, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_tint(tint), m_badge(badge) {
    setText(title);
    setToolTip(title);
    setAccessibleName(title);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarToolButton::setBadge(const std::optional<QString>& badge) {
    m_badge = badge;
    update();
}

KitColor SidebarToolButton::symbolColor() const {
    return isEnabled() ? m_tint : InventoryAppearance::secondary;
}

QSize SidebarToolButton::sizeHint() const {
    qreal width = 2 * kInset + kSymbolFrame + kSpacing + QFontMetricsF(titleFont()).horizontalAdvance(text()) + 4;
    if (m_badge) {
        width += kSpacing + QFontMetricsF(badgeFont()).horizontalAdvance(*m_badge) + 12;
    }
    return QSize(qCeil(width), qRound(kHeight));
}

void SidebarToolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    if (showsHoverFill()) {
        KitPainting::fill(painter, area, kRadius, InventoryAppearance::hoverFill.color());
    }
    const qreal symbolSide = SymbolTable::sideForFontSize(13);
    SymbolTable::paint(painter,
                       QRectF(kInset + (kSymbolFrame - symbolSide) / 2, (height() - symbolSide) / 2, symbolSide,
                              symbolSide),
                       m_icon, symbolColor().color());
    qreal right = width() - kInset;
    if (m_badge) {
        const QFont font = badgeFont();
        const QFontMetricsF metrics(font);
        const QSizeF capsule(metrics.horizontalAdvance(*m_badge) + 12, metrics.height() + 2);
        const QRectF box(right - capsule.width(), (height() - capsule.height()) / 2, capsule.width(),
                         capsule.height());
        KitPainting::fill(painter, box, -1, InventoryAppearance::subtleFill.color());
        painter.setFont(font);
        painter.setPen(InventoryAppearance::secondary.color());
        painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, *m_badge);
        right = box.left() - 4;
    }
    const QFont font = titleFont();
    const qreal left = kInset + kSymbolFrame + kSpacing;
    painter.setFont(font);
    QColor textColor = InventoryAppearance::primary.color();
    if (!isEnabled()) {
        textColor = InventoryAppearance::secondary.color();
    }
    painter.setPen(textColor);
    painter.drawText(QRectF(left, 0, std::max<qreal>(0, right - left), height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                     QFontMetricsF(font).elidedText(text(), Qt::ElideRight, std::max<qreal>(0, right - left)));
}

void SidebarToolButton::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarToolButton::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace veldmark
