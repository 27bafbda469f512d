// The host's cumulative processor ticks, and the busy share between two readings.
// Thread rules: plain values and stateless readers; safe on any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace veldmark {

struct CPUUsage {
    // The busy share of the ticks between two readings.
    struct Sample {
        double user = 0;   // user mode, nice ticks included
        double system = 0; // kernel
        double total() const { return user + system; }
    };

    // Counters wrap at 2^32, so differences are taken modulo 2^32.
    quint32 user = 0;
    quint32 nice = 0;
    quint32 system = 0;
    quint32 idle = 0;

    // The first "cpu" line of `statPath`. Throws SystemError when it cannot be read, FileError 259 when the
    // line is missing or holds fewer than four counters.
    static CPUUsage read(const QString& statPath = QStringLiteral("/proc/stat"));
    // The same from the file's text.
    static CPUUsage parse(const QByteArray& statText);
    // The number of processors online.
    static int activeProcessorCount();

    // The share since `older`; nullopt when no tick passed.
    std::optional<Sample> sample(const CPUUsage& older) const;

    bool operator==(const CPUUsage&) const = default;
};

} // namespace veldmark
