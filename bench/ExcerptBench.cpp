// The excerpt of a search hit in a large one-line document, as semantic search and the assistant's evidence
// build it (`FileEntry::documentMatch`). `BM_Excerpt` takes a 1 MB and a 10 MB single-line text with the term
// near its start (after 1,000 characters) or at its very end; `BM_FoldPass` is the table's folding of the whole
// text, the floor of any search that has to read up to a hit at the end. `peak_MiB` is the growth of the
// process's peak resident memory while one excerpt is built.
#include "engine/core/TextRules.h"
#include "engine/inventory/FileInventory.h"

#include <QFile>
#include <benchmark/benchmark.h>

using namespace veldmark;

namespace {

// The text: filler characters of one line, the term at `hitAt`, filler to `size` characters.
QString oneLine(qsizetype size, qsizetype hitAt) {
    const QString term = QStringLiteral("预算");
    QString text = QStringLiteral("甲乙丙丁 ").repeated(size / 5 + 1).left(size);
    text.replace(std::min(hitAt, size - term.size()), term.size(), term);
    return text;
}

FileEntry entryWith(const QString& text) {
    FileEntry entry;
    entry.url = QStringLiteral("/tmp/long.txt");
    entry.relativePath = QStringLiteral("long.txt");
    entry.document = DocumentText::searchable({DocumentText::Section{text, std::nullopt, std::nullopt}});
    return entry;
}

qint64 statusFigure(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name)) {
            return line.mid(qsizetype(qstrlen(name))).trimmed().split(' ').first().toLongLong(); // kB
        }
    }
    return 0;
}

// The peak resident growth of one call, in MiB: the peak is reset to the present first.
template <typename Call> double peakGrowth(Call&& call) {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
    clear.close();
    const qint64 before = statusFigure("VmRSS:");
    call();
    return double(statusFigure("VmHWM:") - before) / 1024.0;
}

void BM_Excerpt(benchmark::State& state) {
    const qsizetype size = state.range(0);
    const bool atEnd = state.range(1) != 0;
    const FileEntry entry = entryWith(oneLine(size, atEnd ? size : 1000));
    const QString query = QStringLiteral("预算");
    qsizetype length = 0;
    for (auto _ : state) {
        const std::optional<DocumentMatch> match = entry.documentMatch(query);
        length = match ? match->excerpt.size() : -1;
        benchmark::DoNotOptimize(length);
    }
    state.counters["excerpt_chars"] = double(length);
    state.counters["peak_MiB"] = peakGrowth([&] { benchmark::DoNotOptimize(entry.documentMatch(query)); });
}
BENCHMARK(BM_Excerpt)
    ->ArgNames({"chars", "hit_at_end"})
    ->Args({1'000'000, 0})
    ->Args({10'000'000, 0})
    ->Args({1'000'000, 1})
    ->Args({10'000'000, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_FoldPass(benchmark::State& state) {
    const QString text = oneLine(state.range(0), state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(TextRules::containmentKey(text).size());
    }
}
BENCHMARK(BM_FoldPass)->ArgName("chars")->Arg(10'000'000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
