// The file browser's result list over a folder source of 100,000 records: switching the 500-row page (rows
// replaced and the viewport painted) and scrolling one viewport at a time, each beside a bare QListView over a
// QStringListModel of the same names. Then a gallery page of 500 photos: the time until every tile's
// thumbnail has come and the longest the main thread was busy meanwhile, beside a bare pooled
// QImageReader::setScaledSize loop over the same files. Offscreen.
#include "app/browser/FileList.h"
#include "app/kit/FileMosaic.h"
#include "app/kit/ThumbnailService.h"
#include "app/model/InventoryModel.h"
#include "app/shell/Application.h"
#include "engine/inventory/InventorySource.h"
#include "engine/store/InventoryStore.h"
#include "platform/FolderBookmark.h"
#include "platform/Workspace.h"
#include "GeneratedInventory.h"
#include "RatioReporter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>

#include <benchmark/benchmark.h>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>

using namespace veldmark;

namespace {

// Stands in for the desktop: revealing does nothing and opening reports failure, so a benchmark
// never starts another program.
class NoWorkspace final : public Workspace {
public:
    void reveal(const QStringList&) override {}
    bool open(const QUrl&) override { return false; }
};

// A model over one paused source of 100,000 records at its root, searched once: 200 pages of 500.
struct Fixture {
    // Declared before the model, so it is destroyed after it and the folder outlives the model
    // that loaded from it.
    QTemporaryDir dir;
    std::unique_ptr<InventoryModel> model;
    NoWorkspace workspace;

    // Writes the source to a store and lets the model load it from there, so the records reach the
    // list through the model's own loading path. The root folder on disk stays empty; the 100,000
    // files exist only as records.
    Fixture() {
        const QString root = dir.path() + QStringLiteral("/root");
        const QString data = dir.path() + QStringLiteral("/data");
        QDir().mkpath(root);
        QDir().mkpath(data);
        auto locator = std::make_shared<LinuxFolderLocator>();
        InventorySource source = InventorySource::create(root, *locator);
        QList<FileEntry> records;
        records.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            FileEntry entry;
            // The number makes each name unique, and without a slash in the path each record lies
            // directly in the root.
            entry.relativePath = QStringLiteral("季度报告 第%1份 final.pdf").arg(i);
            entry.url = root + QLatin1Char('/') + entry.relativePath;
            // Spreads the sizes instead of letting them rise steadily: record 10000 gets
            // 79,190,000 % 50,000,000 = 29,190,000.
            entry.size = (i * 7919LL) % 50000000;
            // Each record is 600 earlier than the one before, so no two share a modification time.
            entry.modifiedAt = Date{800000000.0 - i * 600.0};
            entry.observedAvailability = FileAvailability::local;
            records.append(entry);
        }
        source.snapshot = FileInventory(std::move(records), {}, QMap<QString, QStringList>{{QString(), {}}});
        source.scannedAt = Date::now();
        source.scanPaused = true;
        {
            // The inner block ends the writer's life before the model opens the same database.
            InventoryStore writer(data + QStringLiteral("/inventory.sqlite"));
            writer.save(source);
        }
        model = std::make_unique<InventoryModel>(locator);
        model->load(data);
        // The load has to be finished before the source is chosen, and the search below has to be
        // finished before a benchmark reads the matches.
        settle();
        model->setSourceID(source.id);
        model->updateSearch(false, true);
        settle();
    }
    // Work ends on pool threads but its results arrive as events on this thread, so waiting and
    // event handling take turns. 1000 rounds of at most 10 ms of waiting bound the pool wait to
    // about 10 s. The last two calls deliver what the final job posted.
    void settle() const {
        for (int i = 0; i < 1000 && (model->searching() || QThreadPool::globalInstance()->activeThreadCount() > 0); ++i) {
            QThreadPool::globalInstance()->waitForDone(10);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // The names on one page, counted from 0: with 500 rows a page, page 1 covers matches 500 to
    // 999. The bare lists get their texts here, so both sides show the same names.
    QStringList names(int page) const {
        QStringList list;
        for (const FileEntry& entry : model->matches().mid(qsizetype(page) * InventoryModel::pageSize, InventoryModel::pageSize)) {
            list.append(entry.name());
        }
        return list;
    }
};

// Built on the first call, which comes from a running benchmark and so after main has made the
// QApplication. The page and list benchmarks share this one model.
Fixture& fixture() {
    static Fixture made;
    return made;
}

// The hooks capture nothing and work on one static state, so they stay valid however long a list
// keeps them. Lists made one after another see the same state.
BrowserWindow windowHooks() {
    static WindowState state;
    BrowserWindow hooks;
    hooks.state = []() -> const WindowState& { return state; };
    hooks.change = [](const std::function<void(WindowState&)>& edit) { edit(state); };
    hooks.sheetAvailable = [](const QString&) { return false; };
    return hooks;
}

// Paints the widget as the next frame does (rendered into a picture: offscreen, nothing is exposed).
void paint(QWidget& widget) {
    // Pending layout and update requests are handled first, so the grab shows the widget after the
    // change just made and their cost falls into the measured time.
    QCoreApplication::sendPostedEvents();
    benchmark::DoNotOptimize(widget.grab());
}

void BM_PageSwitch(benchmark::State& state) {
    Fixture& f = fixture();
    FileList list(*f.model, windowHooks(), f.workspace);
    list.resize(900, 640);
    list.show();
    list.refresh();
    // One paint before the loop keeps the costs of the first drawing out of the first round.
    paint(*list.viewport());
    // Goes one page forward and then one back, so the rounds alternate between two neighbouring
    // pages and never run off the end.
    int delta = 1;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        f.model->changePage(delta);
        list.refresh();
        paint(*list.viewport());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        delta = -delta;
    }
    // Shows how many rows the list really held, so a run over an empty page would be noticed.
    state.counters["rows"] = double(list.model()->rowCount());
}
BENCHMARK(BM_PageSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BarePageSwitch(benchmark::State& state) {
    Fixture& f = fixture();
    // Both pages are prepared before timing, so a round covers replacing the strings and painting.
    const QStringList pages[2] = {f.names(0), f.names(1)};
    QStringListModel names;
    QListView list;
    list.setModel(&names);
    // Lets the view take one item's size for all rows instead of measuring each, which makes the
    // bare list a demanding baseline.
    list.setUniformItemSizes(true);
    list.resize(900, 640);
    list.show();
    int page = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        names.setStringList(pages[page]);
        paint(*list.viewport());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        page = 1 - page;
    }
}
BENCHMARK(BM_BarePageSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One viewport further down the 500 rows, painted; from the end back to the top.
void scrollSteps(benchmark::State& state, QAbstractItemView& view) {
    // Shared by both scroll benchmarks, so the two views take their steps by the same rule. The
    // page step comes from each view's own scroll bar.
    QScrollBar* bar = view.verticalScrollBar();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const int next = bar->value() + bar->pageStep();
        // Jumps to the top as soon as a full step would pass the end. With a maximum of 1000 and a
        // step of 300, 700 goes on to 1000, while 900 goes back to 0.
        bar->setValue(next > bar->maximum() ? 0 : next);
        paint(*view.viewport());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

void BM_ScrollStep(benchmark::State& state) {
    Fixture& f = fixture();
    FileList list(*f.model, windowHooks(), f.workspace);
    list.resize(900, 640);
    list.show();
    list.refresh();
    paint(*list.viewport());
    scrollSteps(state, list);
}
BENCHMARK(BM_ScrollStep)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Same names, size and stepping as BM_ScrollStep, which leaves the view and its drawing as the
// difference.
void BM_BareScrollStep(benchmark::State& state) {
    Fixture& f = fixture();
    QStringListModel names(f.names(0));
    QListView list;
    list.setModel(&names);
    list.setUniformItemSizes(true);
    list.resize(900, 640);
    list.show();
    paint(*list.viewport());
    scrollSteps(state, list);
}
BENCHMARK(BM_BareScrollStep)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// --- the root folder of a large source ---

// A model over one source of `count` generated records with one file directly in the root for every 2,000,
// spread through the snapshot as a scan's path order spreads them among the folders; the store is made once
// under build/.
struct RootFixture {
    std::unique_ptr<InventoryModel> model;
    // A copy taken from the model after loading, so the positions can be measured without going
    // through the model.
    FileInventory snapshot;

    // Generates the records only when no finished store for this count exists; later runs go
    // straight to loading. After a change to the generation below, the old data folder must be
    // removed for it to show.
    explicit RootFixture(int count) {
        const QString folder = bench::dataFolder(QStringLiteral("browser-root-%1").arg(count));
        const QString root = folder + QStringLiteral("/root");
        const QString data = folder + QStringLiteral("/data");
        const QString database = data + QStringLiteral("/inventory.sqlite");
        auto locator = std::make_shared<LinuxFolderLocator>();
        if (!QFileInfo::exists(database)) {
            QDir().mkpath(root);
            QDir().mkpath(data);
            InventorySource source = InventorySource::create(root, *locator);
            // Leaves room for the root files: for 100000 this asks for 99950 generated records,
            // and one root file for each 1999 of them adds 50, which makes 100000 again.
            const FileInventory generated = bench::generatedInventory(count - count / 2000, root);
            QList<FileEntry> records;
            records.reserve(count);
            qsizetype i = 0;
            for (const FileEntry& entry : generated.entries()) {
                // True at indexes 0, 1999, 3998 and so on. The increment has happened by the time
                // the name is built, so the files are numbered 1, 2000, 3999.
                if (i++ % 1999 == 0) {
                    // Starts from a copy, so the root file keeps the size and date of a generated
                    // record. The record it was copied from is appended as well, right behind it.
                    FileEntry file = entry;
                    file.relativePath = QStringLiteral("根目录文件%1.pdf").arg(i);
                    file.url = root + QLatin1Char('/') + file.relativePath;
                    // Drops the document data that came along with the copied record.
                    file.document.reset();
                    records.append(file);
                }
                records.append(entry);
            }
            source.snapshot = FileInventory(std::move(records), {}, generated.loadedDirectories()->toMap());
            source.scannedAt = Date::now();
            source.scanPaused = true;
            // Saved under another name and renamed when complete, so an interrupted run leaves no
            // half-written database that the existence check above would accept. The store is a
            // temporary and is gone before the rename.
            InventoryStore(database + QStringLiteral(".part")).save(source);
            QFile::rename(database + QStringLiteral(".part"), database);
        }
        model = std::make_unique<InventoryModel>(locator);
        model->load(data);
        settle();
        // The store holds the single source saved above, so the first one is the right one.
        model->setSourceID(model->sources().first().id);
        model->updateSearch(false, true);
        settle();
        snapshot = *model->inventory();
    }
    // Has no limit on its rounds, unlike the settle of Fixture: it returns once the search and the
    // pool are both idle, however long a large source takes.
    void settle() const {
        while (model->searching() || QThreadPool::globalInstance()->activeThreadCount() > 0) {
            QThreadPool::globalInstance()->waitForDone(10);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
};

// Asking for another count destroys the fixture held so far, and references to it end with that. A
// benchmark must therefore not keep one across a call with a different count.
RootFixture& rootFixture(int count) {
    static std::map<int, std::unique_ptr<RootFixture>> made;
    auto& slot = made[count];
    if (!slot) {
        // This also removes the entry that slot refers to, so the lines below look the count up
        // again instead of using slot.
        made.clear(); // one large source in memory at a time
        made[count] = std::make_unique<RootFixture>(count);
        return *made[count];
    }
    return *slot;
}

// The root folder's page: the model's search of the folder (its positions, the page's records, publishing)
// and the list refreshed and painted.
void BM_RootFolderPage(benchmark::State& state) {
    RootFixture& f = rootFixture(int(state.range(0)));
    // The list needs a workspace and RootFixture has none, so one is made here, before the list,
    // and outlives it.
    NoWorkspace workspace;
    FileList list(*f.model, windowHooks(), workspace);
    list.resize(900, 640);
    list.show();
    if (f.model->folder() != QString()) {
        state.SkipWithError("the model does not show the root");
        return;
    }
    double searching = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        f.model->updateSearch(false, true);
        // Sleeps until an event arrives instead of spinning, so the waiting main thread does not
        // take a core from the search.
        while (f.model->searching()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        // The same clock runs on through refresh and paint, so the search is a part of the round's
        // time and not an addition to it.
        searching += double(clock.nsecsElapsed());
        list.refresh();
        paint(*list.viewport());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = double(f.model->matches().size());
    // Nanoseconds summed over all rounds become milliseconds per round: 80,000,000 over 4 rounds
    // are 20 ms.
    state.counters["search_ms"] = searching / 1e6 / double(state.iterations());
}

// The root's positions as a pass over the whole order finds them, for comparison.
void BM_RootPositionsByPass(benchmark::State& state) {
    RootFixture& f = rootFixture(int(state.range(0)));
    for (auto _ : state) {
        // Works on the snapshot copy alone, with no model, event loop or painting in the figure.
        benchmark::DoNotOptimize(f.snapshot.positionsIn(QString()));
    }
}
// Each size's two runs stand together, so its source is loaded once.
BENCHMARK(BM_RootFolderPage)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RootPositionsByPass)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The first request for a million records drops the fixture of 100,000, so the runs of the smaller
// size have to be over by now.
BENCHMARK(BM_RootFolderPage)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RootPositionsByPass)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// --- the gallery ---

// 500 photos of 1600 × 1200, written once and kept between runs.
QList<FileEntry> photos() {
    // The list is put together once per process, and both gallery benchmarks read the same files.
    static const QList<FileEntry> made = [] {
        const QString folder = QStringLiteral(BENCH_DATA_DIR) + QStringLiteral("/browser-photos");
        QDir().mkpath(folder);
        QList<FileEntry> list;
        for (int i = 0; i < 500; ++i) {
            const QString path = folder + QStringLiteral("/photo%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
            // Existing files are taken as they are. A new size, gradient or quality takes effect
            // only after the folder has been removed.
            if (!QFile::exists(path)) {
                QImage image(1600, 1200, QImage::Format_RGB32);
                QPainter painter(&image);
                QLinearGradient gradient(0, 0, 1600, 1200);
                // The factors turn the hue from photo to photo: number 10 runs from hue 370 % 360
                // = 10 to 910 % 360 = 190.
                gradient.setColorAt(0, QColor::fromHsv(i * 37 % 360, 180, 220));
                gradient.setColorAt(1, QColor::fromHsv(i * 91 % 360, 120, 90));
                painter.fillRect(image.rect(), gradient);
                // Painting has to be finished before the image is saved.
                painter.end();
                image.save(path, "JPEG", 85);
            }
            FileEntry entry;
            entry.url = path;
            entry.relativePath = QFileInfo(path).fileName();
            entry.size = QFileInfo(path).size();
            entry.modifiedAt = Date{800000000.0 + i};
            entry.observedAvailability = FileAvailability::local;
            list.append(entry);
        }
        return list;
    }();
    return made;
}

// The main thread's own processor time, so that a frame's work is told apart from the time it waited for a core
// on a loaded machine (the decoding itself runs on every other core).
double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// From showing the page until every tile has asked for its picture and every picture has come, scrolling one
// viewport per frame; the longest single stretch of main-thread work is the stall, by the clock and by the
// main thread's own processor time.
void BM_GalleryThumbnails(benchmark::State& state) {
    const QList<FileEntry> files = photos();
    double longest = 0;
    double longestWork = 0;
    for (auto _ : state) {
        // Declared before the mosaic, which gets its address, so the mosaic is destroyed first.
        ThumbnailService service; // a cold cache each time
        QElapsedTimer clock;
        clock.start();
        // Building the view is inside the measured time, as it is part of showing the page.
        FileMosaic mosaic(FileLayout(FileLayout::gallery), files, FileMosaic::SelectionBinding{},
                          [](const FileEntry& entry) { return entry.url; }, [] { return QList<FileEntry>{}; }, {},
                          nullptr, &service);
        mosaic.resize(900, 640);
        mosaic.show();
        QAbstractItemView* view = mosaic.fileView();
        QScrollBar* bar = view->verticalScrollBar();
        // Separates two phases: scrolling down until the last tiles have been painted, then
        // waiting for the pictures still being made.
        bool bottom = false;
        while (true) {
            QElapsedTimer frame;
            frame.start();
            // Both clocks start before the events, because delivering finished thumbnails is
            // main-thread work as much as painting is.
            const double work = threadMilliseconds();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            paint(*view->viewport());
            longest = std::max(longest, double(frame.nsecsElapsed()) / 1e6);
            longestWork = std::max(longestWork, threadMilliseconds() - work);
            if (!bottom) {
                // Tested after this frame's paint and before the next step, so the flag is set
                // only when the end of the list has been drawn. The step after it is then cut off
                // at the maximum.
                bottom = bar->value() >= bar->maximum();
                bar->setValue(bar->value() + bar->pageStep());
            } else if (service.pool().activeThreadCount() == 0) {
                // An idle pool can still have finished pictures waiting as events, and handling
                // them may start new jobs. The pool is therefore asked again before the loop ends.
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                if (service.pool().activeThreadCount() == 0) {
                    break;
                }
            }
            // Outside the frame's measurement, so it does not count as a stall, but it is part of
            // the round's total time.
            QThread::usleep(1000);
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    // The worst frame of all rounds together, not an average.
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_work_ms"] = longestWork;
    // The 500 files count once for each round: 3 rounds of 2 s give 1500 / 6 = 250 a second.
    state.counters["thumbnails_per_s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GalleryThumbnails)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BareThumbnailLoop(benchmark::State& state) {
    const QList<FileEntry> files = photos();
    QThreadPool pool;
    // Takes the thread count from a thumbnail service, so both sides decode with the same number
    // of threads.
    pool.setMaxThreadCount(ThumbnailService().pool().maxThreadCount());
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Returns when every picture has been read, so the round covers the whole set. Nothing is
        // shown or painted here.
        QList<QImage> made = QtConcurrent::blockingMapped(&pool, files, [](const FileEntry& entry) {
            QImageReader reader(entry.url);
            const QSize size = reader.size();
            // Set before reading, so the JPEG decoder can work at a reduced scale instead of
            // producing the full picture first. 1600 × 1200 fits into the square as 224 × 168.
            reader.setScaledSize(size.scaled(224, 224, Qt::KeepAspectRatio));
            return reader.read();
        });
        benchmark::DoNotOptimize(made);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["thumbnails_per_s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BareThumbnailLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // Has to be set before the QApplication is made, which picks the platform. A platform given
    // from outside is kept, so the benchmark can also run on a real display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    // Settings, data and caches go to a temporary home, so a run neither reads nor changes those
    // of the user. It is declared before the application and removed after it.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/.cache")));
    QApplication app(argc, argv);
    prepareApplication(app);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The minimum time of 2.0 appears in the name as "min_time:2.000"; another value at the
    // registration needs the same change here.
    reporter.printRatio("page switch", "BM_PageSwitch/min_time:2.000/manual_time",
                        "BM_BarePageSwitch/min_time:2.000/manual_time", "ours / bare list (aim: within 3x, under 50 ms)");
    reporter.printRatio("scroll step", "BM_ScrollStep/min_time:2.000/manual_time",
                        "BM_BareScrollStep/min_time:2.000/manual_time", "ours / bare list (aim: within 3x, under 8 ms)");
    // The gallery runs have fixed iterations instead of a minimum time, so their names carry
    // "iterations:3".
    reporter.printRatio("gallery thumbnails", "BM_GalleryThumbnails/iterations:3/manual_time",
                        "BM_BareThumbnailLoop/iterations:3/manual_time", "ours / bare pooled loop");
    benchmark::Shutdown();
    return 0;
}
