#include "engine/uninstall/ApplicationUninstall.h"

#include "engine/core/FileSystem.h"
#include "engine/core/PropertyList.h"
#include "engine/development/DesktopEntry.h"
#include "engine/documents/DocumentText.h"
#include "engine/inventory/FileScanner.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace veldmark {

namespace {

using Item = ApplicationUninstall::Item;
using Identity = ApplicationUninstall::Identity;
using Residue = ApplicationUninstall::Residue;
using Route = ApplicationUninstall::Route;
using Failure = ApplicationUninstall::Failure;

const QString kDefaultOwnIdentifier = QStringLiteral("local.veldmark.prototype");
const QString kVendorLabel = QStringLiteral("厂商卸载器");
const QString kSeparator = QStringLiteral(" · ");
const QString kLinkSuffix = QStringLiteral(" · 路径包含符号链接，需人工核对");
const QString kSystemComponent = QStringLiteral("系统级组件，需用厂商卸载器或人工核对");
const QString kLaunchAgent = QStringLiteral("后台启动项，需先核对服务状态");
const QString kCopyFound = QStringLiteral("发现相同标识的应用副本");

QString child(const QString& folder, const QString& name) {
    return folder == QStringLiteral("/") ? folder + name : folder + QLatin1Char('/') + name;
}

QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString holdingFolder(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool below(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder == QStringLiteral("/") ? folder : folder + QLatin1Char('/'));
}

// An application's own extension: a bundle folder, or a desktop entry.
bool isApplicationName(const QString& name) {
    const QString extension = FileSystem::lowerExtension(name);
    return extension == QStringLiteral("app") || extension == QStringLiteral("desktop");
}

std::optional<QString> absoluteValue(const QProcessEnvironment& environment, const char* variable) {
    const QString value = environment.value(QLatin1String(variable));
    if (!value.startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    QString folder = FileSystem::standardize(value);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) {
        folder.chop(1);
    }
    return folder;
}

std::optional<QString> stringValue(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QString ? std::optional<QString>(value.toString()) : std::nullopt;
}

// One candidate path of a leftover, checked once per discovery.
class Discovery {
public:
    enum class Found { nothing, item, link, failed };
    struct Result {
        Found found = Found::nothing;
        Identity identity;
        QString failure;
    };

    Result check(const QString& path) {
        if (m_checked.contains(path)) {
            return {};
        }
        m_checked.insert(path);
        Result result;
        try {
            const std::optional<Identity> identity = Identity::read(path);
            if (!identity) {
                return {};
            }
            result.identity = *identity;
            const QString holding = holdingFolder(path);
            if (const std::optional<struct stat> folder = FileSystem::lstat(holding); folder && S_ISLNK(folder->st_mode)) {
                // The holding folder is itself a link, which canonicalDirectory refuses as no folder.
                result.found = Found::link;
                return result;
            }
            const QString canonical = FileScanner::canonicalDirectory(holding);
            result.found = identity->isSymbolicLink() || canonical != holding ? Found::link : Found::item;
        } catch (const Error& error) {
            result.found = Found::failed;
            result.failure = error.message();
        }
        return result;
    }

    // A found candidate that is only shown: `message`, with what kept it from being checked appended.
    void review(const QString& path, const QString& message) {
        const Result result = check(path);
        append(path, message, result);
    }

    // A candidate that may be moved when it is a plain folder or file of its own.
    void removable(const QString& path, const QString& label) {
        const Result result = check(path);
        if (result.found == Found::item && (result.identity.isDirectory() || result.identity.isRegularFile())) {
            m_residue.removable.append({path, label, result.identity});
            return;
        }
        append(path, label, result);
    }

    void addIssues(const QList<ScanIssue>& issues) { m_residue.review.append(issues); }
    void skip(const QString& path) { m_checked.insert(path); }
    Residue take() { return std::move(m_residue); }

private:
    void append(const QString& path, const QString& message, const Result& result) {
        switch (result.found) {
        case Found::nothing:
            return;
        case Found::item:
            m_residue.review.append({path, message});
            return;
        case Found::link:
            m_residue.review.append({path, message + kLinkSuffix});
            return;
        case Found::failed:
            m_residue.review.append({path, message + kSeparator + result.failure});
            return;
        }
    }

    QSet<QString> m_checked;
    Residue m_residue;
};

struct LibraryRow {
    const char* folder;
    const char* suffix;
    const char* label;
};

// The user's Library folder, in the order leftovers are looked for.
constexpr LibraryRow kUserRows[] = {
    {"Application Support", "", "应用支持数据"},
    {"Caches", "", "缓存"},
    {"Containers", "", "应用容器"},
    {"Application Scripts", "", "应用脚本"},
    {"Preferences", ".plist", "偏好设置"},
    {"Saved Application State", ".savedState", "窗口状态"},
    {"HTTPStorages", "", "HTTP 存储"},
    {"HTTPStorages", ".binarycookies", "HTTP Cookie"},
    {"Cookies", ".binarycookies", "Cookie"},
    {"WebKit", "", "WebKit 数据"},
    {"Logs", "", "日志"},
};

// The system's Library folder; the first five are looked at for helpers too.
constexpr LibraryRow kSystemRows[] = {
    {"LaunchAgents", ".plist", ""},   {"LaunchDaemons", ".plist", ""}, {"PrivilegedHelperTools", "", ""},
    {"Application Support", "", ""}, {"Preferences", ".plist", ""},   {"Extensions", ".kext", ""},
};
constexpr int kHelperSystemRows = 5;

QString rowPath(const QString& library, const LibraryRow& row, const QString& identifier) {
    return library + QLatin1Char('/') + QLatin1String(row.folder) + QLatin1Char('/') + identifier +
           QLatin1String(row.suffix);
}

// Names the desktop itself keeps below the data, config and cache folders: no application's leftovers.
bool isSharedName(const QString& name) {
    static const QSet<QString> shared{
        QStringLiteral("applications"), QStringLiteral("autostart"),  QStringLiteral("trash"),
        QStringLiteral("flatpak"),      QStringLiteral("mime"),       QStringLiteral("icons"),
        QStringLiteral("fonts"),        QStringLiteral("themes"),     QStringLiteral("systemd"),
        QStringLiteral("keyrings"),     QStringLiteral("menus"),      QStringLiteral("desktop-directories"),
        QStringLiteral("dconf"),        QStringLiteral("gtk-3.0"),    QStringLiteral("gtk-4.0"),
        QStringLiteral("fontconfig"),   QStringLiteral("thumbnails"), QStringLiteral("environment.d"),
        QStringLiteral("user-dirs.dirs"), QStringLiteral("mimeapps.list"), QStringLiteral("recently-used.xbel"),
    };
    return shared.contains(name.toLower());
}

QString applicationNameStem(const QString& path) {
    const QString name = lastComponent(path);
    const QString extension = FileSystem::extension(name);
    return extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
}

} // namespace

// ---- identity

std::optional<Identity> Identity::read(const QString& path) {
    struct stat st {};
    if (::lstat(FileSystem::encode(path).constData(), &st) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throwErrno(errno, path);
    }
    return of(st);
}

Identity Identity::of(const struct stat& status) {
    Identity identity;
    identity.device = static_cast<quint64>(status.st_dev);
    identity.inode = static_cast<quint64>(status.st_ino);
    identity.changedSeconds = static_cast<qint64>(status.st_ctim.tv_sec);
    identity.changedNanoseconds = static_cast<qint64>(status.st_ctim.tv_nsec);
    identity.kind = static_cast<quint16>(status.st_mode & S_IFMT);
    return identity;
}

// ---- failures

QString Failure::text(Kind kind) {
    switch (kind) {
    case Kind::unsupported:
        return QStringLiteral("只支持已盘点的普通应用。系统应用与本工具受保护。");
    case Kind::changed:
        return QStringLiteral("路径或文件身份已变化，请重新检查。");
    case Kind::untrusted:
        return QStringLiteral("找到疑似卸载器，但无法验证为该应用厂商签名。请从厂商渠道确认卸载方式。");
    case Kind::applicationRemains:
        return QStringLiteral("原路径仍存在项目，无法确认移除。请检查厂商卸载结果后重新核对。");
    case Kind::systemInstalled:
        return QStringLiteral("系统安装的应用请通过其软件包卸载。");
    case Kind::vendorRequired:
        break;
    }
    return QStringLiteral("此应用需要使用自带的卸载器。");
}

Failure::Failure(Kind kind) : Error(text(kind)), m_kind(kind) {}

// ---- shared checks

bool ApplicationUninstall::isIdentifier(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("\\A[a-zA-Z0-9-]+(?:\\.[a-zA-Z0-9-]+)+\\z"));
    return pattern.match(text).hasMatch();
}

QVariantMap ApplicationUninstall::readPlist(const QString& root, const QString& relativePath) {
    const QStringList components = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString path = child(root, components.join(QLatin1Char('/')));
    const FileSystem::UniqueFd fd = DocumentText::openFile(root, components);
    QByteArray data;
    try {
        data = FileSystem::readAll(fd.get(), path, PropertyList::kSizeLimit);
    } catch (const FileError& error) {
        if (error.code() == FileError::ReadTooLarge) {
            throw FileError(FileError::ReadCorruptFile, path);
        }
        throw;
    }
    const PropertyList::Node node = PropertyList::parse(data, path);
    const QVariant value = PropertyList::value(node.get());
    if (value.typeId() != QMetaType::QVariantMap) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
    return value.toMap();
}

bool ApplicationUninstall::isDesktopId(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_-]+(?:\\.[A-Za-z0-9_-]+)*\\z"));
    return text.size() <= 255 && pattern.match(text).hasMatch();
}

std::optional<QString> ApplicationUninstall::bundleID(const QString& bundle) {
    const QString canonical = FileScanner::canonicalDirectory(bundle);
    const std::optional<QString> identifier =
        stringValue(readPlist(canonical, QStringLiteral("Contents/Info.plist")), QStringLiteral("CFBundleIdentifier"));
    return identifier && isIdentifier(*identifier) ? identifier : std::nullopt;
}

bool ApplicationUninstall::isProtected(const QString& path, const QString& systemRoot) {
    static const char* const places[] = {"/System", "/Library/Apple/System", "/usr", "/var/lib/flatpak",
                                         "/var/lib/snapd", "/snap"};
    QString root = systemRoot;
    while (root.endsWith(QLatin1Char('/'))) {
        root.chop(1);
    }
    for (const char* place : places) {
        const QString absolute = QLatin1String(place);
        if (below(path, absolute) || (!root.isEmpty() && below(path, root + absolute))) {
            return true;
        }
    }
    return false;
}

// The identifier of a desktop entry: its desktop-file ID, when the entry is an application's.
static std::optional<QString> entryIdentifier(const QString& path) {
    const DesktopEntry entry = DesktopEntry::read(path);
    if (!entry.isApplication() || !ApplicationUninstall::isDesktopId(entry.id)) {
        return std::nullopt;
    }
    return entry.id;
}

// ---- the plan

ApplicationUninstall ApplicationUninstall::plan(const QString& application, const std::optional<QStringList>& roots,
                                                const QString& home, const Context& context,
                                                const CancellationToken& token) {
    const DevelopmentInventory::Machine& machine = context.machine;
    const QStringList checkedRoots = roots.value_or(DevelopmentInventory::applicationDirectories(home, machine));
    const QString standardized = FileSystem::standardize(application);
    const QString holding = FileScanner::canonicalDirectory(holdingFolder(standardized));
    const QString path = child(holding, lastComponent(standardized));

    if (checkedRoots.isEmpty()) {
        throw Failure(Failure::Kind::unsupported);
    }
    bool inRoot = false;
    for (const QString& root : checkedRoots) {
        QString canonicalRoot;
        try {
            canonicalRoot = FileScanner::canonicalDirectory(root);
        } catch (const Error&) {
            continue;
        }
        if (!below(holding, canonicalRoot)) {
            continue;
        }
        const QStringList parts = holding.mid(canonicalRoot.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const bool hidden = std::any_of(parts.cbegin(), parts.cend(), [](const QString& part) {
            return part.startsWith(QLatin1Char('.')) || isApplicationName(part);
        });
        if (!hidden) {
            inRoot = true;
            break;
        }
    }
    if (!inRoot || !isApplicationName(path)) {
        throw Failure(Failure::Kind::unsupported);
    }
    const bool isEntry = FileSystem::lowerExtension(path) == QStringLiteral("desktop");

    ApplicationUninstall plan;
    plan.m_signing = context.signing;
    plan.m_isDesktopEntry = isEntry;
    plan.m_home = FileScanner::canonicalDirectory(home);
    plan.m_roots = checkedRoots;
    Places& places = plan.m_places;
    places.systemRoot = machine.systemRoot;
    places.library = child(plan.m_home, QStringLiteral("Library"));
    places.systemLibrary = machine.system(QStringLiteral("/Library"));
    const QProcessEnvironment& environment = machine.environment;
    places.dataHome =
        absoluteValue(environment, "XDG_DATA_HOME").value_or(child(plan.m_home, QStringLiteral(".local/share")));
    places.configHome =
        absoluteValue(environment, "XDG_CONFIG_HOME").value_or(child(plan.m_home, QStringLiteral(".config")));
    places.cacheHome =
        absoluteValue(environment, "XDG_CACHE_HOME").value_or(child(plan.m_home, QStringLiteral(".cache")));
    places.flatpakData = child(plan.m_home, QStringLiteral(".var/app"));
    places.snapData = child(plan.m_home, QStringLiteral("snap"));
    places.systemAutostart = machine.system(QStringLiteral("/etc/xdg/autostart"));
    places.systemUnits = machine.system(QStringLiteral("/etc/systemd/system"));
    places.systemFlatpak = machine.system(QStringLiteral("/var/lib/flatpak/app"));
    places.applicationDirectories = DevelopmentInventory::applicationDirectories(plan.m_home, machine);

    // A package manager's entry is removed by that package manager; the owner is found before the entry is read.
    std::optional<PackageOwner> owner;
    if (isEntry) {
        owner = PackageOwner::find(path, DesktopEntry::fileId(path), plan.ownerPlaces(), token);
        const bool userFlatpak = below(path, child(places.dataHome, QStringLiteral("flatpak"))) ||
                                 below(path, child(plan.m_home, QStringLiteral(".local/share/flatpak")));
        if (!owner && (isProtected(path, machine.systemRoot) || userFlatpak)) {
            throw Failure(Failure::Kind::systemInstalled);
        }
    } else if (isProtected(path, machine.systemRoot)) {
        throw Failure(Failure::Kind::unsupported);
    }
    const std::optional<Identity> identity = Identity::read(path);
    const bool fits = identity && (!isEntry        ? identity->isDirectory()
                                   : owner.has_value() ? identity->isRegularFile() || identity->isSymbolicLink()
                                                       : identity->isRegularFile());
    if (!fits) {
        throw Failure(Failure::Kind::unsupported);
    }
    const std::optional<QString> identifier = isEntry ? entryIdentifier(path) : bundleID(path);
    if (!identifier) {
        throw Failure(Failure::Kind::unsupported);
    }
    const QString own = context.ownIdentifier.isEmpty() ? kDefaultOwnIdentifier : context.ownIdentifier;
    if (identifier->compare(own, Qt::CaseInsensitive) == 0) {
        throw Failure(Failure::Kind::unsupported);
    }
    plan.m_application = {path, QStringLiteral("应用本体"), *identity};
    plan.m_bundleID = *identifier;
    plan.m_identifiers = {*identifier};
    if (owner && owner->name != *identifier && isDesktopId(owner->name)) {
        plan.m_identifiers.append(owner->name);
    }

    if (!isEntry) {
        if (const std::optional<QVariantMap> info = plan.m_signing->signingInfo(path, false)) {
            const QVariant groups = info->value(QLatin1String(CodeSigning::kEntitlements))
                                        .toMap()
                                        .value(QStringLiteral("com.apple.security.application-groups"));
            if (groups.typeId() == QMetaType::QStringList || groups.typeId() == QMetaType::QVariantList) {
                QSet<QString> seen;
                for (const QVariant& group : groups.toList()) {
                    if (group.typeId() == QMetaType::QString && isIdentifier(group.toString()) &&
                        !seen.contains(group.toString())) {
                        seen.insert(group.toString());
                        plan.m_groups.append(group.toString());
                    }
                }
                std::sort(plan.m_groups.begin(), plan.m_groups.end());
            }
        }
        plan.m_helpers = ApplicationHelperEvidence::inspect(path, token);
    }
    if (owner) {
        const std::optional<Identity> record = Identity::read(owner->record);
        if (!record) {
            throw Failure(Failure::Kind::changed);
        }
        plan.m_route = {Route::Kind::vendor, {{owner->record, kVendorLabel, *record}}, owner};
    } else {
        if (isEntry) {
            plan.m_program = plan.findProgram(token);
        }
        plan.m_route = plan.uninstaller(path);
    }
    plan.m_residue = plan.findResidue(token);
    return plan;
}

PackageOwner::Places ApplicationUninstall::ownerPlaces() const {
    return {m_places.systemRoot, m_home, m_places.dataHome};
}

// ---- the program of a hand-installed entry

namespace {

// The program an entry's Exec starts, when it is an absolute path that resolves inside `home` (a link that leads
// out of the home does not count).
std::optional<QString> realProgram(const DesktopEntry& entry, const QString& home) {
    const std::optional<QString> program = entry.program();
    if (!program || !program->startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    try {
        const QString real = FileSystem::realPath(FileSystem::standardize(*program));
        return real.startsWith(home + QLatin1Char('/')) ? std::optional<QString>(real) : std::nullopt;
    } catch (const Error&) {
        return std::nullopt;
    }
}

bool ownedByUser(const QString& path, bool folder) {
    const std::optional<struct stat> status = FileSystem::lstat(path);
    return status && status->st_uid == ::geteuid() && (folder ? S_ISDIR(status->st_mode) : S_ISREG(status->st_mode));
}

// Desktop entries read at most while looking for other starters of one program.
constexpr int kEntryLimit = 20'000;
// A folder with more names than this is never taken as an application's own.
constexpr int kFolderNameLimit = 10'000;

} // namespace

std::optional<Item> ApplicationUninstall::findProgram(const CancellationToken& token) const {
    DesktopEntry entry;
    try {
        entry = DesktopEntry::read(m_application.url);
    } catch (const Error&) {
        return std::nullopt;
    }
    const std::optional<QString> program = realProgram(entry, m_home);
    if (!program || !ownedByUser(*program, false)) {
        return std::nullopt;
    }
    const QString folder = holdingFolder(*program);

    // Another entry that starts the program, or one inside its folder, keeps it (or the folder) where it is.
    QList<ScanIssue> ignored;
    QStringList entries =
        DevelopmentInventory::applicationBundles(m_roots + m_places.applicationDirectories, ignored, false, token);
    if (entries.size() > kEntryLimit) {
        return std::nullopt;
    }
    bool folderShared = false;
    for (const QString& other : std::as_const(entries)) {
        token.throwIfCancelled();
        if (FileSystem::lowerExtension(other) != QStringLiteral("desktop") || other == m_application.url) {
            continue;
        }
        std::optional<QString> started;
        try {
            const DesktopEntry read = DesktopEntry::read(other);
            if (read.path == entry.path) {
                continue;
            }
            started = realProgram(read, m_home);
        } catch (const Error&) {
            continue;
        }
        if (started == program) {
            return std::nullopt;
        }
        folderShared = folderShared || (started && started->startsWith(folder + QLatin1Char('/')));
    }

    const auto item = [](const QString& path) -> std::optional<Item> {
        const std::optional<Identity> identity = Identity::read(path);
        return identity ? std::optional<Item>(Item{path, QStringLiteral("应用本体"), *identity}) : std::nullopt;
    };
    if (FileSystem::lowerExtension(*program) == QStringLiteral("appimage") || folderShared) {
        return item(*program);
    }
    // The program's own folder: at least two levels into the home, named after the application, the user's,
    // not one of the desktop's shared folders, and holding no other entry or AppImage.
    const QStringList depth = folder.mid(m_home.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString name = lastComponent(folder);
    const bool named = name.compare(applicationNameStem(*program), Qt::CaseInsensitive) == 0 ||
                       name.compare(m_bundleID, Qt::CaseInsensitive) == 0 ||
                       name.compare(entry.name(), Qt::CaseInsensitive) == 0;
    const QStringList shared{m_places.dataHome, m_places.configHome, m_places.cacheHome,
                             child(m_home, QStringLiteral(".local")), child(m_home, QStringLiteral(".local/bin"))};
    const bool sharedPlace = std::any_of(shared.cbegin(), shared.cend(), [&](const QString& place) {
        return below(place, folder);
    });
    if (depth.size() < 2 || !named || sharedPlace || !ownedByUser(folder, true)) {
        return item(*program);
    }
    QStringList names;
    try {
        names = FileSystem::folderNames(folder, true);
    } catch (const Error&) {
        return item(*program);
    }
    const bool others = names.size() > kFolderNameLimit ||
                        std::any_of(names.cbegin(), names.cend(), [&](const QString& n) {
                            const QString extension = FileSystem::lowerExtension(n);
                            return (extension == QStringLiteral("desktop") && child(folder, n) != m_application.url) ||
                                   (extension == QStringLiteral("appimage") && child(folder, n) != *program);
                        });
    return others ? item(*program) : item(folder);
}

void ApplicationUninstall::validateProgram() const {
    if (!m_program) {
        return;
    }
    validate(*m_program);
    const std::optional<QString> program = realProgram(DesktopEntry::read(m_application.url), m_home);
    if (!program || !(*program == m_program->url || program->startsWith(m_program->url + QLatin1Char('/')))) {
        throw Failure(Failure::Kind::changed);
    }
}

void ApplicationUninstall::validate(const Item& item) {
    const QString holding = holdingFolder(item.url);
    if (FileScanner::canonicalDirectory(holding) != holding) {
        throw Failure(Failure::Kind::changed);
    }
    const std::optional<Identity> identity = Identity::read(item.url);
    if (!identity || *identity != item.identity) {
        throw Failure(Failure::Kind::changed);
    }
}

void ApplicationUninstall::validateApplication() const {
    validate(m_application);
    const std::optional<QString> identifier =
        m_isDesktopEntry ? entryIdentifier(m_application.url) : bundleID(m_application.url);
    if (!identifier || *identifier != m_bundleID) {
        throw Failure(Failure::Kind::changed);
    }
}

// ---- signatures and the route

bool ApplicationUninstall::samePublisher(const QString& a, const QString& b) const {
    const std::optional<QVariantMap> first = m_signing->signingInfo(a, true);
    if (!first) {
        return false;
    }
    const std::optional<QString> team = stringValue(*first, QLatin1String(CodeSigning::kTeamIdentifier));
    if (!team || team->isEmpty()) {
        return false;
    }
    const std::optional<QVariantMap> second = m_signing->signingInfo(b, true);
    return second && stringValue(*second, QLatin1String(CodeSigning::kTeamIdentifier)) == team;
}

Route ApplicationUninstall::uninstaller(const QString& application) const {
    QStringList names{applicationNameStem(application)};
    if (m_isDesktopEntry) {
        const DesktopEntry entry = DesktopEntry::read(application);
        names.append(entry.id);
        for (const std::optional<QString>& name : {entry.value(QStringLiteral("Name")), entry.localizedValue(QStringLiteral("Name"))}) {
            if (name) {
                names.append(*name);
            }
        }
    } else {
        const QVariantMap information = readPlist(application, QStringLiteral("Contents/Info.plist"));
        const QVariantMap localized = DevelopmentInventory::localizedInformation(application);
        for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
            const QString field = QLatin1String(key);
            if (const std::optional<QString> name = stringValue(localized, field).has_value()
                                                        ? stringValue(localized, field)
                                                        : stringValue(information, field)) {
                names.append(*name);
            }
        }
    }
    QSet<QString> specific;
    for (const QString& name : names) {
        const QString lower = name.toLower();
        specific.insert(QStringLiteral("uninstall ") + lower);
        specific.insert(lower + QStringLiteral(" uninstaller"));
        specific.insert(lower + QStringLiteral(" uninstall"));
        specific.insert(QStringLiteral("卸载 ") + lower);
        specific.insert(lower + QStringLiteral(" 卸载程序"));
    }
    QSet<QString> generic = specific;
    for (const char* name : {"uninstall", "uninstaller", "卸载", "卸载程序"}) {
        generic.insert(QString::fromUtf8(name));
    }

    QList<std::pair<QString, const QSet<QString>*>> places;
    if (!m_isDesktopEntry) {
        for (const char* folder : {"Contents", "Contents/Resources", "Contents/Helpers", "Contents/SharedSupport"}) {
            places.append({application + QLatin1Char('/') + QLatin1String(folder), &generic});
        }
    }
    places.append({holdingFolder(application), &specific});

    static const QSet<QString> extensions{QString(), QStringLiteral("app"), QStringLiteral("command"),
                                          QStringLiteral("sh"), QStringLiteral("pkg")};
    QList<Item> candidates;
    for (const auto& [place, accepted] : places) {
        QStringList entries;
        try {
            entries = FileSystem::folderNames(place, true);
        } catch (const SystemError& error) {
            if (error.errnum() == ENOENT) {
                continue;
            }
            throw;
        }
        for (const QString& entry : entries) {
            const QString extension = FileSystem::lowerExtension(entry);
            if (!extensions.contains(extension)) {
                continue;
            }
            const QString stem = extension.isEmpty() ? entry : entry.left(entry.size() - extension.size() - 1);
            if (!accepted->contains(stem.toLower())) {
                continue;
            }
            const QString path = child(place, entry);
            if (const std::optional<Identity> identity = Identity::read(path)) {
                candidates.append({path, kVendorLabel, *identity});
            }
        }
    }
    if (candidates.isEmpty()) {
        return {Route::Kind::trash, {}, std::nullopt};
    }
    std::sort(candidates.begin(), candidates.end(), [](const Item& a, const Item& b) {
        return FileSystem::encode(a.url) < FileSystem::encode(b.url);
    });
    QList<Item> vendors;
    for (const Item& candidate : candidates) {
        if (!candidate.identity.isDirectory() || FileSystem::lowerExtension(candidate.url) != QStringLiteral("app")) {
            continue;
        }
        try {
            if (FileScanner::canonicalDirectory(candidate.url) != candidate.url) {
                continue;
            }
        } catch (const Error&) {
            continue;
        }
        if (samePublisher(application, candidate.url)) {
            vendors.append(candidate);
        }
    }
    if (vendors.size() == 1) {
        return {Route::Kind::vendor, vendors, std::nullopt};
    }
    if (!vendors.isEmpty()) {
        return {Route::Kind::chooseVendor, vendors, std::nullopt};
    }
    return {Route::Kind::manual, candidates, std::nullopt};
}

void ApplicationUninstall::validateVendor(const Item& item) const {
    validateApplication();
    if (m_route.package) {
        // The package's record stands where the signature would: still the same file, still claiming the entry.
        if (m_route.items.size() != 1 || m_route.items.first().url != item.url ||
            m_route.items.first().identity != item.identity) {
            throw Failure(Failure::Kind::untrusted);
        }
        validate(item);
        if (!m_route.package->owns(m_application.url, ownerPlaces())) {
            throw Failure(Failure::Kind::changed);
        }
        return;
    }
    const bool listed = (m_route.kind == Route::Kind::vendor || m_route.kind == Route::Kind::chooseVendor) &&
                        std::any_of(m_route.items.cbegin(), m_route.items.cend(), [&](const Item& planned) {
                            return planned.url == item.url && planned.identity == item.identity;
                        });
    if (!listed || !samePublisher(m_application.url, item.url)) {
        throw Failure(Failure::Kind::untrusted);
    }
    validate(item);
}

// ---- leftovers

Residue ApplicationUninstall::findResidue(const CancellationToken& token) const {
    Discovery discovery;
    if (m_program) {
        discovery.skip(m_program->url); // the application itself, never a leftover
    }
    discovery.addIssues(m_helpers.issues);
    const QString& id = m_bundleID;
    for (const LibraryRow& row : kUserRows) {
        token.throwIfCancelled();
        discovery.removable(rowPath(m_places.library, row, id), QString::fromUtf8(row.label));
    }
    // The same leftovers where Linux programs keep them.
    const std::pair<QString, const char*> linuxRows[] = {
        {m_places.dataHome, "应用数据"},
        {m_places.configHome, "配置"},
        {m_places.cacheHome, "缓存"},
        {m_places.flatpakData, "应用容器"},
    };
    for (const QString& identifier : m_identifiers) {
        if (isSharedName(identifier)) {
            continue;
        }
        for (const auto& [folder, label] : linuxRows) {
            token.throwIfCancelled();
            discovery.removable(child(folder, identifier), QString::fromUtf8(label));
        }
    }
    if (m_route.package && m_route.package->manager == PackageOwner::Manager::snap) {
        discovery.removable(child(m_places.snapData, m_route.package->name), QStringLiteral("应用容器"));
    }
    for (const LibraryRow& row : kSystemRows) {
        discovery.review(rowPath(m_places.systemLibrary, row, id), kSystemComponent);
    }
    discovery.review(m_places.library + QStringLiteral("/LaunchAgents/") + id + QStringLiteral(".plist"), kLaunchAgent);
    discovery.review(m_places.configHome + QStringLiteral("/autostart/") + id + QStringLiteral(".desktop"), kLaunchAgent);
    discovery.review(child(m_places.systemAutostart, id + QStringLiteral(".desktop")), kSystemComponent);
    discovery.review(child(m_places.systemUnits, id + QStringLiteral(".service")), kSystemComponent);
    for (const QString& group : m_groups) {
        discovery.review(m_places.library + QStringLiteral("/Group Containers/") + group,
                         QStringLiteral("共享容器，可能被其他应用使用"));
    }
    for (auto it = m_helpers.sources.cbegin(); it != m_helpers.sources.cend(); ++it) {
        if (it.key() == id) {
            continue;
        }
        token.throwIfCancelled();
        const QString prefix = QStringLiteral("关联 Helper ") + it.key() + QStringLiteral(" · 依据 ") + it.value();
        for (const LibraryRow& row : kUserRows) {
            discovery.review(rowPath(m_places.library, row, it.key()), prefix);
        }
        for (int i = 0; i < kHelperSystemRows; ++i) {
            discovery.review(rowPath(m_places.systemLibrary, kSystemRows[i], it.key()),
                             prefix + QStringLiteral(" · 系统级组件"));
        }
        discovery.review(m_places.library + QStringLiteral("/LaunchAgents/") + it.key() + QStringLiteral(".plist"),
                         prefix + QStringLiteral(" · 后台启动项"));
    }
    return discovery.take();
}

QList<ScanIssue> ApplicationUninstall::otherInstallations(const CancellationToken& token) const {
    QStringList folders = m_roots;
    folders.append(m_places.applicationDirectories);
    QList<ScanIssue> problems;
    const QStringList applications = DevelopmentInventory::applicationBundles(folders, problems, false, token);
    QList<ScanIssue> found;
    for (const QString& path : applications) {
        token.throwIfCancelled();
        std::optional<QString> identifier;
        if (FileSystem::lowerExtension(path) == QStringLiteral("app")) {
            try {
                const QString canonical = FileScanner::canonicalDirectory(path);
                identifier = stringValue(readPlist(canonical, QStringLiteral("Contents/Info.plist")),
                                         QStringLiteral("CFBundleIdentifier"));
            } catch (const Error&) {
                continue;
            }
        } else {
            identifier = DesktopEntry::fileId(path);
        }
        const bool valid = identifier && (m_isDesktopEntry ? isDesktopId(*identifier) : isIdentifier(*identifier));
        if (valid && identifier->compare(m_bundleID, Qt::CaseInsensitive) == 0) {
            found.append({path, kCopyFound});
        }
    }
    // An installed Flatpak of the same identifier keeps its data where the leftovers would be, and a package
    // whose record still stands is still installed.
    QStringList installed;
    for (const QString& identifier : m_identifiers) {
        installed.append(child(m_places.dataHome, QStringLiteral("flatpak/app/") + identifier));
        installed.append(child(m_places.systemFlatpak, identifier));
    }
    if (m_route.package) {
        installed.append(m_route.package->record);
    }
    installed.removeDuplicates();
    for (const QString& place : std::as_const(installed)) {
        if (FileSystem::lstat(place) || errno != ENOENT) {
            found.append({place, kCopyFound});
        }
    }
    for (const ScanIssue& problem : problems) {
        found.append({problem.path, QStringLiteral("无法排除其他应用副本 · ") + problem.message});
    }
    return found;
}

// ---- removal

bool ApplicationUninstall::isApplicationRemoved() const {
    return !Identity::read(m_application.url) && !(m_program && Identity::read(m_program->url));
}

ApplicationUninstall::Outcome ApplicationUninstall::moveToTrash(const Item& item, FileScanner::Trash& trash) {
    std::optional<QString> destination;
    try {
        validate(item);
        // The move acts on the folder held here: a folder swapped for a link after the check cannot redirect it.
        FileScanner::HeldFile held;
        held.path = item.url;
        held.name = lastComponent(item.url);
        held.parent = FileSystem::openDirectoryNoFollow(holdingFolder(item.url));
        if (::fstatat(held.parent.get(), FileSystem::encode(held.name).constData(), &held.status,
                      AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                throw Failure(Failure::Kind::changed);
            }
            throwErrno(errno, item.url);
        }
        if (Identity::of(held.status) != item.identity) {
            throw Failure(Failure::Kind::changed);
        }
        try {
            destination = trash.trashItem(held);
        } catch (const FileScanner::TrashError& error) {
            if (error.kind() == FileScanner::TrashError::Kind::fileChanged) {
                throw Failure(Failure::Kind::changed);
            }
            throw;
        }
        if (Identity::read(item.url)) {
            // Moved, but something stands at the old path: the Trash location is kept beside the error.
            return {item, destination, Failure::text(Failure::Kind::applicationRemains)};
        }
        return {item, destination, std::nullopt};
    } catch (const std::exception& error) {
        return {item, destination, errorMessage(error)};
    }
}

QList<ApplicationUninstall::Outcome> ApplicationUninstall::removeApplication(FileScanner::Trash& trash) const {
    if (m_route.kind != Route::Kind::trash) {
        throw Failure(Failure::Kind::vendorRequired);
    }
    validateApplication();
    validateProgram();
    if (uninstaller(m_application.url).kind != Route::Kind::trash) {
        throw Failure(Failure::Kind::vendorRequired);
    }
    QList<Outcome> outcomes{moveToTrash(m_application, trash)};
    // The program goes only after its entry, so no entry is ever left starting nothing.
    if (m_program && !outcomes.first().error) {
        outcomes.append(moveToTrash(*m_program, trash));
    }
    return outcomes;
}

Residue ApplicationUninstall::remaining(const CancellationToken& token) const {
    if (!isApplicationRemoved()) {
        throw Failure(Failure::Kind::applicationRemains);
    }
    const Residue residue = findResidue(token);
    const QList<ScanIssue> others = otherInstallations(token);
    if (others.isEmpty()) {
        return residue;
    }
    Residue kept;
    kept.review = others;
    for (const Item& item : residue.removable) {
        kept.review.append({item.url, QStringLiteral("可能被其他副本共用，已保留")});
    }
    kept.review.append(residue.review);
    return kept;
}

QList<ApplicationUninstall::Outcome> ApplicationUninstall::clean(const QList<Item>& items, FileScanner::Trash& trash,
                                                                 const CancellationToken& token) const {
    const Residue left = remaining(token);
    QHash<QString, Item> removable;
    for (const Item& item : left.removable) {
        removable.insert(item.url, item);
    }
    QSet<QString> asked;
    for (const Item& item : items) {
        if (asked.contains(item.url)) {
            throw Failure(Failure::Kind::changed);
        }
        asked.insert(item.url);
    }
    QList<Outcome> outcomes;
    for (const Item& item : items) {
        const auto found = removable.constFind(item.url);
        if (found != removable.cend() && found->identity == item.identity) {
            outcomes.append(moveToTrash(item, trash));
        } else {
            outcomes.append({item, std::nullopt, Failure::text(Failure::Kind::changed)});
        }
    }
    return outcomes;
}

// ---- the report

QString ApplicationUninstall::report(const QString& applicationName, const ApplicationUninstall& plan,
                                     const std::optional<QString>& vendor, const QList<Item>& absentAfterRemoval,
                                     const QList<Outcome>& outcomes, const std::optional<Residue>& residue) {
    QStringList lines{applicationName + kSeparator + plan.bundleID(),
                      QStringLiteral("原位置已移除 · ") + plan.application().url};
    if (plan.program()) {
        lines.append(QStringLiteral("原位置已移除 · ") + plan.program()->url);
    }
    if (vendor) {
        lines.append(QStringLiteral("已打开的厂商卸载器 · ") + *vendor);
    }
    for (const Item& item : absentAfterRemoval) {
        lines.append(QStringLiteral("卸载后复查未发现 · ") + item.url);
    }
    for (const Outcome& outcome : outcomes) {
        if (outcome.error) {
            lines.append(QStringLiteral("处理失败 · ") + outcome.item.url + kSeparator + *outcome.error);
        } else {
            lines.append(QStringLiteral("已移到回收站 · ") + outcome.item.url +
                         (outcome.destination ? QStringLiteral(" → ") + *outcome.destination : QString()));
        }
    }
    if (!residue) {
        lines.append(QStringLiteral("残留复查尚无结果"));
        return lines.join(QLatin1Char('\n'));
    }
    for (const Item& item : residue->removable) {
        lines.append(QStringLiteral("待清理 · ") + item.url);
    }
    for (const ScanIssue& entry : residue->review) {
        lines.append(QStringLiteral("待核对 · ") + entry.path + kSeparator + entry.message);
    }
    if (residue->removable.isEmpty() && residue->review.isEmpty()) {
        lines.append(QStringLiteral("在检查范围内未发现残留"));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace veldmark
