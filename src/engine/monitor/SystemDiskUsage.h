// The capacity of the volume that holds a location (the callers ask for "/", the startup disk).
// Thread rules: plain values and stateless readers; safe on any thread.
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace veldmark {

struct SystemDiskUsage {
    qint64 total = 1;     // at least 1
    qint64 available = 0; // between 0 and total

    double fraction() const { return double(total - available) / double(total); }

    // statvfs(2) of `path`: total = f_blocks × f_frsize, available = f_bavail × f_frsize. Throws SystemError
    // when the call fails, and what `fromCapacities` throws.
    static SystemDiskUsage read(const QString& path = QStringLiteral("/"));
    // Checks two capacities: FileError 256 when the total is missing or below 1, or the available capacity
    // is missing, negative or above the total.
    static SystemDiskUsage fromCapacities(std::optional<qint64> total, std::optional<qint64> available);

    bool operator==(const SystemDiskUsage&) const = default;
};

} // namespace veldmark
