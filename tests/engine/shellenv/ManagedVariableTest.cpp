/*
 * Plans edits to shell start-up files in a fixture home, writes them, undoes them, and stores and
 * verifies them. Planning fixes a file's bytes before and after; applying and reverting go ahead
 * only while the file still holds the expected side, and the recovery state comes from comparing
 * the file with both. So a test must put the file in its starting state before it plans.
 * `HookedSystem` sits between an edit and the system calls, to let a second writer act at a chosen
 * moment or to make a call fail. Some tests give files to other owners, which needs the privilege
 * to do so.
 */
#include "engine/shellenv/ManagedVariable.h"

#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "platform/FreedesktopTrash.h"
#include "support/ShellFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace veldmark {
namespace {

using ShellDiagnostics::Shell;

// A file that cannot be opened is recorded as a failure and read as empty; the test goes on.
QByteArray contents(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Asks about the name itself, without following a link, so a dangling link would count as
// existing.
bool exists(const QString& path) {
    return FileSystem::lstat(path).has_value();
}

// Hidden temporaries left in a folder.
QStringList temporaries(const QString& folder) {
    // The names begin with a dot, so they are listed only with `Hidden`; `System` adds entries
    // such as pipes and broken links.
    return QDir(folder).entryList({QStringLiteral(".veldmark-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// The real system calls, with a hook run just before one of them.
class HookedSystem : public ManagedEditSystem {
public:
    // An empty hook does nothing. Each set hook fires once, before the real call, and so acts
    // after whatever the edit checked earlier.
    std::function<void()> beforeExchange, beforeRename, beforeRenameExclusive, beforeCreate;
    // Stands for a file system that cannot swap two names: `exchange` fails with EINVAL and
    // changes nothing.
    bool exchangeRefused = false;
    // Zero lets the real ownership change run; any other value is the errno it fails with.
    int ownerError = 0;

    int exchange(int dirFd, const QByteArray& first, const QByteArray& second) override {
        // Comes before the refusal, so a hook set here runs even when the exchange is then
        // refused.
        run(beforeExchange);
        if (exchangeRefused) {
            errno = EINVAL;
            return -1;
        }
        return ManagedEditSystem::exchange(dirFd, first, second);
    }
    int rename(int dirFd, const QByteArray& from, const QByteArray& to) override {
        run(beforeRename);
        return ManagedEditSystem::rename(dirFd, from, to);
    }
    int renameExclusive(int dirFd, const QByteArray& from, const QByteArray& to) override {
        run(beforeRenameExclusive);
        return ManagedEditSystem::renameExclusive(dirFd, from, to);
    }
    int createFile(int dirFd, const QByteArray& name, mode_t mode) override {
        run(beforeCreate);
        return ManagedEditSystem::createFile(dirFd, name, mode);
    }
    int changeOwner(int fd, uid_t owner, gid_t group) override {
        if (ownerError) {
            errno = ownerError;
            return -1;
        }
        return ManagedEditSystem::changeOwner(fd, owner, group);
    }

private:
    // The hook is moved out and cleared before it is called. A later call of the same kind, or one
    // the hook itself causes, then finds it empty and meets no second interference. The explicit
    // `nullptr` is needed because a moved-from `std::function` is not guaranteed to be empty.
    static void run(std::function<void()>& hook) {
        if (hook) {
            auto once = std::move(hook);
            hook = nullptr;
            once();
        }
    }
};

class ManagedVariableTest : public ::testing::Test {
protected:
    // Must stay declared before `trash`, whose initializer asks it for the home folder; members
    // are initialized in the order of declaration.
    test::ShellFixtureHome machine;
    FreedesktopTrash trash{machine.home() + QStringLiteral("/.local/share")};

    // With the defaults the edit goes into the managed block; passing a declaration asks for a
    // change of that very line instead.
    ManagedVariableEdit plan(Shell shell, const char* name, const QString& value,
                             const std::optional<ShellVariable>& declaration = std::nullopt, bool alias = false) {
        return ManagedVariableEdit::plan(machine.directory(shell), QString::fromLatin1(name), value, shell, declaration,
                                         alias);
    }
    // The first declaration of `name` in the shell's files as the sheet last read them.
    ShellVariable declaration(Shell shell, const char* name, bool alias = false) {
        // Reads the files anew on each call, so the result matches the file as it is now. A
        // missing name fails the test and returns an empty declaration.
        for (const ShellVariable& v : ShellDiagnostics::variables(machine.directory(shell), shell, alias)) {
            if (v.name == QLatin1String(name))
                return v;
        }
        ADD_FAILURE() << "no declaration " << name;
        return {};
    }
};

TEST_F(ManagedVariableTest, PlannedBytesForEachKindOfChange) {
    // `file` does double duty: `before` is written there, and the plan must pick the same path by
    // itself.
    struct Case {
        const char* name;
        Shell shell;
        const char* file;                 // the file the change must go into
        std::optional<QByteArray> before; // its bytes before; nullopt: missing
        const char* variable;
        QString value;
        bool alias;
        bool inPlace; // edit the existing declaration of `variable`
        QByteArray after;
        // Stays nullopt when the change adds a line instead of replacing one.
        std::optional<QString> beforeLine;
        QString afterLine;
    };
    // In zsh an apostrophe ends the quotes, follows escaped, and opens them again: it's becomes
    // 'it'\''s'. In fish it is escaped inside the quotes, as is the backslash. The EDITORS line
    // beside EDITOR shows that a name is matched whole, not as a prefix. Lines end at the line
    // feed, so a carriage return belongs to the line and is kept.
    const QList<Case> cases{
        {"new file", Shell::zsh, ".zshrc", std::nullopt, "EDITOR", QStringLiteral("vim"), false, false,
         "# BEGIN Veldmark\nexport EDITOR='vim'\n# END Veldmark\n", std::nullopt, QStringLiteral("export EDITOR='vim'")},
        {"no final newline", Shell::zsh, ".zshrc", QByteArray("export A=1"), "EDITOR", QStringLiteral("vim"), false,
         false, "export A=1\n# BEGIN Veldmark\nexport EDITOR='vim'\n# END Veldmark\n", std::nullopt,
         QStringLiteral("export EDITOR='vim'")},
        {"empty file", Shell::zsh, ".zshrc", QByteArray(), "EDITOR", QStringLiteral("vim"), false, false,
         "# BEGIN Veldmark\nexport EDITOR='vim'\n# END Veldmark\n", std::nullopt, QStringLiteral("export EDITOR='vim'")},
        {"second variable before the end marker", Shell::zsh, ".zshrc",
         QByteArray("# BEGIN Veldmark\nexport EDITOR='vim'\n# END Veldmark\n"), "PAGER", QStringLiteral("less"), false,
         false, "# BEGIN Veldmark\nexport EDITOR='vim'\nexport PAGER='less'\n# END Veldmark\n", std::nullopt,
         QStringLiteral("export PAGER='less'")},
        {"same variable again replaces its line", Shell::zsh, ".zshrc",
         QByteArray("x\n# BEGIN Veldmark\nexport EDITOR='vim'\nexport EDITORS='b'\n# END Veldmark\ny"), "EDITOR",
         QStringLiteral("nano"), false, false,
         "x\n# BEGIN Veldmark\nexport EDITOR='nano'\nexport EDITORS='b'\n# END Veldmark\ny",
         QStringLiteral("export EDITOR='vim'"), QStringLiteral("export EDITOR='nano'")},
        {"apostrophe in zsh", Shell::zsh, ".zshrc", std::nullopt, "A", QStringLiteral("it's"), false, false,
         "# BEGIN Veldmark\nexport A='it'\\''s'\n# END Veldmark\n", std::nullopt, QStringLiteral("export A='it'\\''s'")},
        {"apostrophe and backslash in fish", Shell::fish, "config.fish", std::nullopt, "A", QStringLiteral("it's a\\b"),
         false, false, "# BEGIN Veldmark\nset -gx A 'it\\'s a\\\\b'\n# END Veldmark\n", std::nullopt,
         QStringLiteral("set -gx A 'it\\'s a\\\\b'")},
        {"bash goes into .bashrc whatever else exists", Shell::bash, ".bashrc", std::nullopt, "EDITOR",
         QStringLiteral("vim"), false, false, "# BEGIN Veldmark\nexport EDITOR='vim'\n# END Veldmark\n", std::nullopt,
         QStringLiteral("export EDITOR='vim'")},
        {"alias block beside a variable block", Shell::zsh, ".zshrc",
         QByteArray("# BEGIN Veldmark\nexport A='1'\n# END Veldmark\n"), "ll", QStringLiteral("ls -la"), true, false,
         "# BEGIN Veldmark\nexport A='1'\n# END Veldmark\n# BEGIN Veldmark aliases\nalias ll='ls -la'\n# END Veldmark aliases\n",
         std::nullopt, QStringLiteral("alias ll='ls -la'")},
        {"fish alias", Shell::fish, "config.fish", std::nullopt, "ll", QStringLiteral("ls -la"), true, false,
         "# BEGIN Veldmark aliases\nalias ll 'ls -la'\n# END Veldmark aliases\n", std::nullopt,
         QStringLiteral("alias ll 'ls -la'")},
        {"in place keeps indentation and comment", Shell::zsh, ".zshrc",
         QByteArray("a=1\n  export EDITOR=vim # default\nb=2\n"), "EDITOR", QStringLiteral("nano"), false, true,
         "a=1\n  export EDITOR='nano' # default\nb=2\n", QStringLiteral("  export EDITOR=vim # default"),
         QStringLiteral("  export EDITOR='nano' # default")},
        {"in place keeps the carriage return", Shell::bash, ".profile", QByteArray("export EDITOR=vim\r\nexport B=1\r\n"),
         "EDITOR", QStringLiteral("nano"), false, true, "export EDITOR='nano'\r\nexport B=1\r\n",
         QStringLiteral("export EDITOR=vim\r"), QStringLiteral("export EDITOR='nano'\r")},
        {"in place in fish", Shell::fish, "config.fish", QByteArray("set -gx EDITOR vim\n"), "EDITOR",
         QStringLiteral("nano"), false, true, "set -gx EDITOR 'nano'\n", QStringLiteral("set -gx EDITOR vim"),
         QStringLiteral("set -gx EDITOR 'nano'")},
        {"in place alias", Shell::zsh, ".zshrc", QByteArray("alias ll=\"ls\"\n"), "ll", QStringLiteral("ls -la"), true,
         true, "alias ll='ls -la'\n", QStringLiteral("alias ll=\"ls\""), QStringLiteral("alias ll='ls -la'")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so no start-up file is left over from the one before.
        test::ShellFixtureHome home;
        const QString target = home.userFile(c.shell, QString::fromLatin1(c.file));
        // The other bash files are present here to show that an addition still goes to .bashrc.
        // The in-place case is left out, because .profile is its own target.
        if (c.shell == Shell::bash && !c.inPlace) {
            home.writeUserFile(c.shell, QStringLiteral(".bash_profile"), "export P=1\n");
            home.writeUserFile(c.shell, QStringLiteral(".profile"), "export Q=1\n");
        }
        if (c.before)
            test::writeFile(target, *c.before);
        std::optional<ShellVariable> declared;
        if (c.inPlace) {
            for (const ShellVariable& v : ShellDiagnostics::variables(home.directory(c.shell), c.shell, c.alias)) {
                if (v.name == QLatin1String(c.variable))
                    declared = v;
            }
            // Without a declaration the plan would add to the managed block, and the case would no
            // longer test an in-place change.
            ASSERT_TRUE(declared.has_value());
        }
        const ManagedVariableEdit edit = ManagedVariableEdit::plan(home.directory(c.shell), QString::fromLatin1(c.variable),
                                                                   c.value, c.shell, declared, c.alias);
        EXPECT_EQ(edit.file, target);
        // Compared as optionals, so a missing file (nullopt) and an empty one (no bytes) stay
        // distinct.
        EXPECT_EQ(edit.original, c.before);
        EXPECT_EQ(edit.replacement, c.after);
        EXPECT_EQ(edit.beforeLine, c.beforeLine);
        EXPECT_EQ(edit.afterLine, c.afterLine);
        // Planning writes nothing.
        EXPECT_EQ(exists(target), c.before.has_value());
        edit.apply();
        EXPECT_EQ(contents(target), c.after);
    }
}

TEST_F(ManagedVariableTest, RefusesNamesValuesAndBlocksOutsideTheManagedScope) {
    struct Case {
        const char* name;
        const char* variable;
        QString value;
        bool alias;
        ShellErrorKind kind;
        // Empty means that the file does not exist when the plan is made.
        QByteArray zshrc = {};
    };
    const ShellErrorKind variable = ShellErrorKind::invalidVariable;
    const ShellErrorKind alias = ShellErrorKind::invalidAlias;
    const ShellErrorKind block = ShellErrorKind::invalidBlock;
    // The length limit counts UTF-8 bytes: 4095 letters and a two-byte "é" are 4096 characters but
    // 4097 bytes. The block cases hold malformed markers or foreign lines, which are refused
    // instead of repaired.
    const QList<Case> cases{
        {"PATH", "PATH", QStringLiteral("/x"), false, variable},
        {"protected prefix", "HOMEBREW_PREFIX", QStringLiteral("/x"), false, variable},
        {"sensitive", "API_TOKEN", QStringLiteral("x"), false, variable},
        {"not a name", "1A", QStringLiteral("x"), false, variable},
        {"newline", "A", QStringLiteral("a\nb"), false, variable},
        {"tab", "A", QStringLiteral("a\tb"), false, variable},
        {"format character", "A", QStringLiteral("a\u200Db"), false, variable},
        {"4097 bytes", "A", QString(4095, QLatin1Char('a')) + QStringLiteral("é"), false, variable},
        {"alias of blanks", "ll", QStringLiteral(" \t "), true, alias},
        {"alias with a newline", "ll", QStringLiteral("ls\n"), true, alias},
        {"alias name with a slash", "l/l", QStringLiteral("ls"), true, alias},
        {"blank line in the block", "A", QStringLiteral("1"), false, block,
         "# BEGIN Veldmark\n\nexport B='1'\n# END Veldmark\n"},
        {"begin without end", "A", QStringLiteral("1"), false, block, "# BEGIN Veldmark\n"},
        {"end before begin", "A", QStringLiteral("1"), false, block,
         "# END Veldmark\n# BEGIN Veldmark\n"},
        {"two blocks", "A", QStringLiteral("1"), false, block,
         "# BEGIN Veldmark\n# END Veldmark\n# BEGIN Veldmark\n# END Veldmark\n"},
        {"a comment inside", "A", QStringLiteral("1"), false, block,
         "# BEGIN Veldmark\n# note\n# END Veldmark\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString zshrc = machine.userFile(Shell::zsh, QStringLiteral(".zshrc"));
        // Removes the previous case's block, which would otherwise cause the refusal in place of
        // the name or value under test.
        QFile::remove(zshrc);
        if (!c.zshrc.isEmpty())
            test::writeFile(zshrc, c.zshrc);
        try {
            plan(Shell::zsh, c.variable, c.value, std::nullopt, c.alias);
            ADD_FAILURE() << "planned";
        } catch (const ShellError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.message().toStdString();
        }
    }
    QFile::remove(machine.userFile(Shell::zsh, QStringLiteral(".zshrc")));
    // The other side of the limit: 4094 + 2 = 4096 bytes still plans.
    EXPECT_NO_THROW(plan(Shell::zsh, "A", QString(4094, QLatin1Char('a')) + QStringLiteral("é")));
    // An alias may be called "token", although API_TOKEN is refused as a variable.
    EXPECT_NO_THROW(plan(Shell::zsh, "token", QStringLiteral("ls"), std::nullopt, true));
}

TEST_F(ManagedVariableTest, RefusesDeclarationsThatDoNotBelongOrHaveChanged) {
    const QString zshrc = machine.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"),
                                                "export EDITOR=vim\nexport HISTSIZE=1\nalias ll=ls\n");
    const ShellVariable editor = declaration(Shell::zsh, "EDITOR");
    // These copies differ from the good declaration only in `file`, so the path alone can cause
    // the refusal. The second keeps the file name and changes only the folder.
    ShellVariable otherFile = editor;
    otherFile.file = machine.directory(Shell::zsh) + QStringLiteral("/.zshrc.bak");
    ShellVariable otherFolder = editor;
    otherFolder.file = machine.home() + QStringLiteral("/bin/.zshrc");
    struct Case {
        const char* name;
        const char* variable;
        ShellVariable declaration;
        bool alias;
    };
    // HISTSIZE really is declared in the file and is still refused; the other cases pair a good
    // declaration with a wrong name, kind or path.
    const QList<Case> cases{
        {"not editable", "HISTSIZE", declaration(Shell::zsh, "HISTSIZE"), false},
        {"another name", "PAGER", editor, false},
        {"not an alias", "EDITOR", editor, true},
        {"a file the shell does not read", "EDITOR", otherFile, false},
        {"another folder", "EDITOR", otherFolder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW_MESSAGE(plan(Shell::zsh, c.variable, QStringLiteral("x"), c.declaration, c.alias), ShellError,
                             "变量名或值不在托管范围内");
    }
    // The line moved or changed since the reading.
    test::writeFile(zshrc, "# top\nexport EDITOR=vim\n");
    // The text of the line is unchanged, but it moved from the first line to the second; the old
    // reading no longer fits.
    EXPECT_THROW_MESSAGE(plan(Shell::zsh, "EDITOR", QStringLiteral("x"), editor), ShellError, "配置已改动，请重新读取并预览");
    // The same line at the same place, but now after an open quote.
    test::writeFile(zshrc, "echo ok\nexport EDITOR=vim\n");
    const ShellVariable fresh = declaration(Shell::zsh, "EDITOR");
    // The control for the next step: this declaration plans while the quote is closed, so the
    // refusal after it comes from the quote alone.
    EXPECT_NO_THROW(plan(Shell::zsh, "EDITOR", QStringLiteral("x"), fresh));
    test::writeFile(zshrc, "echo 'ok\nexport EDITOR=vim\n");
    EXPECT_THROW_MESSAGE(plan(Shell::zsh, "EDITOR", QStringLiteral("x"), fresh), ShellError, "配置已改动，请重新读取并预览");
}

TEST_F(ManagedVariableTest, RefusesFilesItMustNotRewrite) {
    const QString folder = machine.directory(Shell::zsh);
    const QString zshrc = folder + QStringLiteral("/.zshrc");
    struct Case {
        const char* name;
        std::function<void()> make;
        int code;
    };
    // Writing by swapping in a new file would replace a link instead of its target, and would
    // leave a second hard link with the old bytes. The size case is one byte over 4 MiB
    // (4,194,304). In the last case 0xC3 opens a two-byte sequence that 0x28 cannot continue.
    const QList<Case> cases{
        {"a link into a dotfiles folder",
         [&] {
             test::writeFile(machine.home() + QStringLiteral("/dotfiles/zshrc"), "export A=1\n");
             ASSERT_EQ(::symlink("dotfiles/zshrc", FileSystem::encode(zshrc).constData()), 0);
         },
         FileError::ReadNoPermission},
        {"a second hard link",
         [&] {
             test::writeFile(zshrc, "export A=1\n");
             ASSERT_EQ(::link(FileSystem::encode(zshrc).constData(),
                              FileSystem::encode(machine.home() + QStringLiteral("/zshrc.copy")).constData()),
                       0);
         },
         FileError::ReadNoPermission},
        {"a folder", [&] { test::makeFolder(zshrc); }, FileError::ReadNoPermission},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(FileSystem::encode(zshrc).constData(), 0600), 0); }, FileError::ReadNoPermission},
        {"over 4 MiB", [&] { test::writeFile(zshrc, QByteArray(4'194'305, '#')); }, FileError::ReadTooLarge},
        {"not UTF-8", [&] { test::writeFile(zshrc, "export A=\xc3\x28\n"); }, FileError::ReadInapplicableStringEncoding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases leave different kinds of entry behind: this removes the folder, the next line a
        // file, link or pipe. The copy must go too, since `link` fails on an existing name.
        QDir(zshrc).removeRecursively();
        QFile::remove(zshrc);
        QFile::remove(machine.home() + QStringLiteral("/zshrc.copy"));
        c.make();
        try {
            plan(Shell::zsh, "EDITOR", QStringLiteral("vim"));
            ADD_FAILURE() << "planned";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), c.code);
            // The error names the start-up file itself, even where that is a link to another file.
            EXPECT_EQ(error.path(), zshrc);
        }
    }
    // Exactly 4 MiB is accepted, although the added block makes the planned bytes longer than
    // that. The limit applies to what is read.
    test::writeFile(zshrc, QByteArray(4'194'304 - 1, '#') + '\n');
    EXPECT_NO_THROW(plan(Shell::zsh, "EDITOR", QStringLiteral("vim")));
}

TEST_F(ManagedVariableTest, ApplyRevertAndRecoveryStateFollowTheFile) {
    const QString zshrc = machine.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"), "export A=1\n");
    ASSERT_EQ(::chmod(FileSystem::encode(zshrc).constData(), 0644), 0);
    // The two ids differ, so a mix-up of owner and group would show in the checks below.
    ASSERT_EQ(::chown(FileSystem::encode(zshrc).constData(), 1234, 4321), 0);
    const ManagedVariableEdit edit = plan(Shell::zsh, "EDITOR", QStringLiteral("vim"));
    // The file still holds the original bytes, which reads as restored, and there is nothing for
    // `revert` to undo.
    EXPECT_EQ(edit.recoveryState(), RecoveryState::restored);
    EXPECT_THROW_MESSAGE(edit.revert(trash), ShellError, "配置已改动，请重新读取并预览");

    edit.apply();
    EXPECT_EQ(contents(zshrc), edit.replacement);
    // The written file must carry over the mode, owner and group set above instead of taking those
    // of the running process.
    const struct stat applied = FileSystem::lstatOrThrow(zshrc);
    EXPECT_EQ(applied.st_mode & 07777, 0644u);
    EXPECT_EQ(applied.st_uid, 1234u);
    EXPECT_EQ(applied.st_gid, 4321u);
    EXPECT_EQ(edit.recoveryState(), RecoveryState::ready);
    // A second apply is refused because the file no longer holds the original bytes.
    EXPECT_THROW_MESSAGE(edit.apply(), ShellError, "配置已改动，请重新读取并预览");

    edit.revert(trash);
    EXPECT_EQ(contents(zshrc), QByteArray("export A=1\n"));
    EXPECT_EQ(FileSystem::lstatOrThrow(zshrc).st_mode & 07777, 0644u);
    EXPECT_EQ(edit.recoveryState(), RecoveryState::restored);

    // Neither the bytes before nor the bytes after, hence a conflict; the refused apply below must
    // leave this content alone.
    test::writeFile(zshrc, "export A=2\n");
    EXPECT_EQ(edit.recoveryState(), RecoveryState::conflict);
    EXPECT_THROW_MESSAGE(edit.apply(), ShellError, "配置已改动，请重新读取并预览");
    EXPECT_EQ(contents(zshrc), QByteArray("export A=2\n"));
    EXPECT_TRUE(temporaries(machine.directory(Shell::zsh)).isEmpty());
}

TEST_F(ManagedVariableTest, AnEditThatCreatedTheFileIsUndoneIntoTheTrash) {
    const QString zshrc = machine.userFile(Shell::zsh, QStringLiteral(".zshrc"));
    const ManagedVariableEdit edit = plan(Shell::zsh, "EDITOR", QStringLiteral("vim"));
    edit.apply();
    // There is no earlier file to take a mode from, so the new one is readable and writable by its
    // owner only.
    EXPECT_EQ(FileSystem::lstatOrThrow(zshrc).st_mode & 07777, 0600u);
    EXPECT_EQ(edit.recoveryState(), RecoveryState::ready);
    // With no original bytes to put back, undoing means that the file has to go; it is moved to
    // the trash with its content intact.
    edit.revert(trash);
    EXPECT_FALSE(exists(zshrc));
    EXPECT_EQ(edit.recoveryState(), RecoveryState::restored);
    const QString trashed = machine.home() + QStringLiteral("/.local/share/Trash/files/.zshrc");
    EXPECT_EQ(contents(trashed), edit.replacement);
    // A file the user deleted by hand reads as restored too.
    edit.apply();
    QFile::remove(zshrc);
    // The edit began with no file, so a missing file equals its starting state, whoever removed
    // it.
    EXPECT_EQ(edit.recoveryState(), RecoveryState::restored);
    EXPECT_TRUE(temporaries(machine.directory(Shell::zsh)).isEmpty());
}

TEST_F(ManagedVariableTest, TheSameValueAgainRewritesTheSameBytes) {
    machine.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"), "# BEGIN Veldmark\nexport A='1'\n# END Veldmark\n");
    const ManagedVariableEdit edit = plan(Shell::zsh, "A", QStringLiteral("1"));
    EXPECT_EQ(edit.replacement, edit.original);
    edit.apply();
    // Both sides of this edit are the same bytes, so the file matches either; `ready` takes
    // precedence over `restored`.
    EXPECT_EQ(edit.recoveryState(), RecoveryState::ready);
}

// Another writer (an editor's save, a second window) acts at each moment of the swap: whatever it wrote is
// what the file holds afterwards, and the edit reports the change.
TEST_F(ManagedVariableTest, ASecondWriterIsNeverOverwritten) {
    const QString folder = machine.directory(Shell::zsh);
    const QString zshrc = folder + QStringLiteral("/.zshrc");
    const QByteArray theirs = "export THEIRS=1\n";
    // Truncates and rewrites the same file, so its identity stays and only the bytes change.
    // `byRename` puts a different file under the name. An apply that watched only one of the two
    // would miss the other.
    const auto inPlace = [&] {
        QFile file(zshrc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(theirs);
    };
    const auto byRename = [&] {
        const QString saved = folder + QStringLiteral("/.zshrc.swp");
        test::writeFile(saved, theirs);
        ASSERT_EQ(::rename(FileSystem::encode(saved).constData(), FileSystem::encode(zshrc).constData()), 0);
    };
    struct Case {
        const char* name;
        bool exists;
        std::function<void(HookedSystem&)> arrange;
    };
    // The hooks choose the moment: before the temporary exists, or after the last comparison, when
    // only the swap is left. Refusing the exchange leads to the plain rename, and a missing
    // start-up file to the exclusive one.
    const QList<Case> cases{
        {"in place while the temporary is written", true, [&](HookedSystem& s) { s.beforeCreate = inPlace; }},
        {"in place between the last comparison and the swap", true, [&](HookedSystem& s) { s.beforeExchange = inPlace; }},
        {"by rename between the last comparison and the swap", true, [&](HookedSystem& s) { s.beforeExchange = byRename; }},
        {"in place before a plain rename", true,
         [&](HookedSystem& s) {
             s.exchangeRefused = true;
             s.beforeRename = inPlace;
         }},
        {"creating the file before an exclusive rename", false,
         [&](HookedSystem& s) { s.beforeRenameExclusive = byRename; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case leaves the other writer's bytes here; the plan must start from the
        // known file or from none.
        QFile::remove(zshrc);
        if (c.exists)
            test::writeFile(zshrc, "export A=1\n");
        const ManagedVariableEdit edit = plan(Shell::zsh, "EDITOR", QStringLiteral("vim"));
        HookedSystem system;
        c.arrange(system);
        EXPECT_THROW_MESSAGE(edit.apply(system), ShellError, "配置已改动，请重新读取并预览");
        // Three things must hold after the refusal: the other writer's bytes are in place, the
        // edit reports a conflict, and no temporary remains.
        EXPECT_EQ(contents(zshrc), theirs);
        EXPECT_EQ(edit.recoveryState(), RecoveryState::conflict);
        EXPECT_EQ(temporaries(folder), QStringList());
    }
}

TEST_F(ManagedVariableTest, WithoutExchangeThePlainRenameStillApplies) {
    const QString zshrc = machine.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"), "export A=1\n");
    const ManagedVariableEdit edit = plan(Shell::zsh, "EDITOR", QStringLiteral("vim"));
    HookedSystem system;
    // No hook is set, so this is the undisturbed run of the fallback.
    system.exchangeRefused = true;
    edit.apply(system);
    EXPECT_EQ(contents(zshrc), edit.replacement);
    EXPECT_TRUE(temporaries(machine.directory(Shell::zsh)).isEmpty());
}

TEST_F(ManagedVariableTest, AnOwnerThatCannotBeKeptStopsTheWrite) {
    const QString zshrc = machine.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"), "export A=1\n");
    ASSERT_EQ(::chown(FileSystem::encode(zshrc).constData(), 1234, 1234), 0);
    const ManagedVariableEdit edit = plan(Shell::zsh, "EDITOR", QStringLiteral("vim"));
    HookedSystem system;
    // The error an unprivileged process gets when it gives a file to another user. The apply must
    // stop before the swap, so the old content stays and the temporary is removed.
    system.ownerError = EPERM;
    EXPECT_THROW_MESSAGE(edit.apply(system), SystemError, "没有访问权限");
    EXPECT_EQ(contents(zshrc), QByteArray("export A=1\n"));
    EXPECT_TRUE(temporaries(machine.directory(Shell::zsh)).isEmpty());
}

TEST_F(ManagedVariableTest, StoredFormRoundTripsAndDecodesOlderRecords) {
    machine.writeUserFile(Shell::fish, QStringLiteral("config.fish"), "set -gx EDITOR vim\n");
    const ManagedVariableEdit edit = plan(Shell::fish, "EDITOR", QStringLiteral("nano"), declaration(Shell::fish, "EDITOR"));
    const QJsonObject json = toJson(edit);
    // The path is stored as a file URL, not as a plain path.
    EXPECT_EQ(json.value(QStringLiteral("file")).toString(),
              QStringLiteral("file://") + machine.home() + QStringLiteral("/.config/fish/config.fish"));
    EXPECT_EQ(json.value(QStringLiteral("original")).toString(), QStringLiteral("c2V0IC1neCBFRElUT1IgdmltCg=="));
    EXPECT_EQ(json.value(QStringLiteral("shell")).toString(), QStringLiteral("fish"));
    // `QJsonObject` returns its keys sorted, so this list does not depend on the order in which
    // they were inserted.
    EXPECT_EQ(json.keys(), (QStringList{QStringLiteral("afterLine"), QStringLiteral("beforeLine"), QStringLiteral("file"),
                                        QStringLiteral("isAlias"), QStringLiteral("name"), QStringLiteral("original"),
                                        QStringLiteral("quotedValue"), QStringLiteral("replacement"),
                                        QStringLiteral("shell")}));
    // Goes through the compact text and back, so the comparison covers the parser as well as the
    // object.
    EXPECT_EQ(managedVariableEditFromJson(Json::parseObject(Json::compact(json))), edit);

    // Removes the two optional keys, which gives the record of an edit that created its file.
    // Encoding it again leaves the key out instead of writing a null.
    QJsonObject created = json;
    created.remove(QStringLiteral("beforeLine"));
    created.remove(QStringLiteral("original"));
    const ManagedVariableEdit decoded = managedVariableEditFromJson(created);
    EXPECT_EQ(decoded.original, std::nullopt);
    EXPECT_EQ(decoded.beforeLine, std::nullopt);
    EXPECT_FALSE(toJson(decoded).contains(QStringLiteral("original")));

    // The seven required keys, each removed in turn from a complete record, so one missing key is
    // enough to refuse it.
    for (const char* key : {"file", "afterLine", "name", "shell", "isAlias", "replacement", "quotedValue"}) {
        SCOPED_TRACE(key);
        QJsonObject missing = json;
        missing.remove(QString::fromLatin1(key));
        EXPECT_THROW(managedVariableEditFromJson(missing), DecodingError);
    }
    // An unknown shell name is refused instead of being replaced by a default.
    QJsonObject otherShell = json;
    otherShell.insert(QStringLiteral("shell"), QStringLiteral("tcsh"));
    EXPECT_THROW(managedVariableEditFromJson(otherShell), DecodingError);
}

TEST_F(ManagedVariableTest, VerificationLines) {
    const ManagedVariableEdit edit = plan(Shell::zsh, "EDITOR", QStringLiteral("vim"));
    // `${EDITOR+set}` tells an unset variable from an empty one, and `builtin` passes over a
    // function or alias called printf. The printed line carries the name, so the output for
    // another variable can be recognized.
    EXPECT_EQ(edit.verificationCommand(),
              QStringLiteral("if [[ \"${EDITOR+set}\" == set && \"$EDITOR\" == 'vim' ]]; then builtin printf "
                             "'VRK-VARIABLE\\tEDITOR\\tmatch\\n'; else builtin printf "
                             "'VRK-VARIABLE\\tEDITOR\\tmismatch\\n'; fi"));
    struct Case {
        const char* name;
        QString text;
        // nullopt means that `verify` must throw: the text is not an answer to this command, which
        // differs from a mismatch.
        std::optional<bool> result;
    };
    // A line ending after the answer is accepted, a trailing space is not. The last text would be
    // a match followed by line feeds, but its 65 × 1024 of them alone exceed 64 KiB.
    const QList<Case> cases{
        {"match", QStringLiteral("VRK-VARIABLE\tEDITOR\tmatch"), true},
        {"match with newline", QStringLiteral("VRK-VARIABLE\tEDITOR\tmatch\n"), true},
        {"mismatch", QStringLiteral("VRK-VARIABLE\tEDITOR\tmismatch\r\n"), false},
        {"another variable", QStringLiteral("VRK-VARIABLE\tPAGER\tmatch"), std::nullopt},
        {"trailing space", QStringLiteral("VRK-VARIABLE\tEDITOR\tmatch "), std::nullopt},
        {"over 64 KiB", QStringLiteral("VRK-VARIABLE\tEDITOR\tmatch") + QString(65 * 1024, QLatin1Char('\n')),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.result)
            EXPECT_EQ(edit.verify(c.text), *c.result);
        else
            EXPECT_THROW_MESSAGE(edit.verify(c.text), ShellError, "采集结果与当前命令不匹配");
    }
}

// The check the sheet offers after writing: a new session of each shell in the fixture home reads the file
// the edit wrote, and the verification line run there matches; before applying it does not.
TEST_F(ManagedVariableTest, ANewSessionSeesTheWrittenValue) {
    // Holds an apostrophe, a backslash, a variable, backquotes and a non-ASCII character; if the
    // shell expanded or dropped any of them, the comparison would fail.
    const QString value = QStringLiteral("it's a \\ $HOME `x` 值");
    for (Shell shell : ShellDiagnostics::allShells()) {
        SCOPED_TRACE(ShellDiagnostics::rawValue(shell).toStdString());
        if (!test::ShellFixtureHome::installed(shell)) {
            // A shell that is not installed fails the test instead of being skipped; the loop
            // still goes on to the others.
            ADD_FAILURE() << "not installed";
            continue;
        }
        const ManagedVariableEdit edit = plan(shell, "VELDMARK_CHECK", value);
        // Never applied; it serves only to show that its `verify` refuses a line printed for the
        // first variable.
        const ManagedVariableEdit other = plan(shell, "VELDMARK_OTHER", value);
        // Each call runs the command in the shell again, so the result reflects the files at that
        // moment.
        const auto printed = [&] { return machine.run(shell, edit.verificationCommand(), true); };
        // The unset variable prints a proper mismatch line, so `verify` returns false and does not
        // throw.
        EXPECT_FALSE(edit.verify(printed()));
        edit.apply();
        const QString line = printed();
        EXPECT_TRUE(edit.verify(line)) << line.toStdString();
        EXPECT_THROW(other.verify(line), ShellError);
        edit.revert(trash);
        EXPECT_FALSE(edit.verify(printed()));
    }
}

TEST(RecoveryState, RawValuesAreTheHistoryTexts) {
    // These exact texts are also what is parsed back, so after a change of wording a text saved
    // earlier would no longer yield a state.
    EXPECT_EQ(rawValue(RecoveryState::ready), QStringLiteral("可恢复"));
    EXPECT_EQ(rawValue(RecoveryState::restored), QStringLiteral("原位置已恢复或操作尚未执行"));
    EXPECT_EQ(rawValue(RecoveryState::conflict), QStringLiteral("当前状态有冲突"));
    for (RecoveryState state : {RecoveryState::ready, RecoveryState::restored, RecoveryState::conflict})
        EXPECT_EQ(recoveryStateFromRawValue(rawValue(state)), state);
    // The enumerator's name is not its raw value; an unknown text gives nullopt, not a default
    // state.
    EXPECT_EQ(recoveryStateFromRawValue(QStringLiteral("ready")), std::nullopt);
}

} // namespace
} // namespace veldmark
