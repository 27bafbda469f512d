#include "engine/documents/ExtractionChild.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/ProcessRunner.h"
#include "engine/documents/TextRecognition.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>

#include <poppler/qt6/poppler-qt6.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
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
// Pictures may be larger than documents; this still bounds what one thumbnail reads.
constexpr qint64 kThumbnailInputLimit = 256 * 1024 * 1024;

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

ProcessRunner::Result runChild(const QStringList& arguments, qint64 outputLimit, const CancellationToken& token) {
    const Limits current = limits();
    ProcessRunner::Request request;
    request.program = ProcessRunner::programPath(kProgram);
    request.arguments = QStringList{arguments.first(), QString::number(current.addressSpace)} + arguments.mid(1);
    request.environment = childEnvironment();
    request.outputLimit = outputLimit;
    request.timeLimit = current.perDocument;
    request.silenceLimit = current.perStep;
    return ProcessRunner::run(request, token);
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

bool describesDocument(const std::exception& error) {
    if (const auto* file = dynamic_cast<const FileError*>(&error))
        return file->code() == FileError::ReadInvalidFileName || file->code() == FileError::ReadUnsupportedScheme;
    return false;
}

int textMain(const QString& root, const QString& relativePath, const QString& extension) {
    QJsonObject record;
    try {
        const std::optional<DocumentText> text = DocumentText::extractInProcess(
            root, relativePath, extension, CancellationToken::none(), [] { writeOut(QByteArrayLiteral("\n")); });
        if (!text)
            return kUsage;
        record.insert(QStringLiteral("text"), toJson(*text));
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const std::exception& error) {
        record.insert(QStringLiteral("error"), errorMessage(error));
        record.insert(QStringLiteral("document"), describesDocument(error));
    }
    writeOut(QJsonDocument(record).toJson(QJsonDocument::Compact));
    return 0;
}

QImage firstPage(const QByteArray& bytes, int maxPixels) {
    Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document || document->isLocked() || document->numPages() < 1)
        return {};
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page)
        return {};
    const QSizeF size = page->pageSizeF();
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() <= 0 || size.height() <= 0)
        return {};
    const double scale = maxPixels / std::max(size.width(), size.height());
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    return page->renderToImage(72 * scale, 72 * scale, 0, 0, std::max(1, int(std::lround(size.width() * scale))),
                               std::max(1, int(std::lround(size.height() * scale))));
}

int thumbnailMain(const QString& path, int maxPixels) {
    try {
        const int fd = ::open(FileSystem::encode(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return 0;
        const FileSystem::UniqueFd file(fd);
        struct stat st {};
        if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kThumbnailInputLimit)
            return 0;
        QByteArray bytes;
        char buffer[65536];
        for (ssize_t n; (n = ::read(file.get(), buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return 0;
            }
            bytes.append(buffer, n);
            if (bytes.size() > kThumbnailInputLimit)
                return 0;
        }
        const QImage image = FileSystem::lowerExtension(path) == u"pdf" ? firstPage(bytes, maxPixels)
                                                                        : TextRecognition::thumbnail(bytes, maxPixels);
        if (image.isNull())
            return 0;
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        image.save(&out, "PNG");
        writeOut(png);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return 0;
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
    const ProcessRunner::Result result =
        runChild({QStringLiteral("text"), root, relativePath, extension}, kTextOutputLimit, token);
    const DocumentText unreadable = DocumentText::unavailable(
        extension == u"pdf" ? QStringLiteral("无法解析 PDF") : QStringLiteral("无法读取图像"));
    if (result.ending == ProcessRunner::Result::Ending::timedOut)
        return DocumentText::unavailable(QStringLiteral("文档处理超过时间上限"));
    if (result.ending == ProcessRunner::Result::Ending::exited && result.exitCode == kOutOfMemory)
        return DocumentText::unavailable(QStringLiteral("文档处理超过内存上限"));
    // A crash, a refusal or output that is not the record: the decoder could not read this file.
    if (!result.succeeded())
        return unreadable;
    qsizetype start = 0;
    while (start < result.standardOutput.size() && result.standardOutput.at(start) == '\n')
        ++start;
    const QJsonDocument parsed = QJsonDocument::fromJson(result.standardOutput.mid(start));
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

QImage thumbnail(const QString& path, int maxPixels, const CancellationToken& token) {
    const ProcessRunner::Result result =
        runChild({QStringLiteral("thumbnail"), path, QString::number(maxPixels)}, kThumbnailOutputLimit, token);
    if (!result.succeeded() || result.standardOutput.isEmpty())
        return {};
    return QImage::fromData(result.standardOutput, "PNG");
}

int childMain(int argc, char** argv) {
    if (argc < 3)
        return kUsage;
    limitAddressSpace(argv[2]);
    const QByteArray mode = argv[1];
    if (mode == "text" && argc == 6)
        return textMain(FileSystem::decode(argv[3]), FileSystem::decode(argv[4]), FileSystem::decode(argv[5]));
    if (mode == "thumbnail" && argc == 5)
        return thumbnailMain(FileSystem::decode(argv[3]), std::max(1, std::atoi(argv[4])));
    return kUsage;
}

} // namespace veldmark::ExtractionChild
