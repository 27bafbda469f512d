// The data folders an application keeps under the user's data places, each measured with disk usage.
// Thread rules: synchronous and blocking (reads the bundle and walks each folder); run on a background task.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/inventory/DiskUsage.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>

namespace veldmark {

struct ApplicationStorage {
    // Raw values are the display texts, in this order.
    enum class Kind { support, cache, container, database };

    // One folder where applications keep a data folder named by their identifier.
    struct Place {
        QString folder; // absolute path
        Kind kind = Kind::support;
        friend bool operator==(const Place&, const Place&) = default;
    };

    QString directory; // the measured folder: place + "/" + identifier
    Kind kind = Kind::support;
    QString evidence;  // the file the identifier was read from
    DiskUsage usage;

    const QString& id() const { return directory; }

    static QString rawValue(Kind kind);

    // "Application Support", "Caches", "Containers" and "Application Scripts" of a Library folder, in order.
    static QList<Place> libraryPlaces(const QString& library);
    // The user's own places: the data home ($XDG_DATA_HOME when absolute, else ~/.local/share), the cache
    // home ($XDG_CACHE_HOME when absolute, else ~/.cache) and the Flatpak application folder ~/.var/app.
    static QList<Place> userPlaces(const QString& home, const QProcessEnvironment& environment);

    // The identifier of `application`: a bundle folder's Contents/Info.plist CFBundleIdentifier, or a desktop
    // entry's desktop-file ID (DesktopEntry::fileId). Measures the existing folders named by it, in place order,
    // with one accumulator. Empty when no place exists (nothing is read then) or the identifier is not two or
    // more dot-separated labels of ASCII letters, digits and hyphens. A candidate is measured only when it
    // is a folder whose real path is the place's path (its parent resolved, its own last component not, so a
    // place that is a link gives none) + "/" + identifier.
    // Throws the errors of reading the identifier file (FileError 260 missing, 256 not a regular file,
    // 263 over 1 MiB, 259 malformed or past PropertyList's bounds), of any scan, and Cancelled; a throw
    // discards every result gathered so far.
    static QList<ApplicationStorage> inspect(const QString& application, const QList<Place>& places,
                                             const CancellationToken& token = CancellationToken::none());
    // The same over libraryPlaces() of the canonical `library`: empty when nothing exists at `library`;
    // throws FileScanner::canonicalDirectory's error when it is not a folder.
    static QList<ApplicationStorage> inspect(const QString& application, const QString& library,
                                             const CancellationToken& token = CancellationToken::none());
};

} // namespace veldmark
