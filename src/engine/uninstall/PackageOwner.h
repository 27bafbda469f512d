// The package manager that installed an application's desktop entry, found from its files alone: a Debian
// package whose file list names the entry, a Flatpak whose export folder holds it, or a Snap whose desktop
// folder does. Nothing here runs a package manager; the command it shows is for the user to run.
// Thread rules: plain value; find() and owns() read the file system and may run on any thread.
#pragma once

#include "engine/core/CancellationToken.h"

#include <QString>
#include <optional>

namespace veldmark {

struct PackageOwner {
    enum class Manager { debian, flatpak, snap };

    // At most this many file lists are read, each at most 4 MiB, and at most kListBytes in all.
    static constexpr int kListCount = 100'000;
    static constexpr qint64 kListSize = 4'194'304;
    static constexpr qint64 kListBytes = 1'073'741'824;
    // AppStream metadata is read up to 1 MiB.
    static constexpr qint64 kMetadataSize = 1'048'576;

    Manager manager = Manager::debian;
    QString name;        // the Debian package, the Flatpak application ID or the snap's (instance) name
    bool user = false;   // a Flatpak of the user's installation rather than the system's
    QString record;      // what proves the ownership: the .list file, the Flatpak's app folder, the snap's folder
    QString componentId; // the AppStream component ID: the metadata's where it has one, else the desktop ID

    // Where the owners are looked for.
    struct Places {
        QString systemRoot = QStringLiteral("/");
        QString home;     // canonical
        QString dataHome; // $XDG_DATA_HOME or <home>/.local/share
    };

    // The owner of the desktop entry at `entry` (canonical holding folder) with desktop ID `desktopId`; nullopt
    // when no package manager's files claim it. Hostile files (links out of their place, names that are no
    // package names, lists that are too large) claim nothing. Throws only Cancelled.
    static std::optional<PackageOwner> find(const QString& entry, const QString& desktopId, const Places& places,
                                            const CancellationToken& token = CancellationToken::none());
    // The record still claims `entry`. Never throws.
    bool owns(const QString& entry, const Places& places) const;

    // "由 Debian 软件包 gnome-calculator 安装", "由 Flatpak（当前用户）安装", "由 Snap 软件包 firefox 安装".
    QString description() const;
    // The command that removes the package, each name quoted so that pasting it runs nothing else.
    QString command() const;
    // "appstream://" + the component ID.
    QString softwareCentreAddress() const;

    // Lower-case letters, digits, "+", "-" and "." starting with a letter or digit, at least two long.
    static bool isDebianName(const QString& text);
    // Dot-separated groups of ASCII letters, digits, "_" and "-", at least two, at most 255 characters.
    static bool isFlatpakId(const QString& text);
    // A snap name (lower-case letters, digits and single inner hyphens, at most 40), optionally "_" + an
    // instance key of lower-case letters and digits.
    static bool isSnapName(const QString& text);
    // `text` as one word of a POSIX shell: unchanged when it holds only harmless characters, else single-quoted.
    static QString shellWord(const QString& text);

    friend bool operator==(const PackageOwner&, const PackageOwner&) = default;
};

} // namespace veldmark
