// The monitor's passes: every reader tried, failures kept apart, and the state they build over several passes.
#include "engine/core/Error.h"
#include "engine/monitor/MonitorPass.h"
#include "support/TestSupport.h"

namespace veldmark {
namespace {

CPUUsage ticks(quint32 user, quint32 system, quint32 idle) { return CPUUsage{user, 0, system, idle}; }

NetworkCounters counters(quint64 sent, quint64 received, double time) {
    NetworkCounters reading;
    reading.interfaces.insert(2, {sent, received});
    reading.time = time;
    return reading;
}

MonitorPass pass(std::optional<CPUUsage> cpu, std::optional<NetworkCounters> network, bool memory = true) {
    MonitorPass result;
    if (cpu)
        result.processor.value = cpu;
    else
        result.processor.error = QStringLiteral("cpu gone");
    if (network)
        result.network.value = network;
    else
        result.network.error = QStringLiteral("net gone");
    if (memory)
        result.memory.value = MemoryUsage{100, 25, 5};
    else
        result.memory.error = QStringLiteral("mem gone");
    result.disk.value = SystemDiskUsage{1000, 250};
    return result;
}

void apply(MonitorState& state, const MonitorPass& pass) {
    state.apply(pass, {}, [](const RunningApplication&) { return false; });
}

TEST(MonitorPass, EveryReaderIsTriedAndAFailureBecomesItsMessage) {
    auto readers = MonitorPass::Readers::system();
    readers.memory = []() -> MemoryUsage { throw SystemError(EACCES, QStringLiteral("/proc/meminfo")); };
    readers.disk = [] { return SystemDiskUsage{10, 4}; };
    readers.sensors = [] { return HardwareSensors{50.0, QList<double>{1200}}; };
    readers.network = []() -> NetworkCounters { throw FileError(FileError::ReadCorruptFile, QStringLiteral("/proc/net/dev")); };
    readers.processor = [] { return ticks(1, 2, 3); };
    QList<qint32> asked;
    readers.footprints = [&](const QList<qint32>& pids, const CancellationToken&) {
        asked = pids;
        return QHash<qint32, quint64>{{7, 700}};
    };

    const MonitorPass result = MonitorPass::take({7, 8}, CancellationToken::none(), readers);

    EXPECT_FALSE(result.memory.value);
    EXPECT_EQ(result.memory.error, errorMessage(SystemError(EACCES, QStringLiteral("/proc/meminfo"))));
    EXPECT_EQ(result.disk.value, (SystemDiskUsage{10, 4}));
    EXPECT_EQ(result.sensors.temperature, 50.0);
    EXPECT_FALSE(result.network.value);
    EXPECT_FALSE(result.network.error.isEmpty());
    EXPECT_EQ(result.processor.value, ticks(1, 2, 3));
    EXPECT_EQ(asked, (QList<qint32>{7, 8}));
    EXPECT_EQ(result.footprints.value(7), 700u);
}

TEST(MonitorState, HistoriesStartAtTheSecondPassAndKeepTheNewestThirty) {
    MonitorState state;
    EXPECT_TRUE(state.loading);
    apply(state, pass(ticks(0, 0, 0), counters(0, 0, 0)));
    EXPECT_FALSE(state.loading);
    EXPECT_TRUE(state.usage);
    EXPECT_FALSE(state.cpuSample);
    EXPECT_TRUE(state.cpuHistory.isEmpty());
    EXPECT_TRUE(state.rates.isEmpty());

    apply(state, pass(ticks(1, 0, 3), counters(10, 20, 1)));
    ASSERT_TRUE(state.cpuSample);
    EXPECT_DOUBLE_EQ(state.cpuSample->user, 0.25);
    EXPECT_DOUBLE_EQ(state.cpuSample->system, 0);
    EXPECT_EQ(state.cpuHistory, (QList<double>{0.25}));
    ASSERT_EQ(state.rates.size(), 1);
    EXPECT_DOUBLE_EQ(state.rates[0].upload, 10);
    EXPECT_DOUBLE_EQ(state.rates[0].download, 20);

    // Passes 3 to 32: the 31st value pushes out the oldest.
    for (quint32 i = 2; i <= 31; ++i)
        apply(state, pass(ticks(i, i, 2 * i + (i == 31 ? 2 : 0)), counters(10 * i, 20 * i, i)));
    EXPECT_EQ(state.cpuHistory.size(), MonitorState::historyLength);
    EXPECT_EQ(state.rates.size(), MonitorState::historyLength);
    EXPECT_DOUBLE_EQ(state.cpuHistory.first(), 0.75); // the first value, 0.25, is gone
    EXPECT_DOUBLE_EQ(state.cpuHistory.last(), 2.0 / 6.0);
}

TEST(MonitorState, APassWithoutTicksKeepsTheSampleAndReplacesTheCounters) {
    MonitorState state;
    apply(state, pass(ticks(0, 0, 0), counters(0, 0, 0)));
    apply(state, pass(ticks(1, 0, 1), counters(0, 0, 1)));
    apply(state, pass(ticks(1, 0, 1), counters(0, 0, 1)));
    ASSERT_TRUE(state.cpuSample);
    EXPECT_DOUBLE_EQ(state.cpuSample->user, 0.5);
    EXPECT_EQ(state.cpuHistory.size(), 1);
    EXPECT_EQ(state.rates.size(), 1); // no time passed: no rate
    apply(state, pass(ticks(1, 1, 1), counters(0, 0, 2)));
    EXPECT_DOUBLE_EQ(state.cpuSample->system, 1.0); // measured from the reading without ticks
}

TEST(MonitorState, AFailureEmptiesItsHistoryAndTheChartComesBackAfterTwoReadings) {
    MonitorState state;
    apply(state, pass(ticks(0, 0, 0), counters(0, 0, 0)));
    apply(state, pass(ticks(1, 0, 1), counters(1, 1, 1)));
    apply(state, pass(std::nullopt, std::nullopt));
    EXPECT_EQ(state.cpuError, QStringLiteral("cpu gone"));
    EXPECT_FALSE(state.cpu);
    EXPECT_FALSE(state.cpuSample);
    EXPECT_TRUE(state.cpuHistory.isEmpty());
    EXPECT_EQ(state.networkError, QStringLiteral("net gone"));
    EXPECT_FALSE(state.network);
    EXPECT_TRUE(state.rates.isEmpty());

    apply(state, pass(ticks(1, 0, 1), counters(1, 1, 1)));
    EXPECT_FALSE(state.cpuError);
    EXPECT_FALSE(state.networkError);
    EXPECT_FALSE(state.cpuSample);
    EXPECT_TRUE(state.rates.isEmpty());
    apply(state, pass(ticks(2, 0, 2), counters(2, 2, 2)));
    EXPECT_EQ(state.cpuHistory.size(), 1);
    EXPECT_EQ(state.rates.size(), 1);
}

TEST(MonitorState, AMemoryFailureLeavesTheRestAndTheNextReadingClearsIt) {
    MonitorState state;
    RunningApplication app;
    app.processIdentifier = 5;
    app.localizedName = QStringLiteral("Editor");
    MonitorPass first = pass(ticks(0, 0, 0), counters(0, 0, 0));
    first.footprints = {{5, 500}};
    state.apply(first, {app}, [](const RunningApplication&) { return false; });
    ASSERT_EQ(state.applications.size(), 1);

    MonitorPass failed = pass(ticks(1, 0, 1), counters(0, 0, 1), false);
    failed.footprints = {{5, 600}};
    state.apply(failed, {app}, [](const RunningApplication&) { return false; });
    EXPECT_FALSE(state.usage);
    EXPECT_EQ(state.readError, QStringLiteral("无法读取系统内存 · mem gone"));
    ASSERT_EQ(state.applications.size(), 1);
    EXPECT_EQ(state.applications[0].bytes, 600u);
    EXPECT_TRUE(state.cpuSample);

    apply(state, pass(ticks(2, 0, 2), counters(0, 0, 2)));
    EXPECT_TRUE(state.usage);
    EXPECT_FALSE(state.readError);
    EXPECT_TRUE(state.applications.isEmpty()); // the candidates of that pass
}

TEST(MonitorState, TheNetworkScaleIsTheLargestSpeedAndAtLeastOne) {
    MonitorState state;
    EXPECT_EQ(state.networkScale(), 1);
    state.rates = {{0, 0}, {0, 0}};
    EXPECT_EQ(state.networkScale(), 1);
    state.rates = {{0.5, 0.25}};
    EXPECT_EQ(state.networkScale(), 1);
    state.rates = {{300, 20}, {10, 4000}};
    EXPECT_EQ(state.networkScale(), 4000);
}

} // namespace
} // namespace veldmark
