#include "app/kit/InventoryStepProgress.h"

#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"

#include <QPainter>
#include <QtMath>

namespace veldmark {

namespace {

using State = InventoryStepProgress::Step::State;

constexpr qreal kSpacing = 6;      // between a step and its connector
constexpr qreal kInnerSpacing = 5; // between a badge and its title
constexpr qreal kCircle = 14;
constexpr qreal kConnectorWidth = 18;
constexpr qreal kConnectorHeight = 1.5;

QFont titleFont(State state) {
    return TextStyles::font(TextStyle::caption2, state == State::active ? QFont::DemiBold : QFont::Medium);
}

// The rounded design has no counterpart here; the system font at the badge's size stands in.
QFont numberFont(State state) {
    return TextStyles::sized(9, state == State::active ? QFont::Bold : QFont::Medium);
}

qreal badgeWidth(State state) {
    if (state == State::completed || state == State::failed) {
        return SymbolTable::sideForFontSize(12);
    }
    return kCircle;
}

KitColor titleColor(State state) {
    switch (state) {
    case State::pending:
        return InventoryAppearance::secondary;
    case State::active:
        return InventoryAppearance::primary;
    case State::completed:
        return InventoryAppearance::success;
    case State::failed:
        return InventoryAppearance::danger;
    }
    return InventoryAppearance::primary;
}

} // namespace

InventoryStepProgress::InventoryStepProgress(const QList<Step>& steps, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setSteps(steps);
}

void InventoryStepProgress::setSteps(const QList<Step>& steps) {
    m_steps = steps;
    QStringList described;
    for (const Step& step : steps) {
        described.append(QStringLiteral("%1 %2").arg(step.id).arg(step.title));
    }
    setAccessibleName(described.join(QStringLiteral("，")));
    updateGeometry();
    update();
}

static KitColor connectorColorOf(const QList<InventoryStepProgress::Step>& steps, qsizetype index) {
    if (index < 0 || index + 1 >= steps.size()) {
        return InventoryAppearance::hairline;
    }
    return steps.at(index).state == State::completed ? InventoryAppearance::success.opacity(0.45)
                                                     : InventoryAppearance::hairline;
}

static QString badgeContentOf(const InventoryStepProgress::Step& step) {
    switch (step.state) {
    case State::completed:
        return QStringLiteral("checkmark.circle.fill");
    case State::failed:
        return QStringLiteral("exclamationmark.circle.fill");
    case State::pending:
    case State::active:
        break;
    }
    return QString::number(step.id);
}

KitColor InventoryStepProgress::connectorColor(qsizetype index) const {
    return connectorColorOf(m_steps, index);
}

QString InventoryStepProgress::badgeContent(qsizetype index) const {
    return badgeContentOf(m_steps.at(index));
}

QSizeF InventoryStepProgress::measure(const QList<Step>& steps) {
    qreal width = 0;
    qreal height = kCircle;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step& step = steps.at(i);
        const QFontMetricsF metrics(titleFont(step.state));
        width += badgeWidth(step.state) + kInnerSpacing + metrics.horizontalAdvance(step.title);
        height = qMax(height, qMax(metrics.height(), badgeWidth(step.state)));
        if (i + 1 < steps.size()) {
            width += kSpacing * 2 + kConnectorWidth;
        }
    }
    return QSizeF(width, height);
}

QSize InventoryStepProgress::sizeHint() const {
    const QSizeF size = measure(m_steps);
    return QSize(qCeil(size.width()), qCeil(size.height()));
}

void InventoryStepProgress::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (isAppearanceChange(event)) {
        updateGeometry();
        update();
    }
}

void InventoryStepProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(rect()), m_steps);
}

void InventoryStepProgress::paint(QPainter& painter, const QRectF& bounds, const QList<Step>& steps) {
    const qreal middle = bounds.center().y();
    qreal x = bounds.left();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step& step = steps.at(i);
        const qreal badge = badgeWidth(step.state);
        const QRectF badgeRect(x, middle - badge / 2, badge, badge);
        switch (step.state) {
        case State::pending:
            KitPainting::strokeInside(painter, badgeRect, -1, InventoryAppearance::hairline.color(), 1);
            painter.setPen(InventoryAppearance::secondary.color());
            break;
        case State::active:
            KitPainting::fill(painter, badgeRect, -1, InventoryAppearance::accent.color());
            painter.setPen(InventoryAppearance::textOn(InventoryAppearance::accent.color()));
            break;
        case State::completed:
            SymbolTable::paint(painter, badgeRect, badgeContentOf(step), InventoryAppearance::success.color());
            break;
        case State::failed:
            SymbolTable::paint(painter, badgeRect, badgeContentOf(step), InventoryAppearance::danger.color());
            break;
        }
        if (step.state == State::pending || step.state == State::active) {
            painter.setFont(numberFont(step.state));
            painter.drawText(badgeRect, Qt::AlignCenter, badgeContentOf(step));
        }
        x += badge + kInnerSpacing;

        const QFont title = titleFont(step.state);
        const qreal titleWidth = QFontMetricsF(title).horizontalAdvance(step.title);
        painter.setFont(title);
        painter.setPen(titleColor(step.state).textColor());
        painter.drawText(QRectF(x, bounds.top(), titleWidth + 1, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         step.title);
        x += titleWidth;

        if (i + 1 < steps.size()) {
            x += kSpacing;
            KitPainting::fill(painter, QRectF(x, middle - kConnectorHeight / 2, kConnectorWidth, kConnectorHeight), -1,
                              connectorColorOf(steps, i).color());
            x += kConnectorWidth + kSpacing;
        }
    }
}

} // namespace veldmark
