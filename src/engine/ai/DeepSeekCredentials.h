// The user's own DeepSeek API key: kept as one item of the desktop's secret store; a key file already left in
// the key folder is still read after strict checks of its ownership and rights. Nothing here writes a key
// file. Thread rules: the jobs run on the main thread, between the store's answers; the value itself may be
// copied anywhere. The key is never logged and never part of a failure's text.
#pragma once

#include "engine/ai/SecretStore.h"
#include "engine/core/Error.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace veldmark {

struct DeepSeekCredentials {
    // The store's own refusals.
    class Failure : public Error {
    public:
        enum class Kind {
            invalidKey,  // "请配置有效的 DeepSeek API Key。"
            permissions, // "DeepSeek 本地密钥目录或文件的权限不符合要求。"
        };
        explicit Failure(Kind kind);
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    // How a job ended.
    struct Result {
        std::optional<QString> key; // read: the key; nullopt when none is stored (and on failure)
        // Null on success; else a Failure, the file system's SystemError, or a SecretStoreError (the store's
        // own failure, or "系统密钥环没有响应。" when it did not answer in time).
        std::exception_ptr error;

        bool succeeded() const { return !error; }
        // The failure's sentence; empty on success.
        QString message() const;
    };
    using Done = std::function<void(const Result&)>;

    // The store's name of the keyring item and the key file's name in `directory`.
    static constexpr QLatin1String kItemKey{"deepseek-api-key"};
    static constexpr QLatin1String kFileName{"deepseek-api-key"};
    // The longest key file that is read at all; a longer one is an invalid key.
    static constexpr qint64 kMaximumFileSize = 65536;

    // The key folder: always "Veldmark/.credentials" in the program's data folder outside tests.
    QString directory;
    // How long one keyring request may stay unanswered (the user may be typing an unlock password meanwhile).
    std::chrono::milliseconds keyringTimeout{std::chrono::seconds(120)};
    // Called once the key folder has passed its check, just before the key file is opened or unlinked through
    // the folder held open since; tests swap the folder here.
    std::function<void()> beforeKeyFile;

    explicit DeepSeekCredentials(QString directory) : directory(std::move(directory)) {}
    // The credentials in the program's data folder.
    static DeepSeekCredentials standard();

    // Whether `key` may be used: at least one byte, every byte of its UTF-8 form printable ASCII without the
    // space (0x21 to 0x7E). No maximum length.
    static bool isValid(const QString& key);
    static bool isValidEncoded(QByteArrayView utf8);

    // The jobs. Each answers `done` exactly once, from the event loop, while `receiver` lives (the job
    // belongs to it, so a receiver that goes away drops the answer). `store` must outlive the job.
    //
    // read: the keyring item when there is one (a text breaking the key rule is invalidKey, and the file is
    // not looked at); else the key file when the key folder exists: the folder must be a directory of the
    // user's that nobody else may use, the file a regular file likewise (else permissions), at most
    // kMaximumFileSize bytes holding a valid key exactly as stored (else invalidKey). No folder or no file:
    // no key.
    void read(SecretStore& store, QObject* receiver, Done done) const;
    // save: a key breaking the rule is invalidKey and nothing changes; else it becomes the keyring item. A
    // key file is neither read nor changed.
    void save(SecretStore& store, const QString& key, QObject* receiver, Done done) const;
    // remove: checks the key folder (a failure ends it before anything is deleted), deletes the keyring item,
    // then unlinks the key file in the folder checked (a link there goes, never its target). Nothing stored
    // is no failure.
    void remove(SecretStore& store, QObject* receiver, Done done) const;
};

} // namespace veldmark
