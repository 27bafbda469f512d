// Archive journal on a generated tree of 16 KiB files in 100 folders, on a disk-backed folder: planning beside
// a loop that opens, reads and hashes the same files; the conflict pass over the plan beside a bare fstatat
// loop; execute and undo in moves per second beside a raw renameat loop, with and without syncing both
// folders per move. Prints the file-system type, the journal bytes written per move and the ratios.
//
// The tree lives next to this program (a build folder is on disk), or in $VELDMARK_BENCH_DIR.
#include "BenchFiles.h"
#include "RatioReporter.h"
#include "engine/archive/ArchiveJournal.h"
#include "engine/archive/ArchiveSystem.h"
#include "engine/core/FileSystem.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>


using namespace veldmark;

namespace {

// File number i lives in folder i % kFolders. tree() lays the files out by this rule and RawMover
// finds them again by it, so both must keep using this constant. 1000 files give 10 per folder,
// 10000 give 100.
constexpr int kFolders = 100;
// Has to stay a multiple of 4, because the content is filled as 32-bit words: 16384 bytes are 4096
// words.
constexpr qint64 kFileSize = 16 * 1024;
// Larger than one file, so a file fits into the hash buffer whole.
constexpr size_t kChunk = 262144;

// Counts what the journal writes and how long the writes take; everything else is the real system.
class CountingSystem : public ArchiveSystem {
public:
    // Both totals only grow here; a benchmark sets the one it needs to zero just before the call
    // it measures.
    qint64 journalBytes = 0;
    double journalSeconds = 0;
    // The size is added before the real write and the time after it, so the clock covers the write
    // alone and not the counting.
    void writeJournal(const QString& path, const QByteArray& data) override {
        journalBytes += data.size();
        const auto start = std::chrono::steady_clock::now();
        ArchiveSystem::writeJournal(path, data);
        journalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

struct Tree {
    std::unique_ptr<QTemporaryDir> dir;
    QString root;
    QList<FileEntry> entries;
    QStringList folders; // "f0" … "f99"
    // Every journal made by journal() shares this system, so the totals outlive the short-lived
    // journal objects and can be read after the call.
    std::shared_ptr<CountingSystem> system = std::make_shared<CountingSystem>();
    // Made once while each file is still in its own folder. Benchmarks that move files work on a
    // copy, since execute and undo leave their outcome in the items' states.
    ArchiveBatch planned;

    // Gives a new journal object on each call, over the same folder and system. The journal folder
    // lies beside "scan", outside the tree whose files are moved.
    ArchiveJournal journal() const { return ArchiveJournal(dir->path() + QStringLiteral("/journal"), system); }
};

// Builds the tree for a count on the first request and hands out the same one afterwards.
// Benchmarks of one size therefore share the files on disk, and whoever moves them has to bring
// them back before the next one starts.
Tree& tree(int count) {
    static QMap<int, Tree*> made;
    if (Tree* existing = made.value(count)) {
        return *existing;
    }
    auto* t = new Tree;
    t->dir = std::make_unique<QTemporaryDir>(benchFolder() + QStringLiteral("/archive-bench-XXXXXX"));
    if (!t->dir->isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(benchFolder()));
        std::exit(1);
    }
    // The temporary path is resolved before anything is derived from it, so the entries' URLs and
    // the root given to the journal begin with the same real path.
    t->root = FileSystem::realPath(t->dir->path()) + QStringLiteral("/scan");
    // A fixed seed gives the same file contents in every run, so hashing works on equal data each
    // time.
    QRandomGenerator random(7);
    QByteArray content(kFileSize, Qt::Uninitialized);
    for (int f = 0; f < kFolders; ++f) {
        // Position in the list equals the number in the name; RawMover opens the folders in this
        // order and indexes them by i % kFolders.
        t->folders << QStringLiteral("f%1").arg(f);
        QDir().mkpath(t->root + QLatin1Char('/') + t->folders.last());
    }
    // The target folder exists before planning, because the raw loops open it directly and never
    // create it.
    QDir().mkpath(t->root + QStringLiteral("/box"));
    for (int i = 0; i < count; ++i) {
        // New random words for each file, so the files differ in content and not just in name. The
        // length counts 32-bit words, not bytes.
        random.fillRange(reinterpret_cast<quint32*>(content.data()), kFileSize / 4);
        // File 205 becomes "f5/doc-205.txt". The running number keeps names unique across folders,
        // which matters because every file ends up in the one folder "box".
        const QString relative = QStringLiteral("f%1/doc-%2.txt").arg(i % kFolders).arg(i);
        QFile file(t->root + QLatin1Char('/') + relative);
        // A short write counts as a failure too; figures from a partly written tree would not be
        // comparable.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != kFileSize) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            std::exit(1);
        }
        FileEntry entry;
        entry.url = file.fileName();
        entry.relativePath = relative;
        t->entries.append(entry);
    }
    ::sync();
    // Planned after the sync, so the writing of the generated files is not still going on behind
    // it.
    t->planned = t->journal().preview(t->root, t->entries, QStringLiteral("box"));
    std::printf("tree of %d files of %lld bytes in %d folders at %s: %s\n", count,
                static_cast<long long>(kFileSize), kFolders, qPrintable(t->root), fileSystemName(t->root));
    made.insert(count, t);
    return *t;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Planning moves nothing, so rounds can repeat without restoring the tree. Building the tree
// happens before the loop and stays out of the time.
void BM_Plan(benchmark::State& state) {
    Tree& t = tree(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const ArchiveBatch batch = t.journal().preview(t.root, t.entries, QStringLiteral("box"));
        benchmark::DoNotOptimize(batch.items.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Opens, reads and hashes every file: what planning cannot do without.
void BM_HashLoop(benchmark::State& state) {
    Tree& t = tree(static_cast<int>(state.range(0)));
    // One buffer serves all files, which keeps allocation out of the measured loop.
    std::vector<unsigned char> buffer(kChunk);
    for (auto _ : state) {
        for (const FileEntry& entry : std::as_const(t.entries)) {
            benchmark::DoNotOptimize(hashFile(FileSystem::encode(entry.url), buffer));
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Relies on execute and undo recording each move's outcome in the batch they were given. The first
// item in another state is enough to mark the run as failed.
void checkAll(benchmark::State& state, const ArchiveBatch& batch, ArchiveBatch::State expected) {
    for (const ArchiveBatch::Item& item : batch.items) {
        if (item.state != expected) {
            state.SkipWithError("a move did not happen");
            return;
        }
    }
}

// Only the span handed to SetIterationTime counts. The copy of the plan, the check and the undo
// are outside it, and the undo puts the files back for the next round.
void BM_Execute(benchmark::State& state) {
    Tree& t = tree(static_cast<int>(state.range(0)));
    qint64 bytes = 0;
    for (auto _ : state) {
        ArchiveBatch batch = t.planned;
        t.system->journalBytes = 0;
        const auto start = std::chrono::steady_clock::now();
        t.journal().execute(batch);
        state.SetIterationTime(secondsSince(start));
        // Read before the undo below, whose journal writes would go into the same total.
        bytes = t.system->journalBytes;
        // Has to come before the undo, which changes the states from moved to reverted.
        checkAll(state, batch, ArchiveBatch::State::moved);
        t.journal().undo(batch);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Uses the byte count of the last round, not a sum: 5,000,000 bytes for 10000 files would show
    // as 500 per move.
    state.counters["journal_bytes_per_move"] = double(bytes) / double(state.range(0));
}

// The mirror of BM_Execute: here the execute is untimed preparation and the undo is measured,
// which also leaves the tree as it was found.
void BM_Undo(benchmark::State& state) {
    Tree& t = tree(static_cast<int>(state.range(0)));
    qint64 bytes = 0;
    for (auto _ : state) {
        ArchiveBatch batch = t.planned;
        t.journal().execute(batch);
        // Zeroed after the execute, so its journal bytes are not charged to the undo.
        t.system->journalBytes = 0;
        const auto start = std::chrono::steady_clock::now();
        t.journal().undo(batch);
        state.SetIterationTime(secondsSince(start));
        bytes = t.system->journalBytes;
        checkAll(state, batch, ArchiveBatch::State::reverted);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["journal_bytes_per_move"] = double(bytes) / double(state.range(0));
}

// renameat of every file into the target folder, optionally syncing both folders after each move.
class RawMover {
public:
    // Opens the folders and encodes the names up front, so the timed loop consists of little more
    // than the system calls.
    explicit RawMover(const Tree& t) : m_box(FileSystem::openDirectoryNoFollow(t.root + QStringLiteral("/box"))) {
        for (const QString& folder : std::as_const(t.folders)) {
            m_folders.push_back(FileSystem::openDirectoryNoFollow(t.root + QLatin1Char('/') + folder));
        }
        for (const FileEntry& entry : std::as_const(t.entries)) {
            // Drops the folder part: "f5/doc-205.txt" becomes "doc-205.txt", the name used on both
            // sides of the move.
            m_names.push_back(FileSystem::encode(entry.relativePath.section(QLatin1Char('/'), 1)));
        }
    }

    // Seconds the moves took; negative when a rename failed.
    double moveAll(bool synced) {
        // Expects the files in their own folders, so putBack has to run between two calls.
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < m_names.size(); ++i) {
            const int from = m_folders[i % kFolders].get();
            // Names are resolved relative to the two open folders, so no long path is walked for
            // each move. File 205 goes from folder 5 to the box.
            if (::renameat(from, m_names[i].constData(), m_box.get(), m_names[i].constData()) != 0) {
                return -1;
            }
            // A rename changes the entries of two folders, so both are synced: two syncs for each
            // move, 20000 for 10000 files.
            if (synced) {
                ::fsync(m_box.get());
                ::fsync(from);
            }
        }
        return secondsSince(start);
    }

    // Reverses moveAll with the same index rule. The closing syncfs writes out what is pending on
    // that file system, so it does not fall into the next timed stretch.
    void putBack() {
        for (size_t i = 0; i < m_names.size(); ++i) {
            ::renameat(m_box.get(), m_names[i].constData(), m_folders[i % kFolders].get(), m_names[i].constData());
        }
        ::syncfs(m_box.get());
    }

private:
    FileSystem::UniqueFd m_box;
    std::vector<FileSystem::UniqueFd> m_folders;
    std::vector<QByteArray> m_names;
};

// Shared body of the two raw benchmarks. The way back is left out of the reported time, as the
// undo is in BM_Execute.
void rawRenames(benchmark::State& state, bool synced) {
    RawMover mover(tree(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        const double seconds = mover.moveAll(synced);
        if (seconds < 0) {
            state.SkipWithError("renameat failed");
            return;
        }
        state.SetIterationTime(seconds);
        mover.putBack();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The conflict pass the archive sheet runs after every tick or edit: the plain checks of every item, then
// the look-up of every target in the one target folder (warm cache).
void BM_ConflictPass(benchmark::State& state) {
    Tree& t = tree(static_cast<int>(state.range(0)));
    const ArchiveJournal journal = t.journal();
    for (auto _ : state) {
        // The plain checks come first because the look-up takes their result and works on it
        // further. A new result each round keeps the rounds equal.
        ArchiveJournal::Conflicts conflicts = ArchiveJournal::plainConflicts(t.planned);
        journal.lookUpConflicts(t.planned, conflicts);
        benchmark::DoNotOptimize(conflicts.texts.size());
        // Items left unchecked would mean that less than the full pass was timed, so such a run is
        // rejected.
        if (!conflicts.unchecked.isEmpty()) {
            state.SkipWithError("the pass left items unchecked");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// fstatat of every target name in the open target folder: the disk part the pass cannot do without.
void BM_RawNameStatus(benchmark::State& state) {
    Tree& t = tree(static_cast<int>(state.range(0)));
    const FileSystem::UniqueFd box = FileSystem::openDirectoryNoFollow(t.root + QStringLiteral("/box"));
    std::vector<QByteArray> names;
    for (const FileEntry& entry : std::as_const(t.entries)) {
        names.push_back(FileSystem::encode(entry.relativePath.section(QLatin1Char('/'), 1)));
    }
    for (auto _ : state) {
        int found = 0;
        for (const QByteArray& name : names) {
            struct stat status {};
            // In the registered order nothing has been moved yet, so these are look-ups of absent
            // names and the sum stays 0. The flag makes the call look at the name itself, not at a
            // link's target.
            found += ::fstatat(box.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RawRename(benchmark::State& state) {
    rawRenames(state, false);
}

void BM_RawRenameSynced(benchmark::State& state) {
    rawRenames(state, true);
}

// The synced loop, execute and undo back to back in every round: the shared disk's load drifts between
// separate runs by more than the difference being measured.
void BM_PairedRatio(benchmark::State& state) {
    Tree& t = tree(static_cast<int>(state.range(0)));
    RawMover mover(t);
    // Sums over all rounds; the ratios below divide total by total. Three rounds of 2 s raw and 3
    // s execute give 9 / 6 = 1.5.
    double raw = 0;
    double execute = 0;
    double undo = 0;
    double journal = 0; // of execute
    for (auto _ : state) {
        const double seconds = mover.moveAll(true);
        if (seconds < 0) {
            state.SkipWithError("renameat failed");
            return;
        }
        raw += seconds;
        // The plan names the files in their own folders, so they must be back before execute runs.
        mover.putBack();
        ArchiveBatch batch = t.planned;
        t.system->journalSeconds = 0;
        auto start = std::chrono::steady_clock::now();
        t.journal().execute(batch);
        // Taken before the undo starts, since its journal writes add to the same total.
        journal += t.system->journalSeconds;
        execute += secondsSince(start);
        checkAll(state, batch, ArchiveBatch::State::moved);
        start = std::chrono::steady_clock::now();
        t.journal().undo(batch);
        undo += secondsSince(start);
        checkAll(state, batch, ArchiveBatch::State::reverted);
        // The reported time is that of the raw loop alone; execute and undo appear through the
        // counters.
        state.SetIterationTime(seconds);
    }
    state.counters["execute_over_synced"] = execute / raw;
    state.counters["undo_over_synced"] = undo / raw;
    state.counters["journal_share_of_execute"] = journal / execute;
}

} // namespace

BENCHMARK(BM_Plan)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashLoop)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConflictPass)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawNameStatus)->Arg(10000)->Unit(benchmark::kMillisecond);
// The fixed iteration count and manual time become part of the benchmark's name. Changing either
// here means changing the names that main looks up.
BENCHMARK(BM_Execute)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_Undo)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_RawRename)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_RawRenameSynced)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_PairedRatio)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These two have neither manual time nor fixed iterations, so their names end with the
    // argument.
    reporter.printRatio("10000 planned moves", "BM_ConflictPass/10000", "BM_RawNameStatus/10000",
                        "conflict pass / fstatat loop (budget 100 ms for the pass)");
    for (const char* n : {"10000", "1000"}) {
        const std::string plan = std::string("BM_Plan/") + n;
        const std::string hash = std::string("BM_HashLoop/") + n;
        // Gives for example "BM_Execute/10000/iterations:2/manual_time", which must match the
        // registered name exactly for the ratio to find its run.
        const std::string execute = std::string("BM_Execute/") + n + "/iterations:2/manual_time";
        const std::string undo = std::string("BM_Undo/") + n + "/iterations:2/manual_time";
        const std::string raw = std::string("BM_RawRename/") + n + "/iterations:2/manual_time";
        const std::string synced = std::string("BM_RawRenameSynced/") + n + "/iterations:2/manual_time";
        const std::string label = std::string(n) + " files";
        reporter.printRatio(label.c_str(), plan.c_str(), hash.c_str(), "plan / open-read-hash loop (aim <= 2)");
        reporter.printRatio(label.c_str(), execute.c_str(), synced.c_str(),
                            "execute / renameat + both folder syncs (aim <= 2)");
        reporter.printRatio(label.c_str(), undo.c_str(), synced.c_str(),
                            "undo / renameat + both folder syncs (aim <= 2)");
        reporter.printRatio(label.c_str(), execute.c_str(), raw.c_str(), "execute / bare renameat");
    }
    benchmark::Shutdown();
    return 0;
}
