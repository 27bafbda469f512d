#include "platform/FreedesktopTrash.h"

#include "engine/core/FileSystem.h"
#include "platform/FolderBookmark.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace veldmark {

namespace {

using FileSystem::UniqueFd;

// Opens (creating when missing, 0700) the sub-folder `name` of the held folder `parent`.
UniqueFd openSubfolder(int parent, const QString& name) {
    if (::mkdirat(parent, FileSystem::encode(name).constData(), 0700) != 0 && errno != EEXIST) {
        throwErrno(errno, name);
    }
    return FileSystem::openDirectoryAt(parent, name);
}

// "a.txt", "a.2.txt", "a.3.txt", …
QString numberedName(const QString& name, int number) {
    if (number == 1) {
        return name;
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) {
        return name + QLatin1Char('.') + QString::number(number);
    }
    return name.left(dot) + QLatin1Char('.') + QString::number(number) + name.mid(dot);
}

// The name in the Trash for the `number`th try: the file's own name, numbered after the first try, and cut
// short where "<name>.trashinfo" would pass the longest name a folder holds. A short extension stays; the
// original name is kept whole in the .trashinfo's Path.
QString trashName(const QString& name, int number) {
    constexpr qsizetype kInfoSuffix = 10; // ".trashinfo"
    const QString numbered = numberedName(name, number);
    if (FileSystem::encode(numbered).size() + kInfoSuffix <= NAME_MAX) {
        return numbered;
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 ? name.mid(dot) : QString();
    if (FileSystem::encode(extension).size() > 16) {
        extension.clear();
    }
    const QByteArray stem = FileSystem::encode(extension.isEmpty() ? name : name.left(dot));
    const QByteArray suffix = number == 1 ? QByteArray() : '.' + QByteArray::number(number);
    qsizetype room = NAME_MAX - kInfoSuffix - FileSystem::encode(extension).size() - suffix.size();
    // Never split a character: back off to the start of the one the cut falls into.
    while (room > 0 && (static_cast<unsigned char>(stem.at(room)) & 0xC0) == 0x80) {
        --room;
    }
    return FileSystem::decode(stem.left(room) + suffix) + extension;
}

bool writeAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t wrote = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += wrote;
    }
    return ::fsync(fd) == 0;
}

int renameNoReplace(int fromDir, const QByteArray& from, int toDir, const QByteArray& to) {
    if (::renameat2(fromDir, from.constData(), toDir, to.constData(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL) {
        return errno;
    }
    // A file system without the no-replace flag: the name was free a moment ago in a folder only we write.
    struct stat st {};
    if (::fstatat(toDir, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return ::renameat(fromDir, from.constData(), toDir, to.constData()) == 0 ? 0 : errno;
}

struct TrashPlace {
    QString folder;     // the trash folder holding files/ and info/
    QString pathPrefix; // stripped from the original path in the .trashinfo ("" keeps it absolute)
};

TrashPlace placeFor(const QString& dataHome, const FileScanner::HeldFile& file) {
    const QString home = dataHome + QStringLiteral("/Trash");
    if (!FileSystem::lstat(home)) {
        FileSystem::makeDirectory(home, 0700);
    }
    // The home trash may be a link to another place; what counts is the file system it leads to.
    const QString realHome = FileSystem::realPath(home);
    struct stat homeStatus {};
    if (::stat(FileSystem::encode(realHome).constData(), &homeStatus) != 0) {
        throwErrno(errno, realHome);
    }
    if (homeStatus.st_dev == file.status.st_dev) {
        return {realHome, QString()};
    }
    const std::optional<MountPoint> mount = MountTable::read().containing(file.path);
    if (!mount || mount->device != file.status.st_dev) {
        throw TrashUnavailableError(file.path);
    }
    const QString top = mount->mountPoint;
    const QString prefix = top == QStringLiteral("/") ? top : top + QLatin1Char('/');
    const QString uid = QString::number(::getuid());
    // A shared trash at the top comes first: a real folder with the sticky bit, one folder in it per user.
    const QString shared = (top == QStringLiteral("/") ? QString() : top) + QStringLiteral("/.Trash");
    struct stat sharedStatus {};
    if (::lstat(FileSystem::encode(shared).constData(), &sharedStatus) == 0 && S_ISDIR(sharedStatus.st_mode) &&
        (sharedStatus.st_mode & S_ISVTX) != 0) {
        const QString own = shared + QLatin1Char('/') + uid;
        const QByteArray ownBytes = FileSystem::encode(own);
        struct stat st {};
        if (::mkdir(ownBytes.constData(), 0700) == 0 ||
            (errno == EEXIST && ::lstat(ownBytes.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
             st.st_uid == ::getuid() && (st.st_mode & 0077) == 0)) {
            return {own, prefix};
        }
        // A folder of ours that is not fit for us there: the per-user trash beside it still is.
    }
    const QString folder = (top == QStringLiteral("/") ? QString() : top) + QStringLiteral("/.Trash-") + uid;
    const QByteArray bytes = FileSystem::encode(folder);
    if (::mkdir(bytes.constData(), 0700) != 0) {
        struct stat st {};
        // Only a folder of our own, not a link and closed to others, may take our files.
        if (errno != EEXIST || ::lstat(bytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
            throw TrashUnavailableError(file.path);
        }
    }
    return {folder, prefix};
}

} // namespace

TrashUnavailableError::TrashUnavailableError(const QString& path)
    : Error(QStringLiteral("无法将“%1”移到回收站：它所在的磁盘上没有可用的回收站。")
                .arg(FileSystem::displayText(QFileInfo(path).fileName()))) {}

FreedesktopTrash::FreedesktopTrash(QString dataHome) : m_dataHome(std::move(dataHome)) {}

QString FreedesktopTrash::defaultDataHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

std::optional<QString> FreedesktopTrash::trashItem(const FileScanner::HeldFile& file) {
    const TrashPlace place = placeFor(m_dataHome, file);
    const UniqueFd trash = FileSystem::openDirectoryNoFollow(place.folder);
    const UniqueFd files = openSubfolder(trash.get(), QStringLiteral("files"));
    const UniqueFd info = openSubfolder(trash.get(), QStringLiteral("info"));

    const QString recorded = place.pathPrefix.isEmpty() ? file.path : file.path.mid(place.pathPrefix.size());
    const QByteArray contents =
        QByteArrayLiteral("[Trash Info]\nPath=") + FileSystem::encode(recorded).toPercentEncoding("/") +
        QByteArrayLiteral("\nDeletionDate=") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
        QByteArrayLiteral("\n");
    const QByteArray source = FileSystem::encode(file.name);

    for (int number = 1; number < 100000; ++number) {
        const QString name = trashName(file.name, number);
        const QByteArray target = FileSystem::encode(name);
        const QByteArray infoName = target + QByteArrayLiteral(".trashinfo");
        // The exclusive .trashinfo claims the name; a name already taken moves on to the next number.
        const int fd = ::openat(info.get(), infoName.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            throwErrno(errno, place.folder + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
        }
        const bool written = writeAll(fd, contents);
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlinkat(info.get(), infoName.constData(), 0);
            throwErrno(writeError, file.path);
        }
        const int moved = renameNoReplace(file.parent.get(), source, files.get(), target);
        if (moved == 0) {
            // Between the check and the rename another file may have taken the checked one's name; what was
            // moved must be the file that was checked. Anything else goes back where it was, untouched.
            struct stat st {};
            if (::fstatat(files.get(), target.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                st.st_dev != file.status.st_dev || st.st_ino != file.status.st_ino) {
                if (renameNoReplace(files.get(), target, file.parent.get(), source) == 0) {
                    ::unlinkat(info.get(), infoName.constData(), 0);
                }
                throw FileScanner::TrashError(FileScanner::TrashError::Kind::fileChanged);
            }
            ::fsync(files.get());
            return place.folder + QStringLiteral("/files/") + name;
        }
        ::unlinkat(info.get(), infoName.constData(), 0);
        if (moved == EEXIST) {
            continue;
        }
        if (moved == EXDEV) {
            throw TrashUnavailableError(file.path);
        }
        throwErrno(moved, file.path);
    }
    throwErrno(EEXIST, file.path);
}

} // namespace veldmark
