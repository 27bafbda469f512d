// A child for the thumbnail service's exit test: a service that is never destroyed, as the views' shared one,
// starts a decode that holds until it is cancelled, and the application object goes while it works.
//
//   thumbnail_exit_child
//
// Exits 0 when the going of the application ended the decode and a later application object is served again;
// 1 when the decode outlived the application object.
#include "app/kit/ThumbnailService.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <cstdio>
#include <memory>

using namespace veldmark;

int main(int argc, char** argv) {
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    auto started = std::make_shared<QSemaphore>();
    // Kept in a static as the shared one is, so the leak check sees it held.
    static ThumbnailService* service = new ThumbnailService([started](const QString& path, int pixels, const CancellationToken& token) {
        if (path == QStringLiteral("held")) {
            started->release();
            while (!token.isCancelled())
                QThread::msleep(1);
            token.throwIfCancelled();
        }
        QImage picture(pixels, pixels, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        return picture;
    });
    ThumbnailService::closeWithApplication(*service);

    QFuture<std::optional<ThumbnailState>> held =
        service->make({QStringLiteral("held"), QStringLiteral("held|0.0|local"), 16, CancellationToken()});
    started->acquire();
    app.reset();
    if (!held.isFinished()) {
        std::fprintf(stderr, "a decode outlived the application object\n");
        return 1;
    }
    if (held.result()) {
        std::fprintf(stderr, "the held decode gave a result\n");
        return 1;
    }

    app = std::make_unique<QCoreApplication>(argc, argv);
    ThumbnailService::closeWithApplication(*service);
    QFuture<std::optional<ThumbnailState>> quick =
        service->make({QStringLiteral("quick"), QStringLiteral("quick|0.0|local"), 16, CancellationToken()});
    const std::optional<ThumbnailState> made = quick.result();
    if (!made || !made->picture || made->picture->isNull()) {
        std::fprintf(stderr, "a closed service made no picture for a later application object\n");
        return 1;
    }
    return 0;
}
