// Readers for the system monitor's passes whose answers a test sets while the loop runs: counters that move on by
// a set step at every reading, memory, disk, sensors and footprints, or a failure of any of them.
// Thread rules: every member may be called from any thread.
#pragma once

#include "engine/core/Error.h"
#include "engine/monitor/MonitorPass.h"

#include <memory>
#include <mutex>
#include <optional>

namespace veldmark::test {

class MonitorScript : public std::enable_shared_from_this<MonitorScript> {
public:
    // Each processor reading adds `user`, `system` and `idle` ticks.
    void setProcessor(quint32 user, quint32 system, quint32 idle) {
        const std::lock_guard guard(m_lock);
        m_userStep = user;
        m_systemStep = system;
        m_idleStep = idle;
    }
    void failProcessor(bool fails = true) { set(m_processorFails, fails); }
    // Each network reading is one second after the one before and adds these bytes.
    void setNetwork(quint64 sentPerSecond, quint64 receivedPerSecond) {
        const std::lock_guard guard(m_lock);
        m_sentStep = sentPerSecond;
        m_receivedStep = receivedPerSecond;
    }
    void failNetwork(bool fails = true) { set(m_networkFails, fails); }
    void setMemory(std::optional<MemoryUsage> memory) { set(m_memory, memory); }
    void setDisk(std::optional<SystemDiskUsage> disk) { set(m_disk, disk); }
    void setSensors(HardwareSensors sensors) { set(m_sensors, sensors); }
    // The footprints read, by pid; a pid without one is unreadable.
    void setFootprints(QHash<qint32, quint64> footprints) { set(m_footprints, footprints); }
    // Passes that reached the processor reader.
    int readings() const {
        const std::lock_guard guard(m_lock);
        return m_readings;
    }

    MonitorPass::Readers readers() {
        const std::shared_ptr<MonitorScript> self = shared_from_this();
        MonitorPass::Readers readers;
        readers.memory = [self] { return self->read(self->m_memory, "/proc/meminfo"); };
        readers.disk = [self] { return self->read(self->m_disk, "/"); };
        readers.sensors = [self] {
            const std::lock_guard guard(self->m_lock);
            return self->m_sensors;
        };
        readers.network = [self] { return self->network(); };
        readers.processor = [self] { return self->processor(); };
        readers.footprints = [self](const QList<qint32>& pids, const CancellationToken&) {
            const std::lock_guard guard(self->m_lock);
            QHash<qint32, quint64> found;
            for (const qint32 pid : pids) {
                if (const auto bytes = self->m_footprints.constFind(pid); bytes != self->m_footprints.cend()) {
                    found.insert(pid, *bytes);
                }
            }
            return found;
        };
        return readers;
    }

private:
    template <typename T, typename V>
    void set(T& field, V value) {
        const std::lock_guard guard(m_lock);
        field = std::move(value);
    }
    template <typename T>
    T read(const std::optional<T>& field, const char* path) {
        const std::lock_guard guard(m_lock);
        if (!field) {
            throw FileError(FileError::ReadUnknown, QString::fromLatin1(path));
        }
        return *field;
    }
    CPUUsage processor() {
        const std::lock_guard guard(m_lock);
        ++m_readings;
        if (m_processorFails) {
            throw FileError(FileError::ReadUnknown, QStringLiteral("/proc/stat"));
        }
        m_ticks.user += m_userStep;
        m_ticks.system += m_systemStep;
        m_ticks.idle += m_idleStep;
        return m_ticks;
    }
    NetworkCounters network() {
        const std::lock_guard guard(m_lock);
        if (m_networkFails) {
            throw FileError(FileError::ReadUnknown, QStringLiteral("/proc/net/dev"));
        }
        m_traffic.sent += m_sentStep;
        m_traffic.received += m_receivedStep;
        m_time += 1;
        NetworkCounters counters;
        counters.interfaces.insert(2, m_traffic);
        counters.time = m_time;
        return counters;
    }

    mutable std::mutex m_lock;
    CPUUsage m_ticks;
    quint32 m_userStep = 2;
    quint32 m_systemStep = 1;
    quint32 m_idleStep = 7;
    bool m_processorFails = false;
    NetworkCounters::Bytes m_traffic;
    quint64 m_sentStep = 1000;
    quint64 m_receivedStep = 4000;
    double m_time = 100;
    bool m_networkFails = false;
    std::optional<MemoryUsage> m_memory = MemoryUsage{16ull << 30, 4ull << 30, 1ull << 29};
    std::optional<SystemDiskUsage> m_disk = SystemDiskUsage{500'000'000'000, 200'000'000'000};
    HardwareSensors m_sensors{48.4, QList<double>{1200, 1850}};
    QHash<qint32, quint64> m_footprints;
    int m_readings = 0;
};

} // namespace veldmark::test
