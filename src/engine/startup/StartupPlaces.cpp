/*
 * Builds the folder paths of a user's startup items as strings, without checking that the folders
 * exist. User folders hang off configHome, machine folders off system(), which puts the root in
 * front. Absolute paths from the environment are not moved below the root.
 */
#include "engine/startup/StartupPlaces.h"

#include "engine/core/FileSystem.h"

#include <QDir>

namespace veldmark {
namespace {

// A folder path without a trailing "/", "." and ".." removed.
QString folderPath(const QString& path) {
    const QString standard = FileSystem::standardize(path);
    // The size check keeps "/" whole, while "/srv/" becomes "/srv".
    return standard.size() > 1 && standard.endsWith(QLatin1Char('/')) ? standard.chopped(1) : standard;
}

} // namespace

StartupPlaces StartupPlaces::current() {
    StartupPlaces places;
    places.home = QDir::homePath();
    places.environment = QProcessEnvironment::systemEnvironment();
    return places;
}

QString StartupPlaces::system(const QString& absolutePath) const {
    const QString prefix = folderPath(root);
    // Root "/" would otherwise give "//etc/systemd/user".
    return prefix == QStringLiteral("/") ? absolutePath : prefix + absolutePath;
}

QString StartupPlaces::configHome(const QString& userHome) const {
    const QString configured = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    // An unset variable reads as an empty string and so takes the fallback, as a relative path
    // does.
    if (configured.startsWith(QLatin1Char('/'))) {
        return folderPath(configured);
    }
    return folderPath(userHome) + QStringLiteral("/.config");
}

QString StartupPlaces::userUnits(const QString& userHome) const {
    return configHome(userHome) + QStringLiteral("/systemd/user");
}

QString StartupPlaces::machineUnits() const {
    return system(QStringLiteral("/etc/systemd/user"));
}

QString StartupPlaces::systemUnits() const {
    return system(QStringLiteral("/usr/lib/systemd/user"));
}

QString StartupPlaces::userAutostart(const QString& userHome) const {
    return configHome(userHome) + QStringLiteral("/autostart");
}

QStringList StartupPlaces::machineAutostart() const {
    QStringList folders;
    for (const QString& part : environment.value(QStringLiteral("XDG_CONFIG_DIRS")).split(QLatin1Char(':'))) {
        if (part.startsWith(QLatin1Char('/'))) {
            const QString folder = folderPath(part);
            folders.append((folder == QStringLiteral("/") ? QString() : folder) + QStringLiteral("/autostart"));
        }
    }
    // Also reached when the variable is set but holds only relative parts.
    if (folders.isEmpty()) {
        folders.append(system(QStringLiteral("/etc/xdg/autostart")));
    }
    // The first of two equal folders stays, so the order holds: "/a:/b:/a/" gives "/a/autostart",
    // "/b/autostart".
    folders.removeDuplicates();
    return folders;
}

DevelopmentInventory::Machine StartupPlaces::machine(const QString& userHome) const {
    // Filled by position, so the order must match Machine's members.
    return DevelopmentInventory::Machine{userHome, root, environment};
}

} // namespace veldmark
