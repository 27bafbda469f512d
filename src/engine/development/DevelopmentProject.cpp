/*
 * Describes a project folder from its files alone. inspect() lists the regular files at the top
 * level, finds the ecosystems whose manifests are among them, and collects manifests, lock files
 * and declared versions. It then visits dependency folders, reading Python environments and, on
 * request, measuring disk use. declarations() picks a reader by file name, and assignmentValues()
 * does the simple key and value parsing for TOML files and environment configurations alike. A
 * file or folder that fails becomes an issue beside the results, whereas cancellation ends the
 * whole run.
 */
#include "engine/development/DevelopmentProject.h"

#include "engine/core/DevelopmentMetadata.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"
#include "engine/inventory/FileScanner.h"

#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace veldmark {

namespace {

// Avoids a double slash when the folder is "/". The joined path is later compared as text with its
// resolved form, so its spelling matters.
QString child(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Spaces of every kind and tabs: what keys and values of "key = value" lines are trimmed of.
bool isSpaceOrTab(QChar c) {
    return c == u'\t' || c == u' ' || (c.unicode() > 0x7F && c.category() == QChar::Separator_Space);
}

// Returns a view into the same characters, so the text behind it must outlive the result. Text
// made up wholly of stripped characters gives an empty view.
QStringView trimmed(QStringView text, bool (*strip)(QChar)) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && strip(text[start])) {
        ++start;
    }
    while (end > start && strip(text[end - 1])) {
        --end;
    }
    return text.sliced(start, end - start);
}

bool isQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

void sortByScalars(QStringList& texts) {
    std::sort(texts.begin(), texts.end(),
              [](const QString& a, const QString& b) { return TextRules::compareScalars(a, b) < 0; });
}

// Name/value pairs of one file, later ones replacing earlier ones, in the order they are listed.
using Declared = std::map<QString, QString, bool (*)(const QString&, const QString&)>;

// The map holds its comparator as a function pointer, so a Declared built without one would call a
// null pointer at the first comparison. Create them through this function.
Declared declared() {
    return Declared([](const QString& a, const QString& b) { return TextRules::compareScalars(a, b) < 0; });
}

QList<ProjectVersion> versionsOf(const Declared& pairs, const QString& evidence) {
    QList<ProjectVersion> versions;
    for (const auto& [name, value] : pairs) {
        if (!value.isEmpty()) {
            versions.append(ProjectVersion{name, value, evidence});
        }
    }
    return versions;
}

// A JSON member that is an object whose values are all texts.
std::optional<QJsonObject> textObject(const QJsonObject& object, const QString& key) {
    const QJsonValue member = object.value(key);
    if (!member.isObject()) {
        return std::nullopt;
    }
    const QJsonObject inner = member.toObject();
    for (auto it = inner.begin(); it != inner.end(); ++it) {
        // One value of another type rejects the whole object instead of being skipped, so callers
        // can use toString() on each member.
        if (!it.value().isString()) {
            return std::nullopt;
        }
    }
    return inner;
}

const QStringList& versionFiles() {
    static const QStringList names = {
        QStringLiteral(".nvmrc"),        QStringLiteral(".node-version"), QStringLiteral(".python-version"),
        QStringLiteral(".ruby-version"), QStringLiteral(".java-version"), QStringLiteral(".go-version"),
        QStringLiteral(".swift-version"),
    };
    return names;
}

bool isExecutableFile(const QString& path) {
    const QByteArray bytes = FileSystem::encode(path);
    // stat() follows links, and AT_EACCESS tests permission for the effective user and group.
    // Folders often have execute permission as well, hence the regular-file test.
    struct stat st {};
    return ::stat(bytes.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::faccessat(AT_FDCWD, bytes.constData(), X_OK, AT_EACCESS) == 0;
}

// `path` with its links resolved, when that names an executable file.
std::optional<QString> executable(const QString& path) {
    try {
        const QString resolved = FileSystem::realPath(path);
        if (isExecutableFile(resolved)) {
            return resolved;
        }
    } catch (const SystemError&) {
    }
    return std::nullopt;
}

bool isAbsence(const Error& error) {
    if (const auto* file = dynamic_cast<const FileError*>(&error)) {
        return file->code() == FileError::NoSuchFile || file->code() == FileError::ReadNoSuchFile;
    }
    if (const auto* system = dynamic_cast<const SystemError*>(&error)) {
        // ENOTDIR covers a file standing where a folder was expected, such as a plain file named
        // vendor when vendor/bundle is asked for.
        return system->errnum() == ENOENT || system->errnum() == ENOTDIR;
    }
    return false;
}

// The regular files directly in the folder, hidden ones included, by name in code-point order.
QStringList topLevelFiles(const QString& folder) {
    const QStringList found = FileSystem::folderNames(folder, true, O_NOFOLLOW, [](int folderFd, const char* name) {
        struct stat st {};
        return ::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    });
    QList<std::pair<QString, QString>> keyed; // NFC key, name
    keyed.reserve(found.size());
    for (const QString& name : found) {
        // The key is computed once per name, not at each comparison, and only sets the order. The
        // name stays as listed, because it is used later to open the file.
        keyed.append({TextRules::nfc(name), name});
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return TextRules::compareScalarKeys(a.first, b.first) < 0; });
    QStringList names;
    names.reserve(keyed.size());
    for (const auto& [key, name] : keyed) {
        names.append(name);
    }
    return names;
}

struct Inspection {
    QString directory;
    QList<ProjectVersion> environmentVersions;
    QStringList interpreters;
    // Refers to the project's own list, so issues stay in the order met. The project must outlive
    // this object.
    QList<ScanIssue>& issues;

    void issue(const QString& path, const QString& message) { issues.append(ScanIssue{path, message}); }

    // Reads the environment in `folder` (a dependency folder named `name`); false when its configuration
    // could not be read, which ends the folder.
    bool readEnvironment(const QString& folder, const QString& name) {
        const QString configuration = child(folder, QStringLiteral("pyvenv.cfg"));
        const std::optional<struct stat> st = FileSystem::lstat(configuration);
        // A configuration that is missing, or is a link or folder, is passed over, and bin/python
        // is still tried.
        if (st && S_ISREG(st->st_mode)) {
            QString text;
            try {
                text = DevelopmentMetadata::text(configuration);
            } catch (const Error& error) {
                issue(folder, error.message());
                return false;
            }
            const QHash<QString, QString> values = DevelopmentProject::assignmentValues(text);
            // The first key present wins, even with an empty value, so version_info counts only
            // when there is no version entry.
            for (const QString& key : {QStringLiteral("version"), QStringLiteral("version_info")}) {
                if (const auto it = values.constFind(key); it != values.cend()) {
                    environmentVersions.append(ProjectVersion{name + QStringLiteral(" · Python"), *it, configuration});
                    break;
                }
            }
            const QString path = values.value(QStringLiteral("executable"));
            // A relative path would be resolved against this process's working directory, so only
            // absolute ones are taken. A missing key gives empty text and fails here too.
            if (path.startsWith(QLatin1Char('/'))) {
                if (const std::optional<QString> found = executable(path)) {
                    interpreters.append(*found);
                }
            }
        }
        if (const std::optional<QString> found = executable(child(folder, QStringLiteral("bin/python")))) {
            interpreters.append(*found);
        }
        return true;
    }
};

} // namespace

QHash<QString, QString> DevelopmentProject::assignmentValues(const QString& text) {
    QHash<QString, QString> values;
    for (const QStringView line : TextRules::lines(text)) {
        qsizetype start = 0;
        // Leading equals signs are passed over, so "==a=b" is split at index 3 into "a" and "b". A
        // line of equals signs alone is skipped.
        while (start < line.size() && line[start] == u'=') {
            ++start;
        }
        const qsizetype equals = line.indexOf(u'=', start);
        // With nothing after the sign the line is dropped: "key=" adds no entry, while "key= "
        // adds one with an empty value.
        if (equals < 0 || equals + 1 >= line.size()) {
            continue;
        }
        const QStringView key = trimmed(line.sliced(start, equals - start), isSpaceOrTab);
        // Spaces outside the quotes must go first, or the quotes could not be reached. In
        // requires-python = ">=3.9" the split is at index 16, and the later equals sign stays in
        // the value >=3.9. Quotes are stripped from either end without being paired up.
        const QStringView value = trimmed(trimmed(line.sliced(equals + 1), isSpaceOrTab), isQuote);
        values.insert(key.toString(), value.toString());
    }
    return values;
}

QList<ProjectVersion> DevelopmentProject::declarations(const QString& file) {
    const QString name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    Declared pairs = declared();
    if (versionFiles().contains(name)) {
        pairs[name] = DevelopmentMetadata::text(file).trimmed();
    } else if (name == u".tool-versions") {
        const QString text = DevelopmentMetadata::text(file);
        for (const QStringView line : TextRules::lines(text)) {
            const qsizetype hash = line.indexOf(u'#');
            // Text from "#" on is cut first, so a comment line yields too few words. "python
            // 3.12.1 3.11.7" gives python the value "3.12.1 3.11.7".
            const QStringList words = TextRules::splitWhitespace(line.first(hash < 0 ? line.size() : hash).toString());
            if (words.size() >= 2) {
                pairs[words.first()] = words.mid(1).join(QLatin1Char(' '));
            }
        }
    } else if (name == u"package.json") {
        const QJsonObject manifest = DevelopmentMetadata::json(file);
        if (const std::optional<QJsonObject> engines = textObject(manifest, QStringLiteral("engines"))) {
            for (auto it = engines->begin(); it != engines->end(); ++it) {
                pairs[it.key()] = it.value().toString();
            }
        }
        // Read even when engines is absent or rejected. Being set last, it would replace an
        // engines entry of the same name.
        if (const QJsonValue manager = manifest.value(QStringLiteral("packageManager")); manager.isString()) {
            pairs[QStringLiteral("packageManager")] = manager.toString();
        }
    } else if (name == u"global.json") {
        if (const std::optional<QJsonObject> sdk = textObject(DevelopmentMetadata::json(file), QStringLiteral("sdk"))) {
            if (const QJsonValue version = sdk->value(QStringLiteral("version")); version.isString()) {
                pairs[QStringLiteral(".NET SDK")] = version.toString();
            }
        }
    } else if (name == u"pyproject.toml" || name == u"rust-toolchain.toml") {
        const QString key = name == u"pyproject.toml" ? QStringLiteral("requires-python") : QStringLiteral("channel");
        // Tables are not told apart, so the key counts wherever it stands in the file, and its
        // last occurrence is kept.
        const QHash<QString, QString> values = assignmentValues(DevelopmentMetadata::text(file));
        if (const auto it = values.constFind(key); it != values.cend()) {
            pairs[key] = *it;
        }
    } else if (name == u"go.mod") {
        const QString text = DevelopmentMetadata::text(file);
        for (const QStringView line : TextRules::lines(text)) {
            const QStringList words = TextRules::splitWhitespace(line.toString());
            if (words.size() >= 2 && (words.first() == u"go" || words.first() == u"toolchain")) {
                // Only the second word is taken, so "go 1.22 // note" gives 1.22 without the
                // comment.
                pairs[words.first()] = words.at(1);
            }
        }
    } else if (name == u"Package.swift") {
        static const QString prefix = QStringLiteral("// swift-tools-version:");
        const QString text = DevelopmentMetadata::text(file);
        // The marker has to open the file. It holds no line break, so the first line is at least
        // as long as the prefix and sliced() stays in range. "// swift-tools-version: 5.9" gives
        // 5.9.
        if (text.startsWith(prefix)) {
            const QList<QStringView> lines = TextRules::lines(text);
            const QStringView rest = lines.first().sliced(prefix.size());
            pairs[QStringLiteral("Swift 工具版本")] =
                trimmed(rest, [](QChar c) { return c == u' ' || c == u'\t'; }).toString();
        }
    }
    return versionsOf(pairs, file);
}

DevelopmentProject DevelopmentProject::inspect(const QString& folder, bool measureDependencies,
                                               const CancellationToken& token,
                                               const DiskUsageAccumulator::EntryFault& fault) {
    DevelopmentProject project;
    project.directory = FileScanner::canonicalDirectory(folder);
    const QStringList files = topLevelFiles(project.directory);

    for (const DevelopmentLanguage& language : DevelopmentLanguage::supported()) {
        // Only manifests decide; a lock file or version file by itself does not bring in an
        // ecosystem.
        if (std::any_of(files.cbegin(), files.cend(),
                        [&](const QString& name) { return DevelopmentLanguage::matches(name, language.manifests); })) {
            project.languages.append(language);
        }
    }
    for (const QString& name : files) {
        // The pointer to member lets one test serve both lists. Only detected rows are asked, so a
        // go.sum without a go.mod is not listed, and a name that matches two rows is listed once.
        const auto detectedIn = [&](QStringList DevelopmentLanguage::*patterns) {
            return std::any_of(project.languages.cbegin(), project.languages.cend(),
                               [&](const DevelopmentLanguage& l) { return DevelopmentLanguage::matches(name, l.*patterns); });
        };
        if (detectedIn(&DevelopmentLanguage::manifests)) {
            project.manifests.append(child(project.directory, name));
        }
        if (detectedIn(&DevelopmentLanguage::locks)) {
            project.locks.append(child(project.directory, name));
        }
    }
    for (const QString& name : files) {
        // Stands outside the try, so the handler below cannot turn a cancellation into an issue of
        // the file.
        token.throwIfCancelled();
        const QString path = child(project.directory, name);
        try {
            // Each file is offered, whatever was detected, so an .nvmrc counts even without a
            // package.json.
            project.versions.append(declarations(path));
        } catch (const Error& error) {
            project.issues.append(ScanIssue{path, error.message()});
        }
    }

    QStringList folders;
    if (measureDependencies) {
        QSet<QString> seen;
        for (const DevelopmentLanguage& language : std::as_const(project.languages)) {
            for (const QString& name : language.dependencyFolders) {
                // Go and PHP both name vendor; without this test it would be visited and reported
                // twice.
                if (!seen.contains(name)) {
                    seen.insert(name);
                    folders.append(name);
                }
            }
        }
        sortByScalars(folders);
    } else if (std::any_of(project.languages.cbegin(), project.languages.cend(),
                           [](const DevelopmentLanguage& l) { return l.name == u"Python"; })) {
        // Python environments are read even when nothing is measured, since they also supply
        // versions and interpreters. When measuring, the Python row already brings in both
        // folders.
        folders = {QStringLiteral(".venv"), QStringLiteral("venv")};
    }

    Inspection inspection{project.directory, {}, {}, project.issues};
    DiskUsageAccumulator accumulator(fault);
    for (const QString& name : std::as_const(folders)) {
        token.throwIfCancelled();
        const QString path = child(project.directory, name);
        try {
            const struct stat st = FileSystem::lstatOrThrow(path);
            // A folder reached through a linked folder on the way is some other project's.
            if (!S_ISDIR(st.st_mode) || FileSystem::realPath(path) != path) {
                continue;
            }
            // An environment whose configuration cannot be read has already recorded its issue and
            // is not measured either.
            if ((name == u".venv" || name == u"venv") && !inspection.readEnvironment(path, name)) {
                continue;
            }
            if (measureDependencies) {
                const DiskUsage usage = accumulator.scan(path, token);
                project.issues.append(usage.issues);
                project.usage.append(ProjectUsage{path, usage.allocatedBytes, usage.logicalBytes,
                                                  usage.sharedFileCount, !usage.issues.isEmpty()});
            }
        } catch (const Cancelled&) {
            // Rethrown ahead of the general handler, so cancelling abandons the project instead of
            // returning it half filled.
            throw;
        } catch (const Error& error) {
            // The names come from the catalogue, not from a listing, so a folder that is not there
            // is normal and no issue.
            if (!isAbsence(error)) {
                project.issues.append(ScanIssue{path, error.message()});
            }
        }
    }
    project.versions.append(inspection.environmentVersions);
    QStringList interpreters = inspection.interpreters;
    sortByScalars(interpreters);
    // unique() removes only neighbouring duplicates, hence the sort before it. Two environments
    // made from the same Python can resolve to one path.
    interpreters.erase(std::unique(interpreters.begin(), interpreters.end()), interpreters.end());
    project.interpreters = interpreters;
    return project;
}

} // namespace veldmark
