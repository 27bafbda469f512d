#include "app/shell/Application.h"

#include "app/home/AppIcon.h"
#include "app/kit/KitStyle.h"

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
    // Every control of every sheet in the kit's look.
    KitStyle::install(app);
    // The window closes without ending the program; the launcher can bring it back.
    QApplication::setQuitOnLastWindowClosed(false);
    // The interface is Chinese whatever the machine's locale: Qt's own dialogs, buttons and dates too.
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    QLocale::setDefault(chinese);
    auto* translator = new QTranslator(&app);
    if (translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(translator);
    }
}

} // namespace veldmark
