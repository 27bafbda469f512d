// The title bar at the top of every sheet: icon, title, subtitle, a spinner while busy, the caller's extra
// controls and the close button. While busy the close button is disabled (unless the header closes while busy);
// a SheetDialog also ignores Escape then.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"

#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QPushButton;

namespace veldmark {

class InventoryIconBadge;
class InventorySpinner;
class KitLabel;

class InventorySheetHeader : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCloseName = QStringLiteral("sheetClose");

    InventorySheetHeader(const QString& title, const std::optional<QString>& subtitle,
                         const std::optional<QString>& symbol, const KitColor& tint = InventoryAppearance::accent,
                         bool busy = false, const QString& closeTitle = QStringLiteral("完成"),
                         std::function<void()> close = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const std::optional<QString>& subtitle);
    void setSymbol(const std::optional<QString>& symbol);
    void setTint(const KitColor& tint);
    void setBusy(bool busy);
    // For sheets whose closing stops the work under way: the close button (and Escape) keep working while busy.
    void setClosesWhileBusy(bool closes);
    void setCloseTitle(const QString& title);
    void setClose(std::function<void()> close);
    // Places an extra control before the close button (the spinner, while shown, comes first).
    void addControl(QWidget* control);

    bool isBusy() const { return m_busy; }
    bool closesWhileBusy() const { return m_closesWhileBusy; }
    QPushButton* closeButton() const { return m_closeButton; }
    InventorySpinner* spinner() const { return m_spinner; }
    // Runs the close action as the close button would: not while busy, unless it closes while busy.
    void triggerClose();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    InventoryIconBadge* m_badge;
    KitLabel* m_title;
    KitLabel* m_subtitle;
    InventorySpinner* m_spinner;
    QHBoxLayout* m_controls;
    QPushButton* m_closeButton;
    std::function<void()> m_close;
    bool m_busy = false;
    bool m_closesWhileBusy = false;
};

} // namespace veldmark
