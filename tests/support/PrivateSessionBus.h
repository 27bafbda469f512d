// A private session bus for a test: a real dbus-daemon with a minimal configuration that starts no service of
// its own, so nothing of the desktop's session answers on it.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace veldmark::test {

class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    // Ends the daemon.
    ~PrivateSessionBus();

    // Starts the daemon with its configuration written into `folder`. Fails the test (fatally) when it does
    // not come up; callers check HasFatalFailure().
    void start(const QString& folder);
    // The bus's address, for DBUS_SESSION_BUS_ADDRESS of a child or for connect().
    QString address() const { return m_address; }
    // A named connection of this process to the bus, closed when the bus ends.
    QDBusConnection connect(const QString& name);

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

} // namespace veldmark::test
