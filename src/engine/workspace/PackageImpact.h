// What depends on one globally installed package before it is changed: the projects among the indexed files
// and the project open on the development sheet (their environments, editor settings, manifests and declared
// versions), the user's shell start-up files, and the size of the installation folder. References that
// certainly use the installation are `confirmed`; those that only suggest it are `possible`. Read-only.
// Thread rules: stateless and blocking; run on a background task. The result is a plain value.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/development/DevelopmentProject.h"
#include "engine/development/InstalledTool.h"
#include "engine/development/ProjectLocation.h"
#include "engine/inventory/DiskUsage.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace veldmark {

struct PackageImpact {
    struct Reference {
        QString evidence; // a project folder, an editor settings file, a manifest, a version file or a start-up file
        QString detail;

        const QString& id() const { return evidence; }
        friend bool operator==(const Reference&, const Reference&) = default;
    };

    qsizetype projectCount = 0;  // distinct project folders examined
    QList<Reference> confirmed;  // by evidence path, one per evidence
    QList<Reference> possible;   // by evidence path, one per evidence
    std::optional<DiskUsage> usage; // of the installation folder; none when it could not be measured
    QStringList issues;          // "path · message", in the order met

    // Checks `tool` against `projects` (each inspected without measuring its dependency folders; one that
    // fails is an issue and not counted), `additionalProject`, the zsh, bash and fish start-up files of
    // `home` (their folders as `environment` places them; system files not read) and measures the folder the
    // tool's location resolves to. A project folder met twice is examined once. Manifests are opened for
    // npm records only. `fault` stands in for the installation's measurement in tests
    // (DiskUsageAccumulator::EntryFault). Throws only Cancelled (before each project and each shell, and per
    // measured entry).
    static PackageImpact inspect(const InstalledTool& tool, const QList<ProjectLocation>& projects,
                                 const std::optional<DevelopmentProject>& additionalProject, const QString& home,
                                 const QProcessEnvironment& environment,
                                 const CancellationToken& token = CancellationToken::none(),
                                 const DiskUsageAccumulator::EntryFault& fault = {});
};

} // namespace veldmark
