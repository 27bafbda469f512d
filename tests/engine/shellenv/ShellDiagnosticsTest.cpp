#include "engine/shellenv/ShellDiagnostics.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>

namespace veldmark {
namespace {

using ShellDiagnostics::Shell;

TEST(ShellDiagnostics, CaptureCommandChecksTheNameAndNamesItThreeTimes) {
    const QString probe = ShellDiagnostics::captureCommand(QStringLiteral("node"), Shell::bash);
    EXPECT_TRUE(probe.startsWith(QStringLiteral("( k=$(builtin type -t -- 'node')")));
    EXPECT_EQ(probe.count(QStringLiteral("'node'")), 3);
    for (const char* name : {"g++", "clang-format", "x.y2", "_x"}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(ShellDiagnostics::captureCommand(QString::fromLatin1(name), Shell::zsh));
    }
    for (const char* name : {".hidden", "-x", "a b", "a/b", "", "a'b", "x\n"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW_MESSAGE(ShellDiagnostics::captureCommand(QString::fromLatin1(name), Shell::zsh), ShellError,
                             "请输入单个命令名");
    }
}

// The probes are run by the user, not by the program; where bash is installed, run the bash one to see that
// it prints exactly one resolution line.
TEST(ShellDiagnostics, BashProbePrintsOneResolutionLine) {
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty())
        GTEST_SKIP() << "no bash here";
    QProcess process;
    process.start(bash, {QStringLiteral("--norc"), QStringLiteral("-c"),
                         ShellDiagnostics::captureCommand(QStringLiteral("printf"), Shell::bash)});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), QStringLiteral("VRK1\tprintf\tbuiltin\t\n"));
}

TEST(ShellDiagnostics, ShellsInOrderWithTheirRawValues) {
    QStringList names;
    for (Shell shell : ShellDiagnostics::allShells())
        names << ShellDiagnostics::rawValue(shell);
    EXPECT_EQ(names, (QStringList{QStringLiteral("zsh"), QStringLiteral("bash"), QStringLiteral("fish")}));
    EXPECT_EQ(ShellDiagnostics::shellFromRawValue(QStringLiteral("fish")), Shell::fish);
    EXPECT_EQ(ShellDiagnostics::shellFromRawValue(QStringLiteral("Zsh")), std::nullopt);
}

} // namespace
} // namespace veldmark
