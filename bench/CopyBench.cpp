// Verified copies on a disk-backed folder: 4 files of 256 MiB and 1,000 files of 64 KiB copied and proven one
// by one (each synced, renamed exclusively and its folder synced), with and without the metadata proof, beside
// what a careful user would run instead: one `cp --preserve=mode,timestamps,xattr` of all the files, one
// `sha256sum` of the sources and the copies, and one `sync`. Prints the file-system type, the ratios and the
// peak resident growth of each copy run (which must not follow the file size). The backup check's sample restore
// (one 256 MiB file out of a fixture backup folder, without the metadata proof) stands beside `cp` and `sha256sum`
// of that one file, with the same `sync`.
//
// The files live next to this program (a build folder is on disk), or in $VELDMARK_BENCH_DIR.
#include "BenchFiles.h"
#include "RatioReporter.h"
#include "BenchFloors.h"
#include "engine/copies/VerifiedSampleCopy.h"
#include "engine/core/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/xattr.h>

using namespace veldmark;

namespace {

struct Set {
    const char* name;
    int count;
    qint64 size;
    // Where the sources lie below the bench folder; "sources-<name>" when empty.
    const char* folder = "";
};
constexpr Set kLarge{"large", 4, qint64(256) << 20};
constexpr Set kSmall{"small", 1000, qint64(64) << 10};
// A file of the latest snapshot of a backup, as the backup check restores it.
constexpr Set kSample{"sample", 1, qint64(256) << 20, "backup/timeshift/snapshots/2026-12-20_09-30-00/localhost/home/u"};

QString base() {
    return benchFolder() + QStringLiteral("/copy-bench");
}

// The sources of a set, made once (random bytes, one user attribute each) and kept between runs.
QStringList sources(const Set& set) {
    const QString folder = base() + QLatin1Char('/') +
                           (*set.folder ? QString::fromUtf8(set.folder) : QStringLiteral("sources-") + QString::fromLatin1(set.name));
    QStringList files;
    QDir().mkpath(folder);
    for (int i = 0; i < set.count; ++i) {
        const QString file = folder + QStringLiteral("/file-%1.bin").arg(i, 4, 10, QLatin1Char('0'));
        files.append(file);
        if (QFileInfo(file).size() == set.size) {
            continue;
        }
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            std::exit(1);
        }
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 written = 0; written < set.size; written += block.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            out.write(block.constData(), std::min<qint64>(block.size(), set.size - written));
        }
        out.close();
        ::setxattr(FileSystem::encode(file).constData(), "user.origin", "bench", 5, 0);
    }
    return files;
}

QString freshDestination() {
    const QString folder = base() + QStringLiteral("/destination");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

void run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        std::exit(1);
    }
}

void BM_VerifiedCopy(benchmark::State& state, const Set& set, bool metadata) {
    const QStringList files = sources(set);
    qint64 growth = 0;
    for (auto _ : state) {
        const QString destination = freshDestination();
        const auto start = std::chrono::steady_clock::now();
        growth = std::max(growth, peakGrowth([&] {
                              for (const QString& file : files) {
                                  VerifiedSampleCopy::restore(file, destination, metadata);
                              }
                          }));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["files"] = set.count;
    state.counters["peak_growth_MiB"] = double(growth) / double(1 << 20);
}

void BM_CopyHashSync(benchmark::State& state, const Set& set) {
    const QStringList files = sources(set);
    for (auto _ : state) {
        const QString destination = freshDestination();
        QStringList copies;
        for (const QString& file : files) {
            copies.append(destination + QLatin1Char('/') + QFileInfo(file).fileName());
        }
        const auto start = std::chrono::steady_clock::now();
        run(QStringLiteral("/usr/bin/cp"), QStringList{QStringLiteral("--preserve=mode,timestamps,xattr")} + files +
                                               QStringList{destination});
        run(QStringLiteral("/usr/bin/sha256sum"), files + copies);
        run(QStringLiteral("/usr/bin/sync"), {});
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["files"] = set.count;
}

// The floor of a durable copy per file: copy_file_range into a new file, fsync, exclusive rename, fsync of the
// folder; no hashing, no attributes, no checks.
void BM_RawSyncedCopy(benchmark::State& state, const Set& set) {
    const QStringList files = sources(set);
    for (auto _ : state) {
        const QString destination = freshDestination();
        const auto start = std::chrono::steady_clock::now();
        const FileSystem::UniqueFd folder(::open(FileSystem::encode(destination).constData(), O_RDONLY | O_DIRECTORY));
        for (const QString& file : files) {
            const FileSystem::UniqueFd from(::open(FileSystem::encode(file).constData(), O_RDONLY));
            const FileSystem::UniqueFd to(::openat(folder.get(), ".part", O_RDWR | O_CREAT | O_EXCL, 0600));
            while (::copy_file_range(from.get(), nullptr, to.get(), nullptr, size_t(64) << 20, 0) > 0) {
            }
            ::fsync(to.get());
            ::renameat2(folder.get(), ".part", folder.get(),
                        FileSystem::encode(QFileInfo(file).fileName()).constData(), RENAME_NOREPLACE);
            ::fsync(folder.get());
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["files"] = set.count;
}

} // namespace

BENCHMARK_CAPTURE(BM_VerifiedCopy, large_plain, kLarge, false)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VerifiedCopy, large_metadata, kLarge, true)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CopyHashSync, large, kLarge)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VerifiedCopy, small_plain, kSmall, false)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VerifiedCopy, small_metadata, kSmall, true)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CopyHashSync, small, kSmall)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawSyncedCopy, small, kSmall)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VerifiedCopy, sample_restore, kSample, false)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CopyHashSync, sample, kSample)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    QDir().mkpath(base());
    std::printf("files in %s (%s)\n", qPrintable(base()), fileSystemName(base()));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("4 x 256 MiB", "BM_VerifiedCopy/large_plain/iterations:3/manual_time",
                        "BM_CopyHashSync/large/iterations:3/manual_time", "verified copy / cp + sha256sum + sync (aim <= 1.3)");
    reporter.printRatio("4 x 256 MiB", "BM_VerifiedCopy/large_metadata/iterations:3/manual_time",
                        "BM_CopyHashSync/large/iterations:3/manual_time", "with metadata / cp + sha256sum + sync (aim <= 1.3)");
    reporter.printRatio("1,000 x 64 KiB", "BM_VerifiedCopy/small_plain/iterations:3/manual_time",
                        "BM_CopyHashSync/small/iterations:3/manual_time", "verified copy / cp + sha256sum + sync (aim <= 2)");
    reporter.printRatio("1,000 x 64 KiB", "BM_VerifiedCopy/small_metadata/iterations:3/manual_time",
                        "BM_CopyHashSync/small/iterations:3/manual_time", "with metadata / cp + sha256sum + sync (aim <= 2)");
    reporter.printRatio("1,000 x 64 KiB", "BM_VerifiedCopy/small_plain/iterations:3/manual_time",
                        "BM_RawSyncedCopy/small/iterations:3/manual_time", "verified copy / bare synced copy loop");
    reporter.printRatio("1 x 256 MiB from a backup", "BM_VerifiedCopy/sample_restore/iterations:5/manual_time",
                        "BM_CopyHashSync/sample/iterations:5/manual_time", "sample restore / cp + sha256sum + sync (aim <= 1.3)");
    benchmark::Shutdown();
    QDir(base() + QStringLiteral("/destination")).removeRecursively();
    return 0;
}
