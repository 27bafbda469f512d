// GIO first: its headers name members "signals", which Qt's headers define as a keyword.
#include <gio/gdesktopappinfo.h>

#include "platform/SoftwareCentre.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/development/DesktopEntry.h"

#include <QHash>
#include <QSet>

namespace veldmark {

namespace {

const QString kScheme = QStringLiteral("x-scheme-handler/appstream");

QString folderPath(QString path) {
    path = FileSystem::standardize(path);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

// An XDG variable's absolute folders, else the fallbacks.
QStringList folders(const QProcessEnvironment& environment, const char* variable, const QStringList& fallback) {
    QStringList found;
    for (const QString& part : environment.value(QLatin1String(variable)).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (part.startsWith(QLatin1Char('/'))) {
            found.append(folderPath(part));
        }
    }
    return found.isEmpty() ? fallback : found;
}

// The groups of a key file: group name → key → value (the first line of a key wins).
using KeyFile = QHash<QString, QHash<QString, QString>>;

std::optional<KeyFile> readKeyFile(const QString& path, qint64 limit) {
    QByteArray data;
    try {
        data = FileSystem::readRegularFile(path, limit);
    } catch (const Error&) {
        return std::nullopt;
    }
    KeyFile file;
    QString group;
    for (const QByteArray& raw : data.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 || group.isEmpty()) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        if (!file[group].contains(key)) {
            file[group].insert(key, line.mid(equals + 1).trimmed());
        }
    }
    return file;
}

QStringList ids(const KeyFile& file, const QString& group) {
    return file.value(group).value(kScheme).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

} // namespace

SoftwareCentre& SoftwareCentre::system() {
    static FreedesktopSoftwareCentre* centre = new FreedesktopSoftwareCentre; // lives as long as the process
    return *centre;
}

FreedesktopSoftwareCentre::FreedesktopSoftwareCentre(DevelopmentInventory::Machine machine)
    : m_machine(std::move(machine)) {}

std::optional<QString> FreedesktopSoftwareCentre::handler() const {
    const QProcessEnvironment& environment = m_machine.environment;
    const QString home = m_machine.home;
    const QStringList configHome =
        folders(environment, "XDG_CONFIG_HOME", {home + QStringLiteral("/.config")}).mid(0, 1);
    const QStringList configDirs = folders(environment, "XDG_CONFIG_DIRS", {m_machine.system(QStringLiteral("/etc/xdg"))});
    const QStringList dataHome =
        folders(environment, "XDG_DATA_HOME", {home + QStringLiteral("/.local/share")}).mid(0, 1);
    const QStringList dataDirs =
        folders(environment, "XDG_DATA_DIRS",
                {m_machine.system(QStringLiteral("/usr/local/share")), m_machine.system(QStringLiteral("/usr/share"))});
    QStringList applications;
    for (const QString& folder : dataHome + dataDirs) {
        applications.append(folder + QStringLiteral("/applications"));
    }

    QStringList desktops;
    for (const QString& name : environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        desktops.append(name.toLower());
    }
    QStringList lists;
    for (const QString& folder : configHome + configDirs + applications) {
        for (const QString& desktop : std::as_const(desktops)) {
            lists.append(folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list"));
        }
        lists.append(folder + QStringLiteral("/mimeapps.list"));
    }

    // An installed, not deleted application entry of that desktop-file ID.
    const auto resolve = [&](const QString& id) -> std::optional<QString> {
        if (id.contains(QLatin1Char('/')) || !id.endsWith(QStringLiteral(".desktop"))) {
            return std::nullopt;
        }
        for (const QString& folder : std::as_const(applications)) {
            const QString path = folder + QLatin1Char('/') + id;
            try {
                const DesktopEntry entry = DesktopEntry::read(path);
                if (!entry.isApplication() || entry.boolean(QStringLiteral("Hidden"))) {
                    return std::nullopt; // the first entry of an ID decides, a deleted one included
                }
                return path;
            } catch (const Error&) {
            }
        }
        return std::nullopt;
    };

    QList<KeyFile> read;
    for (const QString& list : std::as_const(lists)) {
        if (std::optional<KeyFile> file = readKeyFile(list, kListSize)) {
            read.append(std::move(*file));
        }
    }
    QSet<QString> removed;
    for (const char* group : {"Default Applications", "Added Associations"}) {
        removed.clear();
        for (const KeyFile& file : std::as_const(read)) {
            for (const QString& id : ids(file, QLatin1String(group))) {
                if (removed.contains(id)) {
                    continue;
                }
                if (const std::optional<QString> found = resolve(id)) {
                    return found;
                }
            }
            for (const QString& id : ids(file, QStringLiteral("Removed Associations"))) {
                removed.insert(id);
            }
        }
    }
    for (const QString& folder : std::as_const(applications)) {
        if (const std::optional<KeyFile> cache = readKeyFile(folder + QStringLiteral("/mimeinfo.cache"), kCacheSize)) {
            for (const QString& id : ids(*cache, QStringLiteral("MIME Cache"))) {
                if (removed.contains(id)) {
                    continue;
                }
                if (const std::optional<QString> found = resolve(id)) {
                    return found;
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> FreedesktopSoftwareCentre::open(const QString& handler, const QString& address) {
    const QByteArray path = FileSystem::encode(handler);
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.constData());
    if (!info) {
        return QStringLiteral("无法读取软件中心的桌面项：%1").arg(FileSystem::displayText(handler));
    }
    const QByteArray uri = address.toUtf8();
    GList* uris = g_list_append(nullptr, const_cast<char*>(uri.constData()));
    GError* error = nullptr;
    const gboolean started = g_app_info_launch_uris(G_APP_INFO(info), uris, nullptr, &error);
    g_list_free(uris);
    g_object_unref(info);
    if (started) {
        return std::nullopt;
    }
    const QString reason = error && error->message ? QString::fromUtf8(error->message)
                                                    : QStringLiteral("软件中心未能启动。");
    if (error) {
        g_error_free(error);
    }
    return reason;
}

} // namespace veldmark
