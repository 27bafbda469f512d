#include "engine/workspace/DependencyStaging.h"

#include "engine/core/DevelopmentMetadata.h"
#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"
#include "engine/inventory/FileScanner.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cerrno>
#include <cmath>
#include <fcntl.h>

namespace veldmark {
namespace {

using Kind = DependencyStagingError::Kind;

QString failureMessage(Kind kind) {
    switch (kind) {
    case Kind::lock:
        return QStringLiteral("未找到受支持的项目清单和锁文件");
    case Kind::runtime:
        return QStringLiteral("未能核实项目声明的运行时版本");
    case Kind::changed:
        return QStringLiteral("锁文件已变化，请重新预览");
    case Kind::invalidDirectory:
        return QStringLiteral("没有可暂存或恢复的本地目录");
    }
    return {};
}

QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Whether a regular file (not a link) stands at `path`: false when nothing does. Other failures to look
// are the system's error.
bool isRegularFile(const QString& path) {
    const std::optional<struct stat> status = FileSystem::lstat(path);
    if (!status) {
        if (errno == ENOENT) {
            return false;
        }
        throwErrno(errno, path);
    }
    return S_ISREG(status->st_mode);
}

bool isWholeVersion(const QJsonValue& value) {
    // A JSON number only: true and "2" are not versions, and 2.0 reads as 2 as any JSON reader has it.
    if (!value.isDouble()) {
        return false;
    }
    const double number = value.toDouble();
    return number == std::floor(number) && number >= 1 && number <= 3;
}

// "package.json engines.node …" when the manifest names a node version among string-only engines.
std::optional<QString> enginesNode(const QString& manifest) {
    const QJsonObject object = DevelopmentMetadata::json(manifest);
    const QJsonValue engines = object.value(QStringLiteral("engines"));
    if (!engines.isObject()) {
        return std::nullopt;
    }
    const QJsonObject entries = engines.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.value().isString()) {
            return std::nullopt;
        }
    }
    const QString node = entries.value(QStringLiteral("node")).toString();
    if (node.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("package.json engines.node ") + node;
}

QString nvmrcEvidence(const QString& project) {
    const QString path = project + QStringLiteral("/.nvmrc");
    const std::optional<struct stat> status = FileSystem::lstat(path);
    if (!status || !S_ISREG(status->st_mode)) {
        throw DependencyStagingError(Kind::runtime);
    }
    const QString declared = DevelopmentMetadata::text(path).trimmed();
    if (declared.isEmpty()) {
        throw DependencyStagingError(Kind::runtime);
    }
    return QStringLiteral(".nvmrc ") + declared;
}

QString uvEvidence(const QString& lockText) {
    const QList<QStringView> lines = TextRules::lines(lockText);
    const auto begins = [](QStringView line, QLatin1StringView prefix) { return line.startsWith(prefix); };
    bool versioned = false;
    for (QStringView line : lines) {
        versioned = versioned || begins(line, QLatin1StringView("version = "));
    }
    if (versioned) {
        for (QStringView line : lines) {
            if (begins(line, QLatin1StringView("requires-python = "))) {
                return QStringLiteral("uv.lock ") + line.toString();
            }
        }
    }
    throw DependencyStagingError(Kind::runtime);
}

// The project folder opened from "/" one component at a time, no link followed on the way: a folder above
// it swapped for a link to another project can never lead the renames there.
FileSystem::UniqueFd openProject(const QString& project, ManagedEditSystem& system) {
    FileSystem::UniqueFd folder(system.openDirectory(AT_FDCWD, QByteArrayLiteral("/")));
    if (!folder.valid()) {
        throwErrno(errno, project);
    }
    for (const QString& name : project.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        FileSystem::UniqueFd next(system.openDirectory(folder.get(), FileSystem::encode(name)));
        if (!next.valid()) {
            if (errno == ELOOP || errno == ENOTDIR) {
                throw DependencyStagingError(Kind::invalidDirectory);
            }
            throwErrno(errno, project);
        }
        folder = std::move(next);
    }
    return folder;
}

// The bytes of the regular file `name` in `folder` (no link followed), at most the metadata reader's limit.
QByteArray readIn(int folder, const QString& name, const QString& path, ManagedEditSystem& system) {
    const FileSystem::UniqueFd file(system.openFile(folder, FileSystem::encode(name)));
    if (!file.valid()) {
        if (errno == ENOENT || errno == ELOOP) {
            throw DependencyStagingError(Kind::changed);
        }
        throwErrno(errno, path);
    }
    struct stat status {};
    if (system.fileStatus(file.get(), &status) != 0) {
        throwErrno(errno, path);
    }
    if (!S_ISREG(status.st_mode) || status.st_size > DevelopmentMetadata::kSizeLimit) {
        throw DependencyStagingError(Kind::changed);
    }
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        const ssize_t n = system.readAt(file.get(), bytes.data() + filled, size_t(bytes.size() - filled), filled);
        if (n < 0) {
            throwErrno(errno, path);
        }
        if (n == 0) {
            break;
        }
        filled += n;
        if (filled == bytes.size()) {
            throw DependencyStagingError(Kind::changed); // it grew since it was looked at
        }
    }
    bytes.truncate(filled);
    return bytes;
}

// Renames `fromName` to `toName` inside the held `folder`, never replacing anything, and proves the move on
// the moved folder's identity.
void moveIn(int folder, const QByteArray& fromName, const QByteArray& toName, const QString& to,
            const std::optional<QString>& expectedIdentity, ManagedEditSystem& system) {
    struct stat checked {};
    if (system.nameStatus(folder, fromName, &checked) != 0 || !S_ISDIR(checked.st_mode) ||
        (expectedIdentity && DependencyStaging::identityText(checked) != *expectedIdentity)) {
        throw DependencyStagingError(Kind::invalidDirectory);
    }
    if (system.renameExclusive(folder, fromName, toName) != 0) {
        if (errno == EINVAL) {
            throw Error(QStringLiteral("此磁盘不支持不替换已有项目的重命名，目录未移动。"));
        }
        throwErrno(errno, to);
    }
    // Another folder may have been put at `from` between the check and the rename: that one goes back.
    struct stat moved {};
    if (system.nameStatus(folder, toName, &moved) != 0 || moved.st_dev != checked.st_dev ||
        moved.st_ino != checked.st_ino) {
        system.renameExclusive(folder, toName, fromName);
        throw DependencyStagingError(Kind::invalidDirectory);
    }
}

} // namespace

DependencyStagingError::DependencyStagingError(Kind kind) : Error(failureMessage(kind)), m_kind(kind) {}

DependencyStagingError::DependencyStagingError(Kind kind, const QString& message) : Error(message), m_kind(kind) {}

const QString DependencyStaging::kAlreadyStaged = QStringLiteral("暂存目录已存在，可撤销");

DependencyStaging::DependencyStaging(const QString& project, const QString& folder)
    : m_project(FileScanner::canonicalDirectory(project)), m_folder(folder) {
    QString lockName;
    QString manifestName;
    if (folder == QLatin1String("node_modules")) {
        lockName = QStringLiteral("package-lock.json");
        manifestName = QStringLiteral("package.json");
        m_restoreCommand = QStringLiteral("npm ci");
    } else if (folder == QLatin1String(".venv")) {
        lockName = QStringLiteral("uv.lock");
        manifestName = QStringLiteral("pyproject.toml");
        m_restoreCommand = QStringLiteral("uv sync --locked");
    } else {
        throw DependencyStagingError(Kind::lock);
    }
    m_source = m_project + QLatin1Char('/') + folder;
    m_staged = stagedURL(m_project, folder);
    m_evidence = m_project + QLatin1Char('/') + lockName;
    if (isStaged()) {
        m_runtimeEvidence = kAlreadyStaged;
        return;
    }
    const bool manifest = isRegularFile(m_project + QLatin1Char('/') + manifestName);
    const std::optional<struct stat> lock = FileSystem::lstat(m_evidence);
    if (manifest && !lock && errno == ENOENT) {
        throw DependencyStagingError(Kind::lock, QStringLiteral("缺少锁文件 ") + lockName +
                                                     QStringLiteral("：恢复时要用 ") + m_restoreCommand +
                                                     QStringLiteral(" 按它原样重建 ") + folder +
                                                     QStringLiteral("，没有它不能暂存"));
    }
    if (!manifest || !isRegularFile(m_evidence)) {
        throw DependencyStagingError(Kind::lock);
    }
    const QString lockText = DevelopmentMetadata::text(m_evidence);
    if (lockText.isEmpty()) {
        throw DependencyStagingError(Kind::lock);
    }
    m_lockData = lockText.toUtf8();
    if (folder == QLatin1String(".venv")) {
        m_runtimeEvidence = uvEvidence(lockText);
        return;
    }
    if (!isWholeVersion(DevelopmentMetadata::json(m_evidence).value(QStringLiteral("lockfileVersion")))) {
        throw DependencyStagingError(Kind::lock);
    }
    const std::optional<QString> engines = enginesNode(m_project + QLatin1Char('/') + manifestName);
    m_runtimeEvidence = engines ? *engines : nvmrcEvidence(m_project);
}

QString DependencyStaging::stagedURL(const QString& project, const QString& folder) {
    qsizetype start = 0;
    qsizetype end = folder.size();
    while (start < end && folder.at(start) == QLatin1Char('.')) {
        ++start;
    }
    while (end > start && folder.at(end - 1) == QLatin1Char('.')) {
        --end;
    }
    return project + QStringLiteral("/.veldmark-staged-") + folder.mid(start, end - start);
}

QString DependencyStaging::identityText(const struct stat& status) {
    return QString::number(static_cast<quint64>(status.st_dev)) + QLatin1Char(':') +
           QString::number(static_cast<quint64>(status.st_ino));
}

bool DependencyStaging::isStaged() const {
    const std::optional<struct stat> status = FileSystem::lstat(m_staged);
    return status && S_ISDIR(status->st_mode);
}

void DependencyStaging::stage(ManagedEditSystem& system) const {
    if (!m_lockData) {
        throw DependencyStagingError(Kind::changed);
    }
    // The lock file is compared and the folder renamed in the one project folder held open.
    const FileSystem::UniqueFd folder = openProject(m_project, system);
    const QByteArray lock = readIn(folder.get(), lastComponent(m_evidence), m_evidence, system);
    if (DevelopmentMetadata::decode(lock, m_evidence).toUtf8() != *m_lockData) {
        throw DependencyStagingError(Kind::changed);
    }
    moveIn(folder.get(), FileSystem::encode(lastComponent(m_source)), FileSystem::encode(lastComponent(m_staged)),
           m_staged, std::nullopt, system);
}

void DependencyStaging::undo(ManagedEditSystem& system) const {
    move(m_staged, m_source, std::nullopt, system);
}

void DependencyStaging::move(const QString& from, const QString& to,
                             const std::optional<QString>& expectedIdentity,
                             ManagedEditSystem& system) const {
    const FileSystem::UniqueFd folder = openProject(m_project, system);
    moveIn(folder.get(), FileSystem::encode(lastComponent(from)), FileSystem::encode(lastComponent(to)), to,
           expectedIdentity, system);
}

} // namespace veldmark
