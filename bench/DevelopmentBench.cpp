// The development sheet's tool browser over 10,000 global npm packages: one keystroke in its search field, the
// refilter of the listed tools and the repaint of what changed, beside a bare QListView over a QStringListModel
// refiltered by a substring test. Offscreen; the packages are real folders scanned as the sheet scans them
// (made once in the bench data folder). Aim: at most 8 ms per keystroke.
#include "app/development/DevelopmentView.h"
#include "app/development/ToolBrowser.h"
#include "app/kit/InventorySearchField.h"
#include "app/shell/Application.h"
#include "BenchFiles.h"
#include "RatioReporter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <iostream>

using namespace veldmark;

namespace {

// Replays one cycle of search texts against the full development sheet and against a bare list
// view, and times each keystroke up to the finished repaint. The sheet scans package folders that
// machineHome() keeps on disk, whereas the bare list filters the same names from memory. Both
// benchmarks call settle() before reading the clock, so deferred painting counts. main redirects
// the home and configuration folders before it constructs the application, then creates the
// packages before any benchmark runs.
constexpr int kTools = 10000;

// Padding to five digits gives 42 the name package-00042. With 10,000 tools each number starts
// with 0, so "package-0" matches all of them, "package-01" 1,000 and "package-012" 100.
QString packageName(int i) {
    return QStringLiteral("package-%1").arg(i, 5, 10, QLatin1Char('0'));
}

// A home whose ~/.npm-global holds the packages, made once.
QString machineHome() {
    static const QString home = [] {
        const QString path = benchFolder() + QStringLiteral("/development-machine");
        const QString modules = path + QStringLiteral("/.npm-global/lib/node_modules");
        // Only the number of folders decides on reuse. An interrupted run leaves too few and is
        // rebuilt from nothing, but a change to the written content alone does not renew an
        // existing folder.
        if (QDir(modules).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() != kTools) {
            QDir(path).removeRecursively();
            for (int i = 0; i < kTools; ++i) {
                benchWrite(modules + QLatin1Char('/') + packageName(i) + QStringLiteral("/package.json"),
                               QStringLiteral(R"({"name":"%1","version":"1.%2.0"})").arg(packageName(i)).arg(i % 40).toUtf8());
            }
        }
        return path;
    }();
    return home;
}

// The texts typed, one keystroke each: narrowing and widening again.
const QStringList& keystrokes() {
    // The last text is empty and lists everything again, so the cycle can restart at "p".
    static const QStringList texts{QStringLiteral("p"), QStringLiteral("pa"), QStringLiteral("package-0"),
                                   QStringLiteral("package-01"), QStringLiteral("package-012"),
                                   QStringLiteral("package-01"), QStringLiteral("package-0"), QString()};
    return texts;
}

// Delivers the pending repaint requests first, then the remaining events. Without this the
// painting would happen after the clock was read.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
}

void BM_SheetKeystroke(benchmark::State& state) {
    DevelopmentView::Inputs inputs;
    inputs.machine.home = machineHome();
    // A path that is not created here, so the scan finds no system tools to add to the packages.
    inputs.machine.systemRoot = machineHome() + QStringLiteral("/no-system");
    inputs.machine.environment = QProcessEnvironment();
    DevelopmentView view(std::move(inputs));
    view.resize(1000, 640);
    view.show();
    QElapsedTimer waited;
    waited.start();
    // Events are processed during the wait, for at most two minutes. The check after the loop
    // tells a finished scan from an expired wait.
    while (view.isWorking() && waited.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (view.isWorking()) {
        state.SkipWithError("the scan did not end");
        return;
    }
    view.showSection(WorkspaceSection::packages);
    // A shorter list would make the keystrokes look faster than they are, so a wrong count voids
    // the benchmark.
    if (DevelopmentRules::listedTools(view.state()).size() != kTools) {
        state.SkipWithError("the sheet does not list every package");
        return;
    }
    // Gets the first painting of the full list done before the clock starts.
    settle();
    QLineEdit* edit = view.browser()->searchField()->findChild<QLineEdit*>();
    qsizetype next = 0;
    for (auto _ : state) {
        const QString text = keystrokes().at(next++ % keystrokes().size());
        QElapsedTimer clock;
        clock.start();
        edit->setText(text);
        // QLineEdit::setText() does not emit textEdited, so the field's own signal is raised by
        // hand as typing would.
        emit view.browser()->searchField()->textEdited(text);
        settle();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    view.close();
    // Lets background tasks end here, so they do not run into the next benchmark.
    QThreadPool::globalInstance()->waitForDone();
}
BENCHMARK(BM_SheetKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareListKeystroke(benchmark::State& state) {
    QStringList names;
    for (int i = 0; i < kTools; ++i) {
        names.append(packageName(i));
    }
    QStringListModel model;
    QListView list;
    // Spares the view from measuring each of the 10,000 rows.
    list.setUniformItemSizes(true);
    list.setModel(&model);
    list.resize(285, 480);
    list.show();
    qsizetype next = 0;
    for (auto _ : state) {
        const QString text = keystrokes().at(next++ % keystrokes().size());
        QElapsedTimer clock;
        clock.start();
        QStringList shown;
        for (const QString& name : std::as_const(names)) {
            if (name.contains(text, Qt::CaseInsensitive)) {
                shown.append(name);
            }
        }
        model.setStringList(shown);
        // Requests a repaint even when the filter yields the same rows, as from "p" to "pa".
        list.viewport()->update();
        settle();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_BareListKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which reads the platform when constructed. A platform chosen by
    // the caller is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
    QApplication app(argc, argv);
    prepareApplication(app);
    benchmark::Initialize(&argc, argv);
    machineHome();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must repeat the registered options: MinTime(2.0) appears as "min_time:2.000".
    reporter.printRatio("one keystroke over 10,000 tools", "BM_SheetKeystroke/min_time:2.000/manual_time",
                        "BM_BareListKeystroke/min_time:2.000/manual_time",
                        "sheet / bare QListView (aim: the sheet under 8 ms)");
    benchmark::Shutdown();
    return 0;
}
