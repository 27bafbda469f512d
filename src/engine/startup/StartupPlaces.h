// Where the startup items of one user are found: the systemd user unit folders and the desktop's autostart
// folders, from the user's home, the environment and a root that stands for "/" (a fixture tree in tests).
// Thread rules: plain value; reads nothing but the environment it holds.
#pragma once

#include "engine/development/DevelopmentInventory.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>

namespace veldmark {

struct StartupPlaces {
    QString home;                    // the user's home as given (StartupInventory resolves it)
    QProcessEnvironment environment; // XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_RUNTIME_DIR are read from here
    QString root = QStringLiteral("/");
    // How long one run of systemctl or crontab may take before its process group is ended (tests shorten it).
    std::chrono::milliseconds timeLimit{5000};

    // The running user's: the home folder, the process environment as it is now and "/".
    static StartupPlaces current();

    // `absolutePath` below the root.
    QString system(const QString& absolutePath) const;
    // $XDG_CONFIG_HOME when absolute, else `home` + "/.config".
    QString configHome(const QString& home) const;

    // The user's unit folder: configHome + "/systemd/user".
    QString userUnits(const QString& home) const;
    // "/etc/systemd/user" and "/usr/lib/systemd/user" below the root.
    QString machineUnits() const;
    QString systemUnits() const;
    // The user's autostart folder: configHome + "/autostart".
    QString userAutostart(const QString& home) const;
    // "autostart" below each absolute part of $XDG_CONFIG_DIRS, in order (the parts as written, like the
    // environment's other paths); without one, "/etc/xdg/autostart" below the root.
    QStringList machineAutostart() const;

    // The same home, root and environment as the installed-tools inventory takes them.
    DevelopmentInventory::Machine machine(const QString& home) const;
};

} // namespace veldmark
