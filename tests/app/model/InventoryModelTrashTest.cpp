// Moves to the Trash from the model: the request, the confirmed move and its outcome in the model.
#include "InventoryModelTestSupport.h"

#include "app/model/InventoryModelTrash.h"

#include <QFile>
#include <QStringList>

namespace veldmark::test {
namespace {

// Numbers start at 1, so the text of failure i can be written down in advance: the first is
// 文件夹/文件1.txt with 原因1. The cases below rely on this pairing.
QList<TrashTexts::Failure> failuresNamed(int count) {
    QList<TrashTexts::Failure> list;
    for (int i = 1; i <= count; ++i) {
        list.append({QStringLiteral("文件夹/文件%1.txt").arg(i), QStringLiteral("原因%1").arg(i)});
    }
    return list;
}

TEST(TrashTexts, StatusNamesTheMovedCount) {
    EXPECT_EQ(TrashTexts::status(3), QStringLiteral("已将 3 个文件移到回收站"));
}

// The text is one count line, up to six file lines and, past six, one remainder line. One failure
// gives 2 lines, six give 7, and eight give 1 + 6 + 1 = 8, with a remainder of 8 - 6 = 2.
TEST(TrashTexts, FailureTextListsAtMostSixFilesAndCountsTheRest) {
    struct Case {
        const char* name;
        int moved;
        int failed;
        QStringList expectedLines; // a null line is not compared
    };
    const QString line1 = QStringLiteral("文件夹/文件1.txt · 原因1");
    const QString line6 = QStringLiteral("文件夹/文件6.txt · 原因6");
    const Case cases[] = {
        {"one failure", 2, 1, {QStringLiteral("已移动 2 项，失败 1 项。"), line1}},
        {"exactly six: no remainder line",
         0,
         6,
         {QStringLiteral("已移动 0 项，失败 6 项。"), line1, QString(), QString(), QString(), QString(),
          line6}},
        {"eight: remainder names two",
         5,
         8,
         {QStringLiteral("已移动 5 项，失败 8 项。"), line1, QString(), QString(), QString(), QString(),
          line6, QStringLiteral("另有 2 项失败")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines =
            TrashTexts::failures(c.moved, failuresNamed(c.failed)).split(QLatin1Char('\n'));
        // Must stop the test on a mismatch, because the loop below uses an index into lines to
        // read expectedLines as well.
        ASSERT_EQ(lines.size(), c.expectedLines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // QString() is null, while a literal is not, so the middle lines count towards the
            // size but their text is left open.
            if (!c.expectedLines.at(i).isNull()) {
                EXPECT_EQ(lines.at(i), c.expectedLines.at(i));
            }
        }
    }
}

class InventoryModelTrash : public ModelTest {
protected:
    QString folder() { return path(QStringLiteral("src")); }
    // Writes the files before adding the source, so the tests can read f0000.txt and its
    // successors from the model as soon as this returns. The returned ID identifies the source in
    // later checks.
    QUuid addFolder(int files) {
        makeFiles(folder(), files);
        return addSource(folder());
    }
    // Looks through all matches, not only the current page, so a file on a later page is found
    // too. A missing name records a failure and gives a default entry, since a function with a
    // return value cannot use ASSERT.
    FileEntry entryAt(const QString& relativePath) {
        for (const FileEntry& entry : model().matches()) {
            if (entry.relativePath == relativePath) {
                return entry;
            }
        }
        ADD_FAILURE() << "no entry " << relativePath.toStdString();
        return {};
    }
    // The range is half open and the numbers are padded to four digits: entries(550, 552) gives
    // f0550.txt and f0551.txt.
    QList<FileEntry> entries(int from, int to) {
        QList<FileEntry> list;
        for (int i = from; i < to; ++i) {
            list.append(entryAt(QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0'))));
        }
        return list;
    }
    // Puts another file at the entry's place, so its identity no longer matches the record.
    void replace(const FileEntry& entry) {
        // Written while the old file still exists, so the two are distinct files at the same time
        // and the new one cannot be mistaken for the old.
        writeFile(entry.url + QStringLiteral(".new"), "other");
        // The old file has to go first, because QFile::rename refuses to overwrite an existing
        // target.
        ASSERT_TRUE(QFile::remove(entry.url));
        ASSERT_TRUE(QFile::rename(entry.url + QStringLiteral(".new"), entry.url));
    }
    // Takes a list through the whole sequence: request, confirmation, then a wait until the
    // outcome is in the model. Tests can check errors, status and selection right after it.
    void confirm(const QList<FileEntry>& list) {
        model().requestTrash(list);
        ASSERT_TRUE(model().trashRequest().has_value());
        model().moveToTrash(*model().trashRequest());
        EXPECT_FALSE(model().trashRequest().has_value()) << "the confirmation closes";
        // The move finishes asynchronously; qWaitFor runs the event loop so the outcome can be
        // delivered, for 20 seconds at most.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !model().movingToTrash(); }, 20000));
    }
    QSet<QString> urls(const QList<FileEntry>& list) {
        QSet<QString> result;
        for (const FileEntry& entry : list) {
            result.insert(entry.url);
        }
        return result;
    }
};

TEST_F(InventoryModelTrash, Request_IsRefusedUnlessItCanBeServed) {
    openStore();
    addFolder(3);
    // Taken while the list is complete, so the refusals further down are due to the model's state
    // and not to an empty argument.
    const QList<FileEntry> some = entries(0, 1);
    model().requestTrash({});
    EXPECT_FALSE(model().trashRequest().has_value()) << "empty list";
    // Nothing waits for this search before the next request, so that request arrives while it is
    // still running.
    model().updateSearch(false, true);
    model().requestTrash(some);
    EXPECT_FALSE(model().trashRequest().has_value()) << "during a search";
    ASSERT_TRUE(settle());
    model().setSourceID(std::nullopt);
    model().requestTrash(some);
    EXPECT_FALSE(model().trashRequest().has_value()) << "no source";
}

// With 500 files to a page, f0000 to f0002 are on the open first page, while f0550 and f0551 are
// on the second. The second request therefore has 2 + 2 = 4 entries, of which 2 are outside.
TEST_F(InventoryModelTrash, Request_MarksTheFilesThatAreNotOnTheCurrentPage) {
    openStore();
    const QUuid id = addFolder(600);
    model().requestTrash(entries(0, 3));
    ASSERT_TRUE(model().trashRequest().has_value());
    EXPECT_TRUE(model().trashRequest()->outside.isEmpty());
    EXPECT_EQ(model().trashRequest()->sourceID, id);

    const QList<FileEntry> farAway = entries(550, 552);
    // Replaces the first request, which was neither confirmed nor cancelled.
    model().requestTrash(entries(0, 2) + farAway);
    EXPECT_EQ(model().trashRequest()->outside, urls(farAway));
    EXPECT_EQ(model().trashRequest()->entries.size(), 4);
}

// 502 files fill a page of 500 and leave two on page index 1. Moving those two leaves 500 matches,
// so index 1 no longer exists and the model falls back to page 0.
TEST_F(InventoryModelTrash, EveryFileMoved_UpdatesTheListSelectionShelfAndPage) {
    openStore();
    const QUuid id = addFolder(502);
    model().changePage(1);
    const QList<FileEntry> lastPage = model().visibleMatches();
    ASSERT_EQ(lastPage.size(), 2);
    // A file that is selected and collected but not moved. It shows that the selection and the
    // tray lose just the moved files and are not simply cleared.
    const FileEntry kept = entryAt(QStringLiteral("f0000.txt"));
    model().setSelectedFileIDs(urls(lastPage) | QSet<QString>{kept.url});
    model().collect(lastPage + QList<FileEntry>{kept});

    confirm(lastPage);
    EXPECT_EQ(model().trashStatus(), QStringLiteral("已将 2 个文件移到回收站"));
    EXPECT_FALSE(model().trashError().has_value());
    EXPECT_EQ(model().matches().size(), 500);
    EXPECT_EQ(model().page(), 0) << "the emptied last page is gone";
    EXPECT_EQ(model().selectedFileIDs(), QSet<QString>{kept.url});
    EXPECT_EQ(model().tray(), (QSet<LibraryReference>{{id, kept.relativePath}}));
    for (const FileEntry& entry : lastPage) {
        EXPECT_FALSE(QFile::exists(entry.url));
    }

    // The checks above saw the list as the move's outcome left it. Only advancing the clock lets
    // the delayed refresh start, and settle() waits for its result.
    m_clock->advance(1.0);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(model().source()->snapshot.has_value());
    EXPECT_EQ(model().source()->snapshot->entries().size(), 500) << "the refresh rescanned the folder";
}

// Ten files split three ways: 0 to 6 are replaced, 7 is deleted, 8 and 9 are untouched. So 2 move
// and 8 fail, and the error has 1 + 6 + 1 = 8 lines.
TEST_F(InventoryModelTrash, Failures_AreListedAndOnlyChangedFilesLeaveTheSelection) {
    openStore();
    addFolder(10);
    const QList<FileEntry> requested = entries(0, 10);
    for (int i = 0; i < 7; ++i) {
        replace(requested.at(i));
    }
    ASSERT_TRUE(QFile::remove(requested.at(7).url));
    model().setSelectedFileIDs(urls(requested));

    confirm(requested);
    // A missing error becomes an empty text, which splits into a single line and so fails the
    // count check before any line is read.
    const QStringList lines = model().trashError().value_or(QString()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.first(), QStringLiteral("已移动 2 项，失败 8 项。"));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("f0000.txt · ")));
    EXPECT_EQ(lines.last(), QStringLiteral("另有 2 项失败"));
    EXPECT_EQ(model().trashStatus(), QStringLiteral("已将 2 个文件移到回收站"));
    // The replaced files leave the selection although they stay in the list; the moved ones leave
    // both. That gives 10 - 2 = 8 matches and one selected file.
    EXPECT_EQ(model().selectedFileIDs(), QSet<QString>{requested.at(7).url})
        << "a file that failed for another reason stays selected";
    EXPECT_EQ(model().matches().size(), 8);
}

TEST_F(InventoryModelTrash, ACleanMove_TakesBackTheErrorOfAnEarlierOne) {
    openStore();
    addFolder(3);
    const QList<FileEntry> requested = entries(0, 2);
    replace(requested.at(0));
    confirm({requested.at(0)});
    ASSERT_TRUE(model().trashError().has_value());
    confirm({requested.at(1)});
    EXPECT_FALSE(model().trashError().has_value());
    EXPECT_EQ(model().trashStatus(), QStringLiteral("已将 1 个文件移到回收站"));
}

TEST_F(InventoryModelTrash, SourceSwitchedDuringTheMove_MovesButLeavesTheNewListAlone) {
    openStore();
    const QUuid id = addFolder(3);
    makeFiles(path(QStringLiteral("other")), 2);
    const QUuid other = addSource(path(QStringLiteral("other")));
    model().setSourceID(id);
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    const QList<FileEntry> requested = entries(0, 1);
    model().requestTrash(requested);
    // The source changes right after this call, before the event loop runs, so the outcome arrives
    // when another source is shown.
    model().moveToTrash(*model().trashRequest());
    model().setSourceID(other);
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !model().movingToTrash(); }, 20000));

    EXPECT_FALSE(QFile::exists(requested.first().url));
    EXPECT_FALSE(model().trashStatus().has_value());
    // These are the two files of the other source; the outcome must not remove entries from a list
    // it does not belong to.
    EXPECT_EQ(model().matches().size(), 2);
    // The refresh is tied to the source the file came from, not to the selected one: its snapshot
    // goes from 3 entries to 2.
    m_clock->advance(1.0);
    ASSERT_TRUE(settle());
    for (const InventorySource& source : model().sources()) {
        if (source.id == id) {
            EXPECT_EQ(source.snapshot->entries().size(), 2) << "the moved file's source is still refreshed";
        }
    }
}

TEST_F(InventoryModelTrash, NothingMovedAndNothingChanged_SchedulesNoRefresh) {
    openStore();
    addFolder(2);
    const QList<FileEntry> requested = entries(0, 1);
    // Deleted behind the model's back, so the entry is still listed and the move fails without
    // anything on disk having changed through it.
    ASSERT_TRUE(QFile::remove(requested.first().url));
    // Counted before the move; an equal count afterwards means that no refresh timer was added.
    const int timers = m_clock->pendingCount();
    confirm(requested);
    EXPECT_FALSE(model().trashStatus().has_value());
    EXPECT_TRUE(
        model().trashError().value_or(QString()).startsWith(QStringLiteral("已移动 0 项，失败 1 项。")));
    EXPECT_EQ(m_clock->pendingCount(), timers);
}

TEST_F(InventoryModelTrash, ConfirmingForAnotherSourceOrAnUnreachableFolder_MovesNothing) {
    openStore();
    const QUuid id = addFolder(3);
    const QList<FileEntry> requested = entries(0, 1);
    model().requestTrash(requested);
    // A copy, so the request can still be confirmed after the selected source has changed.
    const InventoryModel::TrashRequest request = *model().trashRequest();
    makeFiles(path(QStringLiteral("other")), 1);
    addSource(path(QStringLiteral("other")));
    model().moveToTrash(request);
    EXPECT_FALSE(model().trashRequest().has_value());
    EXPECT_FALSE(model().movingToTrash());
    EXPECT_TRUE(QFile::exists(requested.first().url));

    model().setSourceID(id);
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    // The entries remain in the model while their folder is gone from its path, so the request is
    // accepted and the failure comes with the move.
    ASSERT_TRUE(QFile::rename(folder(), folder() + QStringLiteral("-away")));
    confirm(requested);
    EXPECT_TRUE(model().trashError().has_value());
    // An unreachable folder gives an error of its own, without the moved and failed counts that
    // per-file failures begin with.
    EXPECT_FALSE(model().trashError()->contains(QStringLiteral("已移动")));
    EXPECT_FALSE(model().trashStatus().has_value());
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("-away/f0000.txt")));
}

} // namespace
} // namespace veldmark::test
