#include "platform/RunningApplications.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/development/DesktopEntry.h"
#include "engine/monitor/ProcessTable.h"

#include <QGuiApplication>
#include <QHash>
#include <QRegularExpression>
#include <csignal>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <xcb/xcb.h>

namespace veldmark {

namespace {

using Policy = RunningApplication::ActivationPolicy;

// Programs that run another program named in their arguments: every process of theirs would match.
bool startsAnotherProgram(const QString& path) {
    static const QSet<QString> launchers{
        QStringLiteral("env"),    QStringLiteral("sh"),      QStringLiteral("bash"), QStringLiteral("dash"),
        QStringLiteral("zsh"),    QStringLiteral("fish"),    QStringLiteral("ksh"),  QStringLiteral("csh"),
        QStringLiteral("tcsh"),   QStringLiteral("flatpak"), QStringLiteral("snap"), QStringLiteral("python"),
        QStringLiteral("perl"),   QStringLiteral("ruby"),    QStringLiteral("node"), QStringLiteral("nodejs"),
        QStringLiteral("java"),   QStringLiteral("wine"),
    };
    static const QRegularExpression version(QStringLiteral("[0-9.]+$"));
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    name.remove(version);
    return launchers.contains(name);
}

// What stat tells of a folder's listing: a changed entry list changes its modification time.
QByteArray folderStamp(const QString& folder) {
    struct stat st {};
    if (::stat(FileSystem::encode(folder).constData(), &st) != 0) {
        return QByteArrayLiteral("-;");
    }
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) + ':' +
           QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec)) +
           ';';
}

QByteArray signatureOf(const QStringList& folders) {
    QByteArray signature;
    for (const QString& folder : folders) {
        signature += folderStamp(folder);
    }
    return signature;
}

// `program` as a file path with its links resolved: an absolute one as it stands, a bare name through the
// absolute folders of PATH; empty when it names no executable file.
QString resolveProgram(const QString& program, const QStringList& pathFolders) {
    const auto executableFile = [](const QString& path) -> QString {
        const QByteArray bytes = FileSystem::encode(path);
        struct stat st {};
        if (::stat(bytes.constData(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(bytes.constData(), X_OK) != 0) {
            return {};
        }
        try {
            return FileSystem::realPath(path);
        } catch (const Error&) {
            return {};
        }
    };
    if (program.startsWith(QLatin1Char('/'))) {
        return executableFile(program);
    }
    if (program.contains(QLatin1Char('/'))) {
        return {};
    }
    for (const QString& folder : pathFolders) {
        if (const QString found = executableFile(folder + QLatin1Char('/') + program); !found.isEmpty()) {
            return found;
        }
    }
    return {};
}

} // namespace

QList<RunningApplication> RunningApplications::candidateApplications() {
    QList<RunningApplication> candidates;
    for (const RunningApplication& application : runningApplications()) {
        if (application.activationPolicy != Policy::prohibited) {
            candidates.append(application);
        }
    }
    return candidates;
}

std::optional<RunningApplication> RunningApplications::runningProcess(const QString& desktopFileId,
                                                                    const QStringList& locations) {
    for (const RunningApplication& application : runningApplications()) {
        if (!desktopFileId.isEmpty() && application.desktopFileId.compare(desktopFileId, Qt::CaseInsensitive) == 0) {
            return application;
        }
        for (const QString& location : locations) {
            const QString folder = location.endsWith(QLatin1Char('/')) ? location : location + QLatin1Char('/');
            if (!location.isEmpty() &&
                (application.executable == location || application.executable.startsWith(folder))) {
                return application;
            }
        }
    }
    return std::nullopt;
}

// ---- the desktop entries

struct ProcRunningApplications::Entries {
    struct Entry {
        QString name;
        QString icon;
    };
    QHash<QString, Entry> byId;
    QHash<QString, QString> idByProgram; // resolved program → the first entry's ID
    QStringList folders;                 // the roots and the folders entries lie in
    QByteArray signature;
};

ProcRunningApplications::ProcRunningApplications(Options options) : m_options(std::move(options)) {}

ProcRunningApplications::~ProcRunningApplications() = default;

quint32 ProcRunningApplications::currentUid() {
    return quint32(::getuid());
}

std::shared_ptr<const ProcRunningApplications::Entries> ProcRunningApplications::entries() {
    const std::lock_guard lock(m_mutex);
    if (m_entries && signatureOf(m_entries->folders) == m_entries->signature) {
        return m_entries;
    }
    const DevelopmentInventory::Machine& machine = m_options.machine;
    const QStringList roots =
        m_options.applicationRoots.value_or(DevelopmentInventory::applicationDirectories(machine.home, machine));
    auto entries = std::make_shared<Entries>();
    entries->folders = roots;
    // Taken before reading, so a change while the entries are read is seen by the next listing.
    QByteArray signature = signatureOf(roots);
    QStringList pathFolders;
    for (const QString& part : machine.environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'))) {
        if (part.startsWith(QLatin1Char('/'))) {
            pathFolders.append(part);
        }
    }
    const DesktopEntry::Session session = DesktopEntry::Session::of(machine.environment, machine.systemRoot);
    QList<ScanIssue> issues; // an unreadable entry only leaves its processes unnamed
    QHash<QString, QString> resolved;
    QSet<QString> entryFolders;
    for (const QString& path : DevelopmentInventory::applicationBundles(roots, issues, false)) {
        if (!path.endsWith(QStringLiteral(".desktop"))) {
            continue;
        }
        const QString folder = FileSystem::parentPath(path);
        if (!entryFolders.contains(folder) && !roots.contains(folder)) {
            entryFolders.insert(folder);
            entries->folders.append(folder);
            signature += folderStamp(folder);
        }
        DesktopEntry entry;
        try {
            entry = DesktopEntry::read(path);
        } catch (const Error&) {
            continue;
        }
        if (!entry.isApplication()) {
            continue;
        }
        const std::optional<QString> name = entry.localizedValue(QStringLiteral("Name"));
        entries->byId.insert(entry.id, {name && !name->trimmed().isEmpty() ? *name : QString(),
                                        entry.value(QStringLiteral("Icon")).value_or(QString())});
        const std::optional<QString> program = entry.program();
        if (!entry.isShown(session) || !program) {
            continue;
        }
        auto cached = resolved.constFind(*program);
        if (cached == resolved.cend()) {
            cached = resolved.insert(*program, resolveProgram(*program, pathFolders));
        }
        if (!cached->isEmpty() && !startsAnotherProgram(*cached) && !startsAnotherProgram(*program) &&
            !entries->idByProgram.contains(*cached)) {
            entries->idByProgram.insert(*cached, entry.id);
        }
    }
    entries->signature = signature;
    m_entries = entries;
    return m_entries;
}

// ---- the processes

QList<RunningApplication> ProcRunningApplications::runningApplications() {
    const std::shared_ptr<const Entries> known = entries();
    const QString& proc = m_options.procRoot;
    const std::optional<QSet<qint32>> windows =
        m_options.windows ? m_options.windows->windowOwners() : std::optional<QSet<qint32>>();
    QList<RunningApplication> processes;
    QHash<qint32, qsizetype> indexOfPid;
    for (qint32 pid : ProcessTable::processIds(proc)) {
        RunningApplication process;
        // The folder is opened first and read through, so what is read and what a quit request later
        // reaches are one process.
        auto handle = std::make_shared<FileSystem::UniqueFd>(ProcessTable::openProcess(proc, pid));
        try {
            const std::optional<ProcessTable::Stat> stat =
                handle->valid() ? ProcessTable::readStat(*handle, proc, pid) : ProcessTable::readStat(proc, pid);
            if (!stat || stat->ended()) {
                continue;
            }
            const std::optional<ProcessTable::Owner> owner =
                handle->valid() ? ProcessTable::readOwner(*handle, proc, pid) : ProcessTable::readOwner(proc, pid);
            if (!owner || owner->real != m_options.uid || owner->effective != m_options.uid) {
                continue;
            }
            process.parentProcessIdentifier = stat->parent;
            process.startTime = stat->startTime;
        } catch (const Error&) {
            continue; // a process whose files are refused is not listed
        }
        process.processIdentifier = pid;
        process.uid = m_options.uid;
        process.executable = ProcessTable::readExecutable(proc, pid);
        process.desktopFileId = ProcessTable::readUnitApplicationId(proc, pid);
        if (process.desktopFileId.isEmpty() && !process.executable.isEmpty()) {
            process.desktopFileId = known->idByProgram.value(process.executable);
        }
        if (const auto entry = known->byId.constFind(process.desktopFileId);
            !process.desktopFileId.isEmpty() && entry != known->byId.cend()) {
            process.localizedName = entry->name;
            process.icon = entry->icon;
        }
        // Only a process that can be an application keeps its folder open: the rest are never asked to quit.
        if (handle->valid() && (!process.desktopFileId.isEmpty() || (windows && windows->contains(pid)))) {
            process.handle = std::move(handle);
        }
        indexOfPid.insert(pid, processes.size());
        processes.append(process);
    }

    for (RunningApplication& process : processes) {
        const auto parent = indexOfPid.constFind(process.parentProcessIdentifier);
        const bool helper = parent != indexOfPid.cend() &&
                            processes.at(*parent).desktopFileId == process.desktopFileId;
        if (windows && windows->contains(process.processIdentifier)) {
            process.activationPolicy = Policy::regular;
        } else if (!process.desktopFileId.isEmpty() && !helper) {
            process.activationPolicy = windows ? Policy::accessory : Policy::regular;
        }
    }
    return processes;
}

bool ProcRunningApplications::isTerminated(const RunningApplication& application) {
    try {
        const std::optional<ProcessTable::Stat> stat =
            application.handle && application.handle->valid()
                ? ProcessTable::readStat(*application.handle, m_options.procRoot, application.processIdentifier)
                : ProcessTable::readStat(m_options.procRoot, application.processIdentifier);
        return !stat || stat->ended() || stat->startTime != application.startTime;
    } catch (const Error&) {
        return true; // a process that cannot be told to be the listed one is no longer it
    }
}

RunningApplications::QuitRequest ProcRunningApplications::terminate(const RunningApplication& application) {
    const qint32 pid = application.processIdentifier;
    if (pid < 1 || application.uid != m_options.uid) {
        return QuitRequest::notSent;
    }
    const FileSystem::UniqueFd* held =
        application.handle && application.handle->valid() ? application.handle.get() : nullptr;
    // The listed process still runs (through the folder held since the listing, else by its pid and start
    // time), and is still ours.
    const auto check = [&](const FileSystem::UniqueFd* process) -> std::optional<QuitRequest> {
        try {
            const std::optional<ProcessTable::Stat> stat = process ? ProcessTable::readStat(*process, m_options.procRoot, pid)
                                                                   : ProcessTable::readStat(m_options.procRoot, pid);
            if (!stat || stat->ended() || stat->startTime != application.startTime) {
                return QuitRequest::terminated;
            }
            const std::optional<ProcessTable::Owner> owner =
                process ? ProcessTable::readOwner(*process, m_options.procRoot, pid)
                        : ProcessTable::readOwner(m_options.procRoot, pid);
            if (!owner) {
                return QuitRequest::terminated;
            }
            if (owner->real != application.uid || owner->effective != application.uid) {
                return QuitRequest::notSent;
            }
            return std::nullopt;
        } catch (const Error&) {
            return QuitRequest::notSent;
        }
    };
    if (const std::optional<QuitRequest> refused = check(held)) {
        return *refused;
    }
    if (held) {
        // The kernel takes a process's /proc folder as its pidfd: the signal reaches that process or none.
        if (::syscall(SYS_pidfd_send_signal, held->get(), SIGTERM, nullptr, 0) == 0) {
            return QuitRequest::sent;
        }
        return errno == ESRCH ? QuitRequest::terminated : QuitRequest::notSent;
    }
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        return errno == ESRCH ? QuitRequest::terminated : QuitRequest::notSent;
    }
    const FileSystem::UniqueFd process(fd);
    // The pid may have changed hands before the pidfd was opened; once open, the pidfd names one process for
    // good, and the table now shows the one it holds (or, had it ended, another start time).
    if (const std::optional<QuitRequest> refused = check(nullptr)) {
        return *refused;
    }
    if (::syscall(SYS_pidfd_send_signal, process.get(), SIGTERM, nullptr, 0) == 0) {
        return QuitRequest::sent;
    }
    return errno == ESRCH ? QuitRequest::terminated : QuitRequest::notSent;
}

// ---- X11 windows

namespace {

class X11WindowOwners final : public WindowOwners {
public:
    ~X11WindowOwners() override {
        if (m_connection) {
            xcb_disconnect(m_connection);
        }
    }

    std::optional<QSet<qint32>> windowOwners() override {
        const std::lock_guard lock(m_mutex);
        if (!connect()) {
            return std::nullopt;
        }
        xcb_connection_t* c = m_connection;
        const xcb_get_property_cookie_t checkCookie =
            xcb_get_property(c, 0, m_root, m_supportingCheck, XCB_ATOM_WINDOW, 0, 1);
        const xcb_get_property_cookie_t listCookie =
            xcb_get_property(c, 0, m_root, m_clientList, XCB_ATOM_WINDOW, 0, kMostWindows);
        const std::optional<QList<xcb_window_t>> checkWindow = windows(checkCookie);
        const std::optional<QList<xcb_window_t>> clients = windows(listCookie);
        if (!checkWindow || checkWindow->size() != 1 || !clients) {
            return std::nullopt;
        }

        // One batch: the manager's own check window and every client's pid and machine.
        const xcb_get_property_cookie_t selfCookie =
            xcb_get_property(c, 0, checkWindow->first(), m_supportingCheck, XCB_ATOM_WINDOW, 0, 1);
        QList<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
        cookies.reserve(clients->size());
        for (xcb_window_t window : *clients) {
            cookies.append({xcb_get_property(c, 0, window, m_pid, XCB_ATOM_CARDINAL, 0, 1),
                            xcb_get_property(c, 0, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                             64)});
        }
        const std::optional<QList<xcb_window_t>> self = windows(selfCookie);
        const bool managed = self && self->size() == 1 && self->first() == checkWindow->first();
        QSet<qint32> owners;
        const QByteArray host = hostName();
        for (const auto& [pidCookie, machineCookie] : cookies) {
            xcb_get_property_reply_t* pidReply = reply(pidCookie);
            xcb_get_property_reply_t* machineReply = reply(machineCookie);
            if (pidReply && machineReply && pidReply->format == 32 && xcb_get_property_value_length(pidReply) == 4 &&
                machineReply->format == 8) {
                const quint32 pid = *static_cast<const quint32*>(xcb_get_property_value(pidReply));
                QByteArray machine(static_cast<const char*>(xcb_get_property_value(machineReply)),
                                   xcb_get_property_value_length(machineReply));
                while (machine.endsWith('\0')) {
                    machine.chop(1);
                }
                if (pid >= 1 && pid <= quint32(std::numeric_limits<qint32>::max()) && machine == host) {
                    owners.insert(qint32(pid));
                }
            }
            free(pidReply);
            free(machineReply);
        }
        if (xcb_connection_has_error(c) || !managed) {
            return std::nullopt;
        }
        return owners;
    }

private:
    static constexpr uint32_t kMostWindows = 4096;

    static QByteArray hostName() {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0) {
            return {};
        }
        return QByteArray(name);
    }

    // Opens the connection (again, after the server went away) and learns the atoms once per connection.
    bool connect() {
        if (m_connection && !xcb_connection_has_error(m_connection)) {
            return true;
        }
        if (m_connection) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
        int screenNumber = 0;
        xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return false;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
            xcb_screen_next(&screens);
        }
        if (screens.rem == 0) {
            xcb_disconnect(c);
            return false;
        }
        m_root = screens.data->root;
        const char* names[] = {"_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST", "_NET_WM_PID"};
        xcb_intern_atom_cookie_t cookies[3];
        for (int i = 0; i < 3; ++i) {
            cookies[i] = xcb_intern_atom(c, 0, uint16_t(strlen(names[i])), names[i]);
        }
        xcb_atom_t atoms[3] = {};
        for (int i = 0; i < 3; ++i) {
            xcb_generic_error_t* error = nullptr;
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[i], &error);
            atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(reply);
            free(error);
        }
        if (atoms[0] == XCB_ATOM_NONE || atoms[1] == XCB_ATOM_NONE || atoms[2] == XCB_ATOM_NONE) {
            xcb_disconnect(c);
            return false;
        }
        m_supportingCheck = atoms[0];
        m_clientList = atoms[1];
        m_pid = atoms[2];
        m_connection = c;
        return true;
    }

    // The reply to a property request; null for a window that is gone (its error is taken here, or it would
    // wait among the events this connection never reads).
    xcb_get_property_reply_t* reply(xcb_get_property_cookie_t cookie) {
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* answer = xcb_get_property_reply(m_connection, cookie, &error);
        free(error);
        return answer;
    }

    // A WINDOW-typed property's windows; nullopt when the property is not there.
    std::optional<QList<xcb_window_t>> windows(xcb_get_property_cookie_t cookie) {
        xcb_get_property_reply_t* reply = this->reply(cookie);
        if (!reply) {
            return std::nullopt;
        }
        std::optional<QList<xcb_window_t>> found;
        if (reply->type == XCB_ATOM_WINDOW && reply->format == 32) {
            const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            found = QList<xcb_window_t>(values, values + std::min<int>(count, int(kMostWindows)));
        }
        free(reply);
        return found;
    }

    std::mutex m_mutex;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_supportingCheck = XCB_ATOM_NONE;
    xcb_atom_t m_clientList = XCB_ATOM_NONE;
    xcb_atom_t m_pid = XCB_ATOM_NONE;
};

} // namespace

std::shared_ptr<WindowOwners> makeX11WindowOwners() {
    if (qgetenv("XDG_SESSION_TYPE").toLower() == "wayland" || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    return std::make_shared<X11WindowOwners>();
}

std::shared_ptr<RunningApplications> makeRunningApplications() {
    ProcRunningApplications::Options options;
    options.windows = makeX11WindowOwners();
    return std::make_shared<ProcRunningApplications>(std::move(options));
}

} // namespace veldmark
