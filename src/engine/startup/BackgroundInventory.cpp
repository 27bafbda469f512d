#include "engine/startup/BackgroundInventory.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/ProcessRunner.h"
#include "engine/development/DesktopEntry.h"
#include "engine/documents/DocumentText.h"

#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace veldmark {
namespace {

const QStringList kUnitExtensions{QStringLiteral("service"), QStringLiteral("socket"), QStringLiteral("timer"),
                                  QStringLiteral("path")};

// Lines at "\n", a CR before it dropped.
QList<QStringView> lines(QStringView text) {
    QList<QStringView> out;
    for (QStringView line : text.split(u'\n')) {
        out.append(line.endsWith(u'\r') ? line.chopped(1) : line);
    }
    return out;
}

// The first ExecStart= that systemd would run from a unit file: an empty assignment clears the ones before it.
// Continued lines are joined and bad lines skipped, as systemd reads them.
std::optional<QString> firstExecStart(const QString& text) {
    QString section;
    QStringList starts;
    QString pending;
    for (QStringView raw : lines(text)) {
        QString line = raw.trimmed().toString();
        if (!pending.isEmpty()) {
            if (line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))) {
                continue;
            }
            line = pending + QLatin1Char(' ') + line;
            pending.clear();
        } else if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))) {
            continue;
        }
        if (line.endsWith(QLatin1Char('\\'))) {
            pending = line.chopped(1).trimmed();
            if (pending.isEmpty()) {
                pending = QStringLiteral(" ");
            }
            continue;
        }
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 || section != QStringLiteral("Service")) {
            continue;
        }
        if (line.left(equals).trimmed() != QStringLiteral("ExecStart")) {
            continue;
        }
        const QString value = line.mid(equals + 1).trimmed();
        if (value.isEmpty()) {
            starts.clear();
        } else {
            starts.append(value);
        }
    }
    return starts.isEmpty() ? std::nullopt : std::optional(starts.first());
}

// The file's bytes, opened below its folder without following a link and never waiting on a pipe; more than
// kFileLimit bytes is a corrupt file.
QByteArray readAgentFile(const QString& folder, const QString& name) {
    const QString path = folder + QLatin1Char('/') + name;
    const FileSystem::UniqueFd fd = DocumentText::openFile(folder, {name});
    try {
        return FileSystem::readAll(fd.get(), path, BackgroundInventory::kFileLimit);
    } catch (const FileError& error) {
        if (error.code() == FileError::ReadTooLarge) {
            throw FileError(FileError::ReadCorruptFile, path);
        }
        throw;
    }
}

BackgroundInventory::Agent readAgent(const BackgroundInventory::Folder& folder, const QString& name) {
    BackgroundInventory::Agent agent;
    agent.kind = folder.kind;
    agent.label = name;
    agent.configuration = folder.path + QLatin1Char('/') + name;
    const QByteArray bytes = readAgentFile(folder.path, name);
    if (folder.kind == BackgroundInventory::Agent::Kind::unit) {
        if (const std::optional<QString> start = firstExecStart(QString::fromUtf8(bytes))) {
            agent.program = BackgroundInventory::programOf(*start, true);
        }
        return agent;
    }
    const DesktopEntry entry = DesktopEntry::parse(bytes, agent.configuration);
    if (const std::optional<QString> exec = entry.value(QStringLiteral("Exec"))) {
        agent.program = BackgroundInventory::programOf(*exec, false);
    }
    const std::optional<QString> hidden = entry.value(QStringLiteral("Hidden"));
    const std::optional<QString> autostart = entry.value(QStringLiteral("X-GNOME-Autostart-enabled"));
    // As the session reads them: any value of GNOME's switch but "true" or "1" keeps the entry off.
    if (entry.boolean(QStringLiteral("Hidden")) ||
        (autostart && !entry.boolean(QStringLiteral("X-GNOME-Autostart-enabled")))) {
        agent.disabledByDefault = true;
    } else if (hidden || autostart) {
        agent.disabledByDefault = false;
    }
    return agent;
}

// The process's own answer for a child ended by us or by a signal.
int statusOf(const ProcessRunner::Result& result) {
    switch (result.ending) {
    case ProcessRunner::Result::Ending::exited: return result.exitCode;
    case ProcessRunner::Result::Ending::signalled: return 128 + result.signal;
    default: return 128 + SIGTERM;
    }
}

} // namespace

BackgroundInventory::CommandResult BackgroundInventory::readCommand(const QString& program, const QStringList& arguments,
                                                                    bool mergeOutput, const StartupPlaces& places) {
    ProcessRunner::Request request;
    request.program = ProcessRunner::programPath(program);
    request.arguments = arguments;
    request.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                           {QStringLiteral("LC_ALL"), QStringLiteral("C")}};
    if (program == QStringLiteral("systemctl")) {
        // The user's manager is reached through the runtime folder; one that is not the user's own is not
        // passed on, and systemctl then fails like any other unreachable manager.
        const QString runtime = places.environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
        const std::optional<struct stat> st = runtime.startsWith(QLatin1Char('/')) ? FileSystem::lstat(runtime) : std::nullopt;
        if (st && S_ISDIR(st->st_mode) && st->st_uid == ::getuid()) {
            request.environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        }
    }
    request.errorStream = mergeOutput ? ProcessRunner::ErrorStream::merge : ProcessRunner::ErrorStream::capture;
    request.outputLimit = kOutputLimit;
    request.timeLimit = places.timeLimit;
    const ProcessRunner::Result result = ProcessRunner::run(request);
    CommandResult command;
    command.status = statusOf(result);
    command.complete = result.ending == ProcessRunner::Result::Ending::exited ||
                       result.ending == ProcessRunner::Result::Ending::signalled;
    command.text = QString::fromUtf8(result.standardOutput);
    command.error = mergeOutput ? QString() : QString::fromUtf8(result.standardError);
    return command;
}

BackgroundInventory BackgroundInventory::inspect(const QString& home, const StartupPlaces& places,
                                                 const CancellationToken& token) {
    BackgroundInventory inventory;
    std::optional<ServiceMap> services;
    const QString systemctl = ProcessRunner::programPath(QStringLiteral("systemctl"));
    try {
        const CommandResult listed =
            readCommand(QStringLiteral("systemctl"),
                        {QStringLiteral("--user"), QStringLiteral("--no-pager"), QStringLiteral("show"),
                         QStringLiteral("--property=Id,LoadState,MainPID"), QStringLiteral("--"), QStringLiteral("*")},
                        false, places);
        if (listed.succeeded()) {
            services = parseServices(listed.text);
        }
    } catch (const SystemError&) {
    }
    if (!services) {
        inventory.issues.append({systemctl, QStringLiteral("无法核实当前用户域的加载状态")});
    }

    const QString crontab = ProcessRunner::programPath(QStringLiteral("crontab"));
    try {
        const CommandResult listed = readCommand(QStringLiteral("crontab"), {QStringLiteral("-l")}, false, places);
        if (listed.succeeded()) {
            inventory.schedules = parseSchedules(listed.text);
        } else if (!listed.complete || !listed.error.contains(QStringLiteral("no crontab for "))) {
            inventory.issues.append({crontab, QStringLiteral("无法读取当前用户的定时任务")});
        }
    } catch (const SystemError& error) {
        inventory.issues.append({crontab, error.message()});
    }
    token.throwIfCancelled();

    inventory.agents = readAgents({{places.userUnits(home), Agent::Kind::unit}, {places.machineUnits(), Agent::Kind::unit}},
                                  services, inventory.issues, token);
    inventory.observedAt = Date::now();
    return inventory;
}

QList<BackgroundInventory::Agent> BackgroundInventory::readAgents(const QList<Folder>& folders,
                                                                  const std::optional<ServiceMap>& services,
                                                                  QList<ScanIssue>& issues, const CancellationToken& token) {
    QList<Agent> agents;
    for (const Folder& folder : folders) {
        QStringList names;
        try {
            names = FileSystem::folderNames(folder.path);
        } catch (const SystemError& error) {
            if (error.errnum() != ENOENT) {
                issues.append({folder.path, error.message()});
            }
            continue;
        }
        for (const QString& name : std::as_const(names)) {
            const QString extension = FileSystem::extension(name);
            if (folder.kind == Agent::Kind::unit ? !kUnitExtensions.contains(extension) : extension != QStringLiteral("desktop")) {
                continue;
            }
            token.throwIfCancelled();
            const QString path = folder.path + QLatin1Char('/') + name;
            if (folder.kind == Agent::Kind::unit) {
                const std::optional<struct stat> st = FileSystem::lstat(path);
                if (st && S_ISLNK(st->st_mode)) {
                    continue; // a mask or an alias: systemd's own, not a unit of its own
                }
            }
            try {
                Agent agent = readAgent(folder, name);
                if (services) {
                    const auto listed = services->constFind(agent.label);
                    agent.loaded = listed != services->cend();
                    if (listed != services->cend()) {
                        agent.pid = *listed;
                    }
                }
                agents.append(std::move(agent));
            } catch (const Cancelled&) {
                throw;
            } catch (const Error& error) {
                issues.append({path, error.message()});
            }
        }
    }
    std::sort(agents.begin(), agents.end(), &BackgroundInventory::ordered);
    return agents;
}

bool BackgroundInventory::ordered(const Agent& a, const Agent& b) {
    const QByteArray left = FileSystem::encode(a.label);
    const QByteArray right = FileSystem::encode(b.label);
    return left != right ? left < right : FileSystem::encode(a.configuration) < FileSystem::encode(b.configuration);
}

BackgroundInventory::ServiceMap BackgroundInventory::parseServices(const QString& text) {
    ServiceMap services;
    QString id;
    QString loadState;
    std::optional<qint64> pid;
    const auto finish = [&] {
        if (!id.isEmpty()) {
            if (loadState == QStringLiteral("loaded")) {
                services.insert(id, pid);
            } else {
                services.remove(id);
            }
        }
        id.clear();
        loadState.clear();
        pid.reset();
    };
    for (QStringView line : lines(text)) {
        line = line.trimmed();
        if (line.isEmpty()) {
            finish();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) {
            continue;
        }
        const QStringView key = line.left(equals);
        const QStringView value = line.mid(equals + 1);
        if (key == u"Id") {
            id = value.toString();
        } else if (key == u"LoadState") {
            loadState = value.toString();
        } else if (key == u"MainPID") {
            bool ok = false;
            const qint64 number = value.toLongLong(&ok);
            pid = ok && number > 0 ? std::optional(number) : std::nullopt;
        }
    }
    finish();
    return services;
}

QList<BackgroundInventory::Schedule> BackgroundInventory::parseSchedules(const QString& text) {
    static const QStringList keywords{QStringLiteral("@reboot"), QStringLiteral("@yearly"), QStringLiteral("@annually"),
                                      QStringLiteral("@monthly"), QStringLiteral("@weekly"), QStringLiteral("@daily"),
                                      QStringLiteral("@midnight"), QStringLiteral("@hourly")};
    static const QRegularExpression timeField(QStringLiteral("\\A[A-Za-z0-9*,/\\-]+\\z"));
    static const QRegularExpression newline(QStringLiteral("[\\x{000A}-\\x{000D}\\x{0085}\\x{2028}\\x{2029}]"));
    static const QRegularExpression blank(QStringLiteral("\\s+"));
    QList<Schedule> schedules;
    const QStringList all = text.split(newline);
    for (qsizetype index = 0; index < all.size(); ++index) {
        const QStringList parts = all[index].split(blank, Qt::SkipEmptyParts);
        if (parts.isEmpty() || parts.first().startsWith(QLatin1Char('#'))) {
            continue;
        }
        const qint64 line = index + 1;
        if (keywords.contains(parts.first())) {
            if (parts.size() > 1) {
                schedules.append({line, parts.first()});
            }
            continue;
        }
        if (parts.size() < 6) {
            continue;
        }
        const QStringList time = parts.mid(0, 5);
        if (!std::all_of(time.cbegin(), time.cend(), [](const QString& f) { return timeField.match(f).hasMatch(); })) {
            continue;
        }
        if (!std::any_of(time.first().cbegin(), time.first().cend(),
                         [](QChar c) { return c == QLatin1Char('*') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')); })) {
            continue;
        }
        schedules.append({line, time.join(QLatin1Char(' '))});
    }
    return schedules;
}

std::optional<QString> BackgroundInventory::programOf(const QString& commandLine, bool unitPrefixes) {
    qsizetype at = 0;
    const qsizetype size = commandLine.size();
    while (at < size && commandLine[at].isSpace()) {
        ++at;
    }
    if (unitPrefixes) {
        while (at < size && QStringLiteral("@-:+!").contains(commandLine[at])) {
            ++at;
        }
    }
    QString word;
    QChar quote;
    for (; at < size; ++at) {
        const QChar c = commandLine[at];
        if (quote.isNull() && c.isSpace()) {
            break;
        }
        if (c == QLatin1Char('\\') && at + 1 < size && quote != QLatin1Char('\'')) {
            word.append(commandLine[++at]);
        } else if (quote.isNull() && (c == QLatin1Char('"') || c == QLatin1Char('\''))) {
            quote = c;
        } else if (!quote.isNull() && c == quote) {
            quote = QChar();
        } else {
            word.append(c);
        }
    }
    if (!word.startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    return word;
}

} // namespace veldmark
