// Batch rename: a rule's new names for 10,000 files (budget 20 ms), and planning a rename of 10,000 scanned
// files of 16 KiB beside a loop that lstats, opens, reads and hashes the same files (aim <= 3x).
//
// The tree lives next to this program (a build folder is on disk), or in $VELDMARK_BENCH_DIR.
#include "BenchFiles.h"
#include "RatioReporter.h"
#include "engine/archive/ArchiveJournal.h"
#include "engine/archive/RenameRule.h"
#include "engine/core/FileSystem.h"
#include "engine/inventory/FileScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>


using namespace veldmark;

namespace {

// Times the naming rule alone on made-up records, then planning a rename of real files beside a
// loop that does the unavoidable reading. BM_Destination needs no disk and runs two rules, picked
// by its argument. The other two share tree(), which writes and scans the files on its first call
// and keeps them until the program ends, so both work on the same entries. main prints the ratio
// of planning to the loop when both have run.
constexpr int kFiles = 10000;
constexpr int kFolders = 100;
// Must stay a multiple of 4, since the content is filled in 32-bit words. 10,000 files of 16,384
// bytes come to 163,840,000 bytes.
constexpr qint64 kFileSize = 16 * 1024;

// Sets prefix, suffix, replacement, number, date and tidying together. "draft" occurs in one of
// the five stems, so the replacement finds its text in one name out of five.
RenameRule everyOption() {
    RenameRule rule;
    rule.prefix = QStringLiteral("项目-");
    rule.suffix = QStringLiteral("_定稿");
    rule.find = QStringLiteral("draft");
    rule.replacement = QStringLiteral("final");
    rule.numbered = true;
    rule.datePrefix = true;
    rule.tidy = true;
    return rule;
}

// Names as users have them: words, underscores, runs of spaces, Chinese, mixed extensions.
QList<FileEntry> generatedNames() {
    QList<FileEntry> entries;
    const char* stems[] = {"会议纪要 draft", "IMG_2024__0315", "report  final  v2", "报价单_客户A", "photo"};
    const char* extensions[] = {"jpg", "pdf", "docx", "txt", "MOV"};
    for (int i = 0; i < kFiles; ++i) {
        FileEntry entry;
        // Dividing by five before choosing the extension pairs each stem with each extension over
        // 25 files. File 7 becomes "f7/report  final  v2 7.pdf": stem 7 % 5 = 2, extension 7 / 5 =
        // 1.
        entry.relativePath = QStringLiteral("f%1/%2 %3.%4")
                                 .arg(i % kFolders)
                                 .arg(QString::fromUtf8(stems[i % 5]))
                                 .arg(i)
                                 .arg(QString::fromLatin1(extensions[(i / 5) % 5]));
        entry.url = QStringLiteral("/scan/") + entry.relativePath;
        // The files lie an hour apart, so the day changes every 24 files and the date prefix is
        // not the same for the whole list.
        entry.modifiedAt = Date{730000000.0 + i * 3600.0};
        entries.append(entry);
    }
    return entries;
}

// dir owns the folder on disk and removes it when destroyed, so root and the paths in entries are
// good only as long as it lives.
struct Tree {
    std::unique_ptr<QTemporaryDir> dir;
    QString root;
    QList<FileEntry> entries;
};

Tree& tree() {
    // Destroyed at exit, so the 160 MB tree goes with the program.
    static const std::unique_ptr<Tree> made = [] {
        auto t = std::make_unique<Tree>();
        t->dir = std::make_unique<QTemporaryDir>(benchFolder() + QStringLiteral("/rename-bench-XXXXXX"));
        if (!t->dir->isValid()) {
            std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(benchFolder()));
            std::exit(1);
        }
        // The path is resolved first, so the scan and the later reads use a root without symbolic
        // links.
        t->root = FileSystem::realPath(t->dir->path());
        // The fixed seed gives the same bytes on each run. The generator goes on from file to
        // file, so the files do not repeat one content.
        QRandomGenerator random(11);
        QByteArray content(kFileSize, Qt::Uninitialized);
        for (int f = 0; f < kFolders; ++f) {
            QDir().mkpath(t->root + QStringLiteral("/f%1").arg(f));
        }
        for (int i = 0; i < kFiles; ++i) {
            random.fillRange(reinterpret_cast<quint32*>(content.data()), kFileSize / 4);
            QFile file(t->root + QStringLiteral("/f%1/file %2.txt").arg(i % kFolders).arg(i));
            // A short write ends the program, because smaller files would make both timings look
            // better than they are.
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != kFileSize) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
                std::exit(1);
            }
        }
        // Scans the root level, then each folder, handing every call the snapshot of the one
        // before. The entries are taken from the last snapshot, after all 100 folders have been
        // through.
        std::optional<FileInventory> snapshot = FileScanner::scanLevel(t->root, QString(), std::nullopt);
        for (int f = 0; f < kFolders; ++f) {
            snapshot = FileScanner::scanLevel(t->root, QStringLiteral("f%1").arg(f), snapshot);
        }
        t->entries = snapshot->entries().toList();
        return t;
    }();
    return *made;
}

// With keepName off, the old name is left out and the new one rests on the prefix and the number.
RenameRule prefixAndNumber() {
    RenameRule rule;
    rule.prefix = QStringLiteral("IMG_");
    rule.keepName = false;
    rule.numbered = true;
    return rule;
}

void BM_Destination(benchmark::State& state) {
    const QList<FileEntry> entries = generatedNames();
    const RenameRule rule = state.range(0) ? everyOption() : prefixAndNumber();
    state.SetLabel(state.range(0) ? "every option" : "prefix and number");
    for (auto _ : state) {
        qsizetype length = 0;
        // The position goes in beside the entry because both rules number their files. Adding up
        // the lengths keeps each computed name in use.
        for (qsizetype i = 0; i < entries.size(); ++i) {
            length += rule.destination(entries[i], i).size();
        }
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_PreviewRename(benchmark::State& state) {
    Tree& t = tree();
    // The journal gets a path inside the temporary folder, so whatever it may write goes away with
    // the tree. The entries were scanned before this, so it is not among them.
    const ArchiveJournal journal(t.dir->path() + QStringLiteral("/journal"));
    RenameRule rule;
    rule.prefix = QStringLiteral("new-");
    qsizetype selected = 0;
    for (auto _ : state) {
        const ArchiveBatch batch = journal.previewRename(t.root, t.entries, rule);
        selected = 0;
        for (const ArchiveBatch::Item& item : batch.items) {
            selected += item.selected;
        }
        benchmark::DoNotOptimize(selected);
    }
    // A plan that leaves files out would be quicker, so anything but 10,000 selected items marks
    // the run as failed.
    if (selected != kFiles) {
        state.SkipWithError("not every file was planned");
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// What planning cannot do without: look at each file, then read and hash it.
void BM_StatReadHashLoop(benchmark::State& state) {
    Tree& t = tree();
    // One buffer of 256 KiB, larger than any file here, serves all the files, so allocating it
    // stays out of the timing.
    std::vector<unsigned char> buffer(262144);
    for (auto _ : state) {
        // as_const keeps the loop from detaching the shared list, which would copy it.
        for (const FileEntry& entry : std::as_const(t.entries)) {
            const QByteArray path = FileSystem::encode(entry.url);
            struct stat st {};
            ::lstat(path.constData(), &st);
            benchmark::DoNotOptimize(hashFile(path, buffer));
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

} // namespace

BENCHMARK(BM_Destination)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewRename)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatReadHashLoop)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // No minimum time is set on these runs, so their names carry no suffix here.
    reporter.printRatio("10000 scanned files of 16 KiB", "BM_PreviewRename", "BM_StatReadHashLoop",
                        "previewRename / lstat-open-read-hash loop (aim <= 3)");
    benchmark::Shutdown();
    return 0;
}
