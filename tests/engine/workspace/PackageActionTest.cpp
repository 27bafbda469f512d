// Which changes a package record offers, how a change is prepared, and the one run of its manager.
#include "engine/workspace/PackageAction.h"

#include "engine/core/FileSystem.h"
#include "support/FixtureMachine.h"
#include "support/PackageFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

namespace veldmark {
namespace {

using Kind = InstalledTool::Kind;
using Operation = PackageAction::Operation;
using Failure = PackageAction::Failure;

// A complete record, from which the cases below remove one part at a time. Nothing is created on
// disk for it, so the offered operations have to come from the record alone.
InstalledTool package(Kind kind) {
    InstalledTool tool;
    tool.name = QStringLiteral("typescript");
    tool.kind = kind;
    tool.location = QStringLiteral("/usr/local/lib/node_modules/typescript");
    tool.version = QStringLiteral("5.4.2");
    tool.packageName = QStringLiteral("typescript");
    tool.packagePrefix = QStringLiteral("/usr/local");
    return tool;
}

TEST(PackageAction, OperationsFollowTheKindAndNeedNameVersionAndPrefix) {
    struct Case {
        const char* name;
        InstalledTool tool;
        QList<Operation> expected;
    };
    InstalledTool noVersion = package(Kind::npm);
    noVersion.version.reset();
    InstalledTool noName = package(Kind::homebrew);
    noName.packageName.reset();
    InstalledTool noPrefix = package(Kind::pipx);
    noPrefix.packagePrefix.reset();
    // The lists are compared in order, so update has to come before uninstall. A kind that is
    // offered neither gives an empty list, as does a record with one of the needed parts missing.
    const Case cases[] = {
        {"npm", package(Kind::npm), {Operation::update, Operation::uninstall}},
        {"a Homebrew formula or cask", package(Kind::homebrew), {Operation::uninstall}},
        {"pipx", package(Kind::pipx), {Operation::uninstall}},
        {"an application", package(Kind::application), {}},
        {"a runtime", package(Kind::runtime), {}},
        {"npm without a version", noVersion, {}},
        {"Homebrew without a package name", noName, {}},
        {"pipx without a prefix", noPrefix, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PackageAction::operations(c.tool), c.expected);
    }
    EXPECT_EQ(PackageAction::rawValue(Operation::update), QStringLiteral("更新"));
    EXPECT_EQ(PackageAction::rawValue(Operation::uninstall), QStringLiteral("卸载"));
}

// A fixture machine with one prefix whose bin/npm and bin/brew record how they were started, and records of
// what the inventory finds below it.
class PackageActionRun : public ::testing::Test {
protected:
    // The marks path has to be set before the pipx script is written, because the script is given
    // the place where it records its run. pipx lies outside the prefix and is handed to an action
    // as a separate program.
    PackageActionRun() {
        prefix = machine.system(QStringLiteral("/home/linuxbrew/.linuxbrew"));
        marks = machine.home(QStringLiteral("marks"));
        pipx = test::recordingManager(machine.home(QStringLiteral(".local/bin/pipx")), marks);
    }

    // Kept out of the constructor because tests choose the exit status and the shell lines that
    // run in the script, and one test needs bin/npm to be a link instead. A second call replaces
    // both scripts; pipx keeps the one from the constructor.
    void managers(int status = 0, const QByteArray& before = {}) {
        test::recordingManager(prefix + QStringLiteral("/bin/npm"), marks, status, before);
        test::recordingManager(prefix + QStringLiteral("/bin/brew"), marks, status, before);
    }

    InstalledTool npm(const QString& name = QStringLiteral("left-pad")) const {
        InstalledTool tool;
        tool.kind = Kind::npm;
        tool.name = name;
        // The folder stays left-pad whatever name is given, so that an empty name or one with a
        // slash changes the record and its package.json but not the path.
        tool.location = machine.npmPackage(prefix, QStringLiteral("left-pad"),
                                           {{QStringLiteral("name"), name}, {QStringLiteral("version"), QStringLiteral("1.3.0")}});
        tool.evidence = tool.location + QStringLiteral("/package.json");
        tool.version = QStringLiteral("1.3.0");
        tool.origin = QStringLiteral("npm 全局目录");
        tool.packageName = name;
        tool.packagePrefix = prefix;
        return tool;
    }
    // The origin tells a formula from a cask, since both have the kind homebrew. A record without
    // an origin is treated as a formula.
    InstalledTool formula(const std::optional<QString>& origin = QStringLiteral("Homebrew")) const {
        InstalledTool tool;
        tool.kind = Kind::homebrew;
        tool.name = QStringLiteral("wget");
        tool.location = machine.formula(prefix, QStringLiteral("wget"), QStringLiteral("1.24.5"));
        tool.evidence = tool.location + QStringLiteral("/INSTALL_RECEIPT.json");
        tool.version = QStringLiteral("1.24.5");
        tool.origin = origin;
        tool.packageName = QStringLiteral("wget");
        tool.packagePrefix = prefix;
        return tool;
    }
    // Builds on the formula record and replaces what differs. The evidence here is a folder and
    // not a file, which is why its signature is made from file status instead of text.
    InstalledTool cask() const {
        InstalledTool tool = formula(QStringLiteral("Homebrew Cask"));
        tool.name = QStringLiteral("firefox");
        tool.packageName = QStringLiteral("firefox");
        tool.location = machine.cask(prefix, QStringLiteral("firefox"), QStringLiteral("128.0"));
        tool.evidence = prefix + QStringLiteral("/Caskroom/firefox/.metadata/128.0");
        return tool;
    }
    // The prefix of a pipx record is the pipx home that holds the environments, not the
    // environment of the one tool. It is what the action later passes on as PIPX_HOME.
    InstalledTool pipxTool() const {
        InstalledTool tool;
        tool.kind = Kind::pipx;
        tool.name = QStringLiteral("black");
        const QString pipxHome = machine.home(QStringLiteral(".local/pipx"));
        tool.location = machine.pipxEnvironment(pipxHome, QStringLiteral("black"),
                                                test::FixtureMachine::pipxMetadata(QStringLiteral("black"), QStringLiteral("24.4.2")));
        tool.evidence = tool.location + QStringLiteral("/pipx_metadata.json");
        tool.version = QStringLiteral("24.4.2");
        tool.origin = QStringLiteral("pipx");
        tool.packageName = QStringLiteral("black");
        tool.packagePrefix = pipxHome;
        return tool;
    }

    // Builds an action with the fixture's pipx and home. A refused change throws from the
    // constructor, so tests that expect a refusal go through failure() instead.
    PackageAction prepare(const InstalledTool& tool, Operation operation, const QString& version = {}) const {
        return PackageAction(tool, operation, version, pipx, machine.home());
    }

    // Constructs the action and drops it without running it, so the result tells of preparation
    // alone; nullopt means the change was accepted. The pipx program is a parameter so that a
    // machine without one can be tried.
    std::optional<Failure> failure(const InstalledTool& tool, Operation operation, const QString& version,
                                   const std::optional<QString>& pipxProgram) const {
        try {
            PackageAction(tool, operation, version, pipxProgram, machine.home());
        } catch (const PackageAction::Error& error) {
            return error.failure();
        }
        return std::nullopt;
    }

    test::FixtureMachine machine;
    QString prefix;
    QString marks;
    QString pipx;
};

TEST_F(PackageActionRun, PreparingChecksNameVersionKindAndProgram) {
    // The programs must exist before the cases, because preparation looks for the manager; without
    // them the accepted npm and Homebrew cases would end in Failure::source.
    managers();
    struct Case {
        const char* name;
        InstalledTool tool;
        Operation operation;
        QString version;
        bool withPipx;
        std::optional<Failure> expected;
    };
    const auto named = [&](const QString& name) { return npm(name); };
    InstalledTool application = npm();
    // The rest of the record stays a valid npm one, so the kind alone explains the refusal.
    application.kind = Kind::application;
    InstalledTool noVersion = npm();
    noVersion.version.reset();
    InstalledTool linkedRecord = npm();
    // The link leads to the same package.json, so its content is still readable and correct. It is
    // refused because the record itself must not be a link.
    linkedRecord.evidence = machine.link(linkedRecord.evidence, machine.home(QStringLiteral("linked-package.json")));
    InstalledTool missingProgram = npm();
    // This prefix exists but holds no bin/npm.
    missingProgram.packagePrefix = machine.folder(machine.system(QStringLiteral("/usr/local")));
    // This text would fail as a version, so the accepted names below also prove that an uninstall
    // does not check it.
    const QString u = QStringLiteral("uninstall-ignores-this");
    // A version needs at least two numbers, so 1 is refused and 1.2+build passes. Wide digits are
    // digits in Unicode but not in ASCII. Where two faults meet, the order shows: pipx with latest
    // gives version and not pipxVersion, and a missing pipx program gives source even though the
    // update would be refused anyway.
    const Case cases[] = {
        {"a plain name", named(QStringLiteral("left-pad")), Operation::uninstall, u, true, std::nullopt},
        {"a dotted name", named(QStringLiteral("pkg.js")), Operation::uninstall, u, true, std::nullopt},
        {"plus and at inside", named(QStringLiteral("a+b@x")), Operation::uninstall, u, true, std::nullopt},
        {"a scoped name", named(QStringLiteral("@types/node")), Operation::uninstall, u, true, std::nullopt},
        {"an empty name", named(QString()), Operation::uninstall, u, true, Failure::source},
        {"a blank before", named(QStringLiteral(" left-pad")), Operation::uninstall, u, true, Failure::source},
        {"a blank inside", named(QStringLiteral("left pad")), Operation::uninstall, u, true, Failure::source},
        {"a leading dash", named(QStringLiteral("-g")), Operation::uninstall, u, true, Failure::source},
        {"a leading dot", named(QStringLiteral(".bin")), Operation::uninstall, u, true, Failure::source},
        {"a scope without a name", named(QStringLiteral("@types/")), Operation::uninstall, u, true, Failure::source},
        {"an empty scope", named(QStringLiteral("@/node")), Operation::uninstall, u, true, Failure::source},
        {"a trailing newline", named(QStringLiteral("left-pad\n")), Operation::uninstall, u, true, Failure::source},
        {"blanks and a newline around a version", npm(), Operation::update, QStringLiteral("  1.2.3\n"), true, std::nullopt},
        {"a pre-release", npm(), Operation::update, QStringLiteral("1.2.3-beta.1"), true, std::nullopt},
        {"build metadata", npm(), Operation::update, QStringLiteral("1.2+build"), true, std::nullopt},
        {"a single number", npm(), Operation::update, QStringLiteral("1"), true, Failure::version},
        {"a leading letter", npm(), Operation::update, QStringLiteral("v1.2.3"), true, Failure::version},
        {"latest", npm(), Operation::update, QStringLiteral("latest"), true, Failure::version},
        {"a word after a blank", npm(), Operation::update, QStringLiteral("1.2.3 beta"), true, Failure::version},
        {"wide digits", npm(), Operation::update, QStringLiteral("１.２"), true, Failure::version},
        {"pipx without a program, update", pipxTool(), Operation::update, QStringLiteral("1.2.3"), false, Failure::source},
        {"pipx without a program, uninstall", pipxTool(), Operation::uninstall, {}, false, Failure::source},
        {"pipx update", pipxTool(), Operation::update, QStringLiteral("1.2.3"), true, Failure::pipxVersion},
        {"pipx update with a bad version", pipxTool(), Operation::update, QStringLiteral("latest"), true, Failure::version},
        {"pipx uninstall", pipxTool(), Operation::uninstall, {}, true, std::nullopt},
        {"Homebrew update", formula(), Operation::update, QStringLiteral("1.2.3"), true, Failure::brewVersion},
        {"Homebrew update with a bad version", formula(), Operation::update, QStringLiteral("x"), true, Failure::version},
        {"an application", application, Operation::uninstall, {}, true, Failure::source},
        {"no version", noVersion, Operation::uninstall, {}, true, Failure::source},
        {"a linked install record", linkedRecord, Operation::uninstall, {}, true, Failure::source},
        {"a missing manager", missingProgram, Operation::uninstall, {}, true, Failure::source},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both branches need the type std::optional<QString>, because a plain QString and nullopt
        // have no common type for the conditional.
        EXPECT_EQ(failure(c.tool, c.operation, c.version, c.withPipx ? std::optional<QString>(pipx) : std::nullopt),
                  c.expected);
    }
    EXPECT_EQ(PackageAction::Error(Failure::version).message(), QStringLiteral("请输入明确的目标版本，例如 1.2.3"));
    EXPECT_EQ(PackageAction::Error(Failure::changed).message(), QStringLiteral("安装记录已变化，请重新盘点"));
}

TEST_F(PackageActionRun, ManagersAreCheckedThroughTheirLinksButRunByThePathAsBuilt) {
    // managers() is not called in this test, so that the path bin/npm is free for the link.
    const QString real = test::recordingManager(machine.home(QStringLiteral("Cellar/node/22.1.0/bin/npm")), marks);
    machine.link(real, prefix + QStringLiteral("/bin/npm"));
    const PackageAction action = prepare(npm(), Operation::uninstall);
    // The link's target lies in a folder that carries a version number. The action keeps the path
    // in the prefix, and the script's own record below confirms that it was started by that path.
    EXPECT_EQ(action.program(), prefix + QStringLiteral("/bin/npm"));
    EXPECT_EQ(action.run(), 0);
    ASSERT_TRUE(test::managerRun(marks));
    EXPECT_EQ(test::managerRun(marks)->program, prefix + QStringLiteral("/bin/npm"));

    // Not executable, or a folder in its place.
    QFile::remove(prefix + QStringLiteral("/bin/npm"));
    // The content is a valid script, so the missing execute permission is the one thing that can
    // be refused.
    machine.file(prefix + QStringLiteral("/bin/npm"), "#!/bin/sh\n");
    EXPECT_EQ(failure(npm(), Operation::uninstall, {}, pipx), Failure::source);
    QFile::remove(prefix + QStringLiteral("/bin/npm"));
    // A folder normally has execute bits too, so a check of the permissions alone would accept it.
    machine.folder(prefix + QStringLiteral("/bin/npm"));
    EXPECT_EQ(failure(npm(), Operation::uninstall, {}, pipx), Failure::source);
}

TEST_F(PackageActionRun, EachKindGetsItsArgumentsAndExactlyItsEnvironment) {
    managers();
    const QString home = machine.home();
    const QString path = QStringLiteral("/usr/bin:/bin:/home/linuxbrew/.linuxbrew/bin:/usr/local/bin");
    // These options come before the command in both npm cases. --ignore-scripts keeps npm from
    // running the package's own install and uninstall scripts.
    const QStringList npmOptions{QStringLiteral("--prefix"),   prefix,
                                 QStringLiteral("--global"),   QStringLiteral("--ignore-scripts"),
                                 QStringLiteral("--no-audit"), QStringLiteral("--no-fund")};
    // npm gets its prefix's bin folder in front of the common path, so that programs it looks up
    // are found beside it first. Homebrew and pipx get the common path unchanged.
    const QMap<QString, QString> npmEnvironment{{QStringLiteral("HOME"), home},
                                                {QStringLiteral("PATH"), prefix + QStringLiteral("/bin:") + path},
                                                {QStringLiteral("LC_ALL"), QStringLiteral("C")}};
    const QMap<QString, QString> brewEnvironment{{QStringLiteral("HOME"), home},
                                                 {QStringLiteral("PATH"), path},
                                                 {QStringLiteral("LC_ALL"), QStringLiteral("C")},
                                                 {QStringLiteral("HOMEBREW_NO_AUTO_UPDATE"), QStringLiteral("1")}};
    // Built once and kept, because the expected environment in the table needs its prefix as well
    // as the record itself.
    const InstalledTool black = pipxTool();
    struct Case {
        const char* name;
        InstalledTool tool;
        Operation operation;
        QString version;
        QString program;
        QStringList arguments;
        QMap<QString, QString> environment;
    };
    const Case cases[] = {
        {"npm update", npm(), Operation::update, QStringLiteral(" 1.2.3\n"), prefix + QStringLiteral("/bin/npm"),
         npmOptions + QStringList{QStringLiteral("install"), QStringLiteral("left-pad@1.2.3")}, npmEnvironment},
        {"npm uninstall", npm(QStringLiteral("@types/node")), Operation::uninstall, {}, prefix + QStringLiteral("/bin/npm"),
         npmOptions + QStringList{QStringLiteral("uninstall"), QStringLiteral("@types/node")}, npmEnvironment},
        {"a formula", formula(), Operation::uninstall, {}, prefix + QStringLiteral("/bin/brew"),
         {QStringLiteral("uninstall"), QStringLiteral("--formula"), QStringLiteral("--"), QStringLiteral("wget")},
         brewEnvironment},
        {"a formula without an origin", formula(std::nullopt), Operation::uninstall, {}, prefix + QStringLiteral("/bin/brew"),
         {QStringLiteral("uninstall"), QStringLiteral("--formula"), QStringLiteral("--"), QStringLiteral("wget")},
         brewEnvironment},
        {"a cask", cask(), Operation::uninstall, {}, prefix + QStringLiteral("/bin/brew"),
         {QStringLiteral("uninstall"), QStringLiteral("--cask"), QStringLiteral("--"), QStringLiteral("firefox")},
         brewEnvironment},
        {"pipx", black, Operation::uninstall, {}, pipx, {QStringLiteral("uninstall"), QStringLiteral("black")},
         {{QStringLiteral("HOME"), home},
          {QStringLiteral("PATH"), path},
          {QStringLiteral("LC_ALL"), QStringLiteral("C")},
          {QStringLiteral("PIPX_HOME"), *black.packagePrefix}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record of the previous case would otherwise satisfy the checks if this manager did
        // not start. The folder is made again at once because the scripts write into it.
        QDir(marks).removeRecursively();
        QDir().mkpath(marks);
        const PackageAction action = prepare(c.tool, c.operation, c.version);
        EXPECT_EQ(action.program(), c.program);
        EXPECT_EQ(action.arguments(), c.arguments);
        EXPECT_EQ(action.environment(), c.environment);
        EXPECT_EQ(action.evidence(), c.tool.evidence);
        EXPECT_EQ(action.version(), *c.tool.version);
        // An uninstall has no destination version. For an update it is the trimmed text, which is
        // what the npm argument is built from.
        EXPECT_EQ(action.destinationVersion(),
                  c.operation == Operation::update ? std::optional<QString>(QStringLiteral("1.2.3")) : std::nullopt);
        EXPECT_EQ(action.run(), 0);
        const std::optional<test::ManagerRun> run = test::managerRun(marks);
        // Stops here when no run was recorded, since the lines below read through the optional.
        ASSERT_TRUE(run);
        // The values the action announces were compared above; these are the ones the started
        // script saw, so a difference between the two would show.
        EXPECT_EQ(run->program, c.program);
        EXPECT_EQ(run->arguments, c.arguments);
        EXPECT_EQ(run->environment, c.environment);
        // With /dev/null as input, a manager that asks a question reads the end of the file and
        // does not wait for an answer.
        EXPECT_EQ(run->input, QStringLiteral("/dev/null"));
    }
}

TEST_F(PackageActionRun, AChangedInstallRecordStartsNothing) {
    managers();
    // A file record edited, or a folder record touched, after preparation.
    const InstalledTool file = npm();
    // Preparation takes the signature of the record, so the change has to come after this line to
    // count as one.
    const PackageAction fileAction = prepare(file, Operation::uninstall);
    // The new text names 1.3.1 where the prepared record said 1.3.0.
    machine.file(file.evidence, R"({"name":"left-pad","version":"1.3.1"})");

    const InstalledTool folder = cask();
    const PackageAction folderAction = prepare(folder, Operation::uninstall);
    const struct stat before = FileSystem::lstatOrThrow(folder.evidence);
    // The access time is kept and the modification time moves by seven whole seconds, a step that
    // also shows on a file system with coarse time stamps.
    const struct utimbuf later{before.st_atime, before.st_mtime + 7};
    ASSERT_EQ(::utime(FileSystem::encode(folder.evidence).constData(), &later), 0);

    for (const PackageAction* action : {&fileAction, &folderAction}) {
        try {
            action->run();
            // ADD_FAILURE does not leave the loop, so the second action is still tried when the
            // first one runs by mistake.
            ADD_FAILURE() << "ran";
        } catch (const PackageAction::Error& error) {
            EXPECT_EQ(error.failure(), Failure::changed);
        }
    }
    // One look after both attempts is enough: the marks start empty in a new fixture, so a record
    // from npm or from brew would show here.
    EXPECT_FALSE(test::managerRun(marks));
}

TEST_F(PackageActionRun, AFolderSignatureIsItsInodeAndShortestModificationTime) {
    managers();
    const InstalledTool folder = cask();
    // 250000000 nanoseconds are a quarter of a second and give .25 without trailing zeros, while a
    // whole second still keeps one digit, as .0.
    for (const auto& [seconds, nanoseconds, text] :
         {std::tuple{1766844000L, 0L, "1766844000.0"}, std::tuple{1766844000L, 250000000L, "1766844000.25"}}) {
        SCOPED_TRACE(text);
        const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        // The first entry of the array is the access time and the second the modification time.
        // The flag makes the call act on the path itself, as the lstat below does.
        ASSERT_EQ(::utimensat(AT_FDCWD, FileSystem::encode(folder.evidence).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        // The action is prepared anew in each round because the signature is taken at construction
        // and would not follow a later change of the time.
        const PackageAction action = prepare(folder, Operation::uninstall);
        // Inode and time are joined by one space, so a folder with inode 42 would give "42
        // 1766844000.25". A folder replaced by another with the same time still differs by its
        // inode.
        EXPECT_EQ(action.signature(),
                  QByteArray::number(quint64(FileSystem::lstatOrThrow(folder.evidence).st_ino)) + ' ' + text);
    }
    // A file's signature is its text.
    const InstalledTool file = npm();
    // An unreadable file turns into "?", which makes the comparison fail instead of reading an
    // empty optional.
    EXPECT_EQ(prepare(file, Operation::uninstall).signature(), FileSystem::readFile(file.evidence).value_or("?"));
}

TEST_F(PackageActionRun, TheExitStatusIsReturnedAndAManagerPastItsLimitIsEnded) {
    // A manager that ends with status 1 has still run, so the status comes back as a value and is
    // not thrown.
    managers(1);
    EXPECT_EQ(prepare(npm(), Operation::uninstall).run(), 1);

    // The manager leaves a child in its group and sleeps; both end at the limit.
    const QString pidFile = machine.home(QStringLiteral("child.pid"));
    // The script starts a sleep in the background, writes that child's process id, which the shell
    // keeps in $!, and then sleeps itself. Both would last 300 seconds, far beyond the 300
    // milliseconds allowed below.
    managers(0, "/bin/sleep 300 &\necho $! > '" + pidFile.toUtf8() + "'\n/bin/sleep 300\n");
    try {
        prepare(npm(), Operation::uninstall).run(CancellationToken::none(), std::chrono::milliseconds(300));
        ADD_FAILURE() << "no time limit";
    } catch (const PackageAction::Error& error) {
        EXPECT_EQ(error.failure(), Failure::timedOut);
        // The text belongs to the kind of failure and names 20 minutes, whatever limit the caller
        // passed.
        EXPECT_EQ(error.message(), QStringLiteral("管理器运行超过 20 分钟，已停止。"));
    }
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // echo ends the number with a newline, which trimmed() removes. toInt() gives 0 for text that
    // is not a number, and the check below stops on that before a wrong process is looked at.
    const pid_t child = file.readAll().trimmed().toInt();
    ASSERT_GT(child, 0);
    // Ended: gone, or a zombie waiting for a parent that reaps it.
    const auto ended = [child] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        // The entry in /proc disappears once the process has been reaped, so failing to open it
        // counts as ended.
        if (!stat.open(QIODevice::ReadOnly)) {
            return true;
        }
        const QByteArray fields = stat.readAll();
        // The state follows the program name, which stands in parentheses and may itself contain
        // spaces or parentheses, so the search starts from the last one. In "123 (sleep) Z 1" that
        // is index 10, and two further on is the Z.
        return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
    };
    // The child is no child of this test, so it cannot be waited for directly and is polled
    // instead. The steady clock keeps the limit of 30 seconds right even if the system time is
    // changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // Asked once more, because the loop also ends when the time is up.
    EXPECT_TRUE(ended());
}

} // namespace
} // namespace veldmark
