// A real child process runs the journal and dies part-way; the parent settles and finishes the batch.
#include "engine/archive/ArchiveJournal.h"

#include "ArchiveTestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>
#include <random>

using namespace veldmark;
using State = ArchiveBatch::State;

namespace {

// Exit code of a child that stopped at the step it was told to. It must differ from 0, which means
// the run came to its end, and must match the code the child program uses.
constexpr int kEndedOnPurpose = 86;

// Sets up a batch, lets a child process work on it and judges what is left. The parent opens a new
// ArchiveJournal for each call, so it knows only what the child left on disk. m_before is the tree
// before any move, and the later checks derive their expected trees from it.
class ArchiveCrashTest : public test::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        m_root = test::canonical(path(QStringLiteral("scan")));
    }

    QString journalFolder() const { return path(QStringLiteral("journal")); }
    ArchiveJournal journal() const { return ArchiveJournal(journalFolder()); }

    // `count` files spread over a few folders, and the empty target "box"; the journal holds their plan.
    void makeBatch(int count) {
        // Each round starts from nothing: leftovers of the last one would change the tree, and a
        // second stored batch would break the count in stored().
        QDir(m_root).removeRecursively();
        QDir(journalFolder()).removeRecursively();
        for (int i = 0; i < count; ++i) {
            test::writeFile(m_root + QStringLiteral("/f%1/file-%2.txt").arg(i % 10).arg(i),
                            QByteArray("content of ") + QByteArray::number(i));
        }
        test::makeFolder(m_root + QStringLiteral("/box"));
        m_before = test::treeOf(m_root);
        journal().persist(journal().preview(m_root, test::scanAll(m_root), QStringLiteral("box")));
    }

    // Step 0 names no stopping point, so the child runs to its end. With "progress" it also
    // reports each rename as a line of output.
    QStringList childArguments(const char* mode, int step, bool progress = false) const {
        QStringList arguments{QString::fromLatin1(mode), journalFolder(), QString::number(step)};
        if (progress) {
            arguments << QStringLiteral("progress");
        }
        return arguments;
    }

    // Runs the child to its end; returns its exit code.
    int runChild(const char* mode, int step) const {
        QProcess child;
        child.start(QStringLiteral(VELDMARK_ARCHIVE_CRASH_CHILD), childArguments(mode, step));
        EXPECT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << child.readAllStandardError().toStdString();
        return child.exitCode();
    }

    // Starts the child and kills it after it reported `renames` renames (or when it ends first).
    void killChildAfter(const char* mode, int renames) const {
        QProcess child;
        child.start(QStringLiteral(VELDMARK_ARCHIVE_CRASH_CHILD), childArguments(mode, 0, true));
        ASSERT_TRUE(child.waitForStarted());
        int seen = 0;
        while (seen < renames && child.state() == QProcess::Running) {
            // Buffered lines are taken first, because waiting blocks until new output arrives even
            // when a full line is already there. The wait fails when the child ends or stays
            // silent for a minute, and the loop must then stop.
            if (!child.canReadLine() && !child.waitForReadyRead(60000)) {
                break;
            }
            // Draining the buffer may count past the wanted number, and the child keeps working
            // meanwhile. The count is therefore the least number of renames done, not the exact
            // one.
            while (child.canReadLine()) {
                child.readLine();
                ++seen;
            }
        }
        child.kill();
        ASSERT_TRUE(child.waitForFinished(60000));
    }

    ArchiveBatch stored() const {
        const QList<ArchiveBatch> batches = journal().batches();
        EXPECT_EQ(batches.size(), 1);
        // With no batch stored this returns an empty one instead of reading past the end, so the
        // failed check above is reported normally.
        return batches.value(0);
    }

    // Every file exactly once, unchanged, at the place its item's state names.
    void expectTreeMatches(const ArchiveBatch& batch) const {
        QMap<QString, QByteArray> expected = m_before;
        for (const ArchiveBatch::Item& item : batch.items) {
            if (item.state == State::moved) {
                // The content moves from the source key to the destination key, so a lost, doubled
                // or altered file makes the maps differ. Items in other states are expected at
                // their source.
                expected.insert(item.destination, expected.take(item.source));
            }
        }
        EXPECT_EQ(test::treeOf(m_root), expected);
    }

    void expectAll(const ArchiveBatch& batch, State state) const {
        for (const ArchiveBatch::Item& item : batch.items) {
            EXPECT_EQ(item.state, state) << item.source.toStdString();
            // The message is evaluated only when the check fails, that is when an issue is set, so
            // the dereference is valid.
            EXPECT_FALSE(item.issue) << item.issue->toStdString();
        }
    }

    QString m_root;
    QMap<QString, QByteArray> m_before;
};

} // namespace

TEST_F(ArchiveCrashTest, RunEndedAtAnyStepIsSettledAndFinished) {
    struct Case {
        const char* mode;
        int fewestSteps; // journal writes, renames and folder syncs of four moves between two folders
    } cases[] = {{"execute", 4 * 3 + 2}, {"undo", 4 * 3}};
    for (const Case& c : cases) {
        const bool undo = QByteArray(c.mode) == "undo";
        int step = 1;
        // There is no fixed upper bound: the stopping point moves on by one until the child gets
        // through the whole run and exits with 0.
        for (;; ++step) {
            SCOPED_TRACE(testing::Message() << c.mode << " ended before step " << step);
            makeBatch(4);
            // An undo needs moved files, so a complete execute goes first.
            if (undo) {
                ASSERT_EQ(runChild("execute", 0), 0);
            }
            const int code = runChild(c.mode, step);
            if (code == 0) {
                break; // the run has fewer steps than this
            }
            ASSERT_EQ(code, kEndedOnPurpose);
            ArchiveBatch batch = stored();
            // The stored states may lag behind the disk by the step that was cut off. Reconciling
            // has to come before the tree check, which trusts each item's state.
            journal().reconcile(batch);
            expectTreeMatches(batch);
            if (!undo) {
                journal().execute(batch);
                expectAll(batch, State::moved);
                expectTreeMatches(batch);
            }
            // In undo mode this finishes the interrupted undo, so items already back in place must
            // be accepted as they are. In execute mode it takes back the completed run.
            journal().undo(batch);
            expectAll(batch, State::reverted);
            EXPECT_EQ(test::treeOf(m_root), m_before);
        }
        // The run that got through had step - 1 steps, so execute must reach at least 4 * 3 + 2 =
        // 14 and undo 12. Without this, a child that ignored its step and exited with 0 would end
        // the loop in the first round and pass.
        EXPECT_GT(step, c.fewestSteps) << c.mode;
    }
}

TEST_F(ArchiveCrashTest, ChildKilledAtARandomMomentOfALargeBatch) {
    // A failure names its seed; VELDMARK_TEST_SEED replays it.
    const QByteArray given = qgetenv("VELDMARK_TEST_SEED");
    const unsigned seed = given.isEmpty() ? std::random_device{}() : given.toUInt();
    SCOPED_TRACE(testing::Message() << "VELDMARK_TEST_SEED=" << seed);
    std::mt19937 random(seed);
    constexpr int kFiles = 500;
    makeBatch(kFiles);

    // The range 1 to 499 asks for at least one rename and fewer than the whole batch. The seed
    // fixes this number, while the exact instant of the kill still depends on timing.
    killChildAfter("execute", std::uniform_int_distribution<int>(1, kFiles - 1)(random));
    ArchiveBatch batch = stored();
    journal().reconcile(batch);
    expectTreeMatches(batch);
    journal().execute(batch);
    expectAll(batch, State::moved);
    expectTreeMatches(batch);

    killChildAfter("undo", std::uniform_int_distribution<int>(1, kFiles - 1)(random));
    // The batch in memory still says moved for each item, so it has to be read again after the
    // child's undo.
    batch = stored();
    journal().reconcile(batch);
    expectTreeMatches(batch);
    journal().undo(batch);
    expectAll(batch, State::reverted);
    EXPECT_EQ(test::treeOf(m_root), m_before);
}
