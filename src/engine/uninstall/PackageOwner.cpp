#include "engine/uninstall/PackageOwner.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/development/DesktopEntry.h"
#include "engine/documents/DocumentText.h"
#include "engine/inventory/FileScanner.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <sys/stat.h>

namespace veldmark {

namespace {

QString child(const QString& folder, const QString& name) {
    return folder == QStringLiteral("/") ? folder + name : folder + QLatin1Char('/') + name;
}

QString withoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

bool strictlyBelow(const QString& path, const QString& folder) {
    return path.startsWith(folder == QStringLiteral("/") ? folder : folder + QLatin1Char('/')) && path != folder;
}

QString holdingFolder(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

std::optional<QString> canonical(const QString& folder) {
    try {
        return FileScanner::canonicalDirectory(folder);
    } catch (const Error&) {
        return std::nullopt;
    }
}

bool isFolder(const QString& path) {
    const std::optional<struct stat> status = FileSystem::lstat(path);
    return status && S_ISDIR(status->st_mode);
}

bool isRegularFile(const QString& path) {
    const std::optional<struct stat> status = FileSystem::lstat(path);
    return status && S_ISREG(status->st_mode);
}

bool isComponentId(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9][A-Za-z0-9._-]{0,254}\\z"));
    return pattern.match(text).hasMatch();
}

// The <id> of the <component> that AppStream metadata opens with; nullopt for anything else.
std::optional<QString> componentIdIn(const QByteArray& data) {
    QXmlStreamReader reader(data);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("component")) {
        return std::nullopt;
    }
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("id")) {
            const QString id = reader.readElementText().trimmed();
            return isComponentId(id) ? std::optional<QString>(id) : std::nullopt;
        }
        reader.skipCurrentElement();
    }
    return std::nullopt;
}

// The component ID of the first metadata file of `names` below `folder` (relative to `root`, reached without
// following a link).
std::optional<QString> metadataBelowRoot(const QString& root, const QString& folder, const QStringList& names) {
    for (const QString& name : names) {
        for (const char* suffix : {".metainfo.xml", ".appdata.xml"}) {
            const QString relative = folder + QLatin1Char('/') + name + QLatin1String(suffix);
            try {
                const FileSystem::UniqueFd fd =
                    DocumentText::openFile(root, relative.split(QLatin1Char('/'), Qt::SkipEmptyParts));
                if (const std::optional<QString> id =
                        componentIdIn(FileSystem::readAll(fd.get(), child(root, relative), PackageOwner::kMetadataSize))) {
                    return id;
                }
            } catch (const Error&) {
            }
        }
    }
    return std::nullopt;
}

// The same inside a Flatpak, whose "current" and "active" links must stay inside its app folder.
std::optional<QString> metadataInFlatpak(const QString& record, const QString& id) {
    for (const char* folder : {"/current/active/files/share/metainfo/", "/current/active/files/share/appdata/"}) {
        for (const char* suffix : {".metainfo.xml", ".appdata.xml"}) {
            try {
                const QString real = FileSystem::realPath(record + QLatin1String(folder) + id + QLatin1String(suffix));
                if (!strictlyBelow(real, record)) {
                    continue;
                }
                if (const std::optional<QString> found =
                        componentIdIn(FileSystem::readRegularFile(real, PackageOwner::kMetadataSize))) {
                    return found;
                }
            } catch (const Error&) {
            }
        }
    }
    return std::nullopt;
}

// The entry's path as the package manager recorded it: below the machine's root.
std::optional<QByteArray> recordedPath(const QString& entry, const QString& systemRoot) {
    const QString root = withoutTrailingSlash(systemRoot);
    if (root == QStringLiteral("/")) {
        return FileSystem::encode(entry);
    }
    if (!strictlyBelow(entry, root)) {
        return std::nullopt;
    }
    return FileSystem::encode(entry.mid(root.size()));
}

bool listsPath(const QByteArray& list, const QByteArray& path) {
    if (list.startsWith(path + '\n') || list == path || list.endsWith('\n' + path)) {
        return true;
    }
    return list.contains('\n' + path + '\n');
}

QString dpkgInfo(const PackageOwner::Places& places) {
    return child(withoutTrailingSlash(places.systemRoot), QStringLiteral("var/lib/dpkg/info"));
}

std::optional<PackageOwner> debianOwner(const QString& entry, const QString& desktopId,
                                        const PackageOwner::Places& places, const CancellationToken& token) {
    const std::optional<QByteArray> path = recordedPath(entry, places.systemRoot);
    if (!path) {
        return std::nullopt;
    }
    const QString info = dpkgInfo(places);
    QStringList names;
    try {
        names = FileSystem::folderNames(info, true);
    } catch (const Error&) {
        return std::nullopt;
    }
    int lists = 0;
    qint64 bytes = 0;
    for (const QString& name : std::as_const(names)) {
        if (!name.endsWith(QStringLiteral(".list"))) {
            continue;
        }
        token.throwIfCancelled();
        if (++lists > PackageOwner::kListCount || bytes > PackageOwner::kListBytes) {
            break;
        }
        const QString package = name.left(name.size() - 5).section(QLatin1Char(':'), 0, 0);
        if (!PackageOwner::isDebianName(package)) {
            continue;
        }
        QByteArray list;
        try {
            list = FileSystem::readBoundedRegularFile(child(info, name), PackageOwner::kListSize);
        } catch (const Error&) {
            continue;
        }
        bytes += list.size();
        if (!listsPath(list, *path)) {
            continue;
        }
        PackageOwner owner;
        owner.manager = PackageOwner::Manager::debian;
        owner.name = package;
        owner.record = child(info, name);
        owner.componentId = metadataBelowRoot(places.systemRoot, QStringLiteral("usr/share/metainfo"), {desktopId, package})
                                .value_or(metadataBelowRoot(places.systemRoot, QStringLiteral("usr/share/appdata"),
                                                            {desktopId, package})
                                              .value_or(desktopId));
        return owner;
    }
    return std::nullopt;
}

struct FlatpakInstallation {
    QString folder; // canonical
    bool user;
};

QList<FlatpakInstallation> flatpakInstallations(const PackageOwner::Places& places) {
    QList<FlatpakInstallation> found;
    const std::pair<QString, bool> candidates[] = {
        {child(places.dataHome, QStringLiteral("flatpak")), true},
        {child(places.home, QStringLiteral(".local/share/flatpak")), true},
        {child(withoutTrailingSlash(places.systemRoot), QStringLiteral("var/lib/flatpak")), false},
    };
    for (const auto& [folder, user] : candidates) {
        if (const std::optional<QString> real = canonical(folder)) {
            if (std::none_of(found.cbegin(), found.cend(), [&](const FlatpakInstallation& i) { return i.folder == *real; })) {
                found.append({*real, user});
            }
        }
    }
    return found;
}

std::optional<PackageOwner> flatpakOwner(const QString& entry, const QString& desktopId,
                                         const PackageOwner::Places& places) {
    const QString holding = holdingFolder(entry);
    for (const FlatpakInstallation& installation : flatpakInstallations(places)) {
        if (holding != installation.folder + QStringLiteral("/exports/share/applications")) {
            continue;
        }
        // The export is a link into the application's deployment; it must not lead anywhere else.
        QString real;
        try {
            real = FileSystem::realPath(entry);
        } catch (const Error&) {
            return std::nullopt;
        }
        const QString apps = installation.folder + QStringLiteral("/app");
        if (!strictlyBelow(real, apps)) {
            return std::nullopt;
        }
        const QString id = real.mid(apps.size() + 1).section(QLatin1Char('/'), 0, 0);
        const QString record = child(apps, id);
        if (!PackageOwner::isFlatpakId(id) || !isFolder(record) || !strictlyBelow(real, record)) {
            return std::nullopt;
        }
        PackageOwner owner;
        owner.manager = PackageOwner::Manager::flatpak;
        owner.name = id;
        owner.user = installation.user;
        owner.record = record;
        owner.componentId = metadataInFlatpak(record, id).value_or(desktopId);
        return owner;
    }
    return std::nullopt;
}

QStringList snapFolders(const PackageOwner::Places& places, const QString& name) {
    const QString root = withoutTrailingSlash(places.systemRoot);
    return {child(root, QStringLiteral("snap/") + name), child(root, QStringLiteral("var/lib/snapd/snap/") + name)};
}

std::optional<PackageOwner> snapOwner(const QString& entry, const QString& desktopId,
                                      const PackageOwner::Places& places) {
    const std::optional<QString> desktop =
        canonical(child(withoutTrailingSlash(places.systemRoot), QStringLiteral("var/lib/snapd/desktop/applications")));
    if (!desktop || holdingFolder(entry) != *desktop || !isRegularFile(entry)) {
        return std::nullopt;
    }
    QString name = desktopId.section(QLatin1Char('_'), 0, 0);
    try {
        if (const std::optional<QString> instance = DesktopEntry::read(entry).value(QStringLiteral("X-SnapInstanceName"))) {
            name = *instance;
        }
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!PackageOwner::isSnapName(name)) {
        return std::nullopt;
    }
    for (const QString& folder : snapFolders(places, name)) {
        if (isFolder(folder)) {
            PackageOwner owner;
            owner.manager = PackageOwner::Manager::snap;
            owner.name = name;
            owner.record = folder;
            owner.componentId = desktopId;
            return owner;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<PackageOwner> PackageOwner::find(const QString& entry, const QString& desktopId, const Places& places,
                                               const CancellationToken& token) {
    if (std::optional<PackageOwner> owner = flatpakOwner(entry, desktopId, places)) {
        return owner;
    }
    if (std::optional<PackageOwner> owner = snapOwner(entry, desktopId, places)) {
        return owner;
    }
    // The user's own entries are never a Debian package's.
    if (strictlyBelow(entry, places.home)) {
        return std::nullopt;
    }
    return debianOwner(entry, desktopId, places, token);
}

bool PackageOwner::owns(const QString& entry, const Places& places) const {
    try {
        switch (manager) {
        case Manager::debian: {
            const std::optional<QByteArray> path = recordedPath(entry, places.systemRoot);
            return path && listsPath(FileSystem::readBoundedRegularFile(record, kListSize), *path);
        }
        case Manager::flatpak:
            return isFolder(record) && strictlyBelow(FileSystem::realPath(entry), record);
        case Manager::snap:
            return isFolder(record) && isRegularFile(entry);
        }
    } catch (const Error&) {
    }
    return false;
}

QString PackageOwner::description() const {
    switch (manager) {
    case Manager::debian:
        return QStringLiteral("由 Debian 软件包 ") + name + QStringLiteral(" 安装");
    case Manager::flatpak:
        return user ? QStringLiteral("由 Flatpak（当前用户）安装") : QStringLiteral("由 Flatpak（系统）安装");
    case Manager::snap:
        break;
    }
    return QStringLiteral("由 Snap 软件包 ") + name + QStringLiteral(" 安装");
}

QString PackageOwner::command() const {
    switch (manager) {
    case Manager::debian:
        return QStringLiteral("sudo apt remove ") + shellWord(name);
    case Manager::flatpak:
        return QStringLiteral("flatpak uninstall ") + (user ? QStringLiteral("--user ") : QStringLiteral("--system ")) +
               shellWord(name);
    case Manager::snap:
        break;
    }
    return QStringLiteral("sudo snap remove ") + shellWord(name);
}

QString PackageOwner::softwareCentreAddress() const {
    return QStringLiteral("appstream://") + componentId;
}

bool PackageOwner::isDebianName(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("\\A[a-z0-9][a-z0-9+.-]+\\z"));
    return pattern.match(text).hasMatch();
}

bool PackageOwner::isFlatpakId(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_-]+(?:\\.[A-Za-z0-9_-]+)+\\z"));
    return text.size() <= 255 && pattern.match(text).hasMatch();
}

bool PackageOwner::isSnapName(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("\\A[a-z0-9](?:-?[a-z0-9])*(?:_[a-z0-9]{1,10})?\\z"));
    return text.section(QLatin1Char('_'), 0, 0).size() <= 40 && pattern.match(text).hasMatch();
}

QString PackageOwner::shellWord(const QString& text) {
    static const QRegularExpression harmless(QStringLiteral("\\A[A-Za-z0-9_][A-Za-z0-9._+:=@-]*\\z"));
    if (harmless.match(text).hasMatch()) {
        return text;
    }
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

} // namespace veldmark
