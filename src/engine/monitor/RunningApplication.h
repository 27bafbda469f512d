// One process of the user's as the running-applications list knows it: its identity, its application and how
// it takes part in the desktop.
// Thread rules: plain value; safe to copy across threads.
#pragma once

#include "engine/core/FileSystem.h"

#include <QString>
#include <QtGlobal>
#include <memory>

namespace veldmark {

struct RunningApplication {
    enum class ActivationPolicy {
        regular,    // owns a window on the desktop
        accessory,  // an application without a window (a tray item, a daemon started from a launcher)
        prohibited, // anything else: a helper, a command, a service
    };

    qint32 processIdentifier = 0;
    quint64 startTime = 0;      // clock ticks after start-up; with the pid, names this process alone
    quint32 uid = 0;            // real and effective uid when it was listed
    qint32 parentProcessIdentifier = 0;
    QString desktopFileId;      // the application's desktop-file ID; empty when none is known
    QString executable;         // the program it runs (links resolved); empty when unreadable
    QString localizedName;      // the desktop entry's localized Name; empty when there is none
    QString icon;               // the desktop entry's Icon: a theme icon name or an absolute path; empty when none
    ActivationPolicy activationPolicy = ActivationPolicy::prohibited;
    // The process's folder of /proc, held open from when the row was read (shared by the row's copies): the
    // checks and the quit request go through it, so they reach this process and never one that took its pid
    // later. Null when the row holds none.
    std::shared_ptr<const FileSystem::UniqueFd> handle;

    // The localized name, else the program's file name, else "进程 " and the pid.
    QString name() const;

    // Every field but the handle, which is how the process is reached, not what it is.
    bool operator==(const RunningApplication& other) const;
};

} // namespace veldmark
