// Adding a folder: the folder chooser and a folder dropped on the window.
#include "app/shell/MainWindow.h"

#include "app/shell/ActionIds.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/inventory/FileScanner.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace veldmark {

void MainWindow::chooseDirectory() {
    if (m_chooser) {
        m_chooser->raise();
        m_chooser->activateWindow();
        return;
    }
    auto* chooser = new QFileDialog(this);
    chooser->setObjectName(ActionIds::folderChooser);
    // Qt's own dialog, so that it looks the same everywhere and tests can drive it.
    chooser->setOption(QFileDialog::DontUseNativeDialog, true);
    chooser->setOption(QFileDialog::ShowDirsOnly, true);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setLabelText(QFileDialog::Accept, QStringLiteral("选取"));
    // The home folder, as the desktop's own choosers start: never the working folder or inside a scanned one.
    chooser->setDirectory(QDir::homePath());
    chooser->setWindowModality(Qt::WindowModal);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (path.isEmpty()) {
            return;
        }
        if (model().add(path)) {
            change([](WindowState& state) { state.showsOverview = false; });
        }
    });
    m_chooser = chooser;
    chooser->open();
}

bool MainWindow::acceptFolder(const QList<QUrl>& urls) {
    const auto refuse = [this](const QString& reason) {
        change([&reason](WindowState& state) { state.dropError = reason; });
        return false;
    };
    if (!model().store()) {
        return refuse(QStringLiteral("本地清单尚未就绪。"));
    }
    if (urls.size() != 1 || !urls.first().isLocalFile()) {
        return refuse(QStringLiteral("每次请拖入一个本机文件夹。"));
    }
    // Without a trailing slash, so that lstat looks at a link and not at what it leads to.
    const QString path = QDir::cleanPath(urls.first().toLocalFile());
    struct stat status {};
    try {
        status = FileSystem::lstatOrThrow(path);
    } catch (const Error& error) {
        return refuse(error.message());
    }
    // A symbolic link is not itself a folder; a package is listed as one item, never entered.
    if (!S_ISDIR(status.st_mode) || FileScanner::isPackageName(QFileInfo(path).fileName())) {
        return refuse(QStringLiteral("请选择普通文件夹，不能添加单个文件或应用包。"));
    }
    if (!model().add(path)) {
        return false;
    }
    change([](WindowState& state) { state.showsOverview = false; });
    return true;
}

} // namespace veldmark
