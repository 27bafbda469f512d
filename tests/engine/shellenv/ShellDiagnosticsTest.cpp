/*
 * Checks how zsh, bash and fish start-up text is read, how a command lookup is captured, and how
 * both report trouble. In one path parse turns text into evidence records, and inspect adds file
 * order, fingerprints and issues for a home folder and, on request, a system root. In the other,
 * captureCommand builds a probe, a shell runs it, and observation accepts the printed line or
 * throws. The larger tests loop over tables and set SCOPED_TRACE, so a failure names its row.
 * Tests that touch the disk build their own ShellFixtureHome and depend on no other test having
 * run.
 */
#include "engine/shellenv/ShellDiagnostics.h"

#include "engine/core/FileSystem.h"
#include "support/ShellFixtures.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <sys/stat.h>

namespace veldmark {
namespace {

using ShellDiagnostics::Shell;

// One evidence record as "line name kind paths…", so a table row reads like the file.
QStringList described(const QList<ShellEvidence>& evidence) {
    QStringList lines;
    for (const ShellEvidence& e : evidence) {
        QString line = QString::number(e.line) + QLatin1Char(' ') + e.name + QLatin1Char(' ') + e.kind;
        // A record without paths ends right after its kind, with no trailing blank, so expected
        // strings must not carry one either. The file is left out of the text, so tests that care
        // about it compare e.file or e.id() themselves.
        if (!e.paths.isEmpty())
            line += QLatin1Char(' ') + e.paths.join(QLatin1Char('|'));
        lines << line;
    }
    return lines;
}

// Each statement line gives one record, while blank and comment lines give none but still count
// towards the line number.
TEST(ShellDiagnostics, ParserClassifiesEachStatement) {
    // The kinds come from the class, so this table survives a change of their wording. The inspect
    // test spells the variable kind out and would catch such a change.
    const QString var = ShellDiagnostics::kVariableKind;
    const QString alias = ShellDiagnostics::kAliasKind;
    const QString dynPath = ShellDiagnostics::kDynamicPathKind;
    const QString dyn = ShellDiagnostics::kDynamicKind;
    // A line the parser can't tie to a name gets this fixed name and the dynamic kind; each row
    // puts its line number in front.
    const QString any = QStringLiteral("动态语句 ") + dyn;
    struct Case {
        const char* name;
        // The shell picks the grammar: "set -gx EDITOR vim" declares a variable in fish but is a
        // dynamic statement in zsh.
        Shell shell;
        const char* text;
        QStringList expected;
    };
    const QList<Case> cases{
        {"path entries in order", Shell::zsh, "export PATH=/opt/homebrew/bin:$PATH",
         {QStringLiteral("1 PATH ") + var + QStringLiteral(" /opt/homebrew/bin|$PATH")}},
        {"command substitution", Shell::zsh, "eval \"$(brew shellenv)\"", {QStringLiteral("1 ") + any}},
        {"alias", Shell::zsh, "alias ll='ls -la'", {QStringLiteral("1 ll ") + alias}},
        {"sourcing", Shell::zsh, "source ~/.aliases", {QStringLiteral("1 ") + any}},
        {"two spaces after export keep the space in the name", Shell::zsh, "export  FOO=1",
         {QStringLiteral("1 ") + any}},
        {"a tab after export", Shell::bash, "export\tFOO=1", {QStringLiteral("1 FOO ") + var}},
        {"semicolon in a comment", Shell::zsh, "export FOO=bar # a; b", {QStringLiteral("1 ") + any}},
        {"empty value", Shell::zsh, "FOO=", {QStringLiteral("1 FOO ") + var}},
        {"empty PATH is one unrecognised item", Shell::zsh, "PATH=", {QStringLiteral("1 PATH ") + dynPath}},
        {"no name", Shell::zsh, "=x", {QStringLiteral("1 ") + any}},
        {"quotes removed first", Shell::zsh, "export PATH=\"$HOME/bin:$PATH\"",
         {QStringLiteral("1 PATH ") + var + QStringLiteral(" $HOME/bin|$PATH")}},
        {"braced HOME", Shell::zsh, "export PATH=\"${HOME}/bin:$PATH\"", {QStringLiteral("1 PATH ") + dynPath}},
        {"empty item", Shell::zsh, "export PATH=/a::/b", {QStringLiteral("1 PATH ") + dynPath}},
        {"braced PATH, tilde and letters of any script", Shell::bash, "PATH=~/工具 1/bin:${PATH}",
         {QStringLiteral("1 PATH ") + var + QStringLiteral(" ~/工具 1/bin|${PATH}")}},
        {"set -o is no declaration", Shell::zsh, "set -o vi", {QStringLiteral("1 ") + any}},
        {"chaining", Shell::bash, "test -d /x && export A=1", {QStringLiteral("1 ") + any}},
        {"if block up to fi", Shell::zsh, "if [ -f ~/.x ]; then\nexport A=1\nPATH=/x\nfi\nexport B=2",
         {QStringLiteral("1 ") + any, QStringLiteral("2 ") + any, QStringLiteral("3 PATH ") + dyn,
          QStringLiteral("4 ") + any, QStringLiteral("5 B ") + var}},
        {"function body up to }", Shell::zsh, "foo() {\nexport A=1\n}\nexport B=2",
         {QStringLiteral("1 ") + any, QStringLiteral("2 ") + any, QStringLiteral("3 ") + any,
          QStringLiteral("4 B ") + var}},
        {"a continued line makes the rest dynamic until a closing word", Shell::zsh,
         "export A=1 \\\nexport B=2\nexport C=3\nend\nexport D=4",
         {QStringLiteral("1 ") + any, QStringLiteral("2 ") + any, QStringLiteral("3 ") + any,
          QStringLiteral("4 ") + any, QStringLiteral("5 D ") + var}},
        {"carriage returns, comments, blank lines, final newline", Shell::bash,
         "export A=1\r\n\r\n  # note\r\nexport B=2\n",
         {QStringLiteral("1 A ") + var, QStringLiteral("4 B ") + var}},
        {"fish PATH", Shell::fish, "set -gx PATH /opt/homebrew/bin $PATH",
         {QStringLiteral("1 PATH ") + var + QStringLiteral(" /opt/homebrew/bin|$PATH")}},
        {"fish PATH with a command", Shell::fish, "set -gx PATH (brew --prefix)/bin $PATH",
         {QStringLiteral("1 PATH ") + dynPath}},
        {"fish universal variable", Shell::fish, "set -U EDITOR vim", {QStringLiteral("1 EDITOR ") + var}},
        {"fish set without a name", Shell::fish, "set -gx\nset -e", {QStringLiteral("1 ") + any, QStringLiteral("2 ") + any}},
        {"fish commands and aliases", Shell::fish, "fish_add_path /opt/bin\nalias ll 'ls -la'",
         {QStringLiteral("1 ") + any, QStringLiteral("2 ") + any}},
        {"fish declaration inside a block", Shell::fish, "if status is-interactive\nset -gx EDITOR vim\nend\nset -gx A b",
         {QStringLiteral("1 ") + any, QStringLiteral("2 ") + any, QStringLiteral("3 ") + any,
          QStringLiteral("4 A ") + var}},
        {"fish set is ordinary text in zsh", Shell::zsh, "set -gx EDITOR vim", {QStringLiteral("1 ") + any}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = QStringLiteral("/home/a/.zshrc");
        // The bash and fish rows get the same .zshrc path, so the grammar must follow c.shell and
        // not the file name. The text is decoded as UTF-8 because one row holds a folder name
        // outside ASCII.
        const QList<ShellEvidence> evidence = ShellDiagnostics::parse(QString::fromUtf8(c.text), file, c.shell);
        EXPECT_EQ(described(evidence), c.expected);
        // The id is the file path, a colon and the line, such as "/home/a/.zshrc:4", so it changes
        // when a statement moves to another line.
        for (const ShellEvidence& e : evidence)
            EXPECT_EQ(e.id(), file + QLatin1Char(':') + QString::number(e.line));
    }
}

// An override counts only if it is an absolute path and belongs to the shell asked about;
// otherwise the default below home is used.
TEST(ShellDiagnostics, ConfigurationFolderTakesOnlyAbsoluteOverrides) {
    struct Case {
        const char* name;
        Shell shell;
        const char* key;
        const char* value;
        QString expected;
    };
    const QString home = QStringLiteral("/home/a");
    // ZDOTDIR is taken as it stands, while fish adds its own folder to XDG_CONFIG_HOME: "/x"
    // becomes "/x/fish". A relative "cfg" is dropped, not resolved against home, and gives
    // "/home/a/.config/fish".
    const QList<Case> cases{
        {"zsh default", Shell::zsh, nullptr, nullptr, home},
        {"relative ZDOTDIR ignored", Shell::zsh, "ZDOTDIR", "dotfiles/zsh", home},
        {"empty ZDOTDIR ignored", Shell::zsh, "ZDOTDIR", "", home},
        {"absolute ZDOTDIR exactly", Shell::zsh, "ZDOTDIR", "/home/a/.config/zsh", QStringLiteral("/home/a/.config/zsh")},
        {"bash ignores ZDOTDIR", Shell::bash, "ZDOTDIR", "/z", home},
        {"fish default", Shell::fish, nullptr, nullptr, QStringLiteral("/home/a/.config/fish")},
        {"fish under XDG_CONFIG_HOME", Shell::fish, "XDG_CONFIG_HOME", "/x", QStringLiteral("/x/fish")},
        {"relative XDG_CONFIG_HOME ignored", Shell::fish, "XDG_CONFIG_HOME", "cfg", QStringLiteral("/home/a/.config/fish")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new QProcessEnvironment starts empty, so the variables of the account running the
        // tests can't change a row.
        QProcessEnvironment environment;
        // A null key leaves the variable unset, which is a different case from the row that sets
        // ZDOTDIR to an empty value.
        if (c.key)
            environment.insert(QString::fromLatin1(c.key), QString::fromLatin1(c.value));
        EXPECT_EQ(ShellDiagnostics::configurationDirectory(c.shell, home, environment), c.expected);
    }
}

// The order of these tables is part of the contract, because inspect reports evidence in reading
// order.
TEST(ShellDiagnostics, FileTablesInReadingOrder) {
    EXPECT_EQ(ShellDiagnostics::userConfigurationFiles(Shell::bash),
              (QStringList{QStringLiteral(".bash_profile"), QStringLiteral(".bash_login"), QStringLiteral(".profile"),
                           QStringLiteral(".bashrc")}));
    // Only the two ends of the zsh list are fixed here. The inspect test adds that /etc/zsh/zshrc
    // comes before /etc/zshrc.
    EXPECT_EQ(ShellDiagnostics::systemFiles(Shell::zsh).first(), QStringLiteral("/etc/zsh/zshenv"));
    EXPECT_EQ(ShellDiagnostics::systemFiles(Shell::zsh).last(), QStringLiteral("/etc/zlogin"));
    // Managed files are bare names without a folder, one for each shell.
    EXPECT_EQ(ShellDiagnostics::managedFile(Shell::bash), QStringLiteral(".bashrc"));
    EXPECT_EQ(ShellDiagnostics::managedFile(Shell::fish), QStringLiteral("config.fish"));
}

TEST(ShellDiagnostics, InspectReadsUserThenSystemFilesInOrderWithFingerprints) {
    test::ShellFixtureHome machine;
    // The files are written in an order that differs from the reading order, so the expected
    // sequence below can't come from creation time. Each write returns the path that the results
    // are compared with.
    const QString zshrc = machine.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"), "export A=1\n");
    const QString systemZshrc = machine.writeSystemFile(QStringLiteral("/etc/zshrc"), "alias s='ls'\n");
    const QString debianZshrc = machine.writeSystemFile(QStringLiteral("/etc/zsh/zshrc"), "export D=1\n");
    // This file declares nothing, which separates the set of files read from the set of files with
    // evidence.
    const QString zprofile = machine.writeSystemFile(QStringLiteral("/etc/zprofile"), "");

    // System files exist under the root passed in, yet the false flag must keep them out of
    // evidence, issues and fingerprints alike.
    const auto userOnly = ShellDiagnostics::inspect(machine.home(), false, Shell::zsh, machine.systemRoot());
    EXPECT_EQ(described(userOnly.evidence), QStringList{QStringLiteral("1 A 变量声明")});
    EXPECT_TRUE(userOnly.issues.isEmpty());
    // Only the file that exists has a key. The other zsh user files are absent, and absence is
    // neither an issue nor a fingerprint.
    EXPECT_EQ(userOnly.fingerprints.keys(), QStringList{zshrc});
    // "export A=1\n" hashed by sha256sum.
    EXPECT_EQ(userOnly.fingerprints.value(zshrc),
              QStringLiteral("SHA256 digest: 8cb53e8a30d51d1b2556a8c82eda25b84a453949f542ca0cd91e5e079d63ec8c"));

    const auto all = ShellDiagnostics::inspect(machine.home(), true, Shell::zsh, machine.systemRoot());
    QStringList files;
    for (const ShellEvidence& e : all.evidence)
        files << e.file;
    // User files come first even though a real zsh reads the system ones before them. The empty
    // zprofile adds no entry here.
    EXPECT_EQ(files, (QStringList{zshrc, debianZshrc, systemZshrc}));
    EXPECT_TRUE(all.issues.isEmpty());
    // Four files were read: one in the home folder and three under the system root. That is one
    // more than the files with evidence, because zprofile is fingerprinted too.
    EXPECT_EQ(all.fingerprints.size(), 4);
    EXPECT_EQ(all.fingerprints.value(zprofile),
              QStringLiteral("SHA256 digest: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

// A file that can't be read costs one issue and its own fingerprint, but must not stop the files
// after it from being read.
TEST(ShellDiagnostics, InspectReportsUnreadableFilesAndReadsOn) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        int code; // 0: read
    };
    // The limit is inclusive: 4 * 1024 * 1024 = 4,194,304 bytes are read and 4,194,305 are
    // refused. The pipe has no writer, so a plain blocking open would wait forever and hang the
    // test instead of failing it. The byte 0xff can't occur in UTF-8, whatever surrounds it. The
    // ASSERT_EQ in the pipe row leaves only its lambda, not the test.
    const QList<Case> cases{
        {"a folder", [](const QString& p) { test::makeFolder(p); }, FileError::ReadUnknown},
        {"a pipe", [](const QString& p) { ASSERT_EQ(::mkfifo(FileSystem::encode(p).constData(), 0600), 0); },
         FileError::ReadUnknown},
        {"one byte over 4 MiB", [](const QString& p) { test::writeFile(p, QByteArray(4'194'305, 'a')); },
         FileError::ReadTooLarge},
        {"exactly 4 MiB", [](const QString& p) { test::writeFile(p, QByteArray(4'194'304, 'a')); }, 0},
        {"not UTF-8", [](const QString& p) { test::writeFile(p, "export A=\xff\n"); }, FileError::ReadCorruptFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new home, so the folder or pipe of one row can't stand in the way of the
        // next.
        test::ShellFixtureHome machine;
        const QString zshrc = machine.userFile(Shell::zsh, QStringLiteral(".zshrc"));
        c.make(zshrc);
        // zsh reads .zlogin after .zshrc, so evidence from it proves that reading went on past the
        // bad file.
        const QString zlogin = machine.writeUserFile(Shell::zsh, QStringLiteral(".zlogin"), "export L=1");
        const auto inspection = ShellDiagnostics::inspect(machine.home(), false, Shell::zsh);
        if (c.code == 0) {
            EXPECT_TRUE(inspection.issues.isEmpty());
            EXPECT_TRUE(inspection.fingerprints.contains(zshrc));
        } else {
            // This has to be an ASSERT, since first() on an empty list is undefined. If it fails,
            // the remaining rows are not run.
            ASSERT_EQ(inspection.issues.size(), 1);
            EXPECT_EQ(inspection.issues.first().path, zshrc);
            // The expected text is built from the same code and path, so the row checks which
            // error was reported without repeating its wording.
            EXPECT_EQ(inspection.issues.first().message, FileError(c.code, zshrc).message());
            EXPECT_FALSE(inspection.fingerprints.contains(zshrc));
        }
        EXPECT_TRUE(inspection.fingerprints.contains(zlogin));
        EXPECT_EQ(inspection.evidence.last().file, zlogin);
    }
}

// The name is pasted into shell text between single quotes, so it is checked before any probe is
// built.
TEST(ShellDiagnostics, CaptureCommandChecksTheNameAndNamesItThreeTimes) {
    const QString probe = ShellDiagnostics::captureCommand(QStringLiteral("node"), Shell::bash);
    EXPECT_TRUE(probe.startsWith(QStringLiteral("( k=$(builtin type -t -- 'node')")));
    // The count includes the quotes, so a name inserted bare in one of the three places would fail
    // here.
    EXPECT_EQ(probe.count(QStringLiteral("'node'")), 3);
    // Plus, minus, dot, digits and underscore are accepted inside a name, and an underscore may
    // also start one.
    for (const char* name : {"g++", "clang-format", "x.y2", "_x"}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(ShellDiagnostics::captureCommand(QString::fromLatin1(name), Shell::zsh));
    }
    // A leading dash could be taken for an option, and a quote would end the quoted name early.
    // The trailing newline has its own row because a regular expression ending in $ also matches
    // just before a final newline.
    for (const char* name : {".hidden", "-x", "a b", "a/b", "", "a'b", "x\n"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW_MESSAGE(ShellDiagnostics::captureCommand(QString::fromLatin1(name), Shell::zsh), ShellError,
                             "请输入单个命令名");
    }
}

// An accepted line has four fields parted by tabs: tag, name, kind and path. The last tab is there
// even when the path is empty.
TEST(ShellDiagnostics, ObservationAcceptsOnlyTheOneLineForTheCommand) {
    struct Case {
        const char* name;
        QString text;
        const char* command;
        std::optional<QString> kind; // nullopt: refused
        // A row that names no path expects nullopt, not an empty string.
        std::optional<QString> path = std::nullopt;
    };
    const QString tab = QStringLiteral("\t");
    // A command needs an absolute path and an alias must have none. One line ending, with or
    // without a carriage return, is dropped, but a leading blank is refused, so the text is not
    // trimmed at large. A second line is refused even if it repeats the first. "suffix alias"
    // holds a blank, so splitting at blanks instead of tabs would break it. The last row has 65 *
    // 1024 = 66,560 letters in its path alone, above the limit of 65,536.
    const QList<Case> cases{
        {"command with its path", QStringLiteral("VRK1\tls\tcommand\t/bin/ls\n"), "ls", QStringLiteral("command"),
         QStringLiteral("/bin/ls")},
        {"carriage return and newline", QStringLiteral("VRK1\tls\tcommand\t/bin/ls\r\n"), "ls", QStringLiteral("command"),
         QStringLiteral("/bin/ls")},
        {"alias without a path", QStringLiteral("VRK1\tll\talias\t"), "ll", QStringLiteral("alias")},
        {"suffix alias", QStringLiteral("VRK1\tx\tsuffix alias\t\n"), "x", QStringLiteral("suffix alias")},
        {"alias with a path", QStringLiteral("VRK1\tll\talias\t/x"), "ll", std::nullopt},
        {"command without a path", QStringLiteral("VRK1\tls\tcommand\t"), "ls", std::nullopt},
        {"kind outside the list", QStringLiteral("VRK1\tls\tfile\t/bin/ls"), "ls", std::nullopt},
        {"relative path", QStringLiteral("VRK1\tls\tcommand\tbin/ls"), "ls", std::nullopt},
        {"another name", QStringLiteral("VRK1\tls\tcommand\t/bin/ls"), "cat", std::nullopt},
        {"two lines", QStringLiteral("VRK1\tls\tcommand\t/bin/ls\nVRK1\tls\tcommand\t/bin/ls\n"), "ls", std::nullopt},
        {"other tag", QStringLiteral("VRK2\tls\tcommand\t/bin/ls"), "ls", std::nullopt},
        {"leading blank", QStringLiteral(" VRK1\tls\tcommand\t/bin/ls"), "ls", std::nullopt},
        {"format character in the path", QStringLiteral("VRK1\tls\tcommand\t/bin/l\u200Bs"), "ls", std::nullopt},
        {"over 64 KiB", QStringLiteral("VRK1\tls\tcommand\t/") + QString(65 * 1024, QLatin1Char('a')), "ls",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString command = QString::fromLatin1(c.command);
        // A refused line yields no observation, so there are no fields to compare and the row ends
        // here.
        if (!c.kind) {
            EXPECT_THROW_MESSAGE(ShellDiagnostics::observation(c.text, command), ShellError, "采集结果与当前命令不匹配");
            continue;
        }
        const ShellObservation seen = ShellDiagnostics::observation(c.text, command);
        EXPECT_EQ(seen.command, command);
        EXPECT_EQ(seen.kind, *c.kind);
        // Both sides are optional, so an alias that came back with an empty path instead of none
        // would fail.
        EXPECT_EQ(seen.path, c.path);
        EXPECT_FALSE(seen.id.isNull());
    }
}

// The probes are the user's to run; here each is run in the real shell on a fixture home, for every kind of
// name, and the line it prints must be accepted for that name and refused for any other.
TEST(ShellDiagnostics, ProbesPrintALineTheirNameIsAcceptedFor) {
    test::ShellFixtureHome machine;
    // The returned path is what all three shells must report for vrktool.
    const QString tool = machine.command(QStringLiteral("vrktool"));
    struct Case {
        const char* name;
        const char* command;
        QString zsh, bash, fish; // the kind each reports; empty: not asked of that shell
        QString path;
    };
    // The same name is expected to differ by shell. fish stores an alias as a function and counts
    // "if" as a builtin, while zsh says "reserved" where bash says "keyword". An entry put into
    // the hash table is "hashed" in zsh but a plain "command" in bash, and both must give the path
    // it was hashed to, not one found by searching.
    const QList<Case> cases{
        {"command", "vrktool", QStringLiteral("command"), QStringLiteral("command"), QStringLiteral("command"), tool},
        {"hashed", "vh", QStringLiteral("hashed"), QStringLiteral("command"), QString(), QStringLiteral("/usr/bin/env")},
        {"alias", "ll", QStringLiteral("alias"), QStringLiteral("alias"), QStringLiteral("function"), QString()},
        {"function", "f", QStringLiteral("function"), QStringLiteral("function"), QStringLiteral("function"), QString()},
        {"builtin", "echo", QStringLiteral("builtin"), QStringLiteral("builtin"), QStringLiteral("builtin"), QString()},
        {"keyword", "if", QStringLiteral("reserved"), QStringLiteral("keyword"), QStringLiteral("builtin"), QString()},
        {"missing", "nothere", QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("none"), QString()},
    };
    const QString posixSetup = QStringLiteral("alias ll='ls -la'; f() { :; }; ");
    for (Shell shell : ShellDiagnostics::allShells()) {
        // A shell that isn't installed fails the test rather than skipping it, and the loop goes
        // on so that the other shells are still tried.
        if (!test::ShellFixtureHome::installed(shell)) {
            ADD_FAILURE() << "not installed: " << ShellDiagnostics::rawValue(shell).toStdString();
            continue;
        }
        QString setup = posixSetup;
        if (shell == Shell::zsh)
            setup += QStringLiteral("hash vh=/usr/bin/env; ");
        else if (shell == Shell::bash)
            // As in a terminal: a non-interactive bash keeps no aliases otherwise.
            setup = QStringLiteral("shopt -s expand_aliases; ") + setup + QStringLiteral("hash -p /usr/bin/env vh; ");
        else
            setup = QStringLiteral("alias ll 'ls -la'; function f; end; ");
        for (const Case& c : cases) {
            // The expected kind is chosen per shell; an empty one skips the row, as for "vh",
            // which the fish setup doesn't define.
            const QString kind = shell == Shell::zsh ? c.zsh : shell == Shell::bash ? c.bash : c.fish;
            if (kind.isEmpty())
                continue;
            SCOPED_TRACE(ShellDiagnostics::rawValue(shell).toStdString() + " " + c.name);
            const QString command = QString::fromLatin1(c.command);
            // Setup and probe go to the shell as one text, because aliases, functions and hash
            // entries live only in the process that defined them.
            const QString printed = machine.run(shell, setup + ShellDiagnostics::captureCommand(command, shell));
            // Catching the error here puts the shell's real output into the failure message and
            // lets the remaining rows run.
            try {
                const ShellObservation seen = ShellDiagnostics::observation(printed, command);
                EXPECT_EQ(seen.kind, kind);
                // A missing path becomes an empty string to match the table, where rows without a
                // path hold an empty QString.
                EXPECT_EQ(seen.path.value_or(QString()), c.path);
            } catch (const ShellError& error) {
                ADD_FAILURE() << printed.toStdString();
            }
            // The same line must be refused for a different name, so output captured for one
            // command can't be credited to another.
            EXPECT_THROW(ShellDiagnostics::observation(printed, QStringLiteral("other")), ShellError);
        }
    }
}

TEST(ShellDiagnostics, ErrorSentences) {
    // The first two sentences are also what captureCommand and observation throw in the tests
    // above, where they are spelled out again; a change of wording has to be made in both places.
    const QList<std::pair<ShellErrorKind, QString>> sentences{
        {ShellErrorKind::invalidCommand, QStringLiteral("请输入单个命令名")},
        {ShellErrorKind::invalidObservation, QStringLiteral("采集结果与当前命令不匹配")},
        {ShellErrorKind::invalidVariable, QStringLiteral("变量名或值不在托管范围内")},
        {ShellErrorKind::invalidAlias, QStringLiteral("请输入有效的别名和非空的单行命令")},
        {ShellErrorKind::modifiedFile, QStringLiteral("配置已改动，请重新读取并预览")},
        {ShellErrorKind::invalidBlock, QStringLiteral("托管配置块不完整，请检查配置文件")},
    };
    for (const auto& [kind, sentence] : sentences)
        EXPECT_EQ(ShellError(kind).message(), sentence);
}

TEST(ShellDiagnostics, ShellsInOrderWithTheirRawValues) {
    QStringList names;
    for (Shell shell : ShellDiagnostics::allShells())
        names << ShellDiagnostics::rawValue(shell);
    // The probe test walks allShells() in this same order.
    EXPECT_EQ(names, (QStringList{QStringLiteral("zsh"), QStringLiteral("bash"), QStringLiteral("fish")}));
    EXPECT_EQ(ShellDiagnostics::shellFromRawValue(QStringLiteral("fish")), Shell::fish);
    // Matching is case-sensitive, and a name that doesn't match gives nullopt instead of falling
    // back to a default shell.
    EXPECT_EQ(ShellDiagnostics::shellFromRawValue(QStringLiteral("Zsh")), std::nullopt);
}

} // namespace
} // namespace veldmark
