// Project inspection and discovery at scale.
// `BM_InspectProjects` inspects, with measurement, 1,000 generated projects (made once beside this program and
// kept): half Node projects with a 200-file "node_modules", half Python projects with a 200-file ".venv", a
// tenth of them with their dependency files hard links into a shared store; each with a few top-level files
// and a source folder that is not entered. `BM_RawProjectWalk` lists each top level (fstatat per entry) and
// walks the same dependency folders with fts and lstat, summing sizes: the floor of the same work.
// `BM_DiscoverProjects` finds the 10,000 projects among 1,000,000 indexed entries of a snapshot made in memory;
// `BM_DiscoverProjectsAgain` asks again of the same snapshot, whose levels remember their first manifest.
#include "BenchFiles.h"
#include "RatioReporter.h"
#include "engine/development/DevelopmentProject.h"
#include "engine/development/ProjectLocation.h"
#include "engine/inventory/InventorySource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veldmark;

namespace {

// Times project inspection against a bare walk of the same folders, and project discovery over an
// index built in memory. makeProjects writes the disk tree once behind a marker file; the
// inspection and raw walk benchmarks both call it first and take their paths from projectFolder
// and dependencyFolder, so they visit the same folders. The two discovery benchmarks share
// indexedSource, one with a fresh snapshot each round and one with a snapshot already asked. main
// runs them through RatioReporter, which needs the exact run names to print the ratio.
constexpr int kProjects = 1000;
// With 1,000 projects this makes 200,000 dependency files. The tree is kept between runs, so a
// changed count here or in kProjects takes effect only once the .complete marker is gone.
constexpr int kDependencyFiles = 200;
// Used to reserve the list; the real count comes from the loops in indexedSource, 10,000 projects
// of 20 + 40 + 40 files. Change those numbers together.
constexpr int kIndexedEntries = 1'000'000;
constexpr int kIndexedProjects = 10'000;


// link() makes no parent folders, so they are made first. It also fails when the target name
// exists, which is one reason makeProjects starts from an emptied tree.
void hardLink(const QString& existing, const QString& at) {
    QDir().mkpath(QFileInfo(at).absolutePath());
    if (::link(FileSystem::encode(existing).constData(), FileSystem::encode(at).constData()) != 0) {
        benchFail("cannot link", at);
    }
}

QString projectsRoot() {
    return benchFolder() + QStringLiteral("/project-tree");
}

// The number is padded to four digits: project 7 lives in p0007 and project 999 in p0999.
QString projectFolder(int i) {
    return projectsRoot() + QStringLiteral("/projects/p%1").arg(i, 4, 10, QLatin1Char('0'));
}

// Odd numbers are Python projects. The hard-linked tenth (i % 10 == 0) is even throughout, so the
// linked projects are all Node ones.
bool isPython(int i) {
    return i % 2 == 1;
}

QString dependencyFolder(int i) {
    return isPython(i) ? QStringLiteral(".venv") : QStringLiteral("node_modules");
}

// Most files hold nothing, one in twenty a little, so the tree stays small on a shared disk.
QByteArray dependencyData(int file) {
    // Files 0, 20, 40 up to 180 hold 300 bytes, so the 200 files of a project carry 3,000 bytes in
    // ten files.
    return file % 20 == 0 ? QByteArray(300, 'd') : QByteArray();
}

// Spreads the files over ten packages of twenty: file 37 becomes pkg7/lib/file37.js. The same
// relative path serves the store and each dependency folder, which is how a link finds its source.
QString dependencyFile(int file) {
    return QStringLiteral("pkg%1/lib/file%2.js").arg(file % 10).arg(file);
}

void makeProjects() {
    const QString complete = projectsRoot() + QStringLiteral("/.complete");
    if (QFileInfo::exists(complete)) {
        return;
    }
    std::fprintf(stderr, "making %d projects under %s (once)...\n", kProjects, qPrintable(projectsRoot()));
    // Without the marker, an earlier run may have stopped half way. Its remains are removed, since
    // a leftover link would make hardLink fail.
    QDir(projectsRoot()).removeRecursively();
    const QString store = projectsRoot() + QStringLiteral("/store");
    // The store is filled before any project, because a hard link needs an existing file to point
    // to.
    for (int file = 0; file < kDependencyFiles; ++file) {
        benchWrite(store + QLatin1Char('/') + dependencyFile(file), dependencyData(file));
    }
    for (int i = 0; i < kProjects; ++i) {
        const QString project = projectFolder(i);
        benchWrite(project + QStringLiteral("/README.md"), "# project\n");
        benchWrite(project + QStringLiteral("/.gitignore"), "build/\n");
        for (int s = 0; s < 5; ++s) {
            benchWrite(project + QStringLiteral("/src/module%1.txt").arg(s), "source\n");
        }
        if (isPython(i)) {
            benchWrite(project + QStringLiteral("/pyproject.toml"),
                  "[project]\nname = \"demo\"\nversion = \"1.0\"\nrequires-python = \">=3.10\"\n");
            benchWrite(project + QStringLiteral("/requirements.txt"), "requests==2.31.0\n");
            benchWrite(project + QStringLiteral("/.python-version"), "3.12.2\n");
            benchWrite(project + QStringLiteral("/.venv/pyvenv.cfg"),
                  "home = /usr/bin\ninclude-system-site-packages = false\nversion = 3.12.2\n");
            benchWrite(project + QStringLiteral("/.venv/bin/python"), "#!/bin/sh\nexit 0\n", 0755);
        } else {
            benchWrite(project + QStringLiteral("/package.json"),
                  "{\"name\":\"demo\",\"version\":\"1.0.0\",\"engines\":{\"node\":\">=20\"},\"packageManager\":\"npm@10.5.0\"}");
            benchWrite(project + QStringLiteral("/package-lock.json"), "{\"lockfileVersion\":3}");
            benchWrite(project + QStringLiteral("/.nvmrc"), "20.11.1\n");
        }
        const QString dependencies = project + QLatin1Char('/') + dependencyFolder(i) + QLatin1Char('/');
        for (int file = 0; file < kDependencyFiles; ++file) {
            // Projects 0, 10, 20 and so on share the store's inodes, so each store file gains 100
            // more names; the other projects get files of their own.
            if (i % 10 == 0) {
                hardLink(store + QLatin1Char('/') + dependencyFile(file), dependencies + dependencyFile(file));
            } else {
                benchWrite(dependencies + dependencyFile(file), dependencyData(file));
            }
        }
    }
    // The marker is written last, so it exists only when the steps before it have run through.
    benchWrite(complete, {});
}

void BM_InspectProjects(benchmark::State& state) {
    makeProjects();
    qint64 allocated = 0;
    for (auto _ : state) {
        // Reset for each pass, so the counter reports one pass over the projects and does not grow
        // with the number of iterations.
        allocated = 0;
        for (int i = 0; i < kProjects; ++i) {
            const DevelopmentProject project = DevelopmentProject::inspect(projectFolder(i), true);
            for (const ProjectUsage& usage : project.usage) {
                allocated += usage.allocatedBytes;
            }
        }
        benchmark::DoNotOptimize(allocated);
    }
    state.counters["allocated_MB"] = double(allocated) / 1e6;
}
// MinTime becomes part of the run's name, as "/min_time:3.000". main looks the time up under that
// name, so a new value here has to be copied there.
BENCHMARK(BM_InspectProjects)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Adds the lengths of the regular files directly in the folder. Subfolders, "." and ".." cost an
// fstatat too but add nothing. Each name is looked up relative to the open folder, so no full path
// is built per entry.
qint64 rawTopLevel(const QString& folder) {
    DIR* dir = ::opendir(FileSystem::encode(folder).constData());
    qint64 total = 0;
    while (const dirent* item = ::readdir(dir)) {
        struct stat st {};
        if (::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            total += st.st_size;
        }
    }
    ::closedir(dir);
    return total;
}

// FTS_NOSTAT lets fts hand out files as FTS_NSOK without a stat, so each file's lstat is the one
// made in the loop. FTS_NOCHDIR keeps the working folder in place, and FTS_PHYSICAL keeps symbolic
// links from being followed.
qint64 rawTree(const QString& folder) {
    const QByteArray root = FileSystem::encode(folder);
    // fts_open takes a null-terminated array of non-const pointers. They point into the buffer of
    // root, which is why the encoded path has a variable of its own.
    char* roots[] = {const_cast<char*>(root.constData()), nullptr};
    FTS* fts = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_NOSTAT, nullptr);
    qint64 total = 0;
    while (FTSENT* entry = ::fts_read(fts)) {
        if (entry->fts_info == FTS_NSOK) {
            struct stat st {};
            if (::lstat(entry->fts_accpath, &st) == 0 && S_ISREG(st.st_mode)) {
                // The sum is no real size; it makes the loop use length, blocks and link count.
                // st_blocks counts units of 512 bytes, so a linked file of 300 bytes in 8 blocks
                // adds 300 + 4096 + 1 = 4397.
                total += st.st_size + st.st_blocks * 512 + (st.st_nlink > 1 ? 1 : 0);
            }
        }
    }
    ::fts_close(fts);
    return total;
}

void BM_RawProjectWalk(benchmark::State& state) {
    makeProjects();
    for (auto _ : state) {
        qint64 total = 0;
        for (int i = 0; i < kProjects; ++i) {
            const QString project = projectFolder(i);
            total += rawTopLevel(project);
            total += rawTree(project + QLatin1Char('/') + dependencyFolder(i));
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_RawProjectWalk)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// 10,000 projects of 100 indexed files each: a level with the manifest among 20 files, its "src" (40) and a
// package inside "node_modules" (40, with a manifest of its own that makes no project).
InventorySource indexedSource() {
    const QString root = QStringLiteral("/home/me/code");
    QList<FileEntry> entries;
    entries.reserve(kIndexedEntries);
    // Maps each folder to its direct subfolders, by path relative to the root. The empty path
    // stands for the root itself.
    QMap<QString, QStringList> levels;
    QStringList top;
    const auto add = [&](const QString& relative) {
        FileEntry entry;
        entry.relativePath = relative;
        entry.url = root + QLatin1Char('/') + relative;
        entry.size = 100;
        entries.append(std::move(entry));
    };
    for (int p = 0; p < kIndexedProjects; ++p) {
        const QString project = QStringLiteral("group%1/project-%2").arg(p % 50).arg(p);
        // Moves the manifest through all twenty positions of its level: project 23 has
        // package.json in place of notes-3.md. Finding it therefore takes a different number of
        // steps from project to project.
        const int manifestAt = p % 20;
        for (int f = 0; f < 20; ++f) {
            add(project + (f == manifestAt ? QStringLiteral("/package.json") : QStringLiteral("/notes-%1.md").arg(f)));
        }
        for (int f = 0; f < 40; ++f) {
            add(project + QStringLiteral("/src/component%1.tsx").arg(f));
        }
        for (int f = 0; f < 40; ++f) {
            add(project + (f == 0 ? QStringLiteral("/node_modules/left-pad/package.json")
                                  : QStringLiteral("/node_modules/left-pad/lib%1.js").arg(f)));
        }
        levels.insert(project, {project + QStringLiteral("/src"), project + QStringLiteral("/node_modules")});
        levels.insert(project + QStringLiteral("/src"), {});
        levels.insert(project + QStringLiteral("/node_modules"), {project + QStringLiteral("/node_modules/left-pad")});
        levels.insert(project + QStringLiteral("/node_modules/left-pad"), {});
        // operator[] makes the group's list on first use. group7 collects projects 7, 57, 107 and
        // so on, 200 in each of the 50 groups.
        levels[QStringLiteral("group%1").arg(p % 50)].append(project);
    }
    for (int g = 0; g < 50; ++g) {
        top.append(QStringLiteral("group%1").arg(g));
    }
    levels.insert(QString(), top);
    InventorySource source;
    source.id = QUuid::createUuid();
    source.directory = root;
    source.snapshot = FileInventory(std::move(entries), {}, levels);
    return source;
}

void BM_DiscoverProjects(benchmark::State& state) {
    qsizetype found = 0;
    std::optional<QList<InventorySource>> sources;
    for (auto _ : state) {
        // A fresh snapshot each time, made and dropped outside the timing.
        state.PauseTiming();
        // The old snapshot is destroyed before the next is built, so two sets of a million entries
        // are never held at once, and both steps fall in the paused part.
        sources.reset();
        sources.emplace(QList<InventorySource>{indexedSource()});
        state.ResumeTiming();
        found = ProjectLocation::discover(*sources).size();
        benchmark::DoNotOptimize(found);
    }
    // Counting the manifests inside node_modules as well would give 20,000, so this stops a fast
    // but wrong discovery from being reported.
    if (found != kIndexedProjects) {
        benchFail("wrong number of projects found", QString::number(found));
    }
    state.counters["projects"] = double(found);
}
// A fixed count bounds the untimed work: a minimum time would count only the short timed part
// while each round still builds a million entries.
BENCHMARK(BM_DiscoverProjects)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DiscoverProjectsAgain(benchmark::State& state) {
    const QList<InventorySource> sources{indexedSource()};
    // This first call is left out of the timing, so that the loop measures only repeated questions
    // to the same snapshot.
    ProjectLocation::discover(sources);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ProjectLocation::discover(sources).size());
    }
}
BENCHMARK(BM_DiscoverProjectsAgain)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

// When a filter on the command line leaves out either of the two named runs, its time reads as 0
// and printRatio prints nothing.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("1,000 projects, warm", "BM_InspectProjects/min_time:3.000", "BM_RawProjectWalk/min_time:3.000",
                        "inspect with measurement / raw top-level listing and fts walk");
    benchmark::Shutdown();
    return 0;
}
