#include "app/kit/KitSegmentedControl.h"

#include "app/kit/KitPainting.h"
#include "app/kit/KitStyle.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

namespace veldmark {

namespace {

constexpr int kInset = 2;
constexpr qreal kTrackRadius = 7;
constexpr qreal kSegmentRadius = 5;
constexpr qreal kSpacing = 5;

QFont segmentFont(KitButton::ControlSize size, bool checked) {
    const TextStyle style = size == KitButton::ControlSize::small ? TextStyle::callout : TextStyle::body;
    return TextStyles::font(style, checked ? QFont::DemiBold : QFont::Normal);
}

qreal padding(KitButton::ControlSize size) {
    return size == KitButton::ControlSize::small ? 8 : 12;
}

// One segment: its title (or symbol alone), the raised face while checked, the hover fill otherwise.
class Segment : public QAbstractButton {
public:
    Segment(const QString& title, const std::optional<QString>& symbol, bool symbolOnly, KitButton::ControlSize size,
            QWidget* parent)
        : QAbstractButton(parent), m_symbol(symbol), m_symbolOnly(symbolOnly && symbol), m_size(size) {
        setCheckable(true);
        setText(title);
        setAccessibleName(title);
        if (m_symbolOnly) {
            setToolTip(title);
        }
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(m_symbolOnly ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(segmentFont(m_size, true));
        const qreal height = metrics.height() + (m_size == KitButton::ControlSize::small ? 4 : 8);
        if (m_symbolOnly) {
            return QSize(qCeil(height * 1.4), qCeil(height));
        }
        qreal width = metrics.horizontalAdvance(text()) + 2 * padding(m_size);
        if (m_symbol) {
            width += symbolSide() + kSpacing;
        }
        return QSize(qCeil(width), qCeil(height));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect());
        const bool checked = isChecked();
        if (checked) {
            // Light: the white of a text field over the grey track; dark: a lighter face than the track.
            const QColor track = InventoryAppearance::composite(InventoryAppearance::subtleFill.color(),
                                                                InventoryAppearance::panel.color());
            const QColor face = InventoryAppearance::isDark()
                                    ? InventoryAppearance::composite(InventoryAppearance::primary.opacity(0.16).color(), track)
                                    : InventoryAppearance::elevated.color();
            KitPainting::fill(painter, bounds.translated(0, 0.5), kSegmentRadius, InventoryAppearance::cardShadow.color());
            KitPainting::fill(painter, bounds, kSegmentRadius, face);
            // The chosen segment's edge keeps 3:1 against the track, as every control's edge does.
            KitPainting::strokeInside(painter, bounds, kSegmentRadius, InventoryAppearance::controlEdge.color(), 1);
        } else if (underMouse() && isEnabled()) {
            KitPainting::fill(painter, bounds, kSegmentRadius, InventoryAppearance::hoverFill.color());
        }
        if (KitStyle::showsFocusRing(this)) {
            KitPainting::strokeInside(painter, bounds, kSegmentRadius, InventoryAppearance::accent.color(), 2);
        }
        QColor ink = (checked ? InventoryAppearance::primary : InventoryAppearance::secondary).color();
        QColor symbol = checked ? InventoryAppearance::accent.color() : ink;
        if (!isEnabled()) {
            ink.setAlphaF(ink.alphaF() * 0.5f);
            symbol.setAlphaF(symbol.alphaF() * 0.5f);
        }
        const QFont font = segmentFont(m_size, checked);
        const QFontMetricsF metrics(font);
        const qreal side = symbolSide();
        const qreal content = m_symbolOnly ? side
                                           : metrics.horizontalAdvance(text()) + (m_symbol ? side + kSpacing : 0);
        qreal x = bounds.left() + std::max<qreal>(0, (bounds.width() - content) / 2);
        if (m_symbol) {
            SymbolTable::paint(painter, QRectF(x, bounds.center().y() - side / 2, side, side), *m_symbol, symbol);
            x += side + kSpacing;
        }
        if (!m_symbolOnly) {
            painter.setFont(font);
            painter.setPen(ink);
            const QRectF textRect(x, bounds.top(), std::max<qreal>(0, bounds.right() - x), bounds.height());
            painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                             metrics.elidedText(this->text(), Qt::ElideRight, textRect.width()));
        }
    }

    void changeEvent(QEvent* event) override {
        QAbstractButton::changeEvent(event);
        if (isAppearanceChange(event)) {
            updateGeometry();
            update();
        }
    }

private:
    qreal symbolSide() const {
        return SymbolTable::sideForFontSize(m_size == KitButton::ControlSize::small ? 12 : 13);
    }

    std::optional<QString> m_symbol;
    bool m_symbolOnly;
    KitButton::ControlSize m_size;
};

} // namespace

KitSegmentedControl::KitSegmentedControl(const QString& name, KitButton::ControlSize size, QWidget* parent)
    : QWidget(parent), m_size(size) {
    setAccessibleName(name);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(kInset, kInset, kInset, kInset);
    m_row->setSpacing(kInset);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
}

int KitSegmentedControl::addSegment(const QString& title, const std::optional<QString>& symbol,
                                    const QString& objectName, bool symbolOnly) {
    auto* segment = new Segment(title, symbol, symbolOnly, m_size, this);
    if (!objectName.isEmpty()) {
        segment->setObjectName(objectName);
    }
    const int index = int(m_segments.size());
    m_group->addButton(segment, index);
    m_row->addWidget(segment, 1);
    m_segments.append(segment);
    // The checked state, not the click: a screen reader's Toggle and the arrow keys check without clicking.
    connect(segment, &QAbstractButton::toggled, this, [this, index](bool checked) {
        if (checked && !m_following) {
            emit currentChanged(index);
        }
    });
    updateGeometry();
    return index;
}

void KitSegmentedControl::setTitle(int index, const QString& title) {
    QAbstractButton* target = segment(index);
    if (!target || target->text() == title) {
        return;
    }
    target->setText(title);
    target->setAccessibleName(title);
    if (!target->toolTip().isEmpty()) {
        target->setToolTip(title);
    }
    target->updateGeometry();
    target->update();
}

QAbstractButton* KitSegmentedControl::segment(int index) const {
    return index >= 0 && index < m_segments.size() ? m_segments.at(index) : nullptr;
}

int KitSegmentedControl::currentIndex() const {
    return m_group->checkedId();
}

void KitSegmentedControl::setCurrentIndex(int index) {
    if (index == currentIndex()) {
        return;
    }
    m_following = true;
    if (QAbstractButton* target = segment(index)) {
        target->setChecked(true);
    } else if (QAbstractButton* checked = m_group->checkedButton()) {
        // An exclusive group keeps one checked; let go for a moment to clear it.
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
    m_following = false;
}

void KitSegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KitPainting::fill(painter, QRectF(rect()), kTrackRadius, InventoryAppearance::subtleFill.color());
}

void KitSegmentedControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (isAppearanceChange(event)) {
        update();
    }
}

} // namespace veldmark
