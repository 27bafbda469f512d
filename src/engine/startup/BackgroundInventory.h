// What runs in the background for the current user, read and never changed: the systemd user units of the
// user's and the machine's unit folders with their load state and main process, and the time expressions of
// the user's crontab. Also the runner through which every reading and switch of startup items calls
// systemctl and crontab, and the reader of unit files and autostart entries.
// Thread rules: stateless and blocking (each child for at most StartupPlaces::timeLimit); run on a background task.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/Date.h"
#include "engine/inventory/FileInventory.h"
#include "engine/startup/StartupPlaces.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace veldmark {

struct BackgroundInventory {
    // One unit file or autostart entry.
    struct Agent {
        enum class Kind { unit, autostart };
        Kind kind = Kind::unit;
        QString label;         // the file name, never empty
        QString configuration; // the file itself
        // The absolute program the file starts: the first word of the first ExecStart= (its prefixes dropped)
        // or of Exec=; absent when there is none or it is not absolute.
        std::optional<QString> program;
        // Whether systemd lists the unit as loaded; absent when the list was not obtained or not asked for.
        std::optional<bool> loaded;
        std::optional<qint64> pid; // the main process, when listed with one
        // An autostart entry's own Hidden=true or X-GNOME-Autostart-enabled=false (false when one of them
        // says the opposite); absent otherwise, and always for units.
        std::optional<bool> disabledByDefault;

        const QString& id() const { return configuration; }
        friend bool operator==(const Agent&, const Agent&) = default;
    };

    // One crontab entry.
    struct Schedule {
        qint64 line = 0;    // 1-based, empty lines counted
        QString expression; // the five time fields joined by single spaces, or the @-keyword
        qint64 id() const { return line; }
        friend bool operator==(const Schedule&, const Schedule&) = default;
    };

    // One folder of agents and what its files are.
    struct Folder {
        QString path;
        Agent::Kind kind = Agent::Kind::unit;
    };

    // One run of systemctl or crontab.
    struct CommandResult {
        int status = 0;    // the exit status; 128 + the signal when one ended it
        QString text;      // standard output (with standard error when merged), invalid UTF-8 replaced
        QString error;     // standard error; empty when merged
        bool complete = true; // false when the time limit or the output cap ended the run
        // Ran to its end with status 0: a run cut short fails whatever its status, since what it printed
        // until then is not the whole answer.
        bool succeeded() const { return complete && status == 0; }
    };

    // Label → main process (absent for a loaded unit without one).
    using ServiceMap = QHash<QString, std::optional<qint64>>;

    static constexpr qint64 kOutputLimit = qint64(4) << 20;
    static constexpr qint64 kFileLimit = 1'048'576;

    Date observedAt;
    QList<Agent> agents;       // by label, then by file path (bytes)
    QList<Schedule> schedules; // in line order
    QList<ScanIssue> issues;   // in the order met

    // The reading for the user of `home` (as given): the units' load state from systemctl, the crontab, then
    // the user's and the machine's unit folders. Every problem becomes an issue. Throws only Cancelled.
    static BackgroundInventory inspect(const QString& home, const StartupPlaces& places = StartupPlaces::current(),
                                       const CancellationToken& token = CancellationToken::none());

    // Runs the program-table entry `program` ("systemctl" or "crontab") with `arguments`, the null device as
    // input and exactly PATH=/usr/bin:/bin and LC_ALL=C (for systemctl also XDG_RUNTIME_DIR of `places` when
    // that is a folder of the user's), for at most `places.timeLimit` and kOutputLimit bytes of output. A failed
    // status is returned, not thrown. Throws SystemError when the program cannot be started.
    static CommandResult readCommand(const QString& program, const QStringList& arguments, bool mergeOutput,
                                     const StartupPlaces& places);

    // The agents of `folders`, read in order: unit files ("service", "socket", "timer", "path") or autostart
    // entries ("desktop"); hidden entries and other names are ignored, a missing folder is silent, a link
    // in a unit folder (a mask or an alias) is skipped. Every other problem with a folder or file (a link
    // in an autostart folder, a pipe, more than kFileLimit bytes, an autostart file without its group) adds an
    // issue and the file is skipped. With `services`, `loaded` and `pid` come from it. Throws only Cancelled.
    static QList<Agent> readAgents(const QList<Folder>& folders, const std::optional<ServiceMap>& services,
                                   QList<ScanIssue>& issues, const CancellationToken& token = CancellationToken::none());

    // The order of agents: by label, then by file path, both as bytes (so by code points).
    static bool ordered(const Agent& a, const Agent& b);

    // The loaded units of `systemctl show --property=Id,LoadState,MainPID` (blocks apart by blank lines; a
    // later block of an Id replaces an earlier one). Never fails.
    static ServiceMap parseServices(const QString& text);
    // The entries of `crontab -l`. Never fails.
    static QList<Schedule> parseSchedules(const QString& text);
    // The absolute program at the start of a command line (quotes honoured), after systemd's prefixes
    // "@-:+!" when `unitPrefixes`; nullopt when it is missing or relative.
    static std::optional<QString> programOf(const QString& commandLine, bool unitPrefixes);
};

} // namespace veldmark
