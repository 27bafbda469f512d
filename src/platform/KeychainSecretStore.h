// The desktop's secret service as the program's secret store: the Secret Service (GNOME Keyring, KeePassXC,
// KWallet…) through libsecret, never a plain-file fallback. An item holds its secret as the text itself, one
// item per key: a write replaces every earlier item of the key, whatever wrote it. Thread rules: main thread
// only; every request answers later from the event loop, while its context lives. A keyring waiting on an
// unlock prompt answers only when the user is done: callers bound the wait.
#pragma once

#include "engine/ai/SecretStore.h"

namespace veldmark {

class KeychainSecretStore final : public SecretStore {
public:
    // `service`: the name the items are filed under.
    explicit KeychainSecretStore(QString service = QStringLiteral("Veldmark"));

    void read(const QString& key, QObject* context, Done done) override;
    void write(const QString& key, const QByteArray& data, QObject* context, Done done) override;
    void remove(const QString& key, QObject* context, Done done) override;

    // What every request answers when the session bus offers no secret service (nor has one to start).
    static QString unavailableMessage();

private:
    QString m_service;
};

} // namespace veldmark
