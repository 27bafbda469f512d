// Files moved by a batch rename: collections, albums and the shelf follow them.
#include "InventoryModelTestSupport.h"

#include "app/model/InventoryModelRenames.h"
#include "engine/store/SqliteDatabase.h"

#include <QFile>

namespace veldmark::test {
namespace {

using Moves = QHash<QString, QString>;
using CollectionMap = QMap<QString, QSet<QString>>;

TEST(RenamedPaths, MovesAreTranslatedForOverlappingSourceFolders) {
    const Moves moves{{QStringLiteral("sub/a.txt"), QStringLiteral("sub/b.txt")},
                      {QStringLiteral("c.txt"), QStringLiteral("d.txt")},
                      {QStringLiteral("sub/out.txt"), QStringLiteral("out.txt")}};
    struct Case {
        const char* name;
        QString folder;
        std::optional<Moves> expected;
    };
    const Case cases[] = {
        {"same folder", QStringLiteral("/data/root"), moves},
        {"same folder with a trailing slash", QStringLiteral("/data/root/"), moves},
        {"source contains the root", QStringLiteral("/data"),
         Moves{{QStringLiteral("root/sub/a.txt"), QStringLiteral("root/sub/b.txt")},
               {QStringLiteral("root/c.txt"), QStringLiteral("root/d.txt")},
               {QStringLiteral("root/sub/out.txt"), QStringLiteral("root/out.txt")}}},
        {"source inside the root keeps only moves within it", QStringLiteral("/data/root/sub"),
         Moves{{QStringLiteral("a.txt"), QStringLiteral("b.txt")}}},
        {"sibling with a common name prefix", QStringLiteral("/data/root2"), std::nullopt},
        {"unrelated folder", QStringLiteral("/elsewhere"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RenamedPaths::movesForSource(moves, QStringLiteral("/data/root"), c.folder), c.expected);
    }
}

// Sources and albums are written to the store before the model opens it, so no scan is needed.
class InventoryModelRenames : public ModelTest {
protected:
    QString root() { return path(QStringLiteral("work/root")); }
    QUuid storedSource(const QString& directory, const CollectionMap& collections) {
        makeFolder(directory);
        InventorySource source = InventorySource::create(directory, *m_locator);
        source.collections = collections;
        m_setup.append(source);
        return source.id;
    }
    void openWith(const QList<LibraryAlbum>& albums) {
        makeFolder(path(QStringLiteral("data")));
        {
            InventoryStore writer(path(QStringLiteral("data/inventory.sqlite")));
            for (const InventorySource& source : std::as_const(m_setup)) {
                writer.save(source);
            }
            writer.saveAlbums(albums);
        }
        openStore();
    }
    CollectionMap collectionsOf(const QUuid& id) {
        for (const InventorySource& source : model().sources()) {
            if (source.id == id) {
                return source.collections.value_or(CollectionMap{});
            }
        }
        return {};
    }
    QSet<QString> set(std::initializer_list<const char*> names) {
        QSet<QString> result;
        for (const char* name : names) {
            result.insert(QString::fromUtf8(name));
        }
        return result;
    }
    QList<InventorySource> m_setup;
};

TEST_F(InventoryModelRenames, BatchRename_RemapsCollectionsAlbumsAndShelf) {
    const QUuid same =
        storedSource(root(), {{QStringLiteral("合集"), set({"a.txt", "keep.txt", "sub/x.txt"})}});
    makeFolder(path(QStringLiteral("links")));
    ASSERT_TRUE(QFile::link(root(), path(QStringLiteral("links/root"))));
    const QUuid linked =
        storedSource(path(QStringLiteral("links/root")), {{QStringLiteral("合集"), set({"a.txt"})}});
    const QUuid outer =
        storedSource(path(QStringLiteral("work")), {{QStringLiteral("合集"), set({"root/a.txt"})}});
    const QUuid inner =
        storedSource(root() + QStringLiteral("/sub"), {{QStringLiteral("合集"), set({"x.txt"})}});
    const QUuid other =
        storedSource(path(QStringLiteral("elsewhere")), {{QStringLiteral("合集"), set({"a.txt"})}});
    LibraryAlbum album = LibraryAlbum::make(QStringLiteral("相册"), {{same, QStringLiteral("a.txt")},
                                                                     {other, QStringLiteral("a.txt")},
                                                                     {inner, QStringLiteral("x.txt")}});
    openWith({album});
    model().setSourceID(same);
    model().setSelectedFileIDs({root() + QStringLiteral("/keep.txt")});
    model().setTray({{same, QStringLiteral("a.txt")},
                     {same, QStringLiteral("b.txt")},
                     {other, QStringLiteral("a.txt")},
                     {outer, QStringLiteral("root/a.txt")}});

    model().updateRenamedPaths({{QStringLiteral("a.txt"), QStringLiteral("b.txt")},
                                {QStringLiteral("sub/x.txt"), QStringLiteral("sub/y.txt")}},
                               root());

    EXPECT_EQ(collectionsOf(same),
              (CollectionMap{{QStringLiteral("合集"), set({"b.txt", "keep.txt", "sub/y.txt"})}}));
    EXPECT_EQ(collectionsOf(linked), (CollectionMap{{QStringLiteral("合集"), set({"b.txt"})}}))
        << "a folder reached through a link is the same folder";
    EXPECT_EQ(collectionsOf(outer), (CollectionMap{{QStringLiteral("合集"), set({"root/b.txt"})}}));
    EXPECT_EQ(collectionsOf(inner), (CollectionMap{{QStringLiteral("合集"), set({"y.txt"})}}));
    EXPECT_EQ(collectionsOf(other), (CollectionMap{{QStringLiteral("合集"), set({"a.txt"})}}));
    EXPECT_EQ(stored(outer)->collections, collectionsOf(outer));

    ASSERT_EQ(model().albums().size(), 1);
    EXPECT_EQ(model().albums().first().members, (QSet<LibraryReference>{{same, QStringLiteral("b.txt")},
                                                                        {other, QStringLiteral("a.txt")},
                                                                        {inner, QStringLiteral("y.txt")}}));
    EXPECT_EQ(InventoryStore(*model().databaseURL(), true).albums().first().members,
              model().albums().first().members);
    EXPECT_EQ(model().tray(), (QSet<LibraryReference>{{same, QStringLiteral("b.txt")},
                                                      {other, QStringLiteral("a.txt")},
                                                      {outer, QStringLiteral("root/b.txt")}}))
        << "two shelf entries that meet become one";
    EXPECT_TRUE(model().selectedFileIDs().isEmpty());
}

TEST_F(InventoryModelRenames, RefusedRemap_IsThrownAndLeavesMemoryAlone) {
    const QUuid id = storedSource(root(), {{QStringLiteral("合集"), set({"a.txt"})}});
    openWith({});
    {
        SqliteDatabase db(*model().databaseURL(), SqliteDatabase::Mode::readWriteCreate);
        db.execute("CREATE TRIGGER refuse BEFORE INSERT ON inventory_source BEGIN SELECT RAISE(ABORT, "
                   "'refused'); END");
    }
    EXPECT_ANY_THROW(
        model().updateRenamedPaths({{QStringLiteral("a.txt"), QStringLiteral("b.txt")}}, root()));
    EXPECT_EQ(collectionsOf(id), (CollectionMap{{QStringLiteral("合集"), set({"a.txt"})}}));
    EXPECT_EQ(stored(id)->collections, collectionsOf(id));

    model().updateRenamedPaths({}, root()); // nothing to do
}

} // namespace
} // namespace veldmark::test
