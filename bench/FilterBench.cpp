// Filter-and-sort over 100,000 generated file records beside a bare loop doing the same narrowing and order;
// prints the ratio of the two.
#include "engine/core/FileSystem.h"
#include "engine/inventory/InventoryFileFilters.h"
#include "engine/library/Library.h"

#include <QCoreApplication>
#include <QMap>
#include <QSet>

#include "RatioReporter.h"
#include <algorithm>

#include <benchmark/benchmark.h>
#include <iostream>
#include <random>
#include <vector>

using namespace veldmark;
using Filters = InventoryFileFilters;

namespace {

constexpr int kEntries = 100000;
const QTimeZone kZone(QByteArrayLiteral("Asia/Shanghai"));
const Date kNow = Date::fromUnix(1798000000.0); // late December 2026

const QList<FileEntry>& entries() {
    static const QList<FileEntry> made = [] {
        static const char* const kExtensions[] = {"pdf", "docx", "txt", "png", "JPG",
                                                  "mov", "xlsx", "key", "zip", "md"};
        std::mt19937_64 random(42);
        QList<FileEntry> list;
        list.reserve(kEntries);
        for (int i = 0; i < kEntries; ++i) {
            FileEntry entry;
            entry.relativePath = QStringLiteral("dir%1/sub%2/file %3.%4")
                                     .arg(i % 10)
                                     .arg(i % 100)
                                     .arg(i)
                                     .arg(QString::fromLatin1(kExtensions[random() % 10]));
            entry.url = QStringLiteral("/home/u/Documents/") + entry.relativePath;
            if (random() % 20 != 0) {
                entry.size = qint64(random() % 2'000'000'000);
            }
            if (random() % 20 != 0) {
                entry.modifiedAt = kNow.addingSeconds(-double(random() % (3 * 365 * 86400)));
            }
            list.append(entry);
        }
        return list;
    }();
    return made;
}

InventorySource& source() {
    static InventorySource made = [] {
        InventorySource s;
        s.id = QUuid::createUuid();
        s.directory = QStringLiteral("/home/u/Documents");
        s.snapshot = FileInventory{entries(), {}, std::nullopt};
        return s;
    }();
    return made;
}

void BM_FilterDocumentsNewest(benchmark::State& state) {
    Filters filters;
    filters.kind = Filters::Kind::document;
    filters.sort = Filters::Sort::newest;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filters.apply(entries(), kNow, kZone).size());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

// The same narrowing and order with no cancellation checks, no calendar and no copies beyond the result.
void BM_RawDocumentsNewest(benchmark::State& state) {
    static const QSet<QString> documents{
        QStringLiteral("txt"),   QStringLiteral("rtf"), QStringLiteral("doc"), QStringLiteral("docx"),
        QStringLiteral("pages"), QStringLiteral("md"),  QStringLiteral("pdf")};
    for (auto _ : state) {
        std::vector<const FileEntry*> kept;
        for (const FileEntry& entry : entries()) {
            if (documents.contains(FileSystem::lowerExtension(entry.url))) {
                kept.push_back(&entry);
            }
        }
        std::stable_sort(kept.begin(), kept.end(), [](const FileEntry* a, const FileEntry* b) {
            return a->modifiedAt && (!b->modifiedAt || *a->modifiedAt > *b->modifiedAt);
        });
        QList<FileEntry> result;
        result.reserve(qsizetype(kept.size()));
        for (const FileEntry* entry : kept) {
            result.append(*entry);
        }
        benchmark::DoNotOptimize(result.size());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_FilterEveryDimension(benchmark::State& state) {
    Filters filters;
    filters.kind = Filters::Kind::image;
    filters.largerThan = 1000;
    filters.size = Filters::Size::large;
    filters.modified = Filters::Modified::month;
    filters.directory = QStringLiteral("dir3");
    filters.sort = Filters::Sort::largest;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filters.apply(entries(), kNow, kZone).size());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_SortAllLargest(benchmark::State& state) {
    Filters filters;
    filters.sort = Filters::Sort::largest;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filters.apply(entries(), kNow, kZone).size());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_ResolveParsedRule(benchmark::State& state) {
    const LibraryRule rule = LibraryRule::parse(QStringLiteral("近30天的表格"));
    const QList<InventorySource> sources{source()};
    for (auto _ : state) {
        benchmark::DoNotOptimize(rule.resolve(sources, kNow, kZone).size());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

BENCHMARK(BM_FilterDocumentsNewest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawDocumentsNewest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterEveryDimension)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortAllLargest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveParsedRule)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    entries();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("documents, newest first, 100,000 records", "BM_FilterDocumentsNewest",
                        "BM_RawDocumentsNewest", "apply / bare loop");
    benchmark::Shutdown();
    return 0;
}
