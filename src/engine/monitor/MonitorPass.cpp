/*
 * Runs the monitor's readers one after another and folds their results into the state that is
 * displayed. Exceptions derived from std::exception are turned into messages or empty values while
 * sampling, so applying a pass only has to look at values. Processor load and network speed are
 * differences against the counters stored by the previous apply, so passes must be applied in the
 * order they were taken.
 */
#include "engine/monitor/MonitorPass.h"

#include "engine/core/Error.h"

#include <algorithm>

namespace veldmark {
namespace {

// `T` cannot be deduced from the reader, so callers name it.
template <typename T, typename Reader>
MonitorReading<T> attempt(const Reader& reader) {
    try {
        return {reader(), {}};
    } catch (const std::exception& error) {
        return {std::nullopt, errorMessage(error)};
    }
}

template <typename T>
void appendBounded(QList<T>& history, const T& value) {
    history.append(value);
    // The list grows by one value per call, so dropping one is enough: the 31st value pushes out
    // the first.
    if (history.size() > MonitorState::historyLength)
        history.removeFirst();
}

} // namespace

MonitorPass::Readers MonitorPass::Readers::system() {
    return Readers{[] { return MemoryUsage::read(); },
                   [] { return SystemDiskUsage::read(); },
                   [] { return HardwareSensors::read(); },
                   [] { return NetworkCounters::read(); },
                   [] { return CPUUsage::read(); },
                   [](const QList<qint32>& pids, const CancellationToken& token) {
                       return ApplicationMemory::collectFootprints(pids, token);
                   }};
}

MonitorPass MonitorPass::take(const QList<qint32>& pids, const CancellationToken& token, const Readers& readers) {
    MonitorPass pass;
    pass.memory = attempt<MemoryUsage>(readers.memory);
    pass.disk = attempt<SystemDiskUsage>(readers.disk);
    try {
        pass.sensors = readers.sensors();
    } catch (const std::exception&) {
        // The real reader never throws; a fake that does leaves every sensor absent.
    }
    pass.network = attempt<NetworkCounters>(readers.network);
    pass.processor = attempt<CPUUsage>(readers.processor);
    try {
        pass.footprints = readers.footprints(pids, token);
    } catch (const std::exception&) {
        // Rows without a footprint show that they could not be read.
    }
    return pass;
}

void MonitorState::apply(const MonitorPass& pass, const QList<RunningApplication>& candidates,
                         const std::function<bool(const RunningApplication&)>& isTerminated) {
    disk = pass.disk;
    sensors = pass.sensors;

    if (const auto& reading = pass.processor.value) {
        // The first reading after a start or a failure has nothing to be compared with and only
        // becomes the baseline.
        if (cpu) {
            if (const auto share = reading->sample(*cpu)) {
                cpuSample = share;
                appendBounded(cpuHistory, share->total());
            }
        }
        // Must follow the sample above, which still needs the older counters.
        cpu = reading;
        cpuError.reset();
    } else {
        // Without a baseline the next good reading starts over, so no share is averaged across the
        // gap.
        cpu.reset();
        cpuSample.reset();
        cpuHistory.clear();
        cpuError = pass.processor.error;
    }

    if (const auto& counters = pass.network.value) {
        if (network) {
            if (const auto rate = counters->rate(*network))
                appendBounded(rates, *rate);
        }
        // The baseline moves on even when no rate came out.
        network = counters;
        networkError.reset();
    } else {
        network.reset();
        rates.clear();
        networkError = pass.network.error;
    }

    if (pass.memory.value) {
        usage = pass.memory.value;
        readError.reset();
    } else {
        usage.reset();
        readError = QStringLiteral("无法读取系统内存 · ") + pass.memory.error;
    }

    applications = ApplicationMemory::orderedApplications(candidates, pass.footprints, isTerminated);
    // A pass whose readings all failed ends the loading state too; the errors then tell what
    // happened.
    loading = false;
}

double MonitorState::networkScale() const {
    // Starting at 1 keeps the scale above zero for an empty or idle history. Speeds of 300 up and
    // 4000 down give 4000.
    double scale = 1;
    for (const auto& rate : rates)
        scale = std::max({scale, rate.upload, rate.download});
    return scale;
}

} // namespace veldmark
