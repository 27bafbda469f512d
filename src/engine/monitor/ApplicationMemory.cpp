/*
 * Measures processes and turns them into rows ordered by memory use. The hash of footprints links
 * the two steps by pid, so a pid that could not be read and one not reached before cancellation
 * look the same to the ordering step: a row without bytes.
 */
#include "engine/monitor/ApplicationMemory.h"

#include "engine/core/TextRules.h"
#include "engine/monitor/MemoryUsage.h"

#include <algorithm>

namespace veldmark {

QHash<qint32, quint64> ApplicationMemory::collectFootprints(const QList<qint32>& pids, const CancellationToken& token,
                                                            const QString& procRoot) {
    QHash<qint32, quint64> footprints;
    for (qint32 pid : pids) {
        if (token.isCancelled()) {
            break;
        }
        if (const std::optional<quint64> bytes = MemoryUsage::footprint(pid, procRoot)) {
            footprints.insert(pid, *bytes);
        }
    }
    return footprints;
}

QList<ApplicationMemory> ApplicationMemory::orderedApplications(
    const QList<RunningApplication>& candidates, const QHash<qint32, quint64>& footprints,
    const std::function<bool(const RunningApplication&)>& isTerminated) {
    struct Row {
        ApplicationMemory application;
        // Kept beside the row so that sorting does not ask for the name again at each comparison.
        QString name;
    };
    QList<Row> rows;
    rows.reserve(candidates.size());
    for (const RunningApplication& candidate : candidates) {
        // An empty function is accepted and drops nothing.
        if (isTerminated && isTerminated(candidate)) {
            continue;
        }
        ApplicationMemory application{candidate, std::nullopt};
        if (const auto it = footprints.constFind(candidate.processIdentifier); it != footprints.cend()) {
            application.bytes = *it;
        }
        rows.append({application, application.name()});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const std::optional<quint64>& x = a.application.bytes;
        const std::optional<quint64>& y = b.application.bytes;
        // Sizes decide only when both are known and differ, and a known size beats a missing one:
        // 300, none, 500 becomes 500, 300, none. Two equal or two missing sizes fall through to
        // the name.
        if (x && y && *x != *y) {
            return *x > *y;
        }
        if (x.has_value() != y.has_value()) {
            return x.has_value();
        }
        if (const int order = TextRules::compare(a.name, b.name); order != 0) {
            return order < 0;
        }
        // Rows that tie even on pid keep their candidate order, because the sort is stable.
        return a.application.id() < b.application.id();
    });
    QList<ApplicationMemory> ordered;
    ordered.reserve(rows.size());
    for (const Row& row : rows) {
        ordered.append(row.application);
    }
    return ordered;
}

} // namespace veldmark
