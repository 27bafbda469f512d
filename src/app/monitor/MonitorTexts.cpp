#include "app/monitor/MonitorTexts.h"

#include "app/kit/Formatting.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unistd.h>

namespace veldmark::MonitorTexts {
namespace {

const QString notYet = QStringLiteral("—");
const QString unreadable = QStringLiteral("无法读取");

// A whole count from a reading: NaN and negatives as 0, beyond the largest count as that count.
qint64 wholeCount(double value) {
    constexpr double limit = double(std::numeric_limits<qint64>::max());
    if (!(value > 0))
        return 0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    return qint64(value);
}

} // namespace

QString speed(double bytesPerSecond) {
    return Formatting::fileSize(wholeCount(bytesPerSecond)) + QStringLiteral("/s");
}

QString memory(quint64 bytes) {
    return Formatting::memorySize(qint64(std::min<quint64>(bytes, quint64(std::numeric_limits<qint64>::max()))));
}

QString fanSpeed(double rpm) {
    return Formatting::count(wholeCount(std::round(rpm))) + QStringLiteral(" RPM");
}

QString temperatureText(const MonitorState& state) {
    if (!state.sensors)
        return notYet;
    if (!state.sensors->temperature)
        return unreadable;
    return Formatting::count(qint64(std::round(*state.sensors->temperature))) + QStringLiteral(" °C");
}

QString fanText(const MonitorState& state) {
    if (!state.sensors)
        return notYet;
    const auto& fans = state.sensors->fanSpeeds;
    if (!fans)
        return unreadable;
    if (fans->isEmpty())
        return QStringLiteral("无风扇");
    return fanSpeed(*std::max_element(fans->begin(), fans->end()));
}

QString diskText(const MonitorState& state) {
    if (!state.disk)
        return notYet;
    if (!state.disk->value)
        return unreadable;
    return Formatting::percent(state.disk->value->fraction());
}

QString diskCapacityText(const MonitorState& state) {
    if (!state.disk)
        return QStringLiteral("系统磁盘");
    if (!state.disk->value)
        return QStringLiteral("磁盘容量无法读取");
    return QStringLiteral("可用 ") + Formatting::fileSize(state.disk->value->available) + QStringLiteral(" / 共 ") +
           Formatting::fileSize(state.disk->value->total);
}

qint64 physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    if (quint64(pages) > quint64(std::numeric_limits<qint64>::max()) / quint64(pageSize))
        return std::numeric_limits<qint64>::max();
    return qint64(pages) * qint64(pageSize);
}

} // namespace veldmark::MonitorTexts
