// What a level change costs as the snapshot grows: one level of 1,000 files read again inside snapshots of
// 10,000, 100,000 and 1,000,000 entries (scan, change lines, the level's payload, the store's write, the
// browsing index), beside the raw level loop; the window's longest stretch and the bytes written while the
// model saves after one changed file and after the whole level changed; every level of /usr and /usr/share
// opened as the model opens them, beside find; and, in a fresh process per size, the load of the store to the
// first search and the resident memory then, after the search mix (SearchMix.h) and after a level change and
// the mix again, and the peak of a full save. Generated trees and their stores are made once under
// build/<preset>/bench-data.
#include "BenchFloors.h"
#include "SearchMix.h"

#include "app/model/InventoryModel.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/inventory/FileScanner.h"
#include "engine/inventory/InventoryChange.h"
#include "engine/inventory/InventorySource.h"
#include "engine/navigation/InventoryBrowser.h"
#include "engine/store/InventoryStore.h"
#include "engine/store/SqliteDatabase.h"
#include "platform/FolderBookmark.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <algorithm>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace veldmark;

namespace {

const int kSizes[] = {10000, 100000, 1000000};
constexpr int kFilesPerLeaf = 1000;

QString dataFolder() {
    return QStringLiteral(BENCH_DATA_DIR "/snapshot-trees");
}

void createFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::cerr << "cannot create " << path.constData() << '\n';
        std::exit(1);
    }
    ::close(fd);
}

QString fileName(int i) {
    static const char* const kPatterns[] = {"报告 %1.pdf",  "notes %1.txt",  "IMG_%1.JPG",   "季度总结-%1.docx",
                                            "data_%1.csv",  "README %1.md",  "photo %1.heic", "archive %1.zip",
                                            "slides %1.pptx", "budget %1.xlsx"};
    return QString::fromUtf8(kPatterns[i % 10]).arg(i);
}

// Leaf levels of 1,000 files at depth 1, 2 or 3 (10, 100 or 1,000 of them), and ten files in the root and in
// every folder above the leaves.
struct Tree {
    QString root;
    QStringList levels; // root first, then each folder below, as a user opens them
    QString changed;    // the leaf read again
};

Tree makeTree(int entries) {
    Tree tree;
    tree.root = dataFolder() + QStringLiteral("/tree-%1").arg(entries);
    const int depth = entries == 10000 ? 1 : entries == 100000 ? 2 : 3;
    QStringList frontier{QString()};
    tree.levels.append(QString());
    for (int d = 0; d < depth; ++d) {
        QStringList next;
        for (const QString& level : std::as_const(frontier)) {
            for (int i = 0; i < 10; ++i) {
                const QString child = (level.isEmpty() ? QString() : level + QLatin1Char('/')) +
                                      QStringLiteral("%1%2").arg(QLatin1Char("dst"[d])).arg(i);
                next.append(child);
                tree.levels.append(child);
            }
        }
        frontier = next;
    }
    tree.changed = frontier.at(frontier.size() / 2);
    const QString stamp = tree.root + QStringLiteral("/.complete");
    if (QFileInfo::exists(stamp)) {
        return tree;
    }
    QElapsedTimer timer;
    timer.start();
    for (const QString& level : std::as_const(tree.levels)) {
        const QString folder = level.isEmpty() ? tree.root : tree.root + QLatin1Char('/') + level;
        QDir().mkpath(folder);
        const int files = frontier.contains(level) ? kFilesPerLeaf : 10;
        for (int i = 0; i < files; ++i) {
            createFile(FileSystem::encode(folder + QLatin1Char('/') + fileName(i)));
        }
    }
    createFile(FileSystem::encode(stamp));
    std::cout << "made the tree of " << entries << " files in " << timer.elapsed() << " ms\n";
    return tree;
}

std::shared_ptr<LinuxFolderLocator> locator() {
    static const auto made = std::make_shared<LinuxFolderLocator>();
    return made;
}

// The tree's source, every level read as the model reads them, in the order a user opens them.
InventorySource scanned(const Tree& tree) {
    InventorySource source = InventorySource::create(tree.root, *locator());
    const FileScanner::LevelReader reader(tree.root);
    for (const QString& level : std::as_const(tree.levels)) {
        source.readLevel(reader, level, Date::now(), CancellationToken::none());
    }
    return source;
}

// The tree's source stored once with its full-text rows; later runs copy it.
struct Stored {
    Tree tree;
    QString pristine; // the database as made, never written by a benchmark
};

Stored stored(int entries) {
    Stored result{makeTree(entries), dataFolder() + QStringLiteral("/store-%1/inventory.sqlite").arg(entries)};
    if (QFileInfo::exists(result.pristine)) {
        return result;
    }
    QElapsedTimer timer;
    timer.start();
    const InventorySource source = scanned(result.tree);
    QDir().mkpath(QFileInfo(result.pristine).path());
    const QString partial = result.pristine + QStringLiteral(".partial");
    QFile::remove(partial);
    {
        InventoryStore store(partial);
        store.save(source);
    }
    QFile::rename(partial, result.pristine);
    std::cout << "stored the snapshot of " << entries << " files in " << timer.elapsed() << " ms\n";
    return result;
}

// A working copy of the stored database with its source loaded, as the store's thread holds it.
struct Working {
    Stored made;
    QTemporaryDir dir;
    QString database;
    std::unique_ptr<InventoryStore> store;
    InventorySource source;
    std::optional<InventoryBrowser> browser;
};

Working& working(int entries) {
    static std::map<int, std::unique_ptr<Working>> made;
    auto& slot = made[entries];
    if (!slot) {
        slot = std::make_unique<Working>();
        slot->made = stored(entries);
        slot->database = slot->dir.filePath(QStringLiteral("inventory.sqlite"));
        QFile::copy(slot->made.pristine, slot->database);
        slot->store = std::make_unique<InventoryStore>(slot->database);
        slot->source = slot->store->sources().sources.first();
        slot->browser.emplace(*slot->source.snapshot);
    }
    return *slot;
}

// The parts of one level change, in milliseconds, and what its save wrote.
struct Parts {
    double scan = 0, lines = 0, payload = 0, write = 0, browse = 0;
    double bytes = 0, rows = 0;
};

// One level read again inside the snapshot, with all that follows: the pass (scan and change lines, on the
// scan task), the level's payload and the store's write (on the store's thread) and the browsing index (on
// the search task). One file of the level is touched first, so every pass has one line to report.
Parts levelChange(Working& w) {
    const QString level = w.made.tree.root + QLatin1Char('/') + w.made.tree.changed;
    const QByteArray touched = FileSystem::encode(level + QLatin1Char('/') + fileName(7));
    ::utimensat(AT_FDCWD, touched.constData(), nullptr, 0);
    Parts parts;
    QElapsedTimer timer;
    const auto lap = [&timer](double& part) {
        part += double(timer.nsecsElapsed()) / 1e6;
        timer.start();
    };
    timer.start();
    const FileInventory before = *w.source.snapshot;
    FileInventory after = FileScanner::LevelReader(w.made.tree.root).scanLevel(w.made.tree.changed, before);
    lap(parts.scan);
    const auto lines = InventoryChange::compare(before, after, Date{1}, Date::now());
    benchmark::DoNotOptimize(lines.size());
    lap(parts.lines);
    benchmark::DoNotOptimize(encodeLevelEntries(after.filesIn(w.made.tree.changed)->entries()).size());
    lap(parts.payload);
    InventorySource next = w.source;
    next.snapshot = after;
    next.loadedAt->insert(w.made.tree.changed, Date::now());
    const qint64 bytes = bytesWritten();
    const qint64 rows = w.store->rowsWritten();
    w.store->save(next);
    parts.bytes = double(bytesWritten() - bytes);
    parts.rows = double(w.store->rowsWritten() - rows);
    lap(parts.write);
    InventoryBrowser browser(*w.browser, after);
    w.browser = std::move(browser);
    benchmark::DoNotOptimize(w.browser->children(w.made.tree.changed).size());
    lap(parts.browse);
    w.source = std::move(next);
    return parts;
}

void BM_LevelChange(benchmark::State& state) {
    Working& w = working(int(state.range(0)));
    levelChange(w); // the first warms SQLite's cache
    Parts sum;
    for (auto _ : state) {
        const Parts parts = levelChange(w);
        sum.scan += parts.scan;
        sum.lines += parts.lines;
        sum.payload += parts.payload;
        sum.write += parts.write;
        sum.browse += parts.browse;
        sum.bytes += parts.bytes;
        sum.rows += parts.rows;
    }
    const double n = double(state.iterations());
    state.counters["scan_ms"] = sum.scan / n;
    state.counters["lines_ms"] = sum.lines / n;
    state.counters["payload_ms"] = sum.payload / n;
    state.counters["write_ms"] = sum.write / n;
    state.counters["browse_ms"] = sum.browse / n;
    state.counters["bytes"] = sum.bytes / n;
    state.counters["rows"] = sum.rows / n;
}

void BM_RawLevel(benchmark::State& state) {
    Working& w = working(int(state.range(0)));
    const QString level = w.made.tree.root + QLatin1Char('/') + w.made.tree.changed;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rawLevel(level));
    }
}

// The model on a working copy of the store, as the window holds it: one file of the leaf touched, or every
// file of it, then the leaf read again, the result saved on the store's thread and the folder shown again.
// The window's longest stretch is the longest single pass of its event loop while that runs.
struct ModelStall {
    std::vector<double> stalls; // ms, one per change
    std::vector<double> bytes;  // written per change
    double payloadBytes = 0;    // the changed level's payload
    double rowBytes = 0;        // the changed level's full-text bodies
};

ModelStall modelStall(int entries, bool wholeLevel, int changes) {
    const Stored made = stored(entries);
    QTemporaryDir dir;
    QFile::copy(made.pristine, dir.filePath(QStringLiteral("inventory.sqlite")));
    InventoryModel model(locator());
    model.load(dir.path());
    const auto idle = [&] { return !model.isScanning() && !model.searching() && model.waitForSaves(0); };
    while (!idle()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const QUuid id = model.source()->id;
    const QString level = made.tree.root + QLatin1Char('/') + made.tree.changed;
    ModelStall result;
    for (int change = 0; change <= changes; ++change) {
        for (int i = 0; i < (wholeLevel ? kFilesPerLeaf : 1); ++i) {
            const QByteArray touched = FileSystem::encode(level + QLatin1Char('/') + fileName(wholeLevel ? i : 7));
            ::utimensat(AT_FDCWD, touched.constData(), nullptr, 0);
        }
        const qint64 bytes = bytesWritten();
        model.startScan(id, made.tree.changed);
        double longest = 0;
        QElapsedTimer pass;
        do {
            pass.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            longest = std::max(longest, double(pass.nsecsElapsed()) / 1e6);
        } while (!idle());
        if (change > 0) { // the first warms the caches
            result.stalls.push_back(longest);
            result.bytes.push_back(double(bytesWritten() - bytes));
        }
    }
    const auto files = model.source()->snapshot->filesIn(made.tree.changed);
    result.payloadBytes = double(encodeLevelEntries(files->entries()).size());
    for (const FileEntry& entry : files->entries()) {
        result.rowBytes += double(SqliteStatement::textBytes(InventoryStore::searchBody(entry)).size() +
                                  SqliteStatement::textBytes(entry.relativePath).size());
    }
    return result;
}

std::map<std::pair<int, bool>, ModelStall>& stalls() {
    static std::map<std::pair<int, bool>, ModelStall> made;
    return made;
}

void BM_ModelSaveStall(benchmark::State& state) {
    const int entries = int(state.range(0));
    const bool wholeLevel = state.range(1) != 0;
    ModelStall result;
    for (auto _ : state) {
        result = modelStall(entries, wholeLevel, 20);
    }
    std::vector<double> sorted = result.stalls;
    std::sort(sorted.begin(), sorted.end());
    state.counters["stall_p95_ms"] = sorted[size_t(double(sorted.size() - 1) * 0.95)];
    state.counters["stall_max_ms"] = sorted.back();
    double bytes = 0;
    for (const double b : result.bytes) {
        bytes += b;
    }
    state.counters["bytes_per_save"] = bytes / double(result.bytes.size());
    state.counters["level_payload"] = result.payloadBytes;
    state.counters["level_rows"] = result.rowBytes;
    stalls()[{entries, wholeLevel}] = result;
}

// Every level of a tree opened as the model opens them: each a pass of its own from the root merged into
// the snapshot of the one before (scan, change lines, level times), the level's payload, and the browsing
// index brought up to date with the level's files shown.
struct EveryLevel {
    QString root;
    QStringList levels;
    qsizetype entries = 0;
};

EveryLevel everyLevel(const QString& root) {
    EveryLevel u{root, {}, 0};
    InventorySource source = InventorySource::create(root, *locator());
    const FileScanner::LevelReader reader(root);
    QStringList queue{QString()};
    for (qsizetype i = 0; i < queue.size(); ++i) {
        try {
            source.readLevel(reader, queue[i], Date::now(), CancellationToken::none());
        } catch (const std::exception&) {
            continue; // a folder the user may not read is not opened
        }
        u.levels.append(queue[i]);
        queue.append(source.snapshot->loadedDirectories()->value(queue[i]));
    }
    u.entries = source.snapshot->entries().size();
    return u;
}

const EveryLevel& usr() {
    static const EveryLevel made = everyLevel(QStringLiteral("/usr"));
    return made;
}

const EveryLevel& usrShare() {
    static const EveryLevel made = everyLevel(QStringLiteral("/usr/share"));
    return made;
}

// One pass over every level of `u`, as the model opens them.
void openEveryLevelOnce(const EveryLevel& u) {
    InventorySource source = InventorySource::create(u.root, *locator());
    const FileScanner::LevelReader reader(u.root);
    std::optional<InventoryBrowser> browser;
    for (const QString& level : u.levels) {
        source.readLevel(reader, level, Date::now(), CancellationToken::none());
        if (const auto files = source.snapshot->filesIn(level)) {
            benchmark::DoNotOptimize(encodeLevelEntries(files->entries()).size());
        }
        browser = browser ? InventoryBrowser(*browser, *source.snapshot) : InventoryBrowser(*source.snapshot);
        benchmark::DoNotOptimize(browser->children(level).size());
    }
    benchmark::DoNotOptimize(source.snapshot->entries().size());
}

void openEveryLevel(benchmark::State& state, const EveryLevel& u) {
    for (auto _ : state) {
        openEveryLevelOnce(u);
    }
    state.counters["levels"] = double(u.levels.size());
    state.counters["entries"] = double(u.entries);
}

void BM_UsrEveryLevel(benchmark::State& state) {
    openEveryLevel(state, usr());
}

void BM_UsrShareEveryLevel(benchmark::State& state) {
    openEveryLevel(state, usrShare());
}

double findMilliseconds(const QString& root) {
    QElapsedTimer timer;
    timer.start();
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    find.start(QStringLiteral("find"), {root, QStringLiteral("-printf"), QStringLiteral("%s %T@ %C@ %i %b %p\\n")});
    find.waitForFinished(-1);
    return double(timer.nsecsElapsed()) / 1e6;
}

// In a fresh process: every level of `root` listed once, then one pass timed. Prints its milliseconds.
int everyLevelChild(const QString& root) {
    const EveryLevel u = everyLevel(root);
    QElapsedTimer timer;
    timer.start();
    openEveryLevelOnce(u);
    std::cout << double(timer.nsecsElapsed()) / 1e6 << std::endl;
    return 0;
}

// Our pass and find's, alternated so that both meet the same load, each in a fresh process so that both
// draw the process's placement (which moves a pass by a fifth on this machine) alike; the ratio is of the
// sums, and the pairs' own ratios give its range.
void besideFind(benchmark::State& state, const QString& root) {
    double ours = 0;
    double theirs = 0;
    double lowest = 1e9;
    double highest = 0;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--every-level"), root});
        child.waitForFinished(-1);
        const double pass = child.readAllStandardOutput().trimmed().split('\n').last().toDouble();
        const double found = findMilliseconds(root);
        ours += pass;
        theirs += found;
        lowest = std::min(lowest, pass / found);
        highest = std::max(highest, pass / found);
    }
    const double pairs = double(state.iterations());
    state.counters["ours_ms"] = ours / pairs;
    state.counters["find_ms"] = theirs / pairs;
    state.counters["ratio"] = ours / theirs;
    state.counters["pair_min"] = lowest;
    state.counters["pair_max"] = highest;
}

void BM_UsrBesideFind(benchmark::State& state) {
    besideFind(state, QStringLiteral("/usr"));
}

void BM_UsrShareBesideFind(benchmark::State& state) {
    besideFind(state, QStringLiteral("/usr/share"));
}

BENCHMARK(BM_RawLevel)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LevelChange)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ModelSaveStall)
    ->ArgsProduct({{100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_UsrShareEveryLevel)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UsrShareBesideFind)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_UsrEveryLevel)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UsrBesideFind)->Unit(benchmark::kMillisecond)->Iterations(7);

// Remembers each run's time and counters, to print the figures against their aims afterwards.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                m_runs[run.benchmark_name()] = run;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The run whose name is `name` or starts with it followed by "/" (the settings Google Benchmark adds).
    const Run* find(const std::string& name) const {
        for (const auto& [runName, run] : m_runs) {
            if (runName == name || runName.rfind(name + "/", 0) == 0) {
                return &run;
            }
        }
        return nullptr;
    }

private:
    std::map<std::string, Run> m_runs;
};

// In a fresh process: the model opens the stored snapshot and runs its first search; then the search mix,
// one level read again and saved, as after a folder event, and the mix again. Prints "load_ms rss_loaded
// rss_mixed rss_after peak_load before" (megabytes).
int loadChild(int entries) {
    const Stored made = stored(entries);
    QTemporaryDir dir;
    QFile::copy(made.pristine, dir.filePath(QStringLiteral("inventory.sqlite")));
    const double before = residentMegabytes();
    InventoryModel model(locator());
    const auto wait = [&] {
        while (model.isScanning() || model.searching() || !model.waitForSaves(0)) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
    };
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    model.load(dir.path());
    wait();
    const qint64 loadMs = timer.elapsed();
    const double loaded = residentMegabytes();
    const double loadPeak = peakMegabytes();
    const QStringList& levels = made.tree.levels;
    const QStringList folders{levels.at(1), levels.at(levels.size() / 3), made.tree.changed, levels.last()};
    bench::runSearchMix(model, folders, wait);
    bench::settle();
    const double mixed = residentMegabytes();
    model.startScan(model.source()->id, made.tree.changed);
    wait();
    bench::runSearchMix(model, folders, wait);
    bench::settle();
    std::cout << loadMs << ' ' << loaded << ' ' << mixed << ' ' << residentMegabytes() << ' ' << loadPeak << ' '
              << before << std::endl;
    return 0;
}

// In a fresh process: the stored source read, then written whole into a new store. Prints "rss_read
// peak_save" (megabytes).
int fullSaveChild(int entries) {
    const Stored made = stored(entries);
    QTemporaryDir dir;
    std::optional<InventorySource> source;
    {
        InventoryStore reader(made.pristine, true);
        source = reader.sources().sources.first();
    }
    const double read = residentMegabytes();
    resetPeak();
    InventoryStore store(dir.filePath(QStringLiteral("inventory.sqlite")));
    store.save(*source);
    std::cout << read << ' ' << peakMegabytes() << std::endl;
    return 0;
}

QList<QByteArray> childFigures(const char* mode, int size) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode), QString::number(size)});
    child.waitForFinished(-1);
    return child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--load") {
        return loadChild(QByteArray(argv[2]).toInt());
    }
    if (argc == 3 && QByteArray(argv[1]) == "--full-save") {
        return fullSaveChild(QByteArray(argv[2]).toInt());
    }
    if (argc == 3 && QByteArray(argv[1]) == "--every-level") {
        return everyLevelChild(QString::fromLocal8Bit(argv[2]));
    }
    benchmark::Initialize(&argc, argv);
    // With a filter only the chosen benchmarks run: the generated trees are made when one needs them, and the
    // fresh-process figures (which need them all) are left out.
    const std::string filter = benchmark::GetBenchmarkFilter();
    const bool everything = filter.empty() || filter == "." || filter == "all";
    for (const int size : kSizes) {
        if (everything) {
            stored(size);
        }
    }
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::cout << "\none level of 1,000 files read again (scan, change lines, payload, store write, browsing index):\n";
    for (const int size : kSizes) {
        const auto* change = reporter.find("BM_LevelChange/" + std::to_string(size));
        const auto* raw = reporter.find("BM_RawLevel/" + std::to_string(size));
        if (!change || !raw) {
            continue;
        }
        std::cout << "  " << size << " entries: " << change->GetAdjustedRealTime() << " ms = "
                  << change->GetAdjustedRealTime() / raw->GetAdjustedRealTime() << "x the raw loop; store write "
                  << change->counters.at("write_ms").value << " ms, " << change->counters.at("bytes").value
                  << " bytes, " << change->counters.at("rows").value << " rows\n";
    }
    for (const auto& [key, result] : stalls()) {
        std::vector<double> sorted = result.stalls;
        std::sort(sorted.begin(), sorted.end());
        double most = 0;
        double sum = 0;
        for (const double b : result.bytes) {
            most = std::max(most, b);
            sum += b;
        }
        const double level = result.payloadBytes + result.rowBytes;
        const double mean = sum / double(result.bytes.size());
        std::cout << key.first << " entries, " << (key.second ? "the whole level" : "one file")
                  << " changed: longest main-thread stretch p95 " << sorted[size_t(double(sorted.size() - 1) * 0.95)]
                  << " ms (aim 16); bytes written per save " << mean << " on average = " << mean / level
                  << "x the level's payload and rows (aim 2x), at most " << most << " = " << most / level
                  << "x\n";
    }
    const auto ratio = [&](const char* beside, const char* what) {
        if (const auto* run = reporter.find(beside)) {
            const auto figure = [&](const char* name) { return run->counters.at(name).value; };
            std::cout << what << ": " << figure("ratio") << "x find (aim 1.5x), alternated over " << run->iterations
                      << " pairs (each pair " << figure("pair_min") << "-" << figure("pair_max") << "x; ours "
                      << figure("ours_ms") << " ms, find " << figure("find_ms") << " ms)\n";
        }
    };
    ratio("BM_UsrShareBesideFind", "every level of /usr/share");
    ratio("BM_UsrBesideFind", "every level of /usr");
    for (const int size : kSizes) {
        if (!everything) {
            break;
        }
        const QList<QByteArray> load = childFigures("--load", size);
        const QList<QByteArray> save = childFigures("--full-save", size);
        if (load.size() != 6 || save.size() != 2) {
            continue;
        }
        std::cout << size << " entries: store to first search " << load[0].constData() << " ms; resident "
                  << load[1].toDouble() << " MB loaded, " << load[2].toDouble() << " MB after the search mix, "
                  << load[3].toDouble() << " MB after a level change and the mix again; peak during the load "
                  << load[4].toDouble() << " MB; a full save from " << save[0].toDouble() << " MB peaks at "
                  << save[1].toDouble() << " MB (process before loading " << load[5].toDouble() << " MB)\n";
    }
    benchmark::Shutdown();
    return 0;
}
