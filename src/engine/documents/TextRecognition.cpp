/*
 * Turns pictures into text with tesseract, and encoded image bytes into small pictures with Qt or,
 * where Qt cannot read them, libheif. recognize makes the picture gray, borrows an engine through
 * a Lease, lets the token stop the run and gathers the lines; the engine then returns to a
 * process-wide pool. Engines and the language list rest on one setup, worked out at first use and
 * kept. thumbnail uses neither, so it works without language data.
 */
#include "engine/documents/TextRecognition.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QRegularExpression>

#include <dlfcn.h>
#include <libheif/heif.h>
#include <memory>
#include <mutex>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>
#include <vector>

namespace veldmark::TextRecognition {

namespace {

// Decoded images above this are refused before their pixels are allocated.
constexpr qint64 kMaxDecodedPixels = 256LL * 1024 * 1024;

QString tessdataDirectory() {
    QStringList candidates;
    // tesseract's own variable for where its data lives.
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
        candidates << prefix;
    candidates << QStringLiteral("/usr/share/tesseract-ocr/5/tessdata")
               << QStringLiteral("/usr/share/tesseract-ocr/4.00/tessdata")
               << QStringLiteral("/usr/share/tessdata");
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isDir())
            return candidate;
    return {};
}

struct Setup {
    QString directory;
    QStringList languages;
};

// Worked out once, by the first caller; language files installed later go unseen until the program
// starts again. The order carries into the engine's language string: with both files present it is
// "chi_sim+eng".
const Setup& setup() {
    static const Setup value = [] {
        Setup s;
        s.directory = tessdataDirectory();
        for (const QString& language : {QStringLiteral("chi_sim"), QStringLiteral("eng")})
            if (!s.directory.isEmpty() &&
                QFileInfo(QDir(s.directory).filePath(language + QStringLiteral(".traineddata"))).isFile())
                s.languages << language;
        return s;
    }();
    return value;
}

// One page at a time on the calling thread: tesseract's OpenMP teams cost several times the CPU for no gain
// on single pages, and the indexing already works one document at a time. The OpenMP runtime reads its
// environment when it is loaded, so the limit is set through its interface, for the calling thread, where
// the runtime is present at all.
void useOneThread() {
    using SetLevels = void (*)(int);
    static const auto setLevels =
        reinterpret_cast<SetLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setLevels)
        setLevels(0);
}

// Keeps started engines because loading language data is slow. It never shrinks: three
// recognitions at once can leave three idle engines.
class EnginePool {
public:
    // The caller owns the engine until give. The lock covers only the list, so a slow start does
    // not hold up other threads.
    std::unique_ptr<tesseract::TessBaseAPI> take() {
        {
            QMutexLocker lock(&m_mutex);
            if (!m_idle.empty()) {
                auto engine = std::move(m_idle.back());
                m_idle.pop_back();
                return engine;
            }
        }
        const Setup& s = setup();
        if (s.languages.isEmpty())
            throw RecognitionError(QStringLiteral("未安装识别语言数据"));
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        engine->SetVariable("debug_file", "/dev/null");
        const QByteArray directory = QFile::encodeName(s.directory);
        const QByteArray languages = s.languages.join(QLatin1Char('+')).toUtf8();
        if (engine->Init(directory.constData(), languages.constData(), tesseract::OEM_DEFAULT) != 0)
            throw RecognitionError(QStringLiteral("识别引擎无法启动"));
        engine->SetVariable("debug_file", "/dev/null");
        return engine;
    }

    // Clear drops the page and its results but keeps the language data. It runs before the lock,
    // while the engine still belongs to the caller alone.
    void give(std::unique_ptr<tesseract::TessBaseAPI> engine) {
        engine->Clear();
        QMutexLocker lock(&m_mutex);
        m_idle.push_back(std::move(engine));
    }

private:
    QMutex m_mutex;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> m_idle;
};

// Never destroyed: the engines hold language data owned by the recogniser's own process-wide cache, which
// may be torn down before a pool destroyed at exit could hand its engines back.
EnginePool& pool() {
    static EnginePool* value = new EnginePool;
    return *value;
}

// Ties an engine to a scope, so that it goes back to the pool also when recognize leaves by
// Cancelled.
class Lease {
public:
    Lease() : m_engine(pool().take()) {}
    ~Lease() { pool().give(std::move(m_engine)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    tesseract::TessBaseAPI& operator*() { return *m_engine; }
    tesseract::TessBaseAPI* operator->() { return m_engine.get(); }

private:
    std::unique_ptr<tesseract::TessBaseAPI> m_engine;
};

// Without the white ground, transparent pixels would show whatever colour they hold, often black,
// and could swallow dark text.
QImage onWhite(const QImage& image) {
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

QImage heifImage(const QByteArray& bytes) {
    if (bytes.size() < 12 || heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                 static_cast<int>(bytes.size())) == heif_filetype_no)
        return {};
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        &heif_context_free);
    if (!context)
        return {};
    // libheif reads straight from `bytes`, so the array must stay unchanged until the context is
    // freed at the end of this function.
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                   static_cast<size_t>(bytes.size()), nullptr)
            .code != heif_error_Ok)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
        rawHandle, &heif_image_handle_release);
    // Widened before multiplying: 50000 × 50000 is 2.5 billion and overflows an int. The bound is
    // 268,435,456 pixels, so 16384 × 16384 just passes.
    const qint64 pixels =
        qint64(heif_image_handle_get_width(handle.get())) * heif_image_handle_get_height(handle.get());
    if (pixels <= 0 || pixels > kMaxDecodedPixels)
        return {};
    heif_image* rawImage = nullptr;
    // The default decoding options apply the file's rotation and mirroring.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
            .code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, &heif_image_release);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0)
        return {};
    // The QImage built on `plane` only borrows memory that `image` frees on return; copy gives the
    // result its own pixels.
    return QImage(plane, width, height, stride, QImage::Format_RGB888).copy();
}

} // namespace

RecognitionError::RecognitionError(QString detail) : Error(QStringLiteral("文字识别不可用：") + detail) {}

QStringList languages() {
    return setup().languages;
}

QString recognize(const QImage& image, const CancellationToken& token) {
    token.throwIfCancelled();
    if (image.isNull())
        return {};
    QImage gray =
        (image.hasAlphaChannel() ? onWhite(image) : image).convertToFormat(QImage::Format_Grayscale8);

    // Declared between `gray` and the iterator, so destruction runs in the needed order: first the
    // iterator, which points into the engine's results, then the lease, then the pixels.
    Lease engine;
    useOneThread();
    // One byte per pixel; the line length is passed because Qt pads rows to four bytes, so 101
    // pixels take 104 bytes.
    engine->SetImage(gray.constBits(), gray.width(), gray.height(), 1, static_cast<int>(gray.bytesPerLine()));
    engine->SetSourceResolution(300);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = [](void* data, int) {
        return static_cast<const CancellationToken*>(data)->isCancelled();
    };
    monitor.cancel_this = const_cast<CancellationToken*>(&token);
    const int status = engine->Recognize(&monitor);
    // Comes before the status test, so that a run stopped by the token ends as Cancelled and is
    // not taken for a page without text.
    token.throwIfCancelled();
    if (status != 0)
        return {};

    QStringList lines;
    std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            // `continue` in a do-while goes to the condition, so the iterator still moves on to
            // the next line.
            if (!text)
                continue;
            QString line = QString::fromUtf8(text.get()).trimmed();
            // The recogniser puts blanks between Chinese characters that the writing does not have.
            static const QRegularExpression hanGap(QStringLiteral("(?<=\\p{Han})\\s+(?=\\p{Han})"));
            // The look-arounds consume no characters, so neighbouring gaps match too: "中 文 字 abc"
            // becomes "中文字 abc".
            line.replace(hanGap, QString());
            if (!line.isEmpty())
                lines << line;
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    token.throwIfCancelled();
    return lines.join(QLatin1Char('\n'));
}

QImage thumbnail(const QByteArray& bytes, int maxPixelSize) {
    QImage image;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // `size` below is still the unturned one, but a quarter turn only swaps the sides, so the
    // longest side stays within the bound.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxDecodedPixels)
        return {};
    // Asks the reader for the reduced size directly: 4000 × 3000 with a limit of 256 is read as
    // 256 × 192. Smaller pictures are not enlarged.
    if (size.isValid() && std::max(size.width(), size.height()) > maxPixelSize)
        reader.setScaledSize(size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio));
    if (!reader.read(&image))
        image = heifImage(bytes);
    if (image.isNull())
        return {};
    // Catches pictures whose size the reader could not tell beforehand, and HEIF ones from
    // heifImage, which decodes at full size.
    if (std::max(image.width(), image.height()) > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace veldmark::TextRecognition
