// One sampling pass of the system monitor beside a bare loop that reads the same files.
// Before the benchmarks, 1,000 sleeping children start: 100 run programs of 100 generated desktop entries (copies
// of sleep, so each is matched by its Exec program), 900 run sleep itself. The machine's folders (made once
// beside this program and kept) hold the entries, the programs and a hardware-monitor tree of a processor chip
// with eight temperatures and a fan chip with three fans, since build machines expose none.
// `BM_SamplingPass` is what the monitor sheet does every 3 seconds: the running applications from the /proc walk,
// the processor, memory, disk, sensor and network readers, the candidates' footprints and their order (with the
// ended check of each). `BM_BareLoop` opens and reads the same /proc and /sys files (and takes the same statvfs
// and exe links) with plain system calls and keeps nothing.
#include "BenchFiles.h"
#include "RatioReporter.h"
#include "engine/monitor/ApplicationMemory.h"
#include "engine/monitor/CPUUsage.h"
#include "engine/monitor/HardwareSensors.h"
#include "engine/monitor/MemoryUsage.h"
#include "engine/monitor/NetworkCounters.h"
#include "engine/monitor/SystemDiskUsage.h"
#include "platform/RunningApplications.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace veldmark;

namespace {

constexpr int kChildren = 1000;
constexpr int kEntryChildren = 100;

[[noreturn]] void fail(const char* what, const QString& path) {
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(path));
    std::exit(1);
}

void write(const QString& path, const QByteArray& data) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        fail("cannot make the folder of", path);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        fail("cannot write", path);
    }
}

struct Machine {
    QString root;
    QString home;
    QString bin;
    QString applications;
    QString sys;
};

Machine machine() {
    Machine m;
    m.root = benchFolder() + QStringLiteral("/monitor-machine");
    m.home = m.root + QStringLiteral("/home");
    m.bin = m.root + QStringLiteral("/bin");
    m.applications = m.root + QStringLiteral("/share/applications");
    m.sys = m.root + QStringLiteral("/sys");
    return m;
}

QString program(const Machine& m, int i) {
    return m.bin + QStringLiteral("/app%1").arg(i);
}

void make(const Machine& m) {
    const QString complete = m.root + QStringLiteral("/.complete");
    if (QFileInfo::exists(complete)) {
        return;
    }
    std::fprintf(stderr, "making the machine under %s (once)...\n", qPrintable(m.root));
    QDir(m.root).removeRecursively();
    QDir().mkpath(m.bin);
    QDir().mkpath(m.home);
    const QString sleep = FileSystem::realPath(QStringLiteral("/bin/sleep"));
    for (int i = 0; i < kEntryChildren; ++i) {
        if (!QFile::copy(sleep, program(m, i)) || !QFile::setPermissions(program(m, i), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            fail("cannot copy sleep to", program(m, i));
        }
        write(m.applications + QStringLiteral("/org.example.App%1.desktop").arg(i),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=App %1\nName[zh_CN]=应用 %1\nIcon=app%1\n"
                             "Exec=%2 %U\nCategories=Utility;\n")
                  .arg(i)
                  .arg(program(m, i))
                  .toUtf8());
    }
    const QString chip = m.sys + QStringLiteral("/class/hwmon/hwmon0/");
    write(chip + QStringLiteral("name"), "coretemp\n");
    for (int i = 1; i <= 8; ++i) {
        write(chip + QStringLiteral("temp%1_input").arg(i), QByteArray::number(40000 + i * 1000) + '\n');
        write(chip + QStringLiteral("temp%1_label").arg(i), "Core " + QByteArray::number(i - 1) + '\n');
    }
    const QString fans = m.sys + QStringLiteral("/class/hwmon/hwmon1/");
    write(fans + QStringLiteral("name"), "nct6775\n");
    for (int i = 1; i <= 3; ++i) {
        write(fans + QStringLiteral("fan%1_input").arg(i), QByteArray::number(800 + i * 100) + '\n');
    }
    write(complete, {});
}

// The sleeping children, ended with this program (and killed at its end).
class Children {
public:
    explicit Children(const Machine& m) {
        const QByteArray sleep = FileSystem::encode(FileSystem::realPath(QStringLiteral("/bin/sleep")));
        QList<QByteArray> programs;
        for (int i = 0; i < kChildren; ++i) {
            programs.append(i < kEntryChildren ? FileSystem::encode(program(m, i)) : sleep);
        }
        const pid_t parent = ::getpid();
        for (const QByteArray& path : programs) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent) {
                    ::_exit(1);
                }
                ::execl(path.constData(), "sleep", "3600", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (pid < 0) {
                fail("cannot start a child", QString());
            }
            m_pids.append(pid);
        }
    }
    ~Children() {
        for (pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
        }
        for (pid_t pid : m_pids) {
            ::waitpid(pid, nullptr, 0);
        }
    }

private:
    QList<pid_t> m_pids;
};

std::shared_ptr<ProcRunningApplications> layer(const Machine& m) {
    ProcRunningApplications::Options options;
    options.machine = DevelopmentInventory::Machine{m.home, m.root, QProcessEnvironment()};
    options.applicationRoots = QStringList{m.applications};
    return std::make_shared<ProcRunningApplications>(std::move(options));
}

void BM_SamplingPass(benchmark::State& state) {
    const Machine m = machine();
    const std::shared_ptr<ProcRunningApplications> applications = layer(m);
    std::optional<CPUUsage> previousCpu;
    std::optional<NetworkCounters> previousNetwork;
    qsizetype listed = 0;
    applications->candidateApplications(); // the entries are read once per sheet
    for (auto _ : state) {
        const QList<RunningApplication> candidates = applications->candidateApplications();
        QList<qint32> pids;
        pids.reserve(candidates.size());
        for (const RunningApplication& candidate : candidates) {
            pids.append(candidate.processIdentifier);
        }
        const CPUUsage cpu = CPUUsage::read();
        if (previousCpu) {
            benchmark::DoNotOptimize(cpu.sample(*previousCpu));
        }
        previousCpu = cpu;
        benchmark::DoNotOptimize(MemoryUsage::read());
        benchmark::DoNotOptimize(SystemDiskUsage::read());
        benchmark::DoNotOptimize(HardwareSensors::read(m.sys));
        const NetworkCounters network = NetworkCounters::read();
        if (previousNetwork) {
            benchmark::DoNotOptimize(network.rate(*previousNetwork));
        }
        previousNetwork = network;
        const QHash<qint32, quint64> footprints = ApplicationMemory::collectFootprints(pids);
        const QList<ApplicationMemory> rows = ApplicationMemory::orderedApplications(
            candidates, footprints, [&](const RunningApplication& a) { return applications->isTerminated(a); });
        listed = rows.size();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["applications"] = double(listed);
}
BENCHMARK(BM_SamplingPass)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Opens and reads `path` to its end into `buffer`; the bytes read.
qint64 readFile(const char* path, std::vector<char>& buffer) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    qint64 total = 0;
    ssize_t n = 0;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
        total += n;
    }
    ::close(fd);
    return total;
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                found.emplace_back(entry->d_name);
            }
        }
        ::closedir(dir);
    }
    return found;
}

void BM_BareLoop(benchmark::State& state) {
    const Machine m = machine();
    // The processes the pass reads twice more (footprint and the ended check): the same candidates.
    std::vector<std::string> candidates;
    for (const RunningApplication& candidate : layer(m)->candidateApplications()) {
        candidates.push_back(std::to_string(candidate.processIdentifier));
    }
    // Every file the readers read once per pass, the desktop entries read once aside.
    const std::string sys = FileSystem::encode(m.sys).toStdString();
    std::vector<char> buffer(65536);
    char link[4096];
    for (auto _ : state) {
        qint64 total = 0;
        for (const std::string& name : names("/proc")) {
            if (name[0] < '0' || name[0] > '9') {
                continue;
            }
            const std::string folder = "/proc/" + name;
            total += readFile((folder + "/stat").c_str(), buffer);
            total += readFile((folder + "/status").c_str(), buffer);
            total += readFile((folder + "/cgroup").c_str(), buffer);
            total += ::readlink((folder + "/exe").c_str(), link, sizeof link);
        }
        total += readFile("/proc/stat", buffer);
        total += readFile("/proc/meminfo", buffer);
        struct statvfs disk {};
        total += ::statvfs("/", &disk);
        const std::string hwmon = sys + "/class/hwmon";
        for (const std::string& chip : names(hwmon)) {
            const std::string folder = hwmon + '/' + chip;
            for (const std::string& file : names(folder)) {
                total += readFile((folder + '/' + file).c_str(), buffer);
            }
        }
        names(sys + "/class/thermal");
        total += readFile("/proc/net/dev", buffer);
        for (const std::string& interface : names("/sys/class/net")) {
            const std::string folder = "/sys/class/net/" + interface;
            total += readFile((folder + "/flags").c_str(), buffer);
            total += readFile((folder + "/type").c_str(), buffer);
            struct stat device {};
            total += ::lstat((folder + "/device").c_str(), &device);
            total += readFile((folder + "/ifindex").c_str(), buffer);
        }
        for (const std::string& pid : candidates) {
            total += readFile(("/proc/" + pid + "/status").c_str(), buffer);
            total += readFile(("/proc/" + pid + "/stat").c_str(), buffer);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const Machine m = machine();
    make(m);
    const Children children(m);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("1,000 sleeping children, 100 of entries", "BM_SamplingPass/min_time:3.000",
                        "BM_BareLoop/min_time:3.000", "sampling pass / bare loop");
    benchmark::Shutdown();
    return 0;
}
