/*
 * Maps a tool's kind to its text and back, and derives the record's identity, resolved path,
 * system check and search texts. The text from rawValue() also goes into id() and searchFields(),
 * so changing one changes identities too. id() uses the location as stored, while the system check
 * compares the resolved one.
 */
#include "engine/development/InstalledTool.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

namespace veldmark {

QString InstalledTool::rawValue(Kind kind) {
    switch (kind) {
    case Kind::application: return QStringLiteral("应用");
    case Kind::homebrew: return QStringLiteral("Homebrew");
    case Kind::npm: return QStringLiteral("npm 全局包");
    case Kind::pipx: return QStringLiteral("pipx");
    case Kind::runtime: return QStringLiteral("工具链");
    }
    return {};
}

std::optional<InstalledTool::Kind> InstalledTool::kindFromRawValue(const QString& text) {
    // A kind absent from allKinds() is not found here, so a new enumerator belongs in that list as
    // well as in rawValue().
    for (const Kind kind : allKinds()) {
        if (rawValue(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

const QList<InstalledTool::Kind>& InstalledTool::allKinds() {
    static const QList<Kind> kinds{Kind::application, Kind::homebrew, Kind::npm, Kind::pipx, Kind::runtime};
    return kinds;
}

QString InstalledTool::id() const {
    return rawValue(kind) + QLatin1Char(':') + location;
}

QString InstalledTool::resolvedLocation() const {
    try {
        return FileSystem::realPath(location);
    } catch (const SystemError&) {
        return location;
    }
}

bool InstalledTool::isSystemApplication(const QString& systemRoot) const {
    if (kind != Kind::application) {
        return false;
    }
    QString root = systemRoot;
    // Each place brings its own leading slash, so "/" must shrink to an empty root, and
    // "/tmp/tree/" gives "/tmp/tree/usr/".
    while (root.endsWith(QLatin1Char('/'))) {
        root.chop(1);
    }
    const QString resolved = resolvedLocation();
    static const char* const places[] = {"/System/", "/Library/Apple/System/", "/usr/", "/var/lib/flatpak/",
                                         "/var/lib/snapd/", "/snap/"};
    for (const char* place : places) {
        // The slash ending each place keeps "/usrlocal/x" from matching "/usr/".
        if (resolved.startsWith(root + QLatin1String(place))) {
            return true;
        }
    }
    return false;
}

QStringList InstalledTool::searchFields() const {
    QStringList fields{name};
    for (const std::optional<QString>& field : {language, version, origin}) {
        if (field) {
            fields.append(*field);
        }
    }
    fields.append(rawValue(kind));
    if (kind == Kind::application) {
        const QString file = location.mid(location.lastIndexOf(QLatin1Char('/')) + 1);
        const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
        // "Foo.app" gives "Foo"; a dot at 0, as in ".tool", or no dot (-1) keeps the whole name.
        fields.append(dot > 0 ? file.left(dot) : file);
        fields.append(location);
        if (bundleIdentifier) {
            fields.append(*bundleIdentifier);
        }
    }
    return fields;
}

} // namespace veldmark
