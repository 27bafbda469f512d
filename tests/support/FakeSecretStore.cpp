#include "support/FakeSecretStore.h"

#include <QPointer>
#include <QTimer>

namespace veldmark::test {

void FakeSecretStore::read(const QString& key, QObject* context, Done done) {
    request(QStringLiteral("read ") + key, context, std::move(done), [this, key]() -> Answer {
        const auto it = items.constFind(key);
        return it == items.cend() ? Answer{} : Answer{*it, std::nullopt};
    });
}

void FakeSecretStore::write(const QString& key, const QByteArray& data, QObject* context, Done done) {
    request(QStringLiteral("write ") + key, context, std::move(done), [this, key, data] {
        items.insert(key, data);
        return Answer{};
    });
}

void FakeSecretStore::remove(const QString& key, QObject* context, Done done) {
    request(QStringLiteral("remove ") + key, context, std::move(done), [this, key] {
        items.remove(key);
        return Answer{};
    });
}

void FakeSecretStore::request(const QString& call, QObject* context, Done done,
                              std::function<Answer()> answer) {
    calls.append(call);
    if (onRequest) {
        onRequest(call);
    }
    const bool fails = failCall == calls.size();
    // The store does its part even when the one who asked is gone; only the answer is dropped then.
    std::function<void()> deliver = [this, fails, context = QPointer<QObject>(context),
                                     done = std::move(done), answer = std::move(answer)] {
        const Answer result = fails ? Answer{std::nullopt, failure} : answer();
        if (context) {
            done(result);
        }
    };
    if (hold) {
        m_held.append(std::move(deliver));
        return;
    }
    QTimer::singleShot(0, std::move(deliver));
}

void FakeSecretStore::release() {
    for (std::function<void()>& deliver : std::exchange(m_held, {})) {
        QTimer::singleShot(0, std::move(deliver));
    }
}

} // namespace veldmark::test
