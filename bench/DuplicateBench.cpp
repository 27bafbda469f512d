// Duplicate finder on a generated tree of many same-size files with some duplicates, beside `jdupes -r`
// on the same tree when it is installed; prints both times and their ratio.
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

void BM_Jdupes(benchmark::State& state) {
    const QString jdupes = QStandardPaths::findExecutable(QStringLiteral("jdupes"));
    if (jdupes.isEmpty()) {
        state.SkipWithError("jdupes is not installed");
        return;
    }
    Tree& t = tree();
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        const auto start = std::chrono::steady_clock::now();
        process.start(jdupes, {QStringLiteral("-r"), QStringLiteral("-q"), t.root});
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
            state.SkipWithError("jdupes failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

} // namespace

BENCHMARK(BM_DuplicateFinder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jdupes)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("duplicates of the generated tree", "BM_DuplicateFinder", "BM_Jdupes/manual_time",
                        "DuplicateFinder::find / jdupes -r");
    benchmark::Shutdown();
    return 0;
}
