// The text comparison on two generated texts of 5,000 lines (about 1 MB each): with 1 % of the lines changed,
// with every line changed, and with the same lines shuffled; beside `diff --minimal` on the same two files
// (written once under the build folder). Prints the times, their ratios and the resident growth of each.
#include "BenchFiles.h"
#include "BenchFloors.h"
#include "PeerProgram.h"
#include "RatioReporter.h"
#include "engine/search/DocumentComparison.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

using namespace veldmark;

namespace {

// Times the same pair of generated texts through DocumentComparison::make in this process and
// through a diff process. pair() builds each of the three pairs on first use, writes it to disk
// and caches it, so both benchmarks of a change work on identical text. BM_Compare wraps the
// strings in file entries, while BM_DiffMinimal passes on only the two paths. main looks the
// results up by benchmark name afterwards, so the capture names and its own list must agree.
constexpr int kLines = 5000;

// Doubles as the cache key in pair(): one value, one generated pair.
enum class Change { onePercent, all, shuffled };

// The name becomes part of the file names, so it must differ for each value or one pair would
// overwrite another's files.
const char* changeName(Change change) {
    switch (change) {
    case Change::onePercent: return "one-percent";
    case Change::all: return "all";
    case Change::shuffled: return "shuffled";
    }
    return "";
}

// A line of about 200 bytes of UTF-8: a number, a few Chinese words and Latin ones.
QString randomLine(QRandomGenerator& random) {
    static const QStringList words = {QStringLiteral("清单"), QStringLiteral("报告"), QStringLiteral("季度"),
                                      QStringLiteral("收入"), QStringLiteral("项目"), QStringLiteral("inventory"),
                                      QStringLiteral("folder"), QStringLiteral("document"), QStringLiteral("scan"),
                                      QStringLiteral("record"), QStringLiteral("compare"), QStringLiteral("index")};
    QString line = QStringLiteral("第 %1 条：").arg(random.bounded(1'000'000));
    // The length is measured in UTF-8 bytes because a Chinese character takes three. The loop
    // stops at the first word that reaches 200: from 195 bytes, a two-character word and its space
    // add 7 and end the line at 202.
    while (line.toUtf8().size() < 200) {
        line += words.at(random.bounded(words.size())) + QLatin1Char(' ');
    }
    return line;
}

struct Pair {
    QString earlier;
    QString later;
    QByteArray earlierPath;
    QByteArray laterPath;
};

// Ends the whole program on failure, since diff would otherwise compare a missing or stale file.
void write(const QByteArray& path, const QString& text) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", path.constData());
        std::exit(1);
    }
}

// The returned reference stays valid while further pairs are added, because a std::map does not
// move its elements on insertion.
const Pair& pair(Change change) {
    static std::map<Change, Pair> made;
    if (const auto found = made.find(change); found != made.end()) {
        return found->second;
    }
    // The fixed seed repeats the texts from run to run. The earlier text is drawn first, so it is
    // the same for all three changes.
    QRandomGenerator random(61);
    QStringList earlier;
    for (int i = 0; i < kLines; ++i) {
        earlier.append(randomLine(random));
    }
    QStringList later = earlier;
    switch (change) {
    case Change::onePercent:
        // 5,000 / 100 gives 50 replacements. An index can be drawn twice, so 50 is the upper limit
        // of changed lines.
        for (int i = 0; i < kLines / 100; ++i) {
            later[random.bounded(kLines)] = randomLine(random);
        }
        break;
    case Change::all:
        for (QString& line : later) {
            line = randomLine(random);
        }
        break;
    case Change::shuffled: {
        // A fixed seed here too, so the shuffled order repeats between runs.
        std::mt19937 shuffle(61);
        std::shuffle(later.begin(), later.end(), shuffle);
        break;
    }
    }
    const QString folder = benchFolder() + QStringLiteral("/comparison");
    QDir().mkpath(folder);
    Pair result;
    // join() sets newlines only between lines. Without the closing one, diff would treat the last
    // line as different from the same line shuffled to another place.
    result.earlier = earlier.join(QLatin1Char('\n')) + QLatin1Char('\n');
    result.later = later.join(QLatin1Char('\n')) + QLatin1Char('\n');
    result.earlierPath = QFile::encodeName(folder + QStringLiteral("/%1-earlier.txt").arg(QString::fromLatin1(changeName(change))));
    result.laterPath = QFile::encodeName(folder + QStringLiteral("/%1-later.txt").arg(QString::fromLatin1(changeName(change))));
    write(result.earlierPath, result.earlier);
    write(result.laterPath, result.later);
    return made.emplace(change, std::move(result)).first->second;
}

// What indexing a plain text file keeps: its whole text as one section.
FileEntry indexed(const QString& name, const QString& text) {
    FileEntry entry;
    entry.url = QStringLiteral("/bench/") + name;
    entry.relativePath = name;
    entry.document = DocumentText::searchable({DocumentText::Section{text, std::nullopt, std::nullopt}});
    return entry;
}

void BM_Compare(benchmark::State& state, Change change) {
    const Pair& texts = pair(change);
    const FileEntry earlier = indexed(QStringLiteral("earlier.txt"), texts.earlier);
    const FileEntry later = indexed(QStringLiteral("later.txt"), texts.later);
    qsizetype changed = 0;
    // One comparison runs outside the timed loop to measure memory and count changed lines, so
    // neither burdens the times.
    const qint64 growth = peakGrowth([&] {
        const std::optional<DocumentComparison> comparison = DocumentComparison::make(earlier, later);
        for (const auto* side : {&comparison->earlier, &comparison->later}) {
            for (const DocumentComparison::Line& line : *side) {
                // Both sides are counted: 5,000 lines marked on each side would give 10,000.
                changed += line.changed ? 1 : 0;
            }
        }
    });
    for (auto _ : state) {
        benchmark::DoNotOptimize(DocumentComparison::make(earlier, later));
    }
    state.counters["changed_lines"] = double(changed);
    state.counters["resident_growth_MB"] = double(growth) / (1024 * 1024);
    // Throughput counts both texts in UTF-8 bytes, the size they have on disk for diff.
    state.SetBytesProcessed(state.iterations() * (texts.earlier.toUtf8().size() + texts.later.toUtf8().size()));
}

void BM_DiffMinimal(benchmark::State& state, Change change) {
    const Pair& texts = pair(change);
    // diff ends with 1 when the files differ, 2 on trouble.
    timePeerProgram(state, QStringLiteral("diff"),
                    {QStringLiteral("--minimal"), QFile::decodeName(texts.earlierPath), QFile::decodeName(texts.laterPath)},
                    1);
}

} // namespace

BENCHMARK_CAPTURE(BM_Compare, one_percent, Change::onePercent)->Unit(benchmark::kMillisecond);
// UseManualTime() appends "/manual_time" to the registered name, which is why main adds it for
// diff but not for BM_Compare.
BENCHMARK_CAPTURE(BM_DiffMinimal, one_percent, Change::onePercent)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Compare, all, Change::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiffMinimal, all, Change::all)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Compare, shuffled, Change::shuffled)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiffMinimal, shuffled, Change::shuffled)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"one_percent", "all", "shuffled"}) {
        const std::string ours = std::string("BM_Compare/") + name;
        const std::string peer = std::string("BM_DiffMinimal/") + name + "/manual_time";
        reporter.printRatio(name, ours.c_str(), peer.c_str(), "DocumentComparison::make / diff --minimal (aim <= 2)");
    }
    benchmark::Shutdown();
    return 0;
}
