#include "engine/development/DevelopmentInventory.h"

#include "engine/core/DevelopmentMetadata.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/PropertyList.h"
#include "engine/core/TextRules.h"
#include "engine/development/DesktopEntry.h"
#include "engine/development/DevelopmentLanguage.h"
#include "engine/inventory/FileScanner.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace veldmark {
namespace {

using Kind = InstalledTool::Kind;

const QString kMetadataUnreadable = QStringLiteral("无法读取应用元数据");
const QString kDesktopSuffix = QStringLiteral(".desktop");

// The sentence of an error for an issue that already names the path.
QString describe(const Error& error) {
    if (const auto* system = dynamic_cast<const SystemError*>(&error)) {
        return SystemError::describe(system->errnum());
    }
    return error.message();
}

bool isNoSuchFile(const Error& error) {
    if (const auto* system = dynamic_cast<const SystemError*>(&error)) {
        return system->errnum() == ENOENT;
    }
    if (const auto* file = dynamic_cast<const FileError*>(&error)) {
        return file->code() == FileError::NoSuchFile || file->code() == FileError::ReadNoSuchFile;
    }
    return false;
}

QString child(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString parentFolder(const QString& path) {
    const QString parent = FileSystem::parentPath(path);
    return parent.isEmpty() ? QStringLiteral("/") : parent;
}

// Something stands at `path`, links followed.
bool exists(const QString& path) {
    struct stat st {};
    return ::stat(FileSystem::encode(path).constData(), &st) == 0;
}

// A listing for the scan: a missing folder is empty and silent, any other failure one issue and empty.
QStringList listFolder(const QString& folder, QList<ScanIssue>& issues) {
    try {
        return FileSystem::folderNames(folder);
    } catch (const SystemError& error) {
        if (error.errnum() != ENOENT) {
            issues.append({folder, SystemError::describe(error.errnum())});
        }
        return {};
    }
}

// A listing whose every failure is silent.
QStringList quietListing(const QString& folder) {
    try {
        return FileSystem::folderNames(folder);
    } catch (const SystemError&) {
        return {};
    }
}

std::optional<QString> stringValue(const QVariantMap& map, const char* key) {
    const auto it = map.constFind(QLatin1String(key));
    if (it == map.cend() || it->typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return it->toString();
}

std::optional<QString> stringValue(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

bool blank(const QString& text) {
    return text.trimmed().isEmpty();
}

// The ".lproj" folder names tried for the bundle's localized information: for each preferred language its
// script form ("zh-Hans"), its territory form ("zh_CN") and the bare language, then "en" and "Base".
QStringList localizationNames(const QStringList& languages) {
    QStringList result;
    const auto add = [&](const QString& name) {
        if (!name.isEmpty() && !result.contains(name)) {
            result.append(name);
        }
    };
    for (const QString& tag : languages) {
        const QStringList parts = QString(tag).replace(QLatin1Char('_'), QLatin1Char('-')).split(QLatin1Char('-'));
        const QString language = parts.value(0).toLower();
        if (language.isEmpty() || language == QStringLiteral("c") || language == QStringLiteral("posix")) {
            continue;
        }
        QString script;
        QString territory;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString& part = parts.at(i);
            if (part.size() == 4) {
                script = part.left(1).toUpper() + part.mid(1).toLower();
            } else if (part.size() == 2) {
                territory = part.toUpper();
            }
        }
        // Chinese bundles name their folders by script, whatever territory the user is in.
        if (script.isEmpty() && language == QStringLiteral("zh")) {
            script = QLocale::scriptToCode(QLocale(tag).script());
        }
        add(script.isEmpty() ? QString() : language + QLatin1Char('-') + script);
        add(territory.isEmpty() ? QString() : language + QLatin1Char('_') + territory);
        add(language);
    }
    add(QStringLiteral("en"));
    add(QStringLiteral("Base"));
    return result;
}

// The bundle's information localized for the user: the first InfoPlist.strings of the preferred
// localizations that reads as a property list; empty when there is none.
QVariantMap localizedInformation(const QString& bundle, const QStringList& localizations) {
    for (const QString& localization : localizations) {
        const QString strings =
            bundle + QStringLiteral("/Contents/Resources/") + localization + QStringLiteral(".lproj/InfoPlist.strings");
        if (!exists(strings)) {
            continue;
        }
        try {
            return PropertyList::readDictionary(strings);
        } catch (const Error&) {
            // Text-format strings and damaged files are left to the next localization.
        }
    }
    return {};
}

// What the scan of applications needs of the user's languages, worked out once per scan.
struct Languages {
    QStringList preferred = TextRules::uiLanguages();
    QStringList localizations = localizationNames(preferred);
};

std::optional<InstalledTool> bundleRecord(const QString& bundle, const Languages& languages, QList<ScanIssue>& issues) {
    const QString plist = bundle + QStringLiteral("/Contents/Info.plist");
    QVariantMap information;
    try {
        information = PropertyList::readDictionary(plist);
    } catch (const Error&) {
        issues.append({plist, kMetadataUnreadable});
        return std::nullopt;
    }
    const QVariantMap localized = localizedInformation(bundle, languages.localizations);
    InstalledTool tool;
    tool.kind = Kind::application;
    tool.location = bundle;
    const std::optional<QString> candidates[] = {
        stringValue(localized, "CFBundleDisplayName"), stringValue(localized, "CFBundleName"),
        stringValue(information, "CFBundleDisplayName"), stringValue(information, "CFBundleName")};
    for (const std::optional<QString>& candidate : candidates) {
        if (candidate && !blank(*candidate)) {
            tool.name = *candidate;
            break;
        }
    }
    if (tool.name.isEmpty()) {
        const QString file = lastComponent(bundle);
        tool.name = file.left(file.lastIndexOf(QLatin1Char('.')));
    }
    tool.version = information.contains(QStringLiteral("CFBundleShortVersionString"))
                       ? stringValue(information, "CFBundleShortVersionString")
                       : stringValue(information, "CFBundleVersion");
    const QString receipt = bundle + QStringLiteral("/Contents/_MASReceipt/receipt");
    if (exists(receipt)) {
        tool.origin = QStringLiteral("Mac App Store 收据");
        tool.evidence = receipt;
    } else {
        tool.evidence = plist;
    }
    tool.bundleIdentifier = stringValue(information, "CFBundleIdentifier");
    return tool;
}

std::optional<InstalledTool> entryRecord(const QString& path, const Languages& languages,
                                        const std::optional<DesktopEntry::Session>& session, QList<ScanIssue>& issues) {
    DesktopEntry entry;
    try {
        entry = DesktopEntry::read(path);
    } catch (const Error&) {
        issues.append({path, kMetadataUnreadable});
        return std::nullopt;
    }
    if (!entry.isApplication() || !(session ? entry.isShown(*session) : entry.isShown())) {
        return std::nullopt;
    }
    InstalledTool tool;
    tool.name = entry.name(languages.preferred);
    tool.kind = Kind::application;
    tool.location = path;
    tool.evidence = path;
    if (path.contains(QStringLiteral("/flatpak/exports/share/applications/"))) {
        tool.origin = QStringLiteral("Flatpak");
    } else if (path.contains(QStringLiteral("/var/lib/snapd/desktop/applications/"))) {
        tool.origin = QStringLiteral("Snap");
    }
    tool.bundleIdentifier = entry.id;
    return tool;
}

void scanApplicationRecords(const DevelopmentInventory::Roots& roots, const CancellationToken& token,
                            QList<InstalledTool>& records, QList<ScanIssue>& issues) {
    const QStringList found =
        DevelopmentInventory::applicationBundles(roots.applicationRoots, issues, roots.reportMissingApplicationRoots, token);
    const Languages languages;
    for (const QString& path : found) {
        token.throwIfCancelled();
        const std::optional<InstalledTool> tool = FileSystem::lowerExtension(path) == QStringLiteral("app")
                                                      ? bundleRecord(path, languages, issues)
                                                      : entryRecord(path, languages, roots.session, issues);
        if (tool) {
            records.append(*tool);
        }
    }
}

// A record of something a package manager installed under `prefix`.
InstalledTool packageRecord(Kind kind, const QString& name, const QString& location, const std::optional<QString>& version,
                            const QString& origin, const QString& evidence, const QString& packageName,
                            const QString& prefix) {
    InstalledTool tool;
    tool.name = name;
    tool.kind = kind;
    tool.location = location;
    tool.version = version;
    tool.origin = origin;
    tool.evidence = evidence;
    tool.packageName = packageName;
    tool.packagePrefix = prefix;
    return tool;
}

void scanHomebrew(const QStringList& prefixes, const CancellationToken& token, QList<InstalledTool>& records,
                  QList<ScanIssue>& issues) {
    for (const QString& prefix : prefixes) {
        const QString cellar = child(prefix, QStringLiteral("Cellar"));
        for (const QString& formula : listFolder(cellar, issues)) {
            const QString packageFolder = child(cellar, formula);
            for (const QString& version : listFolder(packageFolder, issues)) {
                token.throwIfCancelled();
                const QString versionFolder = child(packageFolder, version);
                const QString receipt = child(versionFolder, QStringLiteral("INSTALL_RECEIPT.json"));
                if (!exists(receipt)) {
                    continue;
                }
                records.append(packageRecord(Kind::homebrew, formula, versionFolder, version, QStringLiteral("Homebrew"),
                                             receipt, formula, prefix));
            }
        }
        const QString caskroom = child(prefix, QStringLiteral("Caskroom"));
        for (const QString& cask : listFolder(caskroom, issues)) {
            const QString caskFolder = child(caskroom, cask);
            // Its version folders prove nothing by themselves; the listing still tells an unreadable cask.
            listFolder(caskFolder, issues);
            token.throwIfCancelled();
            const QString metadata = child(caskFolder, QStringLiteral(".metadata"));
            for (const QString& version : listFolder(metadata, issues)) {
                const QString installed = child(caskFolder, version);
                if (!exists(installed)) {
                    continue;
                }
                records.append(packageRecord(Kind::homebrew, cask, installed, version, QStringLiteral("Homebrew Cask"),
                                             child(metadata, version), cask, prefix));
            }
        }
    }
}

void scanNpm(const QStringList& prefixes, const CancellationToken& token, QList<InstalledTool>& records,
             QList<ScanIssue>& issues) {
    // One real folder is listed once, under the first prefix that leads there: with a merged /usr, "/" and
    // "/usr" both hold /usr/lib/node_modules.
    QSet<QString> realFolders;
    for (const QString& prefix : prefixes) {
        const QString modules = child(prefix, QStringLiteral("lib/node_modules"));
        QString real = modules;
        try {
            real = FileSystem::realPath(modules);
        } catch (const SystemError&) {
        }
        if (realFolders.contains(real)) {
            continue;
        }
        realFolders.insert(real);
        QStringList packages;
        for (const QString& name : listFolder(modules, issues)) {
            const QString folder = child(modules, name);
            if (!name.startsWith(QLatin1Char('@'))) {
                packages.append(folder);
                continue;
            }
            for (const QString& scoped : listFolder(folder, issues)) {
                packages.append(child(folder, scoped));
            }
        }
        for (const QString& folder : packages) {
            token.throwIfCancelled();
            const QString manifestPath = child(folder, QStringLiteral("package.json"));
            QJsonObject manifest;
            try {
                manifest = DevelopmentMetadata::json(manifestPath);
            } catch (const Error& error) {
                issues.append({manifestPath, describe(error)});
                continue;
            }
            const QString packageName = stringValue(manifest, "name").value_or(lastComponent(folder));
            QStringList commands;
            const QJsonValue bin = manifest.value(QStringLiteral("bin"));
            if (bin.isObject()) {
                commands = bin.toObject().keys();
                std::sort(commands.begin(), commands.end(),
                          [](const QString& a, const QString& b) { return TextRules::compareScalars(a, b) < 0; });
            } else if (bin.isString()) {
                const QStringList parts = packageName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
                commands.append(parts.isEmpty() ? QString() : parts.last());
            }
            const QString name =
                commands.isEmpty() ? packageName : packageName + QStringLiteral(" · ") + commands.join(QStringLiteral(", "));
            InstalledTool tool = packageRecord(Kind::npm, name, folder, stringValue(manifest, "version"),
                                               QStringLiteral("npm 全局目录"), manifestPath, packageName, prefix);
            tool.language = QStringLiteral("JavaScript / TypeScript");
            records.append(tool);
        }
    }
}

void scanPipx(const QStringList& homes, const CancellationToken& token, QList<InstalledTool>& records,
              QList<ScanIssue>& issues) {
    for (const QString& home : homes) {
        const QString venvs = child(home, QStringLiteral("venvs"));
        for (const QString& name : listFolder(venvs, issues)) {
            token.throwIfCancelled();
            const QString environment = child(venvs, name);
            const QString metadataPath = child(environment, QStringLiteral("pipx_metadata.json"));
            QJsonObject metadata;
            try {
                metadata = DevelopmentMetadata::json(metadataPath);
            } catch (const Error& error) {
                issues.append({metadataPath, describe(error)});
                continue;
            }
            const QJsonValue main = metadata.value(QStringLiteral("main_package"));
            const std::optional<QString> package = main.isObject() ? stringValue(main.toObject(), "package") : std::nullopt;
            if (!package) {
                issues.append({metadataPath, FileError(FileError::ReadCorruptFile, metadataPath).message()});
                continue;
            }
            InstalledTool tool = packageRecord(Kind::pipx, *package, environment,
                                               stringValue(main.toObject(), "package_version"), QStringLiteral("pipx"),
                                               metadataPath, name, home);
            tool.language = QStringLiteral("Python");
            records.append(tool);
        }
    }
}

// A folder path without trailing slashes ("/" stays), so "/usr/bin/" and "/usr/bin" name one folder.
QString folderPath(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

std::optional<QString> resolve(const QString& path) {
    try {
        return FileSystem::realPath(path);
    } catch (const SystemError&) {
        return std::nullopt;
    }
}

// realpath(3) that keeps what it met: a path whose last component is no link resolves to its resolved parent
// and that name, so the folders above many commands are walked once rather than once per command.
class Resolver {
public:
    std::optional<QString> resolve(const QString& path) {
        const auto known = m_resolved.constFind(path);
        if (known != m_resolved.cend()) {
            return *known;
        }
        const std::optional<QString> result = walk(path);
        m_resolved.insert(path, result);
        return result;
    }

    // The resolved path of `name` in `folder`, whose lstat record is `st`: a link is resolved whole.
    std::optional<QString> resolve(const QString& folder, const QString& name, const struct stat& st) {
        if (S_ISLNK(st.st_mode)) {
            return veldmark::resolve(child(folder, name));
        }
        const std::optional<QString> parent = resolve(folder);
        if (!parent) {
            return std::nullopt;
        }
        return child(*parent, name);
    }

private:
    std::optional<QString> walk(const QString& path) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QStringView name = QStringView(path).mid(slash + 1);
        if (path == QStringLiteral("/")) {
            return path;
        }
        const std::optional<struct stat> st = FileSystem::lstat(path);
        if (!st) {
            return std::nullopt;
        }
        // "." and "..", empty components and links are left to realpath, which knows them.
        if (slash < 0 || name.isEmpty() || name == u"." || name == u".." || S_ISLNK(st->st_mode)) {
            return veldmark::resolve(path);
        }
        return resolve(path.left(slash > 0 ? slash : 1), name.toString(), *st);
    }

    QHash<QString, std::optional<QString>> m_resolved;
};

struct Command {
    QString name;
    QByteArray bytes;
    QString language;
};

// The catalogue's commands whose names stand in the open folder `dir`, its listing read once; every command
// when it cannot be listed (a folder one may search but not read), so each is then probed by name.
QList<const Command*> presentCommands(int dir, const QList<Command>& commands, const QSet<QByteArray>& names) {
    QList<const Command*> all;
    for (const Command& command : commands) {
        all.append(&command);
    }
    const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listing < 0 ? nullptr : ::fdopendir(listing);
    if (folder == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        return all;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(folder, ::closedir);
    QSet<QByteArray> present;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(folder);
        if (item == nullptr) {
            if (errno != 0) {
                return all;
            }
            break;
        }
        const QByteArray name = QByteArray::fromRawData(item->d_name, qsizetype(std::strlen(item->d_name)));
        if (names.contains(name)) {
            present.insert(QByteArray(item->d_name));
        }
    }
    QList<const Command*> found;
    for (const Command& command : commands) {
        if (present.contains(command.bytes)) {
            found.append(&command);
        }
    }
    return found;
}

void scanCommands(const DevelopmentInventory::Roots& roots, const CancellationToken& token,
                  QList<InstalledTool>& records) {
    Resolver resolver;
    QList<qsizetype> formulae;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records.at(i).kind == Kind::homebrew && records.at(i).origin == QStringLiteral("Homebrew")) {
            formulae.append(i);
        }
    }
    QHash<QString, qsizetype> layoutByBin; // the first layout per resolved folder
    for (qsizetype i = 0; i < roots.runtimeLayouts.size(); ++i) {
        const std::optional<QString> bin = resolver.resolve(roots.runtimeLayouts.at(i).bin);
        if (bin && !layoutByBin.contains(*bin)) {
            layoutByBin.insert(*bin, i);
        }
    }

    QStringList folders;
    QSet<QString> seen;
    // A folder is walked once under the first name that reaches it: with a merged /usr, /bin is /usr/bin.
    const auto addFolder = [&](const QString& given) {
        const QString folder = folderPath(given);
        const QString real = resolver.resolve(folder).value_or(folder);
        if (!seen.contains(real)) {
            seen.insert(real);
            folders.append(folder);
        }
    };
    for (const QString& folder : roots.commandDirectories) {
        addFolder(folder);
    }
    for (const RuntimeLayout& layout : roots.runtimeLayouts) {
        addFolder(layout.bin);
    }
    for (const qsizetype index : formulae) {
        addFolder(child(records.at(index).location, QStringLiteral("bin")));
    }

    // Formula locations are resolved once, the first time a command is found.
    std::optional<QHash<QString, qsizetype>> formulaByLocation;
    const auto formulaOf = [&](const QString& resolved) -> std::optional<qsizetype> {
        if (!formulaByLocation) {
            formulaByLocation.emplace();
            for (qsizetype i = formulae.size() - 1; i >= 0; --i) {
                const QString& location = records.at(formulae.at(i)).location;
                formulaByLocation->insert(resolver.resolve(location).value_or(location), formulae.at(i));
            }
        }
        std::optional<qsizetype> first;
        for (qsizetype slash = resolved.lastIndexOf(QLatin1Char('/')); slash > 0;
             slash = resolved.lastIndexOf(QLatin1Char('/'), slash - 1)) {
            const auto it = formulaByLocation->constFind(resolved.left(slash));
            if (it != formulaByLocation->cend() && (!first || *it < *first)) {
                first = *it;
            }
        }
        return first;
    };

    QList<Command> commands;
    QSet<QByteArray> commandNames;
    for (const DevelopmentLanguage& row : DevelopmentLanguage::supported()) {
        for (const QString& command : row.commands) {
            commands.append({command, FileSystem::encode(command), row.name});
            commandNames.insert(commands.last().bytes);
        }
    }

    QList<InstalledTool> found;
    for (const QString& folder : folders) {
        token.throwIfCancelled();
        // A folder that is not there answers for all its candidates at once, and a listing for all it lacks.
        const FileSystem::UniqueFd dir(::open(FileSystem::encode(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) {
            continue;
        }
        for (const Command* command : presentCommands(dir.get(), commands, commandNames)) {
            token.throwIfCancelled();
            struct stat st {};
            if (::fstatat(dir.get(), command->bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
                continue;
            }
            const std::optional<QString> resolved = resolver.resolve(folder, command->name, st);
            if (!resolved) {
                continue;
            }
            const QByteArray resolvedBytes = FileSystem::encode(*resolved);
            if ((S_ISLNK(st.st_mode) && (::stat(resolvedBytes.constData(), &st) != 0 || !S_ISREG(st.st_mode))) ||
                ::faccessat(AT_FDCWD, resolvedBytes.constData(), X_OK, AT_EACCESS) != 0) {
                continue;
            }
            InstalledTool tool;
            tool.name = command->name;
            tool.kind = Kind::runtime;
            tool.location = child(folder, command->name);
            tool.language = command->language;
            tool.evidence = *resolved;
            if (const std::optional<qsizetype> formula = formulaOf(*resolved)) {
                const InstalledTool& owner = records.at(*formula);
                tool.version = owner.version;
                tool.origin = owner.origin;
                tool.evidence = owner.evidence;
            } else if (const auto layout = layoutByBin.constFind(parentFolder(*resolved)); layout != layoutByBin.cend()) {
                const RuntimeLayout& owner = roots.runtimeLayouts.at(*layout);
                tool.version = owner.version;
                tool.origin = owner.origin;
                tool.evidence = owner.evidence;
            }
            found.append(tool);
        }
    }
    records.append(found);
}

// Unique by id (the first kept), then ordered by name, ties by location in code points.
QList<InstalledTool> uniqueSorted(const QList<InstalledTool>& records, const CancellationToken& token) {
    QList<InstalledTool> unique;
    QSet<QString> ids;
    for (const InstalledTool& tool : records) {
        const QString id = tool.id();
        if (!ids.contains(id)) {
            ids.insert(id);
            unique.append(tool);
        }
    }
    QList<QByteArray> keys;
    keys.reserve(unique.size());
    for (const InstalledTool& tool : unique) {
        keys.append(TextRules::sortKey(tool.name));
    }
    QList<qsizetype> order(unique.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int byName = keys.at(a).compare(keys.at(b));
        if (byName != 0) {
            return byName < 0;
        }
        return FileSystem::encode(unique.at(a).location) < FileSystem::encode(unique.at(b).location);
    });
    token.throwIfCancelled();
    QList<InstalledTool> sorted;
    sorted.reserve(unique.size());
    for (const qsizetype index : order) {
        sorted.append(unique.at(index));
    }
    return sorted;
}

std::optional<QString> absoluteValue(const QProcessEnvironment& environment, const char* variable) {
    const QString value = environment.value(QLatin1String(variable));
    return value.startsWith(QLatin1Char('/')) ? std::optional<QString>(folderPath(value)) : std::nullopt;
}

void appendUnique(QStringList& list, QSet<QString>& seen, const QString& value) {
    if (!seen.contains(value)) {
        seen.insert(value);
        list.append(value);
    }
}

} // namespace

DevelopmentInventory::Machine DevelopmentInventory::Machine::current() {
    return Machine{QDir::homePath(), QStringLiteral("/"), QProcessEnvironment::systemEnvironment()};
}

QString DevelopmentInventory::Machine::system(const QString& absolutePath) const {
    const QString root = folderPath(systemRoot);
    return root == QStringLiteral("/") ? absolutePath : root + absolutePath;
}

DevelopmentInventory DevelopmentInventory::scan(const Roots& roots, const CancellationToken& token) {
    QList<InstalledTool> records;
    DevelopmentInventory inventory;
    scanApplicationRecords(roots, token, records, inventory.issues);
    scanHomebrew(roots.homebrewPrefixes, token, records, inventory.issues);
    scanNpm(roots.npmPrefixes, token, records, inventory.issues);
    scanPipx(roots.pipxHomes, token, records, inventory.issues);
    scanCommands(roots, token, records);
    inventory.tools = uniqueSorted(records, token);
    return inventory;
}

QStringList DevelopmentInventory::applicationDirectories(const QString& home, const Machine& machine) {
    const QString applications = QStringLiteral("/applications");
    QStringList folders{
        machine.system(QStringLiteral("/Applications")),
        child(home, QStringLiteral("Applications")),
        machine.system(QStringLiteral("/System/Applications")),
        machine.system(QStringLiteral("/System/Library/CoreServices/Applications")),
    };
    folders.append(absoluteValue(machine.environment, "XDG_DATA_HOME").value_or(child(home, QStringLiteral(".local/share"))) +
                   applications);
    QStringList dataDirs;
    for (const QString& part : machine.environment.value(QStringLiteral("XDG_DATA_DIRS")).split(QLatin1Char(':'))) {
        if (part.startsWith(QLatin1Char('/'))) {
            dataDirs.append(folderPath(part));
        }
    }
    if (dataDirs.isEmpty()) {
        dataDirs = {machine.system(QStringLiteral("/usr/local/share")), machine.system(QStringLiteral("/usr/share"))};
    }
    for (const QString& dataDir : dataDirs) {
        folders.append((dataDir == QStringLiteral("/") ? QString() : dataDir) + applications);
    }
    folders.append(child(home, QStringLiteral(".local/share/flatpak/exports/share/applications")));
    folders.append(machine.system(QStringLiteral("/var/lib/flatpak/exports/share/applications")));
    folders.append(machine.system(QStringLiteral("/var/lib/snapd/desktop/applications")));
    return folders;
}

QStringList DevelopmentInventory::applicationBundles(const QStringList& roots, QList<ScanIssue>& issues,
                                                     bool reportMissingRoots, const CancellationToken& token) {
    QStringList found;
    QSet<QString> returned;
    QSet<QString> walked;
    QSet<QString> entryIds;
    for (const QString& root : roots) {
        token.throwIfCancelled();
        QString canonical;
        try {
            canonical = FileScanner::canonicalDirectory(root);
        } catch (const Cancelled&) {
            throw;
        } catch (const Error& error) {
            if (reportMissingRoots || !isNoSuchFile(error)) {
                issues.append({root, describe(error)});
            }
            continue;
        }
        if (walked.contains(canonical)) {
            continue;
        }
        walked.insert(canonical);

        QList<ScanIssue> local;
        QStringList pending; // a stack: the next item to visit is last
        const auto push = [&pending](const QString& folder, const QStringList& children) {
            for (qsizetype i = children.size() - 1; i >= 0; --i) {
                pending.append(child(folder, children.at(i)));
            }
        };
        try {
            push(canonical, FileSystem::folderNames(canonical));
        } catch (const SystemError&) {
            issues.append({canonical, QStringLiteral("无法读取应用目录")});
            continue;
        }
        while (!pending.isEmpty()) {
            token.throwIfCancelled();
            const QString path = pending.takeLast();
            const std::optional<struct stat> st = FileSystem::lstat(path);
            if (!st) {
                local.append({path, SystemError::describe(errno)});
                continue;
            }
            const bool folder = S_ISDIR(st->st_mode);
            const bool link = S_ISLNK(st->st_mode);
            const QString name = lastComponent(path);
            if (FileSystem::lowerExtension(name) == QStringLiteral("app")) {
                if (folder && !returned.contains(path)) {
                    returned.insert(path);
                    found.append(path);
                }
                continue;
            }
            if (name.endsWith(kDesktopSuffix) && name.size() > kDesktopSuffix.size() && !folder) {
                struct stat target {};
                // A link is taken for the file it leads to (Flatpak exports its entries so), never for a folder.
                const bool linkToFolder = link && ::stat(FileSystem::encode(path).constData(), &target) == 0 &&
                                          S_ISDIR(target.st_mode);
                const QString id = DesktopEntry::fileId(path);
                if (!linkToFolder && !entryIds.contains(id) && !returned.contains(path)) {
                    entryIds.insert(id);
                    returned.insert(path);
                    found.append(path);
                }
                continue;
            }
            if (!folder || link || FileScanner::isPackageName(name)) {
                continue;
            }
            try {
                push(path, FileSystem::folderNames(path, false, O_NOFOLLOW));
            } catch (const SystemError& error) {
                local.append({path, SystemError::describe(error.errnum())});
            }
        }
        issues.append(local);
    }
    return found;
}

QVariantMap DevelopmentInventory::localizedInformation(const QString& bundle) {
    return veldmark::localizedInformation(bundle, localizationNames(TextRules::uiLanguages()));
}

DevelopmentInventory::Roots DevelopmentInventory::localRoots(const QString& home,
                                                             const std::optional<QStringList>& applicationRoots,
                                                             const Machine& machine, const CancellationToken& token) {
    const QProcessEnvironment& environment = machine.environment;
    Roots roots;
    roots.homebrewPrefixes = {
        machine.system(QStringLiteral("/opt/homebrew")),
        machine.system(QStringLiteral("/usr/local")),
        machine.system(QStringLiteral("/home/linuxbrew/.linuxbrew")),
        child(home, QStringLiteral(".linuxbrew")),
    };

    QStringList commands;
    for (const QString& part : environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (part.startsWith(QLatin1Char('/'))) {
            commands.append(folderPath(part));
        }
    }
    for (const QString& prefix : roots.homebrewPrefixes) {
        commands.append(child(prefix, QStringLiteral("bin")));
    }
    const QString frameworks = machine.system(QStringLiteral("/Library/Frameworks/Python.framework/Versions"));
    for (const QString& version : quietListing(frameworks)) {
        commands.append(child(frameworks, version) + QStringLiteral("/bin"));
    }
    for (const QString& machines : {child(home, QStringLiteral("Library/Java/JavaVirtualMachines")),
                                    machine.system(QStringLiteral("/Library/Java/JavaVirtualMachines"))}) {
        for (const QString& jdk : quietListing(machines)) {
            if (FileSystem::extension(jdk) == QStringLiteral("jdk")) {
                commands.append(child(machines, jdk) + QStringLiteral("/Contents/Home/bin"));
            }
        }
    }
    const QString jvm = machine.system(QStringLiteral("/usr/lib/jvm"));
    for (const QString& java : quietListing(jvm)) {
        commands.append(child(jvm, java) + QStringLiteral("/bin"));
    }
    commands.append(machine.system(QStringLiteral("/usr/bin")));
    for (const char* folder : {".cargo/bin", ".dotnet", ".local/bin", "go/bin"}) {
        commands.append(child(home, QLatin1String(folder)));
    }
    roots.commandDirectories = commands;

    QStringList npm;
    QSet<QString> npmSeen;
    for (const QString& prefix : roots.homebrewPrefixes) {
        appendUnique(npm, npmSeen, prefix);
    }
    appendUnique(npm, npmSeen, child(home, QStringLiteral(".npm-global")));
    if (const std::optional<QString> prefix = absoluteValue(environment, "npm_config_prefix")) {
        appendUnique(npm, npmSeen, *prefix);
    }
    for (const QString& folder : commands) {
        if (lastComponent(folder) == QStringLiteral("bin")) {
            appendUnique(npm, npmSeen, parentFolder(folder));
        }
    }
    roots.runtimeLayouts = RuntimeLayout::discover(home, environment, token);
    for (const RuntimeLayout& layout : roots.runtimeLayouts) {
        appendUnique(npm, npmSeen, parentFolder(layout.bin));
    }
    roots.npmPrefixes = npm;

    roots.applicationRoots = applicationRoots.value_or(applicationDirectories(home, machine));
    roots.reportMissingApplicationRoots = applicationRoots.has_value();
    roots.session = DesktopEntry::Session::of(environment, machine.systemRoot);

    if (const std::optional<QString> pipx = absoluteValue(environment, "PIPX_HOME")) {
        roots.pipxHomes.append(*pipx);
    }
    roots.pipxHomes.append(child(home, QStringLiteral(".local/share/pipx")));
    roots.pipxHomes.append(child(home, QStringLiteral(".local/pipx")));
    return roots;
}

DevelopmentInventory DevelopmentInventory::scanLocal(const QString& home,
                                                     const std::optional<QStringList>& applicationRoots,
                                                     const CancellationToken& token, const Machine& machine) {
    return scan(localRoots(home, applicationRoots, machine, token), token);
}

DevelopmentInventory DevelopmentInventory::scanApplications(const std::optional<QStringList>& roots,
                                                            const CancellationToken& token, const Machine& machine) {
    Roots only;
    only.applicationRoots = roots.value_or(applicationDirectories(machine.home, machine));
    only.reportMissingApplicationRoots = roots.has_value();
    only.session = DesktopEntry::Session::of(machine.environment, machine.systemRoot);
    return scan(only, token);
}

} // namespace veldmark
