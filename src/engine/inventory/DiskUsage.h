// Exact disk usage of folder trees: logical bytes of every path, allocated bytes of each file once.
// Thread rules: synchronous and blocking (one walk of the tree); an accumulator belongs to one caller at a time.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/inventory/FileInventory.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace veldmark {

// The measurement of one folder tree.
struct DiskUsage {
    qint64 logicalBytes = 0;    // sizes of the regular files met, every path counted (hard links each time)
    qint64 allocatedBytes = 0;  // blocks of the regular files not yet counted by the accumulator
    qint64 sharedFileCount = 0; // regular-file paths of this scan whose link count is 2 or more
    QList<ScanIssue> issues;    // one per path that could not be read or measured, in the order met
};

// Measures trees one after another; a file's allocated bytes count only once across all of its scans.
class DiskUsageAccumulator {
public:
    // Stands in for the walk's own status read in tests: given an entry's path, answers an errno to report
    // for it as if it could not be read (0 reads it normally). A folder that fails is not entered.
    using EntryFault = std::function<int(const QString& path)>;

    DiskUsageAccumulator() = default;
    explicit DiskUsageAccumulator(EntryFault fault) : m_fault(std::move(fault)) {}

    // Walks the tree below `folder` (hidden files and packages included, links never followed, mount points
    // crossed) and adds the newly counted files to this accumulator.
    // Throws the error of FileScanner::canonicalDirectory(folder) (not a folder, a link, missing), FileError 256
    // without a path when the walk cannot start, and Cancelled (tested once per entry; nothing is returned).
    DiskUsage scan(const QString& folder, const CancellationToken& token = CancellationToken::none());

    // Distinct files whose allocated bytes were counted so far.
    qsizetype countedFiles() const { return m_counted.size(); }

private:
    struct Identity {
        quint64 volume = 0;
        quint64 inode = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
        friend size_t qHash(const Identity& identity, size_t seed = 0) noexcept {
            return qHashMulti(seed, identity.volume, identity.inode);
        }
    };

    QSet<Identity> m_counted;
    EntryFault m_fault;
};

} // namespace veldmark
