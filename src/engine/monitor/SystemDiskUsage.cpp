#include "engine/monitor/SystemDiskUsage.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <cerrno>
#include <limits>
#include <sys/statvfs.h>

namespace veldmark {

namespace {

std::optional<qint64> bytes(fsblkcnt_t blocks, unsigned long blockSize) {
    const unsigned __int128 product = static_cast<unsigned __int128>(blocks) * blockSize;
    if (product > static_cast<unsigned __int128>(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return qint64(product);
}

} // namespace

SystemDiskUsage SystemDiskUsage::read(const QString& path) {
    struct statvfs info {};
    if (statvfs(FileSystem::encode(path).constData(), &info) != 0)
        throw SystemError(errno, path);
    return fromCapacities(bytes(info.f_blocks, info.f_frsize), bytes(info.f_bavail, info.f_frsize));
}

SystemDiskUsage SystemDiskUsage::fromCapacities(std::optional<qint64> total, std::optional<qint64> available) {
    if (!total || *total < 1 || !available || *available < 0 || *available > *total)
        throw FileError(FileError::ReadUnknown, {});
    return SystemDiskUsage{*total, *available};
}

} // namespace veldmark
