// The collections window's catalogue over generated records in two folder sources, with 50 hand-made and 5
// smart collections, beside a plain pass that builds only the file map and the version families, and beside
// the plain build (one pass per collection and rule, every record copied), whose catalogue it must equal; then
// the build again after one level of 1,000 files was read again. Aims: the build at most 2x the plain pass and
// 1.5 s at 1,000,000 records; after a level changed, 20 ms.
#include "engine/archive/ArchiveJournal.h"
#include "engine/library/LibraryCatalog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include "RatioReporter.h"
#include "ReferenceCatalog.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <optional>
#include <random>

using namespace veldmark;

namespace {

constexpr int kHandMade = 50;
const Date kNow = Date::fromUnix(1798000000.0); // late December 2026

// Names a user's folders hold: numbered reports, versions of one document, camera pictures, installers.
QString fileName(int i, std::mt19937_64& random) {
    static const char* const kStems[] = {"周报",    "方案",      "会议纪要", "合同",   "IMG_",
                                         "report",  "Budget",    "发票",     "照片",   "setup",
                                         "设计稿",  "readme",    "数据",     "截图",   "notes"};
    static const char* const kExtensions[] = {"pdf", "docx", "txt", "png", "jpg", "mov", "xlsx", "zip", "md", "dmg"};
    const QString stem = QString::fromUtf8(kStems[random() % 15]);
    const QString extension = QString::fromLatin1(kExtensions[random() % 10]);
    switch (i % 4) {
    case 0:
        return QStringLiteral("%1-%2.%3").arg(stem).arg(i % 997).arg(extension);
    case 1:
        return QStringLiteral("%1_v%2.%3").arg(stem).arg(i % 5).arg(extension);
    case 2:
        return QStringLiteral("%1 %2.%3").arg(stem).arg(i).arg(extension);
    default:
        return QStringLiteral("%1%2（%3）.%4").arg(stem).arg(i % 331).arg(i % 3).arg(extension);
    }
}

InventorySource makeSource(int first, int count, const QString& folder, std::mt19937_64& random) {
    InventorySource source;
    source.id = QUuid::createUuid();
    source.directory = folder;
    QList<FileEntry> records;
    records.reserve(count);
    QSet<QString> paths; // distinct, as a scan gives them
    for (int i = first; i < first + count; ++i) {
        FileEntry entry;
        entry.relativePath = QStringLiteral("dir%1/sub%2/").arg(i % 10).arg(i % 100) + fileName(i, random);
        if (paths.contains(entry.relativePath))
            continue;
        paths.insert(entry.relativePath);
        entry.url = folder + QLatin1Char('/') + entry.relativePath;
        entry.size = qint64(random() % 2'000'000'000);
        if (random() % 20 != 0) {
            entry.modifiedAt = kNow.addingSeconds(-double(random() % (3 * 365 * 86400)));
        }
        records.append(entry);
    }
    source.snapshot = FileInventory(records);
    // A few named collections inside the folder.
    QMap<QString, QSet<QString>> collections;
    for (int c = 0; c < 5; ++c) {
        QSet<QString>& paths = collections[QStringLiteral("目录合集%1").arg(c)];
        for (qsizetype k = c; k < records.size(); k += 97) {
            paths.insert(records.at(k).relativePath);
        }
    }
    source.collections = collections;
    return source;
}

struct Inputs {
    QList<InventorySource> sources;
    QList<LibraryAlbum> albums;
};

// Made once per size; the larger one stays in memory only while its runs last.
const Inputs& inputs(int entries) {
    static std::optional<Inputs> made;
    static int madeFor = 0;
    if (!made || madeFor != entries) {
        made.reset();
        std::mt19937_64 random(42);
        Inputs in;
        in.sources << makeSource(0, entries / 2, QStringLiteral("/home/u/Documents"), random);
        in.sources << makeSource(entries / 2, entries / 2, QStringLiteral("/home/u/Desktop"), random);
        // Hand-made collections of 200 members each, half of them named after a word the file names hold.
        static const char* const kNames[] = {"周报", "方案", "合同", "发票", "照片"};
        for (int a = 0; a < kHandMade; ++a) {
            QSet<LibraryReference> members;
            const InventorySource& source = in.sources.at(a % 2);
            for (int k = 0; k < 200; ++k) {
                const FileEntry& entry =
                    source.snapshot->entries().at((a * 977 + k * 131) % source.snapshot->entries().size());
                members.insert(LibraryReference{source.id, entry.relativePath});
            }
            const QString name = a % 2 == 0 ? QString::fromUtf8(kNames[a % 5]) + QString::number(a)
                                            : QStringLiteral("项目 %1").arg(a);
            in.albums << LibraryAlbum::make(name, members);
        }
        for (const char* phrase : {"近一周", "本月表格", "大文件", "安装包", "近30天的PDF"}) {
            in.albums << LibraryAlbum::make(QString::fromUtf8(phrase), {}, LibraryRule::parse(QString::fromUtf8(phrase)));
        }
        made = std::move(in);
        madeFor = entries;
    }
    return *made;
}

LibraryCatalog buildOver(const QList<InventorySource>& sources, const QList<LibraryAlbum>& albums,
                         LibraryCatalog::Memory* memory = nullptr, Date now = kNow) {
    return LibraryCatalog::build(sources, {}, albums, CancellationToken::none(), [now] { return now; }, {}, memory);
}

// The first build of a snapshot, as the window's first one: nothing is kept with its levels yet, and the build
// is handed an empty memory. The snapshot copies made for it (with the clock stopped) go with the catalogue
// after the clock stops again; "dropped_ms" says how long that took.
void BM_Build(benchmark::State& state) {
    const int entries = int(state.range(0));
    const Inputs& in = inputs(entries);
    qsizetype suggestions = 0;
    double dropped = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<InventorySource> fresh = in.sources;
        for (InventorySource& source : fresh)
            source.snapshot = FileInventory(source.snapshot->entries().toList());
        auto memory = std::make_unique<LibraryCatalog::Memory>();
        state.ResumeTiming();
        auto catalog = std::make_unique<LibraryCatalog>(buildOver(fresh, in.albums, memory.get()));
        suggestions = catalog->review.size();
        benchmark::DoNotOptimize(catalog->files.size());
        state.PauseTiming();
        QElapsedTimer drop;
        drop.start();
        catalog.reset();
        memory.reset();
        fresh.clear();
        dropped += double(drop.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
    }
    state.counters["groups"] = double(in.albums.size() + 10);
    state.counters["suggestions"] = double(suggestions);
    state.counters["dropped_ms"] = dropped / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * entries);
}

// Today's build of the same catalogue, once, which the indexed one must equal.
void BM_PlainBuild(benchmark::State& state) {
    const int entries = int(state.range(0));
    const Inputs& in = inputs(entries);
    for (auto _ : state) {
        const test::ReferenceCatalog plain =
            test::ReferenceCatalog::build(in.sources, {}, in.albums, [] { return kNow; });
        state.PauseTiming();
        const LibraryCatalog built = buildOver(in.sources, in.albums);
        const bool same = built.groups == plain.groups && built.review == plain.review &&
                          built.files.size() == plain.files.size();
        if (!same)
            state.SkipWithError("the indexed catalogue differs from the plain one");
        state.counters["equal"] = same ? 1 : 0;
        state.ResumeTiming();
    }
}

// The build after one level of 1,000 files was read again, the rest of the snapshot as the last build saw it
// and with what the last build kept, as the window's builds follow each other. The second figure is how many
// seconds the clock moves from build to build (the window reads it for each build; 0 holds it still).
void BM_LevelChanged(benchmark::State& state) {
    const int entries = int(state.range(0));
    const Inputs& in = inputs(entries);
    QList<InventorySource> sources = in.sources;
    LibraryCatalog::Memory memory;
    buildOver(sources, in.albums, &memory); // the levels are read once
    std::mt19937_64 random(7);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<FileEntry> files;
        QSet<QString> paths;
        for (int i = 0; files.size() < 1000; ++i) {
            FileEntry entry;
            entry.relativePath = QStringLiteral("dir3/sub33/") + fileName(round * 1000 + i, random);
            if (paths.contains(entry.relativePath))
                continue;
            paths.insert(entry.relativePath);
            entry.url = sources.at(0).directory + QLatin1Char('/') + entry.relativePath;
            entry.size = qint64(random() % 2'000'000'000);
            entry.modifiedAt = kNow.addingSeconds(-double(random() % (3 * 365 * 86400)));
            files << entry;
        }
        ++round;
        sources[0].snapshot =
            sources.at(0).snapshot->replacingLevel(QStringLiteral("dir3/sub33"), files, {}, {}, CancellationToken::none());
        state.ResumeTiming();
        const Date now = kNow.addingSeconds(double(state.range(1) * round));
        const LibraryCatalog catalog = buildOver(sources, in.albums, &memory, now);
        benchmark::DoNotOptimize(catalog.review.size());
    }
    state.SetItemsProcessed(state.iterations() * entries);
}

// The plain pass: every record into the file map and the documents into their version families.
void BM_FileAndFamilyMaps(benchmark::State& state) {
    const int entries = int(state.range(0));
    const Inputs& in = inputs(entries);
    for (auto _ : state) {
        QHash<LibraryReference, FileEntry> files;
        QHash<QString, QList<LibraryReference>> families;
        for (const InventorySource& source : in.sources) {
            for (const FileEntry& entry : source.snapshot->entries()) {
                const LibraryReference reference{source.id, entry.relativePath};
                files.insert(reference, entry);
                if (ArchiveJournal::isDocument(entry)) {
                    const QString family = versionFamily(entry);
                    if (!family.isEmpty())
                        families[family] << reference;
                }
            }
        }
        benchmark::DoNotOptimize(files.size() + families.size());
    }
    state.SetItemsProcessed(state.iterations() * entries);
}

// Each size's two runs stand together, so its records are made once.
BENCHMARK(BM_Build)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FileAndFamilyMaps)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PlainBuild)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LevelChanged)->Args({100000, 0})->Args({100000, 60})->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Build)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileAndFamilyMaps)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainBuild)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LevelChanged)->Args({1000000, 0})->Args({1000000, 60})->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("catalogue, 100,000 records, 55 collections", "BM_Build/100000/iterations:10",
                        "BM_FileAndFamilyMaps/100000/iterations:10", "build / file and family maps");
    reporter.printRatio("catalogue, 100,000 records, against the plain build", "BM_Build/100000/iterations:10",
                        "BM_PlainBuild/100000/iterations:2", "build / plain build");
    reporter.printRatio("catalogue, 1,000,000 records, 55 collections", "BM_Build/1000000/iterations:3",
                        "BM_FileAndFamilyMaps/1000000/iterations:3", "build / file and family maps");
    reporter.printRatio("catalogue, 1,000,000 records, against the plain build", "BM_Build/1000000/iterations:3",
                        "BM_PlainBuild/1000000/iterations:1", "build / plain build");
    benchmark::Shutdown();
    return 0;
}
