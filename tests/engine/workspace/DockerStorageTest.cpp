// Docker usage through a fixture docker script and a real Unix socket in a temporary home: which tool and
// which socket are used, the exact environment, exit statuses, the JSON lines and their faults, the output
// bounds, the clean-up's text and cancellation.
#include "engine/workspace/DockerStorage.h"

#include "support/DockerFixtures.h"

#include <QFile>
#include <QDir>
#include <QTest>
#include <QtConcurrent>

#include <gtest/gtest.h>

namespace veldmark::test {
namespace {

using Kind = DockerStorageError::Kind;

// The kind of DockerStorageError `call` throws; nullopt when it throws none.
template <typename F>
std::optional<Kind> failure(F&& call, QString* message = nullptr) {
    // An exception of an unrelated type is not caught here, so it leaves the helper and GoogleTest
    // reports the test as failed.
    try {
        call();
    } catch (const DockerStorageError& error) {
        // The message is written just when something was thrown. A caller that reuses one string
        // therefore keeps the earlier text if a later call succeeds.
        if (message) {
            *message = error.message();
        }
        return error.kind();
    }
    return std::nullopt;
}

TEST(DockerStorage, TheFirstToolAndTheFirstWritableSocketAreUsedWithExactlyThreeVariables) {
    DockerFixture docker;
    docker.answer("df", DockerFixture::usage());
    const DockerStorage storage = DockerStorage::inspect(docker.setup());
    ASSERT_EQ(storage.rows.size(), 2);
    EXPECT_EQ(storage.rows.at(0), (DockerStorage::Row{QStringLiteral("Images"), QStringLiteral("5"), QStringLiteral("2"),
                                                       QStringLiteral("3.1GB"), QStringLiteral("1.2GB (40%)")}));
    EXPECT_EQ(storage.rows.at(1).kind, QStringLiteral("Local Volumes"));
    // The whole list is compared, so an added or reordered option fails. The socket goes in
    // through --host, which leaves nothing to the tool's own configured context.
    EXPECT_EQ(docker.lastArguments(),
              (QStringList{QStringLiteral("--host"), QStringLiteral("unix://") + docker.socket(), QStringLiteral("system"),
                           QStringLiteral("df"), QStringLiteral("--format"), QStringLiteral("{{json .}}")}));
    // Comparing the complete environment also proves that nothing from the test process, such as
    // DOCKER_HOST, reaches the tool.
    EXPECT_EQ(docker.lastEnvironment(), (QStringList{QStringLiteral("HOME=") + docker.home(), QStringLiteral("LC_ALL=C"),
                                                     QStringLiteral("PATH=/usr/bin:/bin")}));

    // Docker Desktop's socket comes first, but one the user may not write is passed over.
    DockerStorage::Setup setup = docker.setup();
    const QString desktop = docker.home() + QStringLiteral("/.docker/desktop/docker.sock");
    // QFile::open creates the file but not its parent folders, so the path has to exist first.
    QDir().mkpath(QFileInfo(desktop).path());
    QFile(desktop).open(QIODevice::WriteOnly);
    // If the list began with another path, the check on the last line would prove nothing about
    // passing one over.
    ASSERT_EQ(setup.sockets.first(), desktop);
    // The refusal comes from this predicate instead of file permissions, which would not hold back
    // a test run by root.
    setup.mayWrite = [&](const QString& path) { return path != desktop; };
    DockerStorage::inspect(setup);
    // The socket is the argument after --host. value() gives an empty string for a shorter list,
    // which fails the comparison without stopping the program.
    EXPECT_EQ(docker.lastArguments().value(1), QStringLiteral("unix://") + docker.socket());
}

TEST(DockerStorage, WithoutAToolOrASocketNothingIsStarted) {
    DockerFixture docker;
    docker.answer("df", DockerFixture::usage());
    struct Case {
        const char* name;
        std::function<void(DockerStorage::Setup&)> change;
        Kind kind;
        const char* message;
    };
    // Each change spoils one part of a working setup. The last case names a path that does not
    // exist and then a folder, and neither counts as a tool; the fixture's socket is left in
    // place, yet the result is unavailable and not offline.
    const QList<Case> cases{
        {"no socket", [&](DockerStorage::Setup& s) { s.sockets = {docker.home() + QStringLiteral("/none.sock")}; },
         Kind::offline, "无法读取本机 Docker 用量"},
        {"a socket the user may not write", [](DockerStorage::Setup& s) { s.mayWrite = [](const QString&) { return false; }; },
         Kind::offline, "无法读取本机 Docker 用量"},
        {"no tool, whatever the socket",
         [&](DockerStorage::Setup& s) { s.tools = {docker.home() + QStringLiteral("/none"), docker.home()}; },
         Kind::unavailable, "未找到 Docker 命令行工具"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record of an earlier run has to go, or the process check at the end of this case
        // could see a start that belongs to another one.
        docker.forgetRun();
        DockerStorage::Setup setup = docker.setup();
        c.change(setup);
        QString message;
        EXPECT_EQ(failure([&] { DockerStorage::inspect(setup); }, &message), c.kind);
        EXPECT_EQ(message, QString::fromUtf8(c.message));
        EXPECT_FALSE(docker.lastPid()) << "the tool was started";
    }
    // The standard places without the fixture's tool: nothing found.
    docker.removeTool();
    EXPECT_EQ(failure([&] { DockerStorage::inspect(docker.setup()); }), Kind::unavailable);
}

TEST(DockerStorage, StandardPlacesInTheirOrder) {
    // A default-constructed QProcessEnvironment is empty, so the result does not depend on the
    // variables of the machine running the test.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/1000"));
    const DockerStorage::Setup setup = DockerStorage::standard(QStringLiteral("/home/ann"), environment);
    EXPECT_EQ(setup.sockets, (QStringList{QStringLiteral("/home/ann/.docker/desktop/docker.sock"),
                                          QStringLiteral("/home/ann/.docker/run/docker.sock"),
                                          QStringLiteral("/run/user/1000/docker.sock"), QStringLiteral("/var/run/docker.sock")}));
    // insert() replaces the absolute value set above. The runtime entry then drops out and the
    // four sockets become three.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("run"));
    EXPECT_EQ(DockerStorage::standard(QStringLiteral("/home/ann"), environment).sockets.size(), 3)
        << "a relative runtime folder counts as none";
    EXPECT_EQ(setup.home, QStringLiteral("/home/ann"));
}

TEST(DockerStorage, ExitStatusesAndOutputBounds) {
    DockerFixture docker;
    QString message;
    // The output is valid usage, so only the status 1 can cause the failure: the status decides
    // before the rows count.
    docker.answer("df", DockerFixture::usage(), 1);
    EXPECT_EQ(failure([&] { DockerStorage::inspect(docker.setup()); }, &message), Kind::command);
    EXPECT_EQ(message, QStringLiteral("本机 Docker 命令退出码 1")) << "the output is discarded";

    // An exit status of zero with no output is an error of its own kind, because usage without a
    // single row is not accepted.
    docker.answer("df", {});
    EXPECT_EQ(failure([&] { DockerStorage::inspect(docker.setup()); }, &message), Kind::invalid);
    EXPECT_EQ(message, QStringLiteral("Docker 返回的用量数据无效"));

    // A mebibyte of rows is read whole while the child writes it.
    const QByteArray line = R"({"Active":"0","Reclaimable":"0B","Size":"0B","TotalCount":"0","Type":"Build Cache"})" "\n";
    // The line has 84 bytes, so 1048576 / 84 gives 12483 and one more makes 12484 lines, or
    // 1048656 bytes. That is far more than a pipe buffers by default on Linux, so a reader that
    // waited for the exit before reading would block the child.
    docker.answer("df", line.repeated(int(1048576 / line.size()) + 1));
    EXPECT_EQ(DockerStorage::inspect(docker.setup()).rows.size(), 1048576 / line.size() + 1);

    // More than 64 MiB: the child is stopped and the reading is invalid.
    docker.flood("df", line.trimmed());
    EXPECT_EQ(failure([&] { DockerStorage::inspect(docker.setup()); }), Kind::invalid);
    ASSERT_TRUE(docker.lastPid());
    // The process must be gone by the time the exception arrives, so that no tool is left writing
    // to a pipe nobody reads.
    EXPECT_FALSE(processRuns(*docker.lastPid()));
}

TEST(DockerStorage, LinesAreReadOneByOne) {
    const QByteArray images = R"({"Active":"2","Reclaimable":"1GB","Size":"3GB","TotalCount":"5","Type":"Images"})";
    const QByteArray cache = R"({"Active":"0","Reclaimable":"5MB","Size":"5MB","TotalCount":"7","Type":"Build Cache"})";
    // The two objects are separated by CR LF, LF and a vertical tab, and the bytes e2 80 a8 after
    // the second are U+2028, the line separator. Empty pieces between breaks are skipped, which
    // leaves two rows.
    const DockerStorage parsed = DockerStorage::parse("\n\n" + images + "\r\n\n\v" + cache + "\xe2\x80\xa8\n");
    ASSERT_EQ(parsed.rows.size(), 2) << "blank lines and every line break";
    EXPECT_EQ(parsed.rows.at(1).total, QStringLiteral("7"));

    struct Case {
        const char* name;
        QByteArray data;
    };
    // A row needs its fields as strings, so a bare 5 is refused. A line of spaces is not empty and
    // goes to the JSON reader, which fails on it. The 600 nested arrays are well-formed but must
    // still end in an ordinary error.
    const QList<Case> cases{
        {"no Reclaimable", R"({"Active":"2","Size":"3GB","TotalCount":"5","Type":"Images"})"},
        {"a number for TotalCount", R"({"Active":"2","Reclaimable":"1GB","Size":"3GB","TotalCount":5,"Type":"Images"})"},
        {"a bad line after a good one", images + "\n[1,2]"},
        {"not JSON", "WARNING: no engine"},
        {"a line of spaces", images + "\n  \n"},
        {"deeper than the reader goes", QByteArray(600, '[') + QByteArray(600, ']')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One bad line fails the whole call, even after a good row, so a caller does not get a
        // partial table.
        EXPECT_THROW(DockerStorage::parse(c.data), DecodingError);
    }
    // Input made of line breaks holds no faulty line, just no rows, and so gives a
    // DockerStorageError instead of a DecodingError.
    EXPECT_EQ(failure([] { DockerStorage::parse("\n\r\n"); }), Kind::invalid);
}

TEST(DockerStorage, TheCleanUpReturnsDockersWordsTrimmed) {
    DockerFixture docker;
    // The byte ff is not valid UTF-8 and turns into U+FFFD. The newlines at the end are cut while
    // the blank line inside the text stays.
    docker.answer("prune", "Deleted build cache objects:\nabc\n\nTotal reclaimed space: 1.5GB \xff\n\n");
    EXPECT_EQ(DockerStorage::pruneUnusedBuildCache(docker.setup()),
              QStringLiteral("Deleted build cache objects:\nabc\n\nTotal reclaimed space: 1.5GB \uFFFD"));
    // mid(2) skips --host and the socket. With --force the tool does not ask for confirmation.
    EXPECT_EQ(docker.lastArguments().mid(2),
              (QStringList{QStringLiteral("builder"), QStringLiteral("prune"), QStringLiteral("--force")}));
    // Silence is a valid answer here, unlike for usage. The comparison with QString() also accepts
    // an empty string that is not null.
    docker.answer("prune", "", 0);
    EXPECT_EQ(DockerStorage::pruneUnusedBuildCache(docker.setup()), QString());
    docker.answer("prune", "Error response from daemon\n", 125);
    QString message;
    EXPECT_EQ(failure([&] { DockerStorage::pruneUnusedBuildCache(docker.setup()); }, &message), Kind::command);
    EXPECT_EQ(message, QStringLiteral("本机 Docker 命令退出码 125"));
}

TEST(DockerStorage, CancellingEndsTheTool) {
    DockerFixture docker;
    // This has to be set before the worker starts, so that the tool is still running when the
    // token is cancelled.
    docker.hold(true);
    CancellationToken token;
    QFuture<bool> running = QtConcurrent::run([&] {
        try {
            DockerStorage::inspect(docker.setup(), token);
        } catch (const Cancelled&) {
            return true;
        }
        return false;
    });
    // The token is cancelled only once a process id is known. Cancelling earlier could end the
    // call before it had started a tool, and the test would miss the case it is for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return docker.lastPid().has_value(); }, 20000));
    const qint64 pid = *docker.lastPid();
    // Seeing the process alive first gives the last check its meaning.
    EXPECT_TRUE(processRuns(pid));
    token.cancel();
    // result() blocks until the worker has left inspect, so the process is looked up after the
    // call has returned and not while it is still ending the tool.
    EXPECT_TRUE(running.result());
    EXPECT_FALSE(processRuns(pid));
}

} // namespace
} // namespace veldmark::test
