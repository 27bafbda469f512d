#include "engine/development/ProjectLocation.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"
#include "engine/development/DevelopmentLanguage.h"
#include "engine/inventory/FileScanner.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <vector>

namespace veldmark {

namespace {

QString joined(const QString& folder, const QString& relative) {
    return folder.endsWith(QLatin1Char('/')) ? folder + relative : folder + QLatin1Char('/') + relative;
}

// Where the first manifest among one level's records stands; -1 when none does. Kept with the level's
// records, so a snapshot that shares a level with an earlier one is not read again.
struct FirstManifest {
    qsizetype index = -1;
};

FirstManifest firstManifest(const QList<FileEntry>& entries, const CancellationToken& token) {
    for (qsizetype i = 0; i < entries.size(); ++i) {
        token.throwIfCancelled();
        const QString& url = entries[i].url;
        if (DevelopmentLanguage::matchesManifest(url.mid(url.lastIndexOf(QLatin1Char('/')) + 1))) {
            return FirstManifest{i};
        }
    }
    return {};
}

// Whether a component of the level is the name of a dependency folder: manifests there are packages.
bool isExcludedLevel(const QString& level) {
    const QSet<QString>& excluded = DevelopmentLanguage::dependencyFolderRoots();
    qsizetype start = 0;
    while (start <= level.size()) {
        qsizetype slash = level.indexOf(QLatin1Char('/'), start);
        if (slash < 0) {
            slash = level.size();
        }
        if (slash > start && excluded.contains(level.mid(start, slash - start))) {
            return true;
        }
        start = slash + 1;
    }
    return false;
}

} // namespace

QString ProjectLocation::directory() const {
    return path == u"." ? root : joined(root, path);
}

QString ProjectLocation::id() const {
    return FileSystem::standardize(directory());
}

QString ProjectLocation::name() const {
    const QString cleaned = id();
    return cleaned.mid(cleaned.lastIndexOf(QLatin1Char('/')) + 1);
}

QList<ProjectLocation> ProjectLocation::discover(const QList<InventorySource>& sources,
                                                 const CancellationToken& token) {
    QHash<QString, qsizetype> found; // id -> place in `locations`
    QList<ProjectLocation> locations;
    for (const InventorySource& source : sources) {
        if (!source.snapshot) {
            continue;
        }
        // One chunk per level, so each parent folder is settled once, by its first manifest.
        source.snapshot->forEachLevel([&](const QString& level, const FileInventory::LevelFilesPtr& files) {
            token.throwIfCancelled();
            if (isExcludedLevel(level)) {
                return;
            }
            const FirstManifest& first = files->derived<FirstManifest>(
                [&](const QList<FileEntry>& entries) { return firstManifest(entries, token); });
            if (first.index < 0) {
                return;
            }
            ProjectLocation location{source.id, source.directory, level.isEmpty() ? QStringLiteral(".") : level};
            const QString id = location.id();
            if (!found.contains(id)) {
                found.insert(id, locations.size());
                locations.append(std::move(location));
            }
        });
    }
    // Finder's order by precomputed keys; code points settle what it calls equal.
    struct Keyed {
        QByteArray key;
        QString path;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(locations.size()));
    for (qsizetype i = 0; i < locations.size(); ++i) {
        QString path = locations[i].directory();
        keyed.push_back(Keyed{TextRules::sortKey(path), std::move(path), i});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (const int order = a.key.compare(b.key); order != 0) {
            return order < 0;
        }
        return TextRules::compareScalarKeys(a.path, b.path) < 0;
    });
    QList<ProjectLocation> sorted;
    sorted.reserve(locations.size());
    for (const Keyed& item : keyed) {
        sorted.append(locations[item.index]);
    }
    return sorted;
}

QList<FileEntry> ProjectLocation::indexedFiles(const QList<InventorySource>& sources) const {
    const auto source = std::find_if(sources.cbegin(), sources.cend(),
                                     [&](const InventorySource& s) { return s.id == sourceID; });
    if (source == sources.cend() || !source->snapshot) {
        return {};
    }
    const FileInventory& snapshot = *source->snapshot;
    if (path == u".") {
        return snapshot.entries().toList();
    }
    // The project's levels are its folder and those below it; "app-old" beside "app" is not one of them.
    const QString prefix = path + QLatin1Char('/');
    QSet<const FileInventory::LevelFiles*> chunks;
    snapshot.forEachLevel([&](const QString& level, const FileInventory::LevelFilesPtr& files) {
        if (level == path || level.startsWith(prefix)) {
            chunks.insert(files.get());
        }
    });
    QList<FileEntry> entries;
    if (chunks.isEmpty()) {
        return entries;
    }
    const FileInventory::Entries all = snapshot.entries();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (chunks.contains(it.ref().files)) {
            entries.append(*it);
        }
    }
    return entries;
}

DevelopmentProject ProjectLocation::inspect(bool measureDependencies, const CancellationToken& token,
                                            const DiskUsageAccumulator::EntryFault& fault) const {
    // Folders are reached by path: there is no access scope to take or give back here.
    const QString canonicalRoot = FileScanner::canonicalDirectory(root);
    const QString candidate = path == u"." ? canonicalRoot : joined(canonicalRoot, path);
    if (FileScanner::canonicalDirectory(candidate) != candidate) {
        throw FileError(FileError::ReadNoPermission, candidate);
    }
    return DevelopmentProject::inspect(candidate, measureDependencies, token, fault);
}

} // namespace veldmark
