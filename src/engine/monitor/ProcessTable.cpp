#include "engine/monitor/ProcessTable.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/monitor/SystemFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace veldmark::ProcessTable {

namespace {

QByteArray processFile(const QString& procRoot, qint32 pid, const char* name) {
    return FileSystem::encode(procRoot) + '/' + QByteArray::number(pid) + '/' + name;
}

// The words of `text` between spaces and line feeds.
QList<QByteArrayView> words(QByteArrayView text) {
    QList<QByteArrayView> found;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text.at(i) == ' ' || text.at(i) == '\n')) {
            ++i;
        }
        const qsizetype start = i;
        while (i < text.size() && text.at(i) != ' ' && text.at(i) != '\n') {
            ++i;
        }
        if (i > start) {
            found.append(text.sliced(start, i - start));
        }
    }
    return found;
}

QByteArray unescapeUnitName(QByteArrayView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == '\\' && i + 3 < text.size() && text.at(i + 1) == 'x') {
            // "\x2d": the form "0x2d" reads.
            if (const std::optional<quint64> byte = SystemFiles::hexadecimal('0' + text.sliced(i + 1, 3).toByteArray())) {
                bytes.append(char(*byte));
                i += 3;
                continue;
            }
        }
        bytes.append(text.at(i));
    }
    return bytes;
}

// "app-gnome-org.gnome.Terminal-123.scope" gives "org.gnome.Terminal"; any other unit gives nothing.
QString applicationIdOfUnit(QByteArrayView unit) {
    if (!unit.startsWith("app-")) {
        return {};
    }
    QByteArrayView body;
    if (unit.endsWith(".scope")) {
        body = unit.sliced(4, unit.size() - 4 - 6);
        const qsizetype random = body.lastIndexOf('-');
        if (random < 0) {
            return {};
        }
        body = body.first(random);
    } else if (unit.endsWith(".service")) {
        body = unit.sliced(4, unit.size() - 4 - 8);
        if (const qsizetype at = body.indexOf('@'); at >= 0) {
            body = body.first(at);
        }
    } else {
        return {};
    }
    // A "-" of the ID itself is escaped, so at most one separates the launcher from it.
    const qsizetype dash = body.indexOf('-');
    if (dash >= 0) {
        if (body.indexOf('-', dash + 1) >= 0) {
            return {};
        }
        body = body.sliced(dash + 1);
    }
    const QByteArray id = unescapeUnitName(body);
    if (id.isEmpty() || id.contains('/') || id.contains('\0')) {
        return {};
    }
    return FileSystem::decode(id);
}

bool isUnit(QByteArrayView component) {
    return component.endsWith(".scope") || component.endsWith(".service") || component.endsWith(".slice");
}

} // namespace

QList<qint32> processIds(const QString& procRoot) {
    DIR* dir = ::opendir(FileSystem::encode(procRoot).constData());
    if (dir == nullptr) {
        throwErrno(errno, procRoot);
    }
    QList<qint32> pids;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<quint64> pid = SystemFiles::unsignedNumber(QByteArrayView(entry->d_name));
        if (pid && *pid >= 1 && *pid <= quint64(std::numeric_limits<qint32>::max())) {
            pids.append(qint32(*pid));
        }
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        throwErrno(error, procRoot);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

Stat parseStat(QByteArrayView text, const QString& path) {
    // The name is the only field that may hold spaces or ")": the fields start after its last ")".
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
    const QList<QByteArrayView> fields = words(text.sliced(close + 1));
    // fields[0] is the state (field 3), fields[1] the parent (4), fields[19] the start time (22).
    if (fields.size() < 20 || fields.at(0).size() != 1) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
    const std::optional<qint64> parent = SystemFiles::signedNumber(fields.at(1));
    const std::optional<quint64> start = SystemFiles::unsignedNumber(fields.at(19));
    if (!parent || *parent < 0 || *parent > std::numeric_limits<qint32>::max() || !start) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
    return Stat{fields.at(0).at(0), qint32(*parent), *start};
}

namespace {

std::optional<Stat> statAt(int folder, const char* name, const QByteArray& path) {
    const std::optional<QByteArray> text = SystemFiles::readAt(folder, name, path, SystemFiles::kProcessFileLimit);
    if (!text) {
        return std::nullopt;
    }
    return parseStat(*text, FileSystem::decode(path));
}

std::optional<Owner> ownerAt(int folder, const char* name, const QByteArray& path) {
    const std::optional<QByteArray> text = SystemFiles::readAt(folder, name, path, SystemFiles::kProcessFileLimit);
    if (!text) {
        return std::nullopt;
    }
    const QList<QByteArrayView> uids = SystemFiles::statusWords(*text, "Uid");
    const std::optional<quint64> real = uids.size() == 4 ? SystemFiles::unsignedNumber(uids.at(0)) : std::nullopt;
    const std::optional<quint64> effective =
        uids.size() == 4 ? SystemFiles::unsignedNumber(uids.at(1)) : std::nullopt;
    if (!real || !effective || *real > std::numeric_limits<quint32>::max() ||
        *effective > std::numeric_limits<quint32>::max()) {
        throw FileError(FileError::ReadCorruptFile, FileSystem::decode(path));
    }
    return Owner{quint32(*real), quint32(*effective)};
}

} // namespace

std::optional<Stat> readStat(const QString& procRoot, qint32 pid) {
    const QByteArray path = processFile(procRoot, pid, "stat");
    return statAt(AT_FDCWD, path.constData(), path);
}

std::optional<Owner> readOwner(const QString& procRoot, qint32 pid) {
    const QByteArray path = processFile(procRoot, pid, "status");
    return ownerAt(AT_FDCWD, path.constData(), path);
}

FileSystem::UniqueFd openProcess(const QString& procRoot, qint32 pid) {
    const QByteArray folder = FileSystem::encode(procRoot) + '/' + QByteArray::number(pid);
    return FileSystem::UniqueFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::optional<Stat> readStat(const FileSystem::UniqueFd& process, const QString& procRoot, qint32 pid) {
    return statAt(process.get(), "stat", processFile(procRoot, pid, "stat"));
}

std::optional<Owner> readOwner(const FileSystem::UniqueFd& process, const QString& procRoot, qint32 pid) {
    return ownerAt(process.get(), "status", processFile(procRoot, pid, "status"));
}

QString unitApplicationId(QByteArrayView cgroupText) {
    // The unified hierarchy's line "0::/…"; on a hybrid system the systemd line "1:name=systemd:/…".
    QByteArrayView cgroupPath;
    for (const QByteArrayView line : SystemFiles::lines(cgroupText)) {
        const qsizetype first = line.indexOf(':');
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0) {
            continue;
        }
        const QByteArrayView controllers = line.sliced(first + 1, second - first - 1);
        if (line.first(first) == "0" && controllers.isEmpty()) {
            cgroupPath = line.sliced(second + 1);
            break;
        }
        if (controllers == "name=systemd") {
            cgroupPath = line.sliced(second + 1);
        }
    }
    // The innermost unit counts; groups a service makes below itself are no units.
    qsizetype end = cgroupPath.size();
    while (end > 0) {
        const qsizetype slash = cgroupPath.lastIndexOf('/', end - 1);
        const QByteArrayView component = cgroupPath.sliced(slash + 1, end - slash - 1);
        if (isUnit(component)) {
            return applicationIdOfUnit(component);
        }
        if (slash < 0) {
            break;
        }
        end = slash;
    }
    return {};
}

QString readUnitApplicationId(const QString& procRoot, qint32 pid) {
    try {
        const std::optional<QByteArray> text =
            SystemFiles::read(processFile(procRoot, pid, "cgroup"), SystemFiles::kProcessFileLimit);
        return text ? unitApplicationId(*text) : QString();
    } catch (const Error&) {
        return {};
    }
}

QString readExecutable(const QString& procRoot, qint32 pid) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(processFile(procRoot, pid, "exe").constData(), target, sizeof target);
    if (n <= 0 || n == ssize_t(sizeof target)) {
        return {};
    }
    QByteArrayView program(target, n);
    // The kernel marks a program whose file was replaced (an update while it runs); it is still that program.
    if (program.endsWith(" (deleted)")) {
        program.chop(10);
    }
    if (!program.startsWith('/')) {
        return {};
    }
    return FileSystem::decode(program.toByteArray());
}

} // namespace veldmark::ProcessTable
