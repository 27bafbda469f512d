// The model's search end to end (request, background index and full-text query, facets, filters, publishing)
// over one source of 100,000 generated file records, without the debounce: a two-term query and filters only.
// Prints the resident memory of the process while the model holds that snapshot.
#include "app/model/InventoryModel.h"
#include "engine/inventory/InventorySource.h"
#include "engine/store/InventoryStore.h"
#include "platform/FolderBookmark.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "BenchFloors.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <iostream>
#include <memory>

using namespace veldmark;

namespace {

constexpr int kEntries = 100000;

// A store holding one source with generated records in 10 top folders of 100 sub-folders each.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<LinuxFolderLocator> locator = std::make_shared<LinuxFolderLocator>();
    std::unique_ptr<InventoryModel> model;
    double baselineMegabytes = 0;
    double heldMegabytes = 0;

    Fixture() {
        const QString root = dir.path() + QStringLiteral("/root");
        QDir().mkpath(root);
        const QString data = dir.path() + QStringLiteral("/data");
        QDir().mkpath(data);
        {
            static const char* const kExtensions[] = {"pdf", "docx", "txt", "png", "jpg",
                                                      "mov", "xlsx", "key", "zip", "md"};
            static const char* const kWords[] = {"report", "invoice", "photo", "notes", "draft",
                                                 "plan", "budget", "slides", "archive", "memo"};
            InventorySource source = InventorySource::create(root, *locator);
            QList<FileEntry> entries;
            entries.reserve(kEntries);
            QMap<QString, QStringList> levels;
            for (int i = 0; i < kEntries; ++i) {
                FileEntry entry;
                entry.relativePath = QStringLiteral("dir%1/sub%2/%3 q%4 %5.%6")
                                         .arg(i % 10)
                                         .arg(i % 100)
                                         .arg(QString::fromLatin1(kWords[(i / 7) % 10]))
                                         .arg(i % 4 + 1)
                                         .arg(i)
                                         .arg(QString::fromLatin1(kExtensions[i % 10]));
                entry.url = root + QLatin1Char('/') + entry.relativePath;
                entry.size = (i * 7919LL) % 50000000;
                entry.modifiedAt = Date{800000000.0 - i * 600.0};
                entry.observedAvailability = FileAvailability::local;
                entries.append(entry);
            }
            levels.insert(QString(), {});
            source.snapshot = FileInventory(std::move(entries), {}, levels);
            source.scannedAt = Date::now();
            InventoryStore writer(data + QStringLiteral("/inventory.sqlite"));
            writer.save(source);
        }
        malloc_trim(0);
        baselineMegabytes = residentMegabytes();
        model = std::make_unique<InventoryModel>(locator);
        model->load(data);
        wait();
        // Count what the model keeps, not what the allocator still holds from decoding the stored payload.
        malloc_trim(0);
        heldMegabytes = residentMegabytes();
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

Fixture& fixture() {
    static Fixture made;
    return made;
}

void BM_UpdateSearch_TwoTerms(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        f.search(QStringLiteral("report q3"), InventoryFileFilters{});
    }
    state.counters["matches"] = static_cast<double>(f.model->matches().size());
}
BENCHMARK(BM_UpdateSearch_TwoTerms)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_UpdateSearch_FiltersOnly(benchmark::State& state) {
    Fixture& f = fixture();
    InventoryFileFilters filters;
    filters.kind = InventoryFileFilters::Kind::pdf;
    filters.sort = InventoryFileFilters::Sort::largest;
    for (auto _ : state) {
        f.search(QString(), filters);
    }
    state.counters["matches"] = static_cast<double>(f.model->matches().size());
}
BENCHMARK(BM_UpdateSearch_FiltersOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QElapsedTimer setup;
    setup.start();
    const Fixture& f = fixture();
    std::cout << "setup: " << kEntries << " records stored and loaded in " << setup.elapsed() << " ms\n";
    benchmark::RunSpecifiedBenchmarks();
    std::cout << "resident memory: " << f.heldMegabytes << " MB with the model holding the snapshot ("
              << f.heldMegabytes - f.baselineMegabytes << " MB above the process before loading; aim < 200 MB)\n";
    benchmark::Shutdown();
    return 0;
}
