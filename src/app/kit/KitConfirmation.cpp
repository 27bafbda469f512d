#include "app/kit/KitConfirmation.h"

#include "app/kit/KitAlert.h"

namespace veldmark::KitConfirmation {

QMessageBox* open(QWidget* parent, const QString& name, const QString& title, const QString& message,
                  const QString& actionTitle, std::function<void()> confirmed, QMessageBox::ButtonRole role) {
    auto* box = new KitAlert(title, message, parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* accept = box->addAction(actionTitle, role, std::move(confirmed));
    box->addAction(QStringLiteral("取消"), QMessageBox::RejectRole);
    if (role != QMessageBox::DestructiveRole) {
        box->setDefaultButton(accept);
    }
    QObject::connect(box, &QMessageBox::finished, parent, [box] { box->runChosenAction(); });
    box->open();
    return box;
}

} // namespace veldmark::KitConfirmation
