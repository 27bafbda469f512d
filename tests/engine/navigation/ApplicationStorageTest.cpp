#include "engine/navigation/ApplicationStorage.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace veldmark;
using Kind = ApplicationStorage::Kind;

namespace {

QByteArray infoPlist(const QString& identifier) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>%1</string>"
                          "<key>CFBundleName</key><string>Tool</string></dict></plist>\n")
        .arg(identifier.toHtmlEscaped())
        .toUtf8();
}

class ApplicationStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = FileSystem::realPath(m_dir.path());
    }

    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    QString library() const { return path(QStringLiteral("Library")); }

    QString application(const QString& identifier) const {
        const QString bundle = path(QStringLiteral("Tool.app"));
        test::writeFile(bundle + QStringLiteral("/Contents/Info.plist"), infoPlist(identifier));
        return bundle;
    }
    void dataFolder(const QString& kindFolder, const QString& identifier, qint64 bytes = 100) const {
        test::writeFile(library() + QLatin1Char('/') + kindFolder + QLatin1Char('/') + identifier + QStringLiteral("/data.bin"),
                        QByteArray(bytes, 'd'));
    }

    QTemporaryDir m_dir;
    QString m_root;
};

QList<std::pair<Kind, QString>> rows(const QList<ApplicationStorage>& found) {
    QList<std::pair<Kind, QString>> result;
    for (const ApplicationStorage& storage : found) {
        result.append({storage.kind, storage.directory});
    }
    return result;
}

} // namespace

TEST_F(ApplicationStorageTest, Inspect_WithoutLibraryIsEmptyAndWithoutInfoPlistThrows) {
    const QString bundle = path(QStringLiteral("Bare.app"));
    test::makeFolder(bundle);
    EXPECT_TRUE(ApplicationStorage::inspect(bundle, library()).isEmpty());

    dataFolder(QStringLiteral("Caches"), QStringLiteral("com.example.tool"));
    try {
        ApplicationStorage::inspect(bundle, library());
        ADD_FAILURE() << "expected a FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::ReadNoSuchFile);
        EXPECT_EQ(error.path(), bundle + QStringLiteral("/Contents/Info.plist"));
    }
}

TEST_F(ApplicationStorageTest, Identifier_MustBeTwoOrMoreDotSeparatedLabelsOfLettersDigitsAndHyphens) {
    struct Case {
        const char* name;
        QString identifier;
        bool accepted;
    };
    const QList<Case> cases{
        {"three labels", QStringLiteral("com.Example-2.tool"), true},
        {"no dot", QStringLiteral("tool"), false},
        {"two dots in a row", QStringLiteral("com..tool"), false},
        {"final dot", QStringLiteral("com.tool."), false},
        {"underscore", QStringLiteral("com.my_tool"), false},
        {"trailing space", QStringLiteral("com.tool "), false},
        {"final line break", QStringLiteral("com.tool\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::makeFolder(library() + QStringLiteral("/Caches/") + c.identifier);
        const QList<ApplicationStorage> found = ApplicationStorage::inspect(application(c.identifier), library());
        EXPECT_EQ(found.size(), c.accepted ? 1 : 0);
        if (c.accepted && !found.isEmpty()) {
            EXPECT_EQ(found.first().evidence, path(QStringLiteral("Tool.app/Contents/Info.plist")));
        }
    }
}

TEST_F(ApplicationStorageTest, Inspect_ReturnsExistingFoldersInTableOrderAndSkipsFilesAndLinks) {
    const QString id = QStringLiteral("com.example.tool");
    dataFolder(QStringLiteral("Containers"), id);
    dataFolder(QStringLiteral("Application Scripts"), id, 300);
    dataFolder(QStringLiteral("Application Support"), id, 200);
    test::writeFile(library() + QStringLiteral("/Caches/") + id, "not a folder");
    test::writeFile(path(QStringLiteral("elsewhere/") + id + QStringLiteral("/big.bin")), QByteArray(5000, 'e'));

    const QList<ApplicationStorage> found = ApplicationStorage::inspect(application(id), library());
    const QString lib = library() + QLatin1Char('/');
    EXPECT_EQ(rows(found), (QList<std::pair<Kind, QString>>{
                               {Kind::support, lib + QStringLiteral("Application Support/") + id},
                               {Kind::container, lib + QStringLiteral("Containers/") + id},
                               {Kind::container, lib + QStringLiteral("Application Scripts/") + id},
                           }));
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found.at(0).usage.logicalBytes, 200);
    EXPECT_EQ(found.at(2).usage.logicalBytes, 300);

    // A link named like the identifier is never followed to its target.
    ASSERT_TRUE(QDir().rename(lib + QStringLiteral("Containers/") + id, path(QStringLiteral("moved"))));
    ASSERT_EQ(::symlink(FileSystem::encode(path(QStringLiteral("elsewhere/") + id)).constData(),
                        FileSystem::encode(lib + QStringLiteral("Containers/") + id).constData()),
              0);
    EXPECT_EQ(rows(ApplicationStorage::inspect(application(id), library())),
              (QList<std::pair<Kind, QString>>{
                  {Kind::support, lib + QStringLiteral("Application Support/") + id},
                  {Kind::container, lib + QStringLiteral("Application Scripts/") + id},
              }));
}

TEST_F(ApplicationStorageTest, FileLinkedIntoSupportAndCaches_CountsItsBlocksForSupportOnly) {
    const QString id = QStringLiteral("com.example.tool");
    dataFolder(QStringLiteral("Application Support"), id, 6000);
    test::makeFolder(library() + QStringLiteral("/Caches/") + id);
    ASSERT_EQ(::link(FileSystem::encode(library() + QStringLiteral("/Application Support/") + id + QStringLiteral("/data.bin")).constData(),
                     FileSystem::encode(library() + QStringLiteral("/Caches/") + id + QStringLiteral("/data.bin")).constData()),
              0);
    const QList<ApplicationStorage> found = ApplicationStorage::inspect(application(id), library());
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found.at(0).kind, Kind::support);
    EXPECT_GT(found.at(0).usage.allocatedBytes, 0);
    EXPECT_EQ(found.at(1).kind, Kind::cache);
    EXPECT_EQ(found.at(1).usage.allocatedBytes, 0);
    EXPECT_EQ(found.at(1).usage.logicalBytes, 6000);
    EXPECT_EQ(found.at(1).usage.sharedFileCount, 1);
}

TEST_F(ApplicationStorageTest, InfoPlistThatIsAPipe_IsRefusedWithoutWaitingForAWriter) {
    dataFolder(QStringLiteral("Caches"), QStringLiteral("com.example.tool"));
    const QString bundle = path(QStringLiteral("Piped.app"));
    test::makeFolder(bundle + QStringLiteral("/Contents"));
    ASSERT_EQ(::mkfifo(FileSystem::encode(bundle + QStringLiteral("/Contents/Info.plist")).constData(), 0644), 0);
    try {
        ApplicationStorage::inspect(bundle, library());
        ADD_FAILURE() << "expected a FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::ReadUnknown);
    }
}

TEST_F(ApplicationStorageTest, MalformedInfoPlist_Throws) {
    dataFolder(QStringLiteral("Caches"), QStringLiteral("com.example.tool"));
    const QString bundle = path(QStringLiteral("Broken.app"));
    test::writeFile(bundle + QStringLiteral("/Contents/Info.plist"), "<plist><dict><key>CFBundle");
    EXPECT_THROW(ApplicationStorage::inspect(bundle, library()), FileError);
}

TEST_F(ApplicationStorageTest, UserPlaces_FollowTheBaseDirectoryVariablesWhenAbsolute) {
    const QString home = QStringLiteral("/home/u");
    struct Case {
        const char* name;
        QList<std::pair<QString, QString>> variables;
        QString data;
        QString cache;
    };
    const QList<Case> cases{
        {"unset", {}, home + QStringLiteral("/.local/share"), home + QStringLiteral("/.cache")},
        {"absolute",
         {{QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/data")}, {QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("/c")}},
         QStringLiteral("/data"),
         QStringLiteral("/c")},
        {"relative is ignored",
         {{QStringLiteral("XDG_DATA_HOME"), QStringLiteral("data")}, {QStringLiteral("XDG_CACHE_HOME"), QString()}},
         home + QStringLiteral("/.local/share"),
         home + QStringLiteral("/.cache")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment;
        for (const auto& [name, value] : c.variables) {
            environment.insert(name, value);
        }
        EXPECT_EQ(ApplicationStorage::userPlaces(home, environment),
                  (QList<ApplicationStorage::Place>{{c.data, Kind::support},
                                                    {c.cache, Kind::cache},
                                                    {home + QStringLiteral("/.var/app"), Kind::container}}));
    }
}

TEST_F(ApplicationStorageTest, DesktopEntry_NamesItsFoldersInTheUserPlaces) {
    const QString home = path(QStringLiteral("home"));
    const QList<ApplicationStorage::Place> places = ApplicationStorage::userPlaces(home, QProcessEnvironment());
    const QString entry = path(QStringLiteral("apps/org.example.Viewer.desktop"));

    // No place exists: nothing is read, so even a missing entry gives an empty list.
    EXPECT_TRUE(ApplicationStorage::inspect(entry, places).isEmpty());

    test::writeFile(home + QStringLiteral("/.var/app/org.example.Viewer/data/state.bin"), QByteArray(900, 's'));
    test::makeFolder(home + QStringLiteral("/.cache"));
    test::writeFile(entry, "# comment\n\n[Desktop Entry]\nName=Viewer\nExec=viewer\n");
    const QList<ApplicationStorage> found = ApplicationStorage::inspect(entry, places);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().kind, Kind::container);
    EXPECT_EQ(found.first().directory, home + QStringLiteral("/.var/app/org.example.Viewer"));
    EXPECT_EQ(found.first().evidence, entry);
    EXPECT_EQ(found.first().usage.logicalBytes, 900);

    test::writeFile(entry, "Name=Viewer\n");
    EXPECT_THROW(ApplicationStorage::inspect(entry, places), FileError);
}

TEST_F(ApplicationStorageTest, DesktopEntry_IsNamedByItsDesktopFileId) {
    const QString home = path(QStringLiteral("home"));
    const QList<ApplicationStorage::Place> places = ApplicationStorage::userPlaces(home, QProcessEnvironment());
    test::makeFolder(home + QStringLiteral("/.var/app/org.kde.kate"));
    const QString entry = path(QStringLiteral("share/applications/org.kde/kate.desktop"));
    const QByteArray text = "[Desktop Entry]\nType=Application\nName=Kate\n";
    test::writeFile(entry, text);
    // The entry below "applications/org.kde" has the ID "org.kde-kate", which names no folder here.
    EXPECT_TRUE(ApplicationStorage::inspect(entry, places).isEmpty());
    test::makeFolder(home + QStringLiteral("/.var/app/org.kde-kate"));
    ASSERT_EQ(ApplicationStorage::inspect(entry, places).size(), 1);

}

TEST_F(ApplicationStorageTest, IdentifierFilesOverOneMebibyte_AreRefusedBeforeTheyAreParsed) {
    dataFolder(QStringLiteral("Caches"), QStringLiteral("com.example.tool"));
    const QString home = path(QStringLiteral("home"));
    test::makeFolder(home + QStringLiteral("/.cache"));
    const QList<ApplicationStorage::Place> userPlaces = ApplicationStorage::userPlaces(home, QProcessEnvironment());
    const qint64 limit = 1 << 20;
    const QByteArray plist = infoPlist(QStringLiteral("com.example.tool"));
    const QByteArray entry = "[Desktop Entry]\nName=Viewer\n";
    struct Case {
        const char* name;
        QString file;
        QByteArray data;
        qint64 sparseSize; // a hole up to this size after the data; 0 for none
        bool refused;
    };
    const QString bundle = path(QStringLiteral("Big.app"));
    const QString plistPath = bundle + QStringLiteral("/Contents/Info.plist");
    const QString entryPath = path(QStringLiteral("apps/org.example.Viewer.desktop"));
    const QList<Case> cases{
        {"property list of exactly the limit", plistPath, plist + QByteArray(limit - plist.size(), '\n'), 0, false},
        {"property list one byte over", plistPath, plist + QByteArray(limit + 1 - plist.size(), '\n'), 0, true},
        {"sparse property list of 64 MiB", plistPath, plist, 64 << 20, true},
        {"desktop entry of exactly the limit", entryPath, entry + QByteArray(limit - entry.size(), '\n'), 0, false},
        {"desktop entry of line feeds one byte over", entryPath, QByteArray(limit + 1, '\n'), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(c.file, c.data);
        if (c.sparseSize > 0) {
            ASSERT_EQ(::truncate(FileSystem::encode(c.file).constData(), c.sparseSize), 0);
        }
        const auto inspect = [&] {
            return c.file == plistPath ? ApplicationStorage::inspect(bundle, library())
                                       : ApplicationStorage::inspect(entryPath, userPlaces);
        };
        if (!c.refused) {
            EXPECT_NO_THROW(inspect());
            continue;
        }
        try {
            inspect();
            ADD_FAILURE() << "expected a FileError";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), FileError::ReadTooLarge);
            EXPECT_EQ(error.path(), c.file);
            EXPECT_EQ(error.message(), QStringLiteral("未能打开文件“%1”，因为它太大了。").arg(QFileInfo(c.file).fileName()));
        }
    }
}

TEST_F(ApplicationStorageTest, PlaceThatIsALink_GivesNoCandidates) {
    const QString id = QStringLiteral("com.example.tool");
    dataFolder(QStringLiteral("Application Support"), id, 200);
    test::writeFile(path(QStringLiteral("outside/") + id + QStringLiteral("/big.bin")), QByteArray(5000, 'e'));
    ASSERT_EQ(::symlink(FileSystem::encode(path(QStringLiteral("outside"))).constData(),
                        FileSystem::encode(library() + QStringLiteral("/Caches")).constData()),
              0);
    EXPECT_EQ(rows(ApplicationStorage::inspect(application(id), library())),
              (QList<std::pair<Kind, QString>>{
                  {Kind::support, library() + QStringLiteral("/Application Support/") + id},
              }));

    // A place reached through a linked parent still counts: only the place's own last component is checked.
    const QString entry = path(QStringLiteral("apps/") + id + QStringLiteral(".desktop"));
    test::writeFile(entry, "[Desktop Entry]\nName=Tool\n");
    test::writeFile(path(QStringLiteral("real-home/.var/app/") + id + QStringLiteral("/state.bin")), QByteArray(900, 's'));
    ASSERT_EQ(::symlink(FileSystem::encode(path(QStringLiteral("real-home"))).constData(),
                        FileSystem::encode(path(QStringLiteral("home"))).constData()),
              0);
    ASSERT_EQ(::symlink(FileSystem::encode(path(QStringLiteral("outside"))).constData(),
                        FileSystem::encode(path(QStringLiteral("real-home/.cache"))).constData()),
              0);
    const QList<ApplicationStorage> found =
        ApplicationStorage::inspect(entry, ApplicationStorage::userPlaces(path(QStringLiteral("home")), QProcessEnvironment()));
    EXPECT_EQ(rows(found), (QList<std::pair<Kind, QString>>{
                               {Kind::container, path(QStringLiteral("home/.var/app/")) + id},
                           }));
}

namespace {

QByteArray bigEndian(quint64 value, int width) {
    QByteArray bytes;
    for (int i = width - 1; i >= 0; --i) {
        bytes.append(char((value >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// One object of a binary property list: `kind` is the marker's high nibble; references are four bytes.
QByteArray binaryObject(quint8 kind, quint64 count, const QByteArray& body) {
    QByteArray object;
    if (count < 15) {
        object.append(char((kind << 4) | count));
    } else {
        object.append(char((kind << 4) | 0x0F));
        object.append(char(0x12));
        object.append(bigEndian(count, 4));
    }
    return object + body;
}
QByteArray ascii(const QByteArray& text) { return binaryObject(0x5, quint64(text.size()), text); }
QByteArray references(quint8 kind, const QList<quint64>& objects, quint64 count) {
    QByteArray body;
    for (quint64 object : objects) {
        body.append(bigEndian(object, 4));
    }
    return binaryObject(kind, count, body);
}

// A binary property list of `objects`, the first on top.
QByteArray binaryPlist(const QList<QByteArray>& objects) {
    QByteArray out = "bplist00";
    QList<quint64> offsets;
    for (const QByteArray& object : objects) {
        offsets.append(quint64(out.size()));
        out.append(object);
    }
    const quint64 table = quint64(out.size());
    for (quint64 offset : offsets) {
        out.append(bigEndian(offset, 4));
    }
    out.append(QByteArray(6, '\0'));
    out.append(char(4));
    out.append(char(4));
    out.append(bigEndian(quint64(objects.size()), 8));
    out.append(bigEndian(0, 8));
    out.append(bigEndian(table, 8));
    return out;
}

// { CFBundleIdentifier: id, Deep: objects 4… }, with `deep` the objects from 4 on.
QByteArray binaryInfoPlist(const QList<QByteArray>& deep) {
    QList<QByteArray> objects{references(0xD, {1, 3, 2, 4}, 2), ascii("CFBundleIdentifier"), ascii("com.example.tool"),
                              ascii("Deep")};
    return binaryPlist(objects + deep);
}

// A chain of `count` arrays from object 4, each holding the next, the last empty.
QList<QByteArray> arrayChain(int count) {
    QList<QByteArray> chain;
    for (int i = 0; i < count; ++i) {
        chain.append(i + 1 < count ? references(0xA, {quint64(4 + i + 1)}, 1) : references(0xA, {}, 0));
    }
    return chain;
}

QByteArray xmlInfoPlist(int arrays) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>com.example.tool</string><key>Deep</key>" +
           QByteArray("<array>").repeated(arrays) + QByteArray("</array>").repeated(arrays) + "</dict></plist>\n";
}

} // namespace

TEST_F(ApplicationStorageTest, PropertyListsNestedPastTheBound_AreRefusedBeforeLibplistSeesThem) {
    dataFolder(QStringLiteral("Caches"), QStringLiteral("com.example.tool"));
    // Forty arrays, each holding the next one twice: a few hundred bytes that expand to 2^40 objects.
    QList<QByteArray> doubling;
    for (int i = 0; i < 40; ++i) {
        doubling.append(references(0xA, {quint64(5 + i), quint64(5 + i)}, 2));
    }
    doubling.append(ascii("leaf"));
    struct Case {
        const char* name;
        QByteArray data;
        bool refused;
    };
    // 256 levels: the XML form counts <plist> and <dict>, the binary one the dictionary.
    const QList<Case> cases{
        {"XML of 256 levels", xmlInfoPlist(254), false},
        {"XML of 257 levels", xmlInfoPlist(255), true},
        {"XML 100,000 levels deep", xmlInfoPlist(100000).left(1 << 20), true},
        {"binary of 256 levels", binaryInfoPlist(arrayChain(255)), false},
        {"binary of 257 levels", binaryInfoPlist(arrayChain(256)), true},
        {"binary 100,000 levels deep", binaryInfoPlist(arrayChain(100000)), true},
        {"binary that doubles forty times", binaryInfoPlist(doubling), true},
        {"binary that holds itself", binaryInfoPlist({references(0xA, {4}, 1)}), true},
        {"binary whose reference points past its objects", binaryInfoPlist({references(0xA, {99}, 1)}), true},
    };
    const QString bundle = path(QStringLiteral("Deep.app"));
    const QString plistPath = bundle + QStringLiteral("/Contents/Info.plist");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(plistPath, c.data);
        try {
            const QList<ApplicationStorage> found = ApplicationStorage::inspect(bundle, library());
            EXPECT_FALSE(c.refused);
            EXPECT_EQ(found.size(), 1);
        } catch (const FileError& error) {
            EXPECT_TRUE(c.refused) << error.message().toStdString();
            EXPECT_EQ(error.code(), FileError::ReadCorruptFile);
            EXPECT_EQ(error.path(), plistPath);
        }
    }
}
