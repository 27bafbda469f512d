/*
 * Sorts a file into one of three states from its lstat record and cloud facts, and maps each state
 * to and from its label. The path form feeds the record to the rule with empty cloud facts, and
 * the local-presence test adds a link check on top.
 */
#include "engine/inventory/FileAvailability.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

namespace veldmark::FileAvailabilityRules {

QString rawValue(FileAvailability value) {
    switch (value) {
    case FileAvailability::local: return QStringLiteral("原件可用");
    case FileAvailability::cloudOnly: return QStringLiteral("仅云端");
    case FileAvailability::unavailable: return QStringLiteral("无法核实原件");
    }
    return QStringLiteral("无法核实原件");
}

std::optional<FileAvailability> fromRawValue(const QString& text) {
    // Searching through rawValue() keeps both directions in step; a new state must join this list
    // or its label reads back as nullopt.
    for (const FileAvailability value :
         {FileAvailability::local, FileAvailability::cloudOnly, FileAvailability::unavailable}) {
        if (rawValue(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

FileAvailability inspect(const struct stat& st, const CloudValues& values) {
    if ((st.st_mode & S_IFMT) != S_IFREG) {
        return FileAvailability::unavailable;
    }
    if (values.dataless) {
        return FileAvailability::cloudOnly;
    }
    // An empty optional differs from true as well, so unknown counts as not in the cloud.
    if (values.isUbiquitousItem != true) {
        return FileAvailability::local;
    }
    if (!values.downloadingStatus) {
        return FileAvailability::local;
    }
    if (*values.downloadingStatus == CloudValues::DownloadingStatus::notDownloaded) {
        return FileAvailability::cloudOnly;
    }
    return FileAvailability::local;
}

FileAvailability inspect(const QString& path) {
    const auto st = FileSystem::lstat(path);
    if (!st || (st->st_mode & S_IFMT) != S_IFREG) {
        return FileAvailability::unavailable;
    }
    // Linux folders carry no cloud placeholders: the cloud values are always empty here.
    return inspect(*st, CloudValues{});
}

bool presentLocally(const QString& path) {
    if (inspect(path) != FileAvailability::local) {
        return false;
    }
    // lstat leaves only the last component unfollowed. With /a/link pointing to /a/real, /a/link/f
    // resolves to /a/real/f, differs from its standardised path and is refused.
    try {
        return FileSystem::realPath(path) == FileSystem::standardize(path);
    } catch (const Error&) {
        return false;
    }
}

} // namespace veldmark::FileAvailabilityRules
