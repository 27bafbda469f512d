// Readers for the live readings whose answers a test sets while the loop runs: fixed counters, memory and
// disk, or a failure for any of them.
#pragma once

#include "engine/core/Error.h"
#include "engine/monitor/SystemPulseReadings.h"

#include <memory>
#include <mutex>
#include <optional>

namespace veldmark::test {

class PulseScript : public std::enable_shared_from_this<PulseScript> {
public:
    // Each processor reading moves the counters on: `busy` ticks of user time and `idle` idle ticks.
    void setProcessor(quint32 busy, quint32 idle) {
        std::lock_guard guard(m_lock);
        m_busy = busy;
        m_idle = idle;
        m_processorFails = false;
    }
    void setMemory(quint64 used, quint64 total) {
        std::lock_guard guard(m_lock);
        m_memory = MemoryUsage{total, used, 0};
    }
    void setDisk(qint64 available, qint64 total) {
        std::lock_guard guard(m_lock);
        m_disk = SystemDiskUsage{total, available};
    }
    void failAll() {
        std::lock_guard guard(m_lock);
        m_processorFails = true;
        m_memory.reset();
        m_disk.reset();
    }
    int readings() const {
        std::lock_guard guard(m_lock);
        return m_readings;
    }

    SystemPulseReadings::Readers readers() {
        std::shared_ptr<PulseScript> self = shared_from_this();
        return {[self] { return self->processor(); }, [self] { return self->memory(); },
                [self] { return self->disk(); }};
    }

private:
    CPUUsage processor() {
        std::lock_guard guard(m_lock);
        ++m_readings;
        if (m_processorFails) {
            throw FileError(FileError::ReadUnknown, QStringLiteral("/proc/stat"));
        }
        m_counters.user += m_busy;
        m_counters.idle += m_idle;
        return m_counters;
    }
    MemoryUsage memory() {
        std::lock_guard guard(m_lock);
        if (!m_memory) {
            throw FileError(FileError::ReadUnknown, QStringLiteral("/proc/meminfo"));
        }
        return *m_memory;
    }
    SystemDiskUsage disk() {
        std::lock_guard guard(m_lock);
        if (!m_disk) {
            throw FileError(FileError::ReadUnknown, QStringLiteral("/"));
        }
        return *m_disk;
    }

    mutable std::mutex m_lock;
    CPUUsage m_counters;
    quint32 m_busy = 1;
    quint32 m_idle = 1;
    bool m_processorFails = false;
    std::optional<MemoryUsage> m_memory = MemoryUsage{100, 50, 0};
    std::optional<SystemDiskUsage> m_disk = SystemDiskUsage{100, 50};
    int m_readings = 0;
};

} // namespace veldmark::test
