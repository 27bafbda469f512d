/*
 * Exercises the disk usage sheet: its summary texts, its folder and file lists, the buttons in
 * their rows, and closing it during the analysis. The sheet takes a snapshot of the inventory,
 * summarises it on another thread and emits finished once there is a result, so tests wait for
 * that signal or for a report before reading figures. Row buttons either reveal a file through the
 * workspace or hand filters back to the window, which then closes the sheet and shows the matching
 * files. Some tests open the sheet through the window, others build it directly to supply their
 * own snapshot, workspace or analysis.
 */
#include "app/browser/InventoryDiskAnalysisView.h"

#include "SheetTestSupport.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryMetricItem.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitWidgets.h"
#include "app/shell/WindowTestSupport.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "platform/Workspace.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QListView>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <thread>

using namespace veldmark;
using View = InventoryDiskAnalysisView;
using test::namedChild;
using test::RecordingWorkspace;
using test::sparseFile;
using test::visibleChild;

namespace {

// Joins each tile's label and value as "label=value", in the order in which the child search meets
// the tiles, so a comparison with a full list also checks their order.
QStringList metricTexts(const QWidget* sheet) {
    QStringList texts;
    for (const QWidget* widget : sheet->findChildren<QWidget*>()) {
        if (const auto* item = dynamic_cast<const InventoryMetricItem*>(widget)) {
            texts.append(item->label() + QLatin1Char('=') + item->value());
        }
    }
    return texts;
}

// Asks the view itself where a button lies inside the row's rectangle and clicks the viewport
// there, so the tests keep working when the row layout changes.
void clickRowButton(QListView* list, int row, View::RowButton button) {
    const QRect rect = View::buttonRect(button, list->visualRect(list->model()->index(row, 0)));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    // A button's press reaches the sheet once the list is done with the click.
    QCoreApplication::sendPostedEvents(list, QEvent::MetaCall);
}

class DiskAnalysisSheetTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
    }

    // A folder with files at the root and in two subfolders, every level scanned.
    void scanFolder() {
        const QString root = path(QStringLiteral("space"));
        sparseFile(root + QStringLiteral("/top.bin"), 2000);
        sparseFile(root + QStringLiteral("/notes.txt"), 10);
        // The media files lie around the limit for large files: one well above it, one exactly on
        // 100000000 bytes and one a single byte below. Together with docs/huge.iso they give the
        // size order 150, 120, 100 and just under 100 million that the list tests rely on.
        sparseFile(root + QStringLiteral("/media/film.mov"), 150000000);
        sparseFile(root + QStringLiteral("/media/exact.bin"), 100000000);
        sparseFile(root + QStringLiteral("/media/under.bin"), 99999999);
        sparseFile(root + QStringLiteral("/docs/huge.iso"), 120000000);
        sparseFile(root + QStringLiteral("/docs/empty.txt"), 0);
        ASSERT_TRUE(model().add(root));
        ASSERT_TRUE(settle());
        const QUuid id = *model().sourceID();
        // Adding the folder loads only its root level, so each subfolder is scanned by itself, and
        // each scan settles before the next one starts.
        for (const QString& level : {QStringLiteral("media"), QStringLiteral("docs")}) {
            model().startScan(id, level);
            ASSERT_TRUE(settle());
        }
        // Expected paths and file IDs are built from this resolved path, so a link in the
        // temporary folder's path does not make them differ from the scanned ones.
        m_root = FileSystem::realPath(root);
    }

    // Opens the sheet through the window and waits for its report.
    View* openSheet() {
        window().change([](WindowState& state) { state.showsDiskAnalysis = true; });
        settleEvents();
        View* sheet = presented<View>();
        EXPECT_NE(sheet, nullptr);
        if (sheet) {
            // An error ends the wait as well as a report does, so a failed analysis shows up at
            // once instead of using up the ten seconds.
            EXPECT_TRUE(QTest::qWaitFor([sheet] { return sheet->report() || sheet->error(); }, 10000));
        }
        return sheet;
    }

    // Reads the files left by the model's current filters, in the model's order, so the result
    // shows both what a button filtered and how it sorted.
    QStringList listedPaths() {
        QStringList paths;
        for (const FileEntry& entry : model().matches()) {
            paths.append(entry.relativePath);
        }
        return paths;
    }

    QString m_root;
};

} // namespace

TEST_F(DiskAnalysisSheetTest, EmptySnapshot_ShowsZerosAndBothEmptyStates) {
    test::makeFolder(path(QStringLiteral("empty")));
    ASSERT_TRUE(model().add(path(QStringLiteral("empty"))));
    ASSERT_TRUE(settle());
    View* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    const QString zero = Formatting::fileSize(0);
    EXPECT_EQ(metricTexts(sheet), (QStringList{QStringLiteral("文件总数=0"), QStringLiteral("逻辑大小=") + zero,
                                               QStringLiteral("已分配空间=") + zero}));
    // With nothing missing or unreadable the caption is not created at all, rather than being
    // created empty.
    EXPECT_EQ(sheet->findChild<KitLabel*>(View::kCaptionName), nullptr);
    EXPECT_NE(visibleChild<InventoryEmptyState>(sheet, View::kFoldersEmptyName), nullptr);
    QTest::mouseClick(sheet->findChild<QAbstractButton*>(View::kFilesSegmentName), Qt::LeftButton);
    EXPECT_TRUE(sheet->showingFiles());
    EXPECT_NE(visibleChild<InventoryEmptyState>(sheet, View::kFilesEmptyName), nullptr);
    auto* pill = namedChild<InventoryStatusPill>(sheet, View::kLevelsPillName);
    ASSERT_NE(pill, nullptr);
    // The root counts as a loaded level even though it holds no files.
    EXPECT_EQ(pill->text(), QStringLiteral("已加载 1 层目录"));
}

TEST_F(DiskAnalysisSheetTest, Summary_WithoutAllocationDataAndWithoutLevels) {
    scanFolder();
    const FileInventory scanned = *model().inventory();
    QList<FileEntry> entries = scanned.entries().toList();
    for (FileEntry& entry : entries) {
        // Removing the allocation from every entry leaves no verified figure to add up, so the
        // tile must say that there is no data instead of showing zero bytes.
        entry.allocatedSize.reset();
    }
    entries[0].size.reset();
    FileInventory snapshot(entries, scanned.issues); // and without levels
    snapshot.issues.append(ScanIssue{m_root + QStringLiteral("/locked"), QStringLiteral("没有访问权限。")});
    View sheet(snapshot, m_root, {});
    QSignalSpy finished(&sheet, &View::finished);
    // The wait ends only on a signal emitted from here on, so no events may run between building
    // the sheet and this line.
    ASSERT_TRUE(finished.wait(10000));
    // Each entry lost its allocation above, so the number of missing ones is the full entry count.
    // The caption adds the one size that was reset and the one issue that was appended.
    const QString count = QString::number(snapshot.entries().size());
    EXPECT_TRUE(metricTexts(&sheet).contains(QStringLiteral("已核实分配空间=暂无数据")));
    auto* caption = sheet.findChild<KitLabel*>(View::kCaptionName);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->fullText(),
              count + QStringLiteral(" 项缺少占用数据，可重新扫描 · 1 项大小未知 · 1 项未能读取"));
    EXPECT_EQ(namedChild<InventoryStatusPill>(&sheet, View::kLevelsPillName), nullptr);
}

TEST_F(DiskAnalysisSheetTest, Texts_OfTheSummaryAndTheBarTotal) {
    InventoryDiskAnalysis report(FileInventory{}, 0);
    // An empty report gives 1 rather than 0, so a row's share of the total can be worked out
    // without dividing by zero.
    EXPECT_EQ(View::barTotal(report), 1);
    // No entries and no unknown allocations is a real zero. The counts are equal here as well, yet
    // this must not read as "no data".
    EXPECT_EQ(View::allocationValue(report, 0), Formatting::fileSize(0));
    report.logicalBytes = 5000000000; // beyond 32 bits
    EXPECT_EQ(View::barTotal(report), 5000000000);
    report.unknownAllocations = 2;
    report.allocatedBytes = 4096;
    EXPECT_EQ(View::allocationLabel(report), QStringLiteral("已核实分配空间"));
    // Two of three entries are unknown, so one verified figure remains and 4096 bytes are shown.
    // With two of two unknown, in the next check, nothing verified is left.
    EXPECT_EQ(View::allocationValue(report, 3), Formatting::fileSize(4096));
    EXPECT_EQ(View::allocationValue(report, 2), QStringLiteral("暂无数据"));
    // Parts of the caption whose count is zero are dropped with their separators; when none
    // remain, the result is no caption instead of an empty text.
    EXPECT_EQ(View::captionLine(report, 0), QStringLiteral("2 项缺少占用数据，可重新扫描"));
    report.unknownAllocations = 0;
    EXPECT_EQ(View::allocationLabel(report), QStringLiteral("已分配空间"));
    EXPECT_EQ(View::captionLine(report, 0), std::nullopt);
}

TEST_F(DiskAnalysisSheetTest, Folders_RootFilesRowShowsOnlyTheFilesDirectlyInTheRoot) {
    scanFolder();
    View* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    auto* pill = namedChild<InventoryStatusPill>(sheet, View::kLevelsPillName);
    ASSERT_NE(pill, nullptr);
    // The root, media and docs.
    EXPECT_EQ(pill->text(), QStringLiteral("已加载 3 层目录"));
    auto* folders = visibleChild<QListView>(sheet, View::kFolderListName);
    ASSERT_NE(folders, nullptr);
    QStringList names;
    for (int row = 0; row < folders->model()->rowCount(); ++row) {
        names.append(folders->model()->index(row, 0).data().toString());
    }
    // Folders are ordered by total size: media holds 349999999 bytes and docs 120000000. The files
    // directly in the root come last with 2010 bytes.
    EXPECT_EQ(names, (QStringList{QStringLiteral("media"), QStringLiteral("docs"), QStringLiteral("根目录直属文件")}));

    // The click may close and delete the sheet, so from here on it is reached only through a
    // pointer that turns null by itself.
    const QPointer<View> guard(sheet);
    clickRowButton(folders, 2, View::RowButton::showFolder);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
    EXPECT_FALSE(state().showsDiskAnalysis);
    EXPECT_FALSE(state().showsOverview);
    // An empty directory filter means the root level itself, so the files in media and docs stay
    // out of the list. top.bin (2000 bytes) precedes notes.txt (10 bytes), which is size order and
    // not name order.
    EXPECT_EQ(model().fileFilters().directory, QString());
    EXPECT_EQ(listedPaths(), (QStringList{QStringLiteral("top.bin"), QStringLiteral("notes.txt")}));
}

TEST_F(DiskAnalysisSheetTest, LargeFiles_ButtonListsFilesOfAHundredMegabytesAndMoreLargestFirst) {
    scanFolder();
    View* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QAbstractButton*>(View::kLargeFilesName), Qt::LeftButton);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(state().showsDiskAnalysis);
    // The limit is inclusive: exact.bin with 100000000 bytes is listed, under.bin with 99999999 is
    // not.
    EXPECT_EQ(listedPaths(), (QStringList{QStringLiteral("media/film.mov"), QStringLiteral("docs/huge.iso"),
                                          QStringLiteral("media/exact.bin")}));
}

TEST_F(DiskAnalysisSheetTest, LargestFiles_LocateSelectsTheFileAndRevealKeepsTheSheetOpen) {
    scanFolder();
    RecordingWorkspace workspace;
    // The sheet the window builds reveals through the system workspace; this one is built the same way
    // with a recording workspace and the window's own hand-over.
    View sheet(*model().inventory(), m_root,
               [this](const InventoryFileFilters& filters, const std::optional<QString>& url) {
                   window().applyFileFilters(filters, url);
               },
               &window(), &workspace);
    sheet.show();
    QSignalSpy finished(&sheet, &View::finished);
    ASSERT_TRUE(finished.wait(10000));
    QTest::mouseClick(sheet.findChild<QAbstractButton*>(View::kFilesSegmentName), Qt::LeftButton);
    auto* files = visibleChild<QListView>(&sheet, View::kFileListName);
    ASSERT_NE(files, nullptr);
    // Seven files were scanned, one of them with zero bytes.
    ASSERT_EQ(files->model()->rowCount(), 6); // the empty file never appears
    EXPECT_EQ(sheet.findChild<KitLabel*>(View::kFilesHeaderName)->fullText(),
              QStringLiteral("最大的 6 个文件 · 按逻辑大小"));

    // Row 1 is the second largest file, docs/huge.iso.
    clickRowButton(files, 1, View::RowButton::reveal);
    EXPECT_EQ(workspace.revealed, (QList<QStringList>{{m_root + QStringLiteral("/docs/huge.iso")}}));
    EXPECT_TRUE(sheet.isVisible());

    // The keyboard reaches the same buttons (Down to the next file, Right to its reveal button, Return), and so
    // does a screen reader: each file is a list item holding its two named buttons.
    QApplication::setActiveWindow(&sheet);
    // Focus can only be held in the active window, which is why the sheet is activated first;
    // without focus the key presses below would not test the real keyboard path.
    files->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(files->hasFocus());
    // The expected file is row 1 again, so the keyboard has to start from row 0 although the mouse
    // has just pressed a button in row 1.
    QTest::keyClick(files, Qt::Key_Down);
    QTest::keyClick(files, Qt::Key_Right);
    QTest::keyClick(files, Qt::Key_Return);
    QCoreApplication::sendPostedEvents(files, QEvent::MetaCall);
    ASSERT_EQ(workspace.revealed.size(), 2);
    EXPECT_EQ(workspace.revealed.last(), QStringList{m_root + QStringLiteral("/docs/huge.iso")});
    // Children are counted from zero, so this is row 2, a file that neither the mouse nor the
    // keyboard has revealed yet.
    QAccessibleInterface* third = QAccessible::queryAccessibleInterface(files)->child(2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->text(QAccessible::Name), files->model()->index(2, 0).data().toString());
    ASSERT_EQ(third->childCount(), 2);
    EXPECT_EQ(third->child(0)->text(QAccessible::Name), QStringLiteral("在清单中定位"));
    EXPECT_EQ(third->child(1)->text(QAccessible::Name), QStringLiteral("在文件管理器中显示"));
    third->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::sendPostedEvents(files, QEvent::MetaCall);
    ASSERT_EQ(workspace.revealed.size(), 3);
    // The row shows only the file name while the workspace receives a full path, so the end of the
    // path is compared. value(0) gives an empty string for an empty list, which fails the check
    // instead of crashing.
    EXPECT_TRUE(workspace.revealed.last().value(0).endsWith(QLatin1Char('/') + files->model()->index(2, 0).data().toString()));

    clickRowButton(files, 1, View::RowButton::locate);
    ASSERT_TRUE(settle());
    // A file's ID is its full path, so the selection can be compared with the path built from the
    // root.
    EXPECT_EQ(model().selectedFileIDs(), (QSet<QString>{m_root + QStringLiteral("/docs/huge.iso")}));
    EXPECT_EQ(model().fileFilters().sort, InventoryFileFilters::Sort::largest);
    EXPECT_TRUE(listedPaths().contains(QStringLiteral("docs/huge.iso")));
}

TEST_F(DiskAnalysisSheetTest, ClosingWhileSummarising_CancelsTheAnalysisAndChangesNothingAfter) {
    scanFolder();
    // Both flags are written on the analysis thread and read here, so they must be atomic. The job
    // holds them by reference and therefore has to end before this test returns.
    std::atomic_bool started = false;
    std::atomic_bool sawCancel = false;
    const View::Analysis held = [&](const FileInventory& snapshot, const CancellationToken& token) {
        started = true;
        // At most 1000 pauses of 10 milliseconds, so the job ends after about ten seconds even if
        // cancellation never arrives.
        for (int i = 0; i < 1000 && !token.isCancelled(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        sawCancel = token.isCancelled();
        // A job that ignores its token still gets nowhere: its late report is dropped.
        return InventoryDiskAnalysis(snapshot, 50);
    };
    auto* sheet = new View(*model().inventory(), m_root, {}, &window(), nullptr, held);
    // open shows the dialog without blocking; exec would hold the test here and it could never
    // close the sheet.
    sheet->open();
    QSignalSpy finished(sheet, &View::finished);
    // The job must be running before the sheet closes. Cancelled any earlier, it might never
    // start, and sawCancel would stay false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 5000));
    ASSERT_NE(visibleChild<QWidget>(sheet, View::kLoadingName), nullptr);
    EXPECT_TRUE(sheet->header()->isBusy());

    sheet->done(QDialog::Rejected);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sawCancel.load(); }, 5000));
    // The order matters: first the job has to return, then pending events run, and only after that
    // does a count of zero prove that the late report was dropped and not merely still on its way.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    settleEvents();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(sheet->report().has_value());
    EXPECT_FALSE(sheet->error().has_value());
    delete sheet;
}
