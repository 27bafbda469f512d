// The inventory store with 100,000 file records: saving all rows, saving after one file changed, and
// full-text queries with a short (instr) and a long (trigram) term.
#include "engine/core/Json.h"
#include "engine/store/InventoryStore.h"
#include "engine/store/SqliteDatabase.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace veldmark;

namespace {

constexpr int kEntries = 100000;

FileEntry makeEntry(int i) {
    FileEntry entry;
    entry.relativePath = QStringLiteral("项目%1/资料%2/文档-%3.txt").arg(i % 97).arg(i % 31).arg(i);
    entry.url = QStringLiteral("/home/me/Inventory/") + entry.relativePath;
    entry.size = 1000 + i;
    entry.modifiedAt = Date{700000000.0 + i};
    entry.observedAvailability = FileAvailability::local;
    if (i % 5 == 0) {
        // One record in five carries document text of a few hundred characters.
        entry.document = DocumentText::searchable(
            {{QStringLiteral("第%1号季度报告 Quarterly report number %1. Revenue grew while costs were held flat; "
                             "see the appendix for the regional breakdown and the notes on method. 附录包含各地区"
                             "的明细与方法说明。")
                  .arg(i),
              std::nullopt, std::nullopt}});
    }
    return entry;
}

InventorySource makeSource() {
    InventorySource source;
    source.id = QUuid::createUuid();
    source.directory = QStringLiteral("/home/me/Inventory");
    source.bookmark = QByteArrayLiteral("bookmark");
    QList<FileEntry> entries;
    entries.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        entries.append(makeEntry(i));
    }
    source.snapshot = FileInventory(std::move(entries));
    return source;
}

const InventorySource& sharedSource() {
    static const InventorySource source = makeSource();
    return source;
}

QString databaseIn(const QTemporaryDir& dir) {
    return dir.filePath(QStringLiteral("inventory.sqlite"));
}

void BM_FullSave(benchmark::State& state) {
    const InventorySource& source = sharedSource();
    QTemporaryDir dir;
    InventoryStore store(databaseIn(dir));
    for (auto _ : state) {
        store.save(source);
    }
    state.counters["entries"] = kEntries;
}
BENCHMARK(BM_FullSave)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every save rewrites the whole JSON payload; this is the floor under both saves.
void BM_EncodePayload(benchmark::State& state) {
    const InventorySource& source = sharedSource();
    qsizetype bytes = 0;
    for (auto _ : state) {
        bytes = Json::compact(toJson(source)).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["payloadMiB"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_EncodePayload)->Unit(benchmark::kMillisecond)->Iterations(5);

// The rowids of the source's full-text rows, to count the rows an update rewrote.
QSet<qint64> rowids(const QString& path) {
    SqliteDatabase db(path, SqliteDatabase::Mode::readOnly);
    SqliteStatement statement(db, "SELECT rowid FROM inventory_fts");
    QSet<qint64> result;
    while (statement.step()) {
        result.insert(statement.columnInt64(0));
    }
    return result;
}

void BM_IncrementalSaveOneChanged(benchmark::State& state) {
    QTemporaryDir dir;
    InventoryStore store(databaseIn(dir));
    InventorySource source = sharedSource();
    store.save(source);
    const QSet<qint64> before = rowids(databaseIn(dir));
    const FileInventory original = *source.snapshot;
    QList<FileEntry> entries = original.entries().toList();
    entries[kEntries / 2].document = DocumentText::searchable({{QStringLiteral("新提取的文本"), 1, std::nullopt}});
    const FileInventory changed(entries);
    bool forward = true;
    for (auto _ : state) {
        // Alternate so that every iteration changes exactly one file against the snapshot the index holds.
        source.snapshot = forward ? changed : original;
        store.save(source, forward ? original : changed);
        forward = !forward;
    }
    if (!forward) {
        source.snapshot = original;
        store.save(source, changed);
    }
    const QSet<qint64> after = rowids(databaseIn(dir));
    state.counters["rowsKept"] = double((before & after).size());
    state.counters["rowsRewritten"] = double((after - before).size());
}
BENCHMARK(BM_IncrementalSaveOneChanged)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_MatchingPaths(benchmark::State& state, const QString& query) {
    static QTemporaryDir dir;
    static const QString path = [] {
        InventoryStore store(databaseIn(dir));
        store.save(sharedSource());
        return databaseIn(dir);
    }();
    const QUuid id = sharedSource().id;
    qsizetype found = 0;
    for (auto _ : state) {
        found = InventoryStore::matchingPaths(query, id, path).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["paths"] = double(found);
}
BENCHMARK_CAPTURE(BM_MatchingPaths, short_2_chars, QStringLiteral("附录"))
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_MatchingPaths, long_4_chars, QStringLiteral("9999"))
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_MatchingPaths, long_4_chars_common, QStringLiteral("季度报告"))
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
