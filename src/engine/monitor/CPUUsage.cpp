#include "engine/monitor/CPUUsage.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QList>
#include <unistd.h>

namespace veldmark {

CPUUsage CPUUsage::read(const QString& statPath) {
    const std::optional<QByteArray> text = FileSystem::readFile(statPath);
    if (!text)
        throw SystemError(ENOENT, statPath);
    return parse(*text);
}

CPUUsage CPUUsage::parse(const QByteArray& statText) {
    const QByteArray line = statText.left(statText.indexOf('\n'));
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 5 || fields.first() != "cpu")
        throw FileError(FileError::ReadCorruptFile, {});
    QList<quint64> values;
    for (qsizetype i = 1; i < fields.size(); ++i) {
        bool ok = false;
        values << fields.at(i).toULongLong(&ok);
        if (!ok)
            throw FileError(FileError::ReadCorruptFile, {});
    }
    const auto at = [&](qsizetype i) -> quint64 { return i < values.size() ? values.at(i) : 0; };
    // Linux counts iowait apart from idle and interrupts and stolen time apart from the kernel; they are
    // folded into the four counters the load is computed from. Only the low 32 bits are kept, as the
    // counters are defined to wrap there.
    CPUUsage usage;
    usage.user = quint32(at(0));
    usage.nice = quint32(at(1));
    usage.system = quint32(at(2) + at(5) + at(6) + at(7));
    usage.idle = quint32(at(3) + at(4));
    return usage;
}

int CPUUsage::activeProcessorCount() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? int(count) : 1;
}

std::optional<CPUUsage::Sample> CPUUsage::sample(const CPUUsage& older) const {
    const quint64 userTicks = quint32(user - older.user);
    const quint64 niceTicks = quint32(nice - older.nice);
    const quint64 systemTicks = quint32(system - older.system);
    const quint64 idleTicks = quint32(idle - older.idle);
    const quint64 busyUser = userTicks + niceTicks;
    const quint64 all = busyUser + systemTicks + idleTicks;
    if (all == 0)
        return std::nullopt;
    return Sample{double(busyUser) / double(all), double(systemTicks) / double(all)};
}

} // namespace veldmark
