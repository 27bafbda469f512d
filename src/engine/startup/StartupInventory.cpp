#include "engine/startup/StartupInventory.h"

#include "engine/core/FileSystem.h"
#include "engine/core/ProcessRunner.h"
#include "engine/core/PropertyList.h"
#include "engine/core/TextRules.h"
#include "engine/development/DesktopEntry.h"
#include "engine/development/DevelopmentInventory.h"
#include "engine/documents/DocumentText.h"
#include "engine/inventory/FileScanner.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <unistd.h>

namespace veldmark {
namespace {

using Agent = BackgroundInventory::Agent;

bool plainLabel(const QString& label) {
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_][A-Za-z0-9_.@+-]*\\z"));
    return !label.toLower().startsWith(QStringLiteral("com.apple.")) && pattern.match(label).hasMatch();
}

// The folder `path` is reached as written: its canonical form is the same path.
bool reachedAsWritten(const QString& path) {
    try {
        return FileScanner::canonicalDirectory(path) == path;
    } catch (const Error&) {
        return false;
    }
}

// A regular file of the user's own, not a link.
bool fileOfUser(const QString& path) {
    const std::optional<struct stat> st = FileSystem::lstat(path);
    return st && S_ISREG(st->st_mode) && st->st_uid == ::getuid();
}

// The configuration of a unit is the user's to switch: its folder reached as written, the file their own.
bool ownsConfiguration(const QString& path) {
    return reachedAsWritten(FileSystem::parentPath(path)) && fileOfUser(path);
}

// The user's autostart folder may receive their copy: when present a real folder of theirs reached as
// written; when missing, the nearest folder above it that exists is reached as written.
bool autostartFolderUsable(const QString& folder) {
    if (const std::optional<struct stat> st = FileSystem::lstat(folder)) {
        return S_ISDIR(st->st_mode) && st->st_uid == ::getuid() && reachedAsWritten(folder);
    }
    QString above = FileSystem::parentPath(folder);
    while (!above.isEmpty() && !FileSystem::lstat(above)) {
        above = FileSystem::parentPath(above);
    }
    return !above.isEmpty() && reachedAsWritten(above);
}

BackgroundInventory::CommandResult systemctl(const StartupPlaces& places, const QStringList& arguments) {
    BackgroundInventory::CommandResult result =
        BackgroundInventory::readCommand(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user")} + arguments, true, places);
    if (!result.succeeded()) {
        throw StartupInventory::Failure::command(result.status, result.text);
    }
    return result;
}

StartupInventory::OverrideMap readOverrides(const StartupPlaces& places) {
    return StartupInventory::parseOverrides(
        systemctl(places, {QStringLiteral("--no-pager"), QStringLiteral("list-unit-files"), QStringLiteral("--no-legend")}).text);
}

// The owners of programs, worked out once per listing: the installed applications' desktop entries by the
// program their Exec starts, else the bundle walk.
class Owners {
public:
    Owners(const QString& home, const StartupPlaces& places, const CancellationToken& token)
        : m_home(home), m_places(places), m_token(token) {}

    std::optional<StartupInventory::Application> of(const std::optional<QString>& program) {
        if (!program) {
            return std::nullopt;
        }
        if (!m_entries) {
            readEntries();
        }
        for (const QString& key : {*program, resolved(*program)}) {
            if (const auto found = m_entries->constFind(key); found != m_entries->cend()) {
                return *found;
            }
        }
        if (const auto found = m_bundles.constFind(*program); found != m_bundles.cend()) {
            return *found;
        }
        return *m_bundles.insert(*program, StartupInventory::owningBundle(program));
    }

private:
    static QString resolved(const QString& path) {
        try {
            return FileSystem::realPath(path);
        } catch (const Error&) {
            return FileSystem::standardize(path);
        }
    }

    void readEntries() {
        m_entries.emplace();
        QList<ScanIssue> ignored; // an unreadable application is simply no owner
        const QStringList found = DevelopmentInventory::applicationBundles(
            DevelopmentInventory::applicationDirectories(m_home, m_places.machine(m_home)), ignored, false, m_token);
        for (const QString& path : found) {
            if (FileSystem::lowerExtension(path) != QStringLiteral("desktop")) {
                continue;
            }
            try {
                const DesktopEntry entry = DesktopEntry::read(path);
                const std::optional<QString> exec = entry.value(QStringLiteral("Exec"));
                const std::optional<QString> program = exec ? BackgroundInventory::programOf(*exec, false) : std::nullopt;
                if (!entry.isApplication() || !program) {
                    continue;
                }
                const StartupInventory::Application application{path, entry.name()};
                // The first entry of a program names it, as the first entry of an ID wins in the inventory.
                for (const QString& key : {*program, resolved(*program)}) {
                    if (!m_entries->contains(key)) {
                        m_entries->insert(key, application);
                    }
                }
            } catch (const Cancelled&) {
                throw;
            } catch (const Error&) {
            }
        }
    }

    QString m_home;
    const StartupPlaces& m_places;
    const CancellationToken& m_token;
    std::optional<QHash<QString, StartupInventory::Application>> m_entries;
    QHash<QString, std::optional<StartupInventory::Application>> m_bundles;
};

void setOwner(StartupInventory::Item& item, Owners& owners) {
    if (const std::optional<StartupInventory::Application> application = owners.of(item.agent.program)) {
        item.application = application->path;
        item.applicationName = application->name;
    }
}

// `bytes` of a desktop entry with `key` set to `value` on every line of its "[Desktop Entry]" group that holds
// it (a group written twice is one group to the desktop); when none does and `add`, a line is put right after
// the group's first header. Every other byte stays.
QByteArray withKey(const QByteArray& bytes, const QByteArray& key, const QByteArray& value, bool add) {
    QList<QByteArray> lines = bytes.split('\n');
    qsizetype header = -1;
    bool inGroup = false;
    bool found = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.startsWith('[')) {
            inGroup = line == "[Desktop Entry]";
            if (inGroup && header < 0) {
                header = i;
            }
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inGroup || equals <= 0 || line.left(equals).trimmed() != key) {
            continue;
        }
        lines[i] = key + '=' + value + (lines[i].endsWith('\r') ? "\r" : "");
        found = true;
    }
    if (!found && add && header >= 0) {
        lines.insert(header + 1, key + '=' + value + (lines[header].endsWith('\r') ? "\r" : ""));
    }
    return lines.join('\n');
}

} // namespace

// --- failures ---

StartupInventory::Failure StartupInventory::Failure::command(int status, const QString& output) {
    QString kept = output.trimmed();
    const QList<qsizetype> boundaries = TextRules::graphemeBoundaries(kept);
    if (boundaries.size() > kOutputKept + 1) {
        kept.truncate(boundaries[kOutputKept]);
    }
    QString message = QStringLiteral("系统操作失败（%1）").arg(status);
    if (!kept.isEmpty()) {
        message += QStringLiteral(" · ") + kept;
    }
    return Failure(Kind::command, message);
}

StartupInventory::Failure StartupInventory::Failure::changed() {
    return Failure(Kind::changed, QStringLiteral("启动项配置或状态已变化，请刷新后重试。"));
}

StartupInventory::Failure StartupInventory::Failure::output() {
    return Failure(Kind::output, QStringLiteral("无法解析系统返回的启动项状态。"));
}

StartupInventory::Failure StartupInventory::Failure::unverified() {
    return Failure(Kind::unverified, QStringLiteral("已提交更改，无法核实生效状态。"));
}

// --- the listing ---

StartupInventory StartupInventory::inspect(const StartupPlaces& places, const CancellationToken& token) {
    const QString home = FileScanner::canonicalDirectory(places.home);
    StartupInventory inventory;
    std::optional<OverrideMap> overrides;
    try {
        overrides = readOverrides(places);
    } catch (const Failure& failure) {
        inventory.issues.append({ProcessRunner::programPath(QStringLiteral("systemctl")), failure.message()});
    } catch (const SystemError& error) {
        inventory.issues.append({ProcessRunner::programPath(QStringLiteral("systemctl")), error.message()});
    }
    token.throwIfCancelled();

    const QString userUnits = places.userUnits(home);
    const QString userAutostart = places.userAutostart(home);
    const QList<Agent> units = BackgroundInventory::readAgents(
        {{userUnits, Agent::Kind::unit}, {places.machineUnits(), Agent::Kind::unit}, {places.systemUnits(), Agent::Kind::unit}},
        std::nullopt, inventory.issues, token);
    // Each autostart folder alone: of the machine's, the first folder that has a name is the one it comes from.
    const QList<Agent> userEntries = BackgroundInventory::readAgents({{userAutostart, Agent::Kind::autostart}}, std::nullopt,
                                                                     inventory.issues, token);
    QList<Agent> machineEntries;
    QSet<QString> machineNames;
    for (const QString& folder : places.machineAutostart()) {
        for (const Agent& agent : BackgroundInventory::readAgents({{folder, Agent::Kind::autostart}}, std::nullopt, inventory.issues, token)) {
            if (!machineNames.contains(agent.label)) {
                machineNames.insert(agent.label);
                machineEntries.append(agent);
            }
        }
    }

    Owners owners(home, places, token);
    QHash<QString, int> labels;
    for (const Agent& agent : units) {
        ++labels[agent.label];
    }
    for (const Agent& agent : units) {
        Item item;
        item.agent = agent;
        item.isUserAgent = FileSystem::parentPath(agent.configuration) == userUnits;
        if (overrides) {
            const auto found = overrides->constFind(agent.label);
            item.enabled = found != overrides->cend() ? found->enabled : !agent.disabledByDefault.value_or(false);
            // Only a state the user's own enable or disable sets can be switched back and forth here: a static,
            // generated or runtime unit belongs to something else.
            const bool switchable = found != overrides->cend() &&
                                    (found->state == QStringLiteral("enabled") || found->state == QStringLiteral("disabled"));
            item.canChange = item.isUserAgent && labels.value(agent.label) == 1 && ownsConfiguration(agent.configuration) &&
                             plainLabel(agent.label) && switchable;
        }
        setOwner(item, owners);
        inventory.items.append(std::move(item));
    }

    // One item per file name: the machine's entry of a name, with the user's file of that name standing in for
    // it; a user's file with no machine entry of its name is an item of its own.
    QHash<QString, Agent> userCopies;
    QList<Agent> entries = machineEntries;
    for (const Agent& agent : userEntries) {
        if (machineNames.contains(agent.label)) {
            userCopies.insert(agent.label, agent);
        } else {
            entries.append(agent);
        }
    }
    std::sort(entries.begin(), entries.end(), &BackgroundInventory::ordered);
    const bool folderUsable = autostartFolderUsable(userAutostart);
    for (const Agent& agent : std::as_const(entries)) {
        Item item;
        item.agent = agent;
        item.isUserAgent = FileSystem::parentPath(agent.configuration) == userAutostart;
        const auto override = userCopies.constFind(agent.label);
        if (!item.isUserAgent && override != userCopies.cend()) {
            item.userOverride = override->configuration;
            item.enabled = !override->disabledByDefault.value_or(false);
        } else {
            item.enabled = !agent.disabledByDefault.value_or(false);
        }
        const QString userFile = userAutostart + QLatin1Char('/') + agent.label;
        const bool userFilePresent = FileSystem::lstat(userFile).has_value();
        item.canChange = plainLabel(agent.label) && folderUsable && (!userFilePresent || fileOfUser(userFile));
        setOwner(item, owners);
        inventory.items.append(std::move(item));
    }
    return inventory;
}

// --- the switch ---

void StartupInventory::setEnabled(bool enabled, const Item& item, const StartupPlaces& places, const CancellationToken& token) {
    if (!item.canChange) {
        throw Failure::changed();
    }
    const auto freshItem = [&](const StartupInventory& listing) -> std::optional<Item> {
        for (const Item& candidate : listing.items) {
            if (candidate.agent.configuration == item.agent.configuration && candidate.agent.kind == item.agent.kind) {
                return candidate;
            }
        }
        return std::nullopt;
    };
    const std::optional<Item> fresh = freshItem(inspect(places, token));
    if (!fresh || !fresh->canChange || fresh->agent.label != item.agent.label || fresh->enabled != item.enabled) {
        throw Failure::changed();
    }
    token.throwIfCancelled();

    if (item.agent.kind == Agent::Kind::unit) {
        systemctl(places, {enabled ? QStringLiteral("enable") : QStringLiteral("disable"), QStringLiteral("--"), item.agent.label});
        const OverrideMap after = readOverrides(places);
        const auto found = after.constFind(item.agent.label);
        if (found == after.cend() || found->enabled != enabled) {
            throw Failure::unverified();
        }
        return;
    }

    // The user's copy of the entry (their own file when they have one, else the machine's bytes) says whether
    // it starts; the desktop reads the user's file in place of the machine's, which is never written. Only the
    // switch lines of the user's own file change: their Exec flags and keys stay.
    const QString home = FileScanner::canonicalDirectory(places.home);
    const QString folder = places.userAutostart(home);
    const QString source = fresh->userOverride.value_or(fresh->agent.configuration);
    QByteArray bytes = FileSystem::readAll(
        DocumentText::openFile(FileSystem::parentPath(source), {fresh->agent.label}).get(), source,
        BackgroundInventory::kFileLimit);
    bytes = withKey(bytes, "Hidden", enabled ? "false" : "true", true);
    // GNOME's own switch would keep an entry off whatever Hidden says.
    bytes = withKey(bytes, "X-GNOME-Autostart-enabled", enabled ? "true" : "false", false);
    FileSystem::makeMissingDirectories(folder, 0755);
    FileSystem::writeAtomically(folder + QLatin1Char('/') + item.agent.label, bytes, 0644);
    const std::optional<Item> after = freshItem(inspect(places, token));
    if (!after || after->enabled != enabled) {
        throw Failure::unverified();
    }
}

// --- owners ---

std::optional<StartupInventory::Application> StartupInventory::owningBundle(const std::optional<QString>& program) {
    if (!program || !program->startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    QString resolved;
    try {
        resolved = FileSystem::standardize(FileSystem::realPath(*program));
    } catch (const Error&) {
        resolved = FileSystem::standardize(*program);
    }
    std::optional<Application> answer;
    for (QString folder = FileSystem::parentPath(resolved); !folder.isEmpty() && folder != QStringLiteral("/");
         folder = FileSystem::parentPath(folder)) {
        if (FileSystem::lowerExtension(folder) != QStringLiteral("app") || !resolved.startsWith(folder + QStringLiteral("/Contents/"))) {
            continue;
        }
        QVariantMap information;
        try {
            information = PropertyList::readDictionary(folder + QStringLiteral("/Contents/Info.plist"));
        } catch (const Error&) {
            continue;
        }
        if (information.value(QStringLiteral("CFBundleIdentifier")).typeId() != QMetaType::QString) {
            continue;
        }
        // The walk goes on: an application nested in another belongs to the outer one.
        QString name = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
        name.chop(4);
        for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
            const QVariant value = information.value(QString::fromLatin1(key));
            if (value.typeId() == QMetaType::QString) {
                name = value.toString();
                break;
            }
        }
        answer = Application{folder, name};
    }
    return answer;
}

StartupInventory::OverrideMap StartupInventory::parseOverrides(const QString& text) {
    OverrideMap overrides;
    for (QStringView line : QStringView(text).split(u'\n')) {
        const QList<QStringView> fields = line.trimmed().split(u' ', Qt::SkipEmptyParts);
        if (fields.isEmpty()) {
            continue;
        }
        if (fields.size() == 1) {
            throw Failure::output();
        }
        const QString state = fields[1].toString();
        if (state == QStringLiteral("enabled") || state == QStringLiteral("enabled-runtime")) {
            overrides.insert(fields[0].toString(), Override{true, state});
        } else if (state == QStringLiteral("disabled") || state == QStringLiteral("masked") || state == QStringLiteral("masked-runtime")) {
            overrides.insert(fields[0].toString(), Override{false, state});
        }
    }
    return overrides;
}

} // namespace veldmark
