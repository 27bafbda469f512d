// Semantic search over 100,000 generated documents of 2 KiB of Chinese text each, beside the keyword search
// (`FileInventory::search`) on the same inventory and a bare ICU word-break pass over the very samples the
// search embeds (each file's name, a line feed and its excerpt, cut to 512 characters): the floor of any
// search that reads the words. The first search of a snapshot shares the embedding out over the machine's
// threads (at most sixteen); it also runs kept to one; and the same query is searched again over the
// unchanged snapshot. Both print the processor time of all threads beside the wall time. And one embedding
// of a 10 MB single-line document beside one of 512 characters.
#include "GeneratedInventory.h"
#include "RatioReporter.h"

#include "engine/core/TextRules.h"
#include "engine/search/SemanticSearch.h"

#include <benchmark/benchmark.h>
#include <ctime>
#include <iostream>
#include <unicode/ubrk.h>

using namespace veldmark;

namespace {

constexpr int kEntries = 100000;
const QString kQuery = QStringLiteral("年度预算与市场计划的汇总报告");

// Sentences of the generator's words with punctuation, 2 KiB of UTF-8 (about 680 characters) per document.
const QList<FileEntry>& records() {
    static const QList<FileEntry> made = [] {
        const QStringList& words = bench::chineseWords();
        static const QStringList glue{QStringLiteral("的"),     QStringLiteral("和"),
                                      QStringLiteral("与"),     QStringLiteral("关于"),
                                      QStringLiteral("本季度"), QStringLiteral("完成了")};
        bench::Random random(20261227);
        QList<FileEntry> entries;
        entries.reserve(kEntries);
        for (int i = 0; i < kEntries; ++i) {
            FileEntry entry;
            entry.relativePath = QStringLiteral("文档/第%1组/%2_%3.txt")
                                     .arg(i / 1000)
                                     .arg(words.at(random.below(int(words.size()))))
                                     .arg(i);
            entry.url = QStringLiteral("/home/me/资料库/") + entry.relativePath;
            // Every character here is three bytes in UTF-8.
            QString text;
            while (text.size() * 3 < 2048) {
                text += words.at(random.below(int(words.size())));
                text += random.below(3) == 0 ? glue.at(random.below(int(glue.size()))) : QString();
                text += random.below(5) == 0 ? QStringLiteral("，") : QString();
                if (random.below(12) == 0) {
                    text += QStringLiteral("。");
                }
            }
            entry.document =
                DocumentText::searchable({DocumentText::Section{text, std::nullopt, std::nullopt}});
            entries.append(entry);
        }
        return entries;
    }();
    return made;
}

// One snapshot of the records, searched again and again: what a search keeps stays with its levels.
const FileInventory& inventory() {
    static const FileInventory made(records());
    return made;
}

// What the search embeds for each file, made once outside the measurement.
const QList<QString>& samples() {
    static const QList<QString> made = [] {
        QList<QString> list;
        list.reserve(kEntries);
        for (const FileEntry& entry : inventory().entries()) {
            const std::optional<DocumentMatch> match = entry.documentMatch(kQuery);
            const QString excerpt = match ? match->excerpt
                                          : TextRules::graphemePrefix(entry.document->sections().first().text,
                                                                      SemanticSearch::kFallbackExcerptLength);
            list.append(TextRules::graphemePrefix(entry.name() + QLatin1Char('\n') + excerpt,
                                                  SemanticSearch::kEmbeddingInputLimit));
        }
        return list;
    }();
    return made;
}

// Processor time of every thread of the program so far, in seconds: a search's own work, however many
// threads share it and however long they wait for a processor on a busy machine.
double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The first search of a snapshot: each run gets a snapshot of its own (made outside the time), so nothing
// an earlier search kept is there.
void BM_SemanticSearch(benchmark::State& state) {
    records();
    qsizetype hits = 0;
    double processor = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<FileInventory> fresh(std::in_place, records());
        state.ResumeTiming();
        const double before = processSeconds();
        hits = SemanticSearch::search(kQuery, *fresh).size();
        processor += processSeconds() - before;
        benchmark::DoNotOptimize(hits);
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
    state.counters["hits"] = double(hits);
    state.counters["all_threads_cpu_s"] = processor / double(state.iterations());
}
BENCHMARK(BM_SemanticSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

// The next search of the same query over the same, unchanged snapshot.
void BM_SemanticSearchAgain(benchmark::State& state) {
    SemanticSearch::search(kQuery, inventory());
    qsizetype hits = 0;
    const double before = processSeconds();
    for (auto _ : state) {
        hits = SemanticSearch::search(kQuery, inventory()).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
    state.counters["all_threads_cpu_s"] = (processSeconds() - before) / double(state.iterations());
}
BENCHMARK(BM_SemanticSearchAgain)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same search with the model kept to one thread, as a model that cannot share its work would run.
class OneThread final : public ContextualEmbedding {
public:
    bool hasAvailableAssets() const override { return m_model.hasAvailableAssets(); }
    void load() override { m_model.load(); }
    void unload() override { m_model.unload(); }
    void embed(const QString& text, const TokenVisitor& visit) override { m_model.embed(text, visit); }

private:
    LexicalEmbedding m_model;
};

void BM_SemanticSearchOneThread(benchmark::State& state) {
    inventory();
    for (auto _ : state) {
        benchmark::DoNotOptimize(SemanticSearch::search(kQuery, inventory(), CancellationToken::none(), [] {
                                     return std::make_unique<OneThread>();
                                 }).size());
    }
}
BENCHMARK(BM_SemanticSearchOneThread)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_KeywordSearch(benchmark::State& state) {
    inventory();
    for (auto _ : state) {
        benchmark::DoNotOptimize(inventory().search(kQuery).size());
    }
}
BENCHMARK(BM_KeywordSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

// ICU's dictionary word breaks over the samples, doing nothing with the words.
void BM_WordBreakPass(benchmark::State& state) {
    samples();
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* words = ubrk_open(UBRK_WORD, "zh_CN", nullptr, 0, &status);
    qint64 count = 0;
    for (auto _ : state) {
        count = 0;
        for (const QString& sample : samples()) {
            ubrk_setText(words, reinterpret_cast<const UChar*>(sample.utf16()), int32_t(sample.size()),
                         &status);
            ubrk_first(words);
            while (ubrk_next(words) != UBRK_DONE) {
                count += ubrk_getRuleStatus(words) >= UBRK_WORD_NONE_LIMIT;
            }
        }
        benchmark::DoNotOptimize(count);
    }
    ubrk_close(words);
    state.counters["words"] = double(count);
}
BENCHMARK(BM_WordBreakPass)->Unit(benchmark::kMillisecond)->Iterations(3);

// One document's vector: its first 512 characters are read, whatever its length.
void BM_EmbedDocument(benchmark::State& state) {
    const QString text = QString(qsizetype(state.range(0)), QChar(0x5408));
    LexicalEmbedding model;
    model.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(SemanticSearch::vector(text, model));
    }
}
BENCHMARK(BM_EmbedDocument)->Arg(512)->Arg(10'000'000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("semantic search on one thread", "BM_SemanticSearchOneThread/iterations:2",
                        "BM_WordBreakPass/iterations:3", "time against the bare word-break pass (aim <= 3x)");
    reporter.printRatio("semantic search", "BM_SemanticSearch/iterations:3", "BM_WordBreakPass/iterations:3",
                        "time against the bare word-break pass on one thread");
    reporter.printRatio("semantic search", "BM_SemanticSearch/iterations:3", "BM_KeywordSearch/iterations:3",
                        "time against the keyword search");
    reporter.printRatio("semantic search", "BM_SemanticSearchAgain/iterations:5",
                        "BM_SemanticSearch/iterations:3",
                        "the next search of the same query against the first (aim <= 0.3 s)");
    reporter.printRatio("embedding", "BM_EmbedDocument/10000000", "BM_EmbedDocument/512",
                        "a 10 MB document against 512 characters");
    benchmark::Shutdown();
    return 0;
}
