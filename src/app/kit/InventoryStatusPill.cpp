#include "app/kit/InventoryStatusPill.h"

#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QtMath>

namespace veldmark {

namespace {

constexpr qreal kPadX = 7;
constexpr qreal kPadY = 3;
constexpr qreal kSpacing = 4;
constexpr qreal kSymbolSize = 9.5;

QFont pillFont() {
    return TextStyles::font(TextStyle::caption2, QFont::Medium);
}

qreal symbolSide() {
    return SymbolTable::sideForFontSize(kSymbolSize);
}

QAccessibleInterface* pillFactory(const QString& key, QObject* object) {
    if (key == QLatin1String(InventoryStatusPill::staticMetaObject.className())) {
        if (auto* pill = qobject_cast<InventoryStatusPill*>(object)) {
            return new QAccessibleWidget(pill, QAccessible::StaticText);
        }
    }
    return nullptr;
}

} // namespace

InventoryStatusPill::InventoryStatusPill(const QString& text, const std::optional<QString>& symbol,
                                         const KitColor& tint, QWidget* parent)
    : QWidget(parent), m_text(text), m_symbol(symbol), m_tint(tint) {
    static const bool installed = [] {
        QAccessible::installFactory(pillFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void InventoryStatusPill::setText(const QString& text) {
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void InventoryStatusPill::setSymbol(const std::optional<QString>& symbol) {
    m_symbol = symbol;
    updateGeometry();
    update();
}

void InventoryStatusPill::setTint(const KitColor& tint) {
    m_tint = tint;
    update();
}

QSizeF InventoryStatusPill::measure(const QString& text, const std::optional<QString>& symbol) {
    const QFontMetricsF metrics(pillFont());
    qreal width = kPadX * 2 + metrics.horizontalAdvance(text);
    if (symbol) {
        width += symbolSide() + kSpacing;
    }
    return QSizeF(width, kPadY * 2 + qMax(metrics.height(), symbol ? symbolSide() : 0.0));
}

QSize InventoryStatusPill::sizeHint() const {
    const QSizeF size = measure(m_text, m_symbol);
    return QSize(qCeil(size.width()), qCeil(size.height()));
}

QSize InventoryStatusPill::minimumSizeHint() const {
    const QSize full = sizeHint();
    return QSize(qMin(full.width(), qCeil(kPadX * 2 + (m_symbol ? symbolSide() + kSpacing : 0) + 16)),
                 full.height());
}

void InventoryStatusPill::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (isAppearanceChange(event)) {
        updateGeometry();
        update();
    }
}

void InventoryStatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_text, m_symbol, m_tint);
}

void InventoryStatusPill::paint(QPainter& painter, const QRectF& bounds, const QString& text,
                                const std::optional<QString>& symbol, const KitColor& tint) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = tint.color();
    KitPainting::fill(painter, bounds, -1, tint.opacity(0.11).color());
    KitPainting::strokeInside(painter, bounds, -1, tint.opacity(0.22).color(), 0.5);

    QRectF content = bounds.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    if (symbol) {
        const qreal side = symbolSide();
        SymbolTable::paint(painter, QRectF(content.left(), content.center().y() - side / 2, side, side),
                           *symbol, color);
        content.setLeft(content.left() + side + kSpacing);
    }
    const QFont font = pillFont();
    painter.setFont(font);
    painter.setPen(tint.textColor());
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, content.width());
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter.restore();
}

} // namespace veldmark
