// What remains after an application is removed, on a generated home, beside `find` over the same paths.
// The machine (made once beside this program and kept, one per size): a home whose leftover folders of the
// application (Library/Caches, Library/Application Support, ~/.cache, ~/.local/share) and ~/.cache hold
// `files` files in folders of 1,000, and three application roots (200 bundles, 50 bundles, 300 desktop
// entries). The application is planned, then moved out of the roots. `BM_Remaining` is `remaining()`: the
// leftovers found afresh (one status call per candidate path) and the copy check over the roots and the
// default application folders (one Info.plist read per bundle). `BM_Find` runs `find` over the same candidate
// paths with -maxdepth 0, then `find` over the same folders as the copy check walks them (hidden items and
// bundles not entered). Both warm; the leftovers' contents are never read, so their size must not matter.
#include "BenchFiles.h"
#include "RatioReporter.h"
#include "engine/uninstall/ApplicationUninstall.h"
#include "platform/UnverifiableCodeSigning.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

using namespace veldmark;

namespace {

const QString kIdentifier = QStringLiteral("com.example.Editor");

[[noreturn]] void fail(const char* what, const QString& path) {
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(path));
    std::exit(1);
}

void write(const QString& path, const QByteArray& data = {}) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        fail("cannot write", path);
    }
}

void folder(const QString& path) {
    if (!QDir().mkpath(path)) {
        fail("cannot make", path);
    }
}

QByteArray infoPlist(const QString& identifier) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>CFBundleIdentifier</key><string>%1</string>"
                          "<key>CFBundleName</key><string>App</string></dict></plist>\n")
        .arg(identifier)
        .toUtf8();
}

void bundle(const QString& path, const QString& identifier) {
    folder(path + QStringLiteral("/Contents/MacOS"));
    write(path + QStringLiteral("/Contents/Info.plist"), infoPlist(identifier));
}

struct Machine {
    QString root;
    QString home;
    QString system;
    QStringList roots;
    QString application;
};

Machine machine(qint64 files) {
    Machine m;
    m.root = benchFolder() + QStringLiteral("/uninstall-machine-%1").arg(files);
    m.home = m.root + QStringLiteral("/home");
    m.system = m.root + QStringLiteral("/system");
    m.roots = {m.system + QStringLiteral("/Applications"), m.home + QStringLiteral("/Applications"),
               m.home + QStringLiteral("/.local/share/applications")};
    m.application = m.roots.first() + QStringLiteral("/Editor.app");
    return m;
}

void make(const Machine& m, qint64 files) {
    const QString complete = m.root + QStringLiteral("/.complete");
    if (QFileInfo::exists(complete)) {
        return;
    }
    std::fprintf(stderr, "making the machine under %s (once)...\n", qPrintable(m.root));
    QDir(m.root).removeRecursively();
    // Nine tenths in the application's leftovers, the rest in other programs' caches.
    const QStringList leftovers{m.home + QStringLiteral("/Library/Caches/") + kIdentifier,
                                m.home + QStringLiteral("/Library/Application Support/") + kIdentifier,
                                m.home + QStringLiteral("/.cache/") + kIdentifier,
                                m.home + QStringLiteral("/.local/share/") + kIdentifier};
    QSet<QString> made;
    for (qint64 i = 0; i < files; ++i) {
        const QString base = i % 10 == 9 ? m.home + QStringLiteral("/.cache/other-%1").arg(i % 7)
                                         : leftovers.at(static_cast<int>(i % 4));
        const QString sub = base + QStringLiteral("/%1").arg(i / 4000);
        if (!made.contains(sub)) {
            folder(sub);
            made.insert(sub);
        }
        write(sub + QStringLiteral("/f%1").arg(i));
    }
    for (int i = 0; i < 200; ++i) {
        bundle(m.roots.at(0) + QStringLiteral("/Group %1/App %2.app").arg(i % 10).arg(i), QStringLiteral("com.example.app%1").arg(i));
    }
    for (int i = 0; i < 50; ++i) {
        bundle(m.roots.at(1) + QStringLiteral("/Tool %1.app").arg(i), QStringLiteral("org.example.tool%1").arg(i));
    }
    folder(m.roots.at(2));
    for (int i = 0; i < 300; ++i) {
        write(m.roots.at(2) + QStringLiteral("/org.example.Entry%1.desktop").arg(i),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Entry %1\nExec=entry%1\n").arg(i).toUtf8());
    }
    write(complete);
}

// The plan, made while the application stood in its root; the application then leaves the roots.
const ApplicationUninstall& removedPlan(const Machine& m) {
    static std::optional<ApplicationUninstall> plan;
    static QString planned;
    if (!plan || planned != m.root) {
        const QString away = m.root + QStringLiteral("/removed/Editor.app");
        if (QFileInfo::exists(away)) {
            QDir().rename(away, m.application);
        } else {
            bundle(m.application, kIdentifier);
        }
        const DevelopmentInventory::Machine fixture{m.home, m.system, QProcessEnvironment()};
        plan = ApplicationUninstall::plan(m.application, m.roots, m.home,
                                          {fixture, std::make_shared<UnverifiableCodeSigning>(), {}});
        planned = m.root;
        folder(m.root + QStringLiteral("/removed"));
        if (!QDir().rename(m.application, away)) {
            fail("cannot move away", m.application);
        }
    }
    return *plan;
}

// Every path the leftover check looks at, in its order.
QStringList candidatePaths(const ApplicationUninstall& plan) {
    const ApplicationUninstall::Places& p = plan.places();
    const QString& id = plan.bundleID();
    QStringList paths;
    for (const char* row : {"Application Support/", "Caches/", "Containers/", "Application Scripts/"}) {
        paths.append(p.library + QLatin1Char('/') + QLatin1String(row) + id);
    }
    paths.append(p.library + QStringLiteral("/Preferences/") + id + QStringLiteral(".plist"));
    paths.append(p.library + QStringLiteral("/Saved Application State/") + id + QStringLiteral(".savedState"));
    paths.append(p.library + QStringLiteral("/HTTPStorages/") + id);
    paths.append(p.library + QStringLiteral("/HTTPStorages/") + id + QStringLiteral(".binarycookies"));
    paths.append(p.library + QStringLiteral("/Cookies/") + id + QStringLiteral(".binarycookies"));
    paths.append(p.library + QStringLiteral("/WebKit/") + id);
    paths.append(p.library + QStringLiteral("/Logs/") + id);
    for (const QString& folder : {p.dataHome, p.configHome, p.cacheHome, p.flatpakData}) {
        paths.append(folder + QLatin1Char('/') + id);
    }
    for (const char* row : {"LaunchAgents/%1.plist", "LaunchDaemons/%1.plist", "PrivilegedHelperTools/%1",
                            "Application Support/%1", "Preferences/%1.plist", "Extensions/%1.kext"}) {
        paths.append(p.systemLibrary + QLatin1Char('/') + QString::fromLatin1(row).arg(id));
    }
    paths.append(p.library + QStringLiteral("/LaunchAgents/") + id + QStringLiteral(".plist"));
    paths.append(p.configHome + QStringLiteral("/autostart/") + id + QStringLiteral(".desktop"));
    paths.append(p.systemAutostart + QLatin1Char('/') + id + QStringLiteral(".desktop"));
    paths.append(p.systemUnits + QLatin1Char('/') + id + QStringLiteral(".service"));
    paths.append(p.dataHome + QStringLiteral("/flatpak/app/") + id);
    paths.append(p.systemFlatpak + QLatin1Char('/') + id);
    return paths;
}

void BM_Remaining(benchmark::State& state) {
    const Machine m = machine(state.range(0));
    make(m, state.range(0));
    const ApplicationUninstall& plan = removedPlan(m);
    qsizetype removable = 0;
    for (auto _ : state) {
        const ApplicationUninstall::Residue left = plan.remaining();
        removable = left.removable.size();
        benchmark::DoNotOptimize(removable);
    }
    state.counters["removable"] = static_cast<double>(removable);
}
BENCHMARK(BM_Remaining)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Missing candidates make find answer 1.
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() <= 1;
}

void BM_Find(benchmark::State& state) {
    const Machine m = machine(state.range(0));
    make(m, state.range(0));
    const ApplicationUninstall& plan = removedPlan(m);
    const QString find = QStandardPaths::findExecutable(QStringLiteral("find"));
    if (find.isEmpty()) {
        state.SkipWithError("find is not installed");
        return;
    }
    const QStringList candidates = candidatePaths(plan) + QStringList{QStringLiteral("-maxdepth"), QStringLiteral("0")};
    QStringList walk;
    for (const QString& root : plan.roots() + plan.places().applicationDirectories) {
        if (QFileInfo(root).isDir() && !walk.contains(root)) {
            walk.append(root);
        }
    }
    walk += QStringList{QStringLiteral("-mindepth"), QStringLiteral("1"), QStringLiteral("-name"), QStringLiteral(".*"),
                        QStringLiteral("-prune"), QStringLiteral("-o"), QStringLiteral("-iname"), QStringLiteral("*.app"),
                        QStringLiteral("-prune"), QStringLiteral("-print"), QStringLiteral("-o"), QStringLiteral("-name"),
                        QStringLiteral("*.desktop"), QStringLiteral("-print")};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!run(find, candidates) || !run(find, walk)) {
            state.SkipWithError("find failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_Find)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("100,000 files, warm", "BM_Remaining/100000/min_time:2.000", "BM_Find/100000/min_time:2.000/manual_time",
                        "remaining() / find over the same paths");
    reporter.printRatio("1,000,000 files, warm", "BM_Remaining/1000000/min_time:2.000",
                        "BM_Find/1000000/min_time:2.000/manual_time", "remaining() / find over the same paths");
    reporter.printRatio("leftovers grown tenfold", "BM_Remaining/1000000/min_time:2.000",
                        "BM_Remaining/100000/min_time:2.000", "remaining() at 1,000,000 / at 100,000 files");
    benchmark::Shutdown();
    return 0;
}
