/*
 * Builds the report of what leans on one installed package by passing projects, then shell
 * start-up files, through a single Check, and measuring the installation folder last. Check
 * gathers findings in two maps keyed by evidence path, so a later finding for the same path
 * replaces the earlier one. A path that leads into the resolved installation folder counts as
 * confirmed, while a matching name or piece of text counts as possible. Ordinary failures become
 * issue lines and the work goes on; cancellation alone ends it without a result.
 */
#include "engine/workspace/PackageImpact.h"

#include "engine/core/DevelopmentMetadata.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/development/EditorEvidence.h"
#include "engine/search/GlobalSearch.h"
#include "engine/shellenv/ShellDiagnostics.h"
#include "engine/shellenv/ShellVariable.h"

#include <QJsonObject>
#include <QMap>
#include <QSet>

namespace veldmark {

namespace {

const QString kSeparator = QStringLiteral(" · ");

QString issue(const QString& path, const QString& message) {
    return path + kSeparator + message;
}

// The path with its links resolved; the path itself when that fails.
QString resolved(const QString& path) {
    try {
        return FileSystem::realPath(path);
    } catch (const Error&) {
        return path;
    }
}

// The slash is added before comparing so that a sibling with a longer name does not match:
// "/opt/node2" is not below "/opt/node", but "/opt/node/bin" is. A folder already ending in a
// slash, such as "/", is used as it stands.
bool isAtOrBelow(const QString& path, const QString& folder) {
    if (path == folder) {
        return true;
    }
    return folder.endsWith(QLatin1Char('/')) ? path.startsWith(folder) : path.startsWith(folder + QLatin1Char('/'));
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole path.
QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Holds the tool by reference, so a Check must not outlive the tool it was built from. The member
// order matters too, since inspect() fills it by position.
struct Check {
    const InstalledTool& tool;
    QString toolPath;
    QString packageName;
    QMap<QString, PackageImpact::Reference> confirmed;
    QMap<QString, PackageImpact::Reference> possible;
    QStringList issues;
    QSet<QString> seen;

    void record(const DevelopmentProject& project) {
        if (seen.contains(project.directory)) {
            return;
        }
        // Marked before the checks run, so a folder whose editor settings or manifests fail to
        // read still counts as examined.
        seen.insert(project.directory);
        // The environment's interpreter as listed or through its links: a project that reaches the
        // installation through a link (an opt link, a version manager's shim) still depends on it.
        for (const QString& interpreter : project.interpreters) {
            if (isAtOrBelow(interpreter, toolPath) || isAtOrBelow(resolved(interpreter), toolPath)) {
                confirmed.insert(project.directory, {project.directory, interpreter});
            }
        }
        for (const ScanIssue& problem : project.issues) {
            issues.append(issue(problem.path, problem.message));
        }
        readEditor(project.directory);
        if (tool.kind == InstalledTool::Kind::npm) {
            for (const QString& manifest : project.manifests) {
                if (lastComponent(manifest) == u"package.json") {
                    readManifest(manifest);
                }
            }
        }
        for (const ProjectVersion& version : project.versions) {
            if (GlobalSearch::matches(packageName, {version.name})) {
                // Keyed by the version file: when one file declares two matching versions, the
                // later one is kept.
                possible.insert(version.evidence, {version.evidence, QStringLiteral("声明 %1，实际安装待核实").arg(version.name)});
            }
        }
    }

    void readEditor(const QString& directory) {
        EditorEvidence editor;
        try {
            editor = EditorEvidence::inspect(directory);
        } catch (const std::exception& error) {
            issues.append(issue(directory, errorMessage(error)));
            return;
        }
        // An interpreter given as a bare command or a relative path is passed over, because it
        // cannot be compared with the installation folder.
        if (!editor.python || !editor.python->startsWith(QLatin1Char('/')) ||
            !isAtOrBelow(resolved(*editor.python), toolPath)) {
            return;
        }
        for (const QString& file : std::as_const(editor.files)) {
            // The other files the editor evidence lists are not reported, as the reference should
            // point at the settings file.
            if (lastComponent(file) == u"settings.json") {
                confirmed.insert(file, {file, *editor.python});
            }
        }
    }

    void readManifest(const QString& manifest) {
        QJsonObject object;
        try {
            object = DevelopmentMetadata::json(manifest);
        } catch (const Error& error) {
            issues.append(issue(manifest, error.message()));
            return;
        }
        static const char* const kKeys[] = {"dependencies", "devDependencies", "peerDependencies", "optionalDependencies"};
        for (const char* key : kKeys) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (value.isObject() && value.toObject().contains(packageName)) {
                possible.insert(manifest, {manifest, QStringLiteral("声明依赖 %1，安装位置待核实").arg(packageName)});
                // One reference per manifest is enough, so a package listed under both
                // dependencies and devDependencies is reported from the first.
                return;
            }
        }
    }

    void readShells(const QString& home, const QProcessEnvironment& environment, const CancellationToken& token) {
        using ShellDiagnostics::Shell;
        for (const Shell shell : {Shell::zsh, Shell::bash, Shell::fish}) {
            token.throwIfCancelled();
            const QString directory = ShellDiagnostics::configurationDirectory(shell, home, environment);
            const ShellDiagnostics::Inspection inspection = ShellDiagnostics::inspect(directory, false, shell);
            for (const ScanIssue& problem : inspection.issues) {
                issues.append(issue(problem.path, problem.message));
            }
            for (const ShellVariable& variable : ShellDiagnostics::variables(directory, shell, false)) {
                // A plain substring test on the value, hence only possible. Sensitive variables
                // are skipped, and the detail shows the line and name but not the value.
                if (!variable.sensitive && variable.value.contains(toolPath)) {
                    possible.insert(variable.file,
                                    {variable.file, QStringLiteral("第 %1 行 · %2").arg(variable.line).arg(variable.name)});
                }
            }
        }
    }
};

} // namespace

PackageImpact PackageImpact::inspect(const InstalledTool& tool, const QList<ProjectLocation>& projects,
                                     const std::optional<DevelopmentProject>& additionalProject, const QString& home,
                                     const QProcessEnvironment& environment, const CancellationToken& token,
                                     const DiskUsageAccumulator::EntryFault& fault) {
    // toolPath has its links resolved, which is why the checks resolve the other side as well. A
    // record without a package name is matched by its tool name.
    Check check{tool, tool.resolvedLocation(), tool.packageName.value_or(tool.name), {}, {}, {}, {}};
    for (const ProjectLocation& location : projects) {
        token.throwIfCancelled();
        DevelopmentProject project;
        try {
            // Cancelled has its own handler ahead of the general one, so that a cancelled run is
            // not recorded as a project that failed.
            project = location.inspect(false, token);
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception& error) {
            check.issues.append(issue(location.directory(), errorMessage(error)));
            continue;
        }
        check.record(project);
    }
    if (additionalProject) {
        // Comes after the indexed projects, so if its folder was among those successfully
        // inspected, record() returns at once and the earlier findings stand.
        check.record(*additionalProject);
    }
    check.readShells(home, environment, token);

    PackageImpact impact;
    try {
        // A failed measurement leaves usage empty and adds an issue, but the references already
        // found are still returned.
        impact.usage = DiskUsageAccumulator(fault).scan(check.toolPath, token);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        check.issues.append(issue(tool.location, errorMessage(error)));
    }
    // QMap keeps its keys in code-unit order: the lists come out sorted by evidence path.
    impact.confirmed = check.confirmed.values();
    impact.possible = check.possible.values();
    impact.projectCount = check.seen.size();
    impact.issues = std::move(check.issues);
    return impact;
}

} // namespace veldmark
