// One main for every test program: a QApplication (offscreen) so that signals, timers, concurrent
// continuations and widgets all work.
#include "engine/core/ProcessRunner.h"

#include <QApplication>
#include <gmock/gmock.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Veldmark"));
    QApplication::setApplicationName(QStringLiteral("Veldmark"));
    // Test programs do not lie beside the extraction child; the build tree says where it is.
    const veldmark::ProcessRunner::ScopedProgram extract(QStringLiteral("veldmark-extract"),
                                                         QStringLiteral(VELDMARK_EXTRACT_PROGRAM));
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
