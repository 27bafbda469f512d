// A drop-down button in the kit's look: an optional symbol, its title and the kit's chevron after the title, with
// no arrow of the style's drawn over the text. A click anywhere on it opens its menu; on the accessibility bus it
// is a menu button whose action shows the menu.
// Thread rules: main thread only.
#pragma once

#include "app/kit/KitButton.h"

#include <QToolButton>
#include <optional>

namespace veldmark {

class KitMenuButton : public QToolButton {
    Q_OBJECT
public:
    KitMenuButton(const QString& title, const std::optional<QString>& symbol, QWidget* parent = nullptr);

    // The title shows and is the accessible name unless one was set.
    void setTitle(const QString& title);
    void setSymbol(const std::optional<QString>& symbol);
    // The title's and symbol's colour (the primary colour unless set).
    void setTint(const KitColor& tint);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    KitButton::Look look() const;

    std::optional<QString> m_symbol;
    KitColor m_tint = InventoryAppearance::primary;
};

} // namespace veldmark
