// The selection bar on the real face: its items for one, two and three files, the comparison base, the whole
// bar while a search runs, the inspector key, and the menu of hand-made collections with a failing attach.
#include "app/browser/BrowserTestSupport.h"
#include "app/browser/SelectionBar.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/shell/SheetPresenter.h"
#include "engine/core/FileSystem.h"
#include "engine/store/InventoryStore.h"
#include "platform/Workspace.h"
#include "engine/store/SqliteDatabase.h"

#include <QAction>
#include <QMenu>

namespace veldmark::test {
namespace {

// Drives the selection bar in a real browser window over a scanned folder of three files. SetUp
// fills the store, opens the window, adds the folder and waits for the scan; a test then changes
// the model's selection through select() and finds the widgets by name. The bar follows the model
// only once pending events have run, so a change is settled before it is checked. The comparison
// test builds a second bar over a window state of its own.
class SelectionBarTest : public BrowserTest {
protected:
    void SetUp() override {
        // Calls WindowTest's set-up by name, so a set-up of BrowserTest's own would not run. The
        // window is opened further down by open(), after the store has its collections.
        WindowTest::SetUp();
        // Two collections of the library before the window opens: one made by hand, one smart.
        makeFolder(FileSystem::applicationDataFolder());
        {
            // The writer lives in a block of its own, so it is destroyed before the window opens
            // on the same data folder.
            InventoryStore writer(FileSystem::applicationDataFolder() + QStringLiteral("/inventory.sqlite"));
            writer.saveAlbums({LibraryAlbum::make(QStringLiteral("精选"), {}),
                               LibraryAlbum::make(QStringLiteral("本月"), {}, LibraryRule{})});
        }
        // The settings are shared, so a file layout saved earlier would otherwise carry over into
        // this window.
        Settings::shared().remove(Settings::kFileLayout);
        window().resize(1200, 760);
        open();
        // The files are written as c, a, b, so a result in path order cannot come from the order
        // of creation.
        for (const char* name : {"c.txt", "a.txt", "b.txt"}) {
            writeFile(path(QStringLiteral("docs/") + QString::fromLatin1(name)), "x");
        }
        ASSERT_TRUE(model().add(path(QStringLiteral("docs"))));
        ASSERT_TRUE(settle());
        showBrowser();
    }
    QString file(const char* name) { return path(QStringLiteral("docs/") + QString::fromLatin1(name)); }
    // Replaces the selection rather than adding to it; the IDs are the full paths that file()
    // builds. Pending events run before it returns, so the caller can check the widgets at once.
    void select(const QSet<QString>& urls) {
        model().setSelectedFileIDs(urls);
        settleEvents();
    }
    QWidget* item(const QString& name) { return named<QWidget>(name); }
};

// Quick look belongs to exactly one file and comparison to exactly two: a.txt alone shows the
// first, a.txt with c.txt shows the second, and adding b.txt hides both. The remaining items stay
// visible for one, two and three files.
TEST_F(SelectionBarTest, ItemsFollowTheNumberOfSelectedFiles) {
    EXPECT_FALSE(results().selectionBarSlot()->isVisible());
    struct Case {
        const char* name;
        QSet<QString> selected;
        bool quickLook;
        bool compare;
    };
    const QList<Case> cases{
        {"one file", {file("a.txt")}, true, false},
        {"two files", {file("a.txt"), file("c.txt")}, false, true},
        {"three files", {file("a.txt"), file("b.txt"), file("c.txt")}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.selected);
        EXPECT_TRUE(results().selectionBarSlot()->isVisible());
        EXPECT_EQ(item(SelectionBar::kQuickLookName)->isVisible(), c.quickLook);
        EXPECT_EQ(item(SelectionBar::kCompareName)->isVisible(), c.compare);
        for (const QString& always : {SelectionBar::kInspectorName, SelectionBar::kRenameName, SelectionBar::kCollectName,
                                      SelectionBar::kMenuName, SelectionBar::kClearName}) {
            EXPECT_TRUE(item(always)->isVisible()) << always.toStdString();
        }
    }
    // Until the comparison's sheet is built, its button says so.
    select({file("a.txt"), file("c.txt")});
    // The expected state is read from the window, so the checks hold with or without the sheet:
    // available means enabled with another tooltip, unavailable means disabled with the
    // not-yet-available text.
    const bool built = window().sheets().available(QStringLiteral("comparisonTarget"));
    EXPECT_EQ(item(SelectionBar::kCompareName)->isEnabled(), built);
    EXPECT_EQ(item(SelectionBar::kCompareName)->toolTip() == notYetAvailableText(), !built);

    QTest::mouseClick(item(SelectionBar::kCollectName), Qt::LeftButton);
    settleEvents();
    // Collecting puts the two selected files into the tray. The clear button then empties the
    // selection, which hides the slot as at the start.
    EXPECT_EQ(model().tray().size(), 2);
    QTest::mouseClick(item(SelectionBar::kClearName), Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(model().selectedFileIDs().isEmpty());
    EXPECT_FALSE(results().selectionBarSlot()->isVisible());
}

TEST_F(SelectionBarTest, ComparingTwoFilesMakesTheFirstByPathTheBase) {
    // A window whose comparison sheet exists, so the button is enabled.
    WindowState seen;
    BrowserWindow hooks;
    // The explicit return type matters: without it the lambda would return a copy of the state
    // instead of a reference to the one that the change hook edits.
    hooks.state = [&seen]() -> const WindowState& { return seen; };
    hooks.change = [&seen](const std::function<void(WindowState&)>& edit) { edit(seen); };
    hooks.sheetAvailable = [](const QString&) { return true; };
    // The selection is a set and carries no order, so the base has to be chosen by path: a.txt
    // comes before c.txt.
    select({file("c.txt"), file("a.txt")});
    SelectionBar bar(model(), hooks, Workspace::system(), [](const FileEntry&) {});
    bar.show();
    QTest::mouseClick(bar.findChild<QWidget*>(SelectionBar::kCompareName), Qt::LeftButton);
    settleEvents();
    ASSERT_TRUE(seen.comparisonBase && seen.comparisonTarget);
    EXPECT_EQ(seen.comparisonBase->relativePath, QStringLiteral("a.txt"));
    EXPECT_EQ(seen.comparisonTarget->relativePath, QStringLiteral("c.txt"));
}

TEST_F(SelectionBarTest, TheWholeBarWaitsForTheSearchAndTheKeyTogglesTheInspector) {
    select({file("a.txt")});
    model().setQuery(QStringLiteral("a"));
    settleEvents();
    // The search must still be running here, or the check for a disabled bar would say nothing
    // about waiting.
    ASSERT_TRUE(model().searching());
    EXPECT_FALSE(face().selectionBar()->isEnabled());
    model().setQuery(QString());
    ASSERT_TRUE(searched());
    // The file is selected again, so the check does not depend on whether the selection outlived
    // the query.
    select({file("a.txt")});
    EXPECT_TRUE(face().selectionBar()->isEnabled());

    auto* details = face().findChild<KitButton*>(SelectionBar::kInspectorName);
    EXPECT_EQ(details->tint(), InventoryAppearance::secondary);
    EXPECT_EQ(details->toolTip(), QStringLiteral("切换文件详情 (Ctrl+Alt+I)"));
    window().activateWindow();
    // A window shortcut works only in the active window, and activation may arrive late, so this
    // waits up to two seconds for it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == &window(); }, 2000));
    const auto press = [this] {
        // The key goes to the widget with the focus, as a real key press would, or to the window
        // when nothing has the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window();
        QTest::keyClick(target, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
        settleEvents();
    };
    press();
    // A button's key clicks it after a short flash.
    QTRY_VERIFY(state().showsInspector);
    settleEvents();
    EXPECT_TRUE(face().inspector()->isVisible());
    EXPECT_EQ(details->tint(), InventoryAppearance::accent);
    press();
    QTRY_VERIFY(!state().showsInspector);
}

TEST_F(SelectionBarTest, TheMenuOffersHandMadeCollectionsAndShowsAFailedAttach) {
    select({file("a.txt"), file("b.txt")});
    // The caller owns the menu that fileMenu() returns, so it is held in a unique_ptr and replaced
    // below by a newly built one.
    std::unique_ptr<QMenu> menu(face().selectionBar()->fileMenu());
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("加入「精选」"));
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("批量重命名…")) << "the file menu follows directly";
    for (QAction* action : menu->actions()) {
        EXPECT_NE(action->text(), QStringLiteral("加入「本月」")) << "no smart collection";
    }

    // Another connection holds the store's write lock, so saving the collection fails.
    SqliteDatabase other(*model().databaseURL(), SqliteDatabase::Mode::readWriteCreate);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, where a plain BEGIN would wait for the
    // first write. The rollback releases it without changing any data.
    other.execute("BEGIN IMMEDIATE");
    menu->actions().first()->trigger();
    other.execute("ROLLBACK");
    settleEvents();
    ASSERT_TRUE(model().libraryMessage().has_value());
    EXPECT_FALSE(model().libraryMessage()->isEmpty());
    auto* banner = named<InventoryStatusBanner>(ResultArea::kLibraryBannerName);
    EXPECT_TRUE(banner->isVisible());
    // A failed save must not leave the two files in the model's copy of the collection.
    EXPECT_TRUE(model().albums().first().members.isEmpty());

    // With the lock released, the same action on a new menu adds both files, so the earlier
    // failure does not block a second try.
    menu.reset(face().selectionBar()->fileMenu());
    menu->actions().first()->trigger();
    settleEvents();
    EXPECT_EQ(model().albums().first().members.size(), 2);
}

} // namespace
} // namespace veldmark::test
