#include "app/kit/KitConfirmation.h"

#include "app/kit/TextStyles.h"

#include <QLabel>
#include <QPushButton>

namespace veldmark::KitConfirmation {

QMessageBox* open(QWidget* parent, const QString& name, const QString& title, const QString& message,
                  const QString& actionTitle, std::function<void()> confirmed) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(title);
    box->setIcon(QMessageBox::NoIcon);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(message);
    if (auto* heading = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        heading->setFont(TextStyles::font(TextStyle::headline));
    }
    QPushButton* accept = box->addButton(actionTitle, QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(accept);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::finished, parent, [box, accept, confirmed = std::move(confirmed)] {
        if (box->clickedButton() == accept && confirmed) {
            confirmed();
        }
    });
    box->open();
    return box;
}

} // namespace veldmark::KitConfirmation
