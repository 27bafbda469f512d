#include "engine/history/OperationJournal.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/FolderLock.h"
#include "engine/core/Json.h"
#include "engine/core/Parallel.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <numeric>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace veldmark {
namespace {

using FileSystem::UniqueFd;

const QString kExclusiveRenameRefused = QStringLiteral("此磁盘不支持不替换已有项目的重命名，记录未写入。");

// The journal folder held open once it proved a private folder of the user; nullopt when nothing is there.
std::optional<UniqueFd> openFolder(JournalSystem& system, const QString& directory) {
    const QByteArray path = FileSystem::encode(directory);
    UniqueFd folder(system.openDirectory(AT_FDCWD, path));
    if (!folder.valid()) {
        const int error = errno;
        if (error == ENOENT) {
            return std::nullopt;
        }
        // A link or a file in the folder's place is refused as a folder of someone else would be.
        struct stat status {};
        if ((error == ELOOP || error == ENOTDIR) && system.nameStatus(AT_FDCWD, path, &status) == 0 &&
            !S_ISDIR(status.st_mode)) {
            throw FileError(FileError::ReadNoPermission, directory);
        }
        throwErrno(error, directory);
    }
    struct stat status {};
    if (system.fileStatus(folder.get(), &status) != 0) {
        throwErrno(errno, directory);
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
        throw FileError(FileError::ReadNoPermission, directory);
    }
    return folder;
}

// Makes the missing journal folder (0700) and syncs its parent, so the folder outlives a crash with the
// record that follows.
void makeFolder(JournalSystem& system, const QString& directory) {
    const QString parent = FileSystem::parentPath(directory);
    FileSystem::makeMissingDirectories(parent, 0700);
    // The parent may be reached through a link of the user's (a data folder on another disk).
    const UniqueFd parentFolder(
        ::open(FileSystem::encode(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFolder.valid()) {
        throwErrno(errno, parent);
    }
    const QByteArray name = FileSystem::encode(directory.mid(parent.size() + 1));
    if (system.makeDirectory(parentFolder.get(), name, 0700) != 0) {
        if (errno != EEXIST) {
            throwErrno(errno, directory);
        }
    } else if (system.sync(parentFolder.get()) != 0) {
        throwErrno(errno, parent);
    }
}

void writeAll(JournalSystem& system, int fd, const QByteArray& data, const QString& path) {
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n =
            system.write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0) {
            throwErrno(errno, path);
        }
        if (n == 0) {
            throwErrno(EIO, path);
        }
        written += n;
    }
}

// Reads the open record whose status gave `size` (at most `kRecordLimit`) into `data`; false with errno set
// when a read fails. Records are replaced whole, never written in place, so what the status counted is the
// record.
bool readRecord(JournalSystem& system, int fd, qint64 size, QByteArray& data) {
    data.resize(static_cast<qsizetype>(size));
    qsizetype total = 0;
    while (total < data.size()) {
        const ssize_t n =
            system.readAt(fd, data.data() + total, static_cast<size_t>(data.size() - total), total);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        total += n;
    }
    data.truncate(total);
    return true;
}

// Below this many records one thread is quicker than starting others.
constexpr qsizetype kSharedFrom = 256;
// Threads take the records this many at a time.
constexpr std::size_t kChunk = 64;

// A save that crashed left its temporary (".<ID>") beside the records. Saves run one at a time in the process
// and name their record before they return, so a temporary that changed before `record`, the record just
// saved, is from no save still under way, and goes. Nothing here fails the save that called it.
void removeCrashTemporaries(JournalSystem& system, int folder, const QByteArray& record) {
    struct stat newest {};
    QList<QByteArray> names;
    if (system.nameStatus(folder, record, &newest) != 0 || system.listNames(folder, names) != 0) {
        return;
    }
    for (const QByteArray& name : std::as_const(names)) {
        struct stat status {};
        if (name.size() == 37 && name.startsWith('.') && !QUuid::fromString(QLatin1StringView(name.mid(1))).isNull() &&
            system.nameStatus(folder, name, &status) == 0 && S_ISREG(status.st_mode) &&
            (status.st_ctim.tv_sec < newest.st_ctim.tv_sec ||
             (status.st_ctim.tv_sec == newest.st_ctim.tv_sec && status.st_ctim.tv_nsec < newest.st_ctim.tv_nsec))) {
            system.unlink(folder, name);
        }
    }
}

QString title(const ManagedVariableEdit& edit) {
    return (edit.isAlias ? QStringLiteral("别名 · ") : QStringLiteral("环境变量 · ")) + edit.name;
}

} // namespace

OperationJournal::OperationJournal(QString directory, JournalSystem& system)
    : m_directory(FileSystem::standardize(QFileInfo(directory).absoluteFilePath())), m_system(&system) {}

OperationJournal OperationJournal::standard() {
    return OperationJournal(FileSystem::applicationDataFolder() + QStringLiteral("/.operation-history"));
}

OperationJournal::Record OperationJournal::remember(const ManagedVariableEdit& edit) const {
    Record record{QUuid::createUuid(), Date::now(), edit.file, title(edit), edit, std::nullopt, std::nullopt};
    save(record);
    return record;
}

OperationJournal::Record OperationJournal::remember(const DependencyStaging& staging) const {
    const std::optional<QString> identityText = identity(staging.source());
    if (!identityText) {
        throw FileError(FileError::NoSuchFile, staging.source());
    }
    Record record{QUuid::createUuid(), Date::now(),
                  staging.source(),    QStringLiteral("暂存依赖 · ") + staging.folder(),
                  std::nullopt,        staging.folder(),
                  identityText};
    save(record);
    return record;
}

void OperationJournal::save(const Record& record) const {
    // One save at a time in the process: no temporary of a save under way is taken for a crash's.
    const FolderLock::Lock held = FolderLock::hold(m_directory);
    std::optional<UniqueFd> folder = openFolder(*m_system, m_directory);
    if (!folder) {
        makeFolder(*m_system, m_directory);
        folder = openFolder(*m_system, m_directory);
        if (!folder) {
            throw FileError(FileError::WriteNoPermission, m_directory);
        }
    }
    const int folderFd = folder->get();
    const QString id = Json::uuidText(record.id);
    const QByteArray temporary = QByteArrayLiteral(".") + id.toLatin1();
    const QByteArray final = id.toLatin1() + QByteArrayLiteral(".json");
    const QString finalPath = m_directory + QLatin1Char('/') + QString::fromLatin1(final);
    int fd = m_system->createFile(folderFd, temporary, 0600);
    if (fd < 0) {
        throwErrno(errno, finalPath);
    }
    try {
        writeAll(*m_system, fd, Json::compact(toJson(record)), finalPath);
        if (m_system->sync(fd) != 0) {
            throwErrno(errno, finalPath);
        }
        const int closing = fd;
        fd = -1;
        if (m_system->close(closing) != 0) {
            throwErrno(errno, finalPath);
        }
        if (m_system->renameExclusive(folderFd, temporary, final) != 0) {
            if (errno == EINVAL) {
                throw Error(kExclusiveRenameRefused);
            }
            throwErrno(errno, finalPath);
        }
    } catch (...) {
        if (fd >= 0) {
            m_system->close(fd);
        }
        m_system->unlink(folderFd, temporary);
        throw;
    }
    // Until the folder is synced the record's name may not survive a crash, and the caller may not change
    // anything before it would.
    if (m_system->sync(folderFd) != 0) {
        const int error = errno;
        m_system->unlink(folderFd, final);
        throwErrno(error, finalPath);
    }
    removeCrashTemporaries(*m_system, folderFd, final);
}

QList<OperationJournal::Record> OperationJournal::records() const {
    const std::optional<UniqueFd> folder = openFolder(*m_system, m_directory);
    if (!folder) {
        return {};
    }
    QList<QByteArray> names;
    if (m_system->listNames(folder->get(), names) != 0) {
        throwErrno(errno, m_directory);
    }
    std::sort(names.begin(), names.end());
    // Temporaries (".<ID>") and other names are not records.
    const auto notRecord = [](const QByteArray& name) { return !name.endsWith(".json") || name == ".json"; };
    names.erase(std::remove_if(names.begin(), names.end(), notRecord), names.end());
    // Paths are made only for an error: most listings have none, and a journal holds thousands of records.
    const auto pathOf = [&](const QByteArray& name) {
        return m_directory + QLatin1Char('/') + FileSystem::decode(name);
    };
    const auto readOne = [&](const QByteArray& name) {
        const UniqueFd file(m_system->openFile(folder->get(), name));
        if (!file.valid()) {
            throwErrno(errno, pathOf(name));
        }
        struct stat status {};
        if (m_system->fileStatus(file.get(), &status) != 0) {
            throwErrno(errno, pathOf(name));
        }
        if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0 ||
            status.st_size > kRecordLimit) {
            throw FileError(FileError::ReadNoPermission, pathOf(name));
        }
        QByteArray data;
        if (!readRecord(*m_system, file.get(), status.st_size, data)) {
            throwErrno(errno, pathOf(name));
        }
        return operationRecordFromJson(Json::parseObject(data));
    };
    // The records are read and decoded in runs of names shared out over a few threads. The first failure in
    // name order is the one thrown, as a reading one by one would: a record that cannot be read or does not
    // decode ends the reading of those after it, and every one before it is read.
    std::vector<std::optional<Record>> decoded(std::size_t(names.size()));
    Parallel::FirstFailure failure;
    const auto readRun = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end && !failure.isBefore(i); ++i) {
            try {
                decoded[i] = readOne(names[qsizetype(i)]);
            } catch (...) {
                failure.note(i, std::current_exception());
                return;
            }
        }
    };
    const unsigned threads = names.size() >= kSharedFrom ? Parallel::threadCount(decoded.size(), 4) : 1;
    Parallel::inChunks(decoded.size(), threads, kChunk, readRun);
    failure.rethrow();
    // Newest first; equal dates keep name order. Sorting positions moves each record once.
    std::vector<std::size_t> order(decoded.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return decoded[a]->date > decoded[b]->date; });
    QList<Record> result;
    result.reserve(names.size());
    for (const std::size_t index : order) {
        result.append(std::move(*decoded[index]));
    }
    return result;
}

std::optional<QString> OperationJournal::identity(const QString& path) const {
    struct stat status {};
    if (m_system->nameStatus(AT_FDCWD, FileSystem::encode(path), &status) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throwErrno(errno, path);
    }
    return DependencyStaging::identityText(status);
}

OperationJournal::State OperationJournal::state(const Record& record) const {
    if (record.edit) {
        return record.edit->recoveryState(*m_system);
    }
    if (!record.dependency) {
        throw FileError(FileError::ReadCorruptFile, record.target);
    }
    const std::optional<QString> atPlace = identity(record.target);
    const std::optional<QString> staged =
        identity(DependencyStaging::stagedURL(FileSystem::parentPath(record.target), *record.dependency));
    if (atPlace && staged) {
        return State::conflict;
    }
    if (atPlace) {
        return record.identity == atPlace ? State::restored : State::conflict;
    }
    if (staged) {
        return record.identity == staged ? State::ready : State::conflict;
    }
    return record.identity ? State::conflict : State::restored;
}

void OperationJournal::restore(const Record& record, FileScanner::Trash& trash) const {
    if (state(record) != State::ready) {
        throw FileError(FileError::WriteFileExists, record.target);
    }
    if (record.edit) {
        record.edit->revert(trash, *m_system);
        return;
    }
    const DependencyStaging staging(FileSystem::parentPath(record.target), *record.dependency);
    staging.move(staging.staged(), staging.source(), record.identity, *m_system);
}

QJsonObject toJson(const OperationJournal::Record& record) {
    QJsonObject object;
    object.insert(QStringLiteral("id"), Json::uuidText(record.id));
    object.insert(QStringLiteral("date"), record.date.seconds);
    object.insert(QStringLiteral("target"), Json::fileUrlText(record.target));
    object.insert(QStringLiteral("title"), record.title);
    if (record.edit) {
        object.insert(QStringLiteral("edit"), toJson(*record.edit));
    }
    Json::setOptional(object, QStringLiteral("dependency"), record.dependency);
    Json::setOptional(object, QStringLiteral("identity"), record.identity);
    return object;
}

OperationJournal::Record operationRecordFromJson(const QJsonObject& object) {
    OperationJournal::Record record;
    record.id = Json::requireUuid(object, QStringLiteral("id"));
    record.date = Json::requireDate(object, QStringLiteral("date"));
    record.target = Json::pathFromFileUrl(Json::requireString(object, QStringLiteral("target")));
    record.title = Json::requireString(object, QStringLiteral("title"));
    if (const std::optional<QJsonObject> edit = Json::optionalObject(object, QStringLiteral("edit"))) {
        record.edit = managedVariableEditFromJson(*edit);
    }
    record.dependency = Json::optionalString(object, QStringLiteral("dependency"));
    record.identity = Json::optionalString(object, QStringLiteral("identity"));
    return record;
}

} // namespace veldmark
