// The list layout: child folders and file rows across pages and searches, the primary action, dragging, the
// context menu's set of files, and the child folders' own menu.
#include "app/browser/BrowserTestSupport.h"

#include "engine/core/Json.h"
#include "support/OpenedUrls.h"

#include <QAccessible>
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>

namespace veldmark::test {
namespace {

class FileListTest : public BrowserTest {
protected:
    // "big": 501 files at its root and two child folders.
    void addBigFolder() {
        makeFiles(path(QStringLiteral("big")), 501);
        writeFile(path(QStringLiteral("big/sub1/a.txt")), "a");
        writeFile(path(QStringLiteral("big/sub2/b.txt")), "b");
        ASSERT_TRUE(model().add(path(QStringLiteral("big"))));
        ASSERT_TRUE(settle());
        showBrowser();
    }
    QString file(int number) { return path(QStringLiteral("big/f%1.txt").arg(number, 4, 10, QLatin1Char('0'))); }
    QString pageText() { return named<KitLabel>(ResultArea::kPageTextName)->fullText(); }

    void press(Qt::MouseButton button, const QPoint& at) {
        QMouseEvent event(QEvent::MouseButtonPress, at, list().viewport()->mapToGlobal(at), button, button,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(list().viewport(), &event);
    }
    // Moves with the button held, in two steps as a hand does (Qt's own drag starts on the second).
    void dragTo(const QPoint& from, const QPoint& to) {
        for (const QPoint& at : {from + QPoint(0, 1), to}) {
            QMouseEvent event(QEvent::MouseMove, at, list().viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(list().viewport(), &event);
        }
    }
    void release(const QPoint& at) {
        QMouseEvent event(QEvent::MouseButtonRelease, at, list().viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list().viewport(), &event);
    }
    // Each shown menu as "name isPopupMenu isUnderTheList".
    QStringList shownMenus;
    void contextMenu(const QPoint& at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list().viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list().viewport(), &event);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) {
                QAccessibleInterface* node = QAccessible::queryAccessibleInterface(menu);
                shownMenus << QStringLiteral("%1 %2 %3")
                                  .arg(node->text(QAccessible::Name))
                                  .arg(node->role() == QAccessible::PopupMenu)
                                  .arg(menu->parentWidget() == &list());
                menu->close();
            }
        }
    }
};

TEST_F(FileListTest, ChildFoldersStandOnTheFirstPageOfAPlainFolderOnly) {
    addBigFolder();
    EXPECT_EQ(list().rows()->folderCount(), 2);
    EXPECT_EQ(list().rows()->rowCount(), 502);
    EXPECT_EQ(pageText(), QStringLiteral("1 / 2 页"));
    EXPECT_FALSE(list().rows()->index(2).data(FileListModel::FolderLineRole).isValid()) << "no folder line";
    EXPECT_FALSE(list().rows()->flags(list().rows()->index(0)).testFlag(Qt::ItemIsSelectable));

    QTest::mouseClick(named<QWidget>(ResultArea::kNextPageName), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(list().rows()->folderCount(), 0);
    EXPECT_EQ(list().rows()->rowCount(), 1);
    EXPECT_EQ(pageText(), QStringLiteral("2 / 2 页"));
    EXPECT_FALSE(named<QWidget>(ResultArea::kNextPageName)->isEnabled());

    model().setQuery(QStringLiteral("f0001"));
    ASSERT_TRUE(searched());
    ASSERT_EQ(list().rows()->rowCount(), 1);
    EXPECT_EQ(list().rows()->folderCount(), 0) << "no child folders while searching";
    EXPECT_EQ(list().rows()->index(0).data(FileListModel::FolderLineRole).toString(), QStringLiteral("根目录"));
    EXPECT_EQ(list().rows()->index(0).data(Qt::ToolTipRole).toString(), QStringLiteral("f0001.txt"));

    // A file further down shows its folder.
    model().openFolder(QStringLiteral("sub1"));
    ASSERT_TRUE(searched()) << "opening the folder cleared the search text";
    model().setQuery(QStringLiteral("a.txt"));
    ASSERT_TRUE(searched());
    ASSERT_EQ(list().rows()->rowCount(), 1);
    EXPECT_EQ(list().rows()->index(0).data(FileListModel::FolderLineRole).toString(), QStringLiteral("sub1"));
}

TEST_F(FileListTest, AChildFolderOpensOnAClickAndIsNeverSelected) {
    addBigFolder();
    QTest::mouseClick(list().viewport(), Qt::LeftButton, Qt::NoModifier, centre(list().rows()->index(0)));
    EXPECT_TRUE(model().selectedFileIDs().isEmpty());
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().folder(), QStringLiteral("sub1"));
    EXPECT_EQ(list().rows()->rowCount(), 1);
}

TEST(FileListRules, ThePrimaryActionOpensOneFileThatIsHereOrInTheCloud) {
    const auto entry = [](std::optional<FileAvailability> availability) {
        FileEntry file;
        file.url = QStringLiteral("/data/x.txt");
        file.observedAvailability = availability;
        return file;
    };
    struct Case {
        const char* name;
        QList<FileEntry> files;
        bool opens;
    };
    const QList<Case> cases{
        {"a local file", {entry(FileAvailability::local)}, true},
        {"a cloud-only file", {entry(FileAvailability::cloudOnly)}, true},
        {"an unavailable file", {entry(FileAvailability::unavailable)}, false},
        {"a file never verified", {entry(std::nullopt)}, false},
        {"two files", {entry(FileAvailability::local), entry(FileAvailability::local)}, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileList::openable(c.files).has_value(), c.opens);
    }
    EXPECT_EQ(FileListModel::pill(entry(std::nullopt))->text, QStringLiteral("无法核实原件"));
    EXPECT_EQ(FileListModel::pill(entry(FileAvailability::cloudOnly))->text, QStringLiteral("仅云端"));
    EXPECT_FALSE(FileListModel::pill(entry(FileAvailability::local)).has_value());
}

TEST_F(FileListTest, DoubleClickOpensTheFileAndReturnWithTwoSelectedOpensNothing) {
    OpenedUrls opened;
    addScanned(QStringLiteral("docs"), 3);
    showBrowser();
    const QString first = path(QStringLiteral("docs/f0000.txt"));
    QTest::mouseDClick(list().viewport(), Qt::LeftButton, Qt::NoModifier, centre(row(first)));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.first(), QUrl::fromLocalFile(first));

    model().setSelectedFileIDs({first, path(QStringLiteral("docs/f0001.txt"))});
    settleEvents();
    list().setFocus();
    QTest::keyClick(&list(), Qt::Key_Return);
    EXPECT_EQ(opened.urls.size(), 1);
}

TEST_F(FileListTest, AnUnselectedRowDragsAloneAndASelectedRowDragsTheSelection) {
    addScanned(QStringLiteral("docs"), 4);
    showBrowser();
    QStringList dragged;
    list().setDragRunner([&dragged](QMimeData* data) {
        dragged << data->text();
        delete data;
    });
    const QString a = path(QStringLiteral("docs/f0000.txt"));
    const QString b = path(QStringLiteral("docs/f0001.txt"));
    const QString c = path(QStringLiteral("docs/f0002.txt"));
    model().setSelectedFileIDs({a, b});
    settleEvents();

    const QPoint start = centre(row(c));
    press(Qt::LeftButton, start);
    dragTo(start, start + QPoint(0, QApplication::startDragDistance() + 4));
    release(start + QPoint(0, QApplication::startDragDistance() + 4));
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_EQ(dragged.first(), Json::fileUrlText(c));
    EXPECT_EQ(model().selectedFileIDs(), (QSet<QString>{a, b})) << "the selection stays";

    const QPoint selected = centre(row(b));
    press(Qt::LeftButton, selected);
    dragTo(selected, selected + QPoint(0, QApplication::startDragDistance() + 4));
    release(selected + QPoint(0, QApplication::startDragDistance() + 4));
    ASSERT_EQ(dragged.size(), 2);
    EXPECT_EQ(dragged.last(), Json::fileUrlText(a) + QLatin1Char('\n') + Json::fileUrlText(b));

    // A press and release without moving is a click: that row alone is selected.
    press(Qt::LeftButton, start);
    release(start);
    EXPECT_EQ(model().selectedFileIDs(), QSet<QString>{c});
}

TEST_F(FileListTest, TheMenuActsOnTheClickedRowOrOnTheWholeSelection) {
    addBigFolder();
    QList<QStringList> menus;
    results().setMenuBuilder([&menus](QMenu& menu, const QList<FileEntry>& files) {
        QStringList names;
        for (const FileEntry& file : files) {
            names << file.relativePath;
        }
        menus << names;
        menu.addAction(QStringLiteral("x"));
    });
    model().setSelectedFileIDs({file(0), file(1), file(500)});
    settleEvents();

    press(Qt::RightButton, centre(row(file(3))));
    EXPECT_EQ(model().selectedFileIDs().size(), 3) << "a right click selects nothing";
    contextMenu(centre(row(file(3))));
    contextMenu(centre(row(file(1))));
    contextMenu(centre(row(path(QStringLiteral("big/sub1/")))));
    ASSERT_EQ(menus.size(), 2) << "a child folder has its own menu";
    EXPECT_EQ(menus.at(0), QStringList{QStringLiteral("f0003.txt")});
    EXPECT_EQ(menus.at(1),
              (QStringList{QStringLiteral("f0000.txt"), QStringLiteral("f0001.txt"), QStringLiteral("f0500.txt")}))
        << "selected files of other pages included";
    EXPECT_EQ(shownMenus, (QStringList{QStringLiteral("文件菜单 1 1"), QStringLiteral("文件菜单 1 1"),
                                       QStringLiteral("目录菜单 1 1")}));
}

// The child folder's menu on its own list, with a workspace that records the reveal.
TEST_F(FileListTest, AChildFolderIsRevealedBelowTheSourceAndArchivedIntoFromItsMenu) {
    addBigFolder();
    RecordingWorkspace workspace;
    BrowserWindow hooks;
    hooks.state = [this]() -> const WindowState& { return state(); };
    hooks.change = [this](const std::function<void(WindowState&)>& edit) { window().change(edit); };
    hooks.sheetAvailable = [this](const QString& name) { return window().sheets().available(name); };
    FileList standalone(model(), hooks, workspace);
    std::unique_ptr<QMenu> menu(standalone.folderMenu(QStringLiteral("sub1")));
    menu->findChild<QAction*>(FileList::kRevealFolderEntry)->trigger();
    EXPECT_EQ(workspace.revealed, QList<QStringList>{QStringList{path(QStringLiteral("big/sub1"))}});
    QAction* archive = menu->findChild<QAction*>(FileList::kArchiveIntoEntry);
    ASSERT_TRUE(archive->isEnabled());
    archive->trigger();
    EXPECT_EQ(state().initialArchiveFolder, QStringLiteral("sub1"));
    EXPECT_TRUE(state().showsArchive);
    menu->findChild<QAction*>(FileList::kOpenFolderEntry)->trigger();
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().folder(), QStringLiteral("sub1"));
}

} // namespace
} // namespace veldmark::test
