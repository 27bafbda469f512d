// Whether the session has a StatusNotifier host (a tray that shows items over D-Bus), followed while hosts come
// and go: the watcher's owner on the bus and its host signals, each question asked asynchronously.
// Thread rules: main thread only.
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>

namespace veldmark {

class StatusNotifierHosts : public QObject {
    Q_OBJECT
public:
    // Asks at once; false until the answer comes. A watcher that does not answer within `timeoutMs` counts as
    // having no host.
    explicit StatusNotifierHosts(QDBusConnection bus, int timeoutMs = 10000, QObject* parent = nullptr);

    // The one on the session bus, for the life of the process.
    static StatusNotifierHosts& session();

    bool available() const { return m_available; }
    // Whether the first answer came (a bus that is not connected never answers).
    bool answered() const { return m_answered; }

signals:
    // The first answer came, or `available` changed.
    void availableChanged();

private slots:
    void hostRegistered();
    void hostsChanged();

private:
    void ask();
    void set(bool available);

    QDBusConnection m_bus;
    int m_timeoutMs;
    QDBusServiceWatcher m_owner;
    quint64 m_question = 0;
    bool m_available = false;
    bool m_answered = false;
};

} // namespace veldmark
