// The processes of /proc as the monitor reads them: each one's identity (pid and start time), parent, owner,
// systemd user unit and program.
// Thread rules: pure functions over the file system; safe on any thread.
#pragma once

#include "engine/core/FileSystem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace veldmark::ProcessTable {

// What /proc/<pid>/stat tells of a process.
struct Stat {
    char state = 'R';       // 'Z' a zombie, 'X' dead
    qint32 parent = 0;      // the parent's pid
    quint64 startTime = 0;  // clock ticks after start-up (field 22): with the pid, names one process for good

    bool ended() const { return state == 'Z' || state == 'X'; }
};

// The owner of a process, from the "Uid:" line of /proc/<pid>/status.
struct Owner {
    quint32 real = 0;
    quint32 effective = 0;
};

// The pids below `procRoot` in ascending order. Throws SystemError when the folder cannot be listed.
QList<qint32> processIds(const QString& procRoot);

// The fields of a stat line ("12 (a name) S 1 …"; the name may hold spaces and parentheses). Throws FileError
// 259 naming `path` when the line is malformed.
Stat parseStat(QByteArrayView text, const QString& path = {});
// `procRoot`/<pid>/stat; nullopt when the process is gone. Throws FileError 259 (too large, malformed),
// SystemError otherwise.
std::optional<Stat> readStat(const QString& procRoot, qint32 pid);
// The real and effective uid of `procRoot`/<pid>/status; nullopt when the process is gone. Throws FileError
// 259 when the file is too large or has no well-formed "Uid:" line, SystemError otherwise.
std::optional<Owner> readOwner(const QString& procRoot, qint32 pid);

// `procRoot`/<pid> held open: a folder of /proc stays the one process's for good (its files are gone once
// it ended, whoever takes the pid later), and the kernel takes it as a pidfd. Invalid when it cannot be opened.
FileSystem::UniqueFd openProcess(const QString& procRoot, qint32 pid);
// readStat() and readOwner() through the process folder `process` held open by openProcess(procRoot, pid).
std::optional<Stat> readStat(const FileSystem::UniqueFd& process, const QString& procRoot, qint32 pid);
std::optional<Owner> readOwner(const FileSystem::UniqueFd& process, const QString& procRoot, qint32 pid);

// The desktop-file ID of the systemd user unit a process runs in, from its /proc/<pid>/cgroup text: the
// innermost unit "app-[<launcher>-]<ID>-<random>.scope" or "app-[<launcher>-]<ID>[@<random>].service", with
// systemd's "\xNN" escapes undone; empty when the process runs in no such unit.
QString unitApplicationId(QByteArrayView cgroupText);
// The same from `procRoot`/<pid>/cgroup; empty when it is gone or cannot be read.
QString readUnitApplicationId(const QString& procRoot, qint32 pid);

// The program `procRoot`/<pid>/exe leads to, " (deleted)" dropped for a program replaced while it runs;
// empty when it cannot be read (a kernel thread, another user's process).
QString readExecutable(const QString& procRoot, qint32 pid);

} // namespace veldmark::ProcessTable
