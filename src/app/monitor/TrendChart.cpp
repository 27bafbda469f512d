#include "app/monitor/TrendChart.h"

#include <QPainter>
#include <algorithm>

namespace veldmark {

TrendChart::TrendChart(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TrendChart::setSeries(QList<Series> series, double scale) {
    m_series = std::move(series);
    m_scale = scale > 0 ? scale : 1;
    update();
}

QPolygonF TrendChart::points(const QList<double>& values, double scale, QSizeF size) {
    QPolygonF line;
    const qsizetype n = values.size();
    if (n < 2 || !(scale > 0))
        return line;
    const double usable = std::max(size.height() - 4, 0.0);
    line.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        line << QPointF(size.width() * double(i) / double(n - 1), usable * (1 - values[i] / scale) + 2);
    return line;
}

void TrendChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), InventoryAppearance::subtleFill.color());
    for (const auto& series : m_series) {
        const QPolygonF line = points(series.values, m_scale, size());
        if (line.isEmpty())
            continue;
        QPen pen(series.color.color(), 1.5);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawPolyline(line);
    }
}

} // namespace veldmark
