// The model's search end to end (request on the main thread, the folded text searched on the global pool,
// facets, folder and file filters, publishing) over one source of 100,000 and of 1,000,000 generated records
// stored in a real database (made once under build/), without the debounce: two terms, a short Chinese term,
// the empty root folder and filters only. Prints the resident memory while the model holds each snapshot, and
// after the search mix (SearchMix.h) run twice, with the bytes the heap still holds live then.
#include "BenchFloors.h"
#include "GeneratedInventory.h"
#include "SearchMix.h"

#include "app/model/InventoryModel.h"
#include "engine/inventory/InventorySource.h"
#include "engine/store/InventoryStore.h"
#include "platform/FolderBookmark.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <iostream>
#include <map>
#include <memory>

using namespace veldmark;

namespace {

// A model holding one source of `count` generated records, loaded from a store made once under build/.
struct Fixture {
    std::shared_ptr<LinuxFolderLocator> locator = std::make_shared<LinuxFolderLocator>();
    std::unique_ptr<InventoryModel> model;
    double baselineMegabytes = 0;
    double heldMegabytes = 0;
    double withTextMegabytes = 0;
    qint64 loadMilliseconds = 0;
    qint64 firstQueryMilliseconds = 0;

    explicit Fixture(int count) {
        const QString folder = bench::dataFolder(QStringLiteral("model-%1").arg(count));
        const QString root = folder + QStringLiteral("/root");
        const QString data = folder + QStringLiteral("/data");
        const QString database = data + QStringLiteral("/inventory.sqlite");
        if (!QFileInfo::exists(database)) {
            QDir().mkpath(root);
            QDir().mkpath(data);
            QElapsedTimer timer;
            timer.start();
            InventorySource source = InventorySource::create(root, *locator);
            source.snapshot = bench::generatedInventory(count, root);
            source.scannedAt = Date::now();
            InventoryStore(database + QStringLiteral(".part")).save(source);
            QFile::rename(database + QStringLiteral(".part"), database);
            std::cout << "store of " << count << " records written in " << timer.elapsed() << " ms\n";
        }
        malloc_trim(0);
        baselineMegabytes = residentMegabytes();
        QElapsedTimer timer;
        timer.start();
        model = std::make_unique<InventoryModel>(locator);
        model->load(data);
        wait();
        loadMilliseconds = timer.elapsed();
        heldMegabytes = residentMegabytes();
        timer.restart();
        search(QStringLiteral("报"), InventoryFileFilters{});
        firstQueryMilliseconds = timer.elapsed();
        withTextMegabytes = residentMegabytes();
    }

    void wait() const {
        while (model->searching()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
    }

    void search(const QString& query, const InventoryFileFilters& filters) const {
        model->setQuery(query);
        model->setFileFilters(filters);
        model->updateSearch(false, true);
        wait();
    }
};

std::map<int, std::unique_ptr<Fixture>>& fixtures() {
    static std::map<int, std::unique_ptr<Fixture>> made;
    return made;
}

Fixture& fixture(int count) {
    auto& slot = fixtures()[count];
    if (!slot) {
        slot = std::make_unique<Fixture>(count);
        std::cout << count << " records: loaded to the first search in " << slot->loadMilliseconds
                  << " ms; first query (folding the text) " << slot->firstQueryMilliseconds << " ms; resident "
                  << slot->heldMegabytes << " MB held (" << slot->heldMegabytes - slot->baselineMegabytes
                  << " MB above the process before), " << slot->withTextMegabytes
                  << " MB with the folded text\n";
    }
    return *slot;
}

void runSearch(benchmark::State& state, const QString& query, const InventoryFileFilters& filters) {
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        f.search(query, filters);
    }
    state.counters["matches"] = static_cast<double>(f.model->matches().size());
}

void BM_UpdateSearch_TwoTerms(benchmark::State& state) {
    runSearch(state, QStringLiteral("report q3"), InventoryFileFilters{});
}

void BM_UpdateSearch_TwoChineseCharacters(benchmark::State& state) {
    runSearch(state, QStringLiteral("合同"), InventoryFileFilters{});
}

// The root holds no file of its own: the list is empty, and its cost is that of finding so.
void BM_UpdateSearch_EmptyRootFolder(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    if (f.model->folder() != QString()) {
        state.SkipWithError("the model does not show the root");
        return;
    }
    runSearch(state, QString(), InventoryFileFilters{});
}

// The kind, size and date of each record are read from columns made once per level, at the first search that
// filters a snapshot: that first search is shown apart.
void BM_UpdateSearch_FiltersOnly(benchmark::State& state) {
    InventoryFileFilters filters;
    filters.kind = InventoryFileFilters::Kind::pdf;
    filters.sort = InventoryFileFilters::Sort::largest;
    static std::map<int, double> first;
    Fixture& f = fixture(int(state.range(0)));
    if (!first.count(int(state.range(0)))) {
        QElapsedTimer timer;
        timer.start();
        f.search(QString(), filters);
        first[int(state.range(0))] = double(timer.nsecsElapsed()) / 1e6;
    }
    runSearch(state, QString(), filters);
    state.counters["first_ms"] = first[int(state.range(0))];
}

// What stays resident after the mix, and after it once more: what a search, a filter or a folder view made
// is let go once another is shown, so the second mix adds nothing.
void BM_ResidentAfterMix(benchmark::State& state) {
    // A model of its own, with no other size held beside it.
    fixtures().clear();
    Fixture& f = fixture(int(state.range(0)));
    const QStringList folders{QStringLiteral("工作文档/第0批"), QStringLiteral("Documents/sub1"),
                              QStringLiteral("财务/sub2"), QStringLiteral("Photos/第3批")};
    const auto wait = [&f] { f.wait(); };
    double first = 0;
    double second = 0;
    double inUse = 0;
    for (auto _ : state) {
        bench::runSearchMix(*f.model, folders, wait);
        bench::settle();
        first = residentMegabytes();
        bench::runSearchMix(*f.model, folders, wait);
        bench::settle();
        second = residentMegabytes();
        // What the heap holds in live blocks (mapped ones included): the rest of the growth is free room.
        const struct mallinfo2 heap = mallinfo2();
        inUse = double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
    }
    state.counters["held_mb"] = f.heldMegabytes;
    state.counters["after_mix_mb"] = first;
    state.counters["after_second_mix_mb"] = second;
    state.counters["heap_in_use_mb"] = inUse;
    state.counters["before_load_mb"] = f.baselineMegabytes;
}

} // namespace

BENCHMARK(BM_UpdateSearch_TwoTerms)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UpdateSearch_TwoChineseCharacters)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UpdateSearch_EmptyRootFolder)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UpdateSearch_FiltersOnly)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ResidentAfterMix)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
