// Entry point: a thin wrapper over the application library.
#include "app/shell/Application.h"
#include "app/shell/LauncherController.h"
#include "app/shell/MainWindow.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>

namespace {
// How long quitting waits for the last save.
constexpr int kQuitSaveMilliseconds = 20000;
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    veldmark::prepareApplication(app);
#ifdef VELDMARK_VERSION
    QCoreApplication::setApplicationVersion(QStringLiteral(VELDMARK_VERSION));
#endif
    veldmark::LauncherController launcher;
    veldmark::MainWindow window(launcher);
    QObject::connect(&window, &veldmark::MainWindow::windowClosed, &app, [&launcher] {
        // Nothing could bring the window back, so closing it ends the program.
        if (!launcher.reachableWithoutWindow()) {
            QCoreApplication::quit();
        }
    });
    window.show();
    const int code = app.exec();
    // The saves handed to the store's thread end before the program does; one that failed or cannot end in
    // time is said, and does not hold the program.
    if (const std::optional<QString> problem = launcher.model().finishSaving(kQuitSaveMilliseconds)) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Lumaro"), QStringLiteral("清单未能全部保存。"));
        box.setInformativeText(*problem);
        box.exec();
        if (!launcher.model().waitForSaves(0)) {
            std::_Exit(code);
        }
    }
    return code;
}
