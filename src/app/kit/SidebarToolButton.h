// A tool row of the file browser's folder sidebar: symbol, title and an optional badge, with a hover fill.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"

#include <QAbstractButton>
#include <optional>

namespace veldmark {

class SidebarToolButton : public QAbstractButton {
    Q_OBJECT
public:
    SidebarToolButton(const QString& title, const QString& icon, const KitColor& tint,
                      const std::optional<QString>& badge = std::nullopt, QWidget* parent = nullptr);

    void setBadge(const std::optional<QString>& badge);
    const std::optional<QString>& badge() const { return m_badge; }

    // The symbol's colour now: the tint, or the secondary colour while disabled.
    KitColor symbolColor() const;
    // Whether the hover fill is drawn now: only under the pointer of an enabled button.
    bool showsHoverFill() const { return m_hovering && isEnabled(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_icon;
    KitColor m_tint;
    std::optional<QString> m_badge;
    bool m_hovering = false;
};

} // namespace veldmark
