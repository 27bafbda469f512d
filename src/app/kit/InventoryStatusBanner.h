// A full-width strip with one message of one of four kinds, and a close button when the caller can dismiss it.
// The banner never hides itself: `onDismiss` decides.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"

#include <QWidget>
#include <functional>

namespace veldmark {

class KitLabel;
class KitSymbolButton;
class KitSymbolView;

class InventoryStatusBanner : public QWidget {
    Q_OBJECT
public:
    enum class Kind { info, success, warning, error };

    static inline const QString kDismissName = QStringLiteral("dismissBanner");
    static inline const QString kMessageName = QStringLiteral("bannerMessage");

    InventoryStatusBanner(Kind kind, const QString& message, std::function<void()> onDismiss = {},
                          QWidget* parent = nullptr);

    void setKind(Kind kind);
    void setMessage(const QString& message);
    void setOnDismiss(std::function<void()> onDismiss);
    Kind kind() const { return m_kind; }
    bool hasDismissButton() const;

    static QString symbol(Kind kind);
    static KitColor color(Kind kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
    KitSymbolView* m_symbol;
    KitLabel* m_message;
    KitSymbolButton* m_dismiss;
    std::function<void()> m_onDismiss;
};

} // namespace veldmark
