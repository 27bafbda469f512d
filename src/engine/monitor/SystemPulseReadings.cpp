#include "engine/monitor/SystemPulseReadings.h"

#include "engine/core/Error.h"

namespace veldmark {

SystemPulseReadings::Readers SystemPulseReadings::Readers::system() {
    return Readers{[] { return CPUUsage::read(); }, [] { return MemoryUsage::read(); },
                   [] { return SystemDiskUsage::read(); }};
}

SystemPulseReadings SystemPulseReadings::sample(const std::optional<CPUUsage>& previous, const Readers& readers) {
    SystemPulseReadings readings;
    try {
        readings.processor = readers.processor();
        if (previous) {
            if (const auto share = readings.processor->sample(*previous))
                readings.load = share->total();
        }
    } catch (const std::exception& error) {
        readings.errors << QStringLiteral("CPU · ") + errorMessage(error);
    }
    try {
        readings.memory = readers.memory();
    } catch (const std::exception& error) {
        readings.errors << QStringLiteral("内存 · ") + errorMessage(error);
    }
    try {
        readings.disk = readers.disk();
    } catch (const std::exception& error) {
        readings.errors << QStringLiteral("系统磁盘 · ") + errorMessage(error);
    }
    return readings;
}

} // namespace veldmark
