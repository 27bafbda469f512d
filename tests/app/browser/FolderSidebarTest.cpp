// The folder sidebar: what each folder row shows, its menu, choosing a folder, and the five folder tools.
#include "app/browser/BrowserTestSupport.h"

#include "app/kit/KitButton.h"

#include <QAction>
#include <QMenu>

namespace veldmark::test {
namespace {

// Each call draws a new id, so two sources stay distinct even with equal directories, and the
// error maps can be keyed by it. Leaving out the entries leaves the snapshot unset, which is a
// different state from a snapshot of zero files.
InventorySource source(const char* directory, std::optional<int> entries = std::nullopt) {
    InventorySource value;
    value.id = QUuid::createUuid();
    value.directory = QString::fromUtf8(directory);
    // Tests whether a number was given, not whether it is nonzero: 0 still makes an empty
    // snapshot, so the music row expects "0" while the root row expects no count. The list holds
    // that many default-built entries, since only their number matters here.
    if (entries) {
        value.snapshot = FileInventory(QList<FileEntry>(*entries));
    }
    return value;
}

TEST(SidebarRows, NamesCountsTooltipsAndSigns) {
    const InventorySource root = source("/");
    const InventorySource photos = source("/home/ann/照片", 1234);
    const InventorySource music = source("/home/ann/音乐", 0);
    const InventorySource broken = source("/mnt/备份");
    const QHash<QUuid, QString> monitorErrors{{broken.id, QStringLiteral("无法监听目录变更")}};
    const QHash<QUuid, QString> sourceErrors{{broken.id, QStringLiteral("目录不可用")},
                                             {music.id, QStringLiteral("无法读取目录")}};
    SidebarSourceModel rows;
    // Photos is the current folder and music the scanning one. The broken folder appears in both
    // error maps, which lets its row show which message wins, while music has only the reading
    // error.
    rows.setValues({root, photos, music, broken}, photos.id, music.id, monitorErrors, sourceErrors);
    struct Case {
        const char* name;
        int row;
        QString title;
        QVariant count;
        QString tooltip;
        bool warning;
        bool scanning;
    };
    const QList<Case> cases{
        {"the root folder", 0, QStringLiteral("/"), QVariant(), QStringLiteral("/"), false, false},
        {"a snapshot's count, grouped", 1, QStringLiteral("照片"), QStringLiteral("1,234"),
         QStringLiteral("/home/ann/照片"), false, false},
        {"a scanning folder with a reading error", 2, QStringLiteral("音乐"), QStringLiteral("0"),
         QStringLiteral("无法读取目录"), true, true},
        {"the watching error before the reading error", 3, QStringLiteral("备份"), QVariant(),
         QStringLiteral("无法监听目录变更"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QModelIndex index = rows.index(c.row);
        EXPECT_EQ(index.data(Qt::DisplayRole).toString(), c.title);
        // Compared as a QVariant rather than as text, so a missing count (an invalid variant)
        // can't pass for an empty string.
        EXPECT_EQ(index.data(SidebarSourceModel::CountRole), c.count);
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), c.tooltip);
        EXPECT_EQ(index.data(SidebarSourceModel::WarningRole).toBool(), c.warning);
        EXPECT_EQ(index.data(SidebarSourceModel::ScanningRole).toBool(), c.scanning);
        // Row 1 is photos, whose id was given as the current one; the other three rows have to
        // answer false.
        EXPECT_EQ(index.data(SidebarSourceModel::CurrentRole).toBool(), c.row == 1);
    }
}

class FolderSidebarTest : public BrowserTest {
protected:
    SidebarToolButton* tool(const QString& name) { return sidebar().tool(name); }
};

TEST_F(FolderSidebarTest, SnapshotToolsWaitForTheFirstScan) {
    makeFiles(path(QStringLiteral("docs")), 2);
    // The hold has to come before the folder is added, so that its first scan is still running
    // when the tools are examined.
    m_clock->hold();
    ASSERT_TRUE(model().add(path(QStringLiteral("docs"))));
    showBrowser();
    // Stops the test if the scan is already over, because the disabled checks below would then be
    // testing the wrong state.
    ASSERT_TRUE(model().isScanning());
    for (const QString& name : {FolderSidebar::kLargeFilesName, FolderSidebar::kRecentFilesName,
                                FolderSidebar::kArchiveName, FolderSidebar::kChangesName,
                                FolderSidebar::kDiskAnalysisName}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(tool(name)->isEnabled());
    }
    EXPECT_TRUE(sidebar().sourceModel()->index(0).data(SidebarSourceModel::ScanningRole).toBool());
    m_clock->release();
    ASSERT_TRUE(settle());

    EXPECT_TRUE(tool(FolderSidebar::kLargeFilesName)->isEnabled());
    EXPECT_TRUE(tool(FolderSidebar::kRecentFilesName)->isEnabled());
    EXPECT_TRUE(tool(FolderSidebar::kDiskAnalysisName)->isEnabled());
    EXPECT_TRUE(tool(FolderSidebar::kArchiveName)->isEnabled());
    EXPECT_TRUE(tool(FolderSidebar::kChangesName)->isEnabled());
    EXPECT_EQ(sidebar().sourceModel()->index(0).data(SidebarSourceModel::CountRole), QStringLiteral("2"));

    QTest::mouseClick(tool(FolderSidebar::kLargeFilesName), Qt::LeftButton);
    // Lets the click's effects reach the model before the filters are read; the disk analysis
    // click below needs the same wait before its sheet is looked up.
    settleEvents();
    EXPECT_EQ(model().fileFilters(), MainWindow::largeFilesPreset());
    QTest::mouseClick(tool(FolderSidebar::kDiskAnalysisName), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(window().sheets().currentName(), QStringLiteral("showsDiskAnalysis"));
}

// The first scan leaves the badge absent rather than "0". One file written afterwards and a second
// scan give "1", so the two files found at first don't count as changes.
TEST_F(FolderSidebarTest, TheChangesToolCountsTheRecordedChanges) {
    addScanned(QStringLiteral("docs"), 2);
    showBrowser();
    EXPECT_EQ(tool(FolderSidebar::kChangesName)->badge(), std::nullopt);
    writeFile(path(QStringLiteral("docs/new.txt")), "n");
    model().startScan(*model().sourceID());
    ASSERT_TRUE(settle());
    EXPECT_EQ(tool(FolderSidebar::kChangesName)->badge(), QStringLiteral("1"));
}

TEST_F(FolderSidebarTest, TheFolderMenuReadsTheSwitchAfreshAndAsksForRemoval) {
    addScanned(QStringLiteral("docs"), 1);
    showBrowser();
    // Entries are found by object name, not by text or position. A missing name gives null, and
    // the callers use the result without checking it.
    const auto entry = [](QMenu* menu, const QString& name) { return menu->findChild<QAction*>(name); };
    // The caller owns the menu that is returned, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(sidebar().contextMenu(0));
    ASSERT_TRUE(menu);
    EXPECT_FALSE(entry(menu.get(), FolderSidebar::kDocumentSearchEntry)->isChecked()) << "never set counts as off";
    entry(menu.get(), FolderSidebar::kDocumentSearchEntry)->trigger();
    EXPECT_EQ(model().source()->documentSearchEnabled(), true);
    // A second menu is built because the check mark is expected to come from the source's setting
    // at the time the menu is made.
    std::unique_ptr<QMenu> again(sidebar().contextMenu(0));
    EXPECT_TRUE(entry(again.get(), FolderSidebar::kDocumentSearchEntry)->isChecked());

    // Choosing removal only asks: it records the folder and opens the confirming sheet. The folder
    // is still the current source afterwards, as the id comparison shows.
    entry(again.get(), FolderSidebar::kRemoveEntry)->trigger();
    settleEvents();
    ASSERT_TRUE(state().removal.has_value());
    EXPECT_EQ(state().removal->id, model().sourceID());
    EXPECT_EQ(window().sheets().currentName(), QStringLiteral("removal"));
    // Only one folder was added, so row 5 doesn't exist and yields no menu.
    EXPECT_EQ(sidebar().contextMenu(5), nullptr);
}

TEST_F(FolderSidebarTest, ClickingAFolderMakesItTheCurrentSource) {
    const QUuid first = addScanned(QStringLiteral("first"), 1);
    const QUuid second = addScanned(QStringLiteral("second"), 1);
    showBrowser();
    // The folder added last is current, so clicking the first one is a real change and not a
    // repeat of the present state.
    ASSERT_EQ(model().sourceID(), second);
    QListView* list = sidebar().list();
    const std::optional<int> row = sidebar().sourceModel()->rowOf(first);
    ASSERT_TRUE(row.has_value());
    // The click goes to the viewport because an item view receives its mouse events there, and
    // visualRect() gives its rectangle in viewport coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(sidebar().sourceModel()->index(*row)).center());
    settleEvents();
    EXPECT_EQ(model().sourceID(), first);
    EXPECT_TRUE(sidebar().sourceModel()->index(*row).data(SidebarSourceModel::CurrentRole).toBool());
}

} // namespace
} // namespace veldmark::test
