#include "app/launcher/SearchPanel.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitFloatingSurface.h"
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
    Outline(qreal radius, QWidget* parent) : QWidget(parent), m_radius(radius) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        KitPainting::strokeInside(painter, QRectF(rect()), m_radius,
                                  InventoryAppearance::primary.opacity(m_radius > 0 ? 0.09 : 0.22).color(), 1);
    }

private:
    qreal m_radius;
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
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_margin = KitFloatingSurface::prepare(*this, kShadow);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(m_margin, m_margin, m_margin, m_margin);
    m_view = new GlobalSearchView(std::move(inputs), this);
    m_view->setCornerRadius(KitFloatingSurface::cornerRadius(m_margin, GlobalSearchView::kCornerRadius));
    layout->addWidget(m_view);
    m_outline = new Outline(KitFloatingSurface::cornerRadius(m_margin, GlobalSearchView::kCornerRadius), this);
}

QRect SearchPanel::frame() const {
    return geometry().adjusted(m_margin, m_margin, -m_margin, -m_margin);
}

void SearchPanel::setFrame(const QRect& frame) {
    setGeometry(frame.adjusted(-m_margin, -m_margin, m_margin, m_margin));
    m_outline->setGeometry(rect().adjusted(m_margin, m_margin, -m_margin, -m_margin));
    m_outline->raise();
}

void SearchPanel::setFrameSize(const QSize& size) {
    resize(size.grownBy(QMargins(m_margin, m_margin, m_margin, m_margin)));
    m_outline->setGeometry(rect().adjusted(m_margin, m_margin, -m_margin, -m_margin));
    m_outline->raise();
}

void SearchPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    KitFloatingSurface::paint(painter, QRectF(rect()), m_margin,
                              KitFloatingSurface::cornerRadius(m_margin, GlobalSearchView::kCornerRadius),
                              InventoryAppearance::canvas.color());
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
