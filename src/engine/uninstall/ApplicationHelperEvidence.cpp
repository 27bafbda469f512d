#include "engine/uninstall/ApplicationHelperEvidence.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/inventory/FileScanner.h"
#include "engine/uninstall/ApplicationUninstall.h"

#include <cerrno>
#include <unistd.h>

namespace veldmark {

namespace {

const QString kArrow = QStringLiteral(" → ");

bool isNoSuchFile(const Error& error) {
    if (const auto* system = dynamic_cast<const SystemError*>(&error)) {
        return system->errnum() == ENOENT;
    }
    if (const auto* file = dynamic_cast<const FileError*>(&error)) {
        return file->code() == FileError::NoSuchFile || file->code() == FileError::ReadNoSuchFile;
    }
    return false;
}

void record(ApplicationHelperEvidence& evidence, const QString& identifier, const QString& place) {
    if (!evidence.sources.contains(identifier)) {
        evidence.sources.insert(identifier, place);
    }
}

void inspectPlist(ApplicationHelperEvidence& evidence, const QString& bundle, const QString& path, const QString& key) {
    const QString full = bundle + QLatin1Char('/') + path;
    QString problem;
    try {
        const QVariant value = ApplicationUninstall::readPlist(bundle, path).value(key);
        if (value.typeId() == QMetaType::QString && ApplicationUninstall::isIdentifier(value.toString())) {
            record(evidence, value.toString(), path + kArrow + key);
            return;
        }
        problem = FileError(FileError::ReadCorruptFile, full).message();
    } catch (const Error& error) {
        problem = error.message();
    }
    evidence.issues.append({full, QStringLiteral("无法读取 Helper 标识 · ") + problem});
}

} // namespace

ApplicationHelperEvidence ApplicationHelperEvidence::inspect(const QString& bundle, const CancellationToken& token) {
    ApplicationHelperEvidence evidence;
    const QVariantMap information = ApplicationUninstall::readPlist(bundle, QStringLiteral("Contents/Info.plist"));
    const QVariant privileged = information.value(QStringLiteral("SMPrivilegedExecutables"));
    if (privileged.typeId() == QMetaType::QVariantMap) {
        const QVariantMap executables = privileged.toMap();
        for (auto it = executables.cbegin(); it != executables.cend(); ++it) {
            if (it.value().typeId() == QMetaType::QString && ApplicationUninstall::isIdentifier(it.key())) {
                record(evidence, it.key(), QStringLiteral("Contents/Info.plist → SMPrivilegedExecutables"));
            }
        }
    }

    static const char* const folders[] = {"Library/LaunchAgents", "Library/LaunchDaemons", "Library/LoginItems",
                                          "Library/LaunchServices", "Helpers", "XPCServices"};
    for (const char* name : folders) {
        token.throwIfCancelled();
        const QString folderName = QLatin1String(name);
        const QString folder = bundle + QStringLiteral("/Contents/") + folderName;
        try {
            if (FileScanner::canonicalDirectory(folder) != folder) {
                throw FileError(FileError::ReadUnsupportedScheme, folder);
            }
            // folderNames lists in byte order, which is path order within one folder.
            for (const QString& entry : FileSystem::folderNames(folder, true)) {
                token.throwIfCancelled();
                const QString relative = QStringLiteral("Contents/") + folderName + QLatin1Char('/') + entry;
                const QString extension = FileSystem::lowerExtension(entry);
                const bool launchd = folderName == QStringLiteral("Library/LaunchAgents") ||
                                     folderName == QStringLiteral("Library/LaunchDaemons");
                if (launchd && extension == QStringLiteral("plist")) {
                    inspectPlist(evidence, bundle, relative, QStringLiteral("Label"));
                } else if (extension == QStringLiteral("app") || extension == QStringLiteral("xpc")) {
                    inspectPlist(evidence, bundle, relative + QStringLiteral("/Contents/Info.plist"),
                                 QStringLiteral("CFBundleIdentifier"));
                } else if (folderName == QStringLiteral("Library/LaunchServices")) {
                    const QString path = bundle + QLatin1Char('/') + relative;
                    const std::optional<struct stat> st = FileSystem::lstat(path);
                    if (st && S_ISREG(st->st_mode) &&
                        ::access(FileSystem::encode(path).constData(), X_OK) == 0 &&
                        ApplicationUninstall::isIdentifier(entry)) {
                        record(evidence, entry, relative);
                    }
                }
            }
        } catch (const Cancelled&) {
            throw;
        } catch (const Error& error) {
            if (!isNoSuchFile(error)) {
                evidence.issues.append({folder, QStringLiteral("无法核对内置 Helper · ") + error.message()});
            }
        }
    }
    return evidence;
}

} // namespace veldmark
