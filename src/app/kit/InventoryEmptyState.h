// The placeholder where a list has nothing to show: an icon tile, a title, an explanation and optional buttons,
// centred in all the room its container offers.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"

#include <QWidget>
#include <optional>

class QHBoxLayout;

namespace veldmark {

class InventoryIconBadge;
class KitLabel;

class InventoryEmptyState : public QWidget {
public:
    static inline const QString kMessageName = QStringLiteral("emptyStateMessage");

    InventoryEmptyState(const QString& title, const QString& symbol, const std::optional<QString>& message = std::nullopt,
                        const KitColor& tint = InventoryAppearance::accent, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSymbol(const QString& symbol);
    void setMessage(const std::optional<QString>& message);
    void setTint(const KitColor& tint);
    // Places a button (or any control) in the row under the message.
    void addControl(QWidget* control);
    bool showsMessage() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    InventoryIconBadge* m_badge;
    KitLabel* m_title;
    KitLabel* m_message;
    QWidget* m_actions;
    QHBoxLayout* m_actionsRow;
};

} // namespace veldmark
