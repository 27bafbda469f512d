#include "engine/core/Error.h"
#include "engine/monitor/SystemPulseReadings.h"
#include "support/TestSupport.h"

namespace veldmark {
namespace {

CPUUsage ticks(quint32 user, quint32 nice, quint32 system, quint32 idle) {
    return CPUUsage{user, nice, system, idle};
}

TEST(CPUUsage, ParsesTheFirstLineFoldingLinuxCountersIntoFour) {
    const QByteArray stat = "cpu  100 5 40 900 60 3 2 1 0 0\ncpu0 50 2 20 450 30 1 1 0 0 0\nintr 1\n";
    // user, nice, system + irq + softirq + steal, idle + iowait
    EXPECT_EQ(CPUUsage::parse(stat), ticks(100, 5, 46, 960));
    // Old kernels write only four counters.
    EXPECT_EQ(CPUUsage::parse("cpu 1 2 3 4\n"), ticks(1, 2, 3, 4));
    // Only the low 32 bits are kept.
    EXPECT_EQ(CPUUsage::parse("cpu 4294967302 0 0 0\n").user, 6u);
    for (const QByteArray& bad : {QByteArray(), QByteArray("cpu 1 2 3\n"), QByteArray("cpu0 1 2 3 4\n"),
                                 QByteArray("cpu 1 x 3 4\n")}) {
        SCOPED_TRACE(bad.toStdString());
        try {
            CPUUsage::parse(bad);
            ADD_FAILURE() << "parsed";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), FileError::ReadCorruptFile);
        }
    }
}

TEST(CPUUsage, SamplesShareBusyTicksAcrossTheWrap) {
    struct Case {
        const char* name;
        CPUUsage older, newer;
        std::optional<double> user, system;
    } cases[] = {
        {"equal readings", ticks(5, 5, 5, 5), ticks(5, 5, 5, 5), std::nullopt, std::nullopt},
        {"user wrapped past 2^32", ticks(4294967290u, 0, 0, 0), ticks(6, 0, 0, 0), 1.0, 0.0},
        {"idle only", ticks(1, 1, 1, 1), ticks(1, 1, 1, 11), 0.0, 0.0},
        {"nice counts as user, idle only below", ticks(0, 0, 0, 0), ticks(2, 2, 4, 8), 0.25, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sample = c.newer.sample(c.older);
        ASSERT_EQ(sample.has_value(), c.user.has_value());
        if (sample) {
            EXPECT_DOUBLE_EQ(sample->user, *c.user);
            EXPECT_DOUBLE_EQ(sample->system, *c.system);
        }
    }
    EXPECT_EQ(ticks(4294967290u, 0, 0, 0).sample(ticks(4294967290u, 0, 0, 0)), std::nullopt);
    const auto wrapped = ticks(6, 0, 0, 0).sample(ticks(4294967290u, 0, 0, 0));
    ASSERT_TRUE(wrapped);
    EXPECT_DOUBLE_EQ(wrapped->total(), 1.0); // 12 ticks, all busy
}

TEST(MemoryUsage, ReadsTotalUsedAndCompressedNeverUsingMoreThanTotal) {
    const QByteArray meminfo = "MemTotal:       16000 kB\nMemFree:  1000 kB\nMemAvailable:    6000 kB\n"
                               "Zswap:   500 kB\n";
    const MemoryUsage usage = MemoryUsage::parse(meminfo);
    EXPECT_EQ(usage.total, 16000u * 1024);
    EXPECT_EQ(usage.used, 10000u * 1024);
    EXPECT_EQ(usage.compressed, 500u * 1024);
    EXPECT_DOUBLE_EQ(usage.fraction(), 0.625);
    EXPECT_EQ(MemoryUsage::parse("MemTotal: 100 kB\nMemAvailable: 100 kB\n").used, 0u);
    // An available figure above the total (a racing kernel) never gives more used than total.
    EXPECT_EQ(MemoryUsage::parse("MemTotal: 100 kB\nMemAvailable: 300 kB\n").used, 0u);
    EXPECT_EQ(MemoryUsage::parse("MemTotal: 100 kB\nMemAvailable: 0 kB\n").used, 100u * 1024);
    for (const QByteArray& bad : {QByteArray("MemTotal: 100 kB\n"), QByteArray("MemTotal: 0 kB\nMemAvailable: 0 kB\n"),
                                 QByteArray("MemAvailable: 5 kB\n")}) {
        SCOPED_TRACE(bad.toStdString());
        try {
            MemoryUsage::parse(bad);
            ADD_FAILURE() << "parsed";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), FileError::ReadUnknown);
        }
    }
}

TEST(SystemDiskUsage, RefusesImpossibleCapacitiesAndGivesTheUsedShare) {
    EXPECT_DOUBLE_EQ(SystemDiskUsage::fromCapacities(100, 100).fraction(), 0.0);
    EXPECT_DOUBLE_EQ(SystemDiskUsage::fromCapacities(100, 0).fraction(), 1.0);
    const std::pair<std::optional<qint64>, std::optional<qint64>> bad[] = {
        {std::nullopt, 1}, {0, 0}, {100, std::nullopt}, {100, -1}, {100, 101}};
    for (const auto& [total, available] : bad) {
        EXPECT_THROW(SystemDiskUsage::fromCapacities(total, available), FileError);
    }
    const SystemDiskUsage root = SystemDiskUsage::read(QStringLiteral("/"));
    EXPECT_GE(root.total, root.available);
    EXPECT_THROW(SystemDiskUsage::read(QStringLiteral("/no/such/place")), SystemError);
}

TEST(SystemReaders, ReadTheRealMachine) {
    const CPUUsage cpu = CPUUsage::read();
    EXPECT_GT(quint64(cpu.user) + cpu.system + cpu.idle, 0u);
    EXPECT_GE(CPUUsage::activeProcessorCount(), 1);
    const MemoryUsage memory = MemoryUsage::read();
    EXPECT_GT(memory.total, 0u);
    EXPECT_LE(memory.used, memory.total);
}

TEST(SystemPulseReadings, FailingReadersBecomeLinesInOrderAndStopNothing) {
    SystemPulseReadings::Readers readers{[] { return ticks(10, 0, 10, 80); },
                                         [] { return MemoryUsage{100, 43, 0}; },
                                         [] { return SystemDiskUsage{100, 25}; }};
    const auto first = SystemPulseReadings::sample(std::nullopt, readers);
    EXPECT_TRUE(first.processor);
    EXPECT_EQ(first.load, std::nullopt);
    EXPECT_TRUE(first.errors.isEmpty());
    const auto next = SystemPulseReadings::sample(ticks(0, 0, 0, 0), readers);
    ASSERT_TRUE(next.load);
    EXPECT_DOUBLE_EQ(*next.load, 0.2);

    readers.processor = [] () -> CPUUsage { throw FileError(FileError::ReadCorruptFile, {}); };
    readers.memory = [] () -> MemoryUsage { throw FileError(FileError::ReadUnknown, {}); };
    readers.disk = [] () -> SystemDiskUsage { throw SystemError(EACCES, QStringLiteral("/")); };
    const auto failed = SystemPulseReadings::sample(ticks(0, 0, 0, 0), readers);
    EXPECT_FALSE(failed.processor || failed.load || failed.memory || failed.disk);
    ASSERT_EQ(failed.errors.size(), 3);
    EXPECT_TRUE(failed.errors.at(0).startsWith(QStringLiteral("CPU · ")));
    EXPECT_TRUE(failed.errors.at(1).startsWith(QStringLiteral("内存 · ")));
    EXPECT_TRUE(failed.errors.at(2).startsWith(QStringLiteral("系统磁盘 · ")));
}

} // namespace
} // namespace veldmark
