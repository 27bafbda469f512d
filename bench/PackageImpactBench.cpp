// The impact check before a global package changes, at scale.
// `BM_PackageImpact` runs the check as the package action sheet does: the projects discovered among the indexed
// files of one folder source (300 generated projects, scanned into a snapshot once, outside the timing), each
// inspected without measuring its dependency folders, its editor settings and manifests read, the start-up
// files of a generated home, and the measurement of an install folder of 100,000 files. `BM_DuInstall` runs
// `du -s` of that folder and `BM_FindManifests` `find` of the projects' manifests: their sum is the floor of
// the same reading. The tree is made once beside this program and kept.
#include "BenchFiles.h"
#include "PeerProgram.h"
#include "RatioReporter.h"
#include "engine/development/ProjectLocation.h"
#include "engine/inventory/FileScanner.h"
#include "engine/workspace/PackageImpact.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>

using namespace veldmark;

namespace {

constexpr int kProjects = 300;
constexpr int kInstallFiles = 100'000;

QString root() {
    return benchFolder() + QStringLiteral("/package-impact");
}
QString sourceFolder() {
    return root() + QStringLiteral("/code");
}
QString installFolder() {
    return root() + QStringLiteral("/prefix/lib/node_modules/typescript");
}
QString home() {
    return root() + QStringLiteral("/home");
}

void makeTree() {
    const QString complete = root() + QStringLiteral("/.complete");
    if (QFileInfo::exists(complete)) {
        return;
    }
    std::fprintf(stderr, "making %d projects and %d installed files under %s (once)...\n", kProjects, kInstallFiles,
                 qPrintable(root()));
    QDir(root()).removeRecursively();
    // Most installed files hold nothing, one in twenty a little, so the tree stays small on a shared disk.
    for (int file = 0; file < kInstallFiles; ++file) {
        benchWrite(installFolder() + QStringLiteral("/lib/d%1/e%2/f%3.js").arg(file % 100).arg(file / 100 % 10).arg(file),
                   file % 20 == 0 ? QByteArray(300, 'x') : QByteArray());
    }
    benchWrite(installFolder() + QStringLiteral("/package.json"), R"({"name":"typescript","version":"5.4.5"})");
    for (int i = 0; i < kProjects; ++i) {
        const QString project = sourceFolder() + QStringLiteral("/group%1/p%2").arg(i % 10).arg(i, 3, 10, QLatin1Char('0'));
        benchWrite(project + QStringLiteral("/README.md"), "# project\n");
        for (int s = 0; s < 10; ++s) {
            benchWrite(project + QStringLiteral("/src/module%1.ts").arg(s), "export {};\n");
        }
        if (i % 3 == 0) {
            benchWrite(project + QStringLiteral("/pyproject.toml"), "[project]\nname = \"demo\"\nrequires-python = \">=3.10\"\n");
            benchWrite(project + QStringLiteral("/.python-version"), "3.12.2\n");
            benchWrite(project + QStringLiteral("/.venv/pyvenv.cfg"), "home = /usr/bin\nversion = 3.12.2\n");
            benchWrite(project + QStringLiteral("/.venv/bin/python"), "#!/bin/sh\nexit 0\n", 0755);
            benchWrite(project + QStringLiteral("/.vscode/settings.json"),
                       "{\n  // the environment\n  \"python.defaultInterpreterPath\": \".venv/bin/python\"\n}\n");
        } else {
            benchWrite(project + QStringLiteral("/package.json"),
                       i % 2 == 0 ? R"({"name":"demo","devDependencies":{"typescript":"^5.4.0"},"engines":{"node":">=20"}})"
                                  : R"({"name":"demo","dependencies":{"left-pad":"1.3.0"}})");
            benchWrite(project + QStringLiteral("/package-lock.json"), R"({"lockfileVersion":3})");
            benchWrite(project + QStringLiteral("/.nvmrc"), "20.11.1\n");
        }
    }
    QByteArray zshrc;
    for (int line = 0; line < 300; ++line) {
        zshrc += "export VALUE" + QByteArray::number(line) + "=/opt/tool" + QByteArray::number(line) + "/bin\n";
    }
    zshrc += "export TSC=\"" + installFolder().toUtf8() + "/bin/tsc\"\n";
    benchWrite(home() + QStringLiteral("/.zshrc"), zshrc);
    benchWrite(home() + QStringLiteral("/.bashrc"), "export PATH=\"$HOME/.local/bin:$PATH\"\n");
    benchWrite(complete, {});
}

// The folder as the model holds it after every level was read, as a user who opened them all would have it.
InventorySource scannedSource() {
    InventorySource source;
    source.id = QUuid::createUuid();
    source.directory = sourceFolder();
    std::optional<FileInventory> snapshot;
    QStringList pending{QString()};
    while (!pending.isEmpty()) {
        const QString level = pending.takeFirst();
        snapshot = FileScanner::scanLevel(sourceFolder(), level, snapshot);
        pending.append(snapshot->loadedDirectories()->value(level));
    }
    source.snapshot = snapshot;
    return source;
}

InstalledTool typescript() {
    InstalledTool tool;
    tool.name = QStringLiteral("typescript");
    tool.kind = InstalledTool::Kind::npm;
    tool.location = installFolder();
    tool.evidence = installFolder() + QStringLiteral("/package.json");
    tool.version = QStringLiteral("5.4.5");
    tool.packageName = QStringLiteral("typescript");
    tool.packagePrefix = root() + QStringLiteral("/prefix");
    return tool;
}

void BM_PackageImpact(benchmark::State& state) {
    makeTree();
    const QList<InventorySource> sources{scannedSource()};
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home());
    PackageImpact impact;
    for (auto _ : state) {
        impact = PackageImpact::inspect(typescript(), ProjectLocation::discover(sources), std::nullopt, home(), environment);
        benchmark::DoNotOptimize(impact.projectCount);
    }
    if (impact.projectCount != kProjects || !impact.usage) {
        benchFail("the check did not see every project and the install folder", QString::number(impact.projectCount));
    }
    state.counters["projects"] = double(impact.projectCount);
    state.counters["possible"] = double(impact.possible.size());
    state.counters["issues"] = double(impact.issues.size());
}
BENCHMARK(BM_PackageImpact)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_DuInstall(benchmark::State& state) {
    makeTree();
    timePeerProgram(state, QStringLiteral("du"), {QStringLiteral("-s"), installFolder()});
}
BENCHMARK(BM_DuInstall)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

void BM_FindManifests(benchmark::State& state) {
    makeTree();
    timePeerProgram(state, QStringLiteral("find"),
                    {sourceFolder(), QStringLiteral("("), QStringLiteral("-name"), QStringLiteral("package.json"),
                     QStringLiteral("-o"), QStringLiteral("-name"), QStringLiteral("pyproject.toml"), QStringLiteral(")"),
                     QStringLiteral("-print")});
}
BENCHMARK(BM_FindManifests)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.time("BM_PackageImpact/min_time:3.000");
    const double floor = reporter.time("BM_DuInstall/min_time:3.000/manual_time") +
                         reporter.time("BM_FindManifests/min_time:3.000/manual_time");
    if (ours > 0 && floor > 0) {
        std::cout << "300 projects, 100,000 installed files, warm: impact check / (du -s + find of the manifests) = "
                  << ours / floor << "x\n";
    }
    benchmark::Shutdown();
    return 0;
}
