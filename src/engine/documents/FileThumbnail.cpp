#include "engine/documents/FileThumbnail.h"

#include "engine/core/FileSystem.h"
#include "engine/documents/ExtractionChild.h"
#include "engine/documents/TextRecognition.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <libheif/heif.h>
#include <memory>
#include <mutex>
#include <poppler/qt6/poppler-qt6.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veldmark::FileThumbnail {

namespace {

// An image file beyond this is not read into memory for a picture of a few hundred pixels.
constexpr qint64 kMaxImageBytes = 128LL * 1024 * 1024;
// Enough of the start of a file for every image reader's and PDF's signature.
constexpr qint64 kSniffBytes = 4096;

enum class Kind { none, image, heif, pdf };

QString unsupported() {
    return QStringLiteral("不支持此类文件");
}

QString undecodable() {
    return QStringLiteral("无法解码此文件");
}

QByteArray readFrom(int fd, qint64 limit, const QString& path, const CancellationToken& token) {
    QByteArray bytes;
    char buffer[64 * 1024];
    while (bytes.size() < limit) {
        token.throwIfCancelled();
        const ssize_t got = ::read(fd, buffer, std::min<qint64>(sizeof buffer, limit - bytes.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw SystemError(errno, path);
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

Kind kindOf(const QByteArray& head) {
    // A PDF reader takes the header anywhere in the first kilobyte.
    if (head.left(1024).contains("%PDF-"))
        return Kind::pdf;
    if (head.size() >= 12 && heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()),
                                                 static_cast<int>(head.size())) != heif_filetype_no)
        return Kind::heif;
    QBuffer buffer;
    buffer.setData(head);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer).isEmpty() ? Kind::none : Kind::image;
}

QImage imagePicture(int fd, const QString& path, int maxPixelSize, const CancellationToken& token) {
    const QByteArray bytes = readFrom(fd, kMaxImageBytes + 1, path, token);
    if (bytes.size() > kMaxImageBytes)
        throw ThumbnailError(QStringLiteral("文件过大"));
    token.throwIfCancelled();
    QImage image = TextRecognition::thumbnail(bytes, maxPixelSize);
    if (image.isNull())
        throw ThumbnailError(undecodable());
    return image;
}

bool abortRender(const QVariant& payload) {
    return static_cast<const CancellationToken*>(payload.value<void*>())->isCancelled();
}

QImage pdfPicture(int fd, int maxPixelSize, const CancellationToken& token) {
    static std::once_flag quiet;
    // Damaged files make poppler talk on standard error; the failure text says enough.
    std::call_once(
        quiet, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant()); });

    // Poppler reads a file by name much faster than through a device; the descriptor's own name keeps it on
    // the file opened above. Without /proc the device has to do.
    std::unique_ptr<Poppler::Document> document =
        Poppler::Document::load(QStringLiteral("/proc/self/fd/%1").arg(fd));
    QFile device;
    if (!document && ::lseek(fd, 0, SEEK_SET) == 0 &&
        device.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        document = Poppler::Document::load(&device);
    if (!document)
        throw ThumbnailError(undecodable());
    if (document->isLocked())
        throw ThumbnailError(QStringLiteral("PDF 已加密"));
    const std::unique_ptr<Poppler::Page> page = document->numPages() > 0 ? document->page(0) : nullptr;
    if (!page)
        throw ThumbnailError(undecodable());
    const QSizeF points = page->pageSizeF();
    if (!std::isfinite(points.width()) || !std::isfinite(points.height()) || points.width() <= 0 ||
        points.height() <= 0)
        throw ThumbnailError(undecodable());
    document->setPaperColor(Qt::white);
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    const double scale = maxPixelSize / std::max(points.width(), points.height());
    const int width = std::clamp(static_cast<int>(std::floor(points.width() * scale)), 1, maxPixelSize);
    const int height = std::clamp(static_cast<int>(std::floor(points.height() * scale)), 1, maxPixelSize);
    token.throwIfCancelled();
    // Page sizes are in points, 72 to the inch.
    const QImage image = page->renderToImage(72 * scale, 72 * scale, 0, 0, width, height, Poppler::Page::Rotate0,
                                             nullptr, nullptr, &abortRender,
                                             QVariant::fromValue(static_cast<void*>(const_cast<CancellationToken*>(&token))));
    token.throwIfCancelled();
    if (image.isNull())
        throw ThumbnailError(undecodable());
    return image;
}

// Opens the file without following a final link (and without blocking on a pipe in its place) and tells its
// kind by its first bytes.
std::pair<FileSystem::UniqueFd, Kind> openPicture(const QString& path, const CancellationToken& token) {
    token.throwIfCancelled();
    // Not blocking, so that a pipe put in the file's place cannot hold the call.
    FileSystem::UniqueFd fd(
        ::open(FileSystem::encode(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        throw SystemError(errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw SystemError(errno, path);
    if (!S_ISREG(st.st_mode))
        throw ThumbnailError(unsupported());
    const QByteArray head = readFrom(fd.get(), kSniffBytes, path, token);
    if (::lseek(fd.get(), 0, SEEK_SET) != 0)
        throw SystemError(errno, path);
    return {std::move(fd), kindOf(head)};
}

} // namespace

QImage make(const QString& path, int maxPixelSize, const CancellationToken& token) {
    auto [fd, kind] = openPicture(path, token);
    switch (kind) {
    case Kind::none: break;
    case Kind::image:
    case Kind::heif:
    case Kind::pdf: {
        // Every decoder of files from outside can loop or eat memory on crafted input (a progressive JPEG
        // that repeats its last scan thousands of times): a child bears them, within its limits.
        QString reason;
        const QImage image = ExtractionChild::thumbnail(path, maxPixelSize, token, &reason);
        if (image.isNull())
            throw ThumbnailError(reason.isEmpty() ? undecodable() : reason);
        return image;
    }
    }
    throw ThumbnailError(unsupported());
}

QImage makeInProcess(const QString& path, int maxPixelSize, const CancellationToken& token) {
    auto [fd, kind] = openPicture(path, token);
    switch (kind) {
    case Kind::none: break;
    case Kind::image:
    case Kind::heif: return imagePicture(fd.get(), path, maxPixelSize, token);
    case Kind::pdf: return pdfPicture(fd.get(), maxPixelSize, token);
    }
    throw ThumbnailError(unsupported());
}

} // namespace veldmark::FileThumbnail
