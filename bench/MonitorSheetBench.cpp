// The system monitor sheet's tick on the main thread: one pass taken in (the state, every reading shown, one
// reset of the application list whose order changes at every tick) and the sheet repainted, at 50 and at 1,000
// applications, beside a repaint of the same sheet with nothing changed. Offscreen; the readings are made in
// memory, so the readers' own cost (MonitorBench) is not part of it. Aim: under 8 ms per tick at 1,000.
#include "app/model/ModelClock.h"
#include "app/monitor/MemoryUsageView.h"
#include "app/shell/Application.h"
#include "platform/RunningApplications.h"
#include "RatioReporter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

using namespace veldmark;

namespace {

constexpr quint64 kMiB = 1024 * 1024;

// The pause never ends: the benchmark hands the sheet its passes itself.
class StoppedClock final : public ModelClock {
public:
    Date now() const override { return Date::now(); }
    // The callback is dropped without being run, so no pass scheduled through this clock can land
    // between the timed ones.
    void after(double, QObject*, std::function<void()>) override {}
};

// No session: the sheet's own first pass finds nobody.
class NoApplications final : public RunningApplications {
public:
    QList<RunningApplication> runningApplications() override { return {}; }
    bool isTerminated(const RunningApplication&) override { return false; }
    QuitRequest terminate(const RunningApplication&) override { return QuitRequest::notSent; }
};

// Each reader returns a constant or an empty value, so a pass made through them touches no system
// file and gives the same readings on each machine.
MonitorPass::Readers stillReaders() {
    MonitorPass::Readers readers;
    readers.memory = [] { return MemoryUsage{16ull << 30, 8ull << 30, 0}; };
    readers.disk = [] { return SystemDiskUsage{500'000'000'000, 200'000'000'000}; };
    readers.sensors = [] { return HardwareSensors{50, QList<double>{1500}}; };
    readers.network = [] { return NetworkCounters{}; };
    readers.processor = [] { return CPUUsage{}; };
    readers.footprints = [](const QList<qint32>&, const CancellationToken&) { return QHash<qint32, quint64>{}; };
    return readers;
}

// Builds the same list for a given count. Names are padded to four digits ("应用 0007"), and icons
// cycle through four values, the first being no icon at all.
QList<RunningApplication> applications(int count) {
    static const QString icons[] = {QString(), QStringLiteral("internet-web-browser"),
                                    QStringLiteral("utilities-terminal"), QStringLiteral("system-file-manager")};
    QList<RunningApplication> listed;
    for (int i = 0; i < count; ++i) {
        RunningApplication application;
        // The identifiers must stay distinct: `pass` keys the footprints by them, and a duplicate
        // would overwrite another application's entry.
        application.processIdentifier = 10000 + i;
        application.startTime = quint64(i) * 10;
        application.localizedName = QStringLiteral("应用 %1").arg(i, 4, 10, QLatin1Char('0'));
        application.icon = icons[i % 4];
        // Indexes 0, 9, 18 and so on are accessories, which makes 6 of 50; the rest are regular.
        application.activationPolicy = i % 9 == 0 ? RunningApplication::ActivationPolicy::accessory
                                                  : RunningApplication::ActivationPolicy::regular;
        listed.append(application);
    }
    return listed;
}

// The `tick`th pass: the counters move on, and the footprints are shuffled so the order changes.
MonitorPass pass(const QList<RunningApplication>& listed, int tick) {
    MonitorPass made;
    made.memory.value = MemoryUsage{16ull << 30, (6ull << 30) + quint64(tick % 7) * kMiB, 300 * kMiB};
    made.disk.value = SystemDiskUsage{500'000'000'000, 200'000'000'000};
    made.sensors = HardwareSensors{48.0 + tick % 3, QList<double>{1200.0 + tick % 50, 1800}};
    NetworkCounters counters;
    counters.interfaces.insert(2, {quint64(tick) * 20'000, quint64(tick) * (90'000 + tick % 11 * 1000)});
    // Readings lie three seconds apart on this made-up time scale, however fast the benchmark
    // runs: tick 32 is stamped 196, tick 33 is stamped 199.
    counters.time = 100 + tick * 3.0;
    made.network.value = counters;
    made.processor.value = CPUUsage{quint32(tick) * (20 + tick % 5), 0, quint32(tick) * 8, quint32(tick) * 70};
    const qsizetype n = listed.size();
    for (qsizetype i = 0; i < n; ++i) {
        // 7919 shares no factor with 50 or 1,000, so the footprints are a permutation of 1 to n
        // MiB with no ties. With n = 50, tick 32 gives the first two applications 29 and 48 MiB,
        // and tick 33 gives them 8 and 27. Another count should keep that property. An empty list
        // never reaches the modulo.
        made.footprints.insert(listed.at(i).processIdentifier,
                               quint64((i * 7919 + qsizetype(tick) * 104729) % n + 1) * kMiB);
    }
    return made;
}

// Delivers the pending update requests of all widgets at once, so the painting happens before this
// returns and inside the caller's timing; the remaining events follow.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
}

struct Sheet {
    explicit Sheet(int count) : listed(applications(count)) {
        view = std::make_unique<MemoryUsageView>(
            MonitorSources{stillReaders(), std::make_shared<NoApplications>(), std::make_shared<StoppedClock>()},
            nullptr);
        view->resize(640, 760);
        view->show();
        // Work started on the global pool while the sheet was built and shown must end, and its
        // posted results be delivered by `settle`, before the prepared passes go in. Otherwise it
        // could run into the timed part.
        QThreadPool::globalInstance()->waitForDone();
        settle();
        // Enough passes for both charts to be full.
        for (int tick = 0; tick < 32; ++tick) {
            view->applyPass(pass(listed, tick), listed, {});
        }
        settle();
    }
    QList<RunningApplication> listed;
    std::unique_ptr<MemoryUsageView> view;
};

void BM_TickAndRepaint(benchmark::State& state) {
    Sheet sheet(int(state.range(0)));
    // Continues after the warm-up ticks 0 to 31, so the first timed pass differs from the one
    // already shown.
    int tick = 32;
    for (auto _ : state) {
        // Built before the clock starts: the cost of making the readings is not counted.
        const MonitorPass next = pass(sheet.listed, tick++);
        QElapsedTimer clock;
        clock.start();
        sheet.view->applyPass(next, sheet.listed, {});
        sheet.view->update();
        settle();
        // The library takes this time in seconds, since the benchmark is registered with manual
        // time.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    // Guards the result: a sheet that left out some applications, such as the accessories, would
    // make the tick look cheaper than it is.
    if (sheet.view->state().applications.size() != sheet.listed.size()) {
        state.SkipWithError("the sheet does not list every application");
    }
}
BENCHMARK(BM_TickAndRepaint)->Arg(50)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The sheet keeps the state of its last warm-up pass, so the time is that of painting the same
// content and handling events.
void BM_RepaintUnchanged(benchmark::State& state) {
    Sheet sheet(int(state.range(0)));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        sheet.view->update();
        settle();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_RepaintUnchanged)->Arg(50)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // A platform chosen by the caller is kept. The variable has to be set before the QApplication
    // is constructed, which is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    // Settings and data paths resolve inside a temporary folder, not the user's own. The XDG
    // variables are set too because they take precedence over HOME. Declared before the
    // application, the folder is removed only after it is destroyed.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
    QApplication app(argc, argv);
    prepareApplication(app);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* count : {"50", "1000"}) {
        // These names must equal the ones the library builds from the registrations, suffixes
        // included: a changed `MinTime` or argument above has to be repeated here.
        const std::string ours = std::string("BM_TickAndRepaint/") + count + "/min_time:2.000/manual_time";
        const std::string baseline = std::string("BM_RepaintUnchanged/") + count + "/min_time:2.000/manual_time";
        const std::string label = std::string("one tick at ") + count + " applications";
        reporter.printRatio(label.c_str(), ours.c_str(), baseline.c_str(),
                            "pass and repaint / repaint alone (aim: under 8 ms at 1,000)");
    }
    benchmark::Shutdown();
    return 0;
}
