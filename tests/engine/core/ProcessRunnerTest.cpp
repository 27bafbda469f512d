#include "engine/core/ProcessRunner.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <thread>

#include "support/TestSupport.h"

using namespace veldmark;
using namespace std::chrono_literals;
using ProcessRunner::Request;
using ProcessRunner::Result;

namespace {

const QString kChild = QStringLiteral(VELDMARK_FIXTURES_DIR "/process-child.sh");

Request childRequest(const QStringList& arguments) {
    Request request;
    request.program = kChild;
    request.arguments = arguments;
    request.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    return request;
}

int openDescriptors() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// Whether a process with this id still runs (a zombie waiting for its reaper counts as gone).
bool isRunning(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
}

// The helper whose process id the child wrote to `pidFile` has ended; its reaper may need a moment.
void expectHelperEnded(const QString& pidFile) {
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t helper = file.readAll().trimmed().toInt();
    ASSERT_GT(helper, 0);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (isRunning(helper) && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(isRunning(helper));
}

} // namespace

TEST(ProcessRunner, PassesArgumentsAsTheyAreAndExactlyTheGivenEnvironment) {
    Request request;
    request.program = QStringLiteral("/usr/bin/printf");
    request.arguments = {QStringLiteral("%s|"), QStringLiteral("a b"), QStringLiteral("$(id); rm -rf x"),
                         QStringLiteral("文档"), QString()};
    const Result printed = ProcessRunner::run(request);
    ASSERT_TRUE(printed.succeeded());
    EXPECT_EQ(QString::fromUtf8(printed.standardOutput), QStringLiteral("a b|$(id); rm -rf x|文档||"));

    qputenv("VELDMARK_SHOULD_NOT_LEAK", "1");
    request.program = QStringLiteral("/usr/bin/env");
    request.arguments = {};
    request.environment = {{QStringLiteral("LC_ALL"), QStringLiteral("C")},
                           {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    const Result env = ProcessRunner::run(request);
    qunsetenv("VELDMARK_SHOULD_NOT_LEAK");
    ASSERT_TRUE(env.succeeded());
    EXPECT_EQ(env.standardOutput, QByteArray("LC_ALL=C\nPATH=/usr/bin:/bin\n"));

    // A folder name that is not UTF-8 reaches the child with its own bytes, as an argument does.
    const QString foreign = FileSystem::decode(QByteArray("/home/\xff\xfe-x"));
    request.environment = {{QStringLiteral("HOME"), foreign},
                           {QStringLiteral("PATH"), QStringLiteral("/usr/bin:") + foreign}};
    const Result bytes = ProcessRunner::run(request);
    ASSERT_TRUE(bytes.succeeded());
    EXPECT_EQ(bytes.standardOutput, QByteArray("HOME=/home/\xff\xfe-x\nPATH=/usr/bin:/home/\xff\xfe-x\n"));

    QTemporaryDir dir;
    request.program = QStringLiteral("/bin/pwd");
    request.workingDirectory = dir.path();
    EXPECT_EQ(QString::fromUtf8(ProcessRunner::run(request).standardOutput).trimmed(), dir.path());
}

TEST(ProcessRunner, EndsAsTheCaseSays) {
    struct Case {
        const char* name;
        QStringList arguments;
        qint64 outputLimit;
        std::optional<std::chrono::milliseconds> timeLimit;
        Result::Ending ending;
        int exitCode;
        qsizetype outputSize;
    };
    const Case cases[] = {
        {"exit status",
         {QStringLiteral("exit"), QStringLiteral("3")},
         100,
         std::nullopt,
         Result::Ending::exited,
         3,
         0},
        {"input is the null device", {QStringLiteral("input")}, 100, 10s, Result::Ending::exited, 0, 0},
        {"output exactly at the cap",
         {QStringLiteral("flood"), QStringLiteral("100000")},
         100000,
         std::nullopt,
         Result::Ending::exited,
         0,
         100000},
        {"output past the cap",
         {QStringLiteral("flood"), QStringLiteral("100001")},
         100000,
         std::nullopt,
         Result::Ending::outputLimit,
         -1,
         -1},
        {"endless output past the cap",
         {QStringLiteral("flood"), QStringLiteral("100000000")},
         65536,
         std::nullopt,
         Result::Ending::outputLimit,
         -1,
         -1},
        {"silent child past the time limit",
         {QStringLiteral("silent")},
         100,
         300ms,
         Result::Ending::timedOut,
         -1,
         0},
        {"child that ignores TERM",
         {QStringLiteral("stubborn")},
         100,
         300ms,
         Result::Ending::timedOut,
         -1,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request request = childRequest(c.arguments);
        request.outputLimit = c.outputLimit;
        request.timeLimit = c.timeLimit;
        request.terminationGrace = 200ms;
        const int before = openDescriptors();
        const auto start = std::chrono::steady_clock::now();
        const Result result = ProcessRunner::run(request);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
        EXPECT_EQ(result.ending, c.ending);
        EXPECT_EQ(result.exitCode, c.exitCode);
        if (c.outputSize >= 0) {
            EXPECT_EQ(result.standardOutput.size(), c.outputSize);
        }
        EXPECT_LE(result.standardOutput.size(), c.outputLimit);
        EXPECT_EQ(openDescriptors(), before);
    }
}

TEST(ProcessRunner, TimeLimitEndsHelpersInTheProcessGroup) {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("helper.pid"));
    Request request = childRequest({QStringLiteral("helper"), pidFile});
    request.timeLimit = 500ms;
    EXPECT_EQ(ProcessRunner::run(request).ending, Result::Ending::timedOut);
    expectHelperEnded(pidFile);
}

TEST(ProcessRunner, HelpersLeftBehindEndWithANormalExit) {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("helper.pid"));
    const Result result = ProcessRunner::run(childRequest({QStringLiteral("leaves-helper"), pidFile}));
    EXPECT_TRUE(result.succeeded());
    expectHelperEnded(pidFile);
}

TEST(ProcessRunner, ChildRunsInASessionOfItsOwnWithoutATerminal) {
    // A child in our session could be stopped by SIGTTIN for reading the terminal; one that leads its own
    // session has no terminal to read.
    const Result result = ProcessRunner::run(childRequest({QStringLiteral("session")}));
    ASSERT_TRUE(result.succeeded());
    const QByteArray stat = result.standardOutput;
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    ASSERT_GT(fields.size(), 4);
    const QByteArray pid = stat.left(stat.indexOf(' '));
    EXPECT_EQ(fields.at(3), pid) << "session";
    EXPECT_EQ(fields.at(2), pid) << "process group";
    EXPECT_EQ(fields.at(4), QByteArray("0")) << "terminal";
}

TEST(ProcessRunner, SilenceLimitEndsAChildThatStopsWriting) {
    Request request = childRequest({QStringLiteral("ticks-then-hangs")});
    request.silenceLimit = 400ms;
    request.terminationGrace = 200ms;
    const Result result = ProcessRunner::run(request);
    EXPECT_EQ(result.ending, Result::Ending::timedOut);
    // It ticked every 100 ms for a while, longer than the silence limit in all.
    EXPECT_EQ(result.standardOutput, QByteArray("tick\ntick\ntick\ntick\ntick\ntick\n"));
}

TEST(ProcessRunner, CancellationIsNoticedWhileTheChildIsSilent) {
    CancellationToken token;
    std::thread canceller([token] {
        std::this_thread::sleep_for(200ms);
        token.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(ProcessRunner::run(childRequest({QStringLiteral("silent")}), token), Cancelled);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(ProcessRunner, DrainsStandardErrorBesideStandardOutput) {
    struct Case {
        const char* name;
        ProcessRunner::ErrorStream errorStream;
        qsizetype outputSize;
        qsizetype errorSize;
    };
    const Case cases[] = {
        {"discarded", ProcessRunner::ErrorStream::discard, 5, 0},
        {"captured up to its limit", ProcessRunner::ErrorStream::capture, 5, 1000},
        {"merged into the output", ProcessRunner::ErrorStream::merge, 300005, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request request = childRequest({QStringLiteral("noisy")});
        request.errorStream = c.errorStream;
        request.errorLimit = 1000;
        request.timeLimit = 20s;
        const Result result = ProcessRunner::run(request);
        EXPECT_TRUE(result.succeeded());
        EXPECT_EQ(result.standardOutput.size(), c.outputSize);
        EXPECT_TRUE(result.standardOutput.endsWith("done\n"));
        EXPECT_EQ(result.standardError.size(), c.errorSize);
    }
}

TEST(ProcessRunner, StreamsOutputToTheReaderWhichMayStopTheChild) {
    Request request = childRequest({QStringLiteral("flood"), QStringLiteral("100000000")});
    request.outputLimit = std::numeric_limits<qint64>::max();
    qint64 seen = 0;
    request.onOutput = [&](QByteArrayView chunk) {
        EXPECT_LE(chunk.size(), request.chunkSize);
        seen += chunk.size();
        return seen < 200000;
    };
    const Result result = ProcessRunner::run(request);
    EXPECT_EQ(result.ending, Result::Ending::stopped);
    EXPECT_GE(seen, 200000);
    EXPECT_LT(seen, 300000);
    EXPECT_TRUE(result.standardOutput.isEmpty());

    request.onOutput = [](QByteArrayView) -> bool { throw Cancelled(); };
    EXPECT_THROW(ProcessRunner::run(request), Cancelled);
}

TEST(ProcessRunner, ProgramThatCannotStartThrowsItsErrno) {
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("not-executable"));
    test::writeFile(plain, "#!/bin/sh\n");
    struct Case {
        const char* name;
        QString program;
        int errnum;
    };
    const Case cases[] = {
        {"missing", dir.filePath(QStringLiteral("missing")), ENOENT},
        {"not executable", plain, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = openDescriptors();
        Request request;
        request.program = c.program;
        try {
            ProcessRunner::run(request);
            ADD_FAILURE() << "expected a start error";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.errnum(), c.errnum);
        }
        EXPECT_EQ(openDescriptors(), before);
    }
}

TEST(ProcessRunner, ProgramTableIsPointedAtFixturesForAScope) {
    const QString unzip = ProcessRunner::programPath(QStringLiteral("unzip"));
    EXPECT_EQ(unzip, QStringLiteral("/usr/bin/unzip"));
    {
        ProcessRunner::ScopedProgram fixture(QStringLiteral("unzip"), kChild);
        EXPECT_EQ(ProcessRunner::programPath(QStringLiteral("unzip")), kChild);
    }
    EXPECT_EQ(ProcessRunner::programPath(QStringLiteral("unzip")), unzip);
    EXPECT_THROW(ProcessRunner::programPath(QStringLiteral("no-such-program")), Error);
}

namespace {

const QString kServer = QStringLiteral(VELDMARK_FIXTURES_DIR "/serve-child.sh");

std::unique_ptr<ProcessRunner::Session> server() {
    Request request;
    request.program = kServer;
    request.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    return std::make_unique<ProcessRunner::Session>(request);
}

ProcessRunner::Session::Limits within(std::chrono::milliseconds time, std::chrono::milliseconds silence = 5s) {
    ProcessRunner::Session::Limits limits;
    limits.time = time;
    limits.silence = silence;
    return limits;
}

} // namespace

TEST(ProcessSession, OneChildAnswersOneRequestAfterAnother) {
    auto session = server();
    const auto first = session->exchange("pid\n", within(5s));
    ASSERT_TRUE(first.complete);
    const auto second = session->exchange("pid\n", within(5s));
    ASSERT_TRUE(second.complete);
    EXPECT_EQ(first.payload, second.payload);
    const auto echoed = session->exchange("echo 你好 world\n", within(5s));
    ASSERT_TRUE(echoed.complete);
    EXPECT_EQ(echoed.payload, QByteArray("你好 world"));
    // Progress bytes keep a slow answer under the silence limit.
    const auto slow = session->exchange("progress\n", within(5s, 300ms));
    ASSERT_TRUE(slow.complete);
    EXPECT_EQ(slow.payload, QByteArray("ok"));
    EXPECT_TRUE(session->alive());
}

TEST(ProcessSession, AnyEndButAWholeReplyStopsTheChild) {
    struct Case {
        const char* name;
        QByteArray message;
        ProcessRunner::Session::Limits limits;
        std::optional<Result::Ending> ending; // none: it may leave on its own or be ended, whichever comes first
        int exitCode;
        bool garbled;
    } cases[] = {
        {"no frame", "junk\n", within(5s), std::nullopt, -1, true},
        {"silent past the limit", "quiet\n", within(5s, 300ms), Result::Ending::timedOut, -1, false},
        {"past the time limit", "quiet\n", within(300ms), Result::Ending::timedOut, -1, false},
        {"left", "leave\n", within(5s), Result::Ending::exited, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = server();
        const auto pid = session->exchange("pid\n", within(5s)).payload.toInt();
        const auto reply = session->exchange(c.message, c.limits);
        EXPECT_FALSE(reply.complete);
        if (c.ending) {
            EXPECT_EQ(reply.ending, *c.ending);
        }
        EXPECT_EQ(reply.garbled, c.garbled);
        if (c.exitCode >= 0) {
            EXPECT_EQ(reply.exitCode, c.exitCode);
        }
        EXPECT_FALSE(session->alive());
        EXPECT_FALSE(isRunning(pid));
        // A dead session answers nothing, and writing to it raises no SIGPIPE here.
        EXPECT_FALSE(session->exchange("pid\n", within(1s)).complete);
    }
}

TEST(ProcessSession, CancellingStopsTheChild) {
    auto session = server();
    const auto pid = session->exchange("pid\n", within(5s)).payload.toInt();
    CancellationToken token;
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        token.cancel();
    });
    EXPECT_THROW(session->exchange("quiet\n", within(30s, 30s), token), Cancelled);
    canceller.join();
    EXPECT_FALSE(session->alive());
    EXPECT_FALSE(isRunning(pid));
}

TEST(ProcessSession, AProgramThatCannotStartThrows) {
    Request request;
    request.program = QStringLiteral("/no/such/program");
    EXPECT_THROW(ProcessRunner::Session{request}, SystemError);
}
