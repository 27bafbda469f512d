// The two review sheets at scale, drawn offscreen: the change history sheet opened on 100,000 records (100 scan
// windows of 1,000 changed files) and one keystroke of its filter, and the duplicate results sheet opened on
// 5,000 groups with a strategy applied. Each step is timed up to its first drawn frame (the sheet grabbed at
// 900 x 640) and, in the same iteration, beside a bare loop over the same data doing the step's own work
// without widgets: folding and grouping the summaries, filtering them, or picking a copy per group and adding
// up the rest. Counters: sheet_ms, bare_ms and their ratio.
#include "app/browser/DuplicateResultsView.h"
#include "app/browser/InventoryChangesView.h"
#include "engine/archive/ArchiveJournal.h"
#include "engine/core/TextRules.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>

#include <benchmark/benchmark.h>
#include <iostream>

using namespace veldmark;

namespace {

// Times what a user waits for in two review sheets, each step up to a drawn frame, and sets a
// widget-free loop over the same data beside it. changeSource feeds the two change sheet
// benchmarks and duplicateReport the third. Each iteration times the sheet first and restarts the
// clock for the bare loop; the two totals go to setCounters, which turns them into means and a
// ratio. The application object must exist before any benchmark runs, since they create widgets.
constexpr int kWindows = 100;
constexpr int kRecordsPerWindow = 1000;
constexpr int kGroups = 5000;

const QStringList kFolders = {QStringLiteral("项目/资料"), QStringLiteral("Documents/Reports"),
                              QStringLiteral("下载"), QStringLiteral("Photos/2024/Résumé")};
// Each kind ends in a space, because the path is appended directly. Moves are missing here, as
// changeSource builds them with two paths.
const QStringList kKinds = {QStringLiteral("新增 "), QStringLiteral("更新 "), QStringLiteral("移除 ")};

InventorySource changeSource() {
    InventorySource source;
    source.directory = QStringLiteral("/home/user/工作");
    // This is the end of the last window: window 99 starts at 99 hours and lasts one more.
    source.scannedAt = Date{800000000.0 + kWindows * 3600.0};
    QList<InventoryChange> history;
    history.reserve(kWindows * kRecordsPerWindow);
    // The windows follow each other hour by hour, oldest first, while the bare loop orders them
    // newest first, so the sort there has work to do.
    for (int w = 0; w < kWindows; ++w) {
        const Date start{800000000.0 + w * 3600.0};
        const Date end{start.seconds + 3600.0};
        for (int r = 0; r < kRecordsPerWindow; ++r) {
            const QString path = kFolders[r % kFolders.size()] + QStringLiteral("/报告%1-%2.pdf").arg(w).arg(r);
            // Records 9, 19, 29 and so on are moves whose summary holds the path twice, old and
            // new, so 100 of each 1,000 summaries are longer than the others.
            if (r % 10 == 9) {
                history.append({start, end, QStringLiteral("移动 旧/") + path + QStringLiteral(" → ") + path});
            } else {
                history.append({start, end, kKinds[r % kKinds.size()] + path});
            }
        }
    }
    source.changes = history;
    return source;
}

DuplicateReport duplicateReport() {
    DuplicateReport report;
    report.groups.reserve(kGroups);
    for (int g = 0; g < kGroups; ++g) {
        DuplicateGroup group;
        // A 64-digit hexadecimal number padded with zeros: group 255 ends in "ff". Each group gets
        // an id of its own.
        group.id = QStringLiteral("%1").arg(g, 64, 16, QLatin1Char('0'));
        // Even groups have two copies and odd ones three, 12,500 entries in all. Keeping one per
        // group leaves 7,500 to be added up.
        const int members = 2 + g % 2;
        for (int m = 0; m < members; ++m) {
            FileEntry entry;
            // Copies of a group lie in different folders, so their paths differ in length. In
            // group 1 they are in Documents/Reports, 下载 and Photos/2024/Résumé, and the shortest
            // path is the second copy.
            entry.relativePath = kFolders[(g + m) % kFolders.size()] + QStringLiteral("/副本%1/文件%2.%3")
                                                                             .arg(m)
                                                                             .arg(g)
                                                                             .arg(g % 3 ? QStringLiteral("pdf")
                                                                                        : QStringLiteral("png"));
            entry.url = QStringLiteral("/home/user/工作/") + entry.relativePath;
            // All copies of a group have the same size, while their dates lie a second apart.
            entry.size = 4096 + g;
            entry.modifiedAt = Date{800000000.0 + g * 60.0 + m};
            group.entries.append(entry);
        }
        report.groups.append(group);
    }
    return report;
}

// The first frame the user sees.
void draw(QWidget& sheet) {
    // Pending layout and update events are delivered first, so the grabbed picture shows the
    // sheet's current state.
    QCoreApplication::sendPostedEvents();
    benchmark::DoNotOptimize(sheet.grab());
}

// Milliseconds with their fraction; elapsed() would cut them to whole ones, too coarse for the
// short bare loops.
double since(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

// Takes totals over all iterations, so it is called after the loop. The ratio of the totals equals
// the ratio of the means.
void setCounters(benchmark::State& state, double sheet, double bare) {
    state.counters["sheet_ms"] = sheet / double(state.iterations());
    state.counters["bare_ms"] = bare / double(state.iterations());
    state.counters["ratio"] = sheet / bare;
}

// The bare work of opening: every summary folded once, the records grouped by window, the windows ordered.
qsizetype foldAndGroup(const QList<InventoryChange>& history, const QString& needle) {
    QHash<std::pair<double, double>, QList<qsizetype>> groups;
    for (qsizetype i = 0; i < history.size(); ++i) {
        // The needle is compared with a folded summary, so it has to be folded the same way by the
        // caller. An empty needle keeps every record.
        const QString key = TextRules::containmentKey(history[i].summary);
        if (needle.isEmpty() || key.contains(needle)) {
            groups[{history[i].start.seconds, history[i].end.seconds}].append(i);
        }
    }
    QList<std::pair<double, double>> windows = groups.keys();
    // Descending order by start, then end, which puts the newest window first.
    std::sort(windows.begin(), windows.end(), std::greater<>());
    return windows.size();
}

void BM_ChangeSheetOpen(benchmark::State& state) {
    const InventorySource source = changeSource();
    double sheet = 0;
    double bare = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        {
            InventoryChangesView view(source);
            view.resize(900, 640);
            view.show();
            draw(view);
            // Read inside the block, so destroying the view is not part of sheet_ms; the clock
            // restarts only after the view is gone, which keeps it out of bare_ms too. The
            // benchmark's own time column does include it.
            sheet += since(clock);
        }
        clock.restart();
        benchmark::DoNotOptimize(foldAndGroup(*source.changes, {}));
        bare += since(clock);
    }
    state.counters["records"] = double(source.changes->size());
    setCounters(state, sheet, bare);
}
BENCHMARK(BM_ChangeSheetOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_ChangeSheetKeystroke(benchmark::State& state) {
    const InventorySource source = changeSource();
    InventoryChangesView view(source);
    view.resize(900, 640);
    view.show();
    // The sheet is built and drawn once before the loop, so an iteration measures only the change
    // of filter.
    draw(view);
    QList<QString> keys;
    for (const InventoryChange& change : *source.changes) {
        // The summaries are folded ahead of time, so the bare loop pays for folding the query,
        // matching and grouping, but not for 100,000 foldings per keystroke.
        keys.append(TextRules::containmentKey(change.summary));
    }
    // Typing one more character and taking it back: a filter matching 1 in 10 and one matching 1 in 4.
    const QStringList queries = {QStringLiteral("报告1"), QStringLiteral("résumé")};
    double sheet = 0;
    double bare = 0;
    qsizetype matched = 0;
    int step = 0;
    for (auto _ : state) {
        // The queries alternate, so no iteration sets the filter that is already there. In the
        // made data "报告1" occurs in windows 1 and 10 to 19, 11,000 records, and the Résumé folder
        // in every fourth record, 25,000.
        const QString& query = queries[step++ % queries.size()];
        QElapsedTimer clock;
        clock.start();
        view.setQuery(query);
        draw(view);
        sheet += since(clock);
        // Asked between the two timings, so counting the matches is charged to neither.
        matched += view.matchCount();
        clock.restart();
        const QString needle = TextRules::containmentKey(query);
        QHash<std::pair<double, double>, QList<qsizetype>> groups;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (keys[i].contains(needle)) {
                groups[{(*source.changes)[i].start.seconds, (*source.changes)[i].end.seconds}].append(i);
            }
        }
        benchmark::DoNotOptimize(groups);
        bare += since(clock);
    }
    state.counters["matched"] = double(matched) / double(state.iterations());
    setCounters(state, sheet, bare);
}
// An even number of iterations gives both queries twenty turns, so the averages weigh them
// equally.
BENCHMARK(BM_ChangeSheetKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

void BM_DuplicateSheetStrategy(benchmark::State& state) {
    const DuplicateReport duplicates = duplicateReport();
    double sheet = 0;
    double bare = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        {
            // Both callbacks do nothing, so the run cannot act on any file through them.
            DuplicateResultsView view(duplicates, {}, [](const QList<FileEntry>&) {}, [](const QList<FileEntry>&) {});
            view.resize(900, 640);
            view.show();
            // Applied before the drawing, so the timed frame already shows the chosen copies.
            view.apply(DuplicateResultsView::Strategy::shortestPath);
            draw(view);
            sheet += since(clock);
        }
        clock.restart();
        // The bare loop: the shortest member of each group, the others counted, sized and sorted for archiving.
        qint64 bytes = 0;
        qsizetype documents = 0;
        for (const DuplicateGroup& group : duplicates.groups) {
            qsizetype best = 0;
            qsizetype bestLength = TextRules::graphemeCount(group.entries[0].relativePath);
            for (qsizetype i = 1; i < group.entries.size(); ++i) {
                // Only a strictly shorter path replaces the best one, so the first of equally long
                // paths is kept. Length is counted in graphemes, so a character built from several
                // code units counts once.
                if (const qsizetype length = TextRules::graphemeCount(group.entries[i].relativePath); length < bestLength) {
                    best = i;
                    bestLength = length;
                }
            }
            for (qsizetype i = 0; i < group.entries.size(); ++i) {
                if (i != best) {
                    // An entry without a known size adds 0 instead of stopping the sum.
                    bytes += group.entries[i].size.value_or(0);
                    documents += ArchiveJournal::isDocument(group.entries[i]) ? 1 : 0;
                }
            }
        }
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(documents);
        bare += since(clock);
    }
    state.counters["groups"] = double(duplicates.groups.size());
    setCounters(state, sheet, bare);
}
BENCHMARK(BM_DuplicateSheetStrategy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    // Set before the application is created, when Qt chooses its platform. Unlike a default, it
    // replaces whatever the environment holds, so no run opens a window on screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The aims are printed for the reader to compare with sheet_ms; no run fails for missing them.
    std::cout << "aims: change sheet open < 200 ms, one keystroke < 50 ms, duplicate sheet with a strategy < 200 ms\n";
    benchmark::Shutdown();
    return 0;
}
