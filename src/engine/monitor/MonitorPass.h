// The system monitor's sampling: one pass of every reader off the main thread, and the state its passes build
// (the latest readings, short histories of processor load and network speed, the ordered applications).
// Thread rules: `take` runs on a background thread; `MonitorState` is a plain value the sheet keeps on the main
// thread.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/monitor/ApplicationMemory.h"
#include "engine/monitor/CPUUsage.h"
#include "engine/monitor/HardwareSensors.h"
#include "engine/monitor/MemoryUsage.h"
#include "engine/monitor/NetworkCounters.h"
#include "engine/monitor/SystemDiskUsage.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace veldmark {

// A reading or the message of the error that stopped it; exactly one is set.
template <typename T>
struct MonitorReading {
    std::optional<T> value;
    QString error;
};

struct MonitorPass {
    // The readers a pass calls; tests hand in their own.
    struct Readers {
        std::function<MemoryUsage()> memory;
        std::function<SystemDiskUsage()> disk;
        std::function<HardwareSensors()> sensors;
        std::function<NetworkCounters()> network;
        std::function<CPUUsage()> processor;
        std::function<QHash<qint32, quint64>(const QList<qint32>&, const CancellationToken&)> footprints;
        // /proc/meminfo, statvfs of "/", /sys/class/hwmon, /proc/net/dev, /proc/stat and /proc/<pid>/status.
        static Readers system();
    };

    MonitorReading<MemoryUsage> memory;
    MonitorReading<SystemDiskUsage> disk;
    HardwareSensors sensors;
    MonitorReading<NetworkCounters> network;
    MonitorReading<CPUUsage> processor;
    QHash<qint32, quint64> footprints;

    // Calls every reader once; a failing one becomes its message and never stops the others. Cancelling
    // `token` stops the footprints before the next pid; the other readers run to completion.
    static MonitorPass take(const QList<qint32>& pids, const CancellationToken& token,
                            const Readers& readers = Readers::system());
};

struct MonitorState {
    // Both histories keep the newest values only.
    static constexpr int historyLength = 30;

    std::optional<MemoryUsage> usage;
    std::optional<QString> readError; // "无法读取系统内存 · …"
    std::optional<MonitorReading<SystemDiskUsage>> disk;
    std::optional<HardwareSensors> sensors;
    std::optional<NetworkCounters> network; // the previous counters, for the next rate
    QList<NetworkCounters::Rate> rates;     // oldest first
    std::optional<QString> networkError;
    std::optional<CPUUsage> cpu; // the previous counters, for the next sample
    std::optional<CPUUsage::Sample> cpuSample;
    QList<double> cpuHistory; // busy shares, oldest first
    std::optional<QString> cpuError;
    QList<ApplicationMemory> applications;
    bool loading = true; // until the first pass was applied

    // Takes in one pass over `candidates` (the applications whose pids it read): a failed processor or network
    // reading empties its history, so the chart starts again; a reading without ticks since the previous one
    // keeps the previous sample and history.
    void apply(const MonitorPass& pass, const QList<RunningApplication>& candidates,
               const std::function<bool(const RunningApplication&)>& isTerminated);

    // The network chart's scale: the largest speed in `rates`, at least 1.
    double networkScale() const;
};

} // namespace veldmark
