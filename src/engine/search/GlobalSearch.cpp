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

QList<Hit> directoryHits(const InventorySource& source, const QString& query, const QSet<QString>& paths,
                         const CancellationToken& token) {
    const QString sourceText = Json::uuidText(source.id);
    const QString folder = source.directory;

    QList<Hit> collectionHits;
    if (source.collections) {
        QStringList names;
        for (const QString& name : source.collections->keys()) {
            if (matches(query, {name})) {
                names.append(name);
            }
        }
        for (const QString& name : sortedByCodePoint(names)) {
            collectionHits.append({sourceText + QStringLiteral(":collection:") + name, name, folder,
                                   Hit::CollectionTarget{source.id, name}});
        }
    }

    const QSet<QString>& roots = DevelopmentLanguage::dependencyFolderRoots();
    QList<Hit> fileHits;
    QSet<QString> projects;
    if (source.snapshot) {
        for (const FileEntry& entry : source.snapshot->entries()) {
            token.throwIfCancelled();
            if (paths.contains(entry.relativePath)) {
                fileHits.append({sourceText + QStringLiteral(":file:") + entry.relativePath, entry.name(),
                                 folder + kSeparator + entry.relativePath, Hit::FileTarget{source.id, entry}});
            }
            const QString parent = FileSystem::parentPath(entry.relativePath);
            if (projects.contains(parent) || !DevelopmentLanguage::matchesManifest(entry.name())) {
                continue;
            }
            const QStringList components = parent.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            const bool insideDependencies = std::any_of(components.begin(), components.end(),
                                                        [&](const QString& part) { return roots.contains(part); });
            if (!insideDependencies) {
                projects.insert(parent);
            }
        }
    }

    QList<Hit> projectHits;
    const QString folderName = lastComponent(folder);
    for (const QString& path : sortedByCodePoint(QStringList(projects.begin(), projects.end()))) {
        const bool own = path.isEmpty();
        if (!matches(query, {own ? folderName : path})) {
            continue;
        }
        projectHits.append({sourceText + QStringLiteral(":project:") + path, own ? folderName : lastComponent(path),
                            own ? folder : folder + kSeparator + path,
                            Hit::ProjectTarget{source.id, own ? QStringLiteral(".") : path}});
    }

    return collectionHits + fileHits + projectHits;
}

} // namespace veldmark::GlobalSearch
