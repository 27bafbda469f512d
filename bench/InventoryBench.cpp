// The installed-tools inventory of a generated machine beside the plain walk of its command folders.
// The machine (made once beside this program and kept): 40 PATH folders of 300 files (five catalogue commands
// each, the rest other programs), 2,000 global npm packages (one in ten scoped), 500 Homebrew formulae with a
// command each, 300 desktop entries and 30 version-manager layouts. `BM_ScanLocal` is the whole
// `scanLocal`; `BM_PathWalk` lists each PATH folder and fstatat()s every entry, what a program that only
// looks at PATH would do. Both run warm.
#include "BenchFiles.h"
#include "BenchFloors.h"
#include "RatioReporter.h"
#include "engine/development/DevelopmentInventory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sys/stat.h>

using namespace veldmark;

namespace {

constexpr int kPathFolders = 40;
constexpr int kFilesPerFolder = 300;
constexpr int kNpmPackages = 2000;
constexpr int kFormulae = 500;
constexpr int kEntries = 300;
constexpr int kLayoutsPerManager = 10; // nvm, pyenv and asdf


struct Machine {
    QString root;
    QString home;
    QString system;
    QStringList path;
};

Machine machine() {
    Machine m;
    m.root = benchFolder() + QStringLiteral("/inventory-machine");
    m.home = m.root + QStringLiteral("/home");
    m.system = m.root + QStringLiteral("/system");
    for (int i = 0; i < kPathFolders; ++i) {
        m.path.append(m.root + QStringLiteral("/path/p%1/bin").arg(i, 2, 10, QLatin1Char('0')));
    }
    return m;
}

void make(const Machine& m) {
    const QString complete = m.root + QStringLiteral("/.complete");
    if (QFileInfo::exists(complete)) {
        return;
    }
    std::fprintf(stderr, "making the machine under %s (once)...\n", qPrintable(m.root));
    QDir(m.root).removeRecursively();
    const QByteArray script = "#!/bin/sh\nexit 0\n";
    const QStringList commands{QStringLiteral("node"), QStringLiteral("python3"), QStringLiteral("go"),
                               QStringLiteral("ruby"), QStringLiteral("java")};
    for (int folder = 0; folder < kPathFolders; ++folder) {
        for (int file = 0; file < kFilesPerFolder; ++file) {
            const QString name = file < commands.size() ? commands.at(file) : QStringLiteral("program-%1").arg(file);
            benchWrite(m.path.at(folder) + QLatin1Char('/') + name, script, 0755);
        }
    }
    const QString npm = m.system + QStringLiteral("/usr/local/lib/node_modules/");
    for (int i = 0; i < kNpmPackages; ++i) {
        const QString name = i % 10 == 0 ? QStringLiteral("@scope%1/package-%2").arg(i % 7).arg(i) : QStringLiteral("package-%1").arg(i);
        benchWrite(npm + name + QStringLiteral("/package.json"),
              QStringLiteral("{\"name\":\"%1\",\"version\":\"1.%2.0\",\"description\":\"a package of the generated machine\","
                             "\"bin\":{\"cmd-%2\":\"bin/cmd.js\"},\"dependencies\":{\"left-pad\":\"^1.3.0\"}}")
                  .arg(name)
                  .arg(i)
                  .toUtf8());
    }
    const QString cellar = m.system + QStringLiteral("/opt/homebrew/Cellar/");
    for (int i = 0; i < kFormulae; ++i) {
        const QString version = cellar + QStringLiteral("formula-%1/1.%1.0").arg(i);
        benchWrite(version + QStringLiteral("/INSTALL_RECEIPT.json"), "{\"homebrew_version\":\"4.3.0\"}");
        benchWrite(version + QStringLiteral("/bin/") + (i % 2 ? QStringLiteral("go") : QStringLiteral("tool-%1").arg(i)), script, 0755);
    }
    const QString applications = m.system + QStringLiteral("/usr/share/applications/");
    for (int i = 0; i < kEntries; ++i) {
        benchWrite(applications + QStringLiteral("org.example.App%1.desktop").arg(i),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=App %1\nName[zh_CN]=应用 %1\nComment=An application\n"
                             "Exec=/usr/bin/app%1 %U\nIcon=app%1\nCategories=Utility;\n")
                  .arg(i)
                  .toUtf8());
    }
    for (int i = 0; i < kLayoutsPerManager; ++i) {
        benchWrite(m.home + QStringLiteral("/.nvm/versions/node/v%1.0.0/bin/node").arg(10 + i), script, 0755);
        benchWrite(m.home + QStringLiteral("/.pyenv/versions/3.%1.0/bin/python3").arg(i), script, 0755);
        benchWrite(m.home + QStringLiteral("/.asdf/installs/ruby/3.%1.0/bin/ruby").arg(i), script, 0755);
    }
    benchWrite(complete, {});
}

DevelopmentInventory::Machine inventoryMachine(const Machine& m) {
    DevelopmentInventory::Machine machine{m.home, m.system, QProcessEnvironment()};
    machine.environment.insert(QStringLiteral("PATH"), m.path.join(QLatin1Char(':')));
    return machine;
}

void BM_ScanLocal(benchmark::State& state) {
    const Machine m = machine();
    make(m);
    const DevelopmentInventory::Machine machine = inventoryMachine(m);
    qsizetype tools = 0;
    for (auto _ : state) {
        const DevelopmentInventory inventory = DevelopmentInventory::scanLocal(m.home, std::nullopt, CancellationToken::none(), machine);
        tools = inventory.tools.size();
        benchmark::DoNotOptimize(tools);
    }
    state.counters["tools"] = static_cast<double>(tools);
}
BENCHMARK(BM_ScanLocal)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PathWalk(benchmark::State& state) {
    const Machine m = machine();
    make(m);
    for (auto _ : state) {
        qint64 total = 0;
        for (const QString& folder : m.path) {
            total += rawLevel(folder);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_PathWalk)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("generated machine, warm", "BM_ScanLocal/min_time:2.000", "BM_PathWalk/min_time:2.000",
                        "scanLocal / plain PATH walk");
    benchmark::Shutdown();
    return 0;
}
