// One main for every test program: a QApplication (offscreen) so that signals, timers, concurrent
// continuations and widgets all work.
#include <QApplication>
#include <gmock/gmock.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Veldmark"));
    QApplication::setApplicationName(QStringLiteral("Veldmark"));
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
