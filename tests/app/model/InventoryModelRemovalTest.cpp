// Removing a folder source: the store, its albums and index rows, its archive learning and the shelf.
#include "InventoryModelTestSupport.h"

#include "engine/archive/ArchiveFeedback.h"
#include "engine/core/FileSystem.h"
#include "engine/store/SqliteDatabase.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace veldmark::test {
namespace {

class InventoryModelRemoval : public ModelTest {
protected:
    QUuid addFolder(const QString& name) {
        makeFiles(path(name), 3);
        return addSource(path(name));
    }
    void learn(const QList<QUuid>& sources) {
        QJsonArray array;
        for (const QUuid& source : sources) {
            ArchiveFeedback::Entry entry;
            entry.source = source;
            entry.format = QStringLiteral("txt");
            entry.folder = QStringLiteral("归档");
            entry.accepted = true;
            array.append(toJson(entry));
        }
        writeFile(ArchiveFeedback::standard().file(), QJsonDocument(array).toJson());
    }
    QList<QUuid> learned() {
        QList<QUuid> result;
        QFile file(ArchiveFeedback::standard().file());
        if (!file.open(QIODevice::ReadOnly)) {
            return result;
        }
        for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
            result.append(archiveFeedbackEntryFromJson(value.toObject()).source);
        }
        return result;
    }
};

TEST_F(InventoryModelRemoval, RemovingASource_ForgetsItEverywhere) {
    openStore();
    const QUuid gone = addFolder(QStringLiteral("one"));
    const QUuid kept = addFolder(QStringLiteral("two"));
    model().setSourceID(gone);
    model().updateSearch(false, true);
    ASSERT_TRUE(settle());
    LibraryRule rule;
    rule.source = gone;
    InventoryStore(*model().databaseURL())
        .saveAlbums({LibraryAlbum::make(QStringLiteral("手动"), {{gone, QStringLiteral("f0000.txt")},
                                                                 {kept, QStringLiteral("f0000.txt")}}),
                     LibraryAlbum::make(QStringLiteral("智能"), {}, rule)});
    learn({gone, kept, gone});
    model().setTray({{gone, QStringLiteral("f0001.txt")}, {kept, QStringLiteral("f0001.txt")}});
    ASSERT_FALSE(
        InventoryStore(*model().databaseURL(), true).matchingPaths(QStringLiteral("f0001"), gone).isEmpty());

    model().remove(gone);
    EXPECT_FALSE(model().storageError().has_value())
        << model().storageError().value_or(QString()).toStdString();
    ASSERT_EQ(model().sources().size(), 1);
    EXPECT_EQ(model().sources().first().id, kept);
    EXPECT_EQ(model().sourceID(), kept) << "the first remaining source is selected";
    EXPECT_FALSE(stored(gone).has_value());
    ASSERT_EQ(model().albums().size(), 1) << "the smart album of the source is dropped";
    EXPECT_EQ(model().albums().first().members,
              (QSet<LibraryReference>{{kept, QStringLiteral("f0000.txt")}}));
    EXPECT_TRUE(
        InventoryStore(*model().databaseURL(), true).matchingPaths(QStringLiteral("f0001"), gone).isEmpty());
    EXPECT_EQ(learned(), QList<QUuid>{kept});
    EXPECT_EQ(model().tray(), (QSet<LibraryReference>{{kept, QStringLiteral("f0001.txt")}}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().matches().size(), 3) << "the list shows the remaining source";

    model().remove(kept);
    EXPECT_TRUE(model().sources().isEmpty());
    EXPECT_FALSE(model().sourceID().has_value());
    EXPECT_FALSE(QFile::exists(ArchiveFeedback::standard().file())) << "nothing learned is left";
}

TEST_F(InventoryModelRemoval, RemovingTheSourceBeingScanned_CancelsTheScan) {
    openStore();
    const QUuid id = addFolder(QStringLiteral("one"));
    model().startScan(id);
    ASSERT_EQ(model().scanningID(), id);
    model().remove(id);
    EXPECT_FALSE(model().isScanning());
    EXPECT_TRUE(model().sources().isEmpty());
    ASSERT_TRUE(settle());
    EXPECT_FALSE(stored(id).has_value()) << "the late scan result wrote nothing back";
}

TEST_F(InventoryModelRemoval, RefusedRemoval_KeepsTheSourceAndWhatWasLearned) {
    openStore();
    const QUuid id = addFolder(QStringLiteral("one"));
    learn({id});
    {
        SqliteDatabase db(*model().databaseURL(), SqliteDatabase::Mode::readWriteCreate);
        db.execute("CREATE TRIGGER refuse BEFORE DELETE ON inventory_source BEGIN SELECT RAISE(ABORT, "
                   "'refused'); END");
    }
    model().remove(id);
    EXPECT_TRUE(model().storageError().has_value());
    EXPECT_EQ(model().sources().size(), 1);
    EXPECT_TRUE(stored(id).has_value());
    EXPECT_EQ(learned(), QList<QUuid>{id}) << "learning is cleared only after the store let the source go";
}

TEST_F(InventoryModelRemoval, UnknownIdentifier_ClearsOnlyItsLearning) {
    openStore();
    const QUuid id = addFolder(QStringLiteral("one"));
    const QUuid stranger = QUuid::createUuid();
    learn({stranger, id});
    model().remove(stranger);
    EXPECT_EQ(model().sources().size(), 1);
    EXPECT_EQ(model().sourceID(), id);
    EXPECT_EQ(learned(), QList<QUuid>{id});
}

} // namespace
} // namespace veldmark::test
