#include "app/kit/FolderChooser.h"

#include <QFileDialog>

namespace veldmark {

std::optional<QString> chooseFolder(QWidget* owner, const QString& title, const QString& start, const QString& accept) {
    QFileDialog panel(owner, title, start);
    // Qt's own dialog: it offers a button for new folders everywhere.
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setFileMode(QFileDialog::Directory);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setLabelText(QFileDialog::Accept, accept);
    panel.setWindowModality(Qt::ApplicationModal);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return panel.selectedFiles().first();
}

} // namespace veldmark
