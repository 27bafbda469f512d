#include "LookCheck.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitSegmentedControl.h"
#include "app/kit/KitSheetFrame.h"
#include "app/kit/KitStyle.h"
#include "app/kit/KitTextField.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTextItem>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <functional>

namespace veldmark::test {

namespace {

namespace IA = InventoryAppearance;

struct DrawnText {
    QString text;
    QRect rect;
    QColor color;
    qreal pixelSize;
};

struct DrawnIcon {
    QRect rect;  // the part shown
    QRect whole; // where the whole picture is drawn
    QImage image;
};

// A paint engine that keeps what text and pictures were drawn where, with the pen they were drawn in.
class Recorder final : public QPaintEngine {
public:
    Recorder() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override {
        if (state.state() & DirtyPen) {
            m_pen = state.pen();
        }
        if (state.state() & DirtyTransform) {
            m_transform = state.transform();
        }
        if (state.state() & DirtyOpacity) {
            m_opacity = state.opacity();
        }
    }

    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        const QFontMetricsF metrics(item.font());
        const QRectF local(at.x(), at.y() - metrics.ascent(), metrics.horizontalAdvance(item.text()),
                           metrics.ascent() + metrics.descent());
        const QRect rect = visible(m_transform.mapRect(local));
        // Text faded out (an animation's end, a hidden hint) is not read.
        if (!rect.isEmpty() && !item.text().trimmed().isEmpty() && m_opacity >= 0.1) {
            const QFont& font = item.font();
            const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * dpi() / 72.0;
            QColor color = m_pen.color();
            color.setAlphaF(float(color.alphaF() * m_opacity));
            texts.append({item.text(), rect, color, pixels});
        }
    }

    void drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF& source) override {
        picture(target, pixmap.toImage(), source);
    }
    void drawImage(const QRectF& target, const QImage& image, const QRectF& source,
                   Qt::ImageConversionFlags) override {
        picture(target, image, source);
    }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}

    static qreal dpi() { return QGuiApplication::primaryScreen()->logicalDotsPerInch(); }

    QList<DrawnText> texts;
    QList<DrawnIcon> icons;

private:
    QRect visible(const QRectF& rect) const {
        QRect shown = rect.toAlignedRect();
        const QRegion clip = systemClip();
        if (!clip.isEmpty()) {
            shown = shown.intersected(clip.boundingRect());
        }
        return shown;
    }

    void picture(const QRectF& target, const QImage& image, const QRectF& source) {
        const QRect whole = m_transform.mapRect(target).toAlignedRect();
        const QRect rect = visible(whole);
        // Symbols and icons; larger or turned pictures are content (thumbnails, previews, a cover's cards).
        if (rect.width() < 8 || rect.height() < 8 || whole.width() > 64 || whole.height() > 64 ||
            m_transform.isRotating() || m_opacity < 0.1) {
            return;
        }
        const QImage shown = image.copy(source.toAlignedRect()).convertToFormat(QImage::Format_ARGB32);
        // A picture opaque all over is a tile or a thumbnail, not a symbol drawn on what lies behind it.
        qsizetype opaque = 0;
        for (int y = 0; y < shown.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
            for (int x = 0; x < shown.width(); ++x) {
                opaque += qAlpha(line[x]) >= 250 ? 1 : 0;
            }
        }
        if (opaque * 10 >= qsizetype(shown.width()) * shown.height() * 9) {
            return;
        }
        icons.append({rect, whole, shown});
    }

    QPen m_pen;
    QTransform m_transform;
    qreal m_opacity = 1;
};

class RecordingDevice final : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size) : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    Recorder& recorder() { return m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return qRound(m_size.width() * 25.4 / Recorder::dpi());
        case PdmHeightMM:
            return qRound(m_size.height() * 25.4 / Recorder::dpi());
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return qRound(Recorder::dpi());
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    QSize m_size;
    mutable Recorder m_engine;
};

// How many pixels of `area` have each opaque colour.
QHash<QRgb, int> colourCounts(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[line[x] | 0xff000000u];
        }
    }
    return counts;
}

QColor mostCommon(const QImage& image, const QRect& area) {
    const QHash<QRgb, int> counts = colourCounts(image, area);
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return most < 0 ? QColor() : QColor(best);
}

bool near(QRgb a, const QColor& b, int tolerance) {
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

QString number(double value) {
    return QString::number(value, 'f', 2);
}

QString describe(const QWidget* widget) {
    QString what = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) {
        what += QLatin1Char('#') + widget->objectName();
    }
    QString text = widget->accessibleName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && text.isEmpty()) {
        text = button->text();
    }
    if (!text.isEmpty()) {
        what += QStringLiteral(" \"") + text + QLatin1Char('"');
    }
    return what;
}

QString withoutMnemonic(QString text) {
    for (qsizetype at = text.indexOf(QLatin1Char('&')); at >= 0;
         at = text.indexOf(QLatin1Char('&'), at + 1)) {
        text.remove(at, 1);
    }
    return text;
}

bool passedBy(const QWidget* widget) {
    const QString name = widget->objectName();
    return name == QLatin1String(KitSheetFrame::kDimName) || name == QLatin1String(KitSheetFrame::kEdgeName);
}

QList<QWidget*> shownWidgets(QWidget& top) {
    QList<QWidget*> shown;
    for (QWidget* widget : top.findChildren<QWidget*>()) {
        if (widget->window() != &top || !widget->isVisibleTo(&top) || passedBy(widget)) {
            continue;
        }
        shown.append(widget);
    }
    return shown;
}

// The part of `widget` its ancestors up to `top` let show, in `top`'s coordinates; the ancestor that cut it,
// if any.
QRect shownPart(const QWidget* widget, QWidget& top, const QWidget** cutBy) {
    const QRect whole(widget->mapTo(&top, QPoint(0, 0)), widget->size());
    QRect shown = whole;
    *cutBy = nullptr;
    for (const QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        const QRect area(ancestor->mapTo(&top, QPoint(0, 0)), ancestor->size());
        const QRect before = shown;
        shown = shown.intersected(area);
        if (shown != before && !*cutBy) {
            *cutBy = ancestor;
        }
        if (ancestor == &top) {
            break;
        }
    }
    return shown;
}

// Whether the scroll area `cut` belongs to can scroll to what it cut.
bool scrollsTo(const QWidget* cut, const QRect& whole, const QRect& shown) {
    const auto* area = cut ? qobject_cast<const QAbstractScrollArea*>(cut->parentWidget()) : nullptr;
    if (!area || area->viewport() != cut) {
        return false;
    }
    const bool vertical = whole.top() < shown.top() - 1 || whole.bottom() > shown.bottom() + 1;
    const bool horizontal = whole.left() < shown.left() - 1 || whole.right() > shown.right() + 1;
    return (!vertical || area->verticalScrollBar()->maximum() > 0) &&
           (!horizontal || area->horizontalScrollBar()->maximum() > 0);
}

bool isControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget);
}

// Whether the control is drawn as a box whose edge or fill must part it from its surroundings.
bool boxed(const QWidget* widget) {
    // A field's own clear button is a symbol inside the field's box.
    if (widget->inherits("QLineEditIconButton")) {
        return false;
    }
    if (const auto* kit = qobject_cast<const KitButton*>(widget)) {
        return kit->style() != KitButton::Style::borderless;
    }
    if (qobject_cast<const QAbstractButton*>(widget) &&
        qobject_cast<const KitSegmentedControl*>(widget->parentWidget())) {
        return static_cast<const QAbstractButton*>(widget)->isChecked();
    }
    if (const auto* push = qobject_cast<const QPushButton*>(widget)) {
        return !push->isFlat();
    }
    if (const auto* tool = qobject_cast<const QToolButton*>(widget)) {
        return !tool->autoRaise();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return edit->hasFrame();
    }
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const KitTextField*>(widget) ||
           qobject_cast<const InventorySearchField*>(widget);
}

// The weakest side of a box: on each side the strongest pixel of the 3 px inside the edge against the most
// common colour just outside it, along the middle half of the side.
double edgeContrast(const QImage& image, const QRect& box) {
    double weakest = 21;
    bool measured = false;
    for (int side = 0; side < 4; ++side) {
        const bool horizontal = side < 2;
        const int length = horizontal ? box.width() : box.height();
        const int from = (horizontal ? box.left() : box.top()) + length / 4;
        const int to = from + length / 2;
        QRect outside;
        QList<QPoint> band;
        for (int along = from; along < to; ++along) {
            for (int depth = 0; depth < 3; ++depth) {
                switch (side) {
                case 0:
                    band.append(QPoint(along, box.top() + depth));
                    break;
                case 1:
                    band.append(QPoint(along, box.bottom() - depth));
                    break;
                case 2:
                    band.append(QPoint(box.left() + depth, along));
                    break;
                default:
                    band.append(QPoint(box.right() - depth, along));
                }
            }
        }
        switch (side) {
        case 0:
            outside = QRect(from, box.top() - 3, to - from, 2);
            break;
        case 1:
            outside = QRect(from, box.bottom() + 2, to - from, 2);
            break;
        case 2:
            outside = QRect(box.left() - 3, from, 2, to - from);
            break;
        default:
            outside = QRect(box.right() + 2, from, 2, to - from);
        }
        if (!image.rect().contains(outside) || length < 8) {
            continue;
        }
        const QColor around = mostCommon(image, outside);
        double strongest = 1;
        for (const QPoint& point : band) {
            if (image.rect().contains(point)) {
                strongest = std::max(strongest, IA::contrastRatio(QColor(image.pixel(point)), around));
            }
        }
        weakest = std::min(weakest, strongest);
        measured = true;
    }
    return measured ? weakest : 21;
}

// The colour behind drawn ink: the most common colour of `area` that is not the ink itself. A gradient or a
// bold glyph can leave more pixels in the ink than in any one colour of the background.
QColor behindInk(const QImage& image, const QRect& area, const std::function<QColor(const QColor&)>& inkOn) {
    const QHash<QRgb, int> counts = colourCounts(image, area);
    QList<std::pair<int, QRgb>> ranked;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        ranked.append({it.value(), it.key()});
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [count, rgb] : ranked) {
        if (!near(rgb, inkOn(QColor(rgb)), 24)) {
            return QColor(rgb);
        }
    }
    return ranked.isEmpty() ? QColor() : QColor(ranked.first().second);
}

// What a text or icon fault is drawn on, to find it: the innermost widget under its middle.
QString widgetAt(QWidget& top, const QRect& area) {
    const QWidget* under = top.childAt(area.center());
    // A view's viewport says nothing of the view.
    while (under && under != &top && under->parentWidget() &&
           (under->objectName().isEmpty() || under->objectName() == QLatin1String("qt_scrollarea_viewport"))) {
        under = under->parentWidget();
    }
    return under ? describe(under) : describe(&top);
}

void checkText(const QImage& image, QWidget& top, const Recorder& recorder, QStringList& faults) {
    QSet<QString> said;
    for (const DrawnText& text : recorder.texts) {
        const QRect area = text.rect.intersected(image.rect());
        if (area.height() < 4 || area.width() < 3) {
            continue;
        }
        const QWidget* under = top.childAt(area.center());
        if (under && !under->isEnabled()) {
            continue;
        }
        const QColor behind =
            behindInk(image, area, [&](const QColor& base) { return IA::composite(text.color, base); });
        const QColor ink = IA::composite(text.color, behind);
        // Text another widget covers is not seen.
        bool drawn = false;
        for (int y = area.top(); y <= area.bottom() && !drawn; ++y) {
            for (int x = area.left(); x <= area.right() && !drawn; ++x) {
                drawn = near(image.pixel(x, y), ink, 48) && !near(image.pixel(x, y), behind, 8);
            }
        }
        const double ratio = IA::contrastRatio(ink, behind);
        const double wanted = text.pixelSize >= 18 ? 3.0 : 4.5;
        if (drawn && ratio < wanted) {
            const QString line = QStringLiteral("text under %1:1: \"%2\" %3 on %4 (%5:1) in %6")
                                     .arg(wanted)
                                     .arg(text.text, ink.name(), behind.name(), number(ratio),
                                          widgetAt(top, area));
            if (!said.contains(line)) {
                said.insert(line);
                faults.append(line);
            }
        }
    }
    for (const DrawnIcon& icon : recorder.icons) {
        const QRect area = icon.rect.intersected(image.rect());
        if (area.width() < 6 || area.height() < 6 || icon.image.isNull()) {
            continue;
        }
        const QWidget* under = top.childAt(area.center());
        if (under && !under->isEnabled()) {
            continue;
        }
        // The background is read where the symbol leaves it bare: around it and through its clear pixels.
        const auto opacityAt = [&](int x, int y) {
            if (!icon.whole.contains(x, y)) {
                return 0;
            }
            const int ix = (x - icon.whole.left()) * icon.image.width() / std::max(1, icon.whole.width());
            const int iy = (y - icon.whole.top()) * icon.image.height() / std::max(1, icon.whole.height());
            return qAlpha(icon.image.pixel(std::clamp(ix, 0, icon.image.width() - 1),
                                           std::clamp(iy, 0, icon.image.height() - 1)));
        };
        QHash<QRgb, int> counts;
        const QRect ring = area.adjusted(-3, -3, 3, 3).intersected(image.rect());
        for (int y = ring.top(); y <= ring.bottom(); ++y) {
            for (int x = ring.left(); x <= ring.right(); ++x) {
                if (opacityAt(x, y) < 16) {
                    ++counts[image.pixel(x, y) | 0xff000000u];
                }
            }
        }
        if (counts.isEmpty()) {
            continue;
        }
        const QColor behind(std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](auto a, auto b) {
                                return a.second < b.second;
                            })->first);
        // The symbol as it shows: the rendered pixels where the picture is most opaque (the core of its
        // strokes, not their soft edges), so a tint applied while drawing and whatever lies over it count.
        QList<std::pair<int, double>> strokes;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (const int alpha = opacityAt(x, y); alpha >= 16) {
                    strokes.append({alpha, IA::contrastRatio(QColor(image.pixel(x, y)), behind)});
                }
            }
        }
        if (strokes.size() < 8) {
            continue;
        }
        // Two readings, either of which shows a symbol standing out: the strongest quarter of its solid
        // pixels (a symbol on a tile of its own) and the middle of its most opaque quarter (thin strokes,
        // whose soft edges say nothing).
        QList<double> solid;
        for (const auto& [alpha, ratio] : strokes) {
            if (alpha >= 128) {
                solid.append(ratio);
            }
        }
        std::sort(solid.begin(), solid.end());
        std::sort(strokes.begin(), strokes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QList<double> core;
        for (qsizetype at = 0, count = std::max<qsizetype>(8, strokes.size() / 4); at < count; ++at) {
            core.append(strokes.at(at).second);
        }
        std::sort(core.begin(), core.end());
        const double ratio = std::max(solid.isEmpty() ? 1.0 : solid.at(solid.size() * 3 / 4), core.at(core.size() / 2));
        if (ratio < 3.0) {
            faults.append(QStringLiteral("icon under 3:1 at %1,%2: on %3 (%4:1) in %5")
                              .arg(area.x())
                              .arg(area.y())
                              .arg(behind.name(), number(ratio), widgetAt(top, area)));
        }
    }
}

// A scroll bar that can scroll shows a track, and its handle stands at 3:1 on it.
void checkScrollBar(const QImage& image, const QScrollBar& bar, const QRect& whole, QStringList& faults) {
    if (bar.maximum() <= bar.minimum()) {
        return;
    }
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.pageStep = bar.pageStep();
    option.singleStep = bar.singleStep();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.upsideDown = bar.invertedAppearance();
    const auto part = [&](QStyle::SubControl sub) {
        return bar.style()
            ->subControlRect(QStyle::CC_ScrollBar, &option, sub, &bar)
            .translated(whole.topLeft());
    };
    const bool vertical = bar.orientation() == Qt::Vertical;
    // A line along the middle of each part, clear of the rounded ends.
    const auto middle = [vertical](const QRect& area) {
        return vertical ? QRect(area.center().x(), area.top() + 6, 1, area.height() - 12)
                        : QRect(area.left() + 6, area.center().y(), area.width() - 12, 1);
    };
    const QRect handle = middle(part(QStyle::SC_ScrollBarSlider));
    QRect track = middle(part(QStyle::SC_ScrollBarSubPage));
    const QRect after = middle(part(QStyle::SC_ScrollBarAddPage));
    if ((vertical ? after.height() : after.width()) > (vertical ? track.height() : track.width())) {
        track = after;
    }
    if (handle.isEmpty() || track.isEmpty()) {
        return;
    }
    const QColor trackColour = mostCommon(image, track);
    // Beside the track, inside the bar: what the bar sits on.
    const QRect beside = vertical ? QRect(whole.left(), track.top(), 1, track.height())
                                  : QRect(track.left(), whole.top(), track.width(), 1);
    if (trackColour == mostCommon(image, beside)) {
        faults.append(QStringLiteral("scroll bar without a track: ") + describe(&bar));
    }
    const double ratio = IA::contrastRatio(mostCommon(image, handle), trackColour);
    if (ratio < 3.0) {
        faults.append(QStringLiteral("scroll bar handle under 3:1 on its track: %1 (%2:1)")
                          .arg(describe(&bar), number(ratio)));
    }
}

void checkWidgets(const QImage& image, QWidget& top, QStringList& faults) {
    const QList<QWidget*> widgets = shownWidgets(top);
    for (QWidget* widget : widgets) {
        if (!KitStyle::drawsWidget(widget)) {
            faults.append(QStringLiteral("not drawn by the kit's style: ") + describe(widget) +
                          QStringLiteral(" (") +
                          QString::fromLatin1(widget->style()->metaObject()->className()) + QLatin1Char(')'));
        }
        const QWidget* cutBy = nullptr;
        const QRect whole(widget->mapTo(&top, QPoint(0, 0)), widget->size());
        const QRect shown = shownPart(widget, top, &cutBy);
        if (shown.isEmpty()) {
            continue;
        }
        if (isControl(widget) && (whole.width() - shown.width() > 1 || whole.height() - shown.height() > 1) &&
            !scrollsTo(cutBy, whole, shown)) {
            faults.append(QStringLiteral("cut off: %1 shows %2×%3 of %4×%5")
                              .arg(describe(widget))
                              .arg(shown.width())
                              .arg(shown.height())
                              .arg(whole.width())
                              .arg(whole.height()));
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
            const QRect port = view->viewport()->rect();
            const bool scrolls = view->verticalScrollBar()->maximum() > 0;
            for (int row = 0, rows = std::min(view->model()->rowCount(view->rootIndex()), 200);
                 row < rows && !scrolls; ++row) {
                const QRect rect = view->visualRect(view->model()->index(row, 0, view->rootIndex()));
                if (rect.intersects(port) && rect.bottom() > port.bottom() + 1) {
                    faults.append(QStringLiteral("row cut off: %1 row %2").arg(describe(view)).arg(row));
                    break;
                }
            }
        }
        // A translucent floating window shows the desktop at its edges, which no grab holds.
        if (!widget->isEnabled() || shown != whole || top.testAttribute(Qt::WA_TranslucentBackground)) {
            continue;
        }
        // The control's edge or fill against what surrounds it.
        if (boxed(widget)) {
            const double ratio = edgeContrast(image, whole);
            if (ratio < 3.0) {
                faults.append(
                    QStringLiteral("edge under 3:1: %1 (%2:1)").arg(describe(widget), number(ratio)));
            }
        } else if (auto* bar = qobject_cast<QScrollBar*>(widget)) {
            checkScrollBar(image, *bar, whole, faults);
        } else if (auto* toggle = qobject_cast<KitSwitch*>(widget)) {
            const QSizeF size = KitSwitch::trackSize(KitButton::ControlSize::regular);
            const QRect track(whole.right() + 1 - int(size.width()),
                              whole.center().y() - int(size.height()) / 2, int(size.width()),
                              int(size.height()));
            const QColor fill = mostCommon(image, track.adjusted(2, 2, -2, -2));
            const QColor around = mostCommon(image, whole.adjusted(-3, -3, 3, 3).intersected(image.rect()));
            const double ratio = IA::contrastRatio(fill, around);
            if (ratio < 3.0) {
                faults.append(
                    QStringLiteral("switch track under 3:1: %1 (%2:1)").arg(describe(toggle), number(ratio)));
            }
        }
        // A focusable control says what it is, in the words it shows.
        // A widget whose focus goes to a proxy never holds it; the proxy is checked itself.
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() &&
            !qobject_cast<QAbstractScrollArea*>(widget->parentWidget())) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            const QString name = accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
            if (name.isEmpty()) {
                faults.append(QStringLiteral("no accessible name: ") + describe(widget));
            } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
                const QString shownText = withoutMnemonic(button->text()).trimmed();
                if (!shownText.isEmpty() && !name.contains(shownText)) {
                    faults.append(QStringLiteral("accessible name \"%1\" does not say the shown \"%2\": %3")
                                      .arg(name, shownText, describe(widget)));
                }
            }
        }
    }
}

} // namespace

QStringList lookFaults(QWidget& top) {
    // An opaque window shows its background where no widget paints.
    QImage image(top.size(), QImage::Format_RGB32);
    image.fill(top.palette().color(QPalette::Window));
    {
        QPainter painter(&image);
        painter.drawPixmap(0, 0, top.grab());
    }
    RecordingDevice device(top.size());
    top.render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    QStringList faults;
    if (!KitStyle::drawsWidget(&top)) {
        faults.append(QStringLiteral("not drawn by the kit's style: ") + describe(&top));
    }
    checkText(image, top, device.recorder(), faults);
    checkWidgets(image, top, faults);
    return faults;
}

} // namespace veldmark::test
