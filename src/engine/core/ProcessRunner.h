// Runs outside programs as child processes: an argument list (never a shell), an exact environment, no input,
// both output streams drained together, capped streamed reads, cancellation and an optional time limit.
// Thread rules: `run` blocks its calling thread and shares nothing; the program table is guarded and may be
// read from any thread.
#pragma once

#include "engine/core/CancellationToken.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace veldmark::ProcessRunner {

// What happens to the child's standard error.
enum class ErrorStream {
    discard, // the null device
    capture, // read beside standard output into Result::standardError (kept up to `errorLimit`)
    merge,   // the same pipe as standard output
};

struct Request {
    QString program;                    // absolute path, usually from programPath()
    QStringList arguments;              // argv[1...]; passed as they are
    QMap<QString, QString> environment; // exactly these variables, nothing inherited
    std::optional<QString> workingDirectory;
    ErrorStream errorStream = ErrorStream::discard;
    // Most bytes of standard output accepted; the child is stopped once more would arrive.
    qint64 outputLimit = 16 * 1024 * 1024;
    // Captured standard error beyond this is read and dropped, so a chatty child never blocks.
    qint64 errorLimit = 64 * 1024;
    // Wall-clock limit for the whole run; the process group is ended when it passes.
    std::optional<std::chrono::milliseconds> timeLimit;
    // Most time the child may write nothing on standard output; passing it ends the run like the time limit.
    std::optional<std::chrono::milliseconds> silenceLimit;
    // Between SIGTERM and SIGKILL when the child is stopped early.
    std::chrono::milliseconds terminationGrace{1000};
    qsizetype chunkSize = 32768;
    // When set, standard output goes here chunk by chunk instead of into Result::standardOutput. The child
    // waits while this runs (the pipe fills), so a slow reader holds the child back. Returning false stops
    // the child (Ending::stopped); a thrown exception stops it and passes on.
    std::function<bool(QByteArrayView chunk)> onOutput;
};

struct Result {
    enum class Ending {
        exited,      // ran to its end; see exitCode
        signalled,   // ended by a signal it did not get from us; see signal
        timedOut,    // the time limit passed and the process group was ended
        outputLimit, // more standard output than outputLimit arrived; the child was stopped
        stopped,     // onOutput asked to stop
    };
    Ending ending = Ending::exited;
    int exitCode = -1;
    int signal = 0;
    QByteArray standardOutput;
    QByteArray standardError;

    bool succeeded() const { return ending == Ending::exited && exitCode == 0; }
};

// Starts the program in a session of its own (no controlling terminal, so reading the terminal cannot stop
// it) and waits for it, reading its output as it comes. The child is always waited for; on every way out,
// a normal exit too, what is left of its process group gets SIGTERM, then SIGKILL after the grace. Throws SystemError when the program cannot be started (errno of the start) or a
// pipe fails, and Cancelled when the token is cancelled, also while the child writes nothing.
Result run(const Request& request, const CancellationToken& token = CancellationToken::none());

// A program of our own that serves one request after another: started once, it reads each message on its
// standard input and answers with one framed reply on standard output ("=<length>\n" and that many bytes;
// lone "\n" bytes before it report progress). Standard error goes to the null device. Any end of an exchange
// but a whole reply stops the child's process group, and the session is dead from then on.
// Thread rules: one thread at a time.
class Session {
public:
    // Starts `request.program` with `request.arguments` and `request.environment` in a session of its own.
    // Throws SystemError when it cannot be started.
    explicit Session(const Request& request);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool alive() const;

    struct Limits {
        std::optional<std::chrono::milliseconds> time;    // the whole exchange
        std::optional<std::chrono::milliseconds> silence; // between two bytes of the reply
        qint64 replyLimit = 16 * 1024 * 1024;
    };
    struct Reply {
        bool complete = false;   // a whole reply arrived: `payload`
        QByteArray payload;
        // Otherwise why not: the child ended (exitCode or signal), a limit passed, or it wrote no frame.
        Result::Ending ending = Result::Ending::exited;
        int exitCode = -1;
        int signal = 0;
        bool garbled = false;
    };
    // Sends `message` and waits for the reply. Throws Cancelled (the child is stopped first) and SystemError
    // when a pipe fails.
    Reply exchange(const QByteArray& message, const Limits& limits,
                   const CancellationToken& token = CancellationToken::none());

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Where the outside programs live, by short name ("unzip"). Defaults are set in code; tests point entries at
// fixture scripts with ScopedProgram. Throws Error for a name with no entry.
QString programPath(const QString& name);

// Points a program name at another path for its lifetime and restores the previous entry afterwards.
class ScopedProgram {
public:
    ScopedProgram(QString name, const QString& path);
    ~ScopedProgram();
    ScopedProgram(const ScopedProgram&) = delete;
    ScopedProgram& operator=(const ScopedProgram&) = delete;

private:
    QString m_name;
    std::optional<QString> m_previous;
};

} // namespace veldmark::ProcessRunner
