// Opening the store at start-up and adding folders.
#include "InventoryModelTestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

namespace veldmark::test {
namespace {

// Checks how the model opens its store from a data folder, which folders and files it refuses, and
// how it treats sources that were moved, lost or added twice. The permission tests prepare real
// folders, modes and symbolic links, call load() and then look at both the model and the disk. The
// source tests add folders first; for a start-up they change the disk and the locator and only
// then call restart(), because the folders are checked again on loading. The locator outlives the
// model, so moves it was told of still hold after a restart.
class InventoryModelSources : public ModelTest {
protected:
    // Follows links and keeps only the nine permission bits. If stat fails, the test is marked as
    // failed and the result is 0, since the struct starts zeroed.
    mode_t modeOf(const QString& file) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
        return st.st_mode & 0777;
    }
    // A fresh model on the same store and locator, as after a restart.
    void restart() {
        // The new model is built before the assignment destroys the old one.
        m_model = std::make_unique<InventoryModel>(m_locator, m_clock, m_monitors.factory());
        openStore();
    }
};

TEST_F(InventoryModelSources, LinkedDataFolder_IsTakenOnlyWhenItLeadsToAPrivateFolderOfTheUsers) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
        bool opens;
    };
    // What decides is who may write: 0755 opens because others can only read, while 0775 and 01777
    // do not. A folder of another owner is refused even with mode 0700.
    const Case cases[] = {
        {"world-writable sticky folder", 01777, ::geteuid(), false},
        {"the user's group-writable folder", 0775, ::geteuid(), false},
        {"someone else's folder", 0700, 65534, false},
        {"the user's private folder", 0700, ::geteuid(), true},
        {"the user's folder others may only read", 0755, ::geteuid(), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Target and link share one number, which is raised only once both names are made.
        const QString target = path(QStringLiteral("targets/%1").arg(n));
        const QString link = path(QStringLiteral("link-%1").arg(n++));
        makeFolder(target);
        // Set explicitly, so that the umask has no say in the mode under test.
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.mode), 0);
        if (c.owner != ::geteuid() && ::chown(QFile::encodeName(target).constData(), c.owner, c.owner) != 0)
            continue; // only root can give a folder away
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);

        // Each case needs a model of its own, because a model that has its store ignores a second
        // load.
        InventoryModel fresh(m_locator, m_clock, m_monitors.factory());
        fresh.load(link);
        EXPECT_EQ(fresh.store() != nullptr, c.opens) << fresh.storageError().value_or(QString()).toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
        // The wider mask keeps the sticky bit, which modeOf would cut off, so 01777 must come back
        // as 01777.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << "the folder a link leads to is never changed";
        if (!c.opens) {
            EXPECT_TRUE(fresh.storageError().value_or(QString()).startsWith(QStringLiteral("无法使用数据文件夹")));
            // A refusal must come before anything is created in the folder.
            EXPECT_TRUE(QDir(target).isEmpty());
        }
    }
}

TEST_F(InventoryModelSources, DatabaseThatIsALink_IsRefusedAndWhatItLeadsToStaysAsItWas) {
    const QString data = path(QStringLiteral("data"));
    makeFolder(data);
    const QString notes = path(QStringLiteral("notes.txt"));
    writeFile(notes, "my notes");
    ASSERT_EQ(::chmod(QFile::encodeName(notes).constData(), 0644), 0);
    // The data folder itself is acceptable; only the database name inside it leads elsewhere.
    ASSERT_EQ(::symlink(QFile::encodeName(notes).constData(),
                        QFile::encodeName(data + QStringLiteral("/inventory.sqlite")).constData()), 0);

    model().load(data);
    EXPECT_EQ(model().store(), nullptr);
    EXPECT_TRUE(model().storageError().has_value());
    // A new database gets 0600, so an unchanged 0644 shows that no mode was set through the link.
    EXPECT_EQ(modeOf(notes), 0644u);
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("my notes"));
}

TEST_F(InventoryModelSources, FirstStart_CreatesAPrivateStoreInTheDataFolder) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The folder exists before the first load and is then widened to 0755, so load() has something
    // to tighten.
    makeFolder(data + QStringLiteral("/Veldmark"));
    ::chmod(QFile::encodeName(data + QStringLiteral("/Veldmark")).constData(), 0755);

    model().load();
    ASSERT_TRUE(model().store() != nullptr);
    EXPECT_EQ(model().databaseURL(), data + QStringLiteral("/Veldmark/inventory.sqlite"));
    // Unlike the target of a link, a real data folder has its mode changed: 0755 becomes 0700.
    EXPECT_EQ(modeOf(data + QStringLiteral("/Veldmark")), 0700u) << "a wider folder is tightened";
    EXPECT_EQ(modeOf(*model().databaseURL()), 0600u);
    EXPECT_TRUE(model().sources().isEmpty());
    EXPECT_FALSE(model().sourceID().has_value());
    EXPECT_FALSE(model().storageError().has_value());

    InventoryStore* first = model().store();
    model().load(path(QStringLiteral("elsewhere")));
    EXPECT_EQ(model().store(), first) << "a second load does nothing";
    // The second call returns before it even creates the folder it was given.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("elsewhere"))));
}

TEST_F(InventoryModelSources, StoreThatCannotOpen_LeavesTheModelWithoutAStore) {
    writeFile(path(QStringLiteral("data")), "a file where the folder should be");
    model().load(path(QStringLiteral("data")));
    EXPECT_EQ(model().store(), nullptr);
    EXPECT_TRUE(model().storageError().has_value());
    // With no store, adding a folder is refused with false, and a scan request below is ignored.
    EXPECT_FALSE(model().add(path()));
    model().startScan(QUuid::createUuid());
    EXPECT_FALSE(model().isScanning());
}

TEST_F(InventoryModelSources, StartUp_MarksMovedAndMissingFolders) {
    openStore();
    for (const char* name : {"kept", "moved", "gone", "file"}) {
        makeFiles(path(QString::fromLatin1(name)), 1);
        addSource(path(QString::fromLatin1(name)));
    }
    // Copied before the restart, as the ids and their order are needed once this model is gone.
    const QList<InventorySource> before = model().sources();
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("moved")), path(QStringLiteral("moved-away"))));
    // The test bookmark is just the old path, so without this the moved folder would look like a
    // missing one.
    m_locator->moveTo(path(QStringLiteral("moved")), path(QStringLiteral("moved-away")));
    ASSERT_TRUE(QDir(path(QStringLiteral("gone"))).removeRecursively());
    writeFile(path(QStringLiteral("plain.txt")));
    // The folder itself is still on disk; only its bookmark now leads to a plain file.
    m_locator->moveTo(path(QStringLiteral("file")), path(QStringLiteral("plain.txt")));

    restart();
    ASSERT_EQ(model().sources().size(), 4);
    EXPECT_EQ(model().sourceID(), before[0].id);
    EXPECT_FALSE(model().sourceErrors().contains(before[0].id));
    // A moved folder is reported, not followed: the stored path stays until a rescan.
    EXPECT_EQ(model().sourceErrors().value(before[1].id), QStringLiteral("目录位置已改变，请重新扫描。"));
    EXPECT_EQ(model().sources()[1].directory, path(QStringLiteral("moved"))) << "nothing is rewritten";
    EXPECT_TRUE(model().sourceErrors().contains(before[2].id));
    // The missing folder must have an error of its own, not the one that asks for a rescan.
    EXPECT_NE(model().sourceErrors().value(before[2].id), QStringLiteral("目录位置已改变，请重新扫描。"));
    EXPECT_EQ(model().sourceErrors().value(before[3].id),
              FileError(FileError::ReadNoSuchFile, path(QStringLiteral("plain.txt"))).message())
        << "a bookmark that leads to a file reads like a folder that is gone";
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().matches().size(), 1) << "the first source is browsed";
}

TEST_F(InventoryModelSources, AddingAFolderTwice_SelectsTheExistingSource) {
    openStore();
    makeFiles(path(QStringLiteral("src")), 1);
    makeFiles(path(QStringLiteral("other")), 1);
    // On Unix this makes a symbolic link, so the second round reaches the same folder by another
    // path.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("src")), path(QStringLiteral("link"))));
    const QUuid id = addSource(path(QStringLiteral("src")));
    addSource(path(QStringLiteral("other")));

    for (const char* chosen : {"src", "link"}) {
        SCOPED_TRACE(chosen);
        // Text left from the other source, which add() has to clear.
        model().setQuery(QStringLiteral("typed"));
        ASSERT_TRUE(model().add(path(QString::fromLatin1(chosen))));
        EXPECT_EQ(model().sources().size(), 2);
        EXPECT_EQ(model().sourceID(), id);
        EXPECT_TRUE(model().query().isEmpty());
        // Choosing a known folder again also rescans it; this is checked before settle() lets the
        // scan end.
        EXPECT_TRUE(model().isScanning());
        ASSERT_TRUE(settle());
        // Goes back to the other folder, so that the next round again has to switch to the
        // existing source.
        model().setSourceID(model().sources()[1].id);
    }
}

} // namespace
} // namespace veldmark::test
