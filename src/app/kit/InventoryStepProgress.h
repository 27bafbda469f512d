// A row of numbered steps that shows where a multi-step flow stands. The number in a badge is the step's id.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"

#include <QList>
#include <QWidget>

class QPainter;

namespace veldmark {

class InventoryStepProgress : public QWidget {
public:
    struct Step {
        enum class State { pending, active, completed, failed };
        int id = 0;
        QString title;
        State state = State::pending;
        friend bool operator==(const Step&, const Step&) = default;
    };

    explicit InventoryStepProgress(const QList<Step>& steps = {}, QWidget* parent = nullptr);

    void setSteps(const QList<Step>& steps);
    const QList<Step>& steps() const { return m_steps; }

    // The colour of the connector after step `index` (there is none after the last).
    KitColor connectorColor(qsizetype index) const;
    // What the badge of step `index` shows: its id, or the check or failure symbol.
    QString badgeContent(qsizetype index) const;

    // The row's size and drawing, for delegates that paint a card without a widget per row. `bounds` is the
    // row's box; the steps start at its left edge and are centred on its middle.
    static QSizeF measure(const QList<Step>& steps);
    static void paint(QPainter& painter, const QRectF& bounds, const QList<Step>& steps);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QList<Step> m_steps;
};

} // namespace veldmark
