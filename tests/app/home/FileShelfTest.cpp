// The shelf bar over a real model with two scanned folders: drops, the highlight, missing files, the header
// and folding.
#include "app/home/FileShelf.h"

#include "app/home/ShelfItems.h"
#include "app/kit/ReduceMotion.h"
#include "app/kit/PictureFixtures.h"
#include "engine/core/Json.h"

#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>

namespace veldmark::test {
namespace {

class FileShelfTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ReduceMotion::setOverride(true);
        openStore();
        for (const char* name : {"a.png", "b.png", "c.png", "x.txt"})
            writeFile(path(QStringLiteral("one/")) + QString::fromUtf8(name), imageBytes({20, 20}));
        writeFile(path(QStringLiteral("two/x.txt")), "x");
        writeFile(path(QStringLiteral("two/d.png")), imageBytes({20, 20}));
        m_two = addSource(path(QStringLiteral("two")));
        m_one = addSource(path(QStringLiteral("one")));
        m_shelf = std::make_unique<FileShelf>(
            model(), [this] { ++m_manages; }, [this](const FileEntry& entry) { m_previews << entry.relativePath; },
            nullptr, &m_thumbnails.service);
        m_shelf->resize(700, 200);
        m_shelf->show();
    }
    void TearDown() override {
        m_shelf.reset();
        ReduceMotion::setOverride(std::nullopt);
        ModelTest::TearDown();
    }

    FileEntry file(const char* name) { return scannedEntry(model(), QString::fromUtf8(name)); }
    QString urlText(const char* name) { return Json::fileUrlText(file(name).url); }
    LibraryReference reference(const QUuid& source, const char* name) {
        return LibraryReference{source, QString::fromUtf8(name)};
    }

    // Drops the data on the bar; true when the bar took it.
    bool drop(QMimeData* data) {
        const QPoint at(20, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_shelf.get(), &enter);
        EXPECT_TRUE(m_shelf->hovering());
        QDropEvent event(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_shelf.get(), &event);
        EXPECT_FALSE(m_shelf->hovering());
        delete data;
        return event.isAccepted();
    }
    bool dropText(const QString& text) {
        auto* data = new QMimeData;
        data->setText(text);
        return drop(data);
    }

    QToolButton* button(const char* name) {
        return m_shelf->findChild<QToolButton*>(QString::fromUtf8(name));
    }
    QLabel* label(const char* name) { return m_shelf->findChild<QLabel*>(QString::fromUtf8(name)); }

    // Waits until the tiles have been looked up with the model as it is now.
    void lookedUp() {
        ShelfItems* items = m_shelf->items();
        items->modelChanged();
        QTRY_VERIFY(!items->lookingUp());
    }

    void clickTile(const LibraryReference& ref, bool removeButton) {
        ShelfItems* items = m_shelf->items();
        const std::optional<QRect> rect = removeButton ? items->removeRect(ref) : items->tileRect(ref);
        ASSERT_TRUE(rect.has_value());
        QTest::mouseClick(items->viewport(), Qt::LeftButton, Qt::NoModifier,
                          removeButton ? rect->center() : rect->center() + QPoint(0, 10));
    }

    QUuid m_one;
    QUuid m_two;
    CountingThumbnails m_thumbnails;
    std::unique_ptr<FileShelf> m_shelf;
    int m_manages = 0;
    QStringList m_previews;
};

TEST_F(FileShelfTest, DropsThatCannotAllBeResolvedAddNothing) {
    const QString outside = Json::fileUrlText(path(QStringLiteral("two/d.png")));
    struct Case {
        const char* name;
        QString text;
    };
    const QList<Case> cases{
        {"plain words", QStringLiteral("hello")},
        {"a path, not a URL", file("a.png").url},
        {"a file of another folder", outside},
        {"three URLs with one not loaded",
         urlText("a.png") + QLatin1Char('\n') + urlText("b.png") + QLatin1Char('\n') + outside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(dropText(c.text));
        EXPECT_TRUE(model().tray().isEmpty());
        EXPECT_EQ(model().libraryMessage(), QStringLiteral("只能加入当前扫描目录中已加载的文件"));
        EXPECT_FALSE(m_shelf->mode().has_value());
    }
}

TEST_F(FileShelfTest, DroppedFilesJoinTheShelfUnfoldedAndHighlighted) {
    auto* list = new QMimeData;
    list->setData(QStringLiteral("text/uri-list"), (urlText("a.png") + QStringLiteral("\r\n# comment\r\n") +
                                                    urlText("b.png") + QStringLiteral("\r\n"))
                                                       .toUtf8());
    ASSERT_TRUE(drop(list));
    const QSet<LibraryReference> added{reference(m_one, "a.png"), reference(m_one, "b.png")};
    EXPECT_EQ(model().tray(), added);
    EXPECT_EQ(m_shelf->mode(), FileShelf::Mode::tray);
    EXPECT_EQ(m_shelf->flash(), added);
    EXPECT_TRUE(m_shelf->highlightTimer().isActive());
    EXPECT_EQ(button("shelfTrayButton")->text(), QStringLiteral("收纳 2"));
    lookedUp();
    EXPECT_EQ(m_shelf->items()->references(), QList<LibraryReference>({reference(m_one, "a.png"), reference(m_one, "b.png")}));
    EXPECT_EQ(m_shelf->items()->entry(reference(m_one, "a.png"))->url, file("a.png").url);

    // Files already there: the count stays, the folded bar unfolds and they light up again.
    button("shelfTrayButton")->click();
    EXPECT_FALSE(m_shelf->mode().has_value());
    ASSERT_TRUE(dropText(urlText("b.png")));
    EXPECT_EQ(model().tray().size(), 2);
    EXPECT_EQ(m_shelf->mode(), FileShelf::Mode::tray);
    EXPECT_EQ(m_shelf->flash(), QSet<LibraryReference>{reference(m_one, "b.png")});
}

TEST_F(FileShelfTest, EachAdditionRestartsTheHighlight) {
    m_shelf->setHighlightInterval(60000);
    model().collect({file("a.png")});
    const QTimer& timer = m_shelf->highlightTimer();
    ASSERT_TRUE(timer.isActive());
    ASSERT_TRUE(QTest::qWaitFor([&timer] { return timer.remainingTime() < 60000 - 300; }));
    model().collect({file("b.png")});
    EXPECT_GT(timer.remainingTime(), 60000 - 300);
    EXPECT_EQ(m_shelf->flash(), QSet<LibraryReference>{reference(m_one, "b.png")});

    m_shelf->setHighlightInterval(10);
    model().collect({file("c.png")});
    QTRY_VERIFY(m_shelf->flash().isEmpty());
    EXPECT_EQ(m_shelf->mode(), FileShelf::Mode::tray) << "the list stays open after the highlight";
}

TEST_F(FileShelfTest, AFileARescanNoLongerFindsIsAMissingTileThatCanBeRemoved) {
    model().collect({file("a.png"), file("b.png")});
    lookedUp();
    const LibraryReference gone = reference(m_one, "b.png");
    ASSERT_TRUE(QFile::remove(file("b.png").url));
    m_clock->advance(10);
    model().startScan(m_one);
    ASSERT_TRUE(settle());
    lookedUp();
    ShelfItems* items = m_shelf->items();
    EXPECT_FALSE(items->entry(gone).has_value());
    EXPECT_EQ(items->help(gone), QStringLiteral("b.png"));
    EXPECT_FALSE(items->model()->flags(items->model()->index(1, 0)).testFlag(Qt::ItemIsEnabled));

    clickTile(gone, false);
    EXPECT_TRUE(m_previews.isEmpty()) << "a missing tile cannot be clicked";
    clickTile(reference(m_one, "a.png"), false);
    EXPECT_EQ(m_previews, QStringList{QStringLiteral("a.png")});

    clickTile(gone, true);
    EXPECT_EQ(model().tray(), QSet<LibraryReference>{reference(m_one, "a.png")});
}

TEST_F(FileShelfTest, AnUnreachableFoldersTilesTurnMissingAndResolveWhenItIsBack) {
    model().setSourceID(m_two);
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    model().collect({file("d.png")});
    lookedUp();
    const LibraryReference d = reference(m_two, "d.png");
    ASSERT_TRUE(m_shelf->items()->entry(d).has_value());

    ASSERT_TRUE(QDir().rename(path(QStringLiteral("two")), path(QStringLiteral("two-away"))));
    model().startScan(m_two);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(model().sourceErrors().contains(m_two));
    lookedUp();
    EXPECT_FALSE(m_shelf->items()->entry(d).has_value());

    ASSERT_TRUE(QDir().rename(path(QStringLiteral("two-away")), path(QStringLiteral("two"))));
    m_clock->advance(10);
    model().startScan(m_two);
    ASSERT_TRUE(settle());
    ASSERT_FALSE(model().sourceErrors().contains(m_two));
    QTRY_VERIFY(m_shelf->items()->entry(d).has_value());
}

TEST_F(FileShelfTest, OneRelativePathInTwoFoldersIsOrderedByFolderId) {
    model().collect({file("x.txt")});
    model().setSourceID(m_two);
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    model().collect({file("x.txt")});
    lookedUp();
    const bool oneFirst = Json::uuidText(m_one) < Json::uuidText(m_two);
    const LibraryReference first = reference(oneFirst ? m_one : m_two, "x.txt");
    const LibraryReference second = reference(oneFirst ? m_two : m_one, "x.txt");
    EXPECT_EQ(m_shelf->items()->references(), QList<LibraryReference>({first, second}));
    EXPECT_TRUE(m_shelf->items()->entry(first).has_value());
    EXPECT_TRUE(m_shelf->items()->entry(second).has_value());
}

TEST_F(FileShelfTest, HeaderCountsAppearOnlyWhenDue) {
    EXPECT_FALSE(button("shelfSelectionButton")->isVisibleTo(m_shelf.get()));
    EXPECT_EQ(button("shelfTrayButton")->text(), QStringLiteral("收纳 0"));
    EXPECT_EQ(button("shelfManageButton")->accessibleName(), QStringLiteral("管理收纳区"));
    button("shelfManageButton")->click();
    EXPECT_EQ(m_manages, 1) << "manage works on an empty shelf too";

    model().setSelectedFileIDs({file("a.png").url, file("b.png").url});
    EXPECT_TRUE(button("shelfSelectionButton")->isVisibleTo(m_shelf.get()));
    EXPECT_EQ(button("shelfSelectionButton")->text(), QStringLiteral("已选 2"));
    EXPECT_FALSE(label("shelfPageCount")->isVisibleTo(m_shelf.get())) << "every selected file is on this page";

    model().setQuery(QStringLiteral("a.png"));
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    ASSERT_EQ(model().selectedFileIDs().size(), 2);
    EXPECT_TRUE(label("shelfPageCount")->isVisibleTo(m_shelf.get()));
    EXPECT_EQ(label("shelfPageCount")->text(), QStringLiteral("本页 1"));
}

TEST_F(FileShelfTest, EmptyingTheSelectionFoldsButEmptyingTheShelfDoesNot) {
    model().setSelectedFileIDs({file("a.png").url});
    button("shelfSelectionButton")->click();
    EXPECT_EQ(m_shelf->mode(), FileShelf::Mode::selection);
    lookedUp();
    clickTile(reference(m_one, "a.png"), true);
    EXPECT_TRUE(model().selectedFileIDs().isEmpty());
    EXPECT_FALSE(m_shelf->mode().has_value());
    EXPECT_EQ(m_shelf->bodyTarget(), 0);

    model().collect({file("c.png")});
    lookedUp();
    clickTile(reference(m_one, "c.png"), true);
    EXPECT_TRUE(model().tray().isEmpty());
    EXPECT_EQ(m_shelf->mode(), FileShelf::Mode::tray);
    EXPECT_TRUE(label("shelfEmpty")->isVisibleTo(m_shelf.get()));
    EXPECT_EQ(label("shelfEmpty")->text(), QStringLiteral("收纳区为空"));
    EXPECT_EQ(m_shelf->bodyTarget(), FileShelf::kEmptyHeight);
}

TEST_F(FileShelfTest, FoldingEasesUnlessMotionIsReduced) {
    button("shelfTrayButton")->click();
    EXPECT_FALSE(m_shelf->animating());
    EXPECT_EQ(label("shelfEmpty")->parentWidget()->height(), FileShelf::kEmptyHeight);

    ReduceMotion::setOverride(false);
    button("shelfTrayButton")->click();
    EXPECT_TRUE(m_shelf->animating());
    QTRY_COMPARE(label("shelfEmpty")->parentWidget()->height(), 0);
}

} // namespace
} // namespace veldmark::test
