#include "engine/search/GlobalSearch.h"
#include "engine/core/FileSystem.h"

#include "engine/core/Json.h"
#include "engine/core/TextRules.h"
#include "engine/development/DevelopmentLanguage.h"
#include "engine/inventory/FileScanner.h"

#include <algorithm>

namespace veldmark::GlobalSearch {

namespace {

const QString kSeparator = QStringLiteral(" · ");

QString lastComponent(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

// Ascending by code point of the composed forms, independent of the locale.
QStringList sortedByCodePoint(QStringList texts) {
    std::sort(texts.begin(), texts.end(),
              [](const QString& a, const QString& b) { return TextRules::compareScalars(a, b) < 0; });
    return texts;
}

} // namespace

bool matches(const QString& query, const QStringList& fields) {
    const QStringList terms = TextRules::splitTerms(query);
    for (const QString& term : terms) {
        const bool found = std::any_of(fields.begin(), fields.end(),
                                       [&](const QString& field) { return TextRules::contains(field, term); });
        if (!found) {
            return false;
        }
    }
    return true;
}

QList<Hit> collectionHits(const InventorySource& source, const QString& query) {
    QList<Hit> hits;
    if (!source.collections) {
        return hits;
    }
    QStringList names;
    for (const QString& name : source.collections->keys()) {
        if (matches(query, {name})) {
            names.append(name);
        }
    }
    const QString sourceText = Json::uuidText(source.id);
    for (const QString& name : sortedByCodePoint(names)) {
        hits.append({sourceText + QStringLiteral(":collection:") + name, name, source.directory,
                     Hit::CollectionTarget{source.id, name}});
    }
    return hits;
}

Hit fileHit(const InventorySource& source, const FileEntry& entry) {
    return {Json::uuidText(source.id) + QStringLiteral(":file:") + entry.relativePath, entry.name(),
            source.directory + kSeparator + entry.relativePath, Hit::FileTarget{source.id, entry}};
}

namespace {

// The project folder one level's records make: the level itself, when one of its files is a manifest and the
// level lies outside dependency folders.
struct LevelProject {
    std::optional<QString> folder;
};

const LevelProject& projectOf(const FileInventory::LevelFiles& files) {
    return files.derived<LevelProject>([](const QList<FileEntry>& entries) {
        LevelProject project;
        const auto manifest = std::find_if(entries.cbegin(), entries.cend(), [](const FileEntry& entry) {
            return DevelopmentLanguage::matchesManifest(entry.name());
        });
        if (manifest == entries.cend()) {
            return project;
        }
        const QString parent = FileSystem::parentPath(manifest->relativePath);
        const QSet<QString>& roots = DevelopmentLanguage::dependencyFolderRoots();
        const QStringList components = parent.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (std::none_of(components.begin(), components.end(), [&](const QString& part) { return roots.contains(part); })) {
            project.folder = parent;
        }
        return project;
    });
}

} // namespace

QList<Hit> projectHits(const InventorySource& source, const QString& query) {
    QStringList projects;
    if (source.snapshot) {
        source.snapshot->forEachLevel([&](const QString&, const FileInventory::LevelFilesPtr& files) {
            if (const auto& folder = projectOf(*files).folder) {
                projects.append(*folder);
            }
        });
    }
    QList<Hit> hits;
    const QString sourceText = Json::uuidText(source.id);
    const QString folder = source.directory;
    const QString folderName = lastComponent(folder);
    for (const QString& path : sortedByCodePoint(projects)) {
        const bool own = path.isEmpty();
        if (!matches(query, {own ? folderName : path})) {
            continue;
        }
        hits.append({sourceText + QStringLiteral(":project:") + path, own ? folderName : lastComponent(path),
                     own ? folder : folder + kSeparator + path,
                     Hit::ProjectTarget{source.id, own ? QStringLiteral(".") : path}});
    }
    return hits;
}

QList<Hit> directoryHits(const InventorySource& source, const QString& query, const QSet<QString>& paths,
                         const CancellationToken& token) {
    token.throwIfCancelled();
    QList<Hit> hits = collectionHits(source, query);
    if (source.snapshot && !paths.isEmpty()) {
        for (const FileEntry& entry : source.snapshot->entries()) {
            token.throwIfCancelled();
            if (paths.contains(entry.relativePath)) {
                hits.append(fileHit(source, entry));
            }
        }
    }
    return hits + projectHits(source, query);
}

QString kindLabel(InstalledTool::Kind kind) {
    return InstalledTool::rawValue(kind);
}

Hit toolHit(const InstalledTool& tool) {
    QStringList detail{kindLabel(tool.kind)};
    if (tool.version) {
        detail.append(*tool.version);
    }
    detail.append(tool.location);
    return {QStringLiteral("tool:") + kindLabel(tool.kind) + QLatin1Char(':') + tool.location, tool.name,
            detail.join(kSeparator), Hit::ToolTarget{tool}};
}

QList<Hit> tools(const DevelopmentInventory& inventory, const QString& query) {
    QList<Hit> hits;
    for (const InstalledTool& tool : inventory.tools) {
        if (matches(query, tool.searchFields())) {
            hits.append(toolHit(tool));
        }
    }
    return hits;
}

Hit shellHit(ShellDiagnostics::Shell shell, const ShellVariable& declaration) {
    const QString name = ShellDiagnostics::rawValue(shell);
    const QString place = declaration.file + QLatin1Char(':') + QString::number(declaration.line);
    return {QStringLiteral("shell:") + name + QLatin1Char(':') +
                (declaration.isAlias ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(':') + place,
            declaration.name, name + kSeparator + place, Hit::ShellTarget{shell, declaration}};
}

Results shell(const QString& home, const QProcessEnvironment& environment, const CancellationToken& token) {
    Results results;
    for (ShellDiagnostics::Shell each : ShellDiagnostics::allShells()) {
        token.throwIfCancelled();
        const QString folder = ShellDiagnostics::configurationDirectory(each, home, environment);
        for (const ScanIssue& issue : ShellDiagnostics::inspect(folder, false, each).issues) {
            results.issues.append(issue.path + kSeparator + issue.message);
        }
        for (const bool aliases : {false, true}) {
            for (const ShellVariable& declaration : ShellDiagnostics::variables(folder, each, aliases)) {
                results.hits.append(shellHit(each, declaration));
            }
        }
    }
    return results;
}

} // namespace veldmark::GlobalSearch
