#include "app/shell/Application.h"

#include "app/home/AppIcon.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace veldmark {

void prepareApplication(QApplication& app) {
    QApplication::setOrganizationName(QStringLiteral("Veldmark"));
    QApplication::setApplicationName(QStringLiteral("Veldmark"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumaro"));
    QApplication::setWindowIcon(applicationIcon());
    // The window closes without ending the program; the launcher can bring it back.
    QApplication::setQuitOnLastWindowClosed(false);
    // The interface is Chinese whatever the machine's locale: Qt's own dialogs and buttons too.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(translator);
    }
}

} // namespace veldmark
