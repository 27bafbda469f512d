// A small indeterminate progress spinner (Qt offers only a busy bar): spokes that fade round a circle.
// Thread rules: main thread only.
#pragma once

#include <QBasicTimer>
#include <QWidget>

class QPainter;

namespace veldmark {

class InventorySpinner : public QWidget {
public:
    explicit InventorySpinner(QWidget* parent = nullptr, int side = 16);

    // Whether it turns: only while it is shown.
    bool isSpinning() const { return m_timer.isActive(); }
    QSize sizeHint() const override;

    // One frame of the spinner in the square `rect`, for delegates that draw rows without a widget per row.
    static constexpr int kSteps = 12;
    static constexpr int kIntervalMs = 80;
    static void paint(QPainter& painter, const QRectF& rect, int step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QBasicTimer m_timer;
    int m_side;
    int m_step = 0;
};

} // namespace veldmark
