// The search of one source's folded text at 1,000,000 generated entries: first page and count of short
// Chinese terms beside `grep -F -c` over the same folded text, the first page of a common long term, and
// what it costs to have the text in memory (folding the snapshot, or reading the rows back from the index).
// The routes not taken are measured beside it: the trigram index for a long term, instr() over every row,
// and a table whose tokens are single Chinese characters and pairs. Data is made once under build/.
#include "GeneratedInventory.h"
#include "RatioReporter.h"

#include "engine/core/Json.h"
#include "engine/store/FullTextArena.h"
#include "engine/store/InventoryStore.h"
#include "engine/store/SqliteDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <iostream>

using namespace veldmark;

namespace {

constexpr int kEntries = 1000000;
const QUuid kSourceID = QUuid(QStringLiteral("{6f2b1c1e-3d4a-4c55-9a61-0b2c3d4e5f60}"));

const FileInventory& inventory() {
    static const FileInventory made = bench::generatedInventory(kEntries);
    return made;
}

const FullTextArena& arena() {
    static const FullTextArena made(inventory().entries());
    return made;
}

// A file of the benchmark's data folder, made by `make(path)` the first time (under a temporary name, so an
// interrupted run leaves nothing half made) and kept for later runs.
QString madeOnce(const QString& name, const std::function<void(const QString&)>& make) {
    const QString file = bench::dataFolder(QStringLiteral("search-1m")) + QLatin1Char('/') + name;
    if (!QFileInfo::exists(file)) {
        QElapsedTimer timer;
        timer.start();
        const QString part = file + QStringLiteral(".part");
        QFile::remove(part);
        make(part);
        QFile::rename(part, file);
        std::cout << name.toStdString() << " made in " << timer.elapsed() << " ms ("
                  << QFileInfo(file).size() / (1024 * 1024) << " MiB)\n";
    }
    return file;
}

// The bodies as one NUL-separated file, for `grep -z`: one record per entry, as the arena holds them.
QString foldedTextFile() {
    static const QString path = madeOnce(QStringLiteral("bodies.txt"), [](const QString& file) {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            std::cerr << "cannot write " << file.toStdString() << "\n";
            std::exit(1);
        }
        for (const FileEntry& entry : inventory().entries()) {
            out.write(SqliteStatement::textBytes(InventoryStore::searchBody(entry)));
            out.write("", 1);
        }
    });
    return path;
}

// The source saved in a store once: its full-text rows, as the index holds them.
QString database() {
    static const QString path = madeOnce(QStringLiteral("inventory.sqlite"), [](const QString& file) {
        InventorySource source;
        source.id = kSourceID;
        source.directory = QStringLiteral("/home/me/资料库");
        source.bookmark = QByteArrayLiteral("bookmark");
        source.snapshot = inventory();
        InventoryStore(file).save(source);
    });
    return path;
}

enum class Ask { firstPage, count, allHits };

void BM_Arena(benchmark::State& state, const QString& query, Ask ask) {
    const FullTextArena& a = arena();
    const QStringList terms = InventoryStore::searchTerms(query);
    qsizetype found = 0;
    for (auto _ : state) {
        found = ask == Ask::count ? a.count(terms)
                                  : a.matching(terms, ask == Ask::firstPage ? std::optional<qsizetype>(500)
                                                                            : std::nullopt).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters[ask == Ask::count ? "count" : "hits"] = double(found);
}

void BM_GrepCount(benchmark::State& state, const QString& term) {
    const QString grep = QStandardPaths::findExecutable(QStringLiteral("grep"));
    const QString file = foldedTextFile();
    QByteArray printed;
    for (auto _ : state) {
        QProcess process;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        process.setProcessEnvironment(environment);
        const auto start = std::chrono::steady_clock::now();
        process.start(grep, {QStringLiteral("-F"), QStringLiteral("-c"), QStringLiteral("-z"), term, file});
        process.waitForFinished(-1);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        printed = process.readAllStandardOutput().trimmed();
    }
    state.counters["count"] = printed.toDouble();
}

// The Part's statement through the store: instr() over every row, or the trigram MATCH.
void BM_StoreMatchingPaths(benchmark::State& state, const QString& query) {
    const QString path = database();
    qsizetype found = 0;
    for (auto _ : state) {
        found = InventoryStore(path, true).matchingPaths(query, kSourceID).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["paths"] = double(found);
}

void BM_BuildArenaFromSnapshot(benchmark::State& state) {
    const FileInventory& snapshot = inventory();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const FullTextArena made(snapshot.entries());
        bytes = made.byteCount();
    }
    state.counters["MiB"] = double(bytes) / (1024.0 * 1024.0);
}

// The other way to have the text in memory: read every body back from the index.
void BM_ReadBodiesFromIndex(benchmark::State& state) {
    const QString path = database();
    qint64 bytes = 0;
    for (auto _ : state) {
        SqliteDatabase db(path, SqliteDatabase::Mode::readOnly);
        SqliteStatement statement(db, "SELECT path, body FROM inventory_fts WHERE source = ?1");
        statement.bindText(1, Json::uuidText(kSourceID));
        bytes = 0;
        while (statement.step()) {
            bytes += statement.columnText(1).size();
        }
    }
    state.counters["chars"] = double(bytes);
}

// The second full-text table the issue weighed: tokens of single Chinese characters and pairs, written here
// as words for FTS5's unicode61 tokenizer so that no tokenizer of our own is needed to measure it.
QString tokenised(const QString& body) {
    QString out;
    const auto isHan = [](QChar c) { return c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF; };
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (isHan(body.at(i))) {
            out += body.at(i);
            out += QLatin1Char(' ');
            if (i + 1 < body.size() && isHan(body.at(i + 1))) {
                out += body.mid(i, 2);
                out += QLatin1Char(' ');
            }
        } else {
            out += body.at(i);
        }
    }
    return out;
}

QString pairsDatabase() {
    static const QString path = madeOnce(QStringLiteral("pairs.sqlite"), [](const QString& file) {
        SqliteDatabase db(file, SqliteDatabase::Mode::readWriteCreate);
        db.execute("CREATE VIRTUAL TABLE pairs USING fts5(body, tokenize='unicode61')");
        db.execute("BEGIN");
        SqliteStatement insert(db, "INSERT INTO pairs(body) VALUES (?1)");
        for (const FileEntry& entry : inventory().entries()) {
            insert.bindText(1, tokenised(InventoryStore::searchBody(entry)));
            insert.run();
            insert.reset();
        }
        db.execute("COMMIT");
    });
    return path;
}

void BM_PairsTable(benchmark::State& state, const QString& term, bool count) {
    SqliteDatabase db(pairsDatabase(), SqliteDatabase::Mode::readOnly);
    SqliteStatement statement(db, count ? "SELECT count(*) FROM pairs WHERE pairs MATCH ?1"
                                        : "SELECT rowid FROM pairs WHERE pairs MATCH ?1 LIMIT 500");
    const QString expression = QLatin1Char('"') + term + QLatin1Char('"');
    qint64 rows = 0;
    for (auto _ : state) {
        statement.reset();
        statement.bindText(1, expression);
        rows = 0;
        while (statement.step()) {
            rows += count ? statement.columnInt64(0) : 1;
        }
    }
    state.counters[count ? "count" : "hits"] = double(rows);
}

const QString kOne = QStringLiteral("报");
const QString kTwo = QStringLiteral("合同");
const QString kRare = QStringLiteral("璇");
const QString kCommon = QStringLiteral("季度报告");

} // namespace

BENCHMARK_CAPTURE(BM_Arena, first_page_one_char, kOne, Ask::firstPage)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Arena, count_one_char, kOne, Ask::count)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GrepCount, one_char, kOne)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Arena, first_page_two_chars, kTwo, Ask::firstPage)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Arena, count_two_chars, kTwo, Ask::count)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GrepCount, two_chars, kTwo)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Arena, first_page_rare_char, kRare, Ask::firstPage)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Arena, count_rare_char, kRare, Ask::count)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GrepCount, rare_char, kRare)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Arena, first_page_common_4_chars, kCommon, Ask::firstPage)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Arena, count_common_4_chars, kCommon, Ask::count)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Arena, all_hits_common_4_chars, kCommon, Ask::allHits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Arena, all_hits_two_terms, QStringLiteral("report q3"), Ask::allHits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StoreMatchingPaths, one_char_instr, kOne)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_StoreMatchingPaths, common_4_chars_match, kCommon)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_PairsTable, one_char_first_page, kOne, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PairsTable, one_char_count, kOne, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PairsTable, two_chars_count, kTwo, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildArenaFromSnapshot)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadBodiesFromIndex)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QElapsedTimer setup;
    setup.start();
    arena();
    std::cout << "setup: " << kEntries << " entries generated and folded in " << setup.elapsed() << " ms; "
              << arena().byteCount() / (1024 * 1024) << " MiB of folded text\n";
    foldedTextFile();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"one_char", "two_chars", "rare_char"}) {
        const std::string first = std::string("BM_Arena/first_page_") + name;
        const std::string count = std::string("BM_Arena/count_") + name;
        const std::string grep = std::string("BM_GrepCount/") + name + "/manual_time";
        reporter.printRatio(name, count.c_str(), grep.c_str(), "count / grep -F -c (aim <= 2)");
        reporter.printRatio(name, first.c_str(), grep.c_str(), "first page / grep -F -c");
    }
    benchmark::Shutdown();
    return 0;
}
