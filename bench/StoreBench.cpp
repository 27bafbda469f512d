// The inventory store with 100,000 and 1,000,000 file records: a full save beside SQLite alone inserting the
// same rows in one transaction, a save after one file changed (what it writes), and full-text queries with a
// short (instr) and a long (trigram) term.
#include "BenchFloors.h"

#include "engine/core/Json.h"
#include "engine/core/JsonWriter.h"
#include "engine/store/InventoryStore.h"
#include "engine/store/SqliteDatabase.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <iostream>
#include <map>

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

InventorySource makeSource(int count) {
    InventorySource source;
    source.id = QUuid::createUuid();
    source.directory = QStringLiteral("/home/me/Inventory");
    source.bookmark = QByteArrayLiteral("bookmark");
    QList<FileEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        entries.append(makeEntry(i));
    }
    source.snapshot = FileInventory(std::move(entries));
    return source;
}

const InventorySource& sharedSource(int count = kEntries) {
    static std::map<int, InventorySource> made;
    auto found = made.find(count);
    if (found == made.end()) {
        found = made.emplace(count, makeSource(count)).first;
    }
    return found->second;
}

QString databaseIn(const QTemporaryDir& dir) {
    return dir.filePath(QStringLiteral("inventory.sqlite"));
}

void BM_FullSave(benchmark::State& state) {
    const InventorySource& source = sharedSource(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        InventoryStore store(databaseIn(dir));
        state.ResumeTiming();
        store.save(source);
    }
    state.counters["entries"] = double(state.range(0));
}
BENCHMARK(BM_FullSave)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The rows a full save writes, made beforehand: per level its row, its records' text and rowids, and per
// record its full-text row.
struct Rows {
    struct Level {
        QString path;
        QByteArray entries;
        std::vector<std::pair<QString, QString>> texts; // path, folded body
    };
    std::vector<Level> levels;
};

const Rows& rowsOf(int count) {
    static std::map<int, Rows> made;
    auto found = made.find(count);
    if (found != made.end()) {
        return found->second;
    }
    Rows rows;
    sharedSource(count).snapshot->forEachLevel([&](const QString& path, const FileInventory::LevelFilesPtr& files) {
        Rows::Level level{path, encodeLevelEntries(files->entries()), {}};
        for (const FileEntry& entry : files->entries()) {
            level.texts.emplace_back(entry.relativePath, InventoryStore::searchBody(entry));
        }
        rows.levels.push_back(std::move(level));
    });
    return made.emplace(count, std::move(rows)).first->second;
}

// SQLite alone writing the same rows into the store's tables, in one transaction, under the store's settings.
void BM_SqliteAlone(benchmark::State& state) {
    const Rows& rows = rowsOf(int(state.range(0)));
    const QString source = Json::uuidText(sharedSource(int(state.range(0))).id);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        { InventoryStore made(databaseIn(dir)); } // the tables
        SqliteDatabase db(databaseIn(dir), SqliteDatabase::Mode::readWriteCreate);
        db.execute("PRAGMA secure_delete = ON");
        db.execute("PRAGMA journal_mode = WAL");
        db.execute("PRAGMA synchronous = FULL");
        state.ResumeTiming();
        ImmediateTransaction::run(db, [&] {
            SqliteStatement level(db, "INSERT INTO inventory_level(source, path, subfolders, loaded_at) "
                                      "VALUES (?1, ?2, NULL, NULL)");
            SqliteStatement files(db, "INSERT INTO inventory_level_files(level, entries, fts_rows) VALUES (?1, ?2, ?3)");
            SqliteStatement text(db, "INSERT INTO inventory_fts(source, path, body) VALUES (?1, ?2, ?3)");
            level.bindText(1, source);
            text.bindText(1, source);
            for (const Rows::Level& row : rows.levels) {
                level.bindText(2, row.path);
                level.run();
                level.reset();
                const qint64 id = db.lastInsertRowid();
                QByteArray rowids(qsizetype(row.texts.size() * 8), Qt::Uninitialized);
                for (size_t i = 0; i < row.texts.size(); ++i) {
                    text.bindText(2, row.texts[i].first);
                    text.bindText(3, row.texts[i].second);
                    text.run();
                    text.reset();
                    qToLittleEndian<qint64>(db.lastInsertRowid(), rowids.data() + i * 8);
                }
                files.bindInt64(1, id);
                files.bindBlob(2, row.entries);
                files.bindBlob(3, rowids);
                files.run();
                files.reset();
            }
        });
    }
}
BENCHMARK(BM_SqliteAlone)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IncrementalSaveOneChanged(benchmark::State& state) {
    QTemporaryDir dir;
    InventoryStore store(databaseIn(dir));
    InventorySource source = sharedSource();
    store.save(source);
    const FileInventory original = *source.snapshot;
    const FileInventory::Level* level = original.level(QStringLiteral("项目50/资料19"));
    QList<FileEntry> files = level->files->entries();
    files[0].document = DocumentText::searchable({{QStringLiteral("新提取的文本"), 1, std::nullopt}});
    const FileInventory changed =
        original.replacingLevel(level->path, files, level->subfolders, {}, CancellationToken::none());
    bool forward = true;
    double rows = 0;
    double bytes = 0;
    for (auto _ : state) {
        // Alternate so that every iteration changes exactly one file against what the store holds.
        source.snapshot = forward ? changed : original;
        const qint64 rowsBefore = store.rowsWritten();
        const qint64 bytesBefore = bytesWritten();
        store.save(source);
        rows += double(store.rowsWritten() - rowsBefore);
        bytes += double(bytesWritten() - bytesBefore);
        forward = !forward;
    }
    state.counters["rows"] = rows / double(state.iterations());
    state.counters["bytes"] = bytes / double(state.iterations());
    state.counters["level_payload"] = double(encodeLevelEntries(files).size());
}
BENCHMARK(BM_IncrementalSaveOneChanged)->Unit(benchmark::kMillisecond)->Iterations(20);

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
        found = InventoryStore(path, true).matchingPaths(query, id).size();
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

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double time(const std::string& name) const {
        const auto found = m_times.find(name);
        return found == m_times.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* size : {"100000", "1000000"}) {
        const double ours = reporter.time(std::string("BM_FullSave/") + size + "/iterations:3");
        const double alone = reporter.time(std::string("BM_SqliteAlone/") + size + "/iterations:3");
        if (ours > 0 && alone > 0) {
            std::cout << "full save of " << size << " records: " << ours / alone
                      << "x SQLite alone inserting the same rows (aim 1.5x)\n";
        }
    }
    benchmark::Shutdown();
    return 0;
}
