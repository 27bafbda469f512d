// The startup items of the current user: the systemd user units of the user's, the machine's and the system's
// unit folders and the desktop's autostart entries, each with its state for this user, the application it
// belongs to and whether it may be switched here; and the switch of one item for this user only, after a
// fresh re-check and verified by reading again. A unit is switched by `systemctl --user enable|disable`; an
// autostart entry by the user's own copy with Hidden= set. A file of the machine or the system is never written.
// Thread rules: stateless and blocking; run on a background task.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/Error.h"
#include "engine/inventory/FileInventory.h"
#include "engine/startup/BackgroundInventory.h"
#include "engine/startup/StartupPlaces.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace veldmark {

struct StartupInventory {
    struct Item {
        BackgroundInventory::Agent agent; // `loaded` and `pid` always absent here
        // The file lies directly in the user's unit or autostart folder (an autostart entry of the machine that
        // the user overrides is the machine's item).
        bool isUserAgent = false;
        // The state for this user; absent when systemd's list of unit files was not obtained.
        std::optional<bool> enabled;
        bool canChange = false;
        // The application whose program the item starts: its desktop entry or bundle folder, and its name.
        std::optional<QString> application;
        std::optional<QString> applicationName;
        // An autostart entry of the machine: the user's file of the same name that stands in for it.
        std::optional<QString> userOverride;

        const QString& id() const { return agent.configuration; }
        friend bool operator==(const Item&, const Item&) = default;
    };

    // One line of `systemctl --user list-unit-files`: the unit's state word and what it means for the user.
    struct Override {
        bool enabled = false;
        QString state; // "enabled", "disabled", "masked"…
        friend bool operator==(const Override&, const Override&) = default;
    };
    using OverrideMap = QHash<QString, Override>;

    // Why a switch did not happen or cannot be confirmed; the message is the sentence shown.
    class Failure : public Error {
    public:
        enum class Kind { command, changed, output, unverified };
        // `command`: the status and at most kOutputKept characters of what it printed, trimmed.
        static Failure command(int status, const QString& output);
        static Failure changed();
        static Failure output();
        static Failure unverified();
        Kind kind() const { return m_kind; }

    private:
        Failure(Kind kind, QString message) : Error(std::move(message)), m_kind(kind) {}
        Kind m_kind;
    };

    static constexpr qsizetype kOutputKept = 400;

    QList<Item> items;       // units in the agents' order, then autostart entries in theirs
    QList<ScanIssue> issues; // the unit-state problem first (if any), then those of the folders

    // The listing of the user of `places`. Throws what FileScanner::canonicalDirectory throws for the home
    // folder, and Cancelled; every other problem becomes an issue.
    static StartupInventory inspect(const StartupPlaces& places = StartupPlaces::current(),
                                    const CancellationToken& token = CancellationToken::none());

    // Switches `item` (as the caller last saw it) on or off for this user. Throws Failure (changed when the
    // fresh listing differs from `item` or refuses the change, command when systemctl fails, output or
    // unverified when the state read afterwards is not the wanted one), inspect()'s errors, the errors of
    // writing the user's autostart copy, Cancelled (before anything changed) and SystemError when systemctl
    // cannot be started.
    static void setEnabled(bool enabled, const Item& item, const StartupPlaces& places = StartupPlaces::current(),
                           const CancellationToken& token = CancellationToken::none());

    // The outermost application bundle ("X.app" with an identifier) whose Contents hold `program` (links
    // resolved), and its name; nullopt without one.
    struct Application {
        QString path;
        QString name;
    };
    static std::optional<Application> owningBundle(const std::optional<QString>& program);

    // The lines of `systemctl --user list-unit-files --no-legend`: enabled and enabled-runtime are enabled;
    // disabled, masked and masked-runtime disabled; other states are left out. Throws Failure::output for a
    // line of a single field.
    static OverrideMap parseOverrides(const QString& text);
};

} // namespace veldmark
