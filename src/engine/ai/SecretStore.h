// The desktop's store of secrets as the engine sees it: one item per key, asked asynchronously, so a keyring
// waiting on an unlock prompt never holds the caller. The Linux form is platform/KeychainSecretStore; tests
// pass the fake in tests/support.
// Thread rules: main thread only. Each request answers at most once, later, from the event loop, and only
// while its `context` lives; a store may also never answer (callers bound the wait).
#pragma once

#include "engine/core/Error.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace veldmark {

class SecretStore {
public:
    // What one request came to.
    struct Answer {
        std::optional<QByteArray> data; // a read's item; nullopt when there is no such item
        std::optional<QString> failure; // set when the store could not do it: the store's own sentence
    };
    using Done = std::function<void(const Answer&)>;

    virtual ~SecretStore() = default;

    // The bytes stored under `key`, or no data when there is no item.
    virtual void read(const QString& key, QObject* context, Done done) = 0;
    // Creates the item under `key`, or replaces the one there.
    virtual void write(const QString& key, const QByteArray& data, QObject* context, Done done) = 0;
    // Deletes the item under `key`; an item that is not there is no failure.
    virtual void remove(const QString& key, QObject* context, Done done) = 0;
};

// A failure of the secret store, with the store's sentence.
class SecretStoreError : public Error {
public:
    using Error::Error;
};

} // namespace veldmark
