#include "support/DockerFixtures.h"

#include "engine/core/FileSystem.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace veldmark::test {

namespace {

const QByteArray kScript = R"sh(#!/bin/sh
here=$(dirname "$0")
printf '%s\n' "$@" > "$here/arguments"
tr '\0' '\n' < /proc/$$/environ > "$here/environment"
echo $$ > "$here/pid.new" && mv "$here/pid.new" "$here/pid"
case "$3" in system) op=df ;; *) op=prune ;; esac
[ -f "$here/hold" ] && exec /bin/sleep 600
if [ -f "$here/$op.flood" ]; then yes "$(cat "$here/$op.flood")" | head -c 68157440; exit 0; fi
cat "$here/$op.out" 2>/dev/null
exit $(cat "$here/$op.code" 2>/dev/null || echo 0)
)sh";

// A failed ASSERT leaves only this helper; the test is marked failed but the caller carries on.
void write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// m_dir is declared before m_home, so its path already exists when the default home is derived
// from it.
DockerFixture::DockerFixture(const QString& at) : m_home(at.isEmpty() ? m_dir.path() + QStringLiteral("/home") : at) {
    QDir().mkpath(home() + QStringLiteral("/.docker/run"));
    write(tool(), kScript);
    // A freshly written file has no execute bit, and without one the script could not be started.
    QFile::setPermissions(tool(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString nowhere = m_dir.path() + QStringLiteral("/no-docker");
    m_system = std::make_unique<ProcessRunner::ScopedProgram>(QStringLiteral("docker"), nowhere);
    m_local = std::make_unique<ProcessRunner::ScopedProgram>(QStringLiteral("docker-local"), tool());
    m_linuxbrew = std::make_unique<ProcessRunner::ScopedProgram>(QStringLiteral("docker-linuxbrew"), nowhere);

    m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = FileSystem::encode(socket());
    // Strictly less, because the zeroed address must keep one byte after the path as its
    // terminator.
    EXPECT_LT(size_t(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    EXPECT_EQ(::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
    // Nothing here accepts; the kernel completes a client's connect from the backlog.
    EXPECT_EQ(::listen(m_socket, 1), 0);
}

DockerFixture::~DockerFixture() {
    // The hold file goes first, so a run starting now does not wait; only then is a process still
    // sleeping from an earlier hold killed.
    hold(false);
    if (const std::optional<qint64> pid = lastPid(); pid && processRuns(*pid)) {
        ::kill(pid_t(*pid), SIGKILL);
    }
    if (m_socket >= 0) {
        ::close(m_socket);
        // Closing a Unix socket leaves its file behind, and with a home given by the caller it
        // lies outside m_dir.
        QFile::remove(socket());
    }
}

QString DockerFixture::home() const {
    return m_home;
}

QString DockerFixture::tool() const {
    return m_dir.path() + QStringLiteral("/usr-local-bin/docker");
}

QString DockerFixture::socket() const {
    return home() + QStringLiteral("/.docker/run/docker.sock");
}

QString DockerFixture::file(const QString& name) const {
    return m_dir.path() + QStringLiteral("/usr-local-bin/") + name;
}

DockerStorage::Setup DockerFixture::setup() const {
    DockerStorage::Setup setup = DockerStorage::standard(home(), QProcessEnvironment());
    // The host's own engine never stands in.
    setup.sockets.removeAll(QStringLiteral("/var/run/docker.sock"));
    return setup;
}

void DockerFixture::answer(const char* command, const QByteArray& output, int status) const {
    const QString name = QString::fromLatin1(command);
    write(file(name + QStringLiteral(".out")), output);
    write(file(name + QStringLiteral(".code")), QByteArray::number(status));
    // The script looks for .flood before .out, so a leftover one would hide this answer.
    QFile::remove(file(name + QStringLiteral(".flood")));
}

void DockerFixture::flood(const char* command, const QByteArray& line) const {
    write(file(QString::fromLatin1(command) + QStringLiteral(".flood")), line);
}

void DockerFixture::hold(bool holding) const {
    if (holding) {
        write(file(QStringLiteral("hold")), {});
    } else {
        QFile::remove(file(QStringLiteral("hold")));
    }
}

std::optional<qint64> DockerFixture::lastPid() const {
    bool ok = false;
    // A missing file reads as empty, which is no number and so gives nullopt.
    const qint64 pid = read(file(QStringLiteral("pid"))).trimmed().toLongLong(&ok);
    return ok ? std::optional(pid) : std::nullopt;
}

void DockerFixture::forgetRun() const {
    QFile::remove(file(QStringLiteral("pid")));
}

QStringList DockerFixture::lastArguments() const {
    // Arguments are split at line ends: empty ones vanish, and one containing a newline comes back
    // as several.
    return QString::fromUtf8(read(file(QStringLiteral("arguments")))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList DockerFixture::lastEnvironment() const {
    QStringList variables =
        QString::fromUtf8(read(file(QStringLiteral("environment")))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    variables.sort();
    return variables;
}

void DockerFixture::removeTool() const {
    QFile::remove(tool());
}

QByteArray DockerFixture::usage() {
    // The delimiter j is needed because the row contains a parenthesis followed by a quote, which
    // would end a plain raw string.
    return R"j({"Active":"2","Reclaimable":"1.2GB (40%)","Size":"3.1GB","TotalCount":"5","Type":"Images"})j"
           "\n"
           R"({"Active":"1","Reclaimable":"0B","Size":"120MB","TotalCount":"3","Type":"Local Volumes"})"
           "\n";
}

bool processRuns(qint64 pid) {
    // Signal 0 delivers nothing and only checks that the process can be signalled.
    if (::kill(pid_t(pid), 0) != 0) {
        return false;
    }
    // A zombie no longer runs.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = stat.readAll();
    // The process name in parentheses may itself contain parentheses or spaces, so the last one
    // counts. In "42 (sleep) Z 1" it is at index 9 and the state letter at 11.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

} // namespace veldmark::test
