// Whether a file's data is on this computer, only in the cloud, or cannot be confirmed.
// Thread rules: pure functions; `inspect(path)` blocks for two file-system queries.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <sys/stat.h>

namespace veldmark {

// One byte: records hold it by the million.
enum class FileAvailability : std::uint8_t { local, cloudOnly, unavailable };

namespace FileAvailabilityRules {

// Raw value: the label shown to the user and the stored form.
QString rawValue(FileAvailability value);
// nullopt for any other text (English case names included).
std::optional<FileAvailability> fromRawValue(const QString& text);

// The cloud facts of a file beside its stat record. Linux has no cloud placeholders, so the scanner
// always passes a default value; the rule stays whole for files that do carry them.
struct CloudValues {
    std::optional<bool> isUbiquitousItem;
    enum class DownloadingStatus { notDownloaded, downloaded, current };
    std::optional<DownloadingStatus> downloadingStatus;
    bool dataless = false; // the stat record's dataless flag
};

// The rule over an lstat record and the cloud values; touches nothing.
FileAvailability inspect(const struct stat& st, const CloudValues& values);
// lstat of the path (links not followed), then the rule; every failure is `unavailable`.
FileAvailability inspect(const QString& path);

// Whether the file at `path` may be read as the original: local now, and reached without a symbolic link
// anywhere on the way (its resolved path equals its standardised one). Touches no file content.
bool presentLocally(const QString& path);

} // namespace FileAvailabilityRules
} // namespace veldmark
