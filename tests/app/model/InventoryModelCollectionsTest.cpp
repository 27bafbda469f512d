// Per-folder collections through the model: create, rename, fill, empty, delete and classified groups.
#include "InventoryModelTestSupport.h"

#include "app/model/InventoryModelCollections.h"
#include "engine/store/SqliteDatabase.h"

#include <QFile>

namespace veldmark::test {
namespace {

using CollectionMap = QMap<QString, QSet<QString>>;

class InventoryModelCollections : public ModelTest {
protected:
    QUuid addFolder(const QString& name = QStringLiteral("src")) {
        makeFiles(path(name), 4);
        return addSource(path(name));
    }
    CollectionMap inMemory(const QUuid& id) {
        for (const InventorySource& source : model().sources()) {
            if (source.id == id) {
                return source.collections.value_or(CollectionMap{});
            }
        }
        ADD_FAILURE() << "no source";
        return {};
    }
    CollectionMap onDisk(const QUuid& id) { return stored(id).value().collections.value_or(CollectionMap{}); }
    // Every later write of a source row fails inside the store.
    void refuseSourceWrites() {
        SqliteDatabase db(*model().databaseURL(), SqliteDatabase::Mode::readWriteCreate);
        db.execute("CREATE TRIGGER refuse BEFORE INSERT ON inventory_source BEGIN SELECT RAISE(ABORT, "
                   "'refused'); END");
    }
    QSet<QString> paths(std::initializer_list<const char*> names) {
        QSet<QString> result;
        for (const char* name : names) {
            result.insert(QString::fromUtf8(name));
        }
        return result;
    }
};

TEST_F(InventoryModelCollections, CreateRenameAndDelete_FollowTheNameRules) {
    openStore();
    const QUuid id = addFolder();
    model().createEmptyCollection(QStringLiteral("  报告\n"), id);
    model().createEmptyCollection(QStringLiteral("草稿"), id);
    model().addToCollection(QStringLiteral("f0001.txt"), QStringLiteral("报告"));

    enum class Outcome { ok, emptyName, duplicateName, unavailable };
    struct Case {
        const char* name;
        std::function<void()> run;
        Outcome outcome;
        CollectionMap expected;
    };
    const QSet<QString> members{QStringLiteral("f0001.txt")};
    const Case cases[] = {
        {"creating the trimmed name again",
         [&] { model().createEmptyCollection(QStringLiteral("报告"), id); },
         Outcome::duplicateName,
         {{QStringLiteral("报告"), members}, {QStringLiteral("草稿"), {}}}},
        {"blank name",
         [&] { model().createEmptyCollection(QStringLiteral(" \n "), id); },
         Outcome::emptyName,
         {{QStringLiteral("报告"), members}, {QStringLiteral("草稿"), {}}}},
        {"unknown source",
         [&] { model().createEmptyCollection(QStringLiteral("新"), QUuid::createUuid()); },
         Outcome::unavailable,
         {{QStringLiteral("报告"), members}, {QStringLiteral("草稿"), {}}}},
        {"rename to itself with blanks",
         [&] { model().renameCollection(QStringLiteral("报告"), QStringLiteral(" 报告 "), id); },
         Outcome::ok,
         {{QStringLiteral("报告"), members}, {QStringLiteral("草稿"), {}}}},
        {"rename onto another collection",
         [&] { model().renameCollection(QStringLiteral("报告"), QStringLiteral("草稿"), id); },
         Outcome::duplicateName,
         {{QStringLiteral("报告"), members}, {QStringLiteral("草稿"), {}}}},
        {"rename to blank",
         [&] { model().renameCollection(QStringLiteral("报告"), QStringLiteral(""), id); },
         Outcome::emptyName,
         {{QStringLiteral("报告"), members}, {QStringLiteral("草稿"), {}}}},
        {"rename of a missing collection",
         [&] { model().renameCollection(QStringLiteral("没有"), QStringLiteral("别的"), id); },
         Outcome::ok,
         {{QStringLiteral("报告"), members}, {QStringLiteral("草稿"), {}}}},
        {"rename keeps the members",
         [&] { model().renameCollection(QStringLiteral("报告"), QStringLiteral(" 年报 "), id); },
         Outcome::ok,
         {{QStringLiteral("年报"), members}, {QStringLiteral("草稿"), {}}}},
        {"delete",
         [&] { model().deleteCollection(QStringLiteral("草稿"), id); },
         Outcome::ok,
         {{QStringLiteral("年报"), members}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Outcome> got = Outcome::ok;
        try {
            c.run();
        } catch (const CollectionCreationError& error) {
            got = error.kind() == CollectionCreationError::Kind::emptyName ? Outcome::emptyName
                                                                           : Outcome::duplicateName;
        } catch (const ClassificationSaveError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("扫描目录已不可用。"));
            got = Outcome::unavailable;
        }
        EXPECT_EQ(got, c.outcome);
        EXPECT_EQ(inMemory(id), c.expected);
        EXPECT_EQ(onDisk(id), c.expected);
    }
    EXPECT_THROW_MESSAGE(model().createEmptyCollection(QStringLiteral("年报"), id), CollectionCreationError,
                         "此目录已有同名合集。");
    EXPECT_THROW_MESSAGE(model().createEmptyCollection(QString(), id), CollectionCreationError,
                         "请输入合集名称。");
}

TEST_F(InventoryModelCollections, TheFacetFollowsARenameAndIsClearedByADelete) {
    openStore();
    const QUuid id = addFolder();
    model().addToCollection(QStringList{QStringLiteral("f0001.txt"), QStringLiteral("f0002.txt")},
                            QStringLiteral("报告"));
    model().setCollection(QStringLiteral("报告"));
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    ASSERT_EQ(model().matches().size(), 2);

    model().renameCollection(QStringLiteral("报告"), QStringLiteral("年报"), id);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().collection(), QStringLiteral("年报"));
    EXPECT_EQ(model().matches().size(), 2) << "the list shows the renamed collection";

    model().deleteCollection(QStringLiteral("年报"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(model().collection().isEmpty());
    EXPECT_EQ(model().matches().size(), 4);
}

TEST_F(InventoryModelCollections, AddAndRemove_WorkOnTheSelectedSource) {
    openStore();
    const QUuid id = addFolder();
    model().addToCollection(QStringLiteral("f0001.txt"), QStringLiteral("新合集"));
    EXPECT_EQ(onDisk(id), (CollectionMap{{QStringLiteral("新合集"), paths({"f0001.txt"})}}));
    model().addToCollection(QStringList{QStringLiteral("f0002.txt"), QStringLiteral("f0001.txt")},
                            QStringLiteral("新合集"));
    model().removeFromCollection(QStringLiteral("f0001.txt"), QStringLiteral("新合集"));
    model().removeFromCollection(QStringList{QStringLiteral("f0001.txt")}, QStringLiteral("没有"));
    EXPECT_EQ(onDisk(id), (CollectionMap{{QStringLiteral("新合集"), paths({"f0002.txt"})}}));
    model().removeFromCollection(QStringList{QStringLiteral("f0002.txt")}, QStringLiteral("新合集"));
    EXPECT_EQ(onDisk(id), (CollectionMap{{QStringLiteral("新合集"), {}}})) << "an emptied collection stays";

    model().setSourceID(std::nullopt);
    model().addToCollection(QStringLiteral("f0003.txt"), QStringLiteral("新合集"));
    model().deleteCollection(QStringLiteral("新合集"));
    model().setCollectionName(QStringLiteral("另一个"));
    model().saveCollection();
    EXPECT_EQ(onDisk(id), (CollectionMap{{QStringLiteral("新合集"), {}}}));
    EXPECT_FALSE(model().storageError().has_value());
    EXPECT_FALSE(model().libraryMessage().has_value());
}

TEST_F(InventoryModelCollections, SaveCollection_TakesTheDraftOrTheMatches) {
    openStore();
    const QUuid id = addFolder();
    model().setQuery(QStringLiteral("f000"));
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    ASSERT_EQ(model().matches().size(), 4);

    model().setCollectionName(QStringLiteral(" 全部 "));
    model().saveCollection();
    EXPECT_EQ(onDisk(id).value(QStringLiteral("全部")).size(), 4);
    EXPECT_TRUE(model().collectionName().isEmpty());
    ASSERT_TRUE(settle());

    const FileEntry one = model().matches().first();
    model().setCollectionName(QStringLiteral("一个"));
    model().setCollectionDraftEntries(QList<FileEntry>{one});
    model().saveCollection();
    EXPECT_EQ(onDisk(id).value(QStringLiteral("一个")), QSet<QString>{one.relativePath});
    EXPECT_FALSE(model().collectionDraftEntries().has_value());
    ASSERT_TRUE(settle());

    model().setCollectionName(QStringLiteral("一个"));
    model().setCollectionDraftEntries(model().matches());
    model().saveCollection();
    EXPECT_EQ(onDisk(id).value(QStringLiteral("一个")).size(), 1) << "an existing name is left alone";
    EXPECT_EQ(model().collectionName(), QStringLiteral("一个"));
    EXPECT_TRUE(model().collectionDraftEntries().has_value());

    model().setCollectionName(QStringLiteral("搜索中"));
    model().updateSearch(false, true);
    ASSERT_TRUE(model().searching());
    model().saveCollection();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(onDisk(id).contains(QStringLiteral("搜索中"))) << "nothing is saved while a search runs";
}

TEST_F(InventoryModelCollections, RefusedWrite_KeepsMemoryAndTheTypedName) {
    openStore();
    const QUuid id = addFolder();
    model().createEmptyCollection(QStringLiteral("报告"), id);
    ASSERT_TRUE(settle());
    const CollectionMap before = inMemory(id);
    refuseSourceWrites();

    EXPECT_ANY_THROW(model().createEmptyCollection(QStringLiteral("新"), id));
    EXPECT_EQ(inMemory(id), before);
    model().setCollectionName(QStringLiteral("新"));
    model().saveCollection();
    EXPECT_TRUE(model().storageError().has_value());
    EXPECT_EQ(inMemory(id), before);
    EXPECT_EQ(model().collectionName(), QStringLiteral("新")) << "the user can try again";
}

TEST_F(InventoryModelCollections, ClassifiedGroups_AreCheckedAgainstTheInventory) {
    openStore();
    const QUuid id = addFolder();
    model().addToCollection(QStringLiteral("f0000.txt"), QStringLiteral("旧"));
    const QList<FileEntry> files = model().matches();
    ASSERT_EQ(files.size(), 4);

    FileEntry modified = files.at(1);
    modified.size = 99;
    EXPECT_THROW_MESSAGE(model().saveClassifiedCollections(
                             {{QStringLiteral("甲"), {files.at(0)}}, {QStringLiteral("乙"), {modified}}}, id),
                         ClassificationSaveError, "清单中的文件已变更：f0001.txt。请重新生成分类后再保存。");
    FileEntry missing = files.at(2);
    missing.relativePath = QStringLiteral("gone.txt");
    EXPECT_THROW_MESSAGE(model().validateClassifiedFiles({missing}, id), ClassificationSaveError, "gone.txt");
    EXPECT_EQ(onDisk(id).keys(), QStringList{QStringLiteral("旧")}) << "no group is saved";

    model().saveClassifiedCollections({{QStringLiteral("旧"), {files.at(1)}},
                                       {QStringLiteral("空"), {}},
                                       {QStringLiteral("甲"), {files.at(2)}}},
                                      id);
    EXPECT_EQ(onDisk(id), (CollectionMap{{QStringLiteral("旧"), paths({"f0000.txt", "f0001.txt"})},
                                         {QStringLiteral("空"), {}},
                                         {QStringLiteral("甲"), paths({"f0002.txt"})}}));

    const QUuid other = addFolder(QStringLiteral("other"));
    EXPECT_THROW_MESSAGE(model().saveClassifiedCollections({{QStringLiteral("甲"), {files.at(0)}}}, id),
                         ClassificationSaveError, "扫描目录已不可用。");
    Q_UNUSED(other);
}

} // namespace
} // namespace veldmark::test
