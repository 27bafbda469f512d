// A machine made of files for the machine-care tests: a system root and a home folder below one temporary
// folder, an environment of its own, and builders for what package managers and desktops leave behind
// (desktop entries, bundles, Homebrew, npm, pipx, version managers, commands). The host is never read.
// Commands are shell scripts that leave a marker when run, so a test can prove nothing was started.
#pragma once

#include "engine/development/DevelopmentInventory.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

namespace veldmark::test {

class FixtureMachine {
public:
    // Creates the system root ("<tmp>/system") and the home folder ("<tmp>/home"), both canonical.
    FixtureMachine();

    const QString& systemRoot() const { return m_systemRoot; }
    // `absolutePath` below the system root ("/usr/share" gives "<tmp>/system/usr/share").
    QString system(const QString& absolutePath) const;
    // `relative` below the home folder; the home folder itself when empty.
    QString home(const QString& relative = {}) const;

    // The environment the engine sees: empty to begin with (no PATH, no XDG variables).
    QProcessEnvironment environment;
    // The home, the system root and the environment as the inventory takes them.
    DevelopmentInventory::Machine machine() const;

    // ---- files
    // Writes `data` at `path` (parents created); returns `path`.
    QString file(const QString& path, const QByteArray& data = {}) const;
    QString folder(const QString& path) const;
    // A symbolic link at `at` pointing to `target` (parents created); returns `at`.
    QString link(const QString& target, const QString& at) const;
    // A named pipe at `path`; returns `path`.
    QString fifo(const QString& path) const;

    // ---- applications
    // The text of an application's desktop entry: the group, Type=Application, Name and Exec, then `lines`.
    static QByteArray desktopEntryText(const QString& name, const QStringList& lines = {});
    // Writes a desktop entry at `path`; returns `path`.
    QString desktopEntry(const QString& path, const QByteArray& text) const;
    // The XML or binary property list of `values` (text, integers, reals, Booleans, data, lists, maps).
    static QByteArray propertyList(const QVariantMap& values, bool binary = false);
    // A bundle folder `folder`/`fileName` with Contents/Info.plist of `information`, and one
    // Contents/Resources/<key>.lproj/InfoPlist.strings (binary) per entry of `localized`; returns the bundle.
    QString bundle(const QString& folder, const QString& fileName, const QVariantMap& information,
                   bool binary = false, const QHash<QString, QVariantMap>& localized = {}) const;

    // ---- what Linux package managers leave behind
    // The file list <system>/var/lib/dpkg/info/`package`.list naming `paths` (absolute on the machine), one a
    // line as dpkg writes it; returns the list.
    QString debianPackage(const QString& package, const QStringList& paths) const;
    // A Flatpak `id` deployed in the installation folder `installation` (for example <home>/.local/share/flatpak)
    // with its entry `text` exported as a link the way Flatpak makes it, and AppStream metadata naming
    // `componentId` when one is given; returns the export entry.
    QString flatpak(const QString& installation, const QString& id, const QByteArray& text,
                    const QString& componentId = {}) const;
    // The snap `name` (its folder below <system>/snap) and its entry <system>/var/lib/snapd/desktop/applications/
    // `name`_`app`.desktop; returns the entry.
    QString snap(const QString& name, const QString& app, const QByteArray& text) const;
    // The text of a desktop entry that starts `program`.
    static QByteArray entryStarting(const QString& name, const QString& program);

    // ---- commands
    // An executable script `folder`/`name` (mode 0755, or 0644 when not `executable`) that leaves a marker
    // when run; returns its path.
    QString command(const QString& folder, const QString& name, bool executable = true) const;
    // The commands that ran (their markers), sorted; empty when none did.
    QStringList commandsRun() const;

    // ---- package managers
    // A formula version: `prefix`/Cellar/`name`/`version` with INSTALL_RECEIPT.json and bin/`commands`;
    // returns the version folder.
    QString formula(const QString& prefix, const QString& name, const QString& version,
                    const QStringList& commands = {}) const;
    // A cask version: `prefix`/Caskroom/`name`/`version` and its .metadata/`version` entry; returns the version folder.
    QString cask(const QString& prefix, const QString& name, const QString& version) const;
    // `prefix`/lib/node_modules/`name` (a scope folder for "@scope/name") with package.json `manifest`;
    // returns the package folder.
    QString npmPackage(const QString& prefix, const QString& name, const QJsonObject& manifest) const;
    // `pipxHome`/venvs/`name` with pipx_metadata.json `metadata`; returns the environment folder.
    QString pipxEnvironment(const QString& pipxHome, const QString& name, const QJsonObject& metadata) const;
    // The pipx metadata of a package with its version.
    static QJsonObject pipxMetadata(const QString& package, const QString& version);
    // A version folder `versions`/`version` with `subpath` ("bin", "installation/bin") holding `commands`;
    // returns the version folder.
    QString runtimeVersion(const QString& versions, const QString& version, const QStringList& commands = {},
                           const QString& subpath = QStringLiteral("bin")) const;

private:
    QTemporaryDir m_dir;
    QString m_root;
    QString m_systemRoot;
    QString m_home;
    QString m_markers;
};

} // namespace veldmark::test
