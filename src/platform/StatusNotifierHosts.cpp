#include "platform/StatusNotifierHosts.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace veldmark {

namespace {
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
} // namespace

StatusNotifierHosts::StatusNotifierHosts(QDBusConnection bus, int timeoutMs, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_timeoutMs(timeoutMs),
      m_owner(kWatcher, m_bus, QDBusServiceWatcher::WatchForOwnerChange) {
    if (!m_bus.isConnected()) {
        return;
    }
    connect(&m_owner, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { ask(); });
    m_bus.connect(kWatcher, kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostRegistered"), this,
                  SLOT(hostRegistered()));
    m_bus.connect(kWatcher, kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostUnregistered"), this,
                  SLOT(hostsChanged()));
    ask();
}

StatusNotifierHosts& StatusNotifierHosts::session() {
    static StatusNotifierHosts* hosts = new StatusNotifierHosts(QDBusConnection::sessionBus()); // lives as long as the process
    return *hosts;
}

void StatusNotifierHosts::hostRegistered() {
    set(true);
}

void StatusNotifierHosts::hostsChanged() {
    ask();
}

void StatusNotifierHosts::ask() {
    QDBusMessage question = QDBusMessage::createMethodCall(kWatcher, kWatcherPath,
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
    question << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(question, m_timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, asked = ++m_question] {
        watcher->deleteLater();
        if (asked != m_question) {
            return; // a later question supersedes this one
        }
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            set(false);
            return;
        }
        set(qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool());
    });
}

void StatusNotifierHosts::set(bool available) {
    if (available == m_available && m_answered) {
        return;
    }
    m_answered = true;
    m_available = available;
    emit availableChanged();
}

} // namespace veldmark
