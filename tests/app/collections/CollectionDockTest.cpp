// The collection dock over a real model: its rows, drops, clicks, the chevron and its key.
#include "CollectionsTestSupport.h"

#include "app/collections/CollectionDock.h"
#include "app/kit/KitButton.h"

#include <QDropEvent>
#include <QMimeData>

namespace veldmark::test {
namespace {

// Puts a dock over a model with two scanned folders, named collections in docs, and one smart and
// one hand-made album, then sends it clicks, keys and drag events. The rows follow the model: the
// current folder's named collections come first, then the hand-made albums. Clicks and drops
// change the model, while requests to open the library reach a callback that records the tab in
// m_shown. Drops need a model at rest, so settle() comes before them.
class CollectionDockTest : public CollectionsTest {
protected:
    void SetUp() override {
        CollectionsTest::SetUp();
        // The docs folder is scanned last and is the current one when a test starts; the expected
        // rows and the drops rely on that.
        m_other = scanned(QStringLiteral("other"), {QStringLiteral("z.txt")});
        m_docs = scanned(QStringLiteral("docs"), {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
        ASSERT_TRUE(settle());
        for (const QString& name : {QStringLiteral("乙"), QStringLiteral("B"), QStringLiteral("a")})
            model().createEmptyCollection(name, m_docs);
        m_handMade = album(QStringLiteral("手动"));
        store({album(QStringLiteral("智能"), {}, LibraryRule{}), m_handMade});
        ASSERT_TRUE(settle()); // a drop during a search is refused
        m_dock = std::make_unique<CollectionDock>(model(), [this](LibraryTab tab) { m_shown.append(tab); });
    }

    QStringList rowTitles() const {
        QStringList titles;
        for (CollectionDropRow* row : m_dock->rows())
            titles.append(row->title());
        return titles;
    }
    // The first row with the title wins, so named and hand-made collections need different titles
    // here. The result is null when no row has it.
    CollectionDropRow* row(const QString& title) const {
        for (CollectionDropRow* candidate : m_dock->rows()) {
            if (candidate->title() == title)
                return candidate;
        }
        return nullptr;
    }

    // Drops `text` on the row as the platform would; whether the row took it.
    static bool drop(CollectionDropRow* target, const QString& text, const QString& format = QStringLiteral("text/plain")) {
        QMimeData data;
        // The text is stored as UTF-8 under the given format, so one helper serves both plain text
        // and URI lists.
        data.setData(format, text.toUtf8());
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // The row lights up even for text it will refuse, because the content is judged only at
        // the drop.
        EXPECT_TRUE(target->hovering()) << "the row lights up under the drag";
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        EXPECT_FALSE(target->hovering());
        return event.isAccepted();
    }

    // The dragged text of a scanned file ("docs/a.txt"), as the browser hands it out.
    QString urlOf(const QString& relative) const {
        // The path is split at its first slash: "docs/a.txt" gives the folder "docs" and the name
        // "a.txt", and further slashes would stay in the name.
        const QString folder = relative.section(QLatin1Char('/'), 0, 0);
        const QString name = relative.section(QLatin1Char('/'), 1);
        for (const InventorySource& source : m_model->sources()) {
            // The slash in front keeps a folder such as "mydocs" from matching "docs". A source
            // without a snapshot has no entries to search and is passed over.
            if (!source.directory.endsWith(QLatin1Char('/') + folder) || !source.snapshot)
                continue;
            for (const FileEntry& entry : source.snapshot->entries()) {
                if (entry.relativePath == name)
                    return Json::fileUrlText(entry.url);
            }
        }
        // A missing file fails the test without stopping it, since a fatal assertion cannot be
        // used in a function that returns a value.
        ADD_FAILURE() << "no scanned " << relative.toStdString();
        return {};
    }

    QUuid m_docs;
    QUuid m_other;
    LibraryAlbum m_handMade;
    std::unique_ptr<CollectionDock> m_dock;
    QList<LibraryTab> m_shown;
};

// The named collections were created as 乙, B, a, so the expected order comes from sorting by
// character code: capital B before small a, and the Chinese name last. The hand-made album follows
// them, outside that order.
TEST_F(CollectionDockTest, RowsAreTheCurrentFoldersCollectionsInOrderThenHandMadeOnes) {
    EXPECT_EQ(m_dock->chevron(), QStringLiteral("chevron.down"));
    m_dock->show();
    EXPECT_FALSE(named<QWidget>(*m_dock, CollectionDock::kListName)->isVisible());
    QTest::mouseClick(named<KitButton>(*m_dock, CollectionDock::kExpandName), Qt::LeftButton);
    EXPECT_EQ(m_dock->chevron(), QStringLiteral("chevron.up"));
    EXPECT_TRUE(named<QWidget>(*m_dock, CollectionDock::kListName)->isVisible());
    EXPECT_EQ(rowTitles(), (QStringList{QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("乙"), QStringLiteral("手动")}))
        << "plain order; no smart collection";
    EXPECT_EQ(row(QStringLiteral("B"))->toolTip(), QStringLiteral("打开或拖入文件 · B"));

    // The other folder has no named collections, so only the hand-made album is left, which
    // belongs to no single folder.
    model().setSourceID(m_other);
    EXPECT_EQ(rowTitles(), QStringList{QStringLiteral("手动")});
    model().setSourceID(std::nullopt);
    store({});
    EXPECT_TRUE(rowTitles().isEmpty()) << "only the manage button is left";
    QTest::mouseClick(named<KitButton>(*m_dock, CollectionDock::kManageName), Qt::LeftButton);
    QTest::mouseClick(named<KitButton>(*m_dock, CollectionDock::kReviewName), Qt::LeftButton);
    EXPECT_EQ(m_shown, (QList<LibraryTab>{LibraryTab::all, LibraryTab::review}));
}

TEST_F(CollectionDockTest, DropsOfLoadedFilesJoinTheCollectionOthersAreRefused) {
    // Into a named collection of the current folder, as text lines.
    m_dock->show();
    m_dock->setExpanded(true);
    EXPECT_TRUE(drop(row(QStringLiteral("a")), urlOf(QStringLiteral("docs/a.txt")) + QLatin1Char('\n') +
                                                   urlOf(QStringLiteral("docs/b.txt"))));
    // A named collection belongs to one folder, so it keeps paths relative to that folder and not
    // the dropped URLs.
    EXPECT_EQ(model().source()->collections->value(QStringLiteral("a")),
              (QSet<QString>{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));

    // A drop during a search is refused, so the model must come to rest after the change before
    // the next one is tried.
    ASSERT_TRUE(settle());
    // Into a hand-made collection, as a URI list.
    EXPECT_TRUE(drop(row(QStringLiteral("手动")), QStringLiteral("# comment\r\n") + urlOf(QStringLiteral("docs/a.txt")) +
                                                    QStringLiteral("\r\n"),
                     QStringLiteral("text/uri-list")));
    // A hand-made album can span folders, so a member is a folder ID with a relative path. The "#"
    // line of the URI list is skipped and adds no member. SetUp stores this album second, so it is
    // the last one.
    EXPECT_EQ(model().albums().last().members, (QSet<LibraryReference>{{m_docs, QStringLiteral("a.txt")}}));

    ASSERT_TRUE(settle());
    // A file of another folder, and text that is no file: refused, nothing changes.
    model().setLibraryMessage(std::nullopt);
    // The file is loaded, but in the other folder, while B belongs to docs. The message was
    // cleared just before, so the text checked next comes from this refusal.
    EXPECT_FALSE(drop(row(QStringLiteral("B")), urlOf(QStringLiteral("other/z.txt"))));
    EXPECT_EQ(model().libraryMessage(), QStringLiteral("只能加入当前扫描目录中已加载的文件"));
    EXPECT_FALSE(drop(row(QStringLiteral("手动")), QStringLiteral("hello")));
    EXPECT_TRUE(model().source()->collections->value(QStringLiteral("B")).isEmpty());
    EXPECT_EQ(model().albums().last().members.size(), 1);

    // The collection went away meanwhile: the failure is the library message.
    const QList<CollectionDropRow*> before = m_dock->rows();
    CollectionDropRow* stale = row(QStringLiteral("手动"));
    QList<LibraryAlbum> albums = model().albums();
    // With a rule the album counts as smart and no longer takes files by hand, but the row fetched
    // earlier still points to it.
    albums.last().rule = LibraryRule{};
    model().saveAlbums(albums);
    EXPECT_TRUE(before.contains(stale));
    // The text names a loaded file, so the row accepts the drop and only the attempt to add it
    // fails. An accepted drop therefore does not prove that the file was added.
    EXPECT_TRUE(drop(stale, urlOf(QStringLiteral("docs/b.txt"))));
    EXPECT_EQ(model().libraryMessage(), FileError(FileError::NoSuchFile, QString()).message());
}

// Starts with a query and an image filter that could hide files of the collection; the click must
// reset both and set the scope to the loaded files.
TEST_F(CollectionDockTest, ClickingAFolderRowShowsThatCollectionWithTheFiltersCleared) {
    model().setQuery(QStringLiteral("旧的搜索"));
    InventoryFileFilters filters;
    filters.kind = InventoryFileFilters::Kind::image;
    model().resetFilters(filters);
    QTest::mouseClick(row(QStringLiteral("乙")), Qt::LeftButton);
    EXPECT_EQ(model().collection(), QStringLiteral("乙"));
    EXPECT_TRUE(model().query().isEmpty());
    EXPECT_EQ(model().fileFilters(), InventoryFileFilters{});
    EXPECT_EQ(model().searchScope(), FileSearchScope::loaded);

    // A hand-made album is not tied to the current folder, so its row asks for the library instead
    // of filtering the file list.
    QTest::mouseClick(row(QStringLiteral("手动")), Qt::LeftButton);
    EXPECT_EQ(m_shown, QList<LibraryTab>{LibraryTab::all});
}

TEST_F(CollectionDockTest, CtrlLOpensTheWindowWhileTheDockIsOnScreen) {
    QWidget window;
    // The dock has not been shown or hidden explicitly, so it appears together with its new
    // parent.
    m_dock->setParent(&window);
    window.show();
    window.activateWindow();
    // Qt matches a window shortcut only in the active window, so the window is made active
    // directly instead of waiting for the platform.
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(m_shown, QList<LibraryTab>{LibraryTab::all});
    m_dock->hide();
    QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(m_shown.size(), 1) << "not while the dock is hidden";
    // The window is destroyed at the end of the test and would delete the dock as its child, and
    // m_dock would then delete it again. Taking it out of the window leaves m_dock as the only
    // owner.
    m_dock->setParent(nullptr);
}

} // namespace
} // namespace veldmark::test
