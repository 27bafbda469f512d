// The operation history's reading: `OperationJournal::records()` over a journal of 2,000 records (half shell
// edits of a 2 KiB .zshrc, half stagings) beside a bare loop that lists the same folder, opens, reads and
// parses each record file as JSON. Prints the ratio (aim: at most 1.5x).
//
// The journal lives next to this program (a build folder is on disk), or in $VELDMARK_BENCH_DIR.
#include "BenchFiles.h"
#include "RatioReporter.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/history/OperationJournal.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veldmark;

namespace {

constexpr int kRecords = 2000;

// The journal folder, made once: records written as the journal writes them, private to the user.
QString journalFolder() {
    static const QString folder = [] {
        const QString path = benchFolder() + QStringLiteral("/history-journal");
        if (QDir(path).entryList({QStringLiteral("*.json")}, QDir::Files).size() == kRecords) {
            return path;
        }
        QDir(path).removeRecursively();
        FileSystem::makeDirectory(path, 0700);
        QTemporaryDir home;
        QByteArray zshrc;
        for (int i = 0; zshrc.size() < 2048; ++i) {
            zshrc += "export TOOL_" + QByteArray::number(i) + "_HOME=\"$HOME/.local/tool-" +
                     QByteArray::number(i) + "\"\n";
        }
        const QString file = home.path() + QStringLiteral("/.zshrc");
        FileSystem::writeAtomically(file, zshrc);
        const ManagedVariableEdit edit =
            ManagedVariableEdit::plan(home.path(), QStringLiteral("EDITOR"), QStringLiteral("vim"),
                                      ShellDiagnostics::Shell::zsh, std::nullopt, false);
        for (int i = 0; i < kRecords; ++i) {
            OperationJournal::Record record{QUuid::createUuid(), Date{800'000'000.0 + i}, {}, {}, {}, {}, {}};
            if (i % 2 == 0) {
                record.target = edit.file;
                record.title = QStringLiteral("环境变量 · EDITOR");
                record.edit = edit;
            } else {
                record.target = QStringLiteral("/home/user/projects/app-%1/node_modules").arg(i);
                record.title = QStringLiteral("暂存依赖 · node_modules");
                record.dependency = QStringLiteral("node_modules");
                record.identity = QStringLiteral("2049:%1").arg(1'000'000 + i);
            }
            FileSystem::writeAtomically(path + QLatin1Char('/') + Json::uuidText(record.id) +
                                            QStringLiteral(".json"),
                                        Json::compact(toJson(record)), 0600);
        }
        return path;
    }();
    return folder;
}

void BM_Records(benchmark::State& state) {
    const OperationJournal journal(journalFolder());
    for (auto _ : state) {
        const QList<OperationJournal::Record> records = journal.records();
        if (records.size() != kRecords) {
            state.SkipWithError("the journal lost records");
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_BareLoop(benchmark::State& state) {
    const QByteArray folder = FileSystem::encode(journalFolder());
    for (auto _ : state) {
        int objects = 0;
        DIR* directory = ::opendir(folder.constData());
        while (const dirent* entry = ::readdir(directory)) {
            const QByteArray name(entry->d_name);
            if (!name.endsWith(".json")) {
                continue;
            }
            const FileSystem::UniqueFd fd(::openat(::dirfd(directory), entry->d_name, O_RDONLY | O_CLOEXEC));
            struct stat status {};
            ::fstat(fd.get(), &status);
            QByteArray data(static_cast<qsizetype>(status.st_size), Qt::Uninitialized);
            qsizetype total = 0;
            for (ssize_t n = 0; total < data.size() &&
                                (n = ::read(fd.get(), data.data() + total, data.size() - total)) > 0;) {
                total += n;
            }
            objects += QJsonDocument::fromJson(data).isObject() ? 1 : 0;
        }
        ::closedir(directory);
        if (objects != kRecords) {
            state.SkipWithError("the bare loop lost records");
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

} // namespace

BENCHMARK(BM_Records)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("2,000 journal records", "BM_Records", "BM_BareLoop",
                        "records() / bare loop (aim 1.5x)");
    benchmark::Shutdown();
    return 0;
}
