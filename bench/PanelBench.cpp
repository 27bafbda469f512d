// The search panel's list over three folder sources of 100,000 (and 1,000,000) generated entries in all, one in
// five with document text: one keystroke (refilter and repaint) while the previous query's hits are on screen,
// and the folder search from the end of the pause to the first hits shown and to the whole list, beside
// InventoryStore::globalSearch called directly on the same store (the route the panel took before it searched
// the folded text in memory). Then the catalogue on a generated machine of 3,000 installed tools (1,000 desktop
// entries, 1,500 global npm packages, 500 Homebrew formulae) and 1,000 shell declarations (zsh, bash and fish
// start-up files): a keystroke over the loaded catalogue, and the load at the first query (both parts on the pool,
// folded, applied and painted) beside DevelopmentInventory::scanLocal and GlobalSearch::shell called one after
// the other on the same machine. Offscreen; the data is made once under build/.
#include "GeneratedInventory.h"
#include "RatioReporter.h"

#include "app/launcher/GlobalSearchView.h"
#include "engine/store/InventoryStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <iostream>
#include <vector>

using namespace veldmark;

namespace {

constexpr int kEntries = 100000;

// Three sources cut from one generated snapshot of `count` entries, so each has its own share of the text.
const QList<InventorySource>& sources(int count = kEntries) {
    static std::map<int, QList<InventorySource>> made;
    auto& list = made[count];
    if (list.isEmpty()) {
        const FileInventory all = bench::generatedInventory(count);
        for (int part = 0; part < 3; ++part) {
            InventorySource source;
            source.id = QUuid(QStringLiteral("{6f2b1c1e-3d4a-4c55-9a61-0b2c3d4e5f6%1}").arg(part));
            source.directory = QStringLiteral("/home/me/资料库%1").arg(part);
            source.bookmark = QByteArrayLiteral("bookmark");
            QList<FileEntry> records;
            qsizetype i = 0;
            for (const FileEntry& entry : all.entries()) {
                if (i++ % 3 == part) {
                    records.append(entry);
                }
            }
            const auto levels = all.loadedDirectories();
            source.snapshot = FileInventory(std::move(records), {},
                                            levels ? std::optional(levels->toMap()) : std::nullopt);
            list.append(source);
        }
    }
    return list;
}

QString database(int count = kEntries) {
    static std::map<int, QString> made;
    QString& path = made[count];
    if (path.isEmpty()) {
        const QString name = count == kEntries ? QStringLiteral("panel-100k") : QStringLiteral("panel-%1").arg(count);
        const QString file = bench::dataFolder(name) + QStringLiteral("/inventory.sqlite");
        if (!QFileInfo::exists(file)) {
            QElapsedTimer timer;
            timer.start();
            const QString part = file + QStringLiteral(".part");
            QFile::remove(part);
            {
                InventoryStore store(part);
                for (const InventorySource& source : sources(count)) {
                    store.save(source);
                }
            }
            QFile::rename(part, file);
            std::cout << "store of " << count << " entries made in " << timer.elapsed() << " ms\n";
        }
        path = file;
    }
    return path;
}

// The folded text the model keeps between openings of the panel, folded once per size.
std::shared_ptr<FullTextArenas> arenas(int count) {
    static std::map<int, std::shared_ptr<FullTextArenas>> made;
    auto& kept = made[count];
    if (!kept) {
        kept = std::make_shared<FullTextArenas>();
        QElapsedTimer timer;
        timer.start();
        for (const InventorySource& source : sources(count)) {
            kept->arena(source.id, source.snapshot->entries());
        }
        std::cout << count << " entries: the sources' text folded in " << timer.elapsed() << " ms\n";
    }
    return kept;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

std::unique_ptr<GlobalSearchView> openView(int count = kEntries) {
    GlobalSearchView::Inputs inputs;
    inputs.sources = sources(count);
    inputs.database = database(count);
    inputs.arenas = arenas(count);
    inputs.saved = QStringLiteral("applications,shell,assistant,projects,history");
    auto view = std::make_unique<GlobalSearchView>(std::move(inputs));
    view->resize(760, 500);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

struct Shown {
    double first = 0; // from the end of the pause to the first hits painted
    double whole = 0; // to the whole list known and painted
};

// Types `query` and waits, idle, until its first hits are painted and then until the whole list is; the times
// are from the end of the pause.
Shown searchAndShow(GlobalSearchView& view, const QString& query) {
    std::chrono::steady_clock::time_point started;
    bool running = false;
    Shown shown;
    QEventLoop loop;
    const QMetaObject::Connection start =
        QObject::connect(&view, &GlobalSearchView::searchStarted, &view, [&](const QString&) {
            started = std::chrono::steady_clock::now();
            running = true;
        });
    const QMetaObject::Connection done = QObject::connect(&view, &GlobalSearchView::changed, &loop, [&] {
        if (running && !view.searching() && shown.first == 0) {
            view.repaint();
            shown.first = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        }
        if (!view.searching() && !view.filling()) {
            loop.quit();
        }
    });
    view.setQuery(query);
    if (view.searching() || view.filling()) {
        loop.exec();
    }
    view.repaint();
    if (running) {
        shown.whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    QObject::disconnect(start);
    QObject::disconnect(done);
    return shown;
}

// One keystroke while the previous query's hits (a third of the entries) are listed: the rows refiltered,
// the old hits dropped, the list repainted.
void BM_KeystrokeOverShownHits(benchmark::State& state) {
    const auto view = openView();
    qsizetype rowsBefore = 0;
    std::vector<double> times;
    for (auto _ : state) {
        view->setQuery(QString());
        searchAndShow(*view, QStringLiteral("季度报告"));
        rowsBefore = view->rowCount();
        const auto start = std::chrono::steady_clock::now();
        view->setQuery(QStringLiteral("季度报告 q"));
        view->repaint();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.SetIterationTime(times.back());
    }
    state.counters["rows before"] = double(rowsBefore);
    state.counters["median ms"] = median(times) * 1000;
}

// A keystroke that only narrows the commands (no hits shown yet), the common case while typing.
void BM_KeystrokeWhileTyping(benchmark::State& state) {
    const auto view = openView();
    const QStringList queries{QStringLiteral("r"), QStringLiteral("re"), QStringLiteral("rep"), QStringLiteral("repo")};
    int i = 0;
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        view->setQuery(queries.at(i++ % queries.size()));
        view->repaint();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.SetIterationTime(times.back());
    }
    state.counters["median ms"] = median(times) * 1000;
}

// From the end of the pause to the first hits painted (the time measured), and to the whole list (a counter).
void BM_PanelSearchToHitsShown(benchmark::State& state, const QString& query) {
    const auto view = openView(int(state.range(0)));
    qsizetype hits = 0;
    std::vector<double> whole;
    for (auto _ : state) {
        view->setQuery(QString());
        const Shown shown = searchAndShow(*view, query);
        state.SetIterationTime(shown.first);
        whole.push_back(shown.whole);
        hits = view->rowCount();
    }
    state.counters["rows"] = double(hits);
    state.counters["whole_list_ms"] = median(whole) * 1000;
}

void BM_DirectGlobalSearch(benchmark::State& state, const QString& query) {
    const int count = int(state.range(0));
    const QString path = database(count);
    qsizetype hits = 0;
    for (auto _ : state) {
        hits = InventoryStore::globalSearch(query, sources(count), path).hits.size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
}

// --- the catalogue: installed tools and shell declarations ---

constexpr int kApplications = 1000;
constexpr int kNpmPackages = 1500;
constexpr int kFormulae = 500;
constexpr int kDeclarations = 1000;

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::cerr << "cannot write " << qPrintable(path) << "\n";
        std::exit(1);
    }
}

// The machine's home and system folders, made once; the environment names the home only (no PATH, no ZDOTDIR).
struct CatalogueMachine {
    QString home;
    DevelopmentInventory::Machine machine;
};

const CatalogueMachine& catalogueMachine() {
    static const CatalogueMachine made = [] {
        const QString root = bench::dataFolder(QStringLiteral("panel-catalogue"));
        CatalogueMachine m;
        m.home = root + QStringLiteral("/home");
        m.machine = {m.home, root + QStringLiteral("/system"), QProcessEnvironment()};
        m.machine.environment.insert(QStringLiteral("HOME"), m.home);
        const QString complete = root + QStringLiteral("/.complete");
        if (QFileInfo::exists(complete)) {
            return m;
        }
        QElapsedTimer timer;
        timer.start();
        const QString applications = m.machine.system(QStringLiteral("/usr/share/applications/"));
        for (int i = 0; i < kApplications; ++i) {
            write(applications + QStringLiteral("org.example.App%1.desktop").arg(i),
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=App %1\nName[zh_CN]=应用 %1\n"
                                 "Exec=/usr/bin/app%1 %U\nIcon=app%1\nCategories=Utility;\n")
                      .arg(i)
                      .toUtf8());
        }
        const QString npm = m.machine.system(QStringLiteral("/usr/local/lib/node_modules/"));
        for (int i = 0; i < kNpmPackages; ++i) {
            const QString name = i % 10 == 0 ? QStringLiteral("@scope%1/package-%2").arg(i % 7).arg(i)
                                             : QStringLiteral("package-%1").arg(i);
            write(npm + name + QStringLiteral("/package.json"),
                  QStringLiteral(R"({"name":"%1","version":"1.%2.0","bin":{"cmd-%2":"bin/cmd.js"}})").arg(name).arg(i).toUtf8());
        }
        const QString cellar = m.machine.system(QStringLiteral("/opt/homebrew/Cellar/"));
        for (int i = 0; i < kFormulae; ++i) {
            write(cellar + QStringLiteral("formula-%1/1.%1.0/INSTALL_RECEIPT.json").arg(i), "{\"homebrew_version\":\"4.3.0\"}");
        }
        // 1,000 declarations: per file a share of exports and aliases, between comments and blank lines.
        struct StartupFile {
            QString path;
            int variables;
            int aliases;
            bool fish;
        };
        const QList<StartupFile> files{{m.home + QStringLiteral("/.zshenv"), 50, 0, false},
                                       {m.home + QStringLiteral("/.zshrc"), 300, 150, false},
                                       {m.home + QStringLiteral("/.bashrc"), 150, 100, false},
                                       {m.home + QStringLiteral("/.config/fish/config.fish"), 150, 100, true}};
        int n = 0;
        for (const StartupFile& file : files) {
            QByteArray text = "# generated start-up file\n";
            for (int i = 0; i < file.variables; ++i, ++n) {
                text += (file.fish ? "set -gx TOOL_HOME_" : "export TOOL_HOME_") + QByteArray::number(n) +
                        (file.fish ? " /opt/tool" : "=/opt/tool") + QByteArray::number(n) + "\n";
                if (i % 10 == 0) {
                    text += "\n# a comment between the declarations\n";
                }
            }
            for (int i = 0; i < file.aliases; ++i, ++n) {
                text += "alias g" + QByteArray::number(n) + "='git status --short'\n";
            }
            write(file.path, text);
        }
        write(complete, {});
        std::cout << "catalogue machine made in " << timer.elapsed() << " ms\n";
        return m;
    }();
    return made;
}

// How long each scan took where the panel ran it (on the pool), beside the load around it.
QMutex g_scansLock;
std::vector<double> g_poolScans;

std::function<DevelopmentInventory(const CancellationToken&)> scanTools() {
    return [](const CancellationToken& token) {
        const CatalogueMachine& m = catalogueMachine();
        const auto start = std::chrono::steady_clock::now();
        DevelopmentInventory inventory = DevelopmentInventory::scanLocal(m.home, std::nullopt, token, m.machine);
        const QMutexLocker locked(&g_scansLock);
        g_poolScans.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        return inventory;
    };
}

std::function<GlobalSearch::Results(const CancellationToken&)> readShell() {
    return [](const CancellationToken& token) {
        const CatalogueMachine& m = catalogueMachine();
        return GlobalSearch::shell(m.home, m.machine.environment, token);
    };
}

// A panel with no folder sources that reads the generated machine's catalogue.
std::unique_ptr<GlobalSearchView> openCatalogueView() {
    GlobalSearchView::Inputs inputs;
    inputs.arenas = std::make_shared<FullTextArenas>();
    inputs.saved = QStringLiteral("applications,shell,assistant,projects,history");
    inputs.scanTools = scanTools();
    inputs.readShell = readShell();
    auto view = std::make_unique<GlobalSearchView>(std::move(inputs));
    view->resize(760, 500);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

struct Loaded {
    double made = 0;    // from the query to the catalogue applied and its rows made
    double painted = 0; // to those rows painted
};

// Types `query` into a fresh panel and waits until the catalogue is applied and then painted.
Loaded loadCatalogue(GlobalSearchView& view, const QString& query) {
    QEventLoop loop;
    Loaded loaded;
    const auto start = std::chrono::steady_clock::now();
    const QMetaObject::Connection done = QObject::connect(&view, &GlobalSearchView::changed, &loop, [&] {
        if (!view.scanning() && loaded.made == 0) {
            loaded.made = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            loop.quit();
        }
    });
    view.setQuery(query);
    if (view.scanning()) {
        loop.exec();
    }
    view.repaint();
    loaded.painted = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QObject::disconnect(done);
    return loaded;
}

// One keystroke over the loaded catalogue: the tool and shell rows refiltered over their folded keys, the list
// repainted. The query is typed and taken back letter by letter, from thousands of rows down to one.
void BM_CatalogueKeystroke(benchmark::State& state) {
    const auto view = openCatalogueView();
    loadCatalogue(*view, QStringLiteral("p"));
    const QString word = QStringLiteral("package-1234");
    QStringList queries;
    for (qsizetype length = 1; length <= word.size(); ++length) {
        queries.append(word.left(length));
    }
    for (qsizetype length = word.size() - 1; length > 1; --length) {
        queries.append(word.left(length));
    }
    for (const QString& more : {QStringLiteral("a"), QStringLiteral("app"), QStringLiteral("app 12"),
                                QStringLiteral("g"), QStringLiteral("tool_home"), QStringLiteral("zsh")}) {
        queries.append(more);
    }
    std::vector<double> times;
    qsizetype most = 0;
    qsizetype i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        view->setQuery(queries.at(i++ % queries.size()));
        view->repaint();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.SetIterationTime(times.back());
        most = std::max(most, view->rowCount());
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    state.counters["most rows"] = double(most);
    state.counters["median ms"] = median(times) * 1000;
    state.counters["p90 ms"] = sorted.at(sorted.size() * 9 / 10) * 1000;
}

// The medians of the load (to the rows made, to the rows painted) and of its baseline, for ratios less swayed by
// the other work on the machine.
double g_madeMedian = 0;
double g_loadMedian = 0;
double g_directMedian = 0;

// The first query of a panel until its tool and shell rows are painted; a new panel each time (the catalogue is
// read once per panel).
void BM_CatalogueLoad(benchmark::State& state) {
    catalogueMachine();
    qsizetype rows = 0;
    std::vector<double> made;
    std::vector<double> painted;
    {
        const QMutexLocker locked(&g_scansLock);
        g_poolScans.clear();
    }
    for (auto _ : state) {
        const auto view = openCatalogueView();
        const Loaded loaded = loadCatalogue(*view, QStringLiteral("package"));
        made.push_back(loaded.made);
        painted.push_back(loaded.painted);
        state.SetIterationTime(loaded.painted);
        rows = view->rowCount();
    }
    g_madeMedian = median(made);
    {
        const QMutexLocker locked(&g_scansLock);
        state.counters["its scanLocal ms"] = median(g_poolScans) * 1000;
    }
    g_loadMedian = median(painted);
    state.counters["rows"] = double(rows);
    state.counters["rows made ms"] = g_madeMedian * 1000;
    state.counters["median ms"] = g_loadMedian * 1000;
}

// The two reads the load makes, called directly, one after the other, on the same machine.
void BM_ScanLocalAndShell(benchmark::State& state) {
    catalogueMachine();
    qsizetype tools = 0;
    qsizetype declarations = 0;
    std::vector<double> scans;
    std::vector<double> reads;
    std::vector<double> both;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tools = scanTools()(CancellationToken::none()).tools.size();
        const auto scanned = std::chrono::steady_clock::now();
        declarations = readShell()(CancellationToken::none()).hits.size();
        scans.push_back(std::chrono::duration<double>(scanned - start).count());
        reads.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - scanned).count());
        both.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(tools);
    }
    state.counters["tools"] = double(tools);
    state.counters["declarations"] = double(declarations);
    state.counters["scanLocal ms"] = median(scans) * 1000;
    state.counters["shell ms"] = median(reads) * 1000;
    g_directMedian = median(both);
    state.counters["median ms"] = g_directMedian * 1000;
}

} // namespace

BENCHMARK(BM_CatalogueKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);
BENCHMARK(BM_CatalogueLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_ScanLocalAndShell)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_KeystrokeOverShownHits)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_KeystrokeWhileTyping)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
#define PANEL_SEARCH(name, text, size)                                                                        \
    BENCHMARK_CAPTURE(BM_PanelSearchToHitsShown, name, QStringLiteral(text))                                      \
        ->Arg(size)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);                              \
    BENCHMARK_CAPTURE(BM_DirectGlobalSearch, name, QStringLiteral(text))                                          \
        ->Arg(size)->Unit(benchmark::kMillisecond)->Iterations(size > kEntries ? 3 : 10)
PANEL_SEARCH(common, "季度报告", kEntries);
PANEL_SEARCH(one_char, "璇", kEntries);
PANEL_SEARCH(one_char_common, "报", 1000000);
PANEL_SEARCH(two_chars, "合同", 1000000);
PANEL_SEARCH(common, "季度报告", 1000000);
PANEL_SEARCH(one_char, "璇", 1000000);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    database();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("3,000 tools, 1,000 declarations", "BM_CatalogueLoad/iterations:30/manual_time",
                        "BM_ScanLocalAndShell/iterations:30", "the panel's catalogue load / scanLocal + shell");
    if (g_loadMedian > 0 && g_directMedian > 0) {
        std::cout << "3,000 tools, 1,000 declarations: the same, medians = " << g_loadMedian / g_directMedian
                  << "x; to the rows made, before they are painted = " << g_madeMedian / g_directMedian << "x\n";
    }
    for (const char* name : {"common/100000", "one_char/100000", "one_char_common/1000000", "two_chars/1000000",
                             "common/1000000", "one_char/1000000"}) {
        const std::string size = std::string(name).substr(std::string(name).find('/'));
        const std::string panel = std::string("BM_PanelSearchToHitsShown/") + name + "/iterations:10/manual_time";
        const std::string direct = std::string("BM_DirectGlobalSearch/") + name + "/iterations:" +
                                   (size == "/1000000" ? "3" : "10");
        reporter.printRatio(name, panel.c_str(), direct.c_str(), "pause end to first hits shown / the store's search");
    }
    benchmark::Shutdown();
    return 0;
}
