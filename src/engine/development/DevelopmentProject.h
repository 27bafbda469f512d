// One project folder as its files describe it: the ecosystems of the language catalogue it belongs to, its
// manifests and lock files, the tool versions it declares, the interpreters of its Python environments and,
// when asked, the exact disk usage of its dependency folders. Nothing is run and nothing is written.
// Thread rules: stateless and blocking; run on a background task. The results are plain values.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/development/DevelopmentLanguage.h"
#include "engine/inventory/DiskUsage.h"
#include "engine/inventory/FileInventory.h"

#include <QHash>
#include <QList>
#include <QString>

namespace veldmark {

// A version a project declares.
struct ProjectVersion {
    QString name;     // the file name (".nvmrc"), the key ("node", "requires-python", "go"), a fixed label
                      // (".NET SDK", "Swift 工具版本"), or a virtual environment's folder and " · Python"
    QString value;    // never empty, except a virtual environment's empty version line
    QString evidence; // the file it was read from

    // The evidence's path, ":" and the name.
    QString id() const { return evidence + QLatin1Char(':') + name; }
    friend bool operator==(const ProjectVersion&, const ProjectVersion&) = default;
};

// The measured size of one dependency folder.
struct ProjectUsage {
    QString directory; // the project folder and the folder's name (not resolved)
    qint64 allocatedBytes = 0; // a file hard-linked into several of the project's folders counts once
    qint64 logicalBytes = 0;
    qint64 sharedFileCount = 0;
    bool isPartial = false; // some entry could not be measured; its issue is among the project's

    const QString& id() const { return directory; }
    friend bool operator==(const ProjectUsage&, const ProjectUsage&) = default;
};

struct DevelopmentProject {
    QString directory;                  // canonical
    QList<DevelopmentLanguage> languages; // in catalogue order
    QStringList manifests;              // top-level files, by name in code-point order
    QStringList locks;                  // top-level lock files of a detected ecosystem, by name
    QList<ProjectVersion> versions;     // top-level files' (by file, then by name), then the environments'
    QStringList interpreters;           // resolved, unique, by path in code-point order
    QList<ProjectUsage> usage;          // one per measured dependency folder, in folder order
    QList<ScanIssue> issues;            // in the order met

    // Inspects the top level of `folder` (hidden files included, links and folders not taken as files), its
    // Python environments (".venv", "venv") and, with `measureDependencies`, the dependency folders of every
    // detected ecosystem. A file or folder that cannot be read becomes an issue. `fault` stands in for the
    // measurement's status reads in tests (DiskUsageAccumulator::EntryFault).
    // Throws the errors of FileScanner::canonicalDirectory(folder), SystemError when the top level cannot be
    // listed, and Cancelled (tested before each file's declarations, each dependency folder and, while
    // measuring, each entry).
    static DevelopmentProject inspect(const QString& folder, bool measureDependencies,
                                      const CancellationToken& token = CancellationToken::none(),
                                      const DiskUsageAccumulator::EntryFault& fault = {});

    // The versions the top-level file at `file` declares, chosen by its name; none for any other name.
    // Throws the errors of DevelopmentMetadata::text and json.
    static QList<ProjectVersion> declarations(const QString& file);

    // The "key = value" lines of `text`: each split at its first "=" after some other text; the key trimmed
    // of spaces and tabs, the value trimmed of spaces and tabs and then of quotes and apostrophes. Sections
    // and comments are not read; a later key replaces an earlier one.
    static QHash<QString, QString> assignmentValues(const QString& text);
};

} // namespace veldmark
