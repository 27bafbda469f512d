// Development projects among the indexed files of the folder sources: a folder that directly holds a manifest
// of the language catalogue, found from the stored snapshots without touching the disk.
// Thread rules: plain value; discover() and indexedFiles() read only the snapshots given, inspect() the disk.
// All may run on a background task.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/development/DevelopmentProject.h"
#include "engine/inventory/FileInventory.h"
#include "engine/inventory/InventorySource.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace veldmark {

struct ProjectLocation {
    QUuid sourceID;
    QString root; // the source's folder as the source holds it (not made canonical)
    QString path; // the project folder below `root`, "/" between components; "." for the source folder

    // `root`, or `root` with `path` appended.
    QString directory() const;
    // The cleaned directory path: two locations with the same one are the same project.
    QString id() const;
    // The last component of the directory.
    QString name() const;

    friend bool operator==(const ProjectLocation&, const ProjectLocation&) = default;

    // The projects in the sources' snapshots, each once (the first source that holds it names it), by
    // directory in Finder's order. Manifests in or below a dependency folder name (DevelopmentLanguage::
    // dependencyFolderRoots(), at any depth) make no project; nested projects are all found. Only the levels
    // scanned count. Throws only Cancelled (tested per entry).
    static QList<ProjectLocation> discover(const QList<InventorySource>& sources,
                                           const CancellationToken& token = CancellationToken::none());

    // The records of this location's source (the first with `sourceID`) that lie in the project folder or
    // below it, in the snapshot's order; empty when there is no such source or snapshot. Never fails.
    QList<FileEntry> indexedFiles(const QList<InventorySource>& sources) const;

    // DevelopmentProject::inspect() of the project folder found below the canonical source folder.
    // Throws the errors of FileScanner::canonicalDirectory() for the source folder and the project folder,
    // FileError 257 naming the project folder when a folder on the way to it is a link, and whatever
    // DevelopmentProject::inspect() throws.
    DevelopmentProject inspect(bool measureDependencies, const CancellationToken& token = CancellationToken::none(),
                               const DiskUsageAccumulator::EntryFault& fault = {}) const;
};

} // namespace veldmark
