// The plan for removing one inventoried application (a bundle folder or a desktop entry): whether it may be
// touched, its identity, helpers, route and leftovers found by exact name; then the moves to the Trash, each
// after the path and the identity recorded here prove still true, and what remains afterwards.
// Thread rules: the plan is an immutable value that may be handed between threads; every operation blocks on
// the file system and runs on a background task.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/Error.h"
#include "engine/development/DevelopmentInventory.h"
#include "engine/inventory/FileInventory.h"
#include "engine/inventory/FileTrash.h"
#include "engine/uninstall/ApplicationHelperEvidence.h"
#include "engine/uninstall/CodeSigning.h"
#include "engine/uninstall/PackageOwner.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace veldmark {

class ApplicationUninstall {
public:
    // The file identity of a path itself (links not followed).
    struct Identity {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 changedSeconds = 0;
        qint64 changedNanoseconds = 0;
        quint16 kind = 0; // the file-type bits of the mode

        // nullopt when nothing exists at `path`; throws SystemError for every other failure.
        static std::optional<Identity> read(const QString& path);
        static Identity of(const struct stat& status);
        bool isDirectory() const { return S_ISDIR(kind); }
        bool isRegularFile() const { return S_ISREG(kind); }
        bool isSymbolicLink() const { return S_ISLNK(kind); }
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    // One path the plan may act on.
    struct Item {
        QString url;
        QString label;
        Identity identity;
        friend bool operator==(const Item&, const Item&) = default;
    };

    // How the application itself is removed.
    struct Route {
        enum class Kind { vendor, chooseVendor, manual, trash };
        Kind kind = Kind::trash;
        QList<Item> items; // vendor: one; chooseVendor, manual: in path order; trash: none
        // vendor only, for a desktop entry a package manager installed: its owner, whose record is the item.
        std::optional<PackageOwner> package;
        friend bool operator==(const Route&, const Route&) = default;
    };

    struct Residue {
        QList<Item> removable;
        QList<ScanIssue> review;
        friend bool operator==(const Residue&, const Residue&) = default;
    };

    // One attempted move to the Trash. No error: the item was moved and nothing stands at its old path.
    struct Outcome {
        Item item;
        std::optional<QString> destination; // where it lies in the Trash, when known
        std::optional<QString> error;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    class Failure : public Error {
    public:
        enum class Kind { unsupported, changed, untrusted, applicationRemains, vendorRequired, systemInstalled };
        explicit Failure(Kind kind);
        Kind kind() const { return m_kind; }
        static QString text(Kind kind);

    private:
        Kind m_kind;
    };

    // What a plan reads besides the application and the home folder.
    struct Context {
        // The system's folders ("/Library", "/etc", the protected places) lie below `machine.systemRoot`; the
        // XDG folders come from `machine.environment` (absolute values only).
        DevelopmentInventory::Machine machine = DevelopmentInventory::Machine::current();
        std::shared_ptr<const CodeSigning> signing;
        // The running program's own desktop-file ID or bundle identifier; empty reads "local.veldmark.prototype".
        QString ownIdentifier;
    };

    // Plans the removal of the application at `application` (its location) checked against `roots`, or against
    // DevelopmentInventory::applicationDirectories() of `home` when none are given. Throws Failure(unsupported)
    // for every refusal, the file-system and property-list errors unchanged, and Cancelled.
    // Requires: context.signing set.
    static ApplicationUninstall plan(const QString& application, const std::optional<QStringList>& roots,
                                     const QString& home, const Context& context,
                                     const CancellationToken& token = CancellationToken::none());

    const Item& application() const { return m_application; }
    const QString& bundleID() const { return m_bundleID; }
    const Route& route() const { return m_route; }
    const Residue& residue() const { return m_residue; }
    const QString& home() const { return m_home; }
    const QStringList& roots() const { return m_roots; }
    const QStringList& groups() const { return m_groups; }
    const ApplicationHelperEvidence& helpers() const { return m_helpers; }
    // A desktop entry rather than a bundle folder.
    bool isDesktopEntry() const { return m_isDesktopEntry; }
    // A hand-installed entry's program, moved together with the entry: the AppImage or program file its Exec
    // starts, or the folder that holds nothing but that application. Labelled "应用本体".
    const std::optional<Item>& program() const { return m_program; }
    // The names its leftovers are looked for under: the identifier, then the package's own name.
    const QStringList& identifiers() const { return m_identifiers; }

    // Re-checks the application's path, identity and identifier. Throws Failure(changed) or the file system's
    // error.
    void validateApplication() const;
    // Re-checks one item: its holding folder still resolves to the recorded path and its identity is unchanged.
    static void validate(const Item& item);
    // Checks that `item` is a planned vendor uninstaller, still of the application's publisher and unchanged.
    // Throws Failure(untrusted), Failure(changed) or the file system's error.
    void validateVendor(const Item& item) const;

    // Nothing stands at the application's path; throws SystemError for other status errors.
    bool isApplicationRemoved() const;
    // On the trash route only: the application, then its program, moved to `trash` after every check of both.
    // Throws Failure(vendorRequired) (another route, or an uninstaller appeared since), Failure(changed) and
    // the file system's errors; a refused move comes back as its outcome's error.
    QList<Outcome> removeApplication(FileScanner::Trash& trash) const;
    // The leftovers found afresh once the application is gone; none removable while other copies of it may
    // exist. Throws Failure(applicationRemains) while it still stands, and Cancelled.
    Residue remaining(const CancellationToken& token = CancellationToken::none()) const;
    // Moves each of `items` (from remaining()) that is still a removable leftover with the same identity; one
    // outcome per item, in order. Throws remaining()'s errors and Failure(changed) when an item is asked twice.
    QList<Outcome> clean(const QList<Item>& items, FileScanner::Trash& trash,
                         const CancellationToken& token = CancellationToken::none()) const;

    // ---- shared checks
    // The whole string is groups of ASCII letters, digits and "-" joined by single dots, at least two groups.
    static bool isIdentifier(const QString& text);
    // A desktop-file ID that names leftovers: groups of ASCII letters, digits, "_" and "-" joined by single
    // dots, one group allowed ("jishiben"), at most 255 characters, and none of the desktop's shared folders.
    static bool isDesktopId(const QString& text);
    // The property list at `relativePath` below `root`, opened one component at a time without following a
    // link; a regular file of at most 1 MiB whose top level is a dictionary. Throws FileError 259 for a larger
    // file or another top level, the parser's FileError, and the opening errors.
    static QVariantMap readPlist(const QString& root, const QString& relativePath);
    // The CFBundleIdentifier of the bundle folder at `bundle` when it is an identifier; nullopt otherwise.
    // Throws canonicalDirectory's and readPlist's errors.
    static std::optional<QString> bundleID(const QString& bundle);
    // The path is one of the protected places, below the real root or below `systemRoot`.
    static bool isProtected(const QString& path, const QString& systemRoot = QStringLiteral("/"));

    // The plain-text account of an uninstall, one line per fact, joined by line feeds.
    static QString report(const QString& applicationName, const ApplicationUninstall& plan,
                          const std::optional<QString>& vendor, const QList<Item>& absentAfterRemoval,
                          const QList<Outcome>& outcomes, const std::optional<Residue>& residue);

    // Where leftovers are looked for; resolved once when the plan is made. Declared for the benchmark.
    struct Places {
        QString systemRoot;      // as the machine gives it
        QString library;         // <home>/Library
        QString systemLibrary;   // <system root>/Library
        QString dataHome;        // $XDG_DATA_HOME, else <home>/.local/share
        QString configHome;      // $XDG_CONFIG_HOME, else <home>/.config
        QString cacheHome;       // $XDG_CACHE_HOME, else <home>/.cache
        QString flatpakData;     // <home>/.var/app
        QString systemAutostart; // <system root>/etc/xdg/autostart
        QString systemUnits;     // <system root>/etc/systemd/system
        QString systemFlatpak;   // <system root>/var/lib/flatpak/app
        QString snapData;        // <home>/snap
        QStringList applicationDirectories;
    };
    const Places& places() const { return m_places; }

private:
    ApplicationUninstall() = default;

    Route uninstaller(const QString& application) const;
    bool samePublisher(const QString& a, const QString& b) const;
    Residue findResidue(const CancellationToken& token) const;
    QList<ScanIssue> otherInstallations(const CancellationToken& token) const;
    static Outcome moveToTrash(const Item& item, FileScanner::Trash& trash);

    PackageOwner::Places ownerPlaces() const;
    std::optional<Item> findProgram(const CancellationToken& token) const;
    void validateProgram() const;

    Item m_application;
    std::optional<Item> m_program;
    QStringList m_identifiers;
    QString m_bundleID;
    Route m_route;
    Residue m_residue;
    QString m_home;
    QStringList m_roots;
    QStringList m_groups;
    ApplicationHelperEvidence m_helpers;
    bool m_isDesktopEntry = false;
    Places m_places;
    std::shared_ptr<const CodeSigning> m_signing;
};

} // namespace veldmark
