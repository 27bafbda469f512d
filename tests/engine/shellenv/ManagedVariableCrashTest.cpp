// A real child process applies or reverts an edit and dies at each of its system calls in turn: whatever the
// moment, the start-up file holds exactly the bytes before or exactly the bytes after, and the edit says which.
#include "engine/shellenv/ManagedVariable.h"

#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "support/ShellFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <sys/stat.h>

namespace veldmark {
namespace {

using ShellDiagnostics::Shell;

constexpr int kEndedOnPurpose = 86;

class ManagedVariableCrashTest : public ::testing::Test {
protected:
    test::ShellFixtureHome machine;

    std::optional<QByteArray> current(const QString& path) const {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    void put(const QString& path, const std::optional<QByteArray>& bytes) const {
        QFile::remove(path);
        for (const QString& name : QDir(FileSystem::parentPath(path))
                                       .entryList({QStringLiteral(".veldmark-*")}, QDir::Files | QDir::Hidden)) {
            QFile::remove(FileSystem::parentPath(path) + QLatin1Char('/') + name);
        }
        if (bytes) {
            test::writeFile(path, *bytes);
            ASSERT_EQ(::chmod(FileSystem::encode(path).constData(), 0644), 0);
        }
    }

    // Runs the child once, ending at `step`; returns its exit code.
    int runChild(const char* mode, const QString& editFile, int step) const {
        QProcess child;
        child.start(QStringLiteral(VELDMARK_SHELL_EDIT_CRASH_CHILD),
                    {QString::fromLatin1(mode), editFile, QString::number(step),
                     machine.home() + QStringLiteral("/.local/share")});
        EXPECT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        if (child.exitCode() != 0 && child.exitCode() != kEndedOnPurpose)
            ADD_FAILURE() << child.readAllStandardError().toStdString();
        return child.exitCode();
    }

    // Ends the child at every system call in turn, from the start state each time, until it runs through.
    void crashAtEveryStep(const char* mode, const ManagedVariableEdit& edit) {
        const bool applying = QByteArray(mode) == "apply";
        const std::optional<QByteArray> before = applying ? edit.original : std::optional(edit.replacement);
        const std::optional<QByteArray> after = applying ? std::optional(edit.replacement) : edit.original;
        const QString editFile = machine.systemRoot() + QStringLiteral("/edit.json");
        test::writeFile(editFile, Json::compact(toJson(edit)));
        int step = 1;
        for (; step < 400; ++step) {
            SCOPED_TRACE(step);
            put(edit.file, before);
            const int code = runChild(mode, editFile, step);
            const std::optional<QByteArray> now = current(edit.file);
            ASSERT_TRUE(now == before || now == after) << now.value_or("(none)").toStdString();
            const RecoveryState expected = (now == edit.replacement) ? RecoveryState::ready : RecoveryState::restored;
            EXPECT_EQ(edit.recoveryState(), expected);
            // A file on both sides keeps its mode through every swap.
            if (now && edit.original) {
                EXPECT_EQ(FileSystem::lstatOrThrow(edit.file).st_mode & 07777, 0644u);
            }
            if (code != kEndedOnPurpose) {
                ASSERT_EQ(code, 0);
                EXPECT_EQ(now, after);
                break;
            }
        }
        // Every call was a place to end at: the edit makes several, and the run through ended the loop.
        EXPECT_GT(step, 5);
        EXPECT_LT(step, 400);
    }
};

TEST_F(ManagedVariableCrashTest, ApplyingAnExistingFile) {
    machine.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"), "export A=1\n");
    const ManagedVariableEdit edit = ManagedVariableEdit::plan(machine.directory(Shell::zsh), QStringLiteral("EDITOR"),
                                                               QStringLiteral("vim"), Shell::zsh, std::nullopt, false);
    crashAtEveryStep("apply", edit);
}

TEST_F(ManagedVariableCrashTest, ApplyingANewFile) {
    const ManagedVariableEdit edit = ManagedVariableEdit::plan(machine.directory(Shell::bash), QStringLiteral("EDITOR"),
                                                               QStringLiteral("vim"), Shell::bash, std::nullopt, false);
    ASSERT_FALSE(edit.original.has_value());
    crashAtEveryStep("apply", edit);
}

TEST_F(ManagedVariableCrashTest, RevertingAnEdit) {
    machine.writeUserFile(Shell::fish, QStringLiteral("config.fish"), "set -gx EDITOR vim\n");
    const QList<ShellVariable> declared = ShellDiagnostics::variables(machine.directory(Shell::fish), Shell::fish, false);
    ASSERT_EQ(declared.size(), 1);
    const ManagedVariableEdit edit = ManagedVariableEdit::plan(machine.directory(Shell::fish), QStringLiteral("EDITOR"),
                                                               QStringLiteral("nano"), Shell::fish, declared.first(), false);
    crashAtEveryStep("revert", edit);
}

TEST_F(ManagedVariableCrashTest, RevertingAnEditThatCreatedTheFile) {
    const ManagedVariableEdit edit = ManagedVariableEdit::plan(machine.directory(Shell::zsh), QStringLiteral("ll"),
                                                               QStringLiteral("ls -la"), Shell::zsh, std::nullopt, true);
    crashAtEveryStep("revert", edit);
}

} // namespace
} // namespace veldmark
