// Thumbnails of one result page of 500 files (200 JPEG photos, 200 PNG pictures, 100 one-page PDFs) at the
// gallery's 112 points on a 2× screen, through the thumbnail service as a view asks for them (local check,
// decoding on the service's pool, delivery to the main thread). Baseline: a plain QImageReader / poppler loop
// over the same files on a pool of the same size, in this binary. Then the same page again from the cache.
#include "app/kit/ThumbnailService.h"
#include "engine/core/Error.h"
#include "engine/documents/FileThumbnail.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <benchmark/benchmark.h>
#include <mutex>
#include <optional>
#include <string>
#include <poppler/qt6/poppler-qt6.h>
#include <sys/stat.h>

#include "RatioReporter.h"

using namespace veldmark;

namespace {

constexpr int kPixels = 224;

QImage photo(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 180, 220));
    gradient.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 120, 90));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 40; ++i) {
        painter.setBrush(QColor::fromHsv((seed + i) * 53 % 360, 200, 200));
        painter.drawEllipse(QPoint((i * 97 + seed) % width, (i * 61 + seed) % height), 40 + i, 30 + i);
    }
    return image;
}

QByteArray pdfPage(int seed) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 11));
    for (int line = 0; line < 50; ++line)
        painter.drawText(40, 40 + line * 14, QStringLiteral("第 %1 页 · 第 %2 行：季度报告的正文与附录").arg(seed).arg(line));
    painter.fillRect(QRect(40, 760, 200, 40), QColor::fromHsv(seed * 37 % 360, 160, 200));
    return bytes;
}

struct Page {
    QTemporaryDir dir;
    QList<FileEntry> files;

    Page() {
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        for (int i = 0; i < 500; ++i) {
            QString name;
            QByteArray bytes;
            if (i % 5 == 4) {
                name = QStringLiteral("doc%1.pdf").arg(i);
                bytes = pdfPage(i);
            } else {
                const bool jpeg = i % 5 < 2;
                name = QStringLiteral("pic%1.%2").arg(i).arg(jpeg ? QStringLiteral("jpg") : QStringLiteral("png"));
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                photo(jpeg ? 2048 : 1024, jpeg ? 1536 : 768, i).save(&buffer, jpeg ? "JPEG" : "PNG", jpeg ? 85 : -1);
            }
            const QString path = root + QLatin1Char('/') + name;
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
            file.close();
            FileEntry entry;
            entry.url = path;
            entry.relativePath = name;
            entry.size = bytes.size();
            entry.modifiedAt = Date::fromUnix(QFileInfo(path).lastModified().toSecsSinceEpoch());
            entry.observedAvailability = FileAvailability::local;
            files << entry;
        }
    }
};

Page& page() {
    static Page* shared = new Page;
    return *shared;
}

// The baselines' pool, as large as the service's.
QThreadPool& loopPool() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return made;
    }();
    return *pool;
}

// Asks for every thumbnail of the page as a view does and waits until each has arrived on the main thread.
void showPage(ThumbnailService& service) {
    ThumbnailRequests requests(&service);
    int pending = 0;
    for (const FileEntry& file : page().files) {
        const ThumbnailState state = requests.state(file, kPixels);
        if (!state.picture && !state.failure)
            ++pending;
    }
    QObject::connect(&requests, &ThumbnailRequests::updated, [&pending](const QString&) { --pending; });
    while (pending > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_ServicePage(benchmark::State& state) {
    page();
    for (auto _ : state) {
        ThumbnailService service;
        showPage(service);
    }
}
BENCHMARK(BM_ServicePage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_CachedPage(benchmark::State& state) {
    ThumbnailService service;
    showPage(service);
    for (auto _ : state)
        showPage(service);
}
BENCHMARK(BM_CachedPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

QImage plainPicture(const QString& path) {
    if (path.endsWith(QLatin1String(".pdf"))) {
        const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
        document->setRenderHint(Poppler::Document::Antialiasing);
        document->setRenderHint(Poppler::Document::TextAntialiasing);
        const std::unique_ptr<Poppler::Page> first = document->page(0);
        const QSizeF points = first->pageSizeF();
        const double scale = kPixels / std::max(points.width(), points.height());
        return first->renderToImage(72 * scale, 72 * scale);
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setScaledSize(reader.size().scaled(kPixels, kPixels, Qt::KeepAspectRatio));
    return reader.read();
}

void BM_PlainLoop(benchmark::State& state) {
    page();
    QThreadPool& pool = loopPool();
    for (auto _ : state) {
        QList<QImage> pictures = QtConcurrent::blockingMapped(&pool, page().files, [](const FileEntry& file) {
            return plainPicture(file.url);
        });
        benchmark::DoNotOptimize(pictures);
    }
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Maps `make` over the page on the loop pool. An exception (a child that cannot start) is caught in the
// worker, so it cannot escape the pool; the first one's text comes back.
template <typename Make>
std::optional<std::string> decodePage(Make make) {
    std::mutex lock;
    std::optional<std::string> failure;
    QList<QImage> pictures = QtConcurrent::blockingMapped(&loopPool(), page().files, [&](const FileEntry& file) {
        try {
            return make(file.url);
        } catch (const FileThumbnail::ThumbnailError&) {
            return QImage();
        } catch (const std::exception& error) {
            const std::lock_guard guard(lock);
            if (!failure)
                failure = errorMessage(error).toStdString();
            return QImage();
        }
    });
    benchmark::DoNotOptimize(pictures);
    return failure;
}

QImage inChild(const QString& path) {
    return FileThumbnail::make(path, kPixels);
}

QImage inProcess(const QString& path) {
    return FileThumbnail::makeInProcess(path, kPixels);
}

// The engine's decoding alone on a pool of the same size: the rest of the service's time is its own. Every
// file is drawn in kept extraction children.
void BM_EngineLoop(benchmark::State& state) {
    page();
    for (auto _ : state) {
        if (const std::optional<std::string> failure = decodePage(inChild)) {
            state.SkipWithError(failure->c_str());
            break;
        }
    }
}
BENCHMARK(BM_EngineLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The same decoding in this process, as every image was drawn before the child drew them.
void BM_EngineInProcess(benchmark::State& state) {
    page();
    for (auto _ : state)
        decodePage(inProcess);
}
BENCHMARK(BM_EngineInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The child loop and the in-process loop one after the other in each iteration; the ratio counter is the
// cost of drawing every picture in the children.
void BM_PairedChildRatio(benchmark::State& state) {
    page();
    double child = 0;
    double local = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (const std::optional<std::string> failure = decodePage(inChild)) {
            state.SkipWithError(failure->c_str());
            return;
        }
        child += clock.nsecsElapsed() / 1e6;
        clock.restart();
        decodePage(inProcess);
        local += clock.nsecsElapsed() / 1e6;
    }
    state.counters["child_ms"] = child / state.iterations();
    state.counters["in_process_ms"] = local / state.iterations();
    state.counters["ratio"] = child / local;
}
BENCHMARK(BM_PairedChildRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// The service and the plain loop one after the other in each iteration, so that the machine's changing load
// weighs on both alike; the ratio counter is the sum of the service's times over the sum of the loop's.
void BM_PairedRatio(benchmark::State& state) {
    page();
    QThreadPool& pool = loopPool();
    double service = 0;
    double plain = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        {
            ThumbnailService fresh;
            showPage(fresh);
        }
        service += clock.nsecsElapsed() / 1e6;
        clock.restart();
        QList<QImage> pictures = QtConcurrent::blockingMapped(&pool, page().files, [](const FileEntry& file) {
            return plainPicture(file.url);
        });
        benchmark::DoNotOptimize(pictures);
        plain += clock.nsecsElapsed() / 1e6;
    }
    state.counters["service_ms"] = service / state.iterations();
    state.counters["plain_ms"] = plain / state.iterations();
    state.counters["ratio"] = service / plain;
}
BENCHMARK(BM_PairedRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The separate runs drift with the machine's load; BM_PairedRatio's ratio counter is the comparison.
    reporter.printRatio("500-file page", "BM_ServicePage/min_time:3.000/real_time",
                        "BM_PlainLoop/min_time:3.000/real_time", "service / plain loop, separate runs");
    reporter.printRatio("500-file page", "BM_EngineLoop/min_time:3.000/real_time",
                        "BM_EngineInProcess/min_time:3.000/real_time", "in children / in process, separate runs");
    std::cout << "pool threads: " << std::max(2, QThread::idealThreadCount()) << '\n';
    benchmark::Shutdown();
    return 0;
}
