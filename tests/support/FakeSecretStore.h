// A secret store in memory for tests: answers after a turn of the event loop, or holds its answers until
// released (never released: a store that never answers), fails a chosen call, and records every request.
// It must outlive the requests it was asked (answers that come later than the bound of the caller included).
#pragma once

#include "engine/ai/SecretStore.h"

#include <QHash>
#include <QList>
#include <QStringList>

namespace veldmark::test {

class FakeSecretStore final : public SecretStore {
public:
    // The items; a write or removal changes them when it is answered (also when the asker is gone).
    QHash<QString, QByteArray> items;
    // Every request in order, as "read <key>", "write <key>" or "remove <key>" (never the data written).
    QStringList calls;
    // The call (1 for the first) that fails with `failure`; 0 for none.
    int failCall = 0;
    QString failure = QStringLiteral("系统密钥环出错（测试）。");
    // While set, answers wait for release().
    bool hold = false;
    // Runs as each request arrives, with its entry of `calls`, before anything is answered.
    std::function<void(const QString& call)> onRequest;

    void read(const QString& key, QObject* context, Done done) override;
    void write(const QString& key, const QByteArray& data, QObject* context, Done done) override;
    void remove(const QString& key, QObject* context, Done done) override;

    // Answers every held request, in order, each after a turn of the event loop.
    void release();
    // Requests held and not yet answered.
    int held() const { return m_held.size(); }

private:
    void request(const QString& call, QObject* context, Done done, std::function<Answer()> answer);

    QList<std::function<void()>> m_held;
};

} // namespace veldmark::test
