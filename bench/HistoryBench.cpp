// The operation history's reading: `OperationJournal::records()` over a journal of 2,000 records (half shell
// edits of a 2 KiB .zshrc, half stagings) beside a bare loop that lists the same folder, opens, reads and
// parses each record file as JSON. Prints the ratio (aim: at most 1.5x) and the processor time of all the
// threads the reading uses.
// Then the whole history: `OperationHistory::read()` over such a journal, 200 archive batches of 1,000 items
// and 1,000 copy records, beside a bare loop that lists, reads and parses the same files and looks at the same
// paths (aim: at most 1.5x); and one filter keystroke over the entries it gives (aim: under 30 ms).
//
// The journal lives next to this program (a build folder is on disk), or in $VELDMARK_BENCH_DIR.
#include "BenchFiles.h"
#include "RatioReporter.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/archive/ArchiveJournal.h"
#include "engine/copies/ArchiveCopy.h"
#include "engine/history/OperationHistory.h"
#include "engine/history/OperationJournal.h"
#include "engine/workspace/DependencyStaging.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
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

// Processor time of every thread of the program so far, in milliseconds: the reading's own work, however
// many threads share it.
double processMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void BM_Records(benchmark::State& state) {
    const OperationJournal journal(journalFolder());
    const double before = processMilliseconds();
    for (auto _ : state) {
        const QList<OperationJournal::Record> records = journal.records();
        if (records.size() != kRecords) {
            state.SkipWithError("the journal lost records");
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["all_threads_cpu_ms"] = (processMilliseconds() - before) / double(state.iterations());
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

constexpr int kBatches = 200;
constexpr int kItems = 1000;
constexpr int kCopies = 1000;

// The three stores of a history, made once below one folder: the journal's records name a start-up file and
// project folders that stay there, every other archive item is moved (so it is looked at twice), and the copy
// records are proven and not set aside.
OperationHistory::Stores historyStores() {
    static const OperationHistory::Stores stores = [] {
        const QString base = benchFolder() + QStringLiteral("/history-stores");
        const OperationHistory::Stores made{base + QStringLiteral("/.operation-history"), base + QStringLiteral("/Archive"),
                                            base + QStringLiteral("/ArchiveCopies")};
        const QString done = base + QStringLiteral("/.complete");
        if (QFile::exists(done)) {
            return made;
        }
        QDir(base).removeRecursively();
        FileSystem::makeDirectory(base, 0700);
        const QString home = base + QStringLiteral("/home");
        QByteArray zshrc;
        for (int i = 0; zshrc.size() < 2048; ++i) {
            zshrc += "export TOOL_" + QByteArray::number(i) + "_HOME=\"$HOME/.local/tool-" +
                     QByteArray::number(i) + "\"\n";
        }
        benchWrite(home + QStringLiteral("/.zshrc"), zshrc);
        const ManagedVariableEdit edit = ManagedVariableEdit::plan(home, QStringLiteral("EDITOR"), QStringLiteral("vim"),
                                                                   ShellDiagnostics::Shell::zsh, std::nullopt, false);
        FileSystem::makeDirectory(made.journal, 0700);
        for (int i = 0; i < kRecords; ++i) {
            OperationJournal::Record record{QUuid::createUuid(), Date{800'000'000.0 + i}, {}, {}, {}, {}, {}};
            if (i % 2 == 0) {
                record.target = edit.file;
                record.title = QStringLiteral("环境变量 · EDITOR");
                record.edit = edit;
            } else {
                const QString project = home + QStringLiteral("/projects/app-%1").arg(i);
                benchWrite(project + QStringLiteral("/node_modules/index.js"), "1");
                record.target = project + QStringLiteral("/node_modules");
                record.title = QStringLiteral("暂存依赖 · node_modules");
                record.dependency = QStringLiteral("node_modules");
                record.identity = OperationJournal(made.journal).identity(record.target);
            }
            FileSystem::writeAtomically(made.journal + QLatin1Char('/') + Json::uuidText(record.id) +
                                            QStringLiteral(".json"),
                                        Json::compact(toJson(record)), 0600);
        }
        const ArchiveJournal archive(made.archive);
        const QString root = base + QStringLiteral("/Docs");
        FileSystem::makeDirectory(root, 0755);
        for (int b = 0; b < kBatches; ++b) {
            ArchiveBatch batch{QUuid::createUuid(), root, Date{810'000'000.0 + b}, {}};
            for (int i = 0; i < kItems; ++i) {
                ArchiveBatch::Item item;
                item.source = QStringLiteral("2026/报告-%1-%2.pdf").arg(b).arg(i);
                item.destination = QStringLiteral("归档/") + item.source;
                item.state = i % 2 == 0 ? ArchiveBatch::State::moved : ArchiveBatch::State::reverted;
                item.identity = ArchiveBatch::Identity{2049, quint64(b * kItems + i), QByteArray(32, char(i))};
                batch.items.append(item);
            }
            archive.persist(batch);
        }
        for (int i = 0; i < kCopies; ++i) {
            const QString source = root + QStringLiteral("/合同-%1.pdf").arg(i);
            ArchiveCopy record;
            record.id = QUuid::createUuid();
            record.source = source;
            record.directory = base + QStringLiteral("/Backup");
            record.startedAt = Date{820'000'000.0 + i};
            record.verifiedAt = record.startedAt;
            record.metadataVerifiedAt = record.startedAt;
            record.sourceIdentity = ArchiveCopy::Identity{2049, quint64(i), 1, 2};
            record.targetIdentity = ArchiveCopy::Identity{2049, quint64(100'000 + i), 1, 2};
            record.sourceStaged = false;
            record.save(made.copies);
        }
        benchWrite(done, "");
        return made;
    }();
    return stores;
}

constexpr int kEntries = kRecords + kBatches + kCopies;

void BM_HistoryRead(benchmark::State& state) {
    const OperationHistory::Stores stores = historyStores();
    for (auto _ : state) {
        const OperationHistory::Loaded loaded = OperationHistory::read(stores);
        if (loaded.entries.size() != kEntries || !loaded.problems.isEmpty()) {
            state.SkipWithError("the history lost entries or met problems");
        }
        benchmark::DoNotOptimize(loaded.entries.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

// Lists a folder and hands every parsed ".json" object to `each`.
template <typename Each>
int parseFolder(const QString& path, Each&& each) {
    int objects = 0;
    DIR* directory = ::opendir(FileSystem::encode(path).constData());
    while (const dirent* entry = ::readdir(directory)) {
        if (!QByteArray(entry->d_name).endsWith(".json")) {
            continue;
        }
        const FileSystem::UniqueFd fd(::openat(::dirfd(directory), entry->d_name, O_RDONLY | O_CLOEXEC));
        struct stat status {};
        ::fstat(fd.get(), &status);
        QByteArray data(static_cast<qsizetype>(status.st_size), Qt::Uninitialized);
        qsizetype total = 0;
        for (ssize_t n = 0; total < data.size() && (n = ::read(fd.get(), data.data() + total, data.size() - total)) > 0;) {
            total += n;
        }
        const QJsonDocument document = QJsonDocument::fromJson(data);
        if (document.isObject()) {
            each(document.object());
            ++objects;
        }
    }
    ::closedir(directory);
    return objects;
}

bool present(const QString& path, bool follow) {
    struct stat status {};
    const QByteArray bytes = FileSystem::encode(path);
    return (follow ? ::stat(bytes.constData(), &status) : ::lstat(bytes.constData(), &status)) == 0;
}

void BM_HistoryBareLoop(benchmark::State& state) {
    const OperationHistory::Stores stores = historyStores();
    for (auto _ : state) {
        int looked = 0;
        int objects = parseFolder(stores.journal, [&](const QJsonObject& record) {
            const QString target = Json::pathFromFileUrl(record.value(QStringLiteral("target")).toString());
            if (record.contains(QStringLiteral("edit"))) {
                // The start-up file is read to compare it with the recorded bytes.
                QFile file(target);
                looked += file.open(QIODevice::ReadOnly) && !file.readAll().isEmpty();
            } else {
                looked += present(target, false);
                looked += present(DependencyStaging::stagedURL(FileSystem::parentPath(target), QStringLiteral("node_modules")),
                                  false);
            }
        });
        objects += parseFolder(stores.archive, [&](const QJsonObject& batch) {
            const QString root = Json::pathFromFileUrl(batch.value(QStringLiteral("root")).toString());
            for (const QJsonValue& value : batch.value(QStringLiteral("items")).toArray()) {
                const QJsonObject item = value.toObject();
                if (item.value(QStringLiteral("state")).toString() == QLatin1String("moved")) {
                    looked += present(root + QLatin1Char('/') + item.value(QStringLiteral("source")).toString(), true);
                    looked += present(root + QLatin1Char('/') + item.value(QStringLiteral("destination")).toString(), true);
                }
            }
        });
        objects += parseFolder(stores.copies, [&](const QJsonObject& record) {
            const QString source = Json::pathFromFileUrl(record.value(QStringLiteral("source")).toString());
            looked += present(FileSystem::parentPath(source) + QStringLiteral("/.veldmark-original-") +
                                  record.value(QStringLiteral("id")).toString(),
                              false);
        });
        if (objects != kEntries) {
            state.SkipWithError("the bare loop lost records");
        }
        benchmark::DoNotOptimize(looked);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

// One keystroke in the search field: the whole list filtered again.
void BM_FilterKeystroke(benchmark::State& state) {
    const OperationHistory::Loaded loaded = OperationHistory::read(historyStores());
    const OperationHistory::Filter filter{QStringLiteral("报告-17 pdf"), OperationHistory::Category::all, false};
    for (auto _ : state) {
        const QList<qsizetype> shown = OperationHistory::visible(loaded.entries, filter);
        benchmark::DoNotOptimize(shown.data());
    }
    state.SetItemsProcessed(state.iterations() * loaded.entries.size());
}

} // namespace

BENCHMARK(BM_Records)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryBareLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("2,000 journal records", "BM_Records", "BM_BareLoop",
                        "records() / bare loop (aim 1.5x)");
    reporter.printRatio("2,000 records, 200 batches of 1,000 items, 1,000 copies", "BM_HistoryRead",
                        "BM_HistoryBareLoop", "read() / bare loop (aim 1.5x)");
    benchmark::Shutdown();
    return 0;
}
