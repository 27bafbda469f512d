// Finds the files of one folder source whose content is exactly the same (equal SHA-256 digests).
// Thread rules: stateless and blocking (it reads the candidates' content); run on a background task.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/inventory/FileInventory.h"

#include <QList>
#include <QString>

namespace veldmark {

// Files of identical content: two or more of the caller's entries, ordered by relative path.
struct DuplicateGroup {
    QString id; // text of the members' SHA-256 digest (lower-case hex)
    QList<FileEntry> entries;
};

struct DuplicateReport {
    QList<DuplicateGroup> groups; // ordered by id
    QList<ScanIssue> issues;      // files that could not be examined, in the order they were examined
};

namespace DuplicateFinder {

// Groups the entries below `root` by the digest of their content. Only entries that share their recorded
// size with another entry are read, and each only as far as another file shares its bytes (files equal to
// the end are read whole, once); each is opened below the canonical root one component at a time without
// following links and must not change while it is read (nor hold more than the size seen when it was
// opened); every member of a group is looked at once more before the report is made, and one replaced or
// rewritten since its read is an issue, never a duplicate. A file that cannot be examined becomes an issue.
// Throws the error of FileScanner::canonicalDirectory(root) (nothing else done then) and Cancelled
// (tested before each file and after each block read; no partial report).
DuplicateReport find(const QString& root, const QList<FileEntry>& entries,
                     const CancellationToken& token = CancellationToken::none());

} // namespace DuplicateFinder
} // namespace veldmark
