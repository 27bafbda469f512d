// A child for the tests of the desktop's secret store: asks KeychainSecretStore in this process's session one
// request after the other and prints one line for each, so a test can run it on a private bus of its own.
//
//   secret_store_probe <service> <request>...     request: read | remove | write=<data>
//
// Lines: "read: none", "read: <data>", "write: ok", "remove: ok", or "<request>: failed: <sentence>".
#include "platform/KeychainSecretStore.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

void print(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList requests = app.arguments().mid(1);
    if (requests.isEmpty()) {
        std::fputs("usage: secret_store_probe <service> <request>...\n", stderr);
        return 2;
    }
    veldmark::KeychainSecretStore store(requests.takeFirst());
    QObject context;
    const QString key = QStringLiteral("probe-item");
    std::function<void()> next = [&] {
        if (requests.isEmpty()) {
            app.quit();
            return;
        }
        const QString request = requests.takeFirst();
        const QString name = request.section(QLatin1Char('='), 0, 0);
        const auto answered = [&, name](const veldmark::SecretStore::Answer& answer) {
            if (answer.failure) {
                print(name + QStringLiteral(": failed: ") + *answer.failure);
            } else if (name == QLatin1String("read")) {
                print(name + QStringLiteral(": ") +
                      (answer.data ? QString::fromUtf8(*answer.data) : QStringLiteral("none")));
            } else {
                print(name + QStringLiteral(": ok"));
            }
            next();
        };
        if (name == QLatin1String("read")) {
            store.read(key, &context, answered);
        } else if (name == QLatin1String("remove")) {
            store.remove(key, &context, answered);
        } else {
            store.write(key, request.section(QLatin1Char('='), 1).toUtf8(), &context, answered);
        }
    };
    QMetaObject::invokeMethod(&app, next, Qt::QueuedConnection);
    return app.exec();
}
