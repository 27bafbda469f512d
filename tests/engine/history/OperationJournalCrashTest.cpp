// A real child process journals a change and makes it, and dies at each of its system calls in turn: whatever
// the moment, either there is no record and nothing changed, or the record tells where the change stands and
// its restore brings the original back.
#include "engine/history/OperationJournal.h"

#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "platform/FreedesktopTrash.h"
#include "support/ShellFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>

namespace veldmark {
namespace {

using ShellDiagnostics::Shell;
using State = OperationJournal::State;

constexpr int kEndedOnPurpose = 86;

class OperationJournalCrashTest : public ::testing::Test {
protected:
    test::ShellFixtureHome machine;
    FreedesktopTrash trash{machine.home() + QStringLiteral("/.local/share")};
    QString folder = machine.home() + QStringLiteral("/.local/share/Veldmark/.operation-history");
    OperationJournal journal{folder};

    std::optional<QByteArray> bytes(const QString& path) const {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    int runChild(const char* mode, const QString& subject, int step) const {
        QProcess child;
        child.start(QStringLiteral(VELDMARK_JOURNAL_CRASH_CHILD),
                    {QString::fromLatin1(mode), folder, subject, QString::number(step)});
        EXPECT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        if (child.exitCode() != 0 && child.exitCode() != kEndedOnPurpose)
            ADD_FAILURE() << child.readAllStandardError().toStdString();
        return child.exitCode();
    }

    // Ends the child at every call in turn from a fresh start (no journal folder yet), until it runs through.
    // `reset` puts the original back; `isOriginal` / `isChanged` tell the two sides apart.
    void crashAtEveryStep(const char* mode, const QString& subject, const std::function<void()>& reset,
                          const std::function<bool()>& isOriginal, const std::function<bool()>& isChanged) {
        int step = 1;
        for (; step < 400; ++step) {
            SCOPED_TRACE(step);
            QDir(folder).removeRecursively();
            reset();
            const int code = runChild(mode, subject, step);
            const QList<OperationJournal::Record> records = journal.records();
            if (records.isEmpty()) {
                ASSERT_TRUE(isOriginal()) << "changed without a record";
            } else {
                ASSERT_EQ(records.size(), 1);
                const State state = journal.state(records.first());
                ASSERT_TRUE(state == State::ready || state == State::restored)
                    << rawValue(state).toStdString();
                if (state == State::ready) {
                    ASSERT_TRUE(isChanged());
                    journal.restore(records.first(), trash);
                    EXPECT_EQ(journal.state(records.first()), State::restored);
                }
                ASSERT_TRUE(isOriginal());
            }
            // The next save clears what a crashed one left half written.
            ASSERT_EQ(runChild(mode, subject, 0), 0);
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                EXPECT_TRUE(name.endsWith(QStringLiteral(".json"))) << name.toStdString();
            }
            if (code != kEndedOnPurpose) {
                ASSERT_EQ(code, 0);
                EXPECT_EQ(records.size(), 1);
                break;
            }
        }
        // Every call was a place to end at (the record takes a dozen), and the run through ended the loop.
        EXPECT_GT(step, 15);
        EXPECT_LT(step, 400);
    }

    void crashEditAtEveryStep(const ManagedVariableEdit& edit) {
        const QString editFile = machine.systemRoot() + QStringLiteral("/edit.json");
        test::writeFile(editFile, Json::compact(toJson(edit)));
        const auto reset = [&] {
            QFile::remove(edit.file);
            for (const QString& name :
                 QDir(FileSystem::parentPath(edit.file))
                     .entryList({QStringLiteral(".veldmark-*")}, QDir::Files | QDir::Hidden))
                QFile::remove(FileSystem::parentPath(edit.file) + QLatin1Char('/') + name);
            if (edit.original)
                test::writeFile(edit.file, *edit.original);
        };
        crashAtEveryStep(
            "edit", editFile, reset, [&] { return bytes(edit.file) == edit.original; },
            [&] { return bytes(edit.file) == edit.replacement; });
    }
};

TEST_F(OperationJournalCrashTest, RememberingAndApplyingAShellEdit) {
    machine.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"), "export A=1\n");
    crashEditAtEveryStep(ManagedVariableEdit::plan(machine.directory(Shell::zsh), QStringLiteral("EDITOR"),
                                                   QStringLiteral("vim"), Shell::zsh, std::nullopt, false));
}

TEST_F(OperationJournalCrashTest, RememberingAndApplyingAnEditThatCreatesTheFile) {
    const ManagedVariableEdit edit =
        ManagedVariableEdit::plan(machine.directory(Shell::bash), QStringLiteral("ll"),
                                  QStringLiteral("ls -la"), Shell::bash, std::nullopt, true);
    ASSERT_EQ(edit.original, std::nullopt);
    crashEditAtEveryStep(edit);
}

TEST_F(OperationJournalCrashTest, RememberingAndStagingADependencyFolder) {
    const QString project = machine.home() + QStringLiteral("/app");
    const QString marker = project + QStringLiteral("/node_modules/left-pad/index.js");
    const QString stagedMarker = project + QStringLiteral("/.veldmark-staged-node_modules/left-pad/index.js");
    const auto reset = [&] {
        QDir(project).removeRecursively();
        test::writeFile(project + QStringLiteral("/package.json"), R"({"engines":{"node":"20"}})");
        test::writeFile(project + QStringLiteral("/package-lock.json"), R"({"lockfileVersion":3})");
        test::writeFile(marker, "module.exports = 1;\n");
    };
    crashAtEveryStep(
        "stage", project, reset, [&] { return QFile::exists(marker) && !QFile::exists(stagedMarker); },
        [&] { return !QFile::exists(marker) && QFile::exists(stagedMarker); });
}

} // namespace
} // namespace veldmark
