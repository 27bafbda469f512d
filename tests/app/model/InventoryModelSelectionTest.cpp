// The selection across pages, drags and drops, the shelf and adding files to a collection.
#include "InventoryModelTestSupport.h"

#include "engine/core/Json.h"
#include "engine/store/SqliteDatabase.h"

#include <QDir>
#include <QSignalSpy>

namespace veldmark::test {
namespace {

// Checks which files the model holds as selected and what it does with files that are dragged,
// dropped, collected or attached to an album. The tests open a store, add folders and act on the
// current source; addSource leaves the newest folder current, so the order of adding matters. A
// page's selection is written through a binding that belongs to the page, source and result it was
// made for. The album tests also open the database a second time, to compare what the model shows
// with what was stored.
class InventoryModelSelection : public ModelTest {
protected:
    // Selections are sets of urls, so entries are turned into one before comparing, and their
    // order is lost.
    QSet<QString> urlsOf(const QList<FileEntry>& entries) {
        QSet<QString> urls;
        for (const FileEntry& entry : entries) {
            urls.insert(entry.url);
        }
        return urls;
    }
    // Looks only at the current matches, so the file must be in the loaded folder and pass the
    // filters. A missing name fails the test and yields the first match, which needs a list that
    // is not empty. Use the reference before a scan or search replaces the list.
    const FileEntry& entryNamed(const QString& relativePath) {
        for (const FileEntry& entry : model().matches()) {
            if (entry.relativePath == relativePath) {
                return entry;
            }
        }
        ADD_FAILURE() << "no entry " << relativePath.toStdString();
        return model().matches().first();
    }
};

// 600 files make a page of 500 and one of 100, and the selection is the union of what was picked
// on both.
TEST_F(InventoryModelSelection, PageSelection_ReplacesOnlyItsOwnPage) {
    openStore();
    makeFiles(path(QStringLiteral("src")), 600);
    addSource(path(QStringLiteral("src")));
    const QList<FileEntry> first = model().visibleMatches();

    // The url that is on no page is dropped from the write instead of being stored as selected.
    model().pageSelection().setValue(urlsOf(first.mid(0, 3)) | QSet<QString>{QStringLiteral("/not/on/page")});
    EXPECT_EQ(model().selectedFileIDs(), urlsOf(first.mid(0, 3)));

    model().changePage(1);
    const QList<FileEntry> second = model().visibleMatches();
    // Made after the page change, as a binding counts only for the page it was made on.
    auto binding = model().pageSelection();
    binding.setValue(urlsOf(second.mid(0, 2)));
    // 3 from the first page and 2 from this one: the write left the other page's picks alone.
    EXPECT_EQ(model().selectedFileIDs().size(), 5);
    // Reading gives this page's share only, not all 5.
    EXPECT_EQ(binding.value(), urlsOf(second.mid(0, 2)));
    EXPECT_EQ(model().visibleSelectionCount(), 2);

    // An empty write clears the 2 picks of this page and leaves the first page's 3.
    binding.setValue({});
    EXPECT_EQ(model().selectedFileIDs(), urlsOf(first.mid(0, 3)));
}

TEST_F(InventoryModelSelection, PageSelection_IgnoresWritesOfAStaleBinding) {
    openStore();
    makeFiles(path(QStringLiteral("one")), 600);
    makeFiles(path(QStringLiteral("two")), 3);
    const QUuid one = addSource(path(QStringLiteral("one")));
    const QUuid two = addSource(path(QStringLiteral("two")));
    // Adding the second folder made it current, so the test goes back to the one with two pages.
    model().setSourceID(one);
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    const QSet<QString> pick{model().visibleMatches().first().url};

    struct Case {
        const char* name;
        std::function<void()> change; // what happens between making the binding and writing it
        // Brings the model back to page 0 of the first source with no search running, which the
        // next case starts from.
        std::function<void()> undo;
    };
    const Case cases[] = {
        {"page moved", [&] { model().changePage(1); }, [&] { model().changePage(-1); }},
        {"search running", [&] { model().updateSearch(true, false); },
         [&] {
             m_clock->advance(0.14);
             ASSERT_TRUE(settle());
         }},
        {"source changed", [&] { model().setSourceID(two); },
         [&] {
             model().setSourceID(one);
             model().updateSearch(false, true);
             ASSERT_TRUE(settle());
         }},
        {"page content changed",
         [&] {
             // Source and page number stay the same and the picked file is still on the page. Only
             // the list of entries differs, and that alone must make the binding stale.
             writeFile(path(QStringLiteral("one/a-first.txt")));
             model().startScan(one);
             ASSERT_TRUE(settle());
         },
         [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model().setSelection(std::nullopt);
        const auto binding = model().pageSelection();
        c.change();
        // Written after the change, through the binding made before it.
        binding.setValue(pick);
        EXPECT_TRUE(model().selectedFileIDs().isEmpty());
        c.undo();
    }
}

TEST_F(InventoryModelSelection, SelectionReadsOneFileAndWritesReplaceAll) {
    openStore();
    makeFiles(path(QStringLiteral("src")), 3);
    addSource(path(QStringLiteral("src")));
    const QList<FileEntry> files = model().matches();
    model().setSelectedFileIDs(urlsOf(files.mid(0, 2)));
    // With two files selected there is no single one to report, so the value is empty, not the
    // first of them.
    EXPECT_FALSE(model().selection().has_value());
    model().setSelection(files[2].url);
    EXPECT_EQ(model().selectedFileIDs(), QSet<QString>{files[2].url});
    EXPECT_EQ(model().selection(), files[2].url);
}

// Twelve files are needed for f0010.txt to exist.
TEST_F(InventoryModelSelection, DragPayload_CarriesTheSelectionOnlyWhenItStartsOnIt) {
    openStore();
    makeFiles(path(QStringLiteral("src")), 12);
    addSource(path(QStringLiteral("src")));
    const FileEntry& f2 = entryNamed(QStringLiteral("f0002.txt"));
    const FileEntry& f10 = entryNamed(QStringLiteral("f0010.txt"));
    const FileEntry& f1 = entryNamed(QStringLiteral("f0001.txt"));
    model().setSelectedFileIDs({f10.url, f2.url});

    // The lines follow the list, f0002 before f0010, although the drag starts on f0010 and the
    // selection is an unordered set.
    EXPECT_EQ(model().dragPayload(f10), Json::fileUrlText(f2.url) + QLatin1Char('\n') + Json::fileUrlText(f10.url));
    // f0001 is not selected, so it travels alone and the two selected files stay out.
    EXPECT_EQ(model().dragPayload(f1), Json::fileUrlText(f1.url));
}

TEST_F(InventoryModelSelection, DroppedFiles_AcceptOnlyLoadedFilesOfTheSource) {
    openStore();
    makeFiles(path(QStringLiteral("src")), 3);
    // Lies inside the source, but one level below what addSource scans, so the model does not know
    // the file.
    makeFiles(path(QStringLiteral("src/deep")), 1, QStringLiteral("d"));
    makeFiles(path(QStringLiteral("other")), 1);
    const QUuid other = addSource(path(QStringLiteral("other")));
    // Must be read now, while the other folder is current; the next addSource replaces the
    // matches.
    const QString otherFile = Json::fileUrlText(model().matches().first().url);
    addSource(path(QStringLiteral("src")));
    const QString a = Json::fileUrlText(entryNamed(QStringLiteral("f0000.txt")).url);
    const QString b = Json::fileUrlText(entryNamed(QStringLiteral("f0001.txt")).url);
    const QString unloaded = Json::fileUrlText(path(QStringLiteral("src/deep/d0000.txt")));
    (void)other;

    struct Case {
        const char* name;
        QStringList payloads;
        int accepted; // -1: refused
    };
    // A drop is taken whole or not at all: one foreign line refuses the good one beside it.
    // Repeated lines count once, so 4 lines give 2 files, and empty lines are skipped. A carriage
    // return is not stripped, so the line no longer names a loaded file.
    const Case cases[] = {
        {"two files", {a + QLatin1Char('\n') + b}, 2},
        {"the same lines dropped twice", {a + QLatin1Char('\n') + b, a + QLatin1Char('\n') + b}, 2},
        {"an extra empty line", {a + QStringLiteral("\n\n") + b + QLatin1Char('\n')}, 2},
        {"carriage returns", {a + QStringLiteral("\r\n") + b}, -1},
        {"a file of another source", {a + QLatin1Char('\n') + otherFile}, -1},
        {"a level that is not loaded", {unloaded}, -1},
        {"not a file URL", {QStringLiteral("https://example.com/f0000.txt")}, -1},
        {"nothing", {QString()}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a refusal message left by the previous case could pass for this one's.
        model().collect({}); // overwrite the message
        const QList<FileEntry> dropped = model().droppedFiles(c.payloads);
        if (c.accepted < 0) {
            EXPECT_TRUE(dropped.isEmpty());
            EXPECT_EQ(model().libraryMessage(), QStringLiteral("只能加入当前扫描目录中已加载的文件"));
        } else {
            EXPECT_EQ(dropped.size(), c.accepted);
            EXPECT_NE(model().libraryMessage(), QStringLiteral("只能加入当前扫描目录中已加载的文件"));
        }
    }
}

TEST_F(InventoryModelSelection, Collect_ReportsNewAndKnownShelfEntries) {
    openStore();
    makeFiles(path(QStringLiteral("src")), 3);
    addSource(path(QStringLiteral("src")));
    const QList<FileEntry> files = model().matches();

    // One file is on the shelf beforehand, so collecting all three adds 2 and makes a total of 3.
    model().collect({files[0]});
    const QUuid pulse = model().trayPulse();
    model().collect(files);
    EXPECT_EQ(model().libraryMessage(), QStringLiteral("新增 2 项 · 收纳区共 3 项"));
    // The highlight covers all the files just collected, including the one that was already there.
    EXPECT_EQ(model().trayHighlight().size(), 3);
    EXPECT_NE(model().trayPulse(), pulse);
    model().collect(files);
    EXPECT_EQ(model().libraryMessage(), QStringLiteral("已在收纳区 · 3 项"));
    EXPECT_EQ(model().tray().size(), 3);
}

TEST_F(InventoryModelSelection, Attach_AddsToHandMadeCollectionsOnly) {
    const LibraryAlbum handMade = LibraryAlbum::make(QStringLiteral("报告"), {});
    // The rule is what sets this album apart from the hand-made one, and what makes attach refuse
    // it.
    const LibraryAlbum smart = LibraryAlbum::make(QStringLiteral("本月"), {}, LibraryRule{});
    {
        // The albums are written to the file that openStore() will load. The block ends the
        // writer's connection before that.
        makeFolder(path(QStringLiteral("data")));
        InventoryStore writer(path(QStringLiteral("data/inventory.sqlite")));
        writer.saveAlbums({handMade, smart});
    }
    openStore();
    makeFiles(path(QStringLiteral("src")), 2);
    addSource(path(QStringLiteral("src")));
    const QSet<LibraryReference> refs = model().fileReferences(model().matches());

    model().attach(refs, handMade.id);
    EXPECT_EQ(model().libraryMessage(), QStringLiteral("已加入「报告」· 新增 2 项"));
    // Attaching the same files again is no error; it adds 0 and keeps the members as they are.
    model().attach(refs, handMade.id);
    EXPECT_EQ(model().libraryMessage(), QStringLiteral("已加入「报告」· 新增 0 项"));
    // Read through a new connection with no wait for saves, so attach must have written before it
    // returned.
    EXPECT_EQ(InventoryStore(*model().databaseURL(), true).albums().first().members, refs);

    // An album with a rule and an id that does not exist are refused with the same error.
    for (const QUuid& refused : {smart.id, QUuid::createUuid()}) {
        try {
            model().attach(refs, refused);
            ADD_FAILURE() << "expected a refusal";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), FileError::NoSuchFile);
        }
    }
    // The message is still that of the last attach that worked.
    EXPECT_EQ(model().libraryMessage(), QStringLiteral("已加入「报告」· 新增 0 项"));
}

TEST_F(InventoryModelSelection, SaveAlbums_PublishesOnlyWhatReachedTheStore) {
    const QList<LibraryAlbum> albums{LibraryAlbum::make(QStringLiteral("报告"), {})};
    try {
        model().saveAlbums(albums);
        ADD_FAILURE() << "expected the write error without a store";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::WriteUnknown);
    }
    // The write failed, so the list offered must not show up in the model.
    EXPECT_TRUE(model().albums().isEmpty());

    openStore();
    model().saveAlbums(albums);
    EXPECT_EQ(model().albums(), albums);
    {
        // The trigger makes the next insert into file_library fail, which stands in for a store
        // that refuses a write.
        SqliteDatabase db(*model().databaseURL(), SqliteDatabase::Mode::readWriteCreate);
        db.execute("CREATE TRIGGER refuse BEFORE INSERT ON file_library BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    // Created after the successful save, so it counts only signals of the refused one.
    QSignalSpy published(&model(), &InventoryModel::libraryChanged);
    // Even an empty list has to reach the insert, or the trigger would not stop it.
    EXPECT_ANY_THROW(model().saveAlbums({}));
    EXPECT_EQ(model().albums(), albums);
    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(InventoryStore(*model().databaseURL(), true).albums(), albums);
}

} // namespace
} // namespace veldmark::test
