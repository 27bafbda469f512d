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
#include <QTextItem>
#include <QToolButton>
#include <QWidget>
#include <algorithm>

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
    QRect rect;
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
    }

    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        const QFontMetricsF metrics(item.font());
        const QRectF local(at.x(), at.y() - metrics.ascent(), metrics.horizontalAdvance(item.text()),
                           metrics.ascent() + metrics.descent());
        const QRect rect = visible(m_transform.mapRect(local));
        if (!rect.isEmpty() && !item.text().trimmed().isEmpty()) {
            const QFont& font = item.font();
            const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * dpi() / 72.0;
            texts.append({item.text(), rect, m_pen.color(), pixels});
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
        const QRect rect = visible(m_transform.mapRect(target));
        // Symbols and icons; larger pictures are content (thumbnails, previews).
        if (rect.width() >= 8 && rect.height() >= 8 && target.width() <= 64 && target.height() <= 64) {
            icons.append({rect, image.copy(source.toAlignedRect()).convertToFormat(QImage::Format_ARGB32)});
        }
    }

    QPen m_pen;
    QTransform m_transform;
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

QColor mostCommon(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[line[x] | 0xff000000u];
        }
    }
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
        const QColor behind = mostCommon(image, area);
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
            const QString line = QStringLiteral("text under %1:1 at %2,%3 %4x%5: \"%6\" %7 on %8 (%9:1)")
                                     .arg(wanted)
                                     .arg(area.x())
                                     .arg(area.y())
                                     .arg(area.width())
                                     .arg(area.height())
                                     .arg(text.text, ink.name(), behind.name(), number(ratio));
            if (!said.contains(line)) {
                said.insert(line);
                faults.append(line);
            }
        }
    }
    for (const DrawnIcon& icon : recorder.icons) {
        const QRect area = icon.rect.intersected(image.rect());
        if (area.width() < 6 || area.height() < 6) {
            continue;
        }
        const QWidget* under = top.childAt(area.center());
        if (under && !under->isEnabled()) {
            continue;
        }
        const QColor behind = mostCommon(image, area.adjusted(-3, -3, 3, 3).intersected(image.rect()));
        QList<double> ratios;
        for (int y = 0; y < icon.image.height(); ++y) {
            for (int x = 0; x < icon.image.width(); ++x) {
                const QColor pixel = icon.image.pixelColor(x, y);
                if (pixel.alpha() >= 128) {
                    ratios.append(IA::contrastRatio(IA::composite(pixel, behind), behind));
                }
            }
        }
        if (ratios.size() < 8) {
            continue;
        }
        // A quarter of the symbol at least stands out.
        std::sort(ratios.begin(), ratios.end());
        const double ratio = ratios.at(ratios.size() * 3 / 4);
        if (ratio < 3.0) {
            faults.append(QStringLiteral("icon under 3:1 at %1,%2 on %3 (%4:1)")
                              .arg(area.x())
                              .arg(area.y())
                              .arg(behind.name(), number(ratio)));
        }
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
        if ((widget->focusPolicy() & Qt::TabFocus) &&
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
