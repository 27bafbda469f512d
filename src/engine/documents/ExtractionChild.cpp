#include "engine/documents/ExtractionChild.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/ProcessRunner.h"
#include "engine/documents/FileThumbnail.h"
#include "engine/documents/TextRecognition.h"

#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>


#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veldmark::ExtractionChild {

namespace {

const QString kProgram = QStringLiteral("veldmark-extract");
// The child's own word that an allocation failed under its address-space limit.
constexpr int kOutOfMemory = 3;
constexpr int kUsage = 2;
// Text of at most 16 MiB, escaped as JSON, with room for the record around it.
constexpr qint64 kTextOutputLimit = 96 * 1024 * 1024;
constexpr qint64 kThumbnailOutputLimit = 64 * 1024 * 1024;
// A picture is wanted now or not at all: a decoder that takes longer is stopped.
constexpr std::chrono::milliseconds kThumbnailTime{10'000};

struct LimitsHolder {
    QMutex mutex;
    Limits limits;
};

LimitsHolder& holder() {
    static LimitsHolder instance;
    return instance;
}

QMap<QString, QString> childEnvironment() {
    // Nothing inherited but where the recognition data lives, when the user said so.
    QMap<QString, QString> environment{{QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")}};
    const QString tessdata = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!tessdata.isEmpty())
        environment.insert(QStringLiteral("TESSDATA_PREFIX"), tessdata);
    return environment;
}

// Starting the child costs tens of milliseconds (it loads the decoders' libraries), as much as reading a
// short PDF, so children are kept and serve one document after another. One that fails in any way is
// ended; one that served many documents is retired, so what a decoder leaves behind does not pile up; one
// idle for a while is closed.
constexpr int kDocumentsPerChild = 200;
constexpr std::size_t kTrimAbove = 64 * 1024 * 1024;
constexpr auto kIdleTime = std::chrono::seconds(30);
// As many as the thumbnail pool asks at once (one per core), so a page of pictures starts no child anew.
const std::size_t kIdleChildren = std::max(4u, std::thread::hardware_concurrency());

struct Served {
    std::unique_ptr<ProcessRunner::Session> session;
    QString program;
    qint64 addressSpace = 0;
    int documents = 0;
    std::chrono::steady_clock::time_point lastUse;
};

class ChildPool {
public:
    ~ChildPool() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_janitor.joinable())
            m_janitor.join();
    }

    // An idle child started for the same program and limits, or a new one. Throws SystemError when it
    // cannot be started.
    Served take(const QString& program, qint64 addressSpace) {
        std::vector<Served> stale;
        {
            std::lock_guard lock(m_mutex);
            while (!m_idle.empty()) {
                Served candidate = std::move(m_idle.back());
                m_idle.pop_back();
                if (candidate.program == program && candidate.addressSpace == addressSpace &&
                    candidate.session->alive())
                    return candidate;
                stale.push_back(std::move(candidate));
            }
        }
        ProcessRunner::Request request;
        request.program = program;
        request.arguments = {QStringLiteral("serve"), QString::number(addressSpace)};
        request.environment = childEnvironment();
        Served served;
        served.session = std::make_unique<ProcessRunner::Session>(request);
        served.program = program;
        served.addressSpace = addressSpace;
        return served;
    }

    // Keeps a child that answered for the next document.
    void giveBack(Served served) {
        if (++served.documents >= kDocumentsPerChild || !served.session->alive())
            return;
        served.lastUse = std::chrono::steady_clock::now();
        std::lock_guard lock(m_mutex);
        if (m_idle.size() >= kIdleChildren || m_stopping)
            return;
        m_idle.push_back(std::move(served));
        if (!m_janitor.joinable())
            m_janitor = std::thread([this] { closeIdle(); });
    }

private:
    void closeIdle() {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            m_wake.wait_for(lock, kIdleTime / 3);
            const auto now = std::chrono::steady_clock::now();
            std::vector<Served> closing;
            for (auto it = m_idle.begin(); it != m_idle.end();) {
                if (m_stopping || now - it->lastUse >= kIdleTime) {
                    closing.push_back(std::move(*it));
                    it = m_idle.erase(it);
                } else {
                    ++it;
                }
            }
            lock.unlock();
            closing.clear();
            lock.lock();
        }
        m_idle.clear();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Served> m_idle;
    std::thread m_janitor;
    bool m_stopping = false;
};

ChildPool& pool() {
    static ChildPool instance;
    return instance;
}

QByteArray encodedField(const QString& text) {
    return FileSystem::encode(text).toBase64();
}

// Sends one request to a kept child and waits for its reply under the limits.
ProcessRunner::Session::Reply ask(const QByteArray& message, const ProcessRunner::Session::Limits& exchangeLimits,
                                  const CancellationToken& token) {
    Served served = pool().take(ProcessRunner::programPath(kProgram), limits().addressSpace);
    const ProcessRunner::Session::Reply reply = served.session->exchange(message, exchangeLimits, token);
    if (reply.complete)
        pool().giveBack(std::move(served));
    return reply;
}

void limitAddressSpace(const char* text) {
#if !defined(__SANITIZE_ADDRESS__)
    const long long bytes = std::atoll(text);
    if (bytes > 0) {
        const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
        ::setrlimit(RLIMIT_AS, &limit);
    }
#else
    // The sanitizer's shadow memory spans terabytes of address space; a limit would stop the child at once.
    (void)text;
#endif
}

void writeOut(const QByteArray& data) {
    FileSystem::writeAll(STDOUT_FILENO, data, QString());
}

// One reply: its length, then its bytes; an empty reply says the request named nothing it can decode.
void writeReply(const QByteArray& payload) {
    writeOut(QByteArrayLiteral("=") + QByteArray::number(payload.size()) + QByteArrayLiteral("\n") + payload);
}

bool describesDocument(const std::exception& error) {
    if (const auto* file = dynamic_cast<const FileError*>(&error))
        return file->code() == FileError::ReadInvalidFileName || file->code() == FileError::ReadUnsupportedScheme;
    return false;
}

// The reply to a text request: the record, or nothing when the extension is no document the child reads.
// Throws std::bad_alloc when the address-space limit is reached.
QByteArray textReply(const QString& root, const QString& relativePath, const QString& extension) {
    QJsonObject record;
    try {
        // Progress keeps the parent's limit per page from firing; once a second is enough, and each byte
        // wakes the parent, which on a busy machine costs more than a short page.
        auto lastProgress = std::chrono::steady_clock::now();
        const std::optional<DocumentText> text =
            DocumentText::extractInProcess(root, relativePath, extension, CancellationToken::none(), [&] {
                const auto now = std::chrono::steady_clock::now();
                if (now - lastProgress >= std::chrono::seconds(1)) {
                    lastProgress = now;
                    writeOut(QByteArrayLiteral("\n"));
                }
            });
        if (!text)
            return {};
        record.insert(QStringLiteral("text"), toJson(*text));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        record.insert(QStringLiteral("error"), errorMessage(error));
        record.insert(QStringLiteral("document"), describesDocument(error));
    }
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

// The pixel formats a picture crosses the pipe in; any other is converted first.
constexpr QImage::Format kPictureFormats[] = {QImage::Format_RGB32, QImage::Format_ARGB32,
                                              QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888,
                                              QImage::Format_Grayscale8};

bool crossesAsIs(QImage::Format format) {
    return std::find(std::begin(kPictureFormats), std::end(kPictureFormats), format) != std::end(kPictureFormats);
}

// The bytes of one row that hold pixels, without the padding a QImage may keep after them.
qsizetype rowBytes(const QImage& image) {
    return (qsizetype(image.width()) * image.depth() + 7) / 8;
}

// The reply to a thumbnail request: "I", the picture's width, height and pixel format, then its rows; or "!"
// and the reason there is none. Raw rows cost a copy, where an encoded picture cost an encoding here and a
// decoding in the parent.
QByteArray thumbnailReply(const QString& path, int maxPixels) {
    try {
        QImage image = FileThumbnail::makeInProcess(path, maxPixels);
        if (!crossesAsIs(image.format()))
            image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        QByteArray out = "I" + QByteArray::number(image.width()) + ' ' + QByteArray::number(image.height()) + ' ' +
                         QByteArray::number(int(image.format())) + '\n';
        const qsizetype row = rowBytes(image);
        out.reserve(out.size() + row * image.height());
        for (int y = 0; y < image.height(); ++y)
            out.append(reinterpret_cast<const char*>(image.constScanLine(y)), row);
        return out;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        return "!" + errorMessage(error).toUtf8();
    }
}

// The picture of a thumbnail reply, or a null image where the reply is not one of at most `maxPixels` a side
// in a format that crosses as is, its rows exactly filling the rest.
QImage pictureFrom(const QByteArray& payload, int maxPixels) {
    const qsizetype headerEnd = payload.indexOf('\n');
    if (!payload.startsWith('I') || headerEnd < 0 || headerEnd > 40)
        return {};
    const QList<QByteArray> fields = payload.sliced(1, headerEnd - 1).split(' ');
    if (fields.size() != 3)
        return {};
    bool widthRead = false;
    bool heightRead = false;
    bool formatRead = false;
    const int width = fields[0].toInt(&widthRead);
    const int height = fields[1].toInt(&heightRead);
    const auto format = QImage::Format(fields[2].toInt(&formatRead));
    if (!widthRead || !heightRead || !formatRead || width < 1 || height < 1 || width > maxPixels ||
        height > maxPixels || !crossesAsIs(format))
        return {};
    QImage image(width, height, format);
    const qsizetype row = image.isNull() ? 0 : rowBytes(image);
    if (row == 0 || payload.size() - headerEnd - 1 != row * height)
        return {};
    const char* rows = payload.constData() + headerEnd + 1;
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), rows + qsizetype(y) * row, size_t(row));
    return image;
}

QString field(const QByteArray& base64) {
    return FileSystem::decode(QByteArray::fromBase64(base64));
}

// Answers one request line after another until its input ends. Leaves after a failed allocation: what
// the decoder held is not to be trusted for the next document.
int serve() {
    QByteArray pending;
    char chunk[4096];
    for (;;) {
        qsizetype newline = pending.indexOf('\n');
        while (newline < 0) {
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return 0;
            pending.append(chunk, n);
            newline = pending.indexOf('\n');
        }
        const QList<QByteArray> parts = pending.first(newline).split(' ');
        pending.remove(0, newline + 1);
        try {
            if (parts.size() == 4 && parts[0] == "text")
                writeReply(textReply(field(parts[1]), field(parts[2]), field(parts[3])));
            else if (parts.size() == 3 && parts[0] == "thumbnail")
                writeReply(thumbnailReply(field(parts[1]), std::max(1, parts[2].toInt())));
            else
                return kUsage;
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        }
        // Give back what a large document took before waiting for the next; trimming a small heap costs
        // more than it returns.
        if (::mallinfo2().uordblks > kTrimAbove)
            ::malloc_trim(0);
    }
}

} // namespace

Limits limits() {
    QMutexLocker lock(&holder().mutex);
    return holder().limits;
}

ScopedLimits::ScopedLimits(const Limits& limits) : m_previous(ExtractionChild::limits()) {
    QMutexLocker lock(&holder().mutex);
    holder().limits = limits;
}

ScopedLimits::~ScopedLimits() {
    QMutexLocker lock(&holder().mutex);
    holder().limits = m_previous;
}

DocumentText extractText(const QString& root, const QString& relativePath, const QString& extension,
                         const CancellationToken& token) {
    const Limits current = limits();
    ProcessRunner::Session::Limits exchangeLimits;
    exchangeLimits.time = current.perDocument;
    exchangeLimits.silence = current.perStep;
    exchangeLimits.replyLimit = kTextOutputLimit;
    const ProcessRunner::Session::Reply reply =
        ask("text " + encodedField(root) + ' ' + encodedField(relativePath) + ' ' + encodedField(extension) + '\n',
            exchangeLimits, token);
    const DocumentText unreadable = DocumentText::unavailable(
        extension == u"pdf" ? QStringLiteral("无法解析 PDF") : QStringLiteral("无法读取图像"));
    if (reply.ending == ProcessRunner::Result::Ending::timedOut)
        return DocumentText::unavailable(QStringLiteral("文档处理超过时间上限"));
    if (!reply.complete && reply.ending == ProcessRunner::Result::Ending::exited && reply.exitCode == kOutOfMemory)
        return DocumentText::unavailable(QStringLiteral("文档处理超过内存上限"));
    // A crash, a refusal or a reply that is not the record: the decoder could not read this file.
    if (!reply.complete || reply.payload.isEmpty())
        return unreadable;
    const QJsonDocument parsed = QJsonDocument::fromJson(reply.payload);
    const QJsonObject record = parsed.object();
    if (record.contains(QStringLiteral("error"))) {
        const QString message = record.value(QStringLiteral("error")).toString();
        if (record.value(QStringLiteral("document")).toBool())
            throw DocumentReadError(message);
        throw Error(message);
    }
    try {
        return documentTextFromJson(record.value(QStringLiteral("text")).toObject());
    } catch (const DecodingError&) {
        return unreadable;
    }
}

QImage thumbnail(const QString& path, int maxPixels, const CancellationToken& token, QString* reason) {
    token.throwIfCancelled();
    const Limits current = limits();
    ProcessRunner::Session::Limits exchangeLimits;
    exchangeLimits.time = std::min({current.perStep, current.perDocument, kThumbnailTime});
    exchangeLimits.replyLimit = kThumbnailOutputLimit;
    const ProcessRunner::Session::Reply reply =
        ask("thumbnail " + encodedField(path) + ' ' + QByteArray::number(maxPixels) + '\n', exchangeLimits,
            CancellationToken::none());
    const auto failed = [&](const QString& why) {
        if (reason)
            *reason = why;
        return QImage();
    };
    if (!reply.complete) {
        if (reply.ending == ProcessRunner::Result::Ending::timedOut)
            return failed(QStringLiteral("文档处理超过时间上限"));
        if (reply.ending == ProcessRunner::Result::Ending::exited && reply.exitCode == kOutOfMemory)
            return failed(QStringLiteral("文档处理超过内存上限"));
        return failed({});
    }
    if (reply.payload.startsWith('!'))
        return failed(QString::fromUtf8(reply.payload.mid(1)));
    const QImage image = pictureFrom(reply.payload, maxPixels);
    return image.isNull() ? failed({}) : image;
}

int childMain(int argc, char** argv) {
    if (argc != 3 || QByteArray(argv[1]) != "serve")
        return kUsage;
    limitAddressSpace(argv[2]);
    return serve();
}

} // namespace veldmark::ExtractionChild
