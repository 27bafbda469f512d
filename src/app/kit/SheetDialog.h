// The frame of a sheet: a dialog whose top is an InventorySheetHeader. Escape and the window's close button reach
// the header's close action, and neither closes the sheet while the header is busy.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"

#include <QDialog>
#include <optional>

class QVBoxLayout;

namespace veldmark {

class InventorySheetHeader;

class SheetDialog : public QDialog {
    Q_OBJECT
public:
    // The header's close action dismisses the sheet until the caller gives it another (see `dismiss`).
    SheetDialog(const QString& title, const std::optional<QString>& subtitle, const std::optional<QString>& symbol,
                const KitColor& tint = InventoryAppearance::accent, const QString& closeTitle = QStringLiteral("完成"),
                QWidget* parent = nullptr);

    InventorySheetHeader* header() const { return m_header; }
    // Where the sheet's content goes, under the header.
    QVBoxLayout* contentLayout() const { return m_content; }
    void setContent(QWidget* content);

    // Closes the sheet whatever the header says; a replaced close action calls this when it is done.
    void dismiss();
    // Escape and the window's close button: the header's close action, unless the sheet is busy.
    void reject() override;

private:
    InventorySheetHeader* m_header;
    QVBoxLayout* m_content;
    bool m_rejecting = false;
};

} // namespace veldmark
