#include "engine/navigation/ApplicationStorage.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/PropertyList.h"
#include "engine/development/DesktopEntry.h"
#include "engine/inventory/FileScanner.h"

#include <QRegularExpression>

#include <sys/stat.h>

namespace veldmark {
namespace {

const QString kDesktopSuffix = QStringLiteral(".desktop");

bool exists(const QString& path, bool folder = false) {
    struct stat st {};
    return ::stat(FileSystem::encode(path).constData(), &st) == 0 && (!folder || S_ISDIR(st.st_mode));
}

std::optional<QString> resolved(const QString& path) {
    try {
        return FileSystem::realPath(path);
    } catch (const SystemError&) {
        return std::nullopt;
    }
}

// The place's path with its parent's links resolved and its last component as it stands; nullopt when that
// component is a link (or missing), so a linked place gives no candidates.
std::optional<QString> placePath(const QString& folder) {
    const QString place = FileSystem::standardize(folder); // a final "/" would follow the link
    const std::optional<struct stat> st = FileSystem::lstat(place);
    if (!st || !S_ISDIR(st->st_mode)) {
        return std::nullopt;
    }
    const qsizetype slash = place.lastIndexOf(QLatin1Char('/'));
    const std::optional<QString> parent = resolved(slash > 0 ? place.left(slash) : QStringLiteral("/"));
    if (!parent) {
        return std::nullopt;
    }
    return (*parent == QLatin1String("/") ? QString() : *parent) + place.mid(slash);
}

// Identifier text of a bundle's property list; nullopt when it names none.
std::optional<QString> bundleIdentifier(const QString& plistPath) {
    const QVariant root = PropertyList::read(plistPath);
    const QVariant value = root.toMap().value(QStringLiteral("CFBundleIdentifier"));
    if (root.typeId() != QMetaType::QVariantMap || value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

bool validIdentifier(const QString& identifier) {
    // Anchored at both ends of the whole text: a plain "$" would also accept a final line break.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9-]+(?:\\.[a-zA-Z0-9-]+)+")));
    return pattern.match(identifier).hasMatch();
}

} // namespace

QString ApplicationStorage::rawValue(Kind kind) {
    switch (kind) {
    case Kind::support: return QStringLiteral("应用支持数据");
    case Kind::cache: return QStringLiteral("缓存");
    case Kind::container: return QStringLiteral("容器数据");
    case Kind::database: return QStringLiteral("可能包含数据库");
    }
    return {};
}

QList<ApplicationStorage::Place> ApplicationStorage::libraryPlaces(const QString& library) {
    const auto under = [&](const char* name) { return library + QLatin1Char('/') + QLatin1String(name); };
    return {
        {under("Application Support"), Kind::support},
        {under("Caches"), Kind::cache},
        {under("Containers"), Kind::container},
        {under("Application Scripts"), Kind::container},
    };
}

QList<ApplicationStorage::Place> ApplicationStorage::userPlaces(const QString& home,
                                                                 const QProcessEnvironment& environment) {
    // Relative values are ignored, as the base-directory rules have it.
    const auto base = [&](const QString& variable, const char* fallback) {
        const QString value = environment.value(variable);
        return value.startsWith(QLatin1Char('/')) ? value : home + QLatin1Char('/') + QLatin1String(fallback);
    };
    return {
        {base(QStringLiteral("XDG_DATA_HOME"), ".local/share"), Kind::support},
        {base(QStringLiteral("XDG_CACHE_HOME"), ".cache"), Kind::cache},
        {home + QStringLiteral("/.var/app"), Kind::container},
    };
}

QList<ApplicationStorage> ApplicationStorage::inspect(const QString& application, const QList<Place>& places,
                                                      const CancellationToken& token) {
    QList<Place> present;
    for (const Place& place : places) {
        if (exists(place.folder)) {
            present.append(place);
        }
    }
    if (present.isEmpty()) {
        return {};
    }
    QString evidence;
    std::optional<QString> identifier;
    if (application.endsWith(kDesktopSuffix)) {
        evidence = application;
        identifier = DesktopEntry::read(evidence).id;
    } else {
        evidence = application + QStringLiteral("/Contents/Info.plist");
        identifier = bundleIdentifier(evidence);
    }
    if (!identifier || !validIdentifier(*identifier)) {
        return {};
    }
    DiskUsageAccumulator accumulator;
    QList<ApplicationStorage> found;
    for (const Place& place : present) {
        const QString candidate = place.folder + QLatin1Char('/') + *identifier;
        if (!exists(candidate, true)) {
            continue;
        }
        // A link standing for the folder, or for the place itself, could lead anywhere: the place's parent is
        // resolved, its own last component is not.
        const std::optional<QString> real = resolved(candidate);
        const std::optional<QString> realPlace = placePath(place.folder);
        if (!real || !realPlace || *real != *realPlace + QLatin1Char('/') + *identifier) {
            continue;
        }
        found.append(ApplicationStorage{candidate, place.kind, evidence, accumulator.scan(candidate, token)});
    }
    return found;
}

QList<ApplicationStorage> ApplicationStorage::inspect(const QString& application, const QString& library,
                                                      const CancellationToken& token) {
    if (!exists(library)) {
        return {};
    }
    return inspect(application, libraryPlaces(FileScanner::canonicalDirectory(library)), token);
}

} // namespace veldmark
