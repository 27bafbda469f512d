#include "engine/core/ProcessRunner.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace veldmark::ProcessRunner {

using FileSystem::UniqueFd;
using Clock = std::chrono::steady_clock;

namespace {

// Cancellation and the time limit are looked at least this often while the child writes nothing.
constexpr std::chrono::milliseconds kPollInterval{100};
// Without a pidfd the exit of a silent child is noticed by polling at this pace.
constexpr std::chrono::milliseconds kExitPollInterval{5};

// Programs of our own lie beside the running executable.
QString besideExecutable(const char* name) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    const QString self = n > 0 ? FileSystem::decode(QByteArray(buffer, n)) : QString();
    return FileSystem::parentPath(self) + QLatin1Char('/') + QString::fromLatin1(name);
}

struct ProgramTable {
    QMutex mutex;
    QMap<QString, QString> paths{{QStringLiteral("unzip"), QStringLiteral("/usr/bin/unzip")},
                                 {QStringLiteral("tmutil"), QStringLiteral("/usr/bin/tmutil")},
                                 {QStringLiteral("systemctl"), QStringLiteral("/usr/bin/systemctl")},
                                 {QStringLiteral("crontab"), QStringLiteral("/usr/bin/crontab")},
                                 // Debian's docker.io, a tool installed by hand, and Linuxbrew's.
                                 {QStringLiteral("docker"), QStringLiteral("/usr/bin/docker")},
                                 {QStringLiteral("docker-local"), QStringLiteral("/usr/local/bin/docker")},
                                 {QStringLiteral("docker-linuxbrew"), QStringLiteral("/home/linuxbrew/.linuxbrew/bin/docker")},
                                 {QStringLiteral("veldmark-extract"), besideExecutable("veldmark-extract")}};
};

ProgramTable& programTable() {
    static ProgramTable table;
    return table;
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void check(int rc) {
    if (rc != 0)
        throwErrno(rc);
}

std::pair<UniqueFd, UniqueFd> makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throwErrno(errno);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    // The reading side never blocks: the loop waits in poll, where cancellation and the clock are seen.
    const int flags = ::fcntl(readEnd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(readEnd.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        throwErrno(errno);
    return {std::move(readEnd), std::move(writeEnd)};
}

// A started child: waited for exactly once, and stopped (group TERM, grace, group KILL) unless it already
// ended. Exit is observed with WNOWAIT so the unreaped leader keeps its process group id reserved until the
// final signal has been sent.
class Child {
public:
    Child(pid_t pid, std::chrono::milliseconds grace) : m_pid(pid), m_grace(grace) {
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0)
            m_pidFd = UniqueFd(fd);
    }
    ~Child() {
        if (!m_reaped) {
            stop();
            reap();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int pidFd() const { return m_pidFd.get(); }

    bool hasEnded() {
        if (m_ended)
            return true;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == m_pid)
            m_ended = true;
        return m_ended;
    }

    // Ends the whole process group: helpers the child left behind as well as the child. Safe while the
    // leader is unreaped, even if it already exited, since its group id stays reserved until then.
    void stop() {
        if (m_reaped)
            return;
        if (hasEnded() && !groupHasOthers())
            return;
        ::kill(-m_pid, SIGTERM);
        const auto until = Clock::now() + m_grace;
        while (Clock::now() < until && (!hasEnded() || groupHasOthers()))
            waitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
        ::kill(-m_pid, SIGKILL);
    }

    int reap() {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
        m_ended = true;
        return status;
    }

private:
    // Whether a live process other than the leader is in the group; the process table is the only place
    // that tells. Members were started after the leader, so unless process ids wrapped round meanwhile only
    // the ids between the leader's and the last one given out need a look.
    bool groupHasOthers() const {
        pid_t last = 0;
        if (const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_RDONLY | O_CLOEXEC); fd >= 0) {
            char text[32] = {};
            if (::read(fd, text, sizeof text - 1) > 0)
                last = static_cast<pid_t>(std::atol(text));
            ::close(fd);
        }
        const bool wrapped = last < m_pid;
        if (last == m_pid)
            return false;
        DIR* proc = ::opendir("/proc");
        if (proc == nullptr)
            return false;
        bool found = false;
        char path[64];
        char buffer[512];
        while (!found) {
            const dirent* item = ::readdir(proc);
            if (item == nullptr)
                break;
            if (item->d_name[0] < '1' || item->d_name[0] > '9')
                continue;
            const pid_t pid = static_cast<pid_t>(std::atol(item->d_name));
            if (pid == m_pid || (!wrapped && (pid < m_pid || pid > last)))
                continue;
            std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
            const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
            ::close(fd);
            if (n <= 0)
                continue;
            buffer[n] = '\0';
            // "pid (name) state ppid pgrp ...": the name may hold anything, so read after its last ")".
            const char* rest = std::strrchr(buffer, ')');
            char state = 0;
            int parent = 0;
            int group = 0;
            if (rest != nullptr && std::sscanf(rest + 1, " %c %d %d", &state, &parent, &group) == 3)
                found = group == m_pid && state != 'Z' && state != 'X';
        }
        ::closedir(proc);
        return found;
    }

    void waitForExit(std::chrono::milliseconds within) {
        if (!m_ended && m_pidFd.valid()) {
            pollfd p{m_pidFd.get(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::max<qint64>(1, within.count())));
        } else {
            ::usleep(static_cast<useconds_t>(std::chrono::microseconds(std::min(within, kExitPollInterval)).count()));
        }
    }

    pid_t m_pid;
    std::chrono::milliseconds m_grace;
    UniqueFd m_pidFd;
    bool m_ended = false;
    bool m_reaped = false;
};

struct Stream {
    UniqueFd fd;
    bool isError = false;
};

// A started child with its pipes: standard input (when asked for), standard output and, when captured,
// standard error. Only the child keeps the other ends.
struct Spawned {
    pid_t pid = -1;
    UniqueFd input;
    UniqueFd output;
    UniqueFd error;
};

Spawned spawn(const Request& request, bool inputPipe) {
    auto [outRead, outWrite] = makePipe();
    UniqueFd errRead;
    UniqueFd errWrite;
    if (request.errorStream == ErrorStream::capture) {
        auto pipe = makePipe();
        errRead = std::move(pipe.first);
        errWrite = std::move(pipe.second);
    }
    UniqueFd inRead;
    UniqueFd inWrite;
    if (inputPipe) {
        // A socket rather than a pipe, so writing to a child that died fails with EPIPE (MSG_NOSIGNAL)
        // instead of raising SIGPIPE in this process.
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            throwErrno(errno);
        inRead = UniqueFd(fds[0]);
        inWrite = UniqueFd(fds[1]);
        ::shutdown(inRead.get(), SHUT_WR);
        ::shutdown(inWrite.get(), SHUT_RD);
    }

    SpawnSetup setup;
    if (inputPipe)
        check(posix_spawn_file_actions_adddup2(&setup.actions, inRead.get(), STDIN_FILENO));
    else
        check(posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    check(posix_spawn_file_actions_adddup2(&setup.actions, outWrite.get(), STDOUT_FILENO));
    switch (request.errorStream) {
    case ErrorStream::discard:
        check(posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0));
        break;
    case ErrorStream::capture:
        check(posix_spawn_file_actions_adddup2(&setup.actions, errWrite.get(), STDERR_FILENO));
        break;
    case ErrorStream::merge:
        check(posix_spawn_file_actions_adddup2(&setup.actions, outWrite.get(), STDERR_FILENO));
        break;
    }
    const QByteArray directory =
        request.workingDirectory ? FileSystem::encode(*request.workingDirectory) : QByteArray();
    if (request.workingDirectory)
        check(posix_spawn_file_actions_addchdir_np(&setup.actions, directory.constData()));
    check(posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1));

    // Own session, and so own process group: a time limit ends helpers the child started too, and with no
    // controlling terminal a child that reads one gets an error instead of being stopped by SIGTTIN. Signals
    // as a fresh program expects them, whatever this process ignores or blocks.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    check(posix_spawnattr_setflags(&setup.attributes,
                                   POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    check(posix_spawnattr_setsigmask(&setup.attributes, &none));
    check(posix_spawnattr_setsigdefault(&setup.attributes, &all));

    const QByteArray program = FileSystem::encode(request.program);
    QList<QByteArray> argumentBytes{program};
    for (const QString& argument : request.arguments)
        argumentBytes.append(FileSystem::encode(argument));
    QList<QByteArray> environmentBytes;
    for (auto it = request.environment.cbegin(); it != request.environment.cend(); ++it)
        environmentBytes.append(FileSystem::encode(it.key()) + '=' + FileSystem::encode(it.value()));
    std::vector<char*> argv;
    for (QByteArray& bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& bytes : environmentBytes)
        envp.push_back(bytes.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawnError =
        ::posix_spawn(&pid, program.constData(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (spawnError != 0)
        throwErrno(spawnError, request.program);
    Spawned spawned;
    spawned.pid = pid;
    spawned.input = std::move(inWrite);
    spawned.output = std::move(outRead);
    spawned.error = std::move(errRead);
    return spawned;
}

} // namespace

Result run(const Request& request, const CancellationToken& token) {
    token.throwIfCancelled();
    Spawned spawned = spawn(request, false);
    const pid_t pid = spawned.pid;
    Child child(pid, request.terminationGrace);

    // Only the child keeps the writing ends, so end of file means the child (and its helpers) closed them.
    std::vector<Stream> streams;
    streams.push_back({std::move(spawned.output), false});
    if (spawned.error.valid())
        streams.push_back({std::move(spawned.error), true});

    Result result;
    qint64 outputBytes = 0;
    std::optional<Result::Ending> forced;
    // Without a time limit the deadline never comes.
    const Clock::time_point deadline =
        request.timeLimit ? Clock::now() + *request.timeLimit : Clock::time_point::max();
    Clock::time_point lastOutput = Clock::now();
    const auto silenceDeadline = [&] {
        return request.silenceLimit ? lastOutput + *request.silenceLimit : Clock::time_point::max();
    };
    QByteArray chunk(std::max<qsizetype>(1, request.chunkSize), Qt::Uninitialized);

    // Reads what one stream has now. Returns false once the run must stop early (sets `forced`).
    const auto readStream = [&](Stream& stream) {
        while (stream.fd.valid()) {
            const ssize_t n = ::read(stream.fd.get(), chunk.data(), static_cast<size_t>(chunk.size()));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN)
                    return true;
                throwErrno(errno);
            }
            if (n == 0) {
                stream.fd = UniqueFd();
                return true;
            }
            const QByteArrayView piece(chunk.constData(), n);
            if (stream.isError) {
                const qint64 room = request.errorLimit - result.standardError.size();
                if (room > 0)
                    result.standardError.append(piece.first(std::min<qint64>(room, n)));
                continue;
            }
            token.throwIfCancelled();
            if (request.outputLimit - outputBytes < n) {
                forced = Result::Ending::outputLimit;
                return false;
            }
            outputBytes += n;
            lastOutput = Clock::now();
            if (request.onOutput) {
                if (!request.onOutput(piece)) {
                    forced = Result::Ending::stopped;
                    return false;
                }
            } else {
                result.standardOutput.append(piece);
            }
            // Hand back to poll after a chunk so a steady writer cannot starve the clock and the token.
            return true;
        }
        return true;
    };

    const auto anyOpen = [&] {
        return std::any_of(streams.begin(), streams.end(), [](const Stream& s) { return s.fd.valid(); });
    };

    while (!forced) {
        token.throwIfCancelled();
        const auto now = Clock::now();
        const Clock::time_point until = std::min(deadline, silenceDeadline());
        if (now >= until) {
            forced = Result::Ending::timedOut;
            break;
        }
        if (child.hasEnded()) {
            // What the child wrote before it ended is still in the pipes; helpers it left behind may hold
            // them open, so take only what is there now.
            for (Stream& stream : streams) {
                while (!forced && stream.fd.valid()) {
                    const qint64 before = outputBytes + result.standardError.size();
                    if (!readStream(stream))
                        break;
                    if (stream.fd.valid() && outputBytes + result.standardError.size() == before)
                        break;
                }
            }
            break;
        }

        std::vector<pollfd> fds;
        for (const Stream& stream : streams)
            if (stream.fd.valid())
                fds.push_back({stream.fd.get(), POLLIN, 0});
        if (child.pidFd() >= 0)
            fds.push_back({child.pidFd(), POLLIN, 0});
        auto wait = (child.pidFd() < 0 && !anyOpen()) ? kExitPollInterval : kPollInterval;
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(until - now));
        if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<qint64>(0, wait.count()))) < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno);
        }
        for (Stream& stream : streams) {
            if (forced || !stream.fd.valid())
                continue;
            const auto it = std::find_if(fds.begin(), fds.end(),
                                         [&](const pollfd& p) { return p.fd == stream.fd.get(); });
            if (it != fds.end() && (it->revents & (POLLIN | POLLHUP | POLLERR)))
                readStream(stream);
        }
    }

    // Also after a normal exit: helpers it left in its group must not outlive the run.
    child.stop();
    streams.clear();
    const int status = child.reap();
    if (forced) {
        result.ending = *forced;
    } else if (WIFEXITED(status)) {
        result.ending = Result::Ending::exited;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.ending = Result::Ending::signalled;
        result.signal = WTERMSIG(status);
    }
    return result;
}

struct Session::State {
    State(Spawned spawned, std::chrono::milliseconds grace)
        : child(spawned.pid, grace), input(std::move(spawned.input)), output(std::move(spawned.output)) {}
    Child child;
    UniqueFd input;
    UniqueFd output;
    bool dead = false;
};

Session::Session(const Request& request) {
    Request quiet = request;
    quiet.errorStream = ErrorStream::discard;
    m_state = std::make_unique<State>(spawn(quiet, true), request.terminationGrace);
}

Session::~Session() {
    // Closing its input lets a healthy child leave on its own; the Child then stops the rest of the group.
    m_state->input = UniqueFd();
}

bool Session::alive() const {
    return !m_state->dead && !m_state->child.hasEnded();
}

Session::Reply Session::exchange(const QByteArray& message, const Limits& limits, const CancellationToken& token) {
    State& state = *m_state;
    Reply reply;
    const auto finish = [&](std::optional<Result::Ending> forced) {
        state.dead = true;
        state.input = UniqueFd();
        state.child.stop();
        const int status = state.child.reap();
        if (forced) {
            reply.ending = *forced;
        } else if (WIFEXITED(status)) {
            reply.ending = Result::Ending::exited;
            reply.exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            reply.ending = Result::Ending::signalled;
            reply.signal = WTERMSIG(status);
        }
        return reply;
    };
    if (state.dead)
        return reply;
    token.throwIfCancelled();

    const Clock::time_point deadline = limits.time ? Clock::now() + *limits.time : Clock::time_point::max();
    Clock::time_point lastByte = Clock::now();
    const auto until = [&] {
        return std::min(deadline, limits.silence ? lastByte + *limits.silence : Clock::time_point::max());
    };

    // The message: small, but written through poll so a child that stopped reading cannot hold us.
    qsizetype written = 0;
    while (written < message.size()) {
        token.throwIfCancelled();
        const ssize_t n = ::send(state.input.get(), message.constData() + written, size_t(message.size() - written),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return finish(std::nullopt); // the child is gone
        if (Clock::now() >= until())
            return finish(Result::Ending::timedOut);
        pollfd p{state.input.get(), POLLOUT, 0};
        ::poll(&p, 1, int(kPollInterval.count()));
    }

    enum class Stage { waiting, length, body } stage = Stage::waiting;
    qint64 expected = 0;
    char buffer[65536];
    try {
        for (;;) {
            token.throwIfCancelled();
            const ssize_t n = ::read(state.output.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                throwErrno(errno);
            if (n == 0)
                return finish(std::nullopt); // ended before a whole reply
            if (n > 0) {
                lastByte = Clock::now();
                for (ssize_t i = 0; i < n; ++i) {
                    const char c = buffer[i];
                    switch (stage) {
                    case Stage::waiting:
                        if (c == '=')
                            stage = Stage::length;
                        else if (c != '\n') {
                            reply.garbled = true;
                            return finish(std::nullopt);
                        }
                        break;
                    case Stage::length:
                        if (c == '\n') {
                            stage = Stage::body;
                            if (expected == 0) {
                                reply.complete = true;
                                if (i + 1 < n) { // nothing may follow a reply before the next message
                                    reply.garbled = true;
                                    reply.complete = false;
                                    return finish(std::nullopt);
                                }
                                return reply;
                            }
                        } else if (c >= '0' && c <= '9' && expected <= limits.replyLimit) {
                            expected = expected * 10 + (c - '0');
                        } else {
                            reply.garbled = c < '0' || c > '9';
                            return finish(reply.garbled ? std::nullopt
                                                        : std::optional<Result::Ending>(Result::Ending::outputLimit));
                        }
                        if (expected > limits.replyLimit)
                            return finish(Result::Ending::outputLimit);
                        break;
                    case Stage::body: {
                        const qint64 take = std::min<qint64>(expected - reply.payload.size(), n - i);
                        reply.payload.append(buffer + i, take);
                        i += take - 1;
                        if (reply.payload.size() == expected) {
                            if (i + 1 < n) {
                                reply.garbled = true;
                                return finish(std::nullopt);
                            }
                            reply.complete = true;
                            return reply;
                        }
                        break;
                    }
                    }
                }
                continue;
            }
            const auto now = Clock::now();
            if (now >= until())
                return finish(Result::Ending::timedOut);
            pollfd fds[2] = {{state.output.get(), POLLIN, 0}, {state.child.pidFd(), POLLIN, 0}};
            const auto wait = std::min(kPollInterval, std::chrono::ceil<std::chrono::milliseconds>(until() - now));
            if (::poll(fds, state.child.pidFd() >= 0 ? 2 : 1, int(std::max<qint64>(1, wait.count()))) < 0 &&
                errno != EINTR)
                throwErrno(errno);
            if (fds[0].revents == 0 && state.child.hasEnded()) {
                // Take what it wrote before it ended, then no more.
                if (::read(state.output.get(), buffer, 0) < 0 && errno != EAGAIN)
                    return finish(std::nullopt);
                pollfd again{state.output.get(), POLLIN, 0};
                if (::poll(&again, 1, 0) <= 0)
                    return finish(std::nullopt);
            }
        }
    } catch (const Cancelled&) {
        finish(std::nullopt);
        throw;
    }
}

QString programPath(const QString& name) {
    ProgramTable& table = programTable();
    QMutexLocker lock(&table.mutex);
    const auto it = table.paths.constFind(name);
    if (it == table.paths.cend())
        throw Error(QStringLiteral("未配置外部程序“%1”。").arg(name));
    return *it;
}

ScopedProgram::ScopedProgram(QString name, const QString& path) : m_name(std::move(name)) {
    ProgramTable& table = programTable();
    QMutexLocker lock(&table.mutex);
    const auto it = table.paths.constFind(m_name);
    if (it != table.paths.cend())
        m_previous = *it;
    table.paths.insert(m_name, path);
}

ScopedProgram::~ScopedProgram() {
    ProgramTable& table = programTable();
    QMutexLocker lock(&table.mutex);
    if (m_previous)
        table.paths.insert(m_name, *m_previous);
    else
        table.paths.remove(m_name);
}

} // namespace veldmark::ProcessRunner
