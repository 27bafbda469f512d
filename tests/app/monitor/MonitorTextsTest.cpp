// The monitor's texts before, without and with a reading, its speeds, and where the trend chart draws.
#include "app/kit/Formatting.h"
#include "app/monitor/MonitorTexts.h"
#include "app/monitor/TrendChart.h"

#include <gtest/gtest.h>
#include <limits>

namespace veldmark::test {
namespace {

using namespace MonitorTexts;
using namespace Qt::Literals::StringLiterals;

TEST(MonitorTexts, SensorTextsBeforeWithoutAndWithAReading) {
    const struct Case {
        const char* name;
        std::optional<HardwareSensors> sensors;
        QString temperature;
        QString fan;
    } cases[] = {
        {"before the first reading", std::nullopt, u"—"_s, u"—"_s},
        {"nothing readable", HardwareSensors{}, u"无法读取"_s, u"无法读取"_s},
        {"no fans", HardwareSensors{48.0, QList<double>{}}, u"48 °C"_s, u"无风扇"_s},
        {"rounded, the fastest fan", HardwareSensors{47.6, QList<double>{1200, 2499.6, 1800}}, u"48 °C"_s,
         Formatting::count(2500) + u" RPM"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorState state;
        state.sensors = c.sensors;
        EXPECT_EQ(temperatureText(state), c.temperature);
        EXPECT_EQ(fanText(state), c.fan);
    }
}

TEST(MonitorTexts, DiskTextsBeforeFailedAndPresent) {
    const struct Case {
        const char* name;
        std::optional<MonitorReading<SystemDiskUsage>> disk;
        QString share;
        QString capacity;
    } cases[] = {
        {"before the first reading", std::nullopt, u"—"_s, u"系统磁盘"_s},
        {"failed", MonitorReading<SystemDiskUsage>{std::nullopt, u"denied"_s}, u"无法读取"_s, u"磁盘容量无法读取"_s},
        {"present", MonitorReading<SystemDiskUsage>{SystemDiskUsage{4'000'000'000, 1'000'000'000}, {}},
         Formatting::percent(0.75),
         u"可用 "_s + Formatting::fileSize(1'000'000'000) + u" / 共 "_s + Formatting::fileSize(4'000'000'000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorState state;
        state.disk = c.disk;
        EXPECT_EQ(diskText(state), c.share);
        EXPECT_EQ(diskCapacityText(state), c.capacity);
    }
}

TEST(MonitorTexts, SpeedsAreWholeFileStyleCountsPerSecond) {
    const struct Case {
        const char* name;
        double value;
        qint64 shown;
    } cases[] = {
        {"nothing", 0, 0},
        {"truncated, not rounded", 1499.9, 1499},
        {"beyond the largest count", 1e30, std::numeric_limits<qint64>::max()},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(speed(c.value), Formatting::fileSize(c.shown) + u"/s"_s);
    }
}

TEST(MonitorTexts, PhysicalMemoryIsTheInstalledMemory) {
    const qint64 bytes = physicalMemory();
    EXPECT_GT(bytes, 0);
    EXPECT_EQ(bytes % sysconf(_SC_PAGESIZE), 0);
}

TEST(TrendChart, PointsSpreadOverTheWidthWithTwoPointsFreeAtTopAndBottom) {
    EXPECT_TRUE(TrendChart::points({}, 1, {100, 44}).isEmpty());
    EXPECT_TRUE(TrendChart::points({0.5}, 1, {100, 44}).isEmpty());

    EXPECT_EQ(TrendChart::points({0, 0.5, 1}, 1, {100, 44}),
              QPolygonF({QPointF(0, 42), QPointF(50, 22), QPointF(100, 2)}));
    // All zero: along the bottom, 2 points above the edge.
    EXPECT_EQ(TrendChart::points({0, 0}, 1, {60, 34}), QPolygonF({QPointF(0, 32), QPointF(60, 32)}));
    // A value above the scale is not clamped; a frame too low keeps the 2-point margin.
    EXPECT_EQ(TrendChart::points({2, 0}, 1, {10, 44}), QPolygonF({QPointF(0, -38), QPointF(10, 42)}));
    EXPECT_EQ(TrendChart::points({0, 1}, 1, {10, 3}), QPolygonF({QPointF(0, 2), QPointF(10, 2)}));
}

} // namespace
} // namespace veldmark::test
