// The environment snapshot sheet's import as the main thread runs it: read of a 16 MiB baseline (about 150,000
// items) and its comparison with a 5,000-item snapshot of this machine, beside QJsonDocument::fromJson of the
// same bytes. Budget: 250 ms for read and comparison together.
#include "BenchFiles.h"
#include "RatioReporter.h"

#include "engine/development/EnvironmentSnapshot.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <benchmark/benchmark.h>
#include <iostream>
#include <random>

using namespace veldmark;
using Item = EnvironmentSnapshot::Item;

namespace {

const QStringList kKinds = {QStringLiteral("Homebrew"), QStringLiteral("npm 全局包"), QStringLiteral("pipx"),
                            QStringLiteral("工具链"), QStringLiteral("应用")};
const QStringList kChannels = {QStringLiteral("Homebrew"), QStringLiteral("JavaScript / TypeScript"),
                               QStringLiteral("Python"), QStringLiteral("nvm"), QString()};

Item generated(std::mt19937& random, int n) {
    const int kind = int(random() % 5);
    Item item;
    item.kind = kKinds[kind];
    item.channel = kChannels[kind];
    item.name = (kind == 4 ? QStringLiteral("应用程序-") : QStringLiteral("pkg-")) + QString::number(n);
    if (kind != 4) {
        item.version = QStringLiteral("%1.%2.%3").arg(random() % 30).arg(random() % 20).arg(random() % 10);
    }
    return item;
}

struct Data {
    QString baselinePath;
    QByteArray baselineBytes;
    EnvironmentSnapshot current;
    qsizetype baselineItems = 0;
};

const Data& data() {
    static const Data made = [] {
        Data d;
        std::mt19937 random(43);
        EnvironmentSnapshot baseline;
        for (int n = 0; n < 150'000; ++n) {
            baseline.items.append(generated(random, n));
        }
        d.baselineBytes = baseline.encoded();
        while (d.baselineBytes.size() > EnvironmentSnapshot::kSizeLimit) {
            baseline.items.resize(baseline.items.size() - 2'000);
            d.baselineBytes = baseline.encoded();
        }
        d.baselineItems = baseline.items.size();
        // This machine: 4,000 of the baseline's tools, one in four in another version, and 1,000 of its own.
        for (int n = 0; n < 4'000; ++n) {
            Item item = baseline.items[qsizetype(random() % quint32(baseline.items.size()))];
            if (item.version && n % 4 == 0) {
                item.version = QStringLiteral("99.0.%1").arg(n);
            }
            d.current.items.append(item);
        }
        for (int n = 0; n < 1'000; ++n) {
            d.current.items.append(generated(random, 1'000'000 + n));
        }
        const QString folder = benchFolder() + QStringLiteral("/environment-snapshot");
        QDir().mkpath(folder);
        d.baselinePath = folder + QStringLiteral("/旧机 环境清单.json");
        QFile file(d.baselinePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(d.baselineBytes) != d.baselineBytes.size()) {
            qFatal("cannot write %s", qPrintable(d.baselinePath));
        }
        std::cout << "baseline: " << d.baselineItems << " items, " << d.baselineBytes.size() << " bytes; this machine: "
                  << d.current.items.size() << " items\n";
        return d;
    }();
    return made;
}

void BM_ReadAndCompare(benchmark::State& state) {
    const Data& d = data();
    qsizetype differences = 0;
    for (auto _ : state) {
        const EnvironmentSnapshot baseline = EnvironmentSnapshot::read(d.baselinePath);
        differences = d.current.differences(baseline).size();
        benchmark::DoNotOptimize(differences);
    }
    state.counters["differences"] = double(differences);
}

void BM_Read(benchmark::State& state) {
    const Data& d = data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(EnvironmentSnapshot::read(d.baselinePath).items.size());
    }
}

void BM_Differences(benchmark::State& state) {
    const Data& d = data();
    const EnvironmentSnapshot baseline = EnvironmentSnapshot::read(d.baselinePath);
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.current.differences(baseline).size());
    }
}

void BM_QJsonDocumentFromJson(benchmark::State& state) {
    const Data& d = data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(QJsonDocument::fromJson(d.baselineBytes).isObject());
    }
}

} // namespace

BENCHMARK(BM_ReadAndCompare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Differences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QJsonDocumentFromJson)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("16 MiB baseline", "BM_ReadAndCompare", "BM_QJsonDocumentFromJson",
                        "read + differences / QJsonDocument::fromJson (budget 250 ms)");
    benchmark::Shutdown();
    return 0;
}
