// The collections window over a real model: tabs, search, tiles, the reload, suggestions and the shelf.
#include "CollectionsTestSupport.h"

#include "app/collections/AlbumEditor.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"

#include <QDir>
#include <QLineEdit>
#include <QSemaphore>
#include <QThreadPool>

namespace veldmark::test {
namespace {

class FileCollectionsViewTest : public CollectionsTest {
protected:
    // A folder with two weekly reports, a plan and a picture, one named collection "项目 Alpha" holding the plan,
    // a hand-made "旅行计划" with the picture and a smart favourite "近期文档".
    void SetUp() override {
        CollectionsTest::SetUp();
        m_docs = scanned(QStringLiteral("docs"), {QStringLiteral("周报-01.docx"), QStringLiteral("周报-02.docx"),
                                                  QStringLiteral("方案.txt"), QStringLiteral("photo.png")});
        model().createEmptyCollection(QStringLiteral("项目 Alpha"), m_docs);
        model().addToCollection(QStringList{QStringLiteral("方案.txt")}, QStringLiteral("项目 Alpha"));
        m_travel = album(QStringLiteral("旅行计划"), {{m_docs, QStringLiteral("photo.png")}});
        m_recent = album(QStringLiteral("近期文档"), {}, LibraryRule::parse(QStringLiteral("文档")), true);
        store({m_travel, m_recent});
    }

    QString folderId() const { return Json::uuidText(m_docs) + QStringLiteral("项目 Alpha"); }

    // Makes the source's folder unreachable; its last snapshot stays.
    void breakSource(const QUuid& id, const QString& folder) {
        ASSERT_TRUE(QDir(path(folder)).removeRecursively());
        model().startScan(id);
        ASSERT_TRUE(settle());
        ASSERT_TRUE(model().sourceErrors().contains(id));
    }

    static void clickCover(FileCollectionsView& view, const QString& id) {
        QCoreApplication::processEvents();
        const QRect tile = view.grid()->tileRect(id);
        ASSERT_FALSE(tile.isEmpty()) << id.toStdString();
        QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {}, AlbumTile::coverRect(tile).center());
    }

    QUuid m_docs;
    LibraryAlbum m_travel;
    LibraryAlbum m_recent;
};

TEST_F(FileCollectionsViewTest, TabsListTheirGroupsAndSwitchingClearsSearchAndPage) {
    const Date now = Date::now();
    const LibraryAlbum older = album(QStringLiteral("旧"), {}, std::nullopt, false, now.addingSeconds(-100));
    const LibraryAlbum newest = album(QStringLiteral("新"), {}, std::nullopt, false, now);
    const LibraryAlbum tie = album(QStringLiteral("同时"), {}, std::nullopt, false, now.addingSeconds(-100));
    const LibraryAlbum smart = album(QStringLiteral("智能"), {}, LibraryRule::parse(QStringLiteral("图片")));
    store({m_travel, m_recent, older, newest, tie, smart});
    auto view = open();

    struct Case {
        const char* name;
        LibraryTab tab;
        QStringList titles;
    } cases[] = {
        {"all: folder collections, then library collections in stored order", LibraryTab::all,
         {QStringLiteral("项目 Alpha"), QStringLiteral("旅行计划"), QStringLiteral("近期文档"), QStringLiteral("旧"),
          QStringLiteral("新"), QStringLiteral("同时"), QStringLiteral("智能")}},
        {"recent: opened ones newest first, ties in catalogue order", LibraryTab::recent,
         {QStringLiteral("新"), QStringLiteral("旧"), QStringLiteral("同时")}},
        {"favourites: the smart favourite only", LibraryTab::favorites, {QStringLiteral("近期文档")}},
        {"smart: rule-based ones, favourite or not", LibraryTab::smart,
         {QStringLiteral("近期文档"), QStringLiteral("智能")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(named<QAbstractButton>(*view, FileCollectionsView::tabName(c.tab)), Qt::LeftButton);
        EXPECT_EQ(view->tab(), c.tab);
        EXPECT_EQ(titles(view->groups()), c.titles);
    }

    // Search: every word in the title or the detail, case ignored; blanks keep everything.
    QTest::mouseClick(named<QAbstractButton>(*view, FileCollectionsView::tabName(LibraryTab::all)), Qt::LeftButton);
    auto* field = named<QLineEdit>(*named<InventorySearchField>(*view, FileCollectionsView::kSearchName),
                                   InventorySearchField::kTextName);
    typeInto(field, QStringLiteral("项目 alpha"));
    EXPECT_EQ(titles(view->groups()), QStringList{QStringLiteral("项目 Alpha")});
    field->clear();
    typeInto(field, QStringLiteral("旅行 跨目录"));
    EXPECT_EQ(titles(view->groups()), QStringList{QStringLiteral("旅行计划")}) << "one word in each field";
    field->clear();
    typeInto(field, QStringLiteral("   "));
    EXPECT_EQ(view->groups().size(), 7);

    // Opening a group shows its page; another tab closes it and empties the search.
    view->enter(*titled(*view, QStringLiteral("旅行计划")));
    ASSERT_TRUE(settled(*view));
    EXPECT_NE(view->members(), nullptr);
    QTest::mouseClick(named<QAbstractButton>(*view, FileCollectionsView::tabName(LibraryTab::review)), Qt::LeftButton);
    EXPECT_EQ(view->members(), nullptr);
    EXPECT_FALSE(view->focus().has_value());
    EXPECT_TRUE(view->query().isEmpty());
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(FileCollectionsViewTest, OpenedOnReviewIgnoredSuggestionsComeBackOnlyFromTheEmptyReviewTab) {
    auto view = open(LibraryTab::review);
    EXPECT_EQ(view->tab(), LibraryTab::review);
    const QStringList suggestions = ids(view->groups());
    ASSERT_TRUE(suggestions.contains(QStringLiteral("prefix:周报")));
    ASSERT_TRUE(suggestions.contains(QStringLiteral("loose")));

    for (const LibraryGroup& group : view->groups()) {
        std::unique_ptr<QMenu> menu(view->operations(group, nullptr));
        ASSERT_EQ(menu->actions().size(), 1);
        entry(*menu, QStringLiteral("本次忽略"))->trigger();
    }
    EXPECT_TRUE(view->groups().isEmpty());
    ASSERT_EQ(view->content(), view->emptyState());
    EXPECT_NE(named<KitButton>(*view->emptyState(), QStringLiteral("collections.empty.显示已忽略建议")), nullptr);

    // A search text offers only to clear it.
    view->setQuery(QStringLiteral(" "));
    EXPECT_EQ(named<KitButton>(*view->emptyState(), QStringLiteral("collections.empty.显示已忽略建议")), nullptr);
    QTest::mouseClick(named<KitButton>(*view->emptyState(), QStringLiteral("collections.empty.清除搜索")),
                      Qt::LeftButton);
    EXPECT_TRUE(view->query().isEmpty());
    QTest::mouseClick(named<KitButton>(*view->emptyState(), QStringLiteral("collections.empty.显示已忽略建议")),
                      Qt::LeftButton);
    EXPECT_EQ(ids(view->groups()), suggestions);

    // A fresh window has forgotten what was set aside.
    entry(*std::unique_ptr<QMenu>(view->operations(view->groups().first(), nullptr)), QStringLiteral("本次忽略"))
        ->trigger();
    auto again = open(LibraryTab::review);
    EXPECT_EQ(ids(again->groups()), suggestions);
}

TEST_F(FileCollectionsViewTest, EmptyStateFollowsLoadingSearchAndTab) {
    store({});
    model().deleteCollection(QStringLiteral("项目 Alpha"), m_docs);
    QSemaphore release;
    auto view = create(LibraryTab::favorites, std::nullopt,
                       [&release](const QList<InventorySource>& s, const QHash<QUuid, QString>& e,
                                  const QList<LibraryAlbum>& a, const CancellationToken& token, const FileCollectionsView::GroupsReady&) {
                           release.tryAcquire(1, 10000);
                           return LibraryCatalog::build(s, e, a, token);
                       });
    view->show();
    ASSERT_EQ(view->content(), view->emptyState());
    EXPECT_TRUE(view->loading());
    EXPECT_TRUE(showsText(*view->emptyState(), QStringLiteral("整理清单中")));
    release.release();
    ASSERT_TRUE(settled(*view));
    ASSERT_EQ(view->content(), view->emptyState());
    EXPECT_TRUE(showsText(*view->emptyState(), QStringLiteral("暂无合集")));
    EXPECT_TRUE(showsText(*view->header(), QStringLiteral("0 个合集 · 4 条已加载记录")));
    EXPECT_NE(named<KitButton>(*view->emptyState(), QStringLiteral("collections.empty.查看整理建议")), nullptr);
    QTest::mouseClick(named<KitButton>(*view->emptyState(), QStringLiteral("collections.empty.新建智能合集")),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view->editor() != nullptr; }, 2000));
    EXPECT_TRUE(view->editor()->isSmart());
    EXPECT_TRUE(view->editor()->album().name.isEmpty());
    view->editor()->reject();
    QTest::mouseClick(named<KitButton>(*view->emptyState(), QStringLiteral("collections.empty.查看整理建议")),
                      Qt::LeftButton);
    EXPECT_EQ(view->tab(), LibraryTab::review);
}

TEST_F(FileCollectionsViewTest, TheShelfTabShowsTheShelfByPathWithoutBackOrSearch) {
    const QUuid other = scanned(QStringLiteral("other"), {QStringLiteral("a.txt")});
    auto view = open();
    EXPECT_EQ(named<QAbstractButton>(*view, FileCollectionsView::tabName(LibraryTab::tray))->text(),
              QStringLiteral("收纳区 0"));
    model().setTray({{m_docs, QStringLiteral("周报-01.docx")}, {other, QStringLiteral("a.txt")}});
    EXPECT_EQ(named<QAbstractButton>(*view, FileCollectionsView::tabName(LibraryTab::tray))->text(),
              QStringLiteral("收纳区 2"));
    view->setQuery(QStringLiteral("x"));
    QTest::mouseClick(named<QAbstractButton>(*view, FileCollectionsView::tabName(LibraryTab::tray)), Qt::LeftButton);
    ASSERT_NE(view->members(), nullptr);
    EXPECT_TRUE(view->query().isEmpty());
    EXPECT_EQ(view->members()->group().id, QStringLiteral("tray"));
    EXPECT_EQ(view->members()->group().title, QStringLiteral("临时收纳"));
    QStringList paths;
    for (const LibraryReference& reference : view->members()->group().refs)
        paths.append(reference.path);
    EXPECT_EQ(paths, (QStringList{QStringLiteral("a.txt"), QStringLiteral("周报-01.docx")})) << "by path, any folder";
    EXPECT_FALSE(named<QWidget>(*view, LibraryMembers::kBackName)->isVisible());
    EXPECT_FALSE(named<InventorySearchField>(*view, FileCollectionsView::kSearchName)->isVisible());
}

TEST_F(FileCollectionsViewTest, ADraftRuleOpensTheEditorOnceWithTheRuleAndItsLabels) {
    const LibraryRule rule = LibraryRule::parse(QStringLiteral("本月表格"));
    auto view = open(LibraryTab::all, rule);
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view->editor() != nullptr; }, 2000));
    EXPECT_EQ(view->editor()->album().rule, rule);
    EXPECT_EQ(view->editor()->album().name, rule.labels().join(QLatin1Char(' ')));
    view->editor()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view->editor() == nullptr; }, 2000));
    view->hide();
    view->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->editor(), nullptr) << "only the first appearance opens it";
}

TEST_F(FileCollectionsViewTest, OpeningTiles) {
    auto view = open();
    const int reloads = view->reloads();

    // A folder collection goes to the browser; the window stays on its grid.
    clickCover(*view, folderId());
    EXPECT_EQ(m_opened, (QList<std::pair<QUuid, QString>>{{m_docs, QStringLiteral("项目 Alpha")}}));
    EXPECT_FALSE(view->focus().has_value());

    // A library collection records the opening and shows its members.
    const QRect tile = view->grid()->tileRect(Json::uuidText(m_travel.id));
    QTest::mouseClick(view->grid()->viewport(), Qt::LeftButton, {},
                      AlbumTile::titleRect(tile, *titled(*view, QStringLiteral("旅行计划"))).center());
    ASSERT_NE(view->members(), nullptr);
    EXPECT_EQ(view->members()->group().id, Json::uuidText(m_travel.id));
    EXPECT_TRUE(model().albums().first().lastOpened.has_value());
    ASSERT_TRUE(settled(*view));
    EXPECT_EQ(view->reloads(), reloads + 1) << "the changed collections are published once";
    EXPECT_NE(view->members(), nullptr) << "the page survives the reload";

    // The page's back button returns to the grid.
    QTest::mouseClick(named<QAbstractButton>(*view->members(), LibraryMembers::kBackName), Qt::LeftButton);
    EXPECT_EQ(view->content(), view->grid());
}

TEST_F(FileCollectionsViewTest, TilesShowMarksCountsAndTheirFirstLoadedRecords) {
    const LibraryAlbum gone = album(QStringLiteral("部分缺失"), {{m_docs, QStringLiteral("a-missing.txt")},
                                                                {m_docs, QStringLiteral("b-missing.txt")},
                                                                {m_docs, QStringLiteral("c-missing.txt")},
                                                                {m_docs, QStringLiteral("photo.png")}});
    store({m_travel, m_recent, gone});
    auto view = open();
    for (const AlbumTile::Item& item : view->grid()->items()) {
        const LibraryGroup& group = item.group;
        SCOPED_TRACE(group.title.toStdString());
        if (group.title == QStringLiteral("部分缺失")) {
            EXPECT_EQ(group.refs.size(), 4);
            EXPECT_TRUE(item.files.isEmpty()) << "the first three have no record; the fourth does not step in";
        } else if (group.title == QStringLiteral("近期文档")) {
            EXPECT_TRUE(AlbumTile::isFavorite(group));
            EXPECT_TRUE(AlbumTile::isSmart(group));
            EXPECT_EQ(AlbumTile::coverSymbol(group), QStringLiteral("sparkles"));
            EXPECT_EQ(AlbumTile::coverTint(group), InventoryAppearance::indigo);
        } else {
            EXPECT_FALSE(AlbumTile::isFavorite(group) || AlbumTile::isSmart(group));
            EXPECT_EQ(AlbumTile::coverSymbol(group), QStringLiteral("folder"));
            EXPECT_EQ(AlbumTile::coverTint(group), InventoryAppearance::accent);
        }
    }
    EXPECT_TRUE(showsText(*view->header(), QStringLiteral("4 个合集 · 4 条已加载记录")));
}

TEST_F(FileCollectionsViewTest, AnUnavailableFolderCollectionOpensNothingButKeepsItsMenu) {
    const QUuid lost = scanned(QStringLiteral("lost"), {QStringLiteral("x.txt")});
    model().createEmptyCollection(QStringLiteral("旧项目"), lost);
    model().addToCollection(QStringList{QStringLiteral("x.txt")}, QStringLiteral("旧项目"));
    breakSource(lost, QStringLiteral("lost"));
    auto view = open();
    const QString id = Json::uuidText(lost) + QStringLiteral("旧项目");
    const std::optional<LibraryGroup> group = titled(*view, QStringLiteral("旧项目"));
    ASSERT_TRUE(group && group->unavailable);
    clickCover(*view, id);
    EXPECT_TRUE(m_opened.isEmpty());

    std::unique_ptr<QMenu> menu(view->operations(*group, nullptr));
    EXPECT_FALSE(entry(*menu, QStringLiteral("归档…"))->isEnabled());
    EXPECT_FALSE(entry(*menu, QStringLiteral("重命名…"))->isEnabled());
    EXPECT_TRUE(entry(*menu, QStringLiteral("删除合集…"))->isEnabled());
}

TEST_F(FileCollectionsViewTest, TheGroupsShowWhileTheSuggestionsAreStillBeingMade) {
    QSemaphore suggestionsMayFollow;
    auto view = create(LibraryTab::all, std::nullopt,
                       [&](const QList<InventorySource>& s, const QHash<QUuid, QString>& e, const QList<LibraryAlbum>& a,
                           const CancellationToken& token, const FileCollectionsView::GroupsReady& ready) {
                           return LibraryCatalog::build(s, e, a, token, &Date::now, [&](const LibraryCatalog& groups) {
                               ready(groups);
                               suggestionsMayFollow.tryAcquire(1, 10000);
                           });
                       });
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&view] { return !view->catalog().groups.isEmpty(); }, 10000));
    EXPECT_TRUE(view->loading());
    EXPECT_TRUE(view->catalog().review.isEmpty());
    EXPECT_EQ(view->content(), view->grid());
    EXPECT_TRUE(titled(*view, QStringLiteral("项目 Alpha")).has_value());
    suggestionsMayFollow.release();
    ASSERT_TRUE(settled(*view));
    EXPECT_FALSE(view->catalog().review.isEmpty());
    EXPECT_TRUE(titled(*view, QStringLiteral("项目 Alpha")).has_value());
}

TEST_F(FileCollectionsViewTest, ASourceChangeDuringABuildShowsOnlyTheNewerResult) {
    QSemaphore firstMayEnd;
    std::atomic<int> calls{0};
    auto view = open(LibraryTab::all, std::nullopt,
                     [&](const QList<InventorySource>& s, const QHash<QUuid, QString>& e, const QList<LibraryAlbum>& a,
                         const CancellationToken& token, const FileCollectionsView::GroupsReady&) {
                         LibraryCatalog catalog = LibraryCatalog::build(s, e, a, token);
                         if (++calls == 2) {
                             // The build the change replaces: it ends late, with a result of its own.
                             firstMayEnd.tryAcquire(1, 10000);
                             LibraryGroup stale;
                             stale.id = QStringLiteral("stale");
                             catalog.groups.append(stale);
                         }
                         return catalog;
                     });
    view->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&calls] { return calls.load() == 2; }, 5000));
    model().createEmptyCollection(QStringLiteral("新目录合集"), m_docs);
    ASSERT_TRUE(QTest::qWaitFor([&calls] { return calls.load() == 3; }, 5000));
    ASSERT_TRUE(settled(*view));
    EXPECT_TRUE(titled(*view, QStringLiteral("新目录合集")).has_value());
    firstMayEnd.release();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ids(view->catalog().groups).contains(QStringLiteral("stale")));
    EXPECT_TRUE(titled(*view, QStringLiteral("新目录合集")).has_value());
    EXPECT_FALSE(view->loading());
}

TEST_F(FileCollectionsViewTest, AFailedBuildKeepsTheTilesAndShowsItsMessageUntilClosed) {
    bool fail = false;
    auto view = open(LibraryTab::all, std::nullopt,
                     [&fail](const QList<InventorySource>& s, const QHash<QUuid, QString>& e,
                             const QList<LibraryAlbum>& a, const CancellationToken& token, const FileCollectionsView::GroupsReady&) {
                         if (fail)
                             throw Error(QStringLiteral("整理清单失败。"));
                         return LibraryCatalog::build(s, e, a, token);
                     });
    const int shown = int(view->groups().size());
    fail = true;
    view->refresh();
    ASSERT_TRUE(settled(*view));
    EXPECT_EQ(view->actionError(), QStringLiteral("整理清单失败。"));
    EXPECT_EQ(int(view->groups().size()), shown);
    auto* banner = named<InventoryStatusBanner>(*view, FileCollectionsView::kErrorName);
    ASSERT_TRUE(banner->isVisible());
    QTest::mouseClick(named<QAbstractButton>(*banner, InventoryStatusBanner::kDismissName), Qt::LeftButton);
    EXPECT_FALSE(view->actionError().has_value());
    EXPECT_FALSE(banner->isVisible());
}

} // namespace
} // namespace veldmark::test
