// Entry point: a thin wrapper over the application library.
#include "app/shell/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Veldmark"));
    QApplication::setApplicationName(QStringLiteral("Veldmark"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumaro"));
    veldmark::MainWindow window;
    window.show();
    return app.exec();
}
