#include "platform/KeychainSecretStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace veldmark {

namespace {

// The Secret Service's bus name (GNOME Keyring, KeePassXC, KWallet's own service…).
bool offersSecrets(const QStringList& names) {
    return names.contains(QStringLiteral("org.freedesktop.secrets"));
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

// libsecret's answer to one request, handed over on this thread's main context, which Qt's event loop runs.
using Ready = std::function<void(GAsyncResult*)>;

void ready(GObject*, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Ready> then(static_cast<Ready*>(data));
    (*then)(result);
}

gpointer later(Ready then) {
    return new Ready(std::move(then));
}

template <typename T> std::shared_ptr<T> owned(T* object) {
    return std::shared_ptr<T>(object, [](T* o) {
        if (o) {
            g_object_unref(o);
        }
    });
}

using Service = std::shared_ptr<SecretService>;
using Items = std::shared_ptr<std::vector<std::shared_ptr<SecretItem>>>;
using Fail = std::function<void(const QString&)>;

// The sentence of a failed request; takes the error.
QString sentence(GError* error) {
    QString text = QStringLiteral("系统密钥环出错。");
    if (error) {
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            text = QStringLiteral("已拒绝访问系统密钥环。");
        } else if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
            text = QStringLiteral("系统密钥环仍处于锁定状态。");
        } else if (error->message && *error->message) {
            text = QStringLiteral("系统密钥环出错（%1）。").arg(QString::fromUtf8(error->message).trimmed());
        }
        g_error_free(error);
    }
    return text;
}

// Items are filed as qtkeychain and secret-tool file them: the account as "user", the service as "server",
// and how the secret is written as "type". The name is not matched, so items of either are found.
const SecretSchema& schema() {
    static const SecretSchema value = {"org.qt.keychain",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"type", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return value;
}

std::shared_ptr<GHashTable> attributes(const QString& account, const QString& service,
                                       const char* type = nullptr) {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("user"), g_strdup(account.toUtf8().constData()));
    g_hash_table_insert(table, g_strdup("server"), g_strdup(service.toUtf8().constData()));
    if (type) {
        g_hash_table_insert(table, g_strdup("type"), g_strdup(type));
    }
    return std::shared_ptr<GHashTable>(table, g_hash_table_unref);
}

QByteArray objectPath(SecretItem* item) {
    return QByteArray(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
}

void withService(std::function<void(Service)> next, Fail fail) {
    secret_service_get(SECRET_SERVICE_OPEN_SESSION, nullptr, ready, later([next, fail](GAsyncResult* result) {
        GError* error = nullptr;
        SecretService* service = secret_service_get_finish(result, &error);
        if (!service) {
            fail(sentence(error));
            return;
        }
        next(owned(service));
    }));
}

// Every item of the account and service, whatever wrote it, unlocked (the keyring may ask the user).
void search(const Service& service, const QString& account, const QString& serviceName, bool secrets,
            std::function<void(Items)> next, Fail fail) {
    const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                         (secrets ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
    secret_service_search(service.get(), nullptr, attributes(account, serviceName).get(), flags, nullptr, ready,
                          later([service, next, fail](GAsyncResult* result) {
                              GError* error = nullptr;
                              GList* list = secret_service_search_finish(service.get(), result, &error);
                              if (error) {
                                  g_list_free_full(list, g_object_unref);
                                  fail(sentence(error));
                                  return;
                              }
                              auto items = std::make_shared<std::vector<std::shared_ptr<SecretItem>>>();
                              for (GList* at = list; at; at = at->next) {
                                  items->push_back(owned(static_cast<SecretItem*>(at->data)));
                              }
                              g_list_free(list);
                              next(items);
                          }));
}

// Deletes the items one after the other from `index` on.
void deleteEach(const Items& items, std::size_t index, std::function<void()> next, Fail fail) {
    if (index >= items->size()) {
        next();
        return;
    }
    SecretItem* item = items->at(index).get();
    secret_item_delete(item, nullptr, ready, later([items, index, item, next, fail](GAsyncResult* result) {
        GError* error = nullptr;
        if (!secret_item_delete_finish(item, result, &error)) {
            fail(sentence(error));
            return;
        }
        deleteEach(items, index + 1, next, fail);
    }));
}

// The item a read takes when several are there: the one changed last.
SecretItem* newest(const Items& items) {
    SecretItem* chosen = nullptr;
    for (const std::shared_ptr<SecretItem>& item : *items) {
        if (!chosen || secret_item_get_modified(item.get()) > secret_item_get_modified(chosen)) {
            chosen = item.get();
        }
    }
    return chosen;
}

// The stored bytes: the secret itself, or unpacked when an older version filed it as base64.
std::optional<QByteArray> secretOf(SecretItem* item) {
    SecretValue* value = secret_item_get_secret(item);
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    QByteArray data(bytes, qsizetype(length));
    secret_value_unref(value);
    GHashTable* table = secret_item_get_attributes(item);
    const auto* type = static_cast<const char*>(g_hash_table_lookup(table, "type"));
    const bool base64 = type && qstrcmp(type, "base64") == 0;
    g_hash_table_unref(table);
    return base64 ? QByteArray::fromBase64(data) : data;
}

// Runs `start` once the service is known to be there; `done` is called only while `context` lives.
void run(QObject* context, SecretStore::Done done, std::function<void(SecretStore::Done)> start) {
    const QPointer<QObject> alive(context);
    const SecretStore::Done guarded = [alive, done](const SecretStore::Answer& answer) {
        if (alive) {
            done(answer);
        }
    };
    whenChecked(context, [guarded, start = std::move(start)](bool available) {
        if (!available) {
            guarded({std::nullopt, KeychainSecretStore::unavailableMessage()});
            return;
        }
        start(guarded);
    });
}

Fail failWith(const SecretStore::Done& done) {
    return [done](const QString& text) { done({std::nullopt, text}); };
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

QString KeychainSecretStore::unavailableMessage() {
    return QStringLiteral(
        "当前桌面会话没有可用的系统密钥环（Secret Service），无法读取或保存 DeepSeek API Key。");
}

void KeychainSecretStore::read(const QString& key, QObject* context, Done done) {
    run(context, std::move(done), [key, service = m_service](const Done& done) {
        withService(
            [key, service, done](const Service& secrets) {
                search(
                    secrets, key, service, true,
                    [done](const Items& items) {
                        SecretItem* item = newest(items);
                        if (!item) {
                            done({});
                            return;
                        }
                        const std::optional<QByteArray> data = secretOf(item);
                        if (!data) {
                            done({std::nullopt, QStringLiteral("系统密钥环仍处于锁定状态。")});
                            return;
                        }
                        done({data, std::nullopt});
                    },
                    failWith(done));
            },
            failWith(done));
    });
}

void KeychainSecretStore::write(const QString& key, const QByteArray& data, QObject* context, Done done) {
    // The secret goes in as its own text in one item; every other item of the account and service goes once
    // that one is stored, so a read finds this one whatever was there before, and a failed write leaves the
    // earlier items as they were.
    run(context, std::move(done), [key, data, service = m_service](const Done& done) {
        const Fail fail = failWith(done);
        withService(
            [key, data, service, done, fail](const Service& secrets) {
                search(
                    secrets, key, service, false,
                    [secrets, key, data, service, done, fail](const Items& earlier) {
                        secret_collection_for_alias(
                            secrets.get(), "default", SECRET_COLLECTION_NONE, nullptr, ready,
                            later([secrets, key, data, service, earlier, done, fail](GAsyncResult* result) {
                                GError* error = nullptr;
                                const auto collection = owned(secret_collection_for_alias_finish(result, &error));
                                if (!collection) {
                                    fail(error ? sentence(error)
                                               : QStringLiteral("系统密钥环没有默认的密钥集合。"));
                                    return;
                                }
                                SecretValue* value = secret_value_new(data.constData(), data.size(), "text/plain");
                                secret_item_create(
                                    collection.get(), &schema(), attributes(key, service, "plaintext").get(),
                                    QStringLiteral("%1 %2").arg(service, key).toUtf8().constData(), value,
                                    SECRET_ITEM_CREATE_REPLACE, nullptr, ready,
                                    later([collection, earlier, done, fail](GAsyncResult* created) {
                                        GError* failure = nullptr;
                                        const auto item = owned(secret_item_create_finish(created, &failure));
                                        if (!item) {
                                            fail(sentence(failure));
                                            return;
                                        }
                                        auto others = std::make_shared<std::vector<std::shared_ptr<SecretItem>>>();
                                        for (const std::shared_ptr<SecretItem>& old : *earlier) {
                                            if (objectPath(old.get()) != objectPath(item.get())) {
                                                others->push_back(old);
                                            }
                                        }
                                        deleteEach(others, 0, [done] { done({}); }, fail);
                                    }));
                                secret_value_unref(value);
                            }));
                    },
                    fail);
            },
            fail);
    });
}

void KeychainSecretStore::remove(const QString& key, QObject* context, Done done) {
    run(context, std::move(done), [key, service = m_service](const Done& done) {
        const Fail fail = failWith(done);
        withService(
            [key, service, done, fail](const Service& secrets) {
                search(
                    secrets, key, service, false,
                    [done, fail](const Items& items) { deleteEach(items, 0, [done] { done({}); }, fail); }, fail);
            },
            fail);
    });
}

} // namespace veldmark
