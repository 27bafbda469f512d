// Small file-system helpers over POSIX: realpath, lstat, descriptor chains that never follow links.
// Thread rules: pure functions over the file system; safe on any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace veldmark::FileSystem {

// A file descriptor closed on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();

private:
    int m_fd = -1;
};

// Names are bytes; they need not be UTF-8. Each byte that is not part of valid UTF-8 decodes to the lone
// surrogate U+DC80+byte and encodes back to that byte, so every name survives the round trip.
QByteArray encode(const QString& path); // the file-system bytes of a path
QString decode(QByteArrayView bytes);
// A decoded name for people: every kept byte shows as U+FFFD.
QString displayText(const QString& path);

// realpath(3); throws SystemError with errno.
QString realPath(const QString& path);
// lstat(2): nullopt on failure (errno left set).
std::optional<struct stat> lstat(const QString& path);
// lstat that throws SystemError.
struct stat lstatOrThrow(const QString& path);

// Change time of a stat record as seconds since 1970 (with nanoseconds).
double changeTime(const struct stat& st);
double modificationTime(const struct stat& st);

// The part of `path` before its last "/"; "" when there is none.
QString parentPath(const QString& path);
// The extension of a path's last component, without the dot, letter case kept; empty when the name has no dot
// after its first character.
QString extension(const QString& path);
// extension() in lower case.
QString lowerExtension(const QString& path);

// Components of an absolute path, with empty parts dropped ("/a//b/" gives a, b).
QStringList components(const QString& path);
// Joins components below "/".
QString joinAbsolute(const QStringList& components);
// "." and ".." removed lexically, duplicate slashes folded; the result is absolute when `path` is.
QString standardize(const QString& path);

// Opens a directory relative to `dirFd` (AT_FDCWD for absolute paths) with O_DIRECTORY|O_NOFOLLOW|O_CLOEXEC.
// Throws SystemError (ELOOP/ENOTDIR when a link or a non-folder stands there).
UniqueFd openDirectoryAt(int dirFd, const QString& name);
// Walks `relativeComponents` below the open `rootFd`, one component at a time, never following a link.
UniqueFd openDirectoryChain(int rootFd, const QStringList& relativeComponents);
// Opens `absolutePath` as a directory from "/" one component at a time, never following a link.
UniqueFd openDirectoryNoFollow(const QString& absolutePath);

// Whether to keep the entry `name` of the open folder `folderFd` (for a status read from the folder itself).
using EntryFilter = std::function<bool(int folderFd, const char* name)>;
// The names in the folder at `path` in byte order (so every run lists alike), "." and ".." left out, and
// hidden names (a leading ".") unless `withHidden`, and those `keep` refuses. `extraFlags` join the open
// (O_NOFOLLOW refuses a link). Throws SystemError with errno when the folder cannot be opened or read.
QStringList folderNames(const QString& path, bool withHidden = false, int extraFlags = 0,
                        const EntryFilter& keep = {});

// The whole content of a file; nullopt when it does not exist. Throws SystemError for every other failure.
std::optional<QByteArray> readFile(const QString& path);
// The whole content of a regular file of at most `limit` bytes, opened without waiting. Throws FileError 260
// when it does not exist, FileError 256 when it is not a regular file (a pipe or device is never read),
// FileError 263 when it holds more than `limit` bytes (reading stops within 64 KiB past the limit, so a
// file that grows or reads on is never read to its end), SystemError otherwise.
QByteArray readRegularFile(const QString& path, qint64 limit);

// Reads `fd` to its end. With a limit, throws FileError 263 as soon as more than `limit` bytes have come.
// Retries interrupted reads; throws SystemError naming `path` for other failures.
QByteArray readAll(int fd, const QString& path, std::optional<qint64> limit = std::nullopt);

// readRegularFile() for a record file of our own, which is never reached through a link: FileError 256 for a
// link as for any other item that is not a regular file, FileError 257 for one another user owns or that
// group or others may write to (anyone else could have put its words there).
QByteArray readBoundedRegularFile(const QString& path, qint64 limit);

// Writes all of `data` to `fd`, retrying short and interrupted writes. Throws SystemError naming `path`.
void writeAll(int fd, const QByteArray& data, const QString& path);

// The folder for temporary files: TMPDIR when it names an existing folder, else "/tmp". Never empty, so a
// temporary path made from it is never one below "/".
QString temporaryFolder();

// The program's own data folder: the user's data location + "/Veldmark" (not created here).
QString applicationDataFolder();

// Writes `data` atomically: a hidden sibling ".veldmark-….tmp" created exclusively with `mode`, written,
// synced, renamed into place, the folder synced. The temporary is removed on any failure before the rename;
// a folder that cannot be synced fails the write too. Throws SystemError.
void writeAtomically(const QString& path, const QByteArray& data, mode_t mode = 0644);
// Creates a folder and its parents; the last component gets `mode` (an existing one is tightened to it).
void makeDirectory(const QString& path, mode_t mode);
// The program's private folder: created 0700 with its parents, or an existing folder of the user's tightened
// to 0700. A link stands for a place the user chose: it is taken only when it leads to a folder of the
// user's own that nobody else may write into, and then left as it is. Throws Error (a folder of someone else,
// or a link to one others may write into) or SystemError.
void makePrivateFolder(const QString& path);
// Creates every missing folder of `path` with `mode`, the top one first; folders that exist stay as they are.
void makeMissingDirectories(const QString& path, mode_t mode);

} // namespace veldmark::FileSystem
