// Entry point: a thin wrapper over the application library.
#include "app/shell/Application.h"
#include "app/shell/LauncherController.h"
#include "app/shell/MainWindow.h"

#include <QApplication>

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
    return app.exec();
}
