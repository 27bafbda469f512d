#include "app/kit/KitSheetFrame.h"

#include "app/kit/InventoryAppearance.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace veldmark::KitSheetFrame {

namespace {

namespace IA = InventoryAppearance;

constexpr char kAttached[] = "kitSheetFrame";

// A layer over its parent's whole area that lets every click through. The dim layer knows its sheet, to cast
// its shadow.
class Layer : public QWidget {
public:
    Layer(QWidget* parent, const char* name, bool edge, QWidget* sheet = nullptr)
        : QWidget(parent), m_edge(edge), m_sheet(sheet) {
        setObjectName(QString::fromLatin1(name));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget()) {
            if (event->type() == QEvent::Resize) {
                setGeometry(parentWidget()->rect());
            } else if (event->type() == QEvent::ChildAdded &&
                       static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
                // Only a widget can cover the layer. Raised again, the layer repaints everything under it: a
                // task's watcher or timer added to the sheet would have the whole sheet drawn anew.
                raise();
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (!m_edge) {
            painter.fillRect(rect(), dimColor());
            if (m_sheet && m_sheet->isVisible() && drawsShadows()) {
                // Around the sheet's frame, where the desktop gives it one.
                const QRect frame = m_sheet->frameGeometry();
                const QRect at(mapFromGlobal(frame.topLeft()), frame.size());
                paintShadow(painter, QRectF(at));
            }
            return;
        }
        painter.setPen(QPen(edgeColor(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    bool m_edge;
    QPointer<QWidget> m_sheet;
};

class Watcher : public QObject {
public:
    explicit Watcher(QDialog* sheet) : QObject(sheet), m_sheet(sheet) {
        auto* edge = new Layer(sheet, kEdgeName, true);
        edge->show();
        edge->raise();
        sheet->installEventFilter(this);
        if (sheet->isVisible()) {
            dim();
        }
    }
    ~Watcher() override { delete m_dim; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_sheet) {
            if (event->type() == QEvent::Show) {
                // A sheet over a sheet covers the one under it whole: one header, one "完成" in sight.
                if (QWidget* under = m_sheet->parentWidget() ? m_sheet->parentWidget()->window() : nullptr;
                    under && qobject_cast<QDialog*>(under) && !qobject_cast<QMessageBox*>(m_sheet)) {
                    m_sheet->resize(m_sheet->size().expandedTo(under->size()));
                }
                dim();
            } else if (event->type() == QEvent::Hide) {
                delete m_dim;
            } else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && m_dim) {
                m_dim->update(); // the shadow follows the sheet
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void dim() {
        QWidget* under = m_sheet->parentWidget() ? m_sheet->parentWidget()->window() : nullptr;
        if (!under || m_dim) {
            return;
        }
        m_dim = new Layer(under, kDimName, false, m_sheet);
        m_dim->show();
        m_dim->raise();
    }

    QDialog* m_sheet;
    QPointer<QWidget> m_dim;
};

} // namespace

void attach(QDialog* sheet) {
    if (sheet->property(kAttached).toBool()) {
        return;
    }
    sheet->setProperty(kAttached, true);
    new Watcher(sheet);
}

QColor dimColor() {
    return QColor::fromRgbF(0, 0, 0, IA::isDark() ? 0.45f : 0.3f);
}

QColor edgeColor() {
    // The lightest shade of the foreground that keeps 3:1 against the dimmed window.
    const QColor panel = IA::panel.color();
    const QColor dimmed = IA::composite(dimColor(), panel);
    QColor edge = IA::primary.color();
    for (qreal opacity = 0.3; opacity <= 1.0; opacity += 0.05) {
        edge = IA::composite(IA::primary.opacity(opacity).color(), panel);
        if (IA::contrastRatio(edge, dimmed) >= 3.2) {
            break;
        }
    }
    return edge;
}

bool drawsShadows() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void paintShadow(QPainter& painter, const QRectF& sheet) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Outside the sheet only: its own face covers the rest, and a translucent sheet must not show it.
    QPainterPath outside;
    outside.addRect(sheet.adjusted(-kShadowReach, -kShadowReach, kShadowReach, kShadowReach + 4));
    outside.addRect(sheet);
    painter.setClipPath(outside);
    painter.setPen(Qt::NoPen);
    // Rings that fade outwards, a little lower than the sheet, as light from above casts it.
    const qreal strength = IA::isDark() ? 0.5 : 0.3;
    for (int ring = kShadowReach; ring > 0; --ring) {
        const qreal share = 1.0 - qreal(ring) / kShadowReach;
        painter.setBrush(QColor::fromRgbF(0, 0, 0, float(strength * share * share / 6)));
        painter.drawRoundedRect(sheet.adjusted(-ring, -ring + 3, ring, ring + 3), 8 + ring, 8 + ring);
    }
    painter.restore();
}

} // namespace veldmark::KitSheetFrame
