#include "engine/workspace/DockerStorage.h"

#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/ProcessRunner.h"
#include "engine/core/TextRules.h"

#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

namespace veldmark {

namespace {

using Kind = DockerStorageError::Kind;

QString failureMessage(Kind kind, int status) {
    switch (kind) {
    case Kind::command: return QStringLiteral("本机 Docker 命令退出码 ") + QString::number(status);
    case Kind::unavailable: return QStringLiteral("未找到 Docker 命令行工具");
    // Any engine may stand behind the socket, not only Docker Desktop.
    case Kind::offline: return QStringLiteral("无法读取本机 Docker 用量");
    case Kind::invalid: return QStringLiteral("Docker 返回的用量数据无效");
    }
    return {};
}

bool isExecutableFile(const QString& path) {
    struct stat status {};
    const QByteArray encoded = FileSystem::encode(path);
    return ::stat(encoded.constData(), &status) == 0 && S_ISREG(status.st_mode) && ::access(encoded.constData(), X_OK) == 0;
}

bool exists(const QString& path) {
    struct stat status {};
    return ::stat(FileSystem::encode(path).constData(), &status) == 0;
}

QByteArray run(const DockerStorage::Setup& setup, const QStringList& arguments, const CancellationToken& token) {
    QString tool;
    for (const QString& candidate : setup.tools) {
        if (isExecutableFile(candidate)) {
            tool = candidate;
            break;
        }
    }
    if (tool.isEmpty()) {
        throw DockerStorageError(Kind::unavailable);
    }
    // A system engine the user may not use (outside the docker group) reads as no engine, not as a failure of
    // the tool.
    const auto mayWrite = setup.mayWrite ? setup.mayWrite : [](const QString& path) {
        return ::access(FileSystem::encode(path).constData(), W_OK) == 0;
    };
    QString socket;
    for (const QString& candidate : setup.sockets) {
        if (exists(candidate) && mayWrite(candidate)) {
            socket = candidate;
            break;
        }
    }
    if (socket.isEmpty()) {
        throw DockerStorageError(Kind::offline);
    }
    ProcessRunner::Request request;
    request.program = tool;
    request.arguments = QStringList{QStringLiteral("--host"), QStringLiteral("unix://") + socket} + arguments;
    request.environment = {{QStringLiteral("HOME"), setup.home},
                           {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                           {QStringLiteral("LC_ALL"), QStringLiteral("C")}};
    request.errorStream = ProcessRunner::ErrorStream::discard;
    request.outputLimit = DockerStorage::kOutputLimit;
    request.chunkSize = DockerStorage::kChunkSize;
    const ProcessRunner::Result result = ProcessRunner::run(request, token);
    switch (result.ending) {
    case ProcessRunner::Result::Ending::exited:
        if (result.exitCode != 0) {
            throw DockerStorageError(Kind::command, result.exitCode);
        }
        return result.standardOutput;
    case ProcessRunner::Result::Ending::signalled:
        throw DockerStorageError(Kind::command, result.signal);
    case ProcessRunner::Result::Ending::outputLimit:
    case ProcessRunner::Result::Ending::timedOut:
    case ProcessRunner::Result::Ending::stopped:
        break;
    }
    throw DockerStorageError(Kind::invalid);
}

} // namespace

DockerStorageError::DockerStorageError(Kind kind, int status)
    : Error(failureMessage(kind, status)), m_kind(kind), m_status(status) {}

DockerStorage::Setup DockerStorage::standard(const QString& home, const QProcessEnvironment& environment) {
    Setup setup;
    for (const char* name : {"docker", "docker-local", "docker-linuxbrew"}) {
        setup.tools.append(ProcessRunner::programPath(QString::fromLatin1(name)));
    }
    setup.sockets = {home + QStringLiteral("/.docker/desktop/docker.sock"),
                     home + QStringLiteral("/.docker/run/docker.sock")};
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (runtime.startsWith(QLatin1Char('/'))) {
        setup.sockets.append(runtime + QStringLiteral("/docker.sock"));
    }
    setup.sockets.append(QStringLiteral("/var/run/docker.sock"));
    setup.home = home;
    return setup;
}

DockerStorage DockerStorage::inspect(const Setup& setup, const CancellationToken& token) {
    return parse(run(setup,
                     {QStringLiteral("system"), QStringLiteral("df"), QStringLiteral("--format"), QStringLiteral("{{json .}}")},
                     token));
}

QString DockerStorage::pruneUnusedBuildCache(const Setup& setup, const CancellationToken& token) {
    const QByteArray output =
        run(setup, {QStringLiteral("builder"), QStringLiteral("prune"), QStringLiteral("--force")}, token);
    return QString::fromUtf8(output).trimmed();
}

DockerStorage DockerStorage::parse(const QByteArray& data) {
    const QString text = QString::fromUtf8(data);
    DockerStorage storage;
    for (const QStringView line : TextRules::lines(text)) {
        if (line.isEmpty()) {
            continue;
        }
        // Each line alone, within the JSON reader's own nesting limit.
        const QJsonObject object = Json::parseObject(line.toUtf8());
        storage.rows.append(Row{Json::requireString(object, QStringLiteral("Type")),
                                Json::requireString(object, QStringLiteral("TotalCount")),
                                Json::requireString(object, QStringLiteral("Active")),
                                Json::requireString(object, QStringLiteral("Size")),
                                Json::requireString(object, QStringLiteral("Reclaimable"))});
    }
    if (storage.rows.isEmpty()) {
        throw DockerStorageError(Kind::invalid);
    }
    return storage;
}

} // namespace veldmark
