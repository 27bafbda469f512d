#include "engine/navigation/InventoryBrowser.h"
#include "engine/core/FileSystem.h"

#include "engine/core/TextRules.h"
#include "engine/development/DevelopmentLanguage.h"

#include <algorithm>

namespace veldmark {
namespace {

QStringList sortedByScalars(const QSet<QString>& values) {
    QList<std::pair<QString, QString>> keyed;
    keyed.reserve(values.size());
    for (const QString& value : values) {
        keyed.append({TextRules::nfc(value), value});
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const int order = TextRules::compareScalars(a.first, b.first);
        return order != 0 ? order < 0 : a.second < b.second;
    });
    QStringList result;
    result.reserve(keyed.size());
    for (const auto& pair : std::as_const(keyed)) {
        result.append(pair.second);
    }
    return result;
}

} // namespace

InventoryBrowser::InventoryBrowser(FileInventory inventory, const CancellationToken& token)
    : m_inventory(std::move(inventory)) {
    const QSet<QString>& roots = DevelopmentLanguage::dependencyFolderRoots();
    QSet<QString> types;
    QSet<QString> locations;
    QSet<QString> projects;
    const QList<FileEntry>& entries = m_inventory.entries;
    m_positions.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        token.throwIfCancelled();
        const FileEntry& entry = entries[i];
        m_positions.insert(entry.url, i);

        const QString name = entry.name();
        const QString type = FileSystem::lowerExtension(entry.url);
        if (!type.isEmpty()) {
            types.insert(type);
        }
        if (const qsizetype slash = entry.relativePath.indexOf(QLatin1Char('/')); slash >= 0) {
            locations.insert(entry.relativePath.left(slash));
        }
        if (DevelopmentLanguage::matchesManifest(name)) {
            QStringList components = entry.relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (components.size() > 1) {
                components.removeLast();
                const bool insideDependencies = std::any_of(components.cbegin(), components.cend(),
                                                            [&](const QString& c) { return roots.contains(c); });
                if (!insideDependencies) {
                    projects.insert(components.join(QLatin1Char('/')));
                }
            } else {
                projects.insert(QStringLiteral("."));
            }
        }
    }
    m_types = sortedByScalars(types);
    m_locations = sortedByScalars(locations);
    m_projects = sortedByScalars(projects);
}

namespace {

// The facet tests of one entry; empty texts and absent members restrict nothing.
struct Facets {
    Facets(const QString& type, const QString& location, const QString& project,
           const std::optional<QSet<QString>>& members)
        : type(type),
          locationPrefix(location.isEmpty() ? QString() : location + QLatin1Char('/')),
          projectPrefix(project.isEmpty() || project == QStringLiteral(".") ? QString() : project + QLatin1Char('/')),
          members(members) {}

    bool restrict() const { return !type.isEmpty() || !locationPrefix.isEmpty() || !projectPrefix.isEmpty() || members; }
    bool accept(const FileEntry& entry) const {
        return (type.isEmpty() || FileSystem::lowerExtension(entry.url) == type) &&
               (locationPrefix.isEmpty() || entry.relativePath.startsWith(locationPrefix)) &&
               (projectPrefix.isEmpty() || entry.relativePath.startsWith(projectPrefix)) &&
               (!members || members->contains(entry.relativePath));
    }

    const QString& type;
    const QString locationPrefix;
    const QString projectPrefix;
    const std::optional<QSet<QString>>& members;
};

} // namespace

QList<FileEntry> InventoryBrowser::matches(const std::optional<QSet<QString>>& paths, const QString& type,
                                           const QString& location, const QString& project,
                                           const std::optional<QSet<QString>>& members,
                                           const CancellationToken& token) const {
    const Facets facets(type, location, project, members);
    if (!paths && !facets.restrict()) {
        return m_inventory.entries;
    }
    QList<FileEntry> result;
    for (const FileEntry& entry : m_inventory.entries) {
        token.throwIfCancelled();
        if ((!paths || paths->contains(entry.relativePath)) && facets.accept(entry)) {
            result.append(entry);
        }
    }
    return result;
}

QList<qsizetype> InventoryBrowser::matchingPositions(const QList<FileEntry>& entries,
                                                     const std::optional<QList<qsizetype>>& candidates,
                                                     const QString& type, const QString& location,
                                                     const QString& project,
                                                     const std::optional<QSet<QString>>& members,
                                                     const CancellationToken& token) {
    const Facets facets(type, location, project, members);
    QList<qsizetype> result;
    if (!candidates) {
        result.reserve(facets.restrict() ? 0 : entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            token.throwIfCancelled();
            if (facets.accept(entries.at(i))) {
                result.append(i);
            }
        }
        return result;
    }
    if (!facets.restrict()) {
        return *candidates;
    }
    for (qsizetype i : *candidates) {
        token.throwIfCancelled();
        if (facets.accept(entries.at(i))) {
            result.append(i);
        }
    }
    return result;
}

} // namespace veldmark
