// The shell sheet's reload on the main thread: inspect (with the system files), then variables, then aliases,
// for five start-up files of 300 lines and for one 4 MiB .zshrc, beside `grep -c` over the same bytes
// (process start included). Budgets: 5 ms and 250 ms.
#include "BenchFiles.h"
#include "PeerProgram.h"
#include "RatioReporter.h"

#include "engine/shellenv/ShellDiagnostics.h"
#include "engine/shellenv/ShellVariable.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <random>

using namespace veldmark;
using ShellDiagnostics::Shell;

namespace {

enum class Size { fiveFiles, large };

// Start-up text of the usual kinds: exports, PATH lines, aliases, comments, blank lines, a conditional and a
// function now and then, until it holds `bytes` bytes or `lines` lines.
QByteArray startupText(std::mt19937& random, qsizetype lines, qsizetype bytes) {
    QByteArray text;
    for (qsizetype n = 0; n < lines && text.size() < bytes - 200; ++n) {
        switch (random() % 12) {
        case 0: text += "# settings for tool " + QByteArray::number(n) + "\n"; break;
        case 1: text += "\n"; break;
        case 2: text += "export PATH=\"$HOME/.local/bin" + QByteArray::number(n) + ":$PATH\"\n"; break;
        case 3: text += "alias g" + QByteArray::number(n) + "='git status --short'\n"; break;
        case 4:
            text += "if [ -d \"$HOME/opt" + QByteArray::number(n) + "\" ]; then\n  export OPT" + QByteArray::number(n) +
                    "=1\nfi\n";
            break;
        case 5: text += "f" + QByteArray::number(n) + "() {\n  echo \"$1\"\n}\n"; break;
        case 6: text += "eval \"$(tool" + QByteArray::number(n) + " init zsh)\"\n"; break;
        default:
            text += "export VAR_" + QByteArray::number(n) + "='value number " + QByteArray::number(n) +
                    "' # why it is set\n";
        }
    }
    return text;
}

struct Machine {
    QString home;
    QString root;
    QStringList files;
};

const Machine& machine(Size size) {
    static std::map<Size, Machine> made;
    if (const auto found = made.find(size); found != made.end())
        return found->second;
    Machine m;
    const QString base = benchFolder() + (size == Size::large ? QStringLiteral("/shell-large") : QStringLiteral("/shell-five"));
    QDir(base).removeRecursively();
    m.home = base + QStringLiteral("/home");
    m.root = base + QStringLiteral("/root");
    QDir().mkpath(m.home);
    QDir().mkpath(m.root + QStringLiteral("/etc/zsh"));
    std::mt19937 random(38);
    const auto write = [&](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        m.files << path;
    };
    if (size == Size::large) {
        write(m.home + QStringLiteral("/.zshrc"), startupText(random, 1 << 30, 4'194'304));
    } else {
        for (const QString& name : ShellDiagnostics::userConfigurationFiles(Shell::zsh))
            write(m.home + QLatin1Char('/') + name, startupText(random, 300, 1 << 30));
        write(m.root + QStringLiteral("/etc/zsh/zshrc"), startupText(random, 300, 1 << 30));
    }
    return made.emplace(size, std::move(m)).first->second;
}

void BM_Reload(benchmark::State& state, Size size) {
    const Machine& m = machine(size);
    qsizetype evidence = 0;
    qsizetype declarations = 0;
    for (auto _ : state) {
        const ShellDiagnostics::Inspection inspection = ShellDiagnostics::inspect(m.home, true, Shell::zsh, m.root);
        const QList<ShellVariable> variables = ShellDiagnostics::variables(m.home, Shell::zsh, false);
        const QList<ShellVariable> aliases = ShellDiagnostics::variables(m.home, Shell::zsh, true);
        if (!inspection.issues.isEmpty())
            state.SkipWithError("a file could not be read");
        evidence = inspection.evidence.size();
        declarations = variables.size() + aliases.size();
        benchmark::DoNotOptimize(declarations);
    }
    qint64 bytes = 0;
    for (const QString& file : m.files)
        bytes += QFileInfo(file).size();
    state.counters["evidence"] = double(evidence);
    state.counters["declarations"] = double(declarations);
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_GrepCount(benchmark::State& state, Size size) {
    // grep ends with 1 when no line matches, 2 on trouble.
    timePeerProgram(state, QStringLiteral("grep"), QStringList{QStringLiteral("-c"), QStringLiteral("=")} + machine(size).files, 1);
}

} // namespace

BENCHMARK_CAPTURE(BM_Reload, five_files, Size::fiveFiles)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GrepCount, five_files, Size::fiveFiles)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Reload, large, Size::large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GrepCount, large, Size::large)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("five files", "BM_Reload/five_files", "BM_GrepCount/five_files/manual_time",
                        "reload / grep -c (budget 5 ms)");
    reporter.printRatio("4 MiB .zshrc", "BM_Reload/large", "BM_GrepCount/large/manual_time",
                        "reload / grep -c (budget 250 ms)");
    benchmark::Shutdown();
    return 0;
}
