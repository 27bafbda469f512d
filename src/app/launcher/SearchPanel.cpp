#include "app/launcher/SearchPanel.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitPainting.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace veldmark {

namespace {

// The hairline drawn over the list's edge, taking no clicks.
class Outline : public QWidget {
public:
    explicit Outline(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        KitPainting::strokeInside(painter, QRectF(rect()), GlobalSearchView::kCornerRadius,
                                  InventoryAppearance::hairline.color(), 1);
    }
};

} // namespace

QRectF SearchPanel::frameFor(const QRectF& available) {
    const qreal width = std::min(available.width() - 24, 760.0);
    const qreal height = std::min(available.height() - 24, 500.0);
    const qreal x = available.center().x() - width * 0.5;
    const qreal y = available.top() + (available.height() - height) * 0.38;
    return {x, y, width, height};
}

QRect SearchPanel::roundedFrameFor(const QRect& available) {
    const QRectF exact = frameFor(QRectF(available));
    const int left = static_cast<int>(std::floor(exact.left()));
    const int top = static_cast<int>(std::floor(exact.top()));
    const int right = static_cast<int>(std::ceil(exact.right()));
    const int bottom = static_cast<int>(std::ceil(exact.bottom()));
    return {left, top, right - left, bottom - top};
}

SearchPanel::SearchPanel(GlobalSearchView::Inputs inputs, std::function<void()> resign, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_resign(std::move(resign)) {
    setObjectName(QStringLiteral("searchPanel"));
    setWindowTitle(QStringLiteral("Lumaro 全局搜索"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kShadow, kShadow, kShadow, kShadow);
    m_view = new GlobalSearchView(std::move(inputs), this);
    layout->addWidget(m_view);
    m_outline = new Outline(this);
}

QRect SearchPanel::frame() const {
    return geometry().adjusted(kShadow, kShadow, -kShadow, -kShadow);
}

void SearchPanel::setFrame(const QRect& frame) {
    setGeometry(frame.adjusted(-kShadow, -kShadow, kShadow, kShadow));
    m_outline->setGeometry(rect().adjusted(kShadow, kShadow, -kShadow, -kShadow));
    m_outline->raise();
}

void SearchPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A soft shadow: rings fading outwards from under the panel, heavier below it.
    const QRectF panel = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    const QColor shadow = InventoryAppearance::cardShadow.color();
    for (int ring = kShadow; ring > 0; ring -= 2) {
        QColor color = shadow;
        const qreal fade = 1.0 - static_cast<qreal>(ring) / kShadow;
        color.setAlphaF(std::min(1.0, shadow.alphaF() * 0.35 * fade * fade + 0.004));
        const QRectF area = panel.adjusted(-ring * 0.8, -ring * 0.5, ring * 0.8, ring * 1.1);
        painter.fillPath(KitPainting::roundedRect(area, GlobalSearchView::kCornerRadius + ring * 0.6), color);
    }
}

void SearchPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) {
        return;
    }
    if (isActiveWindow()) {
        m_wasActive = true;
    } else if (m_wasActive && m_resign) {
        m_resign();
    }
}

void SearchPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && m_resign) {
        m_resign();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace veldmark
