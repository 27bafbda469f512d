// Saves on the store's thread: in the order they were made, failures published, quitting waiting for them.
#include "InventoryModelTestSupport.h"

#include "engine/core/Json.h"
#include "engine/store/SqliteDatabase.h"

namespace veldmark::test {
namespace {

class InventoryModelSaves : public ModelTest {
protected:
    const InventorySource& current(const QUuid& id) { return sourceNamed(id); }
    QByteArray storedText(const QUuid& id) { return Json::compact(toJson(stored(id).value())); }
    QByteArray memoryText(const QUuid& id) { return Json::compact(toJson(current(id))); }
    bool holds(const InventorySource& source, const QString& relativePath) {
        if (source.snapshot) {
            for (const FileEntry& entry : source.snapshot->entries()) {
                if (entry.relativePath == relativePath) {
                    return true;
                }
            }
        }
        return false;
    }
    // Reads the folder's root again, as after a folder event, and waits for the scan.
    void rescan(const QUuid& id) {
        model().startScan(id, QString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isScanning(); }, 20000));
    }
};

TEST_F(InventoryModelSaves, SavesKeepTheOrderTheyWereMadeIn) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder, 3);
    const QUuid id = addSource(folder);
    // Without waiting for any save: a rescan, a collection, the document switch, a pause, another rescan.
    writeFile(folder + QStringLiteral("/b.txt"));
    rescan(id);
    model().createEmptyCollection(QStringLiteral("合集"), id);
    model().setDocumentSearch(true, id);
    writeFile(folder + QStringLiteral("/c.txt"));
    rescan(id);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(holds(*stored(id), QStringLiteral("c.txt")));
    EXPECT_EQ(storedText(id), memoryText(id)) << "the store holds what the model shows";
    EXPECT_FALSE(model().storageError().has_value());
}

TEST_F(InventoryModelSaves, AFailedSaveIsShownAndTheNextOneWritesWhatItMissed) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder, 2);
    const QUuid id = addSource(folder);
    ASSERT_TRUE(settle());
    {
        SqliteDatabase db(*model().databaseURL(), SqliteDatabase::Mode::readWriteCreate);
        db.execute("CREATE TRIGGER refuse BEFORE INSERT ON inventory_source BEGIN SELECT RAISE(ABORT, "
                   "'refused'); END");
    }
    writeFile(folder + QStringLiteral("/new.txt"));
    rescan(id);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(model().storageError().value_or(QString()).contains(QStringLiteral("refused")));
    EXPECT_TRUE(holds(current(id), QStringLiteral("new.txt"))) << "the window keeps what the scan found";
    EXPECT_FALSE(holds(*stored(id), QStringLiteral("new.txt")));
    EXPECT_TRUE(model().finishSaving(20000).value_or(QString()).contains(QStringLiteral("refused")));

    {
        SqliteDatabase db(*model().databaseURL(), SqliteDatabase::Mode::readWriteCreate);
        db.execute("DROP TRIGGER refuse");
    }
    rescan(id);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(model().storageError().has_value());
    EXPECT_EQ(storedText(id), memoryText(id));
    EXPECT_EQ(model().finishSaving(20000), std::nullopt);
}

TEST_F(InventoryModelSaves, QuittingWaitsForTheLastSave) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder, 2);
    const QUuid id = addSource(folder);
    ASSERT_TRUE(settle());
    writeFile(folder + QStringLiteral("/late.txt"));
    rescan(id);
    EXPECT_EQ(model().finishSaving(20000), std::nullopt);
    EXPECT_TRUE(holds(*stored(id), QStringLiteral("late.txt")));

    // Another program holds the write lock: the save cannot end in the time quitting gives it.
    SqliteDatabase other(*model().databaseURL(), SqliteDatabase::Mode::readWriteCreate);
    other.execute("BEGIN IMMEDIATE");
    writeFile(folder + QStringLiteral("/later.txt"));
    rescan(id);
    const std::optional<QString> problem = model().finishSaving(50);
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->startsWith(QStringLiteral("清单仍在保存"))) << problem->toStdString();
    other.execute("ROLLBACK");
    ASSERT_TRUE(model().waitForSaves(20000));
}

} // namespace
} // namespace veldmark::test
