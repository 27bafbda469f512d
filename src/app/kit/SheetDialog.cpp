#include "app/kit/SheetDialog.h"

#include "app/kit/InventorySheetHeader.h"
#include "app/kit/KitSheetFrame.h"

#include <QVBoxLayout>

namespace veldmark {

SheetDialog::SheetDialog(const QString& title, const std::optional<QString>& subtitle,
                         const std::optional<QString>& symbol, const KitColor& tint, const QString& closeTitle,
                         QWidget* parent)
    : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    KitSheetFrame::attach(this);
    m_header = new InventorySheetHeader(title, subtitle, symbol, tint, false, closeTitle, [this] { dismiss(); }, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(0);
    column->addLayout(m_content, 1);
}

void SheetDialog::setContent(QWidget* content) {
    m_content->addWidget(content, 1);
}

void SheetDialog::dismiss() {
    QDialog::reject();
}

void SheetDialog::reject() {
    if (m_header->isBusy() && !m_header->closesWhileBusy()) {
        return;
    }
    if (m_rejecting) {
        // A close action that itself rejects the dialog ends here instead of going round again.
        QDialog::reject();
        return;
    }
    m_rejecting = true;
    m_header->triggerClose();
    m_rejecting = false;
}

} // namespace veldmark
