// The assistant's file evidence at scale.
// `BM_FileEvidence` asks DeepSeekEvidence::files for three terms ("合同", "预算", "report") over 100,000 generated
// entries, one in five with document text, excerpts on. `BM_ContainsLoop` tests the same terms against the same
// fields (each path, and each section when the path lacks the term) with TextRules::contains: the floor of the
// same matching.
#include "GeneratedInventory.h"
#include "RatioReporter.h"
#include "engine/ai/DeepSeekEvidence.h"
#include "engine/core/TextRules.h"

#include <benchmark/benchmark.h>

using namespace veldmark;

namespace {

constexpr int kEntries = 100'000;

const FileInventory& inventory() {
    static const FileInventory generated = bench::generatedInventory(kEntries);
    return generated;
}

const QString& keywords() {
    static const QString text = QStringLiteral("帮我找合同 预算 report");
    return text;
}

void BM_FileEvidence(benchmark::State& state) {
    const FileInventory& snapshot = inventory();
    qsizetype found = 0;
    for (auto _ : state) {
        found = DeepSeekEvidence::files(snapshot, keywords(), true).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["items"] = double(found);
}
BENCHMARK(BM_FileEvidence)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ContainsLoop(benchmark::State& state) {
    const FileInventory& snapshot = inventory();
    const QStringList terms{QStringLiteral("合同"), QStringLiteral("预算"), QStringLiteral("report")};
    qint64 matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const FileEntry& entry : snapshot.entries()) {
            for (const QString& term : terms) {
                if (TextRules::contains(entry.relativePath, term)) {
                    matches += 3;
                } else if (entry.document) {
                    for (const DocumentText::Section& section : entry.document->sections()) {
                        if (TextRules::contains(section.text, term)) {
                            ++matches;
                            break;
                        }
                    }
                }
            }
        }
        benchmark::DoNotOptimize(matches);
    }
    state.counters["score"] = double(matches);
}
BENCHMARK(BM_ContainsLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("100,000 entries, three terms", "BM_FileEvidence/min_time:2.000",
                        "BM_ContainsLoop/min_time:2.000", "files() / TextRules::contains loop");
    benchmark::Shutdown();
    return 0;
}
