// The collections window's header menu, its creation and rename forms, the removal confirmation and the
// operations of library collections, over a real model.
#include "CollectionsTestSupport.h"

#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"
#include "app/model/InventoryModelCollections.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>

namespace veldmark::test {
namespace {

class FileCollectionsFormsTest : public CollectionsTest {
protected:
    QAction* newEntry(FileCollectionsView& view, const QString& text) { return entry(*view.newMenu(), text); }

    void breakSource(const QUuid& id, const QString& folder) {
        ASSERT_TRUE(QDir(path(folder)).removeRecursively());
        model().startScan(id);
        ASSERT_TRUE(settle());
        ASSERT_TRUE(model().sourceErrors().contains(id));
    }

    static QLineEdit* field(QWidget& form, const QString& name) { return form.findChild<QLineEdit*>(name); }
};

TEST_F(FileCollectionsFormsTest, FolderCollectionsCanBeCreatedOnlyInUsableFolders) {
    auto bare = open();
    EXPECT_FALSE(newEntry(*bare, QStringLiteral("目录合集"))->isEnabled()) << "no folder at all";
    EXPECT_TRUE(newEntry(*bare, QStringLiteral("跨目录合集"))->isEnabled());
    EXPECT_TRUE(newEntry(*bare, QStringLiteral("智能合集"))->isEnabled());

    const QUuid first = scanned(QStringLiteral("first"), {QStringLiteral("a.txt")});
    const QUuid broken = scanned(QStringLiteral("broken"), {QStringLiteral("b.txt")});
    EXPECT_TRUE(newEntry(*bare, QStringLiteral("目录合集"))->isEnabled());
    breakSource(broken, QStringLiteral("broken"));
    ASSERT_EQ(model().sourceID(), broken) << "the broken folder is the one shown";

    // The shown folder is in error: the first usable one is chosen instead.
    auto view = open();
    newEntry(*view, QStringLiteral("目录合集"))->trigger();
    ASSERT_NE(view->creationForm(), nullptr);
    EXPECT_EQ(view->creationSource()->id, first);
    EXPECT_EQ(view->creationForm()->findChild<QComboBox*>()->count(), 1);

    breakSource(first, QStringLiteral("first"));
    auto none = open();
    EXPECT_FALSE(newEntry(*none, QStringLiteral("目录合集"))->isEnabled()) << "every folder in error";
}

TEST_F(FileCollectionsFormsTest, CreationTrimsTheNameAndRefusesExactDuplicates) {
    const QUuid docs = scanned(QStringLiteral("docs"), {QStringLiteral("a.txt")});
    model().createEmptyCollection(QStringLiteral("Report"), docs);
    auto view = open(LibraryTab::review);
    view->beginCreation();
    CollectionForm* form = view->creationForm();
    ASSERT_NE(form, nullptr);
    QLineEdit* name = field(*form, QStringLiteral("collections.creation.name"));

    struct Case {
        const char* name;
        QString typed;
        bool duplicate;
        bool enabled;
    } cases[] = {
        {"blank is no name and no hint", QStringLiteral("   "), false, false},
        {"the trimmed name exists", QStringLiteral("  Report\n"), true, false},
        {"letter case makes another name", QStringLiteral("report"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        name->clear();
        typeInto(name, c.typed);
        EXPECT_EQ(view->nameExists(), c.duplicate);
        EXPECT_EQ(showsText(*form, QStringLiteral("此目录已有同名合集。")), c.duplicate);
        EXPECT_EQ(form->action()->isEnabled(), c.enabled);
    }

    name->clear();
    typeInto(name, QStringLiteral("  季度 "));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(model().sources().first().collections->contains(QStringLiteral("季度")));
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view->creationForm() == nullptr; }, 2000));
    EXPECT_EQ(view->tab(), LibraryTab::all);
    EXPECT_TRUE(view->query().isEmpty());
}

TEST_F(FileCollectionsFormsTest, AFailedCreationStaysInTheFormWithTheMessage) {
    scanned(QStringLiteral("docs"), {QStringLiteral("a.txt")});
    FileCollectionsView::Actions actions;
    // The folder took the name elsewhere between drawing and pressing.
    actions.create = [](const QUuid&, const QString&) {
        throw CollectionCreationError(CollectionCreationError::Kind::duplicateName);
    };
    FileCollectionsView view(model(), LibraryTab::review, std::nullopt, std::move(actions));
    view.show();
    ASSERT_TRUE(settled(view));
    view.beginCreation();
    CollectionForm* form = view.creationForm();
    typeInto(field(*form, QStringLiteral("collections.creation.name")), QStringLiteral("新"));
    form->action()->click();
    ASSERT_EQ(view.creationForm(), form) << "the form stays open";
    auto* banner = named<InventoryStatusBanner>(*form, QStringLiteral("collections.creation.error"));
    ASSERT_TRUE(banner->isVisible());
    EXPECT_TRUE(showsText(*banner, QStringLiteral("此目录已有同名合集。")));
    EXPECT_EQ(field(*form, QStringLiteral("collections.creation.name"))->text(), QStringLiteral("新"));
    EXPECT_EQ(view.tab(), LibraryTab::review);
    QTest::mouseClick(named<QAbstractButton>(*banner, InventoryStatusBanner::kDismissName), Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_FALSE(model().sources().first().collections.value_or(QMap<QString, QSet<QString>>{}).contains(
        QStringLiteral("新")));
}

TEST_F(FileCollectionsFormsTest, RenameHintsFollowTheTyping) {
    const QUuid docs = scanned(QStringLiteral("docs"), {QStringLiteral("a.txt")});
    model().createEmptyCollection(QStringLiteral("甲"), docs);
    model().createEmptyCollection(QStringLiteral("乙"), docs);
    auto view = open();
    std::unique_ptr<QMenu> menu(view->operations(*titled(*view, QStringLiteral("甲")), nullptr));
    entry(*menu, QStringLiteral("重命名…"))->trigger();
    CollectionForm* form = view->renameForm();
    ASSERT_NE(form, nullptr);
    QLineEdit* name = field(*form, QStringLiteral("collections.rename.name"));
    EXPECT_EQ(name->text(), QStringLiteral("甲"));

    struct Case {
        const char* name;
        QString typed;
        bool hint;
        bool enabled;
    } cases[] = {
        {"the current name, after trimming", QStringLiteral(" 甲 "), false, false},
        {"another collection's name", QStringLiteral("乙"), true, false},
        {"blank", QStringLiteral(" "), false, false},
        {"a new name", QStringLiteral("丙 "), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        name->clear();
        typeInto(name, c.typed);
        EXPECT_EQ(showsText(*form, QStringLiteral("此目录已有同名合集。")), c.hint);
        EXPECT_EQ(form->action()->isEnabled(), c.enabled);
    }
    form->action()->click();
    EXPECT_TRUE(model().sources().first().collections->contains(QStringLiteral("丙")));
    EXPECT_FALSE(view->pendingRename().has_value());
}

TEST_F(FileCollectionsFormsTest, RemovalSaysTheFilesStayAndRemovesOnlyWhatWasAsked) {
    const QUuid docs = scanned(QStringLiteral("docs"), {QStringLiteral("a.txt")});
    model().createEmptyCollection(QStringLiteral("甲"), docs);
    model().addToCollection(QStringList{QStringLiteral("a.txt")}, QStringLiteral("甲"));
    const LibraryAlbum keep = album(QStringLiteral("留下"));
    const LibraryAlbum drop = album(QStringLiteral("移走"), {{docs, QStringLiteral("a.txt")}});
    store({keep, drop});
    auto view = open();

    std::unique_ptr<QMenu>(view->operations(*titled(*view, QStringLiteral("甲")), nullptr))
        ->actions()
        .last()
        ->trigger();
    ASSERT_NE(view->removalAlert(), nullptr);
    EXPECT_EQ(view->removalAlert()->windowTitle(), QStringLiteral("删除合集？"));
    EXPECT_EQ(view->removalAlert()->informativeText(), QStringLiteral("将移除「甲」，原文件保留。"));
    named<QAbstractButton>(*view->removalAlert(), QStringLiteral("collections.removal.cancel"))->click();
    EXPECT_FALSE(view->pendingRemoval().has_value());
    EXPECT_TRUE(model().sources().first().collections->contains(QStringLiteral("甲")));

    std::unique_ptr<QMenu>(view->operations(*titled(*view, QStringLiteral("甲")), nullptr))
        ->actions()
        .last()
        ->trigger();
    named<QAbstractButton>(*view->removalAlert(), QStringLiteral("collections.removal.confirm"))->click();
    EXPECT_FALSE(model().sources().first().collections->contains(QStringLiteral("甲")));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("docs/a.txt"))));

    ASSERT_TRUE(settled(*view));
    std::unique_ptr<QMenu>(view->operations(*titled(*view, QStringLiteral("移走")), nullptr))
        ->actions()
        .last()
        ->trigger();
    EXPECT_EQ(view->removalAlert()->informativeText(), QStringLiteral("将移除「移走」，原文件保留。"));
    named<QAbstractButton>(*view->removalAlert(), QStringLiteral("collections.removal.confirm"))->click();
    ASSERT_EQ(model().albums().size(), 1);
    EXPECT_EQ(model().albums().first().id, keep.id);
    EXPECT_FALSE(view->deleting().has_value());
}

TEST_F(FileCollectionsFormsTest, FavouritesToggleAndNameTheirEntry) {
    store({album(QStringLiteral("甲"))});
    auto view = open();
    std::unique_ptr<QMenu> menu(view->operations(*titled(*view, QStringLiteral("甲")), nullptr));
    ASSERT_NE(entry(*menu, QStringLiteral("收藏")), nullptr);
    entry(*menu, QStringLiteral("收藏"))->trigger();
    EXPECT_TRUE(model().albums().first().favorite);
    ASSERT_TRUE(settled(*view));
    std::unique_ptr<QMenu> again(view->operations(*titled(*view, QStringLiteral("甲")), nullptr));
    EXPECT_NE(entry(*again, QStringLiteral("取消收藏")), nullptr);
    EXPECT_NE(entry(*again, QStringLiteral("编辑合集…")), nullptr);

    // A collection that is gone from the list: the list is written as it is, without a message.
    const LibraryAlbum ghost = album(QStringLiteral("已不在"));
    view->update(ghost.id, [](LibraryAlbum& changed) { changed.favorite = true; });
    EXPECT_FALSE(view->actionError().has_value());
    EXPECT_EQ(model().albums().size(), 1);
}

TEST_F(FileCollectionsFormsTest, WithoutAStoreChangesFailWithTheWriteErrorAndChangeNothing) {
    // A model whose store never opened, with a catalogue that still lists a collection.
    InventoryModel closed(m_locator);
    LibraryAlbum shown = album(QStringLiteral("甲"));
    FileCollectionsView view(closed, LibraryTab::all, std::nullopt, {}, nullptr,
                             [shown](const QList<InventorySource>&, const QHash<QUuid, QString>&,
                                     const QList<LibraryAlbum>&, const CancellationToken&,
                                     const FileCollectionsView::GroupsReady&) {
                                 LibraryCatalog catalog;
                                 LibraryGroup group;
                                 group.id = Json::uuidText(shown.id);
                                 group.title = shown.name;
                                 group.album = shown;
                                 catalog.groups.append(group);
                                 return catalog;
                             });
    view.show();
    ASSERT_TRUE(settled(view));
    const QString writeError = FileError(FileError::WriteUnknown, QString()).message();
    entry(*std::unique_ptr<QMenu>(view.operations(view.catalog().groups.first(), nullptr)), QStringLiteral("收藏"))
        ->trigger();
    EXPECT_EQ(view.actionError(), writeError);
    EXPECT_TRUE(named<InventoryStatusBanner>(view, FileCollectionsView::kErrorName)->isVisible());
    view.confirmRemoval(std::nullopt, shown);
    named<QAbstractButton>(*view.removalAlert(), QStringLiteral("collections.removal.confirm"))->click();
    EXPECT_EQ(view.actionError(), writeError);

    // Opening it still shows its members.
    view.enter(view.catalog().groups.first());
    EXPECT_NE(view.members(), nullptr);
    EXPECT_TRUE(closed.albums().isEmpty());
}

TEST_F(FileCollectionsFormsTest, FolderCollectionMenuOffersArchiveOnlyWithMembers) {
    const QUuid docs = scanned(QStringLiteral("docs"), {QStringLiteral("a.txt")});
    model().createEmptyCollection(QStringLiteral("空"), docs);
    model().createEmptyCollection(QStringLiteral("满"), docs);
    model().addToCollection(QStringList{QStringLiteral("a.txt")}, QStringLiteral("满"));
    auto view = open();
    std::unique_ptr<QMenu> empty(view->operations(*titled(*view, QStringLiteral("空")), nullptr));
    EXPECT_FALSE(entry(*empty, QStringLiteral("归档…"))->isEnabled());
    std::unique_ptr<QMenu> full(view->operations(*titled(*view, QStringLiteral("满")), nullptr));
    entry(*full, QStringLiteral("归档…"))->trigger();
    EXPECT_EQ(m_archived, (QList<std::pair<QUuid, QString>>{{docs, QStringLiteral("满")}}));

    // Without the archive sheet the entry says it is not there yet.
    FileCollectionsView bare(model(), LibraryTab::all, std::nullopt, {});
    bare.show();
    ASSERT_TRUE(settled(bare));
    std::unique_ptr<QMenu> offline(bare.operations(*titled(bare, QStringLiteral("满")), nullptr));
    EXPECT_FALSE(entry(*offline, QStringLiteral("归档…"))->isEnabled());
    EXPECT_EQ(entry(*offline, QStringLiteral("归档…"))->toolTip(), QStringLiteral("此功能尚未提供"));
}

} // namespace
} // namespace veldmark::test
