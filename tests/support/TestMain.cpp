// One main for every test program: a QApplication (offscreen) so that signals, timers, concurrent
// continuations and widgets all work.
#include "engine/core/ProcessRunner.h"

#include <QApplication>
#include <gmock/gmock.h>

// OpenSSL keeps per-thread state that it frees as each thread ends; a pool thread still ending when the
// program exits leaves it unreachable for the leak check, which then fails a test that passed. Fontconfig
// keeps the patterns of fonts it matched in caches it never frees.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libcrypto.so\nleak:libfontconfig.so\n";
}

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
