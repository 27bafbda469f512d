// The search panel's list over three folder sources of 100,000 (and 1,000,000) generated entries in all, one in
// five with document text: one keystroke (refilter and repaint) while the previous query's hits are on screen,
// and the folder search from the end of the pause to the first hits shown and to the whole list, beside
// InventoryStore::globalSearch called directly on the same store (the route the panel took before it searched
// the folded text in memory). Offscreen; the data is made once under build/.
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
#include <map>
#include <memory>
#include <iostream>
#include <vector>

using namespace veldmark;

namespace {

constexpr int kEntries = 100000;

// Three sources cut from one generated snapshot of `count` entries, so each has its own share of the text.
const QList<InventorySource>& sources(int count = kEntries) {
    static std::map<int, QList<InventorySource>> made;
    auto& list = made[count];
    if (list.isEmpty()) {
        const FileInventory all = bench::generatedInventory(count);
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
    }
    return list;
}

QString database(int count = kEntries) {
    static std::map<int, QString> made;
    QString& path = made[count];
    if (path.isEmpty()) {
        const QString name = count == kEntries ? QStringLiteral("panel-100k") : QStringLiteral("panel-%1").arg(count);
        const QString file = bench::dataFolder(name) + QStringLiteral("/inventory.sqlite");
        if (!QFileInfo::exists(file)) {
            QElapsedTimer timer;
            timer.start();
            const QString part = file + QStringLiteral(".part");
            QFile::remove(part);
            {
                InventoryStore store(part);
                for (const InventorySource& source : sources(count)) {
                    store.save(source);
                }
            }
            QFile::rename(part, file);
            std::cout << "store of " << count << " entries made in " << timer.elapsed() << " ms\n";
        }
        path = file;
    }
    return path;
}

// The folded text the model keeps between openings of the panel, folded once per size.
std::shared_ptr<FullTextArenas> arenas(int count) {
    static std::map<int, std::shared_ptr<FullTextArenas>> made;
    auto& kept = made[count];
    if (!kept) {
        kept = std::make_shared<FullTextArenas>();
        QElapsedTimer timer;
        timer.start();
        for (const InventorySource& source : sources(count)) {
            kept->arena(source.id, source.snapshot->entries());
        }
        std::cout << count << " entries: the sources' text folded in " << timer.elapsed() << " ms\n";
    }
    return kept;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

std::unique_ptr<GlobalSearchView> openView(int count = kEntries) {
    GlobalSearchView::Inputs inputs;
    inputs.sources = sources(count);
    inputs.database = database(count);
    inputs.arenas = arenas(count);
    inputs.saved = QStringLiteral("applications,shell,assistant,projects,history");
    auto view = std::make_unique<GlobalSearchView>(std::move(inputs));
    view->resize(760, 500);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

struct Shown {
    double first = 0; // from the end of the pause to the first hits painted
    double whole = 0; // to the whole list known and painted
};

// Types `query` and waits, idle, until its first hits are painted and then until the whole list is; the times
// are from the end of the pause.
Shown searchAndShow(GlobalSearchView& view, const QString& query) {
    std::chrono::steady_clock::time_point started;
    bool running = false;
    Shown shown;
    QEventLoop loop;
    const QMetaObject::Connection start =
        QObject::connect(&view, &GlobalSearchView::searchStarted, &view, [&](const QString&) {
            started = std::chrono::steady_clock::now();
            running = true;
        });
    const QMetaObject::Connection done = QObject::connect(&view, &GlobalSearchView::changed, &loop, [&] {
        if (running && !view.searching() && shown.first == 0) {
            view.repaint();
            shown.first = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        }
        if (!view.searching() && !view.filling()) {
            loop.quit();
        }
    });
    view.setQuery(query);
    if (view.searching() || view.filling()) {
        loop.exec();
    }
    view.repaint();
    if (running) {
        shown.whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    QObject::disconnect(start);
    QObject::disconnect(done);
    return shown;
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
        rowsBefore = view->rowCount();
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

// From the end of the pause to the first hits painted (the time measured), and to the whole list (a counter).
void BM_PanelSearchToHitsShown(benchmark::State& state, const QString& query) {
    const auto view = openView(int(state.range(0)));
    qsizetype hits = 0;
    std::vector<double> whole;
    for (auto _ : state) {
        view->setQuery(QString());
        const Shown shown = searchAndShow(*view, query);
        state.SetIterationTime(shown.first);
        whole.push_back(shown.whole);
        hits = view->rowCount();
    }
    state.counters["rows"] = double(hits);
    state.counters["whole_list_ms"] = median(whole) * 1000;
}

void BM_DirectGlobalSearch(benchmark::State& state, const QString& query) {
    const int count = int(state.range(0));
    const QString path = database(count);
    qsizetype hits = 0;
    for (auto _ : state) {
        hits = InventoryStore::globalSearch(query, sources(count), path).hits.size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
}

} // namespace

BENCHMARK(BM_KeystrokeOverShownHits)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_KeystrokeWhileTyping)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
#define PANEL_SEARCH(name, text, size)                                                                        \
    BENCHMARK_CAPTURE(BM_PanelSearchToHitsShown, name, QStringLiteral(text))                                      \
        ->Arg(size)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);                              \
    BENCHMARK_CAPTURE(BM_DirectGlobalSearch, name, QStringLiteral(text))                                          \
        ->Arg(size)->Unit(benchmark::kMillisecond)->Iterations(size > kEntries ? 3 : 10)
PANEL_SEARCH(common, "季度报告", kEntries);
PANEL_SEARCH(one_char, "璇", kEntries);
PANEL_SEARCH(one_char_common, "报", 1000000);
PANEL_SEARCH(two_chars, "合同", 1000000);
PANEL_SEARCH(common, "季度报告", 1000000);
PANEL_SEARCH(one_char, "璇", 1000000);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    database();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"common/100000", "one_char/100000", "one_char_common/1000000", "two_chars/1000000",
                             "common/1000000", "one_char/1000000"}) {
        const std::string size = std::string(name).substr(std::string(name).find('/'));
        const std::string panel = std::string("BM_PanelSearchToHitsShown/") + name + "/iterations:10/manual_time";
        const std::string direct = std::string("BM_DirectGlobalSearch/") + name + "/iterations:" +
                                   (size == "/1000000" ? "3" : "10");
        reporter.printRatio(name, panel.c_str(), direct.c_str(), "pause end to first hits shown / the store's search");
    }
    benchmark::Shutdown();
    return 0;
}
