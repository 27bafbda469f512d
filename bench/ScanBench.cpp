// Level scans beside a raw readdir + fstatat walk over the same folders; prints the ratio of the two.
#include "engine/core/FileSystem.h"
#include "engine/inventory/FileScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include "RatioReporter.h"

#include "BenchFloors.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <sys/stat.h>

using namespace veldmark;

namespace {

struct Fixture {
    QTemporaryDir dir;
    QString flat;
    QString tree;
    QStringList treeLevels; // in the order a user opens them: root, then each folder below
};

void touch(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::abort();
    }
}

Fixture& fixture() {
    static const std::unique_ptr<Fixture> made = [] {
        auto f = std::make_unique<Fixture>();
        const QString base = FileSystem::realPath(f->dir.path());
        f->flat = base + QStringLiteral("/flat");
        QDir().mkpath(f->flat);
        for (int i = 0; i < 20000; ++i) {
            touch(f->flat + QStringLiteral("/file %1.txt").arg(i));
        }
        // 10 folders of 10 folders of 1,000 files: 100,000 files on 111 levels.
        f->tree = base + QStringLiteral("/tree");
        f->treeLevels.append(QString());
        for (int a = 0; a < 10; ++a) {
            f->treeLevels.append(QStringLiteral("dir%1").arg(a));
        }
        for (int a = 0; a < 10; ++a) {
            for (int b = 0; b < 10; ++b) {
                const QString level = QStringLiteral("dir%1/sub%2").arg(a).arg(b);
                f->treeLevels.append(level);
                QDir().mkpath(f->tree + QLatin1Char('/') + level);
                for (int i = 0; i < 1000; ++i) {
                    touch(f->tree + QLatin1Char('/') + level + QStringLiteral("/doc %1.pdf").arg(i));
                }
            }
        }
        return f;
    }();
    return *made;
}

void BM_ScanFlat(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        FileInventory result = FileScanner::scanLevel(f.flat, QString(), std::nullopt);
        benchmark::DoNotOptimize(result.entries().size());
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}

void BM_RawFlat(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rawLevel(f.flat));
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}

void BM_ScanTreeEveryLevel(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::optional<FileInventory> snapshot;
        for (const QString& level : f.treeLevels) {
            snapshot = FileScanner::scanLevel(f.tree, level, snapshot);
        }
        benchmark::DoNotOptimize(snapshot->entries().size());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

void BM_RawTreeEveryLevel(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        qint64 total = 0;
        for (const QString& level : f.treeLevels) {
            total += rawLevel(level.isEmpty() ? f.tree : f.tree + QLatin1Char('/') + level);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

// One level read again inside a full snapshot: the cost the model pays per refresh of a level.
void BM_RescanOneLevelOfFullTree(benchmark::State& state) {
    Fixture& f = fixture();
    std::optional<FileInventory> snapshot;
    for (const QString& level : f.treeLevels) {
        snapshot = FileScanner::scanLevel(f.tree, level, snapshot);
    }
    for (auto _ : state) {
        FileInventory result = FileScanner::scanLevel(f.tree, f.treeLevels.last(), snapshot);
        benchmark::DoNotOptimize(result.entries().size());
    }
}

void BM_RawOneLevelOfFullTree(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rawLevel(f.tree + QLatin1Char('/') + f.treeLevels.last()));
    }
}

BENCHMARK(BM_ScanFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTreeEveryLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawTreeEveryLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RescanOneLevelOfFullTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawOneLevelOfFullTree)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("flat folder, 20,000 files", "BM_ScanFlat", "BM_RawFlat", "scanLevel / raw");
    reporter.printRatio("tree, 100,000 files on 111 levels", "BM_ScanTreeEveryLevel", "BM_RawTreeEveryLevel",
                        "scanLevel / raw");
    reporter.printRatio("one level of 1,000 files in a 100,000-file snapshot", "BM_RescanOneLevelOfFullTree",
                        "BM_RawOneLevelOfFullTree", "scanLevel / raw");
    benchmark::Shutdown();
    return 0;
}
