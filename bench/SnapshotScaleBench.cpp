// What a level change costs as the snapshot grows: one level of 1,000 files read again inside snapshots of
// 10,000, 100,000 and 1,000,000 entries (scan, change lines, payload text, the save on the main thread, the
// browsing index), beside the raw level loop; every level of /usr/share opened as the model opens them, beside
// find; the writing of the payload under the store's journal settings; and, in a fresh process per size, the
// load of the store to the first search and the resident memory then and after one save.
// Generated trees and their stored snapshots are made once under build/bench-trees.
#include "app/model/InventoryModel.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/inventory/FileScanner.h"
#include "engine/inventory/InventoryFileFilters.h"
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

#include "BenchFloors.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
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

QString treesFolder() {
    // build/<preset>/bench/<program> -> build/bench-trees
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../bench-trees"));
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
    tree.root = treesFolder() + QStringLiteral("/tree-%1").arg(entries);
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

// The tree's source, scanned level by level and stored once with its full-text rows; later runs copy it.
struct Stored {
    Tree tree;
    QString pristine; // the database as made, never written by a benchmark
};

Stored stored(int entries) {
    Stored result{makeTree(entries), treesFolder() + QStringLiteral("/store-%1/inventory.sqlite").arg(entries)};
    if (QFileInfo::exists(result.pristine)) {
        return result;
    }
    QElapsedTimer timer;
    timer.start();
    InventorySource source = InventorySource::create(result.tree.root, *locator());
    const FileScanner::LevelReader reader(result.tree.root);
    std::optional<FileInventory> snapshot;
    QMap<QString, Date> loadedAt;
    for (const QString& level : std::as_const(result.tree.levels)) {
        snapshot = reader.scanLevel(level, snapshot);
        loadedAt.insert(level, Date::now());
    }
    source.snapshot = snapshot;
    source.loadedAt = loadedAt;
    source.scannedAt = Date::now();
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

// A working copy of the stored database with its source loaded, as the model holds it after opening.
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

// The parts of one level change, in milliseconds.
struct Parts {
    double scan = 0, lines = 0, text = 0, save = 0, browse = 0;
    double total() const { return scan + lines + text + save + browse; }
};

// One level read again inside the snapshot, with all the model does for it: a scan pass, the change lines,
// the payload text of the changed level (both on the scan task), the save (on the main thread) and the
// browsing index. One file of the level is touched first, so every pass has one line to report.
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
    lap(parts.text);
    InventorySource next = w.source;
    next.snapshot = after;
    w.store->save(next, before);
    lap(parts.save);
    InventoryBrowser browser(*w.browser, after);
    w.browser = std::move(browser);
    benchmark::DoNotOptimize(w.browser->children(w.made.tree.changed).size());
    lap(parts.browse);
    w.source = std::move(next);
    return parts;
}

// The first change after opening the store also encodes every level the payload read (on the scan task) and
// warms SQLite's cache; it is measured once, apart from the passes that follow.
std::map<int, Parts>& firstChanges() {
    static std::map<int, Parts> made;
    return made;
}

void BM_LevelChange(benchmark::State& state) {
    Working& w = working(int(state.range(0)));
    if (!firstChanges().count(int(state.range(0)))) {
        firstChanges()[int(state.range(0))] = levelChange(w);
    }
    Parts sum;
    for (auto _ : state) {
        const Parts parts = levelChange(w);
        sum.scan += parts.scan;
        sum.lines += parts.lines;
        sum.text += parts.text;
        sum.save += parts.save;
        sum.browse += parts.browse;
    }
    const double n = double(state.iterations());
    state.counters["scan_ms"] = sum.scan / n;
    state.counters["lines_ms"] = sum.lines / n;
    state.counters["text_ms"] = sum.text / n;
    state.counters["save_ms"] = sum.save / n;
    state.counters["browse_ms"] = sum.browse / n;
}

void BM_RawLevel(benchmark::State& state) {
    Working& w = working(int(state.range(0)));
    const QString level = w.made.tree.root + QLatin1Char('/') + w.made.tree.changed;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rawLevel(level));
    }
}

// The payload's write alone, by SQLite, under each of the store's settings: the statement the store runs,
// inside one transaction, with secure_delete on or off and the rollback journal or the write-ahead log.
void BM_PayloadWrite(benchmark::State& state) {
    Working& w = working(int(state.range(0)));
    const bool secureDelete = state.range(1) != 0;
    const bool wal = state.range(2) != 0;
    static std::map<int, QByteArray> payloads;
    QByteArray& payload = payloads[int(state.range(0))];
    if (payload.isEmpty()) {
        payload = encodePayload(w.source);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("payload.sqlite"));
    SqliteDatabase db(path, SqliteDatabase::Mode::readWriteCreate);
    db.execute(secureDelete ? "PRAGMA secure_delete = ON" : "PRAGMA secure_delete = OFF");
    db.execute(wal ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE");
    db.execute("CREATE TABLE inventory_source (id TEXT PRIMARY KEY NOT NULL, payload BLOB NOT NULL)");
    const auto write = [&] {
        ImmediateTransaction::run(db, [&] {
            SqliteStatement statement(db, "INSERT INTO inventory_source(id, payload) VALUES(?1, ?2)\n"
                                          "ON CONFLICT(id) DO UPDATE SET payload = excluded.payload");
            statement.bindText(1, QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
            statement.bindBlob(2, payload);
            statement.run();
        });
    };
    write();
    for (auto _ : state) {
        write();
    }
    state.counters["payloadMiB"] = double(payload.size()) / (1024.0 * 1024.0);
}

// Every level of /usr/share opened as the model opens them: each a pass of its own from the root, merged into
// the snapshot of the one before, the browsing index brought up to date and the level's files shown.
struct UsrShare {
    QString root = QStringLiteral("/usr/share");
    QStringList levels;
    qsizetype entries = 0;
};

const UsrShare& usrShare() {
    static const UsrShare made = [] {
        UsrShare u;
        std::optional<FileInventory> snapshot;
        QStringList queue{QString()};
        for (qsizetype i = 0; i < queue.size(); ++i) {
            try {
                snapshot = FileScanner::scanLevel(u.root, queue[i], snapshot);
            } catch (const std::exception&) {
                continue; // a folder the user may not read is not opened
            }
            u.levels.append(queue[i]);
            queue.append(snapshot->loadedDirectories()->value(queue[i]));
        }
        u.entries = snapshot->entries().size();
        return u;
    }();
    return made;
}

void BM_UsrShareEveryLevel(benchmark::State& state) {
    const UsrShare& u = usrShare();
    for (auto _ : state) {
        std::optional<FileInventory> snapshot;
        std::optional<InventoryBrowser> browser;
        for (const QString& level : u.levels) {
            snapshot = FileScanner::LevelReader(u.root).scanLevel(level, snapshot);
            browser = browser ? InventoryBrowser(*browser, *snapshot) : InventoryBrowser(*snapshot);
            benchmark::DoNotOptimize(browser->children(level).size());
        }
        benchmark::DoNotOptimize(snapshot->entries().size());
    }
    state.counters["levels"] = double(u.levels.size());
    state.counters["entries"] = double(u.entries);
}

void BM_UsrShareRawLoop(benchmark::State& state) {
    const UsrShare& u = usrShare();
    for (auto _ : state) {
        qint64 total = 0;
        for (const QString& level : u.levels) {
            total += rawLevel(level.isEmpty() ? u.root : u.root + QLatin1Char('/') + level);
        }
        benchmark::DoNotOptimize(total);
    }
}

void BM_FindUsrShare(benchmark::State& state) {
    for (auto _ : state) {
        QProcess find;
        find.setStandardOutputFile(QProcess::nullDevice());
        find.start(QStringLiteral("find"), {QStringLiteral("/usr/share"), QStringLiteral("-printf"),
                                            QStringLiteral("%s %T@ %C@ %i %b %p\\n")});
        find.waitForFinished(-1);
    }
}

BENCHMARK(BM_RawLevel)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LevelChange)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PayloadWrite)
    ->ArgsProduct({{100000, 1000000}, {1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_UsrShareEveryLevel)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UsrShareRawLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FindUsrShare)->Unit(benchmark::kMillisecond)->Iterations(3);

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

// In a fresh process: the model opens the stored snapshot and runs its first search; then one level is
// read again and saved as after a folder event. Prints "load_ms rss_loaded_mb rss_saved_mb rss_before_mb".
int loadChild(int entries) {
    const Stored made = stored(entries);
    QTemporaryDir dir;
    QFile::copy(made.pristine, dir.filePath(QStringLiteral("inventory.sqlite")));
    const double before = residentMegabytes();
    InventoryModel model(locator());
    QElapsedTimer timer;
    timer.start();
    model.load(dir.path());
    while (model.searching()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    const qint64 loadMs = timer.elapsed();
    const double loaded = residentMegabytes();
    model.startScan(model.source()->id, made.tree.changed);
    while (model.isScanning() || model.searching()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    std::cout << loadMs << ' ' << loaded << ' ' << residentMegabytes() << ' ' << before << std::endl;
    return 0;
}

// In a fresh process, the steps of opening the store: the payload read, decoded, indexed for the browser, the
// root's files listed and ordered; then the same payload read by the document reader, for comparison.
int phases(int entries) {
    const Stored made = stored(entries);
    QElapsedTimer t;
    t.start();
    SqliteDatabase db(made.pristine, SqliteDatabase::Mode::readOnly);
    const QByteArray payload = db.readBlob("inventory_source", "payload", 1, kPayloadRoom);
    std::cout << "read blob " << t.restart() << " ms, " << payload.size() / 1048576 << " MiB\n";
    const InventorySource source = decodePayload(payload);
    std::cout << "decode " << t.restart() << " ms\n";
    const InventoryBrowser browser(*source.snapshot);
    std::cout << "browser " << t.restart() << " ms\n";
    const QList<FileEntry> list = browser.matches(std::nullopt, {}, {}, {}, std::nullopt, CancellationToken::none(), QString());
    std::cout << "root files " << t.restart() << " ms " << list.size() << "\n";
    const QList<FileEntry> filtered = InventoryFileFilters{}.apply(list, Date::now());
    std::cout << "filters " << t.restart() << " ms\n";
    const InventorySource reference = inventorySourceFromJson(Json::parseObject(payload));
    std::cout << "document reader " << t.restart() << " ms (" << reference.snapshot->entries().size() << ")\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--phases") {
        return phases(QByteArray(argv[2]).toInt());
    }
    if (argc == 3 && QByteArray(argv[1]) == "--load") {
        return loadChild(QByteArray(argv[2]).toInt());
    }
    benchmark::Initialize(&argc, argv);
    for (const int size : kSizes) {
        stored(size);
    }
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::cout << "\none level of 1,000 files read again (scan, change lines, text, save, browsing index):\n";
    for (const int size : kSizes) {
        const auto* change = reporter.find("BM_LevelChange/" + std::to_string(size));
        const auto* raw = reporter.find("BM_RawLevel/" + std::to_string(size));
        if (!change || !raw) {
            continue;
        }
        const double ours = change->GetAdjustedRealTime();
        const double floor = raw->GetAdjustedRealTime();
        const double aim = 3 * floor + size / 10000.0;
        std::cout << "  " << size << " entries: " << ours << " ms = " << ours / floor << "x the raw loop ("
                  << floor << " ms); aim " << aim << " ms; main-thread save "
                  << change->counters.at("save_ms").value << " ms (budget " << (size <= 100000 ? 50 : 500)
                  << " ms)\n";
        if (const auto first = firstChanges().find(size); first != firstChanges().end()) {
            const Parts& p = first->second;
            std::cout << "    first change after opening: " << p.total() << " ms (scan " << p.scan << ", lines "
                      << p.lines << ", text " << p.text << ", save " << p.save << ", browsing index " << p.browse
                      << ")\n";
        }
    }
    if (const auto* ours = reporter.find("BM_UsrShareEveryLevel")) {
        if (const auto* find = reporter.find("BM_FindUsrShare")) {
            std::cout << "every level of /usr/share: " << ours->GetAdjustedRealTime() / find->GetAdjustedRealTime()
                      << "x find (aim 1.5x)\n";
        }
    }
    for (const int size : kSizes) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--load"), QString::number(size)});
        child.waitForFinished(-1);
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
        if (figures.size() != 4) {
            continue;
        }
        std::cout << size << " entries: store to first search " << figures[0].constData()
                  << " ms; resident " << figures[1].toDouble() << " MB loaded, " << figures[2].toDouble()
                  << " MB after one level saved (process before loading " << figures[3].toDouble() << " MB)\n";
    }
    benchmark::Shutdown();
    return 0;
}
