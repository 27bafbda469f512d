/*
 * Measures and paints a capsule made of an optional symbol, a title and an optional count bubble.
 * sizeHint reports what measure() adds up and paintEvent places the parts by the same figures, so
 * a change to fonts, gaps or order has to be made in both measure() and paintEvent. Setters that
 * can alter the extent call updateGeometry before update, while setTint only repaints. A click
 * runs the stored action, and the look follows once setSelected is called.
 */
#include "app/kit/InventoryFilterChip.h"

#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"

#include <QPainter>
#include <QtMath>

namespace veldmark {

namespace {

constexpr qreal kPadX = 10;
constexpr qreal kPadY = 5;
constexpr qreal kSpacing = 5;
constexpr qreal kBubblePadX = 5;
constexpr qreal kBubblePadY = 1;

QFont titleFont(bool selected) {
    return TextStyles::font(TextStyle::caption, selected ? QFont::DemiBold : QFont::Medium);
}

// Digits of equal width make the bubble's size depend on how many digits the count has, not on
// which ones.
QFont countFont() {
    return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption2, QFont::DemiBold));
}

qreal symbolSide() {
    return SymbolTable::sideForFontSize(11);
}

} // namespace

// Results of one measuring pass. `width` already includes the padding on both sides, while
// `contentHeight` leaves out the vertical padding that sizeHint adds. The bubble's sizes stay 0
// when there is no count.
struct InventoryFilterChip::Metrics {
    qreal titleWidth = 0;
    qreal bubbleWidth = 0;
    qreal bubbleHeight = 0;
    qreal contentHeight = 0;
    qreal width = 0;
};

InventoryFilterChip::InventoryFilterChip(const QString& title, const std::optional<QString>& symbol,
                                         std::optional<int> count, bool selected, const KitColor& tint,
                                         std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_title(title), m_symbol(symbol), m_count(count), m_selected(selected),
      m_tint(tint), m_action(std::move(action)) {
    setObjectName(QStringLiteral("filterChip"));
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The action is looked up at the moment of the click, so setAction can replace it without
    // connecting again. An empty function makes the click do nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) {
            m_action();
        }
    });
}

void InventoryFilterChip::setTitle(const QString& title) {
    m_title = title;
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

void InventoryFilterChip::setSymbol(const std::optional<QString>& symbol) {
    m_symbol = symbol;
    updateGeometry();
    update();
}

// Only an absent count removes the bubble; a count of 0 is shown as "0".
void InventoryFilterChip::setCount(std::optional<int> count) {
    m_count = count;
    updateGeometry();
    update();
}

void InventoryFilterChip::setSelected(bool selected) {
    m_selected = selected;
    updateGeometry(); // the title's weight changes its width
    update();
}

void InventoryFilterChip::setTint(const KitColor& tint) {
    m_tint = tint;
    update();
}

void InventoryFilterChip::setAction(std::function<void()> action) {
    m_action = std::move(action);
}

// Adds up the parts from left to right. Without a symbol, a title 40 wide and a count whose digits
// take 7 give a bubble of 7 + 10 = 17 and a width of 20 + 40 + 5 + 17 = 82. The height is that of
// the tallest part.
InventoryFilterChip::Metrics InventoryFilterChip::measure() const {
    Metrics m;
    const QFontMetricsF title(titleFont(m_selected));
    m.titleWidth = title.horizontalAdvance(m_title);
    m.contentHeight = title.height();
    m.width = kPadX * 2 + m.titleWidth;
    if (m_symbol) {
        m.width += symbolSide() + kSpacing;
        m.contentHeight = qMax(m.contentHeight, symbolSide());
    }
    if (m_count) {
        const QFontMetricsF count(countFont());
        m.bubbleWidth = count.horizontalAdvance(QString::number(*m_count)) + kBubblePadX * 2;
        m.bubbleHeight = count.height() + kBubblePadY * 2;
        m.width += kSpacing + m.bubbleWidth;
        m.contentHeight = qMax(m.contentHeight, m.bubbleHeight);
    }
    return m;
}

QSize InventoryFilterChip::sizeHint() const {
    const Metrics m = measure();
    // Rounded up, since a chip a fraction too narrow would shorten its title.
    return QSize(qCeil(m.width), qCeil(m.contentHeight + kPadY * 2));
}

void InventoryFilterChip::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (isAppearanceChange(event)) {
        updateGeometry();
        update();
    }
}

void InventoryFilterChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    KitPainting::fill(painter, bounds, -1,
                      (m_selected ? m_tint.opacity(0.12) : InventoryAppearance::subtleFill).color());
    KitPainting::strokeInside(painter, bounds, -1,
                              (m_selected ? m_tint.opacity(0.35) : InventoryAppearance::hairline).color(), 0.75);
    if (hasFocus()) {
        KitPainting::strokeInside(painter, bounds, -1, InventoryAppearance::accent.opacity(0.6).color(), 1.5);
    }

    const QColor foreground = (m_selected ? m_tint : InventoryAppearance::secondary).color();
    const QColor text = (m_selected ? m_tint : InventoryAppearance::secondary).textColor();
    // The bare content is m.width without its padding. With m.width 82 in a chip 120 wide that is
    // 62, so x starts at (120 - 62) / 2 = 29. In a chip narrower than its hint the formula falls
    // below 10 and kPadX takes over.
    const Metrics m = measure();
    // The row is centred: when the chip is wider than it needs, the content sits in the middle.
    qreal x = bounds.left() + qMax(kPadX, (bounds.width() - (m.width - kPadX * 2)) / 2);
    const qreal middle = bounds.center().y();
    if (m_symbol) {
        const qreal side = symbolSide();
        SymbolTable::paint(painter, QRectF(x, middle - side / 2, side, side), *m_symbol, foreground);
        x += side + kSpacing;
    }
    const QFont title = titleFont(m_selected);
    painter.setFont(title);
    painter.setPen(text);
    // The bubble's room is set aside first, so a tight chip shortens the title and keeps the count
    // whole. With the 82 point example squeezed to 60, the title gets 60 - 10 - 10 - 22 = 18
    // points. The result can be negative, hence the clamps to 0 where it is used.
    const qreal available = bounds.right() - kPadX - x - (m_count ? kSpacing + m.bubbleWidth : 0);
    painter.drawText(QRectF(x, bounds.top(), qMax<qreal>(0, available), bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(title).elidedText(m_title, Qt::ElideRight, qMax<qreal>(0, available)));
    // Moves on by what the title really takes: the bubble follows a short title directly, and
    // after a shortened one it ends at the right padding.
    x += qMin(m.titleWidth, qMax<qreal>(0, available));
    if (m_count) {
        x += kSpacing;
        const QRectF bubble(x, middle - m.bubbleHeight / 2, m.bubbleWidth, m.bubbleHeight);
        KitPainting::fill(painter, bubble, -1,
                          (m_selected ? m_tint.opacity(0.22) : InventoryAppearance::primary.opacity(0.08)).color());
        painter.setFont(countFont());
        painter.drawText(bubble, Qt::AlignCenter | Qt::TextSingleLine, QString::number(*m_count));
    }
}

} // namespace veldmark
