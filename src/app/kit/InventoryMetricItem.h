// A small label above a value ("文件总数" over "1,204"), the value in its tint with digits of equal width.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"

#include <QWidget>

namespace veldmark {

class InventoryMetricItem : public QWidget {
public:
    InventoryMetricItem(const QString& label, const QString& value, const KitColor& tint, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setValue(const QString& value);
    void setTint(const KitColor& tint);
    const QString& label() const { return m_label; }
    const QString& value() const { return m_value; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshAccessibility();

    QString m_label;
    QString m_value;
    KitColor m_tint;
};

} // namespace veldmark
