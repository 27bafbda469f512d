// The main window opening on the home face over a model that holds one folder source of 100,000 file records,
// and the home face following one rescan result there, each beside the same with a source of no records.
// Offscreen; the window is built through the launcher controller, as the program builds it.
#include "app/shell/Application.h"
#include "app/shell/LauncherController.h"
#include "app/shell/MainWindow.h"
#include "engine/inventory/InventorySource.h"
#include "engine/store/InventoryStore.h"
#include "platform/FolderBookmark.h"
#include "RatioReporter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <iostream>
#include <memory>

using namespace veldmark;

namespace {

// A store with one source of `entries` generated records, loaded by a launcher's model. The source is paused,
// so opening the window starts no scan of a folder whose records stand for files that are not on disk.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<LauncherController> launcher;

    explicit Fixture(int entries) {
        const QString root = dir.path() + QStringLiteral("/root");
        const QString data = dir.path() + QStringLiteral("/data");
        QDir().mkpath(root);
        QDir().mkpath(data);
        auto locator = std::make_shared<LinuxFolderLocator>();
        {
            InventorySource source = InventorySource::create(root, *locator);
            QList<FileEntry> records;
            records.reserve(entries);
            for (int i = 0; i < entries; ++i) {
                FileEntry entry;
                entry.relativePath = QStringLiteral("dir%1/sub%2/file %3.pdf").arg(i % 10).arg(i % 100).arg(i);
                entry.url = root + QLatin1Char('/') + entry.relativePath;
                entry.size = (i * 7919LL) % 50000000;
                entry.modifiedAt = Date{800000000.0 - i * 600.0};
                entry.observedAvailability = FileAvailability::local;
                records.append(entry);
            }
            source.snapshot = FileInventory(std::move(records), {}, QMap<QString, QStringList>{{QString(), {}}});
            source.scannedAt = Date::now();
            source.scanPaused = true;
            InventoryStore writer(data + QStringLiteral("/inventory.sqlite"));
            writer.save(source);
        }
        launcher = std::make_unique<LauncherController>(
            LauncherController::ModelServices{locator, {}, SourceMonitorFactory{}});
        launcher->model().load(data);
        settle();
    }

    // Lets the search the window started end and reach the model (or be dropped, once the window closed).
    void settle() const {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

Fixture& fixture(int entries) {
    static Fixture large(100000);
    static Fixture empty(0);
    return entries > 0 ? large : empty;
}

// From creating the window to its first complete picture: faces, toolbar, the start-up task, the home face's
// values and one paint of everything.
void BM_OpenHome(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto window = std::make_unique<MainWindow>(*f.launcher);
        window->resize(1200, 760);
        window->show();
        QCoreApplication::sendPostedEvents(); // the start-up task
        QCoreApplication::sendPostedEvents(); // what it queued: the refresh of faces and sheets
        benchmark::DoNotOptimize(window->grab());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        window->close();
        f.settle();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_OpenHome)->Arg(100000)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What the window does once the model has applied a rescan: the source list and the scan state change, the
// home face takes the new values (count, time, pill, row) and the next frame paints what changed.
void BM_HomeFollowsRescan(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    MainWindow window(*f.launcher);
    window.resize(1200, 760);
    window.show();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    f.settle();
    InventoryModel& model = f.launcher->model();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        emit model.scanStateChanged();
        emit model.sourcesChanged();
        QCoreApplication::sendPostedEvents(); // the window's refresh
        // The paint of what the refresh changed, as the next frame draws it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    window.close();
    f.settle();
}
BENCHMARK(BM_HomeFollowsRescan)->Arg(100000)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// For comparison: one paint of the whole window with nothing changed, which no update needs.
void BM_PaintHome(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    MainWindow window(*f.launcher);
    window.resize(1200, 760);
    window.show();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    f.settle();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        benchmark::DoNotOptimize(window.grab());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    window.close();
    f.settle();
}
BENCHMARK(BM_PaintHome)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    // The run's settings and data stay in a folder removed at the end.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
    QApplication app(argc, argv);
    prepareApplication(app);
    benchmark::Initialize(&argc, argv);
    QElapsedTimer setup;
    setup.start();
    fixture(100000);
    fixture(0);
    std::cout << "setup: 100,000 records stored and loaded in " << setup.elapsed() << " ms\n";
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("opening on the home face", "BM_OpenHome/100000/min_time:2.000/manual_time",
                        "BM_OpenHome/0/min_time:2.000/manual_time", "100,000 records / none (aim: within 1.2x)");
    reporter.printRatio("following a rescan", "BM_HomeFollowsRescan/100000/min_time:2.000/manual_time",
                        "BM_HomeFollowsRescan/0/min_time:2.000/manual_time",
                        "100,000 records / none (aim: the update under 16 ms)");
    reporter.printRatio("following a rescan", "BM_HomeFollowsRescan/100000/min_time:2.000/manual_time",
                        "BM_PaintHome/100000/min_time:2.000/manual_time", "update / a full repaint of the window");
    benchmark::Shutdown();
    return 0;
}
