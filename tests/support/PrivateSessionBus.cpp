/*
 * Runs dbus-daemon as a child process and opens connections at the address it prints. start() must
 * succeed before connect(), because the address is empty until then. The destructor closes the
 * connections before it stops the daemon.
 */
#include "support/PrivateSessionBus.h"

#include "support/TestSupport.h"

#include <QTest>

namespace veldmark::test {

PrivateSessionBus::~PrivateSessionBus() {
    for (const QString& name : m_connections) {
        QDBusConnection::disconnectFromBus(name);
    }
    // Skipped when the daemon was not started or has already ended; otherwise it gets ten seconds
    // to stop before it is killed.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(10000);
        }
    }
}

void PrivateSessionBus::start(const QString& folder) {
    const QString config = folder + QStringLiteral("/bus.conf");
    writeFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                      "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // With --nofork the daemon stays the process that m_daemon controls; the address goes to
    // standard output, descriptor 1.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    ASSERT_TRUE(m_daemon.waitForStarted(10000)) << "dbus-daemon is missing (scripts/setup-debian)";
    // qWaitFor() keeps events running meanwhile, and waiting for a full line avoids reading half
    // an address.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_daemon.canReadLine(); }, 10000))
        << "dbus-daemon gave no address";
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

QDBusConnection PrivateSessionBus::connect(const QString& name) {
    // Qt's connection names are process-wide, so a name already in use gives back the existing
    // connection.
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace veldmark::test
