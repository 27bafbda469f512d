// A docker command-line tool of files for the Docker usage tests: a script that answers "system df" and
// "builder prune" from files beside it (or holds, or floods its output), notes its arguments, environment and
// process id, and a real Unix socket bound in a temporary home. The program table points "docker-local"
// (/usr/local/bin's place) at the script and the other docker places at nothing, so no engine of the host is
// ever asked.
#pragma once

#include "engine/core/ProcessRunner.h"
#include "engine/workspace/DockerStorage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace veldmark::test {

class DockerFixture {
public:
    // The socket lies below `at` when one is given, else below a home of the fixture's own.
    explicit DockerFixture(const QString& at = {});
    ~DockerFixture();

    QString home() const;
    QString tool() const;
    // ~/.docker/run/docker.sock, bound and listening.
    QString socket() const;
    // The fixture's places: the program table's tools, and sockets below the fixture home only.
    DockerStorage::Setup setup() const;

    // What the next "system df" (`df`) or "builder prune" (`prune`) prints, and its exit status.
    void answer(const char* command, const QByteArray& output, int status = 0) const;
    // The command prints `line` over and over, 65 MiB of it.
    void flood(const char* command, const QByteArray& line) const;
    // While holding, every run notes its process id and then waits.
    void hold(bool holding) const;
    // The process id the last run noted; none before the first run (cleared by forgetRun).
    std::optional<qint64> lastPid() const;
    void forgetRun() const;
    QStringList lastArguments() const;
    // The variables of the last run's environment, "NAME=value" each.
    QStringList lastEnvironment() const;
    // Removes the tool from its place: no docker is found.
    void removeTool() const;

    // Two rows in the form `docker system df --format {{json .}}` prints them.
    static QByteArray usage();

private:
    QString file(const QString& name) const;

    QTemporaryDir m_dir;
    QString m_home;
    int m_socket = -1;
    std::unique_ptr<ProcessRunner::ScopedProgram> m_system;
    std::unique_ptr<ProcessRunner::ScopedProgram> m_local;
    std::unique_ptr<ProcessRunner::ScopedProgram> m_linuxbrew;
};

// Whether a process with this id still runs (an exited, unwaited child counts as gone).
bool processRuns(qint64 pid);

} // namespace veldmark::test
