// One combined reading of processor, memory and startup disk for the live overviews (home card, menu-bar
// popover), taken with the three stateless readers.
// Thread rules: `sample` runs on a background thread; the record is a plain value.
#pragma once

#include "engine/monitor/CPUUsage.h"
#include "engine/monitor/MemoryUsage.h"
#include "engine/monitor/SystemDiskUsage.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace veldmark {

struct SystemPulseReadings {
    // The readers a reading calls; tests hand in their own.
    struct Readers {
        std::function<CPUUsage()> processor;
        std::function<MemoryUsage()> memory;
        std::function<SystemDiskUsage()> disk;
        // /proc/stat, /proc/meminfo and statvfs of "/".
        static Readers system();
    };

    std::optional<CPUUsage> processor; // absent when the processor reading failed
    std::optional<double> load;        // busy share since the previous counters
    std::optional<MemoryUsage> memory;
    std::optional<SystemDiskUsage> disk;
    QStringList errors; // one line per failed reader: processor, memory, disk

    // Reads all three; a failing reader becomes a line ("CPU · …", "内存 · …", "系统磁盘 · …") and never stops
    // the others. `load` needs `previous` counters and at least one tick since them.
    static SystemPulseReadings sample(const std::optional<CPUUsage>& previous,
                                      const Readers& readers = Readers::system());
};

} // namespace veldmark
