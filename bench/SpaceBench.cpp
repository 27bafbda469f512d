// Space analysis of a snapshot of 1,000,000 files, and exact disk usage of the same tree on disk beside
// `du -s` and non-interactive `gdu`; prints times, resident growth and the ratios.
// The tree (1,000 folders of 1,000 files, 0-64 KiB each, one path in fifty a hard link to an earlier file) is
// made once beside this program and kept. Sizes are set with ftruncate, so most files take no blocks; one in
// sixteen gets one written block so that the allocated figures are not all zero.
#include "BenchFloors.h"
#include "RatioReporter.h"
#include "engine/core/FileSystem.h"
#include "engine/inventory/FileInventory.h"
#include "engine/inventory/DiskUsage.h"
#include "engine/navigation/InventoryDiskAnalysis.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veldmark;

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 1000;
constexpr int kLinkEvery = 50;
constexpr int kWrittenEvery = 16;

// Ends the process at once. While the tree is being made this leaves no marker behind, so the next
// run starts it over.
[[noreturn]] void fail(const char* what, const QString& path) {
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(path));
    std::exit(1);
}

QString treeRoot() {
    // The link target of /proc/self/exe gives the program's own folder, so the same tree is found
    // from any working directory.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath() +
           QStringLiteral("/space-tree");
}

QString fileName(int folder, int file) {
    // Folder 3, file 49 gives "d003/f049.bin". The folder part has to match the directory name
    // that makeTree builds for mkpath.
    return QStringLiteral("d%1/f%2.bin").arg(folder, 3, 10, QLatin1Char('0')).arg(file, 3, 10, QLatin1Char('0'));
}

void makeTree(const QString& root) {
    const QString complete = root + QStringLiteral("/.complete");
    if (QFileInfo::exists(complete)) {
        return;
    }
    std::fprintf(stderr, "making %d files under %s (once)...\n", kFolders * kFilesPerFolder, qPrintable(root));
    // Without the marker, whatever is there comes from an interrupted run. It has to go, because
    // link() fails on a path that already exists.
    QDir(root).removeRecursively();
    // The fixed seed gives the same sizes each time the tree is made. Links draw no number, so a
    // change to which paths are links also shifts the sizes of the files after them.
    QRandomGenerator random(2024);
    const QByteArray block(4096, 'b');
    for (int folder = 0; folder < kFolders; ++folder) {
        const QString dir = root + QStringLiteral("/d%1").arg(folder, 3, 10, QLatin1Char('0'));
        if (!QDir().mkpath(dir)) {
            fail("cannot make", dir);
        }
        for (int file = 0; file < kFilesPerFolder; ++file) {
            const int index = folder * kFilesPerFolder + file;
            const QByteArray path = FileSystem::encode(root + QLatin1Char('/') + fileName(folder, file));
            // Folder 0 has no folder before it, so its files 49, 99 and so on are plain. For index
            // 3049 the new path is d003/f049.bin and the target d002/f048.bin, which the previous
            // round of the outer loop has already made.
            if (index % kLinkEvery == kLinkEvery - 1 && folder > 0) {
                // A second path of a plain file in the previous folder.
                const QByteArray target =
                    FileSystem::encode(root + QLatin1Char('/') + fileName(folder - 1, file - 1));
                if (::link(target.constData(), path.constData()) != 0) {
                    fail("cannot link", FileSystem::decode(path));
                }
                continue;
            }
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) {
                fail("cannot create", FileSystem::decode(path));
            }
            // The bound is exclusive, so sizes run from 0 to 65,536 bytes.
            const qint64 size = random.bounded(64 * 1024 + 1);
            // A file smaller than the block is left unwritten, since the ftruncate below would cut
            // the block short. Link indexes are odd and multiples of 16 even, so no written file
            // is lost to a link.
            if (index % kWrittenEvery == 0 && size >= block.size()) {
                FileSystem::writeAll(fd, block, FileSystem::decode(path));
            }
            // Extends the file to its size without writing data; what lies past the written block
            // is a hole.
            if (::ftruncate(fd, size) != 0) {
                fail("cannot size", FileSystem::decode(path));
            }
            ::close(fd);
        }
    }
    // Made last, so its presence means that every folder, file and link before it succeeded.
    QFile marker(complete);
    if (!marker.open(QIODevice::WriteOnly)) {
        fail("cannot mark", complete);
    }
}

// The snapshot a scan of every level records for the tree, in the scanner's field shapes.
FileInventory snapshotOf(const QString& root) {
    QList<FileEntry> entries;
    entries.reserve(kFolders * kFilesPerFolder);
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int file = 0; file < kFilesPerFolder; ++file) {
            const QString relative = fileName(folder, file);
            FileEntry entry;
            entry.url = root + QLatin1Char('/') + relative;
            entry.relativePath = relative;
            const struct stat st = FileSystem::lstatOrThrow(entry.url);
            entry.size = st.st_size;
            // st_blocks counts units of 512 bytes whatever the filesystem's block size: 8 blocks
            // are 4,096 bytes.
            entry.allocatedSize = static_cast<qint64>(st.st_blocks) * 512;
            // Built from device and inode, so both paths of a hard link carry the same identity.
            entry.filesystemID = filesystemIdentity(volumeIdentifier(st.st_dev), static_cast<quint64>(st.st_ino));
            entry.modifiedAt = Date::fromUnix(FileSystem::modificationTime(st));
            entries.append(entry);
        }
    }
    return FileInventory(entries);
}

// The root is set by its initializer before the constructor body runs; the tree must then exist
// before snapshotOf calls lstat on each of its paths.
struct Fixture {
    QString root = treeRoot();
    FileInventory inventory;
    Fixture() {
        makeTree(root);
        inventory = snapshotOf(root);
    }
};

// Built on the first call and shared by the benchmarks after that.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_InventoryDiskAnalysis(benchmark::State& state) {
    const FileInventory& inventory = fixture().inventory;
    qint64 allocated = 0;
    // Memory is measured on one separate analysis, outside the timed loop.
    const qint64 growth = peakGrowth([&] { allocated = InventoryDiskAnalysis(inventory, 50).allocatedBytes; });
    for (auto _ : state) {
        const InventoryDiskAnalysis analysis(inventory, 50);
        benchmark::DoNotOptimize(analysis.allocatedBytes);
    }
    state.counters["entries"] = double(inventory.entries().size());
    state.counters["peak_bytes_per_entry"] = double(growth) / double(inventory.entries().size());
    state.counters["allocated_MiB"] = double(allocated) / (1 << 20);
}

// Differs from the benchmark above only in passing 0 instead of 50, so the gap between their times
// is the cost of that argument.
void BM_InventoryDiskAnalysisNoLargest(benchmark::State& state) {
    const FileInventory& inventory = fixture().inventory;
    for (auto _ : state) {
        const InventoryDiskAnalysis analysis(inventory, 0);
        benchmark::DoNotOptimize(analysis.allocatedBytes);
    }
}

void BM_DiskUsageScan(benchmark::State& state) {
    const QString root = fixture().root;
    DiskUsage usage;
    qsizetype distinct = 0;
    // Declared outside the lambda because countedFiles() is read from it after the scan. The timed
    // passes each take a new accumulator, so nothing counted earlier carries over.
    DiskUsageAccumulator kept;
    const qint64 growth = peakGrowth([&] {
        usage = kept.scan(root);
        distinct = kept.countedFiles();
    });
    for (auto _ : state) {
        DiskUsageAccumulator accumulator;
        benchmark::DoNotOptimize(accumulator.scan(root).allocatedBytes);
    }
    state.counters["distinct_files"] = double(distinct);
    state.counters["shared_paths"] = double(usage.sharedFileCount);
    // Divided by distinct files, not by paths, unlike the per-entry figure of the snapshot
    // analysis.
    state.counters["peak_bytes_per_file"] = double(growth) / double(distinct);
    state.counters["allocated_MiB"] = double(usage.allocatedBytes) / (1 << 20);
}

// Times a whole run of an outside program, process start included, with the tree's root as its
// last argument. A missing program is reported as skipped, and so is one that fails to start,
// crashes or exits with a nonzero code, so no partial run enters the ratios.
void runTool(benchmark::State& state, const char* program, const QStringList& arguments) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
    if (path.isEmpty()) {
        state.SkipWithError("not installed");
        return;
    }
    const QString root = fixture().root;
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        const auto start = std::chrono::steady_clock::now();
        process.start(path, arguments + QStringList{root});
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            // SkipWithError does not leave the loop by itself, hence the return.
            state.SkipWithError("the tool failed");
            return;
        }
        // Counts only because the tools are registered with UseManualTime.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void BM_DuSummary(benchmark::State& state) {
    runTool(state, "du", {QStringLiteral("-s")});
}

void BM_GduSummary(benchmark::State& state) {
    // -n keeps gdu out of its interactive screen, -s prints only the total and -p turns off
    // progress output.
    runTool(state, "gdu", {QStringLiteral("-n"), QStringLiteral("-s"), QStringLiteral("-p")});
}

} // namespace

BENCHMARK(BM_InventoryDiskAnalysis)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InventoryDiskAnalysisNoLargest)->Unit(benchmark::kMillisecond)->Iterations(5);
// Runs before the two tools, in order of registration.
BENCHMARK(BM_DiskUsageScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DuSummary)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_GduSummary)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fixture(); // the tree is made and read once, before anything is timed
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names include the suffixes that Iterations and UseManualTime add, so a change to those
    // settings above has to be repeated in these strings.
    reporter.printRatio("warm tree of 1,000,000 paths", "BM_DiskUsageScan/iterations:3", "BM_DuSummary/iterations:3/manual_time",
                        "DiskUsageAccumulator::scan / du -s");
    reporter.printRatio("warm tree of 1,000,000 paths", "BM_DiskUsageScan/iterations:3", "BM_GduSummary/iterations:3/manual_time",
                        "DiskUsageAccumulator::scan / gdu -n -s");
    benchmark::Shutdown();
    return 0;
}
