#include "app/kit/FolderChooser.h"

#include "app/kit/Formatting.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QMimeDatabase>

namespace veldmark {

namespace {

// The dialog's columns: name, size, kind, date modified.
class LocalizedFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files && role == Qt::DisplayRole && (index.column() == 2 || index.column() == 3)) {
            const QFileInfo info = files->fileInfo(mapToSource(index));
            if (index.column() == 3) {
                const QDateTime modified = info.lastModified();
                return modified.isValid() ? Formatting::dateTime(Date::fromDateTime(modified)) : QString();
            }
            static const QMimeDatabase mimes;
            const QString comment = (info.isDir() ? mimes.mimeTypeForName(QStringLiteral("inode/directory"))
                                                  : mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension))
                                        .comment();
            if (!comment.isEmpty()) {
                return comment;
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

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
    localizeFileList(panel);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return panel.selectedFiles().first();
}

} // namespace

void localizeFileList(QFileDialog& panel) {
    panel.setProxyModel(new LocalizedFileList(&panel));
}

std::optional<QString> chooseFolder(QWidget* owner, const QString& title, const QString& start, const QString& accept) {
    return choose(owner, title, start, accept, QFileDialog::Directory);
}

std::optional<QString> chooseFile(QWidget* owner, const QString& title, const QString& start, const QString& accept) {
    return choose(owner, title, start, accept, QFileDialog::ExistingFile);
}

} // namespace veldmark
