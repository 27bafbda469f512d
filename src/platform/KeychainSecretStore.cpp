#include "platform/KeychainSecretStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace veldmark {

namespace {

// Bus names of the services qtkeychain talks to: the Secret Service and KWallet.
bool offersSecrets(const QStringList& names) {
    static const QStringList services{
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
        QStringLiteral("org.kde.kwalletd5"), QStringLiteral("org.kde.kwalletd")};
    for (const QString& service : services) {
        if (names.contains(service)) {
            return true;
        }
    }
    return false;
}

void askBus(const QDBusConnection& bus, const QString& method, QObject* context,
            std::function<void(const QStringList&)> then) {
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                             QStringLiteral("/org/freedesktop/DBus"),
                                                             QStringLiteral("org.freedesktop.DBus"), method);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, then = std::move(then)] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        then(reply.isError() ? QStringList() : reply.value());
    });
}

// Answers whether the session has a secret service, running or ready to be started by the bus. Asked first,
// so that without one nothing tries to launch a bus or falls back to anything else.
void whenChecked(QObject* context, std::function<void(bool)> then) {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTimer::singleShot(0, context, [then = std::move(then)] { then(false); });
        return;
    }
    askBus(bus, QStringLiteral("ListNames"), context, [bus, context, then](const QStringList& names) {
        if (offersSecrets(names)) {
            then(true);
            return;
        }
        askBus(bus, QStringLiteral("ListActivatableNames"), context,
               [then](const QStringList& activatable) { then(offersSecrets(activatable)); });
    });
}

QString failureText(const QKeychain::Job& job) {
    QString sentence;
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        return KeychainSecretStore::unavailableMessage();
    case QKeychain::AccessDeniedByUser:
        sentence = QStringLiteral("已拒绝访问系统密钥环");
        break;
    case QKeychain::AccessDenied:
        sentence = QStringLiteral("系统密钥环拒绝访问");
        break;
    case QKeychain::CouldNotDeleteEntry:
        sentence = QStringLiteral("未能删除系统密钥环中的项目");
        break;
    default:
        sentence = QStringLiteral("系统密钥环出错");
        break;
    }
    const QString detail = job.errorString().trimmed();
    return detail.isEmpty() ? sentence + QStringLiteral("。")
                            : QStringLiteral("%1（%2）。").arg(sentence, detail);
}

using Interpret = std::function<SecretStore::Answer(const QKeychain::Job&)>;
using MakeJob = std::function<QKeychain::Job*()>;

// Makes and starts the job once the service is known to be there. The job deletes itself when it has
// finished, also when the context went first: ending a job while the service still answers it is not safe.
void run(MakeJob make, const QString& key, QObject* context, Interpret interpret, SecretStore::Done done) {
    whenChecked(context, [make = std::move(make), key, context, interpret = std::move(interpret),
                          done = std::move(done)](bool available) {
        if (!available) {
            done({std::nullopt, KeychainSecretStore::unavailableMessage()});
            return;
        }
        QKeychain::Job* job = make();
        job->setKey(key);
        job->setInsecureFallback(false); // a fallback would keep the secret in a plain settings file
        job->setAutoDelete(true);
        QObject::connect(job, &QKeychain::Job::finished, context,
                         [interpret, done](QKeychain::Job* finished) { done(interpret(*finished)); });
        job->start();
    });
}

SecretStore::Answer outcome(const QKeychain::Job& job) {
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound) {
        return {};
    }
    return {std::nullopt, failureText(job)};
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

QString KeychainSecretStore::unavailableMessage() {
    return QStringLiteral(
        "当前桌面会话没有可用的系统密钥环（Secret Service），无法读取或保存 DeepSeek API 密钥。");
}

void KeychainSecretStore::read(const QString& key, QObject* context, Done done) {
    run([service = m_service] { return new QKeychain::ReadPasswordJob(service); }, key, context,
        [](const QKeychain::Job& job) -> Answer {
            if (job.error() == QKeychain::NoError) {
                return {static_cast<const QKeychain::ReadPasswordJob&>(job).binaryData(), std::nullopt};
            }
            return outcome(job);
        },
        std::move(done));
}

void KeychainSecretStore::write(const QString& key, const QByteArray& data, QObject* context, Done done) {
    run(
        [service = m_service, data] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setBinaryData(data);
            return job;
        },
        key, context,
        [](const QKeychain::Job& job) -> Answer {
            // Not found is no answer to a write.
            return job.error() == QKeychain::NoError ? Answer{} : Answer{std::nullopt, failureText(job)};
        },
        std::move(done));
}

void KeychainSecretStore::remove(const QString& key, QObject* context, Done done) {
    run([service = m_service] { return new QKeychain::DeletePasswordJob(service); }, key, context, outcome,
        std::move(done));
}

} // namespace veldmark
