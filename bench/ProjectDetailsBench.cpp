// The project workbench's details list for a project of 100,000 indexed files: building its list model (the
// sections, the categories, the code folders) beside sorting the same paths into the three categories in a plain
// loop. The files are records in memory, as the sheet receives them. Aim: at most 150 ms per build.
#include "app/browser/SheetParts.h"
#include "app/development/DevelopmentView.h"
#include "app/development/ProjectDetailsView.h"
#include "app/shell/Application.h"
#include "RatioReporter.h"

#include <QApplication>
#include <QSet>

#include <benchmark/benchmark.h>

using namespace veldmark;

namespace {

// Measures how long the details list takes to sort a large project's files, alone and up to a
// drawn frame, with a plain sorting loop as the baseline. The three benchmarks read the same list
// from files(), which is built once and which main calls before any run so that none pays for it.
// The two model benchmarks also take the made record from project(). main sets the Qt platform,
// then creates the application the widgets need, and prints the build's ratio to the plain loop.
constexpr int kFiles = 100000;
const QString kProject = QStringLiteral("/home/ann/code/web-app");

// Files in 1,000 folders of a few levels, of every kind the list sorts (and some it does not know).
const QList<FileEntry>& files() {
    static const QList<FileEntry> entries = [] {
        // "PY" is in capitals so that sorting has to ignore case, and the empty entry gives names
        // with no dot at all.
        static const char* const extensions[] = {"ts", "tsx", "js", "md", "json", "png", "PY", "txt", "", "svg", "rs", "lock"};
        QList<FileEntry> made;
        made.reserve(kFiles);
        for (int i = 0; i < kFiles; ++i) {
            FileEntry entry;
            // File 12345 becomes packages/p045/src/part5/file012345.svg: 12345 % 100 is 45, % 10
            // is 5, and % 12 is 9, the place of "svg".
            const QString folder = QStringLiteral("packages/p%1/src/part%2").arg(i % 100, 3, 10, QLatin1Char('0')).arg(i % 10);
            const char* extension = extensions[i % 12];
            entry.relativePath = QStringLiteral("%1/file%2%3%4")
                                     .arg(folder)
                                     .arg(i, 6, 10, QLatin1Char('0'))
                                     .arg(*extension ? QStringLiteral(".") : QString())
                                     .arg(QString::fromLatin1(extension));
            entry.url = kProject + QLatin1Char('/') + entry.relativePath;
            made.append(entry);
        }
        return made;
    }();
    return entries;
}

// The record is filled in by hand, so the benchmarks need no inspection of a real folder before
// they start.
DevelopmentProject project() {
    DevelopmentProject project;
    project.directory = kProject;
    project.manifests = {kProject + QStringLiteral("/package.json")};
    project.locks = {kProject + QStringLiteral("/package-lock.json")};
    project.usage = {ProjectUsage{kProject + QStringLiteral("/node_modules"), 512'000'000, 480'000'000, 12, false}};
    return project;
}

// One model serves all iterations, so each setContent replaces the content of the one before.
// Building the Content value is part of the measured time, but the file list is an implicitly
// shared QList, so passing it on does not copy 100,000 entries.
void BM_BuildDetails(benchmark::State& state) {
    ProjectDetailsModel model;
    const DevelopmentProject inspected = project();
    for (auto _ : state) {
        model.setContent(ProjectDetailsModel::Content{inspected, std::nullopt, std::nullopt, std::nullopt, files(),
                                                      {QStringLiteral("node_modules")}});
        benchmark::DoNotOptimize(model.rowCount());
    }
    // Guards the figure: a model that had sorted nothing into the source category would look fast,
    // so the run is marked as failed.
    if (model.categoryCount(ProjectDetails::Category::source) == 0) {
        state.SkipWithError("no source file sorted");
    }
}
BENCHMARK(BM_BuildDetails)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same built into the shown list, up to its first frame (the rest of the layout follows in batches).
void BM_ShowDetails(benchmark::State& state) {
    DevelopmentView view(DevelopmentView::Inputs{});
    ProjectDetailsView details(view);
    // The list alone, on screen, with its model and delegate.
    SheetListView* list = details.list();
    // Without a parent the list becomes a window of its own, and setParent hides it, so it has to
    // be shown again. The rest of the details view then takes no part in the timing.
    list->setParent(nullptr);
    list->resize(700, 480);
    list->show();
    ProjectDetailsModel* model = details.model();
    const DevelopmentProject inspected = project();
    for (auto _ : state) {
        model->setContent(ProjectDetailsModel::Content{inspected, std::nullopt, std::nullopt, std::nullopt, files(),
                                                       {QStringLiteral("node_modules")}});
        // repaint draws at once instead of waiting for the event loop. The two calls after it
        // deliver what setContent and the drawing have posted, so that work counts in the same
        // iteration.
        list->repaint();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Puts the list back under its view before both are destroyed, so the parent relation is as it
    // was found.
    list->setParent(&details);
}
BENCHMARK(BM_ShowDetails)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PlainCategories(benchmark::State& state) {
    const QSet<QString> documents{QStringLiteral("md"),   QStringLiteral("txt"),  QStringLiteral("pdf"),
                                  QStringLiteral("docx"), QStringLiteral("xlsx"), QStringLiteral("pptx"),
                                  QStringLiteral("rtf"),  QStringLiteral("rst"),  QStringLiteral("adoc")};
    const QSet<QString> sources{QStringLiteral("js"), QStringLiteral("ts"), QStringLiteral("tsx"), QStringLiteral("py"),
                                QStringLiteral("rs"), QStringLiteral("go"), QStringLiteral("c"),   QStringLiteral("h")};
    for (auto _ : state) {
        QStringList sorted[3];
        for (const FileEntry& entry : files()) {
            // A dot counts only after the last slash, so one in a folder name is no extension. A
            // name without a dot gives -1, an empty extension and the third list.
            const qsizetype dot = entry.url.lastIndexOf(QLatin1Char('.'));
            const QString extension = dot > entry.url.lastIndexOf(QLatin1Char('/')) ? entry.url.mid(dot + 1).toLower()
                                                                                      : QString();
            // Of the 100,000 files, 16,667 go to the documents (md, txt), 41,668 to the sources
            // (ts, tsx, js, py, rs) and 41,665 to the rest.
            sorted[documents.contains(extension) ? 0 : sources.contains(extension) ? 1 : 2].append(entry.url);
        }
        benchmark::DoNotOptimize(sorted[1].size());
    }
}
BENCHMARK(BM_PlainCategories)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // Qt reads this variable when the application is created, so it is set first. A platform
    // chosen by the caller is kept; only an unset or empty one becomes offscreen.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    prepareApplication(app);
    benchmark::Initialize(&argc, argv);
    files();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered runs, including the "/min_time:2.000" that MinTime(2.0)
    // adds.
    reporter.printRatio("details of 100,000 files", "BM_BuildDetails/min_time:2.000", "BM_PlainCategories/min_time:2.000",
                        "list model / plain category loop (aim: the build under 150 ms)");
    benchmark::Shutdown();
    return 0;
}
