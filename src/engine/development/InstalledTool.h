// One installed application, package or toolchain command, as the installed files describe it.
// Thread rules: plain value; resolvedLocation() and isSystemApplication() read the file system.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veldmark {

struct InstalledTool {
    // Raw values are the display texts, in this order.
    enum class Kind { application, homebrew, npm, pipx, runtime };

    QString name;
    Kind kind = Kind::application;
    QString location; // bundle, desktop entry, version folder, package folder, environment folder or command; never resolved
    std::optional<QString> version;
    std::optional<QString> origin;
    QString evidence; // the file or folder that proves the record
    std::optional<QString> language;
    std::optional<QString> packageName;
    std::optional<QString> packagePrefix;
    std::optional<QString> bundleIdentifier; // CFBundleIdentifier, or a desktop entry's desktop-file ID

    friend bool operator==(const InstalledTool&, const InstalledTool&) = default;

    static QString rawValue(Kind kind);
    // The kind whose raw value is exactly `text`.
    static std::optional<Kind> kindFromRawValue(const QString& text);
    static const QList<Kind>& allKinds();

    // The kind's raw value, ":" and the location ("Homebrew:/opt/homebrew/Cellar/node/22.1.0"): the record's identity.
    QString id() const;
    // The location with every link resolved; the location itself when it cannot be resolved.
    QString resolvedLocation() const;
    // For an application: its resolved location lies below "/System/" or "/Library/Apple/System/", or where a
    // package manager installed it ("/usr/", "/var/lib/flatpak/", "/var/lib/snapd/", "/snap/"), each below
    // `systemRoot` (a fixture tree's root in tests). False for every other kind.
    bool isSystemApplication(const QString& systemRoot = QStringLiteral("/")) const;
    // The texts a search runs over: name, language, version, origin, the kind's raw value; for an application
    // then its file name without the extension, the location and the bundle identifier. Absent ones left out.
    QStringList searchFields() const;
};

} // namespace veldmark
