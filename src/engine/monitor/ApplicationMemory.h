// A row of the running-applications list: an application with the physical footprint of its main process,
// and the two steps of a sampling pass that gather the footprints and order the rows.
// Thread rules: plain value; collectFootprints may run on any thread, orderedApplications too.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/monitor/RunningApplication.h"

#include <QHash>
#include <QList>
#include <functional>
#include <optional>

namespace veldmark {

struct ApplicationMemory {
    RunningApplication process;
    std::optional<quint64> bytes; // the main process's footprint; none when it could not be read

    qint32 id() const { return process.processIdentifier; }
    QString name() const { return process.name(); }

    // The footprint of each pid in order (MemoryUsage::footprint below `procRoot`); a pid without one has no
    // entry. Once `token` is cancelled, stops before the next pid and returns what it gathered.
    static QHash<qint32, quint64> collectFootprints(const QList<qint32>& pids,
                                                    const CancellationToken& token = CancellationToken::none(),
                                                    const QString& procRoot = QStringLiteral("/proc"));

    // One row per candidate that `isTerminated` does not drop, with its footprint from `footprints`: larger
    // footprints first, rows without one last, then by name (TextRules order: "App 2" before "App 10"), then
    // by the lower pid.
    static QList<ApplicationMemory> orderedApplications(
        const QList<RunningApplication>& candidates, const QHash<qint32, quint64>& footprints,
        const std::function<bool(const RunningApplication&)>& isTerminated);
};

} // namespace veldmark
