// The search panel's list over three folder sources of 100,000 generated entries in all, one in five with
// document text: one keystroke (refilter and repaint) while the previous query's hits are on screen, and the
// folder search from the end of the pause to the hits shown, beside InventoryStore::globalSearch called
// directly on the same store. Offscreen; the data is made once under build/.
#include "GeneratedInventory.h"
#include "RatioReporter.h"

#include "app/launcher/GlobalSearchView.h"
#include "engine/store/InventoryStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

using namespace veldmark;

namespace {

constexpr int kEntries = 100000;

// Three sources cut from one generated snapshot, so each has its own share of the text.
const QList<InventorySource>& sources() {
    static const QList<InventorySource> made = [] {
        const FileInventory all = bench::generatedInventory(kEntries);
        QList<InventorySource> list;
        for (int part = 0; part < 3; ++part) {
            InventorySource source;
            source.id = QUuid(QStringLiteral("{6f2b1c1e-3d4a-4c55-9a61-0b2c3d4e5f6%1}").arg(part));
            source.directory = QStringLiteral("/home/me/资料库%1").arg(part);
            source.bookmark = QByteArrayLiteral("bookmark");
            QList<FileEntry> records;
            qsizetype i = 0;
            for (const FileEntry& entry : all.entries()) {
                if (i++ % 3 == part) {
                    records.append(entry);
                }
            }
            const auto levels = all.loadedDirectories();
            source.snapshot = FileInventory(std::move(records), {},
                                            levels ? std::optional(levels->toMap()) : std::nullopt);
            list.append(source);
        }
        return list;
    }();
    return made;
}

QString database() {
    static const QString path = [] {
        const QString file = bench::dataFolder(QStringLiteral("panel-100k")) + QStringLiteral("/inventory.sqlite");
        if (!QFileInfo::exists(file)) {
            QElapsedTimer timer;
            timer.start();
            const QString part = file + QStringLiteral(".part");
            QFile::remove(part);
            {
                InventoryStore store(part);
                for (const InventorySource& source : sources()) {
                    store.save(source);
                }
            }
            QFile::rename(part, file);
            std::cout << "store made in " << timer.elapsed() << " ms\n";
        }
        return file;
    }();
    return path;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

std::unique_ptr<GlobalSearchView> openView() {
    GlobalSearchView::Inputs inputs;
    inputs.sources = sources();
    inputs.database = database();
    inputs.saved = QStringLiteral("applications,shell,assistant,projects,history");
    auto view = std::make_unique<GlobalSearchView>(std::move(inputs));
    view->resize(760, 500);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

// Types `query` and waits, idle, until its hits are shown; returns the time from the end of the pause.
double searchAndShow(GlobalSearchView& view, const QString& query) {
    std::chrono::steady_clock::time_point started;
    bool running = false;
    QEventLoop loop;
    const QMetaObject::Connection start =
        QObject::connect(&view, &GlobalSearchView::searchStarted, &view, [&](const QString&) {
            started = std::chrono::steady_clock::now();
            running = true;
        });
    const QMetaObject::Connection done = QObject::connect(&view, &GlobalSearchView::changed, &loop, [&] {
        if (!view.searching()) {
            loop.quit();
        }
    });
    view.setQuery(query);
    if (view.searching()) {
        loop.exec();
    }
    view.repaint();
    const auto shown = std::chrono::steady_clock::now();
    QObject::disconnect(start);
    QObject::disconnect(done);
    return running ? std::chrono::duration<double>(shown - started).count() : 0;
}

// One keystroke while the previous query's hits (a third of the entries) are listed: the rows refiltered,
// the old hits dropped, the list repainted.
void BM_KeystrokeOverShownHits(benchmark::State& state) {
    const auto view = openView();
    qsizetype rowsBefore = 0;
    std::vector<double> times;
    for (auto _ : state) {
        view->setQuery(QString());
        searchAndShow(*view, QStringLiteral("季度报告"));
        rowsBefore = view->rows().size();
        const auto start = std::chrono::steady_clock::now();
        view->setQuery(QStringLiteral("季度报告 q"));
        view->repaint();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.SetIterationTime(times.back());
    }
    state.counters["rows before"] = double(rowsBefore);
    state.counters["median ms"] = median(times) * 1000;
}

// A keystroke that only narrows the commands (no hits shown yet), the common case while typing.
void BM_KeystrokeWhileTyping(benchmark::State& state) {
    const auto view = openView();
    const QStringList queries{QStringLiteral("r"), QStringLiteral("re"), QStringLiteral("rep"), QStringLiteral("repo")};
    int i = 0;
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        view->setQuery(queries.at(i++ % queries.size()));
        view->repaint();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.SetIterationTime(times.back());
    }
    state.counters["median ms"] = median(times) * 1000;
}

void BM_PanelSearchToHitsShown(benchmark::State& state, const QString& query) {
    const auto view = openView();
    qsizetype hits = 0;
    for (auto _ : state) {
        view->setQuery(QString());
        state.SetIterationTime(searchAndShow(*view, query));
        hits = view->rows().size();
    }
    state.counters["rows"] = double(hits);
}

void BM_DirectGlobalSearch(benchmark::State& state, const QString& query) {
    const QString path = database();
    qsizetype hits = 0;
    for (auto _ : state) {
        hits = InventoryStore::globalSearch(query, sources(), path).hits.size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
}

} // namespace

BENCHMARK(BM_KeystrokeOverShownHits)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_KeystrokeWhileTyping)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK_CAPTURE(BM_PanelSearchToHitsShown, common, QStringLiteral("季度报告"))
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_DirectGlobalSearch, common, QStringLiteral("季度报告"))->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_PanelSearchToHitsShown, one_char, QStringLiteral("璇"))
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_DirectGlobalSearch, one_char, QStringLiteral("璇"))->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    database();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"common", "one_char"}) {
        const std::string panel = std::string("BM_PanelSearchToHitsShown/") + name + "/iterations:10/manual_time";
        const std::string direct = std::string("BM_DirectGlobalSearch/") + name + "/iterations:10";
        reporter.printRatio(name, panel.c_str(), direct.c_str(), "pause end to hits shown / direct call (aim <= 1.3)");
    }
    benchmark::Shutdown();
    return 0;
}
