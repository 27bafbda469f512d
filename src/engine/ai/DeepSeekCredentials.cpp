#include "engine/ai/DeepSeekCredentials.h"

#include "engine/core/FileSystem.h"

#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veldmark {

namespace {

using Kind = DeepSeekCredentials::Failure::Kind;
using FileSystem::UniqueFd;

QString describe(Kind kind) {
    switch (kind) {
    case Kind::invalidKey:
        return QStringLiteral("请配置有效的 DeepSeek API Key。");
    case Kind::permissions:
        return QStringLiteral("DeepSeek 本地密钥目录或文件的权限不符合要求。");
    }
    return {};
}

QByteArray keyFileName() {
    return QByteArray(DeepSeekCredentials::kFileName.data(), DeepSeekCredentials::kFileName.size());
}

// Whether the open `fd` is of `type` (S_IFDIR, S_IFREG), the user's own, and nobody else's to use.
bool isPrivateToUser(int fd, mode_t type, const QString& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throwErrno(errno, path);
    }
    return (st.st_mode & S_IFMT) == type && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The key folder held open, so a link put in its place after the check redirects nothing; an invalid
// descriptor when nothing is there. Throws Failure permissions for anything but a private directory of the
// user's (a link to one included), SystemError for other failures.
UniqueFd openKeyFolder(const QString& directory) {
    const QByteArray path = FileSystem::encode(directory);
    UniqueFd fd(::open(path.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        const int error = errno;
        if (error == ENOENT) {
            return {};
        }
        if (error != ELOOP && error != ENOTDIR) {
            throwErrno(error, directory);
        }
        // A link or a file stands there, or a parent is not a folder; only the last is the system's to
        // report.
        const auto st = FileSystem::lstat(directory);
        if (!st) {
            if (errno == ENOENT) {
                return {};
            }
            throwErrno(errno, directory);
        }
        throw DeepSeekCredentials::Failure(Kind::permissions);
    }
    if (!isPrivateToUser(fd.get(), S_IFDIR, directory)) {
        throw DeepSeekCredentials::Failure(Kind::permissions);
    }
    return fd;
}

// The key in the file inside the open folder, or nullopt when there is no such file.
std::optional<QString> readKeyFile(int folderFd, const QString& path) {
    const QByteArray name = keyFileName();
    // Non-blocking: a pipe put there must not hold the window.
    UniqueFd fd(::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throwErrno(errno, path);
    }
    if (!isPrivateToUser(fd.get(), S_IFREG, path)) {
        throw DeepSeekCredentials::Failure(Kind::permissions);
    }
    QByteArray bytes;
    try {
        bytes = FileSystem::readAll(fd.get(), path, DeepSeekCredentials::kMaximumFileSize);
    } catch (const FileError& error) {
        if (error.code() != FileError::ReadTooLarge) {
            throw;
        }
        throw DeepSeekCredentials::Failure(Kind::invalidKey); // no key is that long
    }
    if (!DeepSeekCredentials::isValidEncoded(bytes)) {
        throw DeepSeekCredentials::Failure(Kind::invalidKey);
    }
    return QString::fromLatin1(bytes); // printable ASCII only, so this is its UTF-8 reading too
}

void unlinkKeyFile(int folderFd, const QString& path) {
    const QByteArray name = keyFileName();
    if (::unlinkat(folderFd, name.constData(), 0) != 0 && errno != ENOENT) {
        throwErrno(errno, path);
    }
}

// One job: a chain of keyring requests with the small file steps between them. It belongs to the receiver,
// and each request has a context of its own that goes when the request is over, so a late or orphaned answer
// never arrives.
class CredentialsJob final : public QObject {
public:
    CredentialsJob(const DeepSeekCredentials& credentials, SecretStore& store, QObject* receiver,
                   DeepSeekCredentials::Done done)
        : QObject(receiver), m_credentials(credentials), m_store(store), m_done(std::move(done)) {
        m_bound.setSingleShot(true);
        connect(&m_bound, &QTimer::timeout, this, [this] {
            fail(std::make_exception_ptr(SecretStoreError(QStringLiteral("系统密钥环没有响应。"))));
        });
    }

    // Runs `step` from the event loop; whatever it throws ends the job.
    void post(std::function<void()> step) {
        QTimer::singleShot(0, this, [this, step = std::move(step)] { guarded(step); });
    }

    using Request = std::function<void(SecretStore&, QObject*, SecretStore::Done)>;
    // Asks the store, bounded; `next` gets a successful answer.
    void ask(const Request& request, std::function<void(const SecretStore::Answer&)> next) {
        delete m_request;
        m_request = new QObject(this);
        QPointer<QObject> context = m_request;
        m_bound.start(m_credentials.keyringTimeout);
        request(m_store, m_request,
                [this, context, next = std::move(next)](const SecretStore::Answer& answer) {
                    if (!context || context != m_request) {
                        return;
                    }
                    m_bound.stop();
                    m_request->deleteLater();
                    m_request = nullptr;
                    if (answer.failure) {
                        fail(std::make_exception_ptr(SecretStoreError(*answer.failure)));
                        return;
                    }
                    guarded([&] { next(answer); });
                });
    }

    void succeed(std::optional<QString> key = std::nullopt) { finish({std::move(key), nullptr}); }
    void fail(std::exception_ptr error) { finish({std::nullopt, std::move(error)}); }

    const DeepSeekCredentials& credentials() const { return m_credentials; }
    QString filePath() const {
        return m_credentials.directory + QLatin1Char('/') + DeepSeekCredentials::kFileName;
    }
    void beforeKeyFile() const {
        if (m_credentials.beforeKeyFile) {
            m_credentials.beforeKeyFile();
        }
    }

private:
    void guarded(const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void finish(DeepSeekCredentials::Result result) {
        if (!m_done) {
            return;
        }
        m_bound.stop();
        delete m_request;
        m_request = nullptr;
        const DeepSeekCredentials::Done done = std::move(m_done);
        m_done = nullptr;
        deleteLater();
        done(result);
    }

    const DeepSeekCredentials m_credentials;
    SecretStore& m_store;
    DeepSeekCredentials::Done m_done;
    QTimer m_bound;
    QObject* m_request = nullptr;
};

} // namespace

DeepSeekCredentials::Failure::Failure(Kind kind) : Error(describe(kind)), m_kind(kind) {}

QString DeepSeekCredentials::Result::message() const {
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorMessage(e);
    }
}

DeepSeekCredentials DeepSeekCredentials::standard() {
    return DeepSeekCredentials(FileSystem::applicationDataFolder() + QStringLiteral("/.credentials"));
}

bool DeepSeekCredentials::isValid(const QString& key) {
    return isValidEncoded(key.toUtf8());
}

bool DeepSeekCredentials::isValidEncoded(QByteArrayView utf8) {
    if (utf8.isEmpty()) {
        return false;
    }
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E) {
            return false;
        }
    }
    return true;
}

void DeepSeekCredentials::read(SecretStore& store, QObject* receiver, Done done) const {
    auto* job = new CredentialsJob(*this, store, receiver, std::move(done));
    job->post([job] {
        job->ask([](SecretStore& s, QObject* c,
                    SecretStore::Done d) { s.read(QString(kItemKey), c, std::move(d)); },
                 [job](const SecretStore::Answer& answer) {
                     if (answer.data) {
                         if (!isValidEncoded(*answer.data)) {
                             throw Failure(Failure::Kind::invalidKey);
                         }
                         job->succeed(QString::fromLatin1(*answer.data));
                         return;
                     }
                     const UniqueFd folder = openKeyFolder(job->credentials().directory);
                     if (!folder.valid()) {
                         job->succeed();
                         return;
                     }
                     job->beforeKeyFile();
                     job->succeed(readKeyFile(folder.get(), job->filePath()));
                 });
    });
}

void DeepSeekCredentials::save(SecretStore& store, const QString& key, QObject* receiver, Done done) const {
    auto* job = new CredentialsJob(*this, store, receiver, std::move(done));
    if (!isValid(key)) {
        job->post([] { throw Failure(Failure::Kind::invalidKey); });
        return;
    }
    job->post([job, data = key.toUtf8()] {
        job->ask([data](SecretStore& s, QObject* c,
                        SecretStore::Done d) { s.write(QString(kItemKey), data, c, std::move(d)); },
                 [job](const SecretStore::Answer&) { job->succeed(); });
    });
}

void DeepSeekCredentials::remove(SecretStore& store, QObject* receiver, Done done) const {
    auto* job = new CredentialsJob(*this, store, receiver, std::move(done));
    job->post([job] {
        auto folder = std::make_shared<UniqueFd>(openKeyFolder(job->credentials().directory));
        job->ask([](SecretStore& s, QObject* c,
                    SecretStore::Done d) { s.remove(QString(kItemKey), c, std::move(d)); },
                 [job, folder](const SecretStore::Answer&) {
                     if (folder->valid()) {
                         job->beforeKeyFile();
                         unlinkKeyFile(folder->get(), job->filePath());
                     }
                     job->succeed();
                 });
    });
}

} // namespace veldmark
