// A painted line chart of one or more short histories: no fill, axis or label, later series over earlier ones.
// Thread rules: main thread; `points` is a pure function, safe on any thread.
#pragma once

#include "app/kit/InventoryAppearance.h"

#include <QList>
#include <QPolygonF>
#include <QSizeF>
#include <QWidget>

namespace veldmark {

class TrendChart : public QWidget {
    Q_OBJECT
public:
    struct Series {
        QList<double> values; // oldest first
        KitColor color;
    };

    explicit TrendChart(QWidget* parent = nullptr);

    // Replaces the series and the scale (the value drawn at the top; above 0) and repaints.
    void setSeries(QList<Series> series, double scale);
    const QList<Series>& series() const { return m_series; }
    double scale() const { return m_scale; }

    // Where value i of n lies in a chart of `size`: spread over the width, 2 points free at top and bottom,
    // `scale` at the top. Values are not clamped. Fewer than two values give no line.
    static QPolygonF points(const QList<double>& values, double scale, QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Series> m_series;
    double m_scale = 1;
};

} // namespace veldmark
