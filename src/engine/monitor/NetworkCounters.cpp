/*
 * Reads the kernel's interface table, keeps the byte totals of the interfaces that pass the checks
 * on their attributes, and turns two such readings into a speed. Each table line is parsed first,
 * and its name then leads to the attribute folder. An interface whose attributes have disappeared
 * is skipped, whereas malformed content ends the whole reading with an exception. Readings are
 * matched by interface index, not by name.
 */
#include "engine/monitor/NetworkCounters.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/monitor/SystemFiles.h"

#include <QList>
#include <cmath>
#include <ctime>
#include <limits>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/stat.h>

namespace veldmark {

namespace {

// `name` points into the table's text, so a parsed line must not outlive that text.
struct InterfaceLine {
    QByteArrayView name;
    NetworkCounters::Bytes bytes;
};

// Being noreturn, it lets callers dereference an optional right after the check that calls this.
[[noreturn]] void corrupt(const QByteArray& path) {
    throw FileError(FileError::ReadCorruptFile, FileSystem::decode(path));
}

// "  eth0: 1 2 … 16": received bytes are the first counter, sent bytes the ninth.
std::optional<InterfaceLine> interfaceLine(QByteArrayView line) {
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) {
        return std::nullopt;
    }
    InterfaceLine parsed;
    parsed.name = line.first(colon).trimmed();
    // The kernel never names an interface so; a name like these would leave the interface's own folder.
    if (parsed.name.isEmpty() || parsed.name.contains('/') || parsed.name == "." || parsed.name == "..") {
        return std::nullopt;
    }
    const QByteArrayView counters = line.sliced(colon + 1);
    int count = 0;
    qsizetype i = 0;
    while (i < counters.size()) {
        while (i < counters.size() && counters.at(i) == ' ') {
            ++i;
        }
        const qsizetype start = i;
        while (i < counters.size() && counters.at(i) != ' ') {
            ++i;
        }
        // Only trailing spaces were left, so there is no further counter.
        if (i == start) {
            break;
        }
        const std::optional<quint64> value = SystemFiles::unsignedNumber(counters.sliced(start, i - start));
        // The count rises only for a valid number, and a seventeenth counter rejects the line.
        if (!value || ++count > 16) {
            return std::nullopt;
        }
        if (count == 1) {
            parsed.bytes.received = *value;
        } else if (count == 9) {
            parsed.bytes.sent = *value;
        }
    }
    if (count != 16) {
        return std::nullopt;
    }
    return parsed;
}

// One attribute of an interface; nullopt when the interface went away.
std::optional<QByteArrayView> attribute(const QByteArray& folder, const char* name, QByteArray& storage) {
    const QByteArray path = folder + '/' + name;
    std::optional<QByteArray> text = SystemFiles::read(path, SystemFiles::kValueLimit);
    if (!text) {
        return std::nullopt;
    }
    // The returned view refers to `storage`, so the caller has to finish with one attribute before
    // reading the next into the same buffer.
    storage = std::move(*text);
    return SystemFiles::attributeValue(storage);
}

// This clock keeps running while the machine is suspended, so a rate taken across a sleep is
// divided by the slept time as well.
double bootTime() {
    struct timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

NetworkCounters NetworkCounters::read(const QString& procRoot, const QString& sysRoot) {
    const QByteArray tablePath = FileSystem::encode(procRoot) + "/net/dev";
    const std::optional<QByteArray> table = SystemFiles::read(tablePath, SystemFiles::kInterfaceTableLimit);
    if (!table) {
        throw SystemError(ENOENT, FileSystem::decode(tablePath));
    }
    const QByteArray classFolder = FileSystem::encode(sysRoot) + "/class/net/";
    NetworkCounters counters;
    int lineNumber = 0;
    for (const QByteArrayView line : SystemFiles::lines(*table)) {
        // Two header lines: "Inter-|   Receive …" and " face |bytes …".
        if (++lineNumber <= 2) {
            if (!line.contains('|')) {
                corrupt(tablePath);
            }
            continue;
        }
        const std::optional<InterfaceLine> parsed = interfaceLine(line);
        if (!parsed) {
            corrupt(tablePath);
        }
        const QByteArray folder = classFolder + parsed->name.toByteArray();
        QByteArray storage;
        const std::optional<QByteArrayView> flags = attribute(folder, "flags", storage);
        if (!flags) {
            continue;
        }
        const std::optional<quint64> flagBits = SystemFiles::hexadecimal(*flags);
        if (!flagBits) {
            corrupt(folder + "/flags");
        }
        // The flags are hexadecimal text with IFF_UP as the lowest bit: 0x1003 is up, 0x1002 is
        // down.
        if (!(*flagBits & IFF_UP)) {
            continue;
        }
        const std::optional<QByteArrayView> type = attribute(folder, "type", storage);
        if (!type) {
            continue;
        }
        const std::optional<quint64> typeValue = SystemFiles::unsignedNumber(*type);
        if (!typeValue) {
            corrupt(folder + "/type");
        }
        // This also leaves out the loopback interface, which has a type of its own.
        if (*typeValue != ARPHRD_ETHER) {
            continue;
        }
        struct stat device {};
        // Only the existence of the entry matters; lstat does not follow the link, and what it
        // fills in is not used.
        if (::lstat((folder + "/device").constData(), &device) != 0) {
            continue;
        }
        const std::optional<QByteArrayView> index = attribute(folder, "ifindex", storage);
        if (!index) {
            continue;
        }
        const std::optional<quint64> indexValue = SystemFiles::unsignedNumber(*index);
        // Checked before the cast below, which would turn 4294967296 into index 0.
        if (!indexValue || *indexValue > std::numeric_limits<quint32>::max()) {
            corrupt(folder + "/ifindex");
        }
        counters.interfaces.insert(quint32(*indexValue), parsed->bytes);
    }
    // Catches a table that ended before both headers were seen. One with headers alone is valid
    // and gives no interfaces.
    if (lineNumber < 2) {
        corrupt(tablePath);
    }
    counters.time = bootTime();
    return counters;
}

std::optional<NetworkCounters::Rate> NetworkCounters::rate(const NetworkCounters& older) const {
    const double elapsed = time - older.time;
    // Written as a negation so that a NaN is refused along with zero and negative spans.
    if (!(elapsed > 0)) {
        return std::nullopt;
    }
    double upload = 0;
    double download = 0;
    for (auto it = interfaces.cbegin(); it != interfaces.cend(); ++it) {
        const auto before = older.interfaces.constFind(it.key());
        // The counters are unsigned, so a drop from 500 to 100 would wrap to a huge difference. A
        // fall in either direction leaves out both directions of that interface.
        if (before == older.interfaces.cend() || it->sent < before->sent || it->received < before->received) {
            continue;
        }
        upload += double(it->sent - before->sent);
        download += double(it->received - before->received);
    }
    // 3000 bytes sent and 12000 received over 2 seconds give 1500 and 6000. Without a shared
    // interface the result is a rate of zero, not nullopt.
    return Rate{upload / elapsed, download / elapsed};
}

} // namespace veldmark
