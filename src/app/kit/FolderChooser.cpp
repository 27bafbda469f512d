#include "app/kit/FolderChooser.h"

#include <QFileDialog>

namespace veldmark {

namespace {

std::optional<QString> choose(QWidget* owner, const QString& title, const QString& start, const QString& accept,
                              QFileDialog::FileMode mode) {
    QFileDialog panel(owner, title, start);
    // Qt's own dialog: it offers a button for new folders everywhere.
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    panel.setOption(QFileDialog::ShowDirsOnly, mode == QFileDialog::Directory);
    panel.setFileMode(mode);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setLabelText(QFileDialog::Accept, accept);
    panel.setWindowModality(Qt::ApplicationModal);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return panel.selectedFiles().first();
}

} // namespace

std::optional<QString> chooseFolder(QWidget* owner, const QString& title, const QString& start, const QString& accept) {
    return choose(owner, title, start, accept, QFileDialog::Directory);
}

std::optional<QString> chooseFile(QWidget* owner, const QString& title, const QString& start, const QString& accept) {
    return choose(owner, title, start, accept, QFileDialog::ExistingFile);
}

} // namespace veldmark
