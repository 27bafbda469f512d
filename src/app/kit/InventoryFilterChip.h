// A capsule button that switches one filter on or off and may show a count. It never changes `selected` itself:
// the caller runs its filter in `action` and passes the new state back.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"

#include <QAbstractButton>
#include <functional>
#include <optional>

namespace veldmark {

class InventoryFilterChip : public QAbstractButton {
    Q_OBJECT
public:
    InventoryFilterChip(const QString& title, const std::optional<QString>& symbol, std::optional<int> count,
                        bool selected, const KitColor& tint, std::function<void()> action,
                        QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSymbol(const std::optional<QString>& symbol);
    void setCount(std::optional<int> count);
    void setSelected(bool selected);
    void setTint(const KitColor& tint);
    void setAction(std::function<void()> action);

    const QString& title() const { return m_title; }
    std::optional<int> count() const { return m_count; }
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Metrics;
    Metrics measure() const;

    QString m_title;
    std::optional<QString> m_symbol;
    std::optional<int> m_count;
    bool m_selected;
    KitColor m_tint;
    std::function<void()> m_action;
};

} // namespace veldmark
