// The byte counters of the host's active Ethernet-like interfaces, and the transfer rate between two readings.
// Thread rules: plain values and stateless readers; safe on any thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace veldmark {

struct NetworkCounters {
    // The cumulative counters of one interface since it came up.
    struct Bytes {
        quint64 sent = 0;
        quint64 received = 0;
        bool operator==(const Bytes&) const = default;
    };
    // Bytes per second between two readings.
    struct Rate {
        double upload = 0;
        double download = 0;
    };

    // Keyed by the interface index (Linux indexes are 32-bit; cutting them to 16 would merge interfaces).
    QHash<quint32, Bytes> interfaces;
    double time = 0; // seconds since start-up (CLOCK_BOOTTIME), taken after the counters

    // `procRoot`/net/dev (at most 1 MiB) with the interfaces' attributes below `sysRoot`/class/net. An interface
    // counts when its flags hold IFF_UP, its type is 1 (Ethernet, Wi-Fi included) and it has a `device` link
    // (bridges, veth pairs and bonds are typed Ethernet too and would count their members' bytes twice); one
    // that went away between the reads is skipped. Throws SystemError when a file cannot be read, FileError
    // 259 when one is too large or malformed.
    static NetworkCounters read(const QString& procRoot = QStringLiteral("/proc"),
                                const QString& sysRoot = QStringLiteral("/sys"));

    // The rate since `older`; nullopt unless time passed. Interfaces only one reading has, and those whose
    // counters went down (reset, or up again), add nothing.
    std::optional<Rate> rate(const NetworkCounters& older) const;
};

} // namespace veldmark
