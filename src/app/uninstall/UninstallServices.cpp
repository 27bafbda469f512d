#include "app/uninstall/UninstallServices.h"

#include <QGuiApplication>
#include <QPointer>

namespace veldmark {

ApplicationActivation& ApplicationActivation::system() {
    // Owned by the application object, so made again should that be.
    static QPointer<ApplicationActivation> activation;
    if (!activation) {
        activation = new ApplicationActivation(qGuiApp);
        QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, activation.data(),
                         [made = activation.data()](Qt::ApplicationState state) {
                             if (state == Qt::ApplicationActive) {
                                 emit made->becameActive();
                             }
                         });
    }
    return *activation;
}

} // namespace veldmark
