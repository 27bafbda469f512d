// A small capsule label with an optional symbol before its text.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"

#include <QWidget>
#include <optional>

class QPainter;

namespace veldmark {

// A screen reader hears it as a label, never as something to press.
class InventoryStatusPill : public QWidget {
    Q_OBJECT
public:
    InventoryStatusPill(const QString& text, const std::optional<QString>& symbol, const KitColor& tint,
                        QWidget* parent = nullptr);

    void setText(const QString& text);
    void setSymbol(const std::optional<QString>& symbol);
    void setTint(const KitColor& tint);
    const QString& text() const { return m_text; }
    const std::optional<QString>& symbol() const { return m_symbol; }
    const KitColor& tint() const { return m_tint; }

    // The pill's size and drawing, for delegates that paint rows without a widget per row.
    static QSizeF measure(const QString& text, const std::optional<QString>& symbol);
    static void paint(QPainter& painter, const QRectF& bounds, const QString& text,
                      const std::optional<QString>& symbol, const KitColor& tint);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    std::optional<QString> m_symbol;
    KitColor m_tint;
};

} // namespace veldmark
