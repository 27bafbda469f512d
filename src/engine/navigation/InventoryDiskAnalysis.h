// How much space one folder source's snapshot takes: totals, first-level folders and the largest files.
// Thread rules: a plain value computed from the snapshot alone (no disk access); may run on any thread.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/inventory/FileInventory.h"

#include <QList>
#include <QString>

namespace veldmark {

struct InventoryDiskAnalysis {
    // The entries under one first-level name of the root; "" stands for the files directly in the root.
    struct Directory {
        QString path;
        qint64 logicalBytes = 0; // known sizes only, any depth
        qint64 count = 0;        // entries of unknown size included
        const QString& id() const { return path; }
        friend bool operator==(const Directory&, const Directory&) = default;
    };

    qint64 logicalBytes = 0;       // sum of the known sizes
    qint64 allocatedBytes = 0;     // each filesystemID once; the first entry in stored order counts
    qint64 unknownSizes = 0;       // entries without a size
    qint64 unknownAllocations = 0; // entries without an allocated size or without an identity
    QList<Directory> directories;  // largest first, then by path in code-point order
    QList<FileEntry> largestFiles; // at most largestCount non-empty files of known size, largest first

    // Summarises `inventory.entries()` (issues and loaded levels are not read). `largestCount` <= 0 skips the
    // largest-file pass. Throws Cancelled (tested before every entry and throughout the ordering); no partial
    // value.
    InventoryDiskAnalysis(const FileInventory& inventory, int largestCount,
                          const CancellationToken& token = CancellationToken::none());
};

} // namespace veldmark
