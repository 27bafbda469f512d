#include "app/kit/KitStyle.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/SymbolTable.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>

namespace veldmark {

namespace {

constexpr char kRoleProperty[] = "kitButtonRole";
constexpr char kPointerFocusProperty[] = "kitPointerFocus";
constexpr qreal kControlRadius = 6;
constexpr qreal kFieldRadius = 7;

namespace IA = InventoryAppearance;

QColor faded(QColor color, bool enabled) {
    if (!enabled) {
        color.setAlphaF(color.alphaF() * 0.45f);
    }
    return color;
}

void ring(QPainter* painter, const QRectF& rect, qreal radius) {
    KitPainting::strokeInside(*painter, rect, radius, IA::accent.color(), 2);
}

// A box of the kit: the text background, an edge of 3:1, the accent edge while focused.
void paintBox(QPainter* painter, const QRectF& bounds, qreal radius, bool enabled, bool hovering,
              bool focused) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF area = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    KitPainting::fill(*painter, area, radius, IA::elevated.color());
    if (hovering && enabled) {
        KitPainting::fill(*painter, area, radius, IA::hoverFill.color());
    }
    if (focused) {
        ring(painter, area, radius);
    } else {
        KitPainting::strokeInside(*painter, bounds, radius, faded(IA::controlEdge.color(), enabled), 1);
    }
    painter->restore();
}

// The palette an option is drawn with: the accent marks what is selected or highlighted.
QPalette kitPalette(QPalette palette) {
    const QColor accent = IA::accent.color();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, accent);
        palette.setColor(group, QPalette::HighlightedText, IA::textOn(accent));
    }
    return palette;
}

QString withoutMnemonic(QString text) {
    for (qsizetype at = text.indexOf(QLatin1Char('&')); at >= 0;
         at = text.indexOf(QLatin1Char('&'), at + 1)) {
        text.remove(at, 1);
    }
    return text;
}

bool focused(const QStyleOption* option, const QWidget* widget) {
    if (!option->state.testFlag(QStyle::State_HasFocus)) {
        return false;
    }
    return widget ? KitStyle::showsFocusRing(widget)
                  : option->state.testFlag(QStyle::State_KeyboardFocusChange);
}

void paintCheck(QPainter* painter, const QRectF& box, const QColor& color, bool partial) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(color, std::max<qreal>(1.6, box.width() / 8));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const QRectF in =
        box.adjusted(box.width() * 0.25, box.height() * 0.25, -box.width() * 0.25, -box.height() * 0.25);
    if (partial) {
        painter->drawLine(QPointF(in.left(), in.center().y()), QPointF(in.right(), in.center().y()));
    } else {
        QPainterPath path;
        path.moveTo(in.left(), in.center().y() + in.height() * 0.05);
        path.lineTo(in.left() + in.width() * 0.38, in.bottom() - in.height() * 0.05);
        path.lineTo(in.right(), in.top() + in.height() * 0.05);
        painter->drawPath(path);
    }
    painter->restore();
}

// A scroll bar: a pale track along its length and the handle on it, whose edge stands at 3:1 on the track
// over either surface a bar sits on.
struct ScrollBarColours {
    QColor track;
    QColor handle;
    QColor activeHandle;
};

constexpr qreal kTrackOpacity = 0.06;

ScrollBarColours scrollBarColours() {
    static QRgb keyPrimary = 0;
    static QRgb keyPanel = 0;
    static QRgb keyCanvas = 0;
    static ScrollBarColours cached;
    const QColor primary = IA::primary.color();
    const QColor panel = IA::panel.color();
    const QColor canvas = IA::canvas.color();
    if (cached.track.isValid() && keyPrimary == primary.rgba() && keyPanel == panel.rgba() &&
        keyCanvas == canvas.rgba()) {
        return cached;
    }
    keyPrimary = primary.rgba();
    keyPanel = panel.rgba();
    keyCanvas = canvas.rgba();
    const QColor track = IA::primary.opacity(kTrackOpacity).color();
    const auto standsOut = [&](qreal opacity) {
        for (const QColor& base : {panel, canvas}) {
            const QColor under = IA::composite(track, base);
            if (IA::contrastRatio(IA::composite(IA::primary.opacity(opacity).color(), under), under) < 3.2) {
                return false;
            }
        }
        return true;
    };
    qreal opacity = 0.5;
    while (opacity < 1.0 && !standsOut(opacity)) {
        opacity += 0.05;
    }
    cached = {track, IA::primary.opacity(std::min(1.0, opacity)).color(),
              IA::primary.opacity(std::min(1.0, opacity + 0.15)).color()};
    return cached;
}

// Fills `area` (whole pixels) in runs of rows short enough that Qt's raster engine blends them on this
// thread; a taller translucent fill is handed to its pool of threads, and waiting for them costs more than
// the fill.
void fillRows(QPainter* painter, const QRect& area, const QColor& color) {
    constexpr int kRows = 64;
    for (int top = area.top(); top <= area.bottom(); top += kRows) {
        painter->fillRect(QRect(area.left(), top, area.width(), std::min(kRows, area.bottom() + 1 - top)),
                          color);
    }
}

// A pill along `area`: round ends, antialiased, and straight rows between them filled as rectangles.
void fillPill(QPainter* painter, const QRect& area, Qt::Orientation orientation, const QColor& color) {
    const bool vertical = orientation == Qt::Vertical;
    const int across = vertical ? area.width() : area.height();
    const int along = vertical ? area.height() : area.width();
    const int end = (across + 1) / 2;
    if (along <= 2 * end) {
        KitPainting::fill(*painter, QRectF(area), -1, color);
        return;
    }
    const QRect head =
        vertical ? QRect(area.left(), area.top(), across, end) : QRect(area.left(), area.top(), end, across);
    const QRect tail = vertical ? QRect(area.left(), area.bottom() + 1 - end, across, end)
                                : QRect(area.right() + 1 - end, area.top(), end, across);
    // Each end is half of a disc as wide as the pill.
    const QRect first(area.topLeft(), QSize(across, across));
    const QRect last = vertical ? QRect(area.left(), area.bottom() + 1 - across, across, across)
                                : QRect(area.right() + 1 - across, area.top(), across, across);
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    for (const auto& [cap, disc] : {std::pair{head, first}, std::pair{tail, last}}) {
        painter->setClipRect(cap);
        painter->drawEllipse(QRectF(disc));
    }
    painter->restore();
    fillRows(painter,
             vertical ? QRect(area.left(), head.bottom() + 1, across, along - 2 * end)
                      : QRect(head.right() + 1, area.top(), along - 2 * end, across),
             color);
}

QRect scrollBarPart(const QStyleOptionSlider& bar, QStyle::SubControl sub, int minimumSlider) {
    const QRect r = bar.rect;
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const int length = horizontal ? r.width() : r.height();
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    int slider = length;
    if (range > 0) {
        slider = int(qint64(length) * bar.pageStep / (range + bar.pageStep));
        slider = std::clamp(slider, std::min(minimumSlider, length), length);
    }
    const int position = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                         length - slider, bar.upsideDown);
    const auto span = [&](int from, int size) {
        return horizontal ? QRect(r.x() + from, r.y(), size, r.height())
                          : QRect(r.x(), r.y() + from, r.width(), size);
    };
    switch (sub) {
    case QStyle::SC_ScrollBarSubLine:
    case QStyle::SC_ScrollBarAddLine:
        return {};
    case QStyle::SC_ScrollBarGroove:
        return r;
    case QStyle::SC_ScrollBarSlider:
        return span(position, slider);
    case QStyle::SC_ScrollBarSubPage:
        return span(0, position);
    case QStyle::SC_ScrollBarAddPage:
        return span(position + slider, length - position - slider);
    default:
        return {};
    }
}

} // namespace

KitStyle::KitStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

namespace {

// The application palette with the kit's accent for what is selected and a placeholder that reads at 4.5:1.
void settlePalette() {
    static bool settling = false;
    if (settling) {
        return;
    }
    QPalette palette = QApplication::palette();
    const QColor accent = IA::accent.color();
    const QColor placeholder = IA::secondary.color();
    bool changed = false;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (const auto& [role, color] : {std::pair{QPalette::Highlight, accent},
                                          {QPalette::HighlightedText, IA::textOn(accent)},
                                          {QPalette::PlaceholderText, placeholder}}) {
            if (palette.color(group, role) != color) {
                palette.setColor(group, role, color);
                changed = true;
            }
        }
    }
    if (changed) {
        settling = true;
        QApplication::setPalette(palette);
        settling = false;
    }
}

} // namespace

void KitStyle::install(QApplication& app) {
    if (!qobject_cast<KitStyle*>(QApplication::style())) {
        auto* style = new KitStyle;
        QApplication::setStyle(style);
        app.installEventFilter(style);
    }
    settlePalette();
}

bool KitStyle::drawsWidget(const QWidget* widget) {
    return qobject_cast<const KitStyle*>(widget->style()) != nullptr;
}

void KitStyle::setButtonRole(QAbstractButton* button, ButtonRole role) {
    button->setProperty(kRoleProperty, int(role));
    button->update();
}

KitStyle::ButtonRole KitStyle::buttonRole(const QWidget* button) {
    const QVariant role = button ? button->property(kRoleProperty) : QVariant();
    return role.isValid() ? ButtonRole(role.toInt()) : ButtonRole::bordered;
}

void KitStyle::makeTransparent(QWidget* view) {
    const auto clear = [](QWidget* widget) {
        widget->setAutoFillBackground(false);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        widget->setPalette(palette);
    };
    clear(view);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(view)) {
        clear(area->viewport());
    }
}

bool KitStyle::showsFocusRing(const QWidget* widget) {
    if (!widget->hasFocus()) {
        return false;
    }
    if (widget->window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        return true;
    }
    return !widget->property(kPointerFocusProperty).toBool();
}

void KitStyle::noteFocus(QWidget* widget, Qt::FocusReason reason) {
    const bool pointer = reason == Qt::MouseFocusReason || reason == Qt::ActiveWindowFocusReason ||
                         reason == Qt::PopupFocusReason;
    widget->setProperty(kPointerFocusProperty, pointer);
}

void KitStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (widget->focusPolicy() != Qt::NoFocus) {
        widget->installEventFilter(this);
    }
    if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
        qobject_cast<QLineEdit*>(widget)) {
        widget->setAttribute(Qt::WA_Hover);
    }
}

void KitStyle::unpolish(QWidget* widget) {
    widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
}

bool KitStyle::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp) {
        settlePalette();
    }
    if (event->type() == QEvent::FocusIn) {
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            noteFocus(widget, static_cast<QFocusEvent*>(event)->reason());
        }
    }
    return QProxyStyle::eventFilter(watched, event);
}

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    const bool enabled = option->state.testFlag(State_Enabled);
    switch (element) {
    case PE_PanelLineEdit: {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (frame && frame->lineWidth > 0) {
            paintBox(painter, QRectF(option->rect), kFieldRadius, enabled, false,
                     option->state.testFlag(State_HasFocus));
        }
        return;
    }
    case PE_FrameLineEdit:
        return;
    case PE_FrameFocusRect:
        // A check box, radio button, tool button or checkable group rings its indicator or panel already: one
        // ring shows where the focus is.
        if (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget) ||
            qobject_cast<const QToolButton*>(widget) || qobject_cast<const QGroupBox*>(widget)) {
            return;
        }
        if (widget && !qobject_cast<const QAbstractScrollArea*>(widget) && focused(option, widget)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            ring(painter, QRectF(option->rect).adjusted(-1, -1, 1, 1), 4);
            painter->restore();
        }
        return;
    case PE_PanelButtonCommand:
    case PE_PanelButtonBevel:
        paintBox(painter, QRectF(option->rect), kControlRadius, enabled,
                 option->state.testFlag(State_MouseOver) || option->state.testFlag(State_Sunken),
                 focused(option, widget));
        return;
    case PE_PanelButtonTool: {
        const bool raised = option->state.testFlag(State_AutoRaise);
        const bool active = option->state & (State_Sunken | State_On);
        if (raised) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            const QRectF area = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
            if (enabled && (active || option->state.testFlag(State_MouseOver))) {
                KitPainting::fill(*painter, area, kControlRadius,
                                  active ? IA::activeFill.color() : IA::hoverFill.color());
            }
            if (focused(option, widget)) {
                ring(painter, area, kControlRadius);
            }
            painter->restore();
        } else {
            paintBox(painter, QRectF(option->rect), kControlRadius, enabled,
                     option->state.testFlag(State_MouseOver) || active, focused(option, widget));
        }
        return;
    }
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton: {
        const bool round = element == PE_IndicatorRadioButton;
        const bool on = option->state & (State_On | State_NoChange);
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = round ? -1 : 4;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (on) {
            const QColor accent = faded(IA::accent.color(), enabled);
            KitPainting::fill(*painter, box, radius, accent);
            const QColor mark = faded(IA::textOn(IA::accent.color()), enabled);
            if (round) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(mark);
                painter->drawEllipse(box.center(), box.width() * 0.2, box.height() * 0.2);
            } else {
                paintCheck(painter, box, mark, option->state.testFlag(State_NoChange));
            }
        } else {
            KitPainting::fill(*painter, box, radius, IA::elevated.color());
            KitPainting::strokeInside(*painter, QRectF(option->rect), radius, faded(IA::controlEdge.color(), enabled), 1);
        }
        if (focused(option, widget)) {
            KitPainting::strokeInside(*painter, box.adjusted(-2, -2, 2, 2), round ? -1 : 6,
                                      IA::accent.color(), 2);
        }
        painter->restore();
        return;
    }
    case PE_PanelMenu:
    case PE_FrameMenu:
    case PE_PanelTipLabel: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (element != PE_FrameMenu) {
            painter->fillRect(option->rect, IA::elevated.color());
        }
        painter->setPen(QPen(IA::controlEdge.color(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(area);
        painter->restore();
        return;
    }
    case PE_FrameGroupBox:
    case PE_FrameTabWidget: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        KitPainting::strokeInside(*painter, QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 8,
                                  IA::cardBorder.color().darker(140), 1);
        painter->restore();
        return;
    }
    case PE_FrameTabBarBase:
        return;
    case PE_PanelItemViewItem:
    case PE_PanelItemViewRow: {
        QStyleOption copy(*option);
        copy.palette = kitPalette(option->palette);
        QProxyStyle::drawPrimitive(element, &copy, painter, widget);
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void KitStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
    switch (element) {
    case CE_PushButton:
    case CE_PushButtonBevel:
    case CE_PushButtonLabel: {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (!button) {
            break;
        }
        const ButtonRole role = buttonRole(widget);
        KitButton::Look look;
        look.title = button->icon.isNull() ? withoutMnemonic(button->text) : QString();
        look.style =
            button->features.testFlag(QStyleOptionButton::Flat) ? KitButton::Style::borderless
            : role == ButtonRole::prominent || button->features.testFlag(QStyleOptionButton::DefaultButton)
                ? KitButton::Style::prominent
                : KitButton::Style::bordered;
        look.destructive = role == ButtonRole::destructive;
        look.enabled = option->state.testFlag(State_Enabled);
        look.down = option->state & (State_Sunken | State_On);
        look.hovering = option->state.testFlag(State_MouseOver);
        look.focused = focused(option, widget);
        const QFont font = widget ? widget->font() : QApplication::font();
        look.font = [font] { return font; };
        if (element == CE_PushButtonLabel && button->icon.isNull()) {
            return; // the whole button is drawn with its bevel
        }
        if (element != CE_PushButtonLabel) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            KitButton::paint(*painter, QRectF(option->rect), look);
            painter->restore();
        }
        if (!button->icon.isNull() && element != CE_PushButtonBevel) {
            QStyleOptionButton label(*button);
            label.palette.setColor(QPalette::ButtonText, look.style == KitButton::Style::prominent
                                                             ? IA::textOn(IA::accent.color())
                                                             : IA::primary.color());
            QProxyStyle::drawControl(CE_PushButtonLabel, &label, painter, widget);
        }
        return;
    }
    case CE_ProgressBarGroove: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF track =
            QRectF(option->rect)
                .adjusted(0, (option->rect.height() - 6) / 2.0, 0, -(option->rect.height() - 6) / 2.0);
        KitPainting::fill(*painter, track, -1, IA::primary.opacity(0.12).color());
        KitPainting::strokeInside(*painter, track, -1, IA::controlEdge.color(), 1);
        painter->restore();
        return;
    }
    case CE_ProgressBarContents: {
        const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
        if (!bar) {
            return;
        }
        const QRectF track =
            QRectF(option->rect)
                .adjusted(0, (option->rect.height() - 6) / 2.0, 0, -(option->rect.height() - 6) / 2.0);
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        qreal share = 1;
        if (range > 0) {
            share = std::clamp(qreal(qint64(bar->progress) - bar->minimum) / qreal(range), 0.0, 1.0);
        }
        QRectF filled = track;
        filled.setWidth(track.width() * share);
        if (bar->invertedAppearance) {
            filled.moveRight(track.right());
        }
        if (filled.width() > 0) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            KitPainting::fill(*painter,
                              filled.width() < track.height()
                                  ? track.adjusted(0, 0, filled.width() - track.width(), 0)
                                  : filled,
                              -1, faded(IA::accent.color(), option->state.testFlag(State_Enabled)));
            painter->restore();
        }
        return;
    }
    case CE_ProgressBarLabel:
        return;
    case CE_TabBarTabShape: {
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (!tab) {
            break;
        }
        const bool selected = option->state.testFlag(State_Selected);
        const QRectF area = QRectF(option->rect).adjusted(1.5, 2.5, -1.5, -2.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (selected) {
            KitPainting::fill(*painter, area, kControlRadius, IA::elevated.color());
            KitPainting::strokeInside(*painter, QRectF(option->rect).adjusted(1, 2, -1, -2), kControlRadius,
                                      IA::controlEdge.color(), 1);
        } else if (option->state.testFlag(State_MouseOver)) {
            KitPainting::fill(*painter, area, kControlRadius, IA::hoverFill.color());
        }
        if (focused(option, widget)) {
            ring(painter, area, kControlRadius);
        }
        painter->restore();
        return;
    }
    case CE_MenuItem:
    case CE_MenuBarItem:
    case CE_ItemViewItem:
    case CE_ComboBoxLabel: {
        if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
            QStyleOptionViewItem copy(*item);
            copy.palette = kitPalette(item->palette);
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            QStyleOptionMenuItem copy(*item);
            copy.palette = kitPalette(item->palette);
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        break;
    }
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void KitStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                  QPainter* painter, const QWidget* widget) const {
    const bool enabled = option->state.testFlag(State_Enabled);
    switch (control) {
    case CC_ScrollBar: {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar) {
            break;
        }
        QRect slider = subControlRect(control, option, SC_ScrollBarSlider, widget);
        if (bar->maximum <= bar->minimum || slider.isEmpty()) {
            return;
        }
        const bool active = option->activeSubControls.testFlag(SC_ScrollBarSlider) &&
                            (option->state & (State_MouseOver | State_Sunken));
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const auto inset = [horizontal](const QRect& part) {
            return horizontal ? part.adjusted(1, 3, -1, -3) : part.adjusted(3, 1, -3, -1);
        };
        const ScrollBarColours colours = scrollBarColours();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        fillPill(painter, inset(subControlRect(control, option, SC_ScrollBarGroove, widget)),
                 bar->orientation, faded(colours.track, enabled));
        fillPill(painter, inset(slider), bar->orientation,
                 faded(active ? colours.activeHandle : colours.handle, enabled));
        painter->restore();
        return;
    }
    case CC_ComboBox: {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (!combo) {
            break;
        }
        paintBox(painter, QRectF(option->rect), combo->editable ? kFieldRadius : kControlRadius, enabled,
                 !combo->editable && option->state.testFlag(State_MouseOver),
                 focused(option, widget) || (combo->editable && option->state.testFlag(State_HasFocus)));
        const QRect arrow = subControlRect(control, option, SC_ComboBoxArrow, widget);
        const qreal side = std::min<qreal>(arrow.width(), arrow.height()) * 0.55;
        const QPointF centre = QRectF(arrow).center();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPen pen(faded(IA::secondary.color(), enabled), 1.5);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->setPen(pen);
        const qreal half = side / 2;
        painter->drawPolyline(
            QPolygonF({centre + QPointF(-half * 0.6, -half * 0.25), centre + QPointF(0, -half * 0.85),
                       centre + QPointF(half * 0.6, -half * 0.25)}));
        painter->drawPolyline(
            QPolygonF({centre + QPointF(-half * 0.6, half * 0.25), centre + QPointF(0, half * 0.85),
                       centre + QPointF(half * 0.6, half * 0.25)}));
        painter->restore();
        return;
    }
    case CC_Slider: {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!slider) {
            break;
        }
        const QRect groove = subControlRect(control, option, SC_SliderGroove, widget);
        const QRectF handle(subControlRect(control, option, SC_SliderHandle, widget));
        const bool horizontal = slider->orientation == Qt::Horizontal;
        const QRectF track = horizontal ? QRectF(groove.left(), groove.center().y() - 2, groove.width(), 4)
                                        : QRectF(groove.center().x() - 2, groove.top(), 4, groove.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        KitPainting::fill(*painter, track, -1, faded(IA::controlEdge.color(), enabled));
        QRectF filled = track;
        if (horizontal) {
            filled.setRight(handle.center().x());
        } else {
            filled.setTop(handle.center().y());
        }
        KitPainting::fill(*painter, filled, -1, faded(IA::accent.color(), enabled));
        const qreal side = std::min(handle.width(), handle.height()) - 2;
        const QRectF knob(handle.center().x() - side / 2, handle.center().y() - side / 2, side, side);
        KitPainting::fill(*painter, knob, -1, IA::composite(IA::elevated.color(), IA::panel.color()));
        KitPainting::strokeInside(*painter, knob, -1, faded(IA::controlEdge.color(), enabled), 1);
        if (focused(option, widget)) {
            KitPainting::strokeInside(*painter, knob.adjusted(-2, -2, 2, 2), -1, IA::accent.color(), 2);
        }
        painter->restore();
        return;
    }
    case CC_ToolButton: {
        const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        if (!tool) {
            break;
        }
        // The small menu arrow is no part of the kit's look: the button's symbol says what it opens.
        QStyleOptionToolButton copy(*tool);
        if (copy.features.testFlag(QStyleOptionToolButton::HasMenu) &&
            !copy.features.testFlag(QStyleOptionToolButton::MenuButtonPopup)) {
            copy.features &= ~QStyleOptionToolButton::HasMenu;
        }
        QProxyStyle::drawComplexControl(control, &copy, painter, widget);
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect KitStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                               const QWidget* widget) const {
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            return visualRect(option->direction, option->rect,
                              scrollBarPart(*bar, sub, pixelMetric(PM_ScrollBarSliderMin, option, widget)));
        }
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

int KitStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        return 12;
    case PM_ScrollBarSliderMin:
        return 28;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return 16;
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
        return 0;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int KitStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
    switch (hint) {
    case SH_ScrollBar_Transient:
        return 0;
    case SH_ScrollBar_ContextMenu:
        return 0;
    case SH_ToolTip_Mask:
    case SH_Menu_Mask:
        return 0;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QSize KitStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                 const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_PushButton) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            button && button->icon.isNull()) {
            KitButton::Look look;
            look.title = withoutMnemonic(button->text);
            const QFont font = widget ? widget->font() : QApplication::font();
            look.font = [font] { return font; };
            const QSize measured = KitButton::measure(look);
            result = result.expandedTo(QSize(measured.width(), 0));
        }
    }
    return result;
}

} // namespace veldmark
