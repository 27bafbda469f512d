#include "engine/workspace/PackageAction.h"

#include "engine/core/DevelopmentMetadata.h"
#include "engine/core/FileSystem.h"
#include "engine/core/ProcessRunner.h"

#include <QRegularExpression>

#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veldmark {

namespace {

using Failure = PackageAction::Failure;
using Kind = InstalledTool::Kind;

QString failureMessage(Failure failure) {
    switch (failure) {
    case Failure::source:
        return QStringLiteral("无法核实安装渠道、版本或管理工具");
    case Failure::version:
        return QStringLiteral("请输入明确的目标版本，例如 1.2.3");
    case Failure::brewVersion:
        return QStringLiteral("Homebrew 升级由当前配方决定，请从原渠道更新");
    case Failure::pipxVersion:
        return QStringLiteral("请使用原 pipx 渠道完成指定版本更新");
    case Failure::changed:
        return QStringLiteral("安装记录已变化，请重新盘点");
    case Failure::timedOut:
        return QStringLiteral("管理器运行超过 20 分钟，已停止。");
    case Failure::outputLimit:
        return QStringLiteral("管理器输出超过 16 MiB，已停止。");
    }
    return {};
}

// Whole-string matches: a trailing newline never passes.
bool isPackageName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(\A(?:@[A-Za-z0-9][A-Za-z0-9_.-]*/)?[A-Za-z0-9][A-Za-z0-9_.@+-]*\z)"));
    return pattern.match(name).hasMatch();
}

bool isExplicitVersion(const QString& version) {
    static const QRegularExpression pattern(QStringLiteral(R"(\A[0-9]+(?:\.[0-9]+)+(?:[-+][A-Za-z0-9.-]+)?\z)"));
    return pattern.match(version).hasMatch();
}

// An executable regular file once every link is resolved.
bool isExecutableFile(const QString& path) {
    const QByteArray bytes = FileSystem::encode(path);
    struct stat st {};
    return ::stat(bytes.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::faccessat(AT_FDCWD, bytes.constData(), X_OK, AT_EACCESS) == 0;
}

// The shortest text that reads back to the same number; a whole number keeps ".0".
QString shortestSeconds(double seconds) {
    char buffer[64];
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, written.ptr - buffer);
    if (!text.contains(QLatin1Char('.'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

} // namespace

PackageAction::Error::Error(Failure failure) : veldmark::Error(failureMessage(failure)), m_failure(failure) {}

QString PackageAction::rawValue(Operation operation) {
    switch (operation) {
    case Operation::update:
        return QStringLiteral("更新");
    case Operation::uninstall:
        return QStringLiteral("卸载");
    }
    return {};
}

QList<PackageAction::Operation> PackageAction::operations(const InstalledTool& tool) {
    if (!tool.packageName || !tool.packagePrefix || !tool.version) {
        return {};
    }
    switch (tool.kind) {
    case Kind::npm:
        return {Operation::update, Operation::uninstall};
    case Kind::homebrew:
    case Kind::pipx:
        return {Operation::uninstall};
    case Kind::application:
    case Kind::runtime:
        break;
    }
    return {};
}

QStringList PackageAction::pipxCandidates(const QString& home) {
    return {QStringLiteral("/home/linuxbrew/.linuxbrew/bin/pipx"), QStringLiteral("/usr/local/bin/pipx"),
            QStringLiteral("/usr/bin/pipx"), home + QStringLiteral("/.local/bin/pipx")};
}

std::optional<QString> PackageAction::firstExecutable(const QStringList& candidates) {
    for (const QString& candidate : candidates) {
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

PackageAction::PackageAction(const InstalledTool& tool, Operation operation, const QString& targetVersion,
                             const std::optional<QString>& pipxProgram, const QString& home)
    : m_operation(operation) {
    if (!tool.packageName || !tool.packagePrefix || !tool.version || !isPackageName(*tool.packageName)) {
        throw Error(Failure::source);
    }
    const QString name = *tool.packageName;
    const QString prefix = *tool.packagePrefix;
    if (operation == Operation::update) {
        const QString trimmed = targetVersion.trimmed();
        if (!isExplicitVersion(trimmed)) {
            throw Error(Failure::version);
        }
        m_destinationVersion = trimmed;
    }
    m_version = *tool.version;
    m_evidence = tool.evidence;

    QMap<QString, QString> environment{{QStringLiteral("HOME"), home},
                                       {QStringLiteral("PATH"), kBasePath},
                                       {QStringLiteral("LC_ALL"), QStringLiteral("C")}};
    switch (tool.kind) {
    case Kind::pipx:
        if (!pipxProgram) {
            throw Error(Failure::source);
        }
        if (operation == Operation::update) {
            throw Error(Failure::pipxVersion);
        }
        m_program = *pipxProgram;
        m_arguments = {QStringLiteral("uninstall"), name};
        environment.insert(QStringLiteral("PIPX_HOME"), prefix);
        break;
    case Kind::npm:
        m_program = prefix + QStringLiteral("/bin/npm");
        m_arguments = {QStringLiteral("--prefix"),   prefix,
                       QStringLiteral("--global"),   QStringLiteral("--ignore-scripts"),
                       QStringLiteral("--no-audit"), QStringLiteral("--no-fund")};
        if (operation == Operation::update) {
            m_arguments << QStringLiteral("install") << name + QLatin1Char('@') + *m_destinationVersion;
        } else {
            m_arguments << QStringLiteral("uninstall") << name;
        }
        environment.insert(QStringLiteral("PATH"), prefix + QStringLiteral("/bin:") + kBasePath);
        break;
    case Kind::homebrew:
        if (operation == Operation::update) {
            throw Error(Failure::brewVersion);
        }
        m_program = prefix + QStringLiteral("/bin/brew");
        m_arguments = {QStringLiteral("uninstall"),
                       tool.origin == QStringLiteral("Homebrew Cask") ? QStringLiteral("--cask") : QStringLiteral("--formula"),
                       QStringLiteral("--"), name};
        environment.insert(QStringLiteral("HOMEBREW_NO_AUTO_UPDATE"), QStringLiteral("1"));
        break;
    case Kind::application:
    case Kind::runtime:
        throw Error(Failure::source);
    }
    if (!isExecutableFile(m_program)) {
        throw Error(Failure::source);
    }
    m_signature = receipt(m_evidence);
    m_environment = std::move(environment);
}

QByteArray PackageAction::receipt(const QString& evidence) {
    const struct stat st = FileSystem::lstatOrThrow(evidence);
    if (S_ISLNK(st.st_mode)) {
        throw Error(Failure::source);
    }
    if (S_ISDIR(st.st_mode)) {
        return (QString::number(quint64(st.st_ino)) + QLatin1Char(' ') +
                shortestSeconds(FileSystem::modificationTime(st)))
            .toUtf8();
    }
    if (S_ISREG(st.st_mode)) {
        return DevelopmentMetadata::text(evidence).toUtf8();
    }
    throw Error(Failure::source);
}

int PackageAction::run(const CancellationToken& token, std::chrono::milliseconds timeLimit) const {
    if (receipt(m_evidence) != m_signature) {
        throw Error(Failure::changed);
    }
    ProcessRunner::Request request;
    request.program = m_program;
    request.arguments = m_arguments;
    request.environment = m_environment;
    request.errorStream = ProcessRunner::ErrorStream::discard;
    request.outputLimit = kOutputLimit;
    request.timeLimit = timeLimit;
    request.onOutput = [](QByteArrayView) { return true; };
    const ProcessRunner::Result result = ProcessRunner::run(request, token);
    switch (result.ending) {
    case ProcessRunner::Result::Ending::exited:
        return result.exitCode;
    case ProcessRunner::Result::Ending::timedOut:
        throw Error(Failure::timedOut);
    case ProcessRunner::Result::Ending::outputLimit:
    case ProcessRunner::Result::Ending::stopped:
        throw Error(Failure::outputLimit);
    case ProcessRunner::Result::Ending::signalled:
        break;
    }
    throw veldmark::Error(QStringLiteral("管理器被信号 %1 终止。").arg(result.signal));
}

} // namespace veldmark
