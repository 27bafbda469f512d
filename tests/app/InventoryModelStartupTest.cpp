// Opening the store at start-up, marking folders that moved or are gone, and adding folders.
#include "InventoryModelTestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <sys/stat.h>

namespace veldmark::test {
namespace {

mode_t permissions(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 0777;
}

class InventoryModelStartup : public ModelTest {};

TEST_F(InventoryModelStartup, FirstStart_CreatesAPrivateFolderAndDatabase) {
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Veldmark");
    ASSERT_TRUE(folder.startsWith(path())) << "the data location is the temporary home";
    makeFolder(folder);
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther));

    model().load();
    ASSERT_TRUE(model().store() != nullptr) << model().storageError().value_or(QString()).toStdString();
    EXPECT_EQ(model().databaseURL(), folder + QStringLiteral("/inventory.sqlite"));
    EXPECT_EQ(permissions(folder), 0700u) << "a wider folder is tightened";
    EXPECT_EQ(permissions(folder + QStringLiteral("/inventory.sqlite")), 0600u);
    EXPECT_TRUE(model().sources().isEmpty());
    EXPECT_TRUE(model().albums().isEmpty());
    EXPECT_FALSE(model().sourceID().has_value());
    EXPECT_TRUE(model().matches().isEmpty());
    EXPECT_FALSE(model().storageError().has_value());
}

TEST_F(InventoryModelStartup, MovedAndGoneFolders_AreMarkedAndTheRestLoads) {
    const QString kept = path(QStringLiteral("kept"));
    const QString moved = path(QStringLiteral("moved"));
    const QString gone = path(QStringLiteral("gone"));
    QList<InventorySource> setup;
    for (const QString& folder : {kept, moved, gone}) {
        makeFolder(folder);
        setup.append(InventorySource::create(folder, *m_locator));
    }
    makeFolder(path(QStringLiteral("data")));
    {
        InventoryStore writer(path(QStringLiteral("data/inventory.sqlite")));
        for (const InventorySource& source : setup) {
            writer.save(source);
        }
    }
    ASSERT_TRUE(QDir().rename(moved, path(QStringLiteral("moved-here"))));
    m_locator->moveTo(moved, path(QStringLiteral("moved-here")));
    ASSERT_TRUE(QDir(gone).removeRecursively());

    openStore();
    ASSERT_EQ(model().sources().size(), 3);
    EXPECT_EQ(model().sourceID(), setup.at(0).id);
    EXPECT_FALSE(model().sourceErrors().contains(setup.at(0).id));
    EXPECT_EQ(model().sourceErrors().value(setup.at(1).id), QStringLiteral("目录位置已改变，请重新扫描。"));
    EXPECT_EQ(model().sources().at(1).directory, moved) << "the recorded place stays until a rescan";
    EXPECT_FALSE(model().sourceErrors().value(setup.at(2).id).isEmpty());

    const QHash<QUuid, QString> marks = model().sourceErrors();
    model().load(path(QStringLiteral("elsewhere")));
    EXPECT_EQ(model().databaseURL(), path(QStringLiteral("data/inventory.sqlite")))
        << "a second load does nothing";
    EXPECT_EQ(model().sourceErrors(), marks);
}

TEST_F(InventoryModelStartup, StoreThatCannotOpen_LeavesTheModelRunningWithoutOne) {
    writeFile(path(QStringLiteral("blocked")), "a file where the folder should be");
    EXPECT_FALSE(model().add(path())) << "no store yet";
    EXPECT_FALSE(model().storageError().has_value()) << "refused quietly";

    model().load(path(QStringLiteral("blocked")));
    EXPECT_TRUE(model().store() == nullptr);
    EXPECT_TRUE(model().storageError().has_value());
    EXPECT_FALSE(model().add(path()));
    EXPECT_TRUE(model().sources().isEmpty());

    model().load(path(QStringLiteral("data")));
    EXPECT_TRUE(model().store() != nullptr) << "a retry may open it";
}

TEST_F(InventoryModelStartup, AddingAFolderTwice_SelectsTheExistingSource) {
    openStore();
    makeFiles(path(QStringLiteral("src")), 2);
    makeFiles(path(QStringLiteral("other")), 1);
    const QUuid id = addSource(path(QStringLiteral("src")));
    addSource(path(QStringLiteral("other")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("src")), path(QStringLiteral("link"))));

    for (const QString& again : {path(QStringLiteral("src")), path(QStringLiteral("link"))}) {
        SCOPED_TRACE(again.toStdString());
        model().setQuery(QStringLiteral("f"));
        EXPECT_TRUE(model().add(again));
        EXPECT_EQ(model().sources().size(), 2);
        EXPECT_EQ(model().sourceID(), id);
        EXPECT_TRUE(model().query().isEmpty());
        EXPECT_EQ(model().scanningID(), id);
        ASSERT_TRUE(settle());
        model().setSourceID(model().sources().at(1).id);
    }
}

} // namespace
} // namespace veldmark::test
