/*
 * Takes batches through planning, execute, undo and reconcile on a real directory tree, then
 * compares the tree, the item states and the journal's stored text. The journals made by the
 * fixture share one ScriptedSystem, which logs their calls and runs a hook before them. The hook
 * gets the kind of call and its running number within that kind; returning 0 lets the call go
 * ahead, and an errno makes it fail. Tests use it to break a run at a chosen step or to change the
 * disk just before a rename. A new journal object is made for nearly every step, so state passes
 * on only through the batch and the folder.
 */
#include "engine/archive/ArchiveJournal.h"

#include "ArchiveTestSupport.h"
#include "engine/core/Json.h"

#include <future>

#include <gtest/gtest.h>
#include <sys/mount.h>

using namespace veldmark;
using test::ScriptedSystem;
using Call = ScriptedSystem::Call;
using State = ArchiveBatch::State;

namespace {

// These are compared with an item's issue character by character, so rewording a message in the
// engine means changing it here too.
const QString kRefused = QStringLiteral("目标重复、与原路径相同或扩展名不一致");
const QString kChanged = QStringLiteral("文件已变化或无法核实原件");
const QString kUndecided = QStringLiteral("无法确认中断时的原件位置");

class ArchiveMovesTest : public test::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        m_root = test::canonical(path(QStringLiteral("scan")));
        resetTree();
        // Taken once and still good after later resets, because resetTree rebuilds the same names
        // and contents.
        m_before = test::treeOf(m_root);
    }

    // Four files in two folders and an empty target folder "box".
    void resetTree() const {
        // Clearing the root first removes whatever an earlier case moved or added; writing over
        // the old tree would leave those files behind.
        QDir(m_root).removeRecursively();
        write(QStringLiteral("a/one.txt"), "one");
        write(QStringLiteral("a/two.md"), "two");
        write(QStringLiteral("b/three.pdf"), "three");
        write(QStringLiteral("b/four.txt"), "four");
        test::makeFolder(at(QStringLiteral("box")));
    }

    QString at(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    void write(const QString& relative, const QByteArray& data) const { test::writeFile(at(relative), data); }
    // A new object on each call, but with the same folder and the same scripted system, so call
    // counts and the hook carry over between steps.
    ArchiveJournal journal() const { return ArchiveJournal(path(QStringLiteral("journal")), m_system); }
    // Scans the tree as it is at this moment and writes nothing to the journal. Changes made to
    // files after this call are what the later identity checks have to catch.
    ArchiveBatch plan() const { return journal().preview(m_root, test::scanAll(m_root), QStringLiteral("box")); }

    // Finds items by source, so tests need not know the order of the plan. A miss is reported with
    // ADD_FAILURE because gtest's fatal assertions cannot be used in a function that returns a
    // value; the test then carries on with index 0.
    qsizetype index(const ArchiveBatch& batch, const QString& source) const {
        for (qsizetype i = 0; i < batch.items.size(); ++i) {
            if (batch.items[i].source == source) {
                return i;
            }
        }
        ADD_FAILURE() << "no item " << source.toStdString();
        return 0;
    }
    // The reference points into batch.items. Look the item up again after a call that may replace
    // or resize the list.
    ArchiveBatch::Item& item(ArchiveBatch& batch, const char* source) const {
        return batch.items[index(batch, QString::fromUtf8(source))];
    }
    // Returns the raw bytes, so tests can compare the exact text and not just its meaning.
    QByteArray stored(const ArchiveBatch& batch) const {
        return test::contentsOf(path(QStringLiteral("journal/")) + Json::uuidText(batch.id) + QStringLiteral(".json"));
    }
    // The tree with the file of `source` at `destination` instead.
    QMap<QString, QByteArray> movedTree(const QMap<QString, QString>& moves) const {
        QMap<QString, QByteArray> tree = m_before;
        for (auto it = moves.cbegin(); it != moves.cend(); ++it) {
            // take removes the old path and hands over its contents, so {"a/one.txt" to
            // "box/one.txt"} leaves "one" under the new key only.
            tree.insert(it.value(), tree.take(it.key()));
        }
        return tree;
    }

    QString m_root;
    QMap<QString, QByteArray> m_before;
    std::shared_ptr<ScriptedSystem> m_system = std::make_shared<ScriptedSystem>();
};

} // namespace

TEST_F(ArchiveMovesTest, ExecuteMovesEveryFileAndUndoPutsThemBack) {
    ArchiveBatch batch = plan();
    ASSERT_EQ(batch.items.size(), 4);
    journal().execute(batch);
    for (const ArchiveBatch::Item& i : batch.items) {
        SCOPED_TRACE(i.source.toStdString());
        EXPECT_EQ(i.state, State::moved);
        EXPECT_FALSE(i.issue);
    }
    EXPECT_EQ(test::treeOf(m_root), movedTree({{QStringLiteral("a/one.txt"), QStringLiteral("box/one.txt")},
                                               {QStringLiteral("a/two.md"), QStringLiteral("box/two.md")},
                                               {QStringLiteral("b/three.pdf"), QStringLiteral("box/three.pdf")},
                                               {QStringLiteral("b/four.txt"), QStringLiteral("box/four.txt")}}));
    // The grouped writer's text is the record's one JSON form.
    EXPECT_EQ(stored(batch), Json::compact(toJson(batch)));
    EXPECT_EQ(journal().batches(), QList<ArchiveBatch>{batch});
    // The flag picks the direction: false maps source to destination for moved items, true maps
    // destination back to source for reverted ones. After a plain execute the second map is
    // therefore empty, and after the undo the first one is.
    EXPECT_EQ(batch.movedPaths(false).value(QStringLiteral("b/three.pdf")), QStringLiteral("box/three.pdf"));
    EXPECT_TRUE(batch.movedPaths(true).isEmpty());

    m_system->calls.clear();
    journal().undo(batch);
    EXPECT_EQ(test::treeOf(m_root), m_before);
    for (const ArchiveBatch::Item& i : batch.items) {
        EXPECT_EQ(i.state, State::reverted);
    }
    EXPECT_EQ(batch.movedPaths(true).value(QStringLiteral("box/three.pdf")), QStringLiteral("b/three.pdf"));
    EXPECT_TRUE(batch.movedPaths(false).isEmpty());
    EXPECT_EQ(stored(batch), Json::compact(toJson(batch)));
}

TEST_F(ArchiveMovesTest, JournalIsSyncedBeforeTheRenameAndAfterBothFoldersAre) {
    ArchiveBatch batch = plan();
    // One selected item keeps the call log down to a single move.
    for (ArchiveBatch::Item& i : batch.items) {
        i.selected = i.source == QStringLiteral("a/one.txt");
    }
    journal().execute(batch);
    // The order is what makes a crash recoverable. The journal names the item before the rename,
    // so an interrupted move can be looked up on disk; the closing write comes after both syncs,
    // so it does not claim a move that the folders might still lose.
    EXPECT_EQ(m_system->changes(), (QStringList{QStringLiteral("journal"), QStringLiteral("journal"),
                                                QStringLiteral("rename"), QStringLiteral("sync"),
                                                QStringLiteral("sync"), QStringLiteral("journal")}));
    // The write before the rename already says the item is on its way.
    ArchiveBatch seen;
    m_system->before = [&](Call call, int) {
        if (call == Call::rename) {
            // Reads the folder from inside the running undo, on the same thread; the recursive
            // lock allows that.
            seen = journal().batches().first();
        }
        return 0;
    };
    journal().undo(batch);
    EXPECT_EQ(item(seen, "a/one.txt").state, State::reverting);
}

TEST_F(ArchiveMovesTest, ItemsTheBatchRefusesFailWithoutMoving) {
    // Three ways to be refused: a shared destination, a destination equal to the source, and a
    // changed extension. The untouched a/one.txt fails as well, since a clash counts against both
    // items and not only the later one.
    ArchiveBatch batch = plan();
    item(batch, "b/four.txt").destination = QStringLiteral("box/one.txt"); // same as a/one.txt
    item(batch, "a/two.md").destination = QStringLiteral("a/two.md");      // its own place
    item(batch, "b/three.pdf").destination = QStringLiteral("box/three.txt");
    journal().execute(batch);
    for (const char* source : {"a/one.txt", "b/four.txt", "a/two.md", "b/three.pdf"}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(item(batch, source).state, State::failed);
        EXPECT_EQ(item(batch, source).issue, kRefused);
    }
    EXPECT_EQ(test::treeOf(m_root), m_before);
    // The refusal comes before any attempt on the disk.
    EXPECT_EQ(m_system->count(Call::rename), 0);
    // Failed items stay failed.
    journal().execute(batch);
    EXPECT_EQ(item(batch, "a/one.txt").state, State::failed);
    EXPECT_EQ(m_system->count(Call::rename), 0);
}

TEST_F(ArchiveMovesTest, ChangesBetweenPlanAndMoveAreCaughtAndNothingIsOverwritten) {
    ArchiveBatch batch = plan();
    // Edited after planning.
    write(QStringLiteral("a/one.txt"), "one, edited");
    // A name taken at the target.
    write(QStringLiteral("box/two.md"), "squatter");
    // A parent folder swapped for a link to a copy of itself.
    test::renamePath(at(QStringLiteral("b")), at(QStringLiteral("b-real")));
    // The link target is relative to the root, so b still leads to files with the same contents.
    // What is refused is the path through a link, not the data.
    ASSERT_EQ(::symlink("b-real", FileSystem::encode(at(QStringLiteral("b"))).constData()), 0);
    // Taken after the tampering, so the final comparison shows that the run itself changed
    // nothing, the squatter included.
    const QMap<QString, QByteArray> tree = test::treeOf(m_root);

    journal().execute(batch);
    EXPECT_EQ(item(batch, "a/one.txt").state, State::failed);
    EXPECT_EQ(item(batch, "a/one.txt").issue, kChanged);
    EXPECT_EQ(item(batch, "a/two.md").state, State::failed);
    // The occupied name is reported with the system's own text for EEXIST; the existing file is
    // not replaced.
    EXPECT_EQ(item(batch, "a/two.md").issue, SystemError(EEXIST).message());
    for (const char* source : {"b/three.pdf", "b/four.txt"}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(item(batch, source).state, State::failed);
        EXPECT_EQ(item(batch, source).issue, SystemError(ENOTDIR).message()); // a link where a folder was
    }
    EXPECT_EQ(test::treeOf(m_root), tree);
}

TEST_F(ArchiveMovesTest, FileSwappedInBetweenProofAndRenameIsPutBack) {
    ArchiveBatch batch = plan();
    for (ArchiveBatch::Item& i : batch.items) {
        i.selected = i.source == QStringLiteral("a/one.txt");
    }
    write(QStringLiteral("stranger.txt"), "stranger");
    m_system->before = [&](Call call, int n) {
        // The swap happens after the item's check and right before its rename, so the wrong file
        // is really moved and has to be noticed afterwards. Putting it back is a rename too, and
        // the test for n == 1 keeps the hook from swapping again.
        if (call == Call::rename && n == 1) {
            test::renamePath(at(QStringLiteral("a/one.txt")), at(QStringLiteral("aside.txt")));
            test::renamePath(at(QStringLiteral("stranger.txt")), at(QStringLiteral("a/one.txt")));
        }
        return 0;
    };
    journal().execute(batch);
    EXPECT_EQ(item(batch, "a/one.txt").state, State::failed);
    EXPECT_EQ(item(batch, "a/one.txt").issue, kChanged);
    // The stranger is back under the name it had when the rename ran, and the original stays where
    // the hook put it.
    EXPECT_EQ(test::contentsOf(at(QStringLiteral("a/one.txt"))), "stranger");
    EXPECT_EQ(test::contentsOf(at(QStringLiteral("aside.txt"))), "one");
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("box/one.txt"))));
}

TEST_F(ArchiveMovesTest, RenameRefusalsOfTheDiskFailTheItem) {
    struct Case {
        const char* name;
        int error;
        QString issue;
    } cases[] = {
        {"no exclusive rename on this disk", EINVAL, QStringLiteral("此磁盘不支持不替换已有项目的重命名，文件未移动。")},
        {"another file system", EXDEV, SystemError(EXDEV).message()},
        {"no permission", EACCES, SystemError(EACCES).message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Failed items are not tried again, so each case needs a new plan. The tree is unchanged
        // after each round, which makes the plans alike.
        ArchiveBatch batch = plan();
        // Refuses all renames of the run, so the four items must end with the same issue. Only
        // EINVAL gets wording of its own; the other two show the system's message.
        m_system->before = [&](Call call, int) { return call == Call::rename ? c.error : 0; };
        journal().execute(batch);
        for (const ArchiveBatch::Item& i : batch.items) {
            EXPECT_EQ(i.state, State::failed);
            EXPECT_EQ(i.issue, c.issue);
        }
        EXPECT_EQ(test::treeOf(m_root), m_before);
    }
}

TEST_F(ArchiveMovesTest, TargetOnAnotherFileSystemIsRefusedWithoutCopying) {
    const QByteArray box = FileSystem::encode(at(QStringLiteral("box")));
    // A tmpfs mounted over box makes it a different file system from the sources, so a real EXDEV
    // arises without the hook.
    if (::mount("veldmark-test", box.constData(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "mounting needs privileges this machine does not give";
    }
    // The destructor unmounts on every way out of the test, a failed assertion or exception
    // included. MNT_DETACH lets it succeed even if something still has the mount open.
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{box};
    ArchiveBatch batch = plan();
    journal().execute(batch);
    EXPECT_EQ(item(batch, "a/one.txt").state, State::failed);
    EXPECT_EQ(item(batch, "a/one.txt").issue, SystemError(EXDEV).message());
    // Hidden entries are listed too, so a partial copy under a dotted name would also be seen.
    EXPECT_TRUE(QDir(at(QStringLiteral("box"))).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// Where the file is found decides the outcome. Found at just one end, it settles the item: a
// reverting item still at its destination becomes moved again. Found at neither end or at both, it
// proves nothing, so the state stays and the issue says so.
TEST_F(ArchiveMovesTest, InterruptedItemsAreDecidedFromTheDisk) {
    enum Place { atSource, atDestination, nowhere, both };
    struct Case {
        const char* name;
        State state;
        Place place;
        State decided;
        bool undecided;
    } cases[] = {
        {"moving, still at its source", State::moving, atSource, State::ready, false},
        {"moving, already at its destination", State::moving, atDestination, State::moved, false},
        {"reverting, back at its source", State::reverting, atSource, State::reverted, false},
        {"reverting, still at its destination", State::reverting, atDestination, State::moved, false},
        {"moving, deleted", State::moving, nowhere, State::moving, true},
        {"reverting, hard-linked at both places", State::reverting, both, State::reverting, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetTree();
        ArchiveBatch batch = plan();
        ArchiveBatch::Item& one = item(batch, "a/one.txt");
        one.state = c.state;
        // An old message that must vanish once the item is decided, or be replaced if it cannot
        // be.
        one.issue = QStringLiteral("stale");
        if (c.place == atDestination) {
            test::renamePath(at(one.source), at(one.destination));
        } else if (c.place == nowhere) {
            ASSERT_TRUE(QFile::remove(at(one.source)));
        } else if (c.place == both) {
            // A hard link is the same file under two names, so both places match the recorded
            // identity.
            ASSERT_EQ(::link(FileSystem::encode(at(one.source)).constData(),
                             FileSystem::encode(at(one.destination)).constData()),
                      0);
        }
        // Counted per case because the scripted system lives through the whole loop; the reconcile
        // must add exactly one write.
        const int writes = m_system->count(Call::journal);
        journal().reconcile(batch);
        // Looked up anew, since reconcile was free to change the list behind the earlier
        // reference.
        EXPECT_EQ(item(batch, "a/one.txt").state, c.decided);
        EXPECT_EQ(item(batch, "a/one.txt").issue,
                  c.undecided ? std::optional<QString>(kUndecided) : std::nullopt);
        EXPECT_EQ(m_system->count(Call::journal), writes + 1);
        // Untouched items are not examined again, and nothing was written for them.
        EXPECT_EQ(item(batch, "a/two.md").state, State::ready);
        if (c.undecided) {
            // Later runs pass the item by and look at it again.
            journal().execute(batch);
            EXPECT_EQ(item(batch, "a/one.txt").state, c.state);
            EXPECT_EQ(item(batch, "a/one.txt").issue, kUndecided);
        }
    }
}

TEST_F(ArchiveMovesTest, ResumingAfterAnInterruptionMovesWhatIsLeft) {
    ArchiveBatch batch = plan();
    // execute settles this first: the file is still at its source, so the item becomes ready and
    // then moves with the others.
    item(batch, "a/one.txt").state = State::moving; // cut off before its rename
    journal().execute(batch);
    for (const ArchiveBatch::Item& i : batch.items) {
        EXPECT_EQ(i.state, State::moved);
    }
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("box/one.txt"))));

    // An undo finds a moving item at its source ready again and leaves it there.
    resetTree();
    // Planned anew because the rebuilt files are new ones, which the identities of the first plan
    // would not match.
    ArchiveBatch fresh = plan();
    ArchiveBatch::Item& four = fresh.items[index(fresh, QStringLiteral("b/four.txt"))];
    ASSERT_TRUE(four.identity);
    ArchiveBatch cut = fresh;
    // The other items are marked failed so that the undo has only the interrupted one to deal
    // with.
    for (ArchiveBatch::Item& i : cut.items) {
        i.state = i.source == QStringLiteral("b/four.txt") ? State::moving : State::failed;
    }
    m_system->calls.clear();
    journal().undo(cut);
    EXPECT_EQ(item(cut, "b/four.txt").state, State::ready);
    EXPECT_EQ(m_system->count(Call::rename), 0);
}

TEST_F(ArchiveMovesTest, UndoGoesLastFirstAndLeavesAnEditedFileMoved) {
    ArchiveBatch batch = plan();
    journal().execute(batch);
    // Edited at its destination, so undo can no longer prove that this is the file it moved.
    write(QStringLiteral("box/two.md"), "two, edited");
    QStringList order;
    // At each rename the journal already shows which item is reverting, so reading it there gives
    // the order in which undo works.
    m_system->before = [&](Call call, int) {
        if (call == Call::rename) {
            const ArchiveBatch written = journal().batches().first();
            for (const ArchiveBatch::Item& i : written.items) {
                if (i.state == State::reverting) {
                    order << i.source;
                }
            }
        }
        return 0;
    };
    journal().undo(batch);
    EXPECT_EQ(item(batch, "a/two.md").state, State::moved);
    EXPECT_EQ(item(batch, "a/two.md").issue, kChanged);
    EXPECT_EQ(test::contentsOf(at(QStringLiteral("box/two.md"))), "two, edited");
    QStringList reverted;
    // Walking the items backwards builds the expected order, last moved first.
    for (qsizetype i = batch.items.size() - 1; i >= 0; --i) {
        if (batch.items[i].state == State::reverted) {
            reverted << batch.items[i].source;
            EXPECT_EQ(test::contentsOf(at(batch.items[i].source)), m_before.value(batch.items[i].source));
        }
    }
    EXPECT_EQ(reverted.size(), 3);
    // An item seen as reverting at more than one rename counts once. The edited file is taken out
    // because it is not among the reverted ones.
    order.removeDuplicates();
    order.removeAll(QStringLiteral("a/two.md"));
    EXPECT_EQ(order, reverted);
    EXPECT_EQ(batch.movedPaths(false), (QHash<QString, QString>{{QStringLiteral("a/two.md"), QStringLiteral("box/two.md")}}));
    EXPECT_EQ(batch.movedPaths(true).size(), 3);
}

TEST_F(ArchiveMovesTest, UndoOfABatchNeverRunOnlyReconciles) {
    ArchiveBatch batch = plan();
    // A copy to compare with: undo must leave every field alone, and with no interrupted or moved
    // item there is nothing to write either.
    const ArchiveBatch planned = batch;
    journal().undo(batch);
    EXPECT_EQ(batch, planned);
    EXPECT_EQ(m_system->count(Call::rename), 0);
    EXPECT_EQ(m_system->count(Call::journal), 0);
}

// No disk is involved: the map is built from the states alone. Failed and ready items appear in
// neither direction.
TEST_F(ArchiveMovesTest, MovedPathsReadOnlyTheStates) {
    ArchiveBatch batch;
    const auto add = [&](const char* source, const char* destination, State state) {
        ArchiveBatch::Item i;
        i.source = QString::fromUtf8(source);
        i.destination = QString::fromUtf8(destination);
        i.state = state;
        batch.items.append(i);
    };
    add("a", "x/a", State::moved);
    add("b", "x/b", State::failed);
    add("c", "x/c", State::ready);
    add("d", "x/d", State::reverted);
    // The source "a" occurs twice, so its entry is overwritten and "y/a" replaces "x/a".
    add("a", "y/a", State::moved); // the later one wins
    EXPECT_EQ(batch.movedPaths(false),
              (QHash<QString, QString>{{QStringLiteral("a"), QStringLiteral("y/a")}}));
    EXPECT_EQ(batch.movedPaths(true), (QHash<QString, QString>{{QStringLiteral("x/d"), QStringLiteral("d")}}));
}

TEST_F(ArchiveMovesTest, AFailedJournalWriteStopsTheRunKeepsTheLastGoodFileAndTheNextRunSettles) {
    // Every write of a full run, failed in turn.
    ArchiveBatch probe = plan();
    journal().execute(probe);
    // Read before the undo, so only the writes of execute are counted. The undo then restores the
    // tree for the first round.
    const int writes = m_system->count(Call::journal);
    journal().undo(probe);
    ASSERT_GE(writes, 4);
    for (int failing = 1; failing <= writes; ++failing) {
        SCOPED_TRACE(failing);
        // Guards the loop itself: the undo at the end of a round has to leave the starting tree
        // for the next.
        ASSERT_EQ(test::treeOf(m_root), m_before);
        QDir(path(QStringLiteral("journal"))).removeRecursively();
        // Clearing the log restarts the numbering, so n == failing means the same write in each
        // round.
        m_system->calls.clear();
        m_system->lastJournal.clear();
        m_system->before = [&](Call call, int n) { return call == Call::journal && n == failing ? EROFS : 0; };
        ArchiveBatch batch = plan();
        EXPECT_THROW_MESSAGE(journal().execute(batch), SystemError, "宗卷是只读的");
        // The failed write must not damage the file: it still holds the last text that was
        // written. In the first round nothing was written, so both sides are empty.
        EXPECT_EQ(stored(batch), m_system->lastJournal);

        // The next run, from what the journal holds, settles every file exactly once.
        m_system->before = [](Call, int) { return 0; };
        QList<ArchiveBatch> kept = journal().batches();
        // When the very first write fails there is no record to resume from, and the batch in
        // memory is used instead.
        ArchiveBatch again = kept.isEmpty() ? batch : kept.first();
        // Whatever step was cut off, one more execute must bring all items to moved, including one
        // whose rename was done but not yet recorded.
        journal().execute(again);
        for (const ArchiveBatch::Item& i : again.items) {
            EXPECT_EQ(i.state, State::moved) << i.source.toStdString();
        }
        journal().undo(again);
        for (const ArchiveBatch::Item& i : again.items) {
            EXPECT_EQ(i.state, State::reverted) << i.source.toStdString();
        }
    }
}

TEST_F(ArchiveMovesTest, AFolderThatCannotBeSyncedStopsTheRunWithTheMoveRecorded) {
    ArchiveBatch batch = plan();
    // The second sync belongs to the first move, so its rename is already done when the error
    // comes.
    m_system->before = [](Call call, int n) { return call == Call::sync && n == 2 ? EIO : 0; };
    EXPECT_THROW(journal().execute(batch), SystemError);
    const QList<ArchiveBatch> kept = journal().batches();
    ASSERT_EQ(kept.size(), 1);
    // Although the run stops with an exception, the journal and the batch in memory must agree, so
    // a later run starts from the truth.
    EXPECT_EQ(kept.first(), batch);
    qsizetype moved = 0;
    for (const ArchiveBatch::Item& i : batch.items) {
        // A bool adds 0 or 1. Exactly one item has moved and the other three are still ready.
        moved += i.state == State::moved;
        EXPECT_TRUE(i.state == State::moved || i.state == State::ready);
    }
    EXPECT_EQ(moved, 1);
}

TEST_F(ArchiveMovesTest, RunsHoldTheFolderLock) {
    ArchiveBatch batch = plan();
    // The temporary lock is released at the end of this statement; only the pointer is kept, so
    // the run below can take the mutex itself.
    std::recursive_mutex* const mutex = ArchiveJournal(path(QStringLiteral("journal"))).lock().mutex();
    // Starts as true, so the test also fails if the hook does not run.
    bool free = true;
    m_system->before = [&](Call call, int n) {
        if (call == Call::rename && n == 1) {
            // The attempt needs another thread, because a recursive mutex would let its owner in
            // again. get() waits for the answer, so the rename does not start before it is known.
            free = std::async(std::launch::async, [&] {
                       const std::unique_lock<std::recursive_mutex> attempt(*mutex, std::try_to_lock);
                       return attempt.owns_lock();
                   }).get();
        }
        return 0;
    };
    journal().execute(batch);
    EXPECT_FALSE(free);
}
