// What is installed for development, learned from folder listings and metadata files alone: applications
// (desktop entries and bundles), Homebrew formulae and casks, global npm packages, pipx applications and the
// toolchain commands of the language catalogue. Nothing is run and nothing is written.
// Thread rules: stateless and blocking; run on a background task. The results are plain values.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/development/DesktopEntry.h"
#include "engine/development/InstalledTool.h"
#include "engine/development/RuntimeLayout.h"
#include "engine/inventory/FileInventory.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace veldmark {

struct DevelopmentInventory {
    QList<InstalledTool> tools; // unique by id, ordered by name (Finder-like), ties by location
    QList<ScanIssue> issues;    // one per unreadable file or folder, in the order met

    // Where the machine's fixed folders and the user's settings come from: the system's folders lie below
    // `systemRoot` ("/", or a fixture tree), the environment is read from `environment` only.
    struct Machine {
        QString home;                    // the current user's home, for the calls that take no home
        QString systemRoot = QStringLiteral("/");
        QProcessEnvironment environment; // read once per call

        // The running user's: home from the environment, "/" and the process environment as it is now.
        static Machine current();
        // `absolutePath` below the system root.
        QString system(const QString& absolutePath) const;
    };

    // The folders one scan looks in, each list in order.
    struct Roots {
        QStringList applicationRoots;
        QStringList homebrewPrefixes;
        QStringList npmPrefixes;
        QStringList commandDirectories;
        QList<RuntimeLayout> runtimeLayouts;
        QStringList pipxHomes;
        bool reportMissingApplicationRoots = false;
        // The session whose menu decides which desktop entries are shown (TryExec, OnlyShowIn, NotShowIn);
        // without one only Hidden and NoDisplay hide an entry.
        std::optional<DesktopEntry::Session> session;
    };

    // Inventories exactly the given roots. Every problem with a file or folder becomes an issue; a folder that
    // does not exist counts as empty. Throws only Cancelled (checked before each application, Homebrew
    // version, npm package, pipx environment and command candidate).
    static DevelopmentInventory scan(const Roots& roots, const CancellationToken& token = CancellationToken::none());

    // The default application folders: "/Applications", home + "Applications", "/System/Applications",
    // "/System/Library/CoreServices/Applications", then the desktop-entry folders: "applications" below the
    // data home ($XDG_DATA_HOME when absolute, else home + ".local/share") and below each absolute part of
    // $XDG_DATA_DIRS (else /usr/local/share and /usr/share), the Flatpak exports of the user and the system,
    // and the Snap entries. Reads nothing.
    static QStringList applicationDirectories(const QString& home, const Machine& machine = Machine::current());

    // The applications below `roots`, each root walked once (by canonical path), hidden items, links and
    // packages not entered: bundle folders named "*.app" (any case) and desktop entries ("*.desktop" files or
    // links to one), the first entry per desktop-file ID in root order. In walk order, each folder's items
    // by name. A missing root adds an issue only when `reportMissingRoots`; any other problem always adds one.
    // Throws only Cancelled.
    static QStringList applicationBundles(const QStringList& roots, QList<ScanIssue>& issues, bool reportMissingRoots,
                                          const CancellationToken& token = CancellationToken::none());

    // The bundle's InfoPlist.strings of the first of the user's localizations that reads as a property list
    // ("<lang>.lproj" below Contents/Resources: the languages' script and territory forms, then en and Base);
    // empty when there is none. Never throws.
    static QVariantMap localizedInformation(const QString& bundle);

    // The roots scanLocal() inventories for `home` on `machine`; the application roots are the given list
    // (missing ones then reported) or else applicationDirectories(). Throws RuntimeLayout::discover's errors.
    static Roots localRoots(const QString& home, const std::optional<QStringList>& applicationRoots,
                            const Machine& machine = Machine::current(),
                            const CancellationToken& token = CancellationToken::none());

    // Everything installed for the user of `home`. Throws Cancelled and RuntimeLayout::discover's errors.
    static DevelopmentInventory scanLocal(const QString& home,
                                          const std::optional<QStringList>& applicationRoots = std::nullopt,
                                          const CancellationToken& token = CancellationToken::none(),
                                          const Machine& machine = Machine::current());
    // Applications only: below `roots` (missing ones reported) or else the default folders of `machine.home`
    // (missing ones silent). Throws only Cancelled.
    static DevelopmentInventory scanApplications(const std::optional<QStringList>& roots = std::nullopt,
                                                 const CancellationToken& token = CancellationToken::none(),
                                                 const Machine& machine = Machine::current());
};

} // namespace veldmark
