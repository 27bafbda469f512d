/*
 * Turns kernel text into byte counts by two separate routes. For the host, the text is first split
 * into a table of named values, from which the totals are then looked up; a missing file or
 * unusable table throws. For a single process, two fields of its status file are added up, and
 * failures come back as nullopt instead of an exception.
 */
#include "engine/monitor/MemoryUsage.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/monitor/SystemFiles.h"

#include <QHash>
#include <QList>
#include <algorithm>
#include <limits>
#include <optional>

namespace veldmark {

namespace {

// "Name:   1234 kB" lines, in bytes.
QHash<QByteArray, quint64> meminfoFields(const QByteArray& text) {
    QHash<QByteArray, quint64> fields;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon, such as the empty piece after the last newline, and lines
        // with nothing before it.
        if (colon <= 0)
            continue;
        const QList<QByteArray> parts = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const quint64 value = parts.value(0).toULongLong(&ok);
        if (!ok)
            continue;
        // "MemTotal: 16 kB" gives 16384, while a line without the unit, such as a count of huge
        // pages, keeps its plain number.
        const bool kilobytes = parts.size() > 1 && parts.at(1) == "kB";
        fields.insert(line.left(colon), kilobytes ? value * 1024 : value);
    }
    return fields;
}

} // namespace

MemoryUsage MemoryUsage::read(const QString& meminfoPath) {
    const std::optional<QByteArray> text = FileSystem::readFile(meminfoPath);
    if (!text)
        throw SystemError(ENOENT, meminfoPath);
    return parse(*text);
}

MemoryUsage MemoryUsage::parse(const QByteArray& meminfoText) {
    const QHash<QByteArray, quint64> fields = meminfoFields(meminfoText);
    const quint64 total = fields.value("MemTotal");
    // A missing MemTotal reads as 0 here, so one test covers both cases. MemAvailable needs
    // `contains`, because 0 is a valid value for it.
    if (total == 0 || !fields.contains("MemAvailable"))
        throw FileError(FileError::ReadUnknown, {});
    // The clamp keeps the unsigned subtraction below from wrapping.
    const quint64 available = std::min(fields.value("MemAvailable"), total);
    MemoryUsage usage;
    usage.total = total;
    usage.used = total - available;
    usage.compressed = fields.value("Zswap");
    return usage;
}

std::optional<quint64> MemoryUsage::footprint(qint32 pid, const QString& procRoot) {
    if (pid < 1) {
        return std::nullopt;
    }
    try {
        const std::optional<QByteArray> status =
            SystemFiles::read(FileSystem::encode(procRoot) + '/' + QByteArray::number(pid) + "/status",
                              SystemFiles::kProcessFileLimit);
        if (!status) {
            return std::nullopt;
        }
        // Anonymous memory resident or swapped out: what the process itself holds, without the file pages it
        // shares with the page cache.
        const std::optional<quint64> resident = SystemFiles::statusBytes(*status, "RssAnon");
        if (!resident) {
            return std::nullopt;
        }
        const quint64 swapped = SystemFiles::statusBytes(*status, "VmSwap").value_or(0);
        // Tests by subtraction, since adding first could already wrap; a sum too large saturates
        // at the maximum.
        return swapped > std::numeric_limits<quint64>::max() - *resident ? std::numeric_limits<quint64>::max()
                                                                          : *resident + swapped;
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace veldmark
