// The user's running applications: the processes of this user matched to their desktop entries and windows,
// and the normal quit request that reaches only the process that was listed.
// Thread rules: every call may run on any thread, and calls from several threads at once are safe.
#pragma once

#include "engine/development/DevelopmentInventory.h"
#include "engine/monitor/RunningApplication.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

namespace veldmark {

class RunningApplications {
public:
    enum class QuitRequest {
        sent,       // the process was asked to quit (SIGTERM)
        terminated, // it had ended, or its pid names another process now: nothing was sent
        notSent,    // it is not the user's, or the system refused the request
    };

    virtual ~RunningApplications() = default;

    // Every live process of this user (real and effective uid), by pid, with its desktop-file ID, program and
    // activation policy; zombies count as ended and are left out. Throws SystemError when the process table
    // cannot be read.
    virtual QList<RunningApplication> runningApplications() = 0;
    // True when the process has ended, is a zombie, or its pid names another process (another start time).
    virtual bool isTerminated(const RunningApplication& application) = 0;
    // Asks the listed process, and no other, to quit. Returns at once; the process ends in its own time.
    virtual QuitRequest terminate(const RunningApplication& application) = 0;

    // The regular and accessory applications of runningApplications(), in its order.
    QList<RunningApplication> candidateApplications();
    // The first process of runningApplications(), whatever its policy, whose desktop-file ID equals
    // `desktopFileId` ignoring case (an empty ID matches nothing), or whose program is one of `locations` or
    // lies inside one of them (a bundle folder); nullopt when none runs. Throws as runningApplications().
    std::optional<RunningApplication> runningProcess(const QString& desktopFileId, const QStringList& locations = {});
};

// Which processes own a window on the desktop.
class WindowOwners {
public:
    virtual ~WindowOwners() = default;
    // The pids of this host's processes that own a managed window; nullopt when no window manager keeps a
    // list of them (no EWMH manager, Wayland, no display).
    virtual std::optional<QSet<qint32>> windowOwners() = 0;
};

// The X11 window manager's client list (_NET_CLIENT_LIST, each window's _NET_WM_PID and WM_CLIENT_MACHINE, at
// most 4,096 windows) on a connection of its own to the display; nullptr when the program does not run on xcb
// or the session is Wayland.
std::shared_ptr<WindowOwners> makeX11WindowOwners();

// The Linux form: /proc and the applications folders of the desktop entries.
//
// A process's desktop-file ID is the systemd user unit it runs in ("app-…-<ID>-….scope",
// "app-…-<ID>@….service"), else the shown application entry whose Exec program its executable is (found
// through PATH, links resolved; programs that only start another, shells, interpreters and env, prove
// nothing). Of several processes with one ID only those whose parent has another count; the rest are helpers.
// With a window manager's list, window owners are regular and the other owners of an ID accessory; without
// one, owners of an ID are regular. Everything else is prohibited. Names and icons come from the entry.
class ProcRunningApplications final : public RunningApplications {
public:
    struct Options {
        QString procRoot = QStringLiteral("/proc");
        // Where the application folders lie and the PATH that Exec programs are found in.
        DevelopmentInventory::Machine machine = DevelopmentInventory::Machine::current();
        // The folders of desktop entries; applicationDirectories(machine.home, machine) when absent.
        std::optional<QStringList> applicationRoots;
        quint32 uid = currentUid();
        // No window information when null.
        std::shared_ptr<WindowOwners> windows;
    };

    explicit ProcRunningApplications(Options options);
    ~ProcRunningApplications() override;

    QList<RunningApplication> runningApplications() override;
    bool isTerminated(const RunningApplication& application) override;
    // A row that holds its process's folder (listed as an application, or a window owner) is checked and sent
    // SIGTERM through that folder, so a pid taken by another process since the listing is never signalled.
    // Without one: checks the start time and uid against the process table, opens a pidfd, checks both again
    // for the process the pidfd holds, then sends SIGTERM through it; never by pid alone.
    QuitRequest terminate(const RunningApplication& application) override;

    static quint32 currentUid();

private:
    struct Entries;
    std::shared_ptr<const Entries> entries();

    Options m_options;
    std::mutex m_mutex;
    std::shared_ptr<const Entries> m_entries; // read once, again when an applications folder changed
};

// The running session's: /proc, the user's application folders, the X11 window list when on xcb.
std::shared_ptr<RunningApplications> makeRunningApplications();

} // namespace veldmark
