// Duplicate finder on a generated tree of many same-size files with some duplicates, on /usr/share and on
// /usr, beside `jdupes -r -q`, `rmlint --without-fiemap` and `fdupes -r -q` on the same trees; eight
// distinct files of 256 MiB that share their size and first MiB beside the same tools; and the hashing of
// two equal 512 MiB files (the large files made once under build/). Prints the times and their ratios.
#include "RatioReporter.h"
#include "engine/core/FileSystem.h"
#include "engine/navigation/DuplicateFinder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

using namespace veldmark;

namespace {

constexpr int kFolders = 40;
constexpr int kSameSizeFiles = 2000;  // 64 KiB each; every fifth one is a copy of an earlier file
constexpr int kSingletons = 1000;     // sizes of their own: never read
constexpr int kLargeFiles = 24;       // 4 MiB each, in pairs of equal content
constexpr qint64 kSameSize = 64 * 1024;
constexpr qint64 kLargeSize = 4 * 1024 * 1024;

struct Tree {
    QTemporaryDir dir;
    QString root;
    QList<FileEntry> entries;
    qint64 bytes = 0;
};

QByteArray randomBytes(QRandomGenerator& random, qint64 size) {
    QByteArray data(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

void addFile(Tree& tree, const QString& relativePath, const QByteArray& content) {
    const QString path = tree.root + QLatin1Char('/') + relativePath;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    FileEntry entry;
    entry.url = path;
    entry.relativePath = relativePath;
    entry.size = content.size();
    tree.entries.append(entry);
    tree.bytes += content.size();
}

Tree& tree() {
    static Tree* made = [] {
        auto* t = new Tree;
        t->root = FileSystem::realPath(t->dir.path());
        QRandomGenerator random(42);
        for (int f = 0; f < kFolders; ++f) {
            QDir(t->root).mkpath(QStringLiteral("f%1/sub").arg(f));
        }
        QList<QByteArray> earlier;
        for (int i = 0; i < kSameSizeFiles; ++i) {
            const QByteArray content = (i % 5 == 4) ? earlier[random.bounded(earlier.size())]
                                                    : randomBytes(random, kSameSize);
            earlier.append(content);
            addFile(*t, QStringLiteral("f%1/same-%2.bin").arg(i % kFolders).arg(i), content);
        }
        for (int i = 0; i < kSingletons; ++i) {
            addFile(*t, QStringLiteral("f%1/sub/single-%2.dat").arg(i % kFolders).arg(i),
                    randomBytes(random, 4 * (1024 + i)));
        }
        for (int i = 0; i < kLargeFiles; i += 2) {
            const QByteArray content = randomBytes(random, kLargeSize);
            addFile(*t, QStringLiteral("f%1/large-%2.iso").arg(i % kFolders).arg(i), content);
            addFile(*t, QStringLiteral("f%1/sub/large-%2.iso").arg((i + 7) % kFolders).arg(i + 1), content);
        }
        return t;
    }();
    return *made;
}

void BM_DuplicateFinder(benchmark::State& state) {
    Tree& t = tree();
    qsizetype groups = 0;
    for (auto _ : state) {
        const DuplicateReport report = DuplicateFinder::find(t.root, t.entries);
        groups = report.groups.size();
        benchmark::DoNotOptimize(groups);
    }
    state.counters["files"] = double(t.entries.size());
    state.counters["groups"] = double(groups);
    state.SetBytesProcessed(state.iterations() * t.bytes);
}

// Runs a peer tool to completion, output discarded, and reports its wall time.
void runTool(benchmark::State& state, const char* program, const QStringList& arguments) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
    if (path.isEmpty()) {
        state.SkipWithError("the peer tool is not installed");
        return;
    }
    QTemporaryDir scratch; // rmlint leaves nothing behind with its output on stdout, but runs from here
    for (auto _ : state) {
        QProcess process;
        process.setWorkingDirectory(scratch.path());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        const auto start = std::chrono::steady_clock::now();
        process.start(path, arguments);
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
            state.SkipWithError("the peer tool failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

QStringList jdupesArguments(const QString& root) {
    return {QStringLiteral("-r"), QStringLiteral("-q"), root};
}

QStringList rmlintArguments(const QString& root) {
    // Duplicates only, listed on stdout in fdupes form; no script or JSON file written.
    return {QStringLiteral("--without-fiemap"), QStringLiteral("-T"), QStringLiteral("df"), QStringLiteral("-o"),
            QStringLiteral("fdupes"), root};
}

QStringList fdupesArguments(const QString& root) {
    return {QStringLiteral("-r"), QStringLiteral("-q"), root};
}

void BM_Jdupes(benchmark::State& state) {
    runTool(state, "jdupes", jdupesArguments(tree().root));
}

void BM_Rmlint(benchmark::State& state) {
    runTool(state, "rmlint", rmlintArguments(tree().root));
}

// Every regular file below `folder` (no links followed), as a scan would record it.
QList<FileEntry> systemFiles(const char* folder) {
    QList<FileEntry> made;
    namespace fs = std::filesystem;
    const fs::path root(folder);
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         it != end; it.increment(error)) {
        if (error || !it->is_regular_file(error) || it->is_symlink(error)) {
            continue;
        }
        FileEntry entry;
        entry.url = QString::fromStdString(it->path().string());
        entry.relativePath = QString::fromStdString(it->path().lexically_relative(root).string());
        entry.size = qint64(it->file_size(error));
        made.append(entry);
    }
    return made;
}

// The entries of /usr/share or /usr, listed once.
const QList<FileEntry>& systemEntries(const char* root) {
    static std::map<std::string, QList<FileEntry>> listed;
    auto it = listed.find(root);
    if (it == listed.end()) {
        it = listed.emplace(root, systemFiles(root)).first;
    }
    return it->second;
}

void BM_SystemFinder(benchmark::State& state, const char* root) {
    const QList<FileEntry>& entries = systemEntries(root);
    qsizetype groups = 0;
    qsizetype grouped = 0;
    for (auto _ : state) {
        const DuplicateReport report = DuplicateFinder::find(QString::fromLatin1(root), entries);
        groups = report.groups.size();
        grouped = 0;
        for (const DuplicateGroup& group : report.groups) {
            grouped += group.entries.size();
        }
    }
    state.counters["files"] = double(entries.size());
    state.counters["groups"] = double(groups);
    state.counters["inGroups"] = double(grouped);
}

QStringList toolArguments(const char* program, const QString& root) {
    const QString name = QString::fromLatin1(program);
    return name == QStringLiteral("rmlint")   ? rmlintArguments(root)
           : name == QStringLiteral("fdupes") ? fdupesArguments(root)
                                              : jdupesArguments(root);
}

void BM_SystemTool(benchmark::State& state, const char* program, const char* root) {
    runTool(state, program, toolArguments(program, QString::fromLatin1(root)));
}

FileEntry madeEntry(const QString& path, const QString& name, qint64 size) {
    FileEntry entry;
    entry.url = path;
    entry.relativePath = name;
    entry.size = size;
    return entry;
}

void failWriting(const QString& path) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::exit(1);
}

// Eight files of 256 MiB, equal in their first MiB and random after it, written once under build/.
constexpr int kDistinctFiles = 8;
QString distinctFolder() {
    return QStringLiteral(BENCH_DATA_DIR "/duplicates-distinct-256");
}

QList<FileEntry> distinctLargeFiles() {
    constexpr qint64 kSize = 256LL * 1024 * 1024;
    constexpr qint64 kShared = 1024 * 1024;
    const QString folder = distinctFolder();
    QDir().mkpath(folder);
    QList<FileEntry> entries;
    QRandomGenerator random(11);
    const QByteArray shared = randomBytes(random, kShared);
    for (int i = 0; i < kDistinctFiles; ++i) {
        const QString name = QStringLiteral("distinct-%1.bin").arg(i);
        const QString path = folder + QLatin1Char('/') + name;
        if (QFileInfo(path).size() != kSize) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(shared) != kShared) {
                failWriting(path);
            }
            QRandomGenerator own(100 + i);
            for (qint64 written = kShared; written < kSize; written += 16 * 1024 * 1024) {
                const QByteArray block =
                    randomBytes(own, std::min<qint64>(16 * 1024 * 1024, kSize - written));
                if (file.write(block) != block.size()) {
                    failWriting(path);
                }
            }
        }
        entries.append(madeEntry(path, name, kSize));
    }
    return entries;
}

const QList<FileEntry>& distinctEntries() {
    static const QList<FileEntry> entries = distinctLargeFiles();
    return entries;
}

void BM_DistinctLargeFiles(benchmark::State& state) {
    const QList<FileEntry>& entries = distinctEntries();
    for (auto _ : state) {
        const DuplicateReport report = DuplicateFinder::find(distinctFolder(), entries);
        if (!report.groups.isEmpty() || !report.issues.isEmpty()) {
            state.SkipWithError("distinct files grouped or failed");
            return;
        }
    }
}

void BM_DistinctTool(benchmark::State& state, const char* program) {
    distinctEntries();
    runTool(state, program, toolArguments(program, distinctFolder()));
}

// Two equal files of 512 MiB, written once under build/ and kept for later runs.
QList<FileEntry> twoLargeFiles() {
    constexpr qint64 kSize = 512LL * 1024 * 1024;
    const QString folder = QStringLiteral(BENCH_DATA_DIR "/duplicates-512");
    QDir().mkpath(folder);
    QList<FileEntry> entries;
    QByteArray content;
    for (const QString& name : {QStringLiteral("a.bin"), QStringLiteral("b.bin")}) {
        const QString path = folder + QLatin1Char('/') + name;
        if (QFileInfo(path).size() != kSize) {
            if (content.isEmpty()) {
                QRandomGenerator random(7);
                content = randomBytes(random, kSize);
            }
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != kSize) {
                failWriting(path);
            }
        }
        entries.append(madeEntry(path, name, kSize));
    }
    return entries;
}

void BM_HashTwoEqual512MiB(benchmark::State& state) {
    static const QList<FileEntry> entries = twoLargeFiles();
    const QString folder = QStringLiteral(BENCH_DATA_DIR "/duplicates-512");
    qint64 bytes = 0;
    for (const FileEntry& entry : entries) {
        bytes += *entry.size;
    }
    for (auto _ : state) {
        const DuplicateReport report = DuplicateFinder::find(folder, entries);
        if (report.groups.size() != 1) {
            state.SkipWithError("the two files did not group");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    // Each file is hashed on a thread of its own.
    const unsigned cores = std::min(2u, std::max(1u, std::thread::hardware_concurrency()));
    state.counters["GBps_per_core"] =
        benchmark::Counter(double(bytes) / 1e9 / cores, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_DuplicateFinder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jdupes)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Rmlint)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_SystemFinder, usr_share, "/usr/share")->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(BM_SystemTool, jdupes_usr_share, "jdupes", "/usr/share")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(3.0);
BENCHMARK_CAPTURE(BM_SystemTool, rmlint_usr_share, "rmlint", "/usr/share")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(3.0);
BENCHMARK_CAPTURE(BM_SystemTool, fdupes_usr_share, "fdupes", "/usr/share")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(3.0);
BENCHMARK_CAPTURE(BM_SystemFinder, usr, "/usr")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_SystemTool, jdupes_usr, "jdupes", "/usr")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_SystemTool, rmlint_usr, "rmlint", "/usr")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_SystemTool, fdupes_usr, "fdupes", "/usr")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_DistinctLargeFiles)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_DistinctTool, jdupes, "jdupes")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_DistinctTool, rmlint, "rmlint")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_DistinctTool, fdupes, "fdupes")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_HashTwoEqual512MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("duplicates of the generated tree", "BM_DuplicateFinder", "BM_Jdupes/manual_time",
                        "DuplicateFinder::find / jdupes -r -q");
    reporter.printRatio("duplicates of the generated tree", "BM_DuplicateFinder", "BM_Rmlint/manual_time",
                        "DuplicateFinder::find / rmlint --without-fiemap");
    reporter.printRatio("duplicates of /usr/share", "BM_SystemFinder/usr_share/min_time:3.000",
                        "BM_SystemTool/jdupes_usr_share/min_time:3.000/manual_time",
                        "DuplicateFinder::find / jdupes -r -q");
    reporter.printRatio("duplicates of /usr/share", "BM_SystemFinder/usr_share/min_time:3.000",
                        "BM_SystemTool/rmlint_usr_share/min_time:3.000/manual_time",
                        "DuplicateFinder::find / rmlint --without-fiemap (aim <= 1)");
    reporter.printRatio("duplicates of /usr/share", "BM_SystemFinder/usr_share/min_time:3.000",
                        "BM_SystemTool/fdupes_usr_share/min_time:3.000/manual_time",
                        "DuplicateFinder::find / fdupes -r -q");
    reporter.printRatio("duplicates of /usr", "BM_SystemFinder/usr/iterations:1",
                        "BM_SystemTool/jdupes_usr/iterations:1/manual_time",
                        "DuplicateFinder::find / jdupes -r -q");
    reporter.printRatio("duplicates of /usr", "BM_SystemFinder/usr/iterations:1",
                        "BM_SystemTool/rmlint_usr/iterations:1/manual_time",
                        "DuplicateFinder::find / rmlint --without-fiemap (aim <= 1)");
    reporter.printRatio("duplicates of /usr", "BM_SystemFinder/usr/iterations:1",
                        "BM_SystemTool/fdupes_usr/iterations:1/manual_time",
                        "DuplicateFinder::find / fdupes -r -q");
    reporter.printRatio("8 distinct 256 MiB files", "BM_DistinctLargeFiles/min_time:1.000",
                        "BM_DistinctTool/jdupes/iterations:3/manual_time",
                        "DuplicateFinder::find / jdupes -r -q");
    reporter.printRatio("8 distinct 256 MiB files", "BM_DistinctLargeFiles/min_time:1.000",
                        "BM_DistinctTool/rmlint/iterations:3/manual_time",
                        "DuplicateFinder::find / rmlint --without-fiemap (aim <= 1)");
    reporter.printRatio("8 distinct 256 MiB files", "BM_DistinctLargeFiles/min_time:1.000",
                        "BM_DistinctTool/fdupes/iterations:3/manual_time",
                        "DuplicateFinder::find / fdupes -r -q");
    benchmark::Shutdown();
    return 0;
}
