// File names that are bytes, not UTF-8: scanned, stored, trashed and restored without losing a byte.
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/inventory/FileScanner.h"
#include "engine/inventory/FileTrash.h"
#include "engine/store/InventoryStore.h"
#include "platform/FreedesktopTrash.h"
#include "support/TestSupport.h"

#include <QSet>

#include <filesystem>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veldmark;

namespace {

// Creates a file by its raw bytes; its content names it, so a wrong path reads the wrong file or none.
void writeRaw(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, path.constData(), size_t(path.size())), ssize_t(path.size()));
    ::close(fd);
}

QByteArray readRaw(const QString& path) {
    const int fd = ::open(FileSystem::encode(path).constData(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    QByteArray data(4096, Qt::Uninitialized);
    const ssize_t n = ::read(fd, data.data(), size_t(data.size()));
    ::close(fd);
    return data.left(std::max<ssize_t>(0, n));
}

class NonUtf8Names : public test::TemporaryHome {
protected:
    QByteArray root;
    void SetUp() override {
        TemporaryHome::SetUp();
        root = FileSystem::encode(FileSystem::realPath(path())) + "/src";
        ASSERT_EQ(::mkdir(root.constData(), 0755), 0);
        ASSERT_EQ(::mkdir(root + "/dir-\xFF", 0755), 0);
        for (const QByteArray& name : {QByteArray("bad-\xFF.txt"), QByteArray("bad-\xFE.txt"),
                                      QByteArray("caf\xE9.txt"), QByteArray("dir-\xFF/\xC4\xE3\xBA\xC3.txt")})
            writeRaw(root + '/' + name);
    }
    void TearDown() override {
        // Qt cannot name these files to remove them; the bytes can.
        std::error_code ignored;
        std::filesystem::remove_all(FileSystem::encode(FileSystem::realPath(path())).toStdString(), ignored);
        TemporaryHome::TearDown();
    }
    FileInventory scan() const {
        const QString folder = FileSystem::decode(root);
        FileInventory snapshot = FileScanner::scanLevel(folder, QString(), std::nullopt);
        return FileScanner::scanLevel(folder, FileSystem::decode("dir-\xFF"), snapshot);
    }
};

TEST(FileNameBytes, DecodeAndEncodeKeepEveryByte) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"ascii", "plain.txt"},
        {"utf-8", "\xE6\x8A\xA5\xE5\x91\x8A.pdf"},
        {"latin-1", "caf\xE9.txt"},
        {"gbk", "\xC4\xE3\xBA\xC3.txt"},
        {"truncated sequence", "a\xE6\x8A"},
        {"overlong slash", "\xC0\xAF"},
        {"encoded surrogate", "\xED\xB3\xBF"},
        {"four-byte character", "\xF0\x90\x82\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString decoded = FileSystem::decode(c.bytes);
        EXPECT_EQ(FileSystem::encode(decoded), c.bytes);
        EXPECT_EQ(FileSystem::displayText(decoded).contains(QChar::ReplacementCharacter),
                  QString::fromUtf8(c.bytes).contains(QChar::ReplacementCharacter));
        // The URL of a record reads back to the same name.
        const QString path = QStringLiteral("/data/") + decoded;
        EXPECT_EQ(FileSystem::encode(Json::pathFromFileUrl(Json::fileUrlText(path))), "/data/" + c.bytes);
    }
    EXPECT_EQ(FileSystem::decode("caf\xE9"), QStringLiteral("caf") + QChar(0xDCE9));
    EXPECT_EQ(FileSystem::displayText(FileSystem::decode("caf\xE9")), QStringLiteral("caf\uFFFD"));
    EXPECT_EQ(Json::fileUrlText(FileSystem::decode("/a/caf\xE9 1")), QStringLiteral("file:///a/caf%E9%201"));
}

TEST_F(NonUtf8Names, ScanNamesEveryFileByItsOwnBytes) {
    const FileInventory snapshot = scan();
    ASSERT_TRUE(snapshot.loadedDirectories()->contains(FileSystem::decode("dir-\xFF")));
    EXPECT_TRUE(snapshot.issues.isEmpty());
    ASSERT_EQ(snapshot.entries().size(), 4);
    QSet<QString> ids;
    for (const FileEntry& entry : snapshot.entries()) {
        SCOPED_TRACE(FileSystem::displayText(entry.relativePath).toStdString());
        ids.insert(entry.url);
        EXPECT_EQ(readRaw(entry.url), FileSystem::encode(entry.url));
        EXPECT_EQ(entry.observedAvailability, FileAvailability::local);
        EXPECT_TRUE(entry.filesystemID.has_value());
    }
    EXPECT_EQ(ids.size(), 4);
}

TEST_F(NonUtf8Names, StoreRoundTripKeepsNamesAndFindsThem) {
    const FileInventory snapshot = scan();
    InventorySource source;
    source.id = QUuid::createUuid();
    source.directory = FileSystem::decode(root);
    source.bookmark = QByteArrayLiteral("bookmark");
    source.snapshot = snapshot;
    const QString database = path(QStringLiteral("inventory.sqlite"));
    {
        InventoryStore store(database);
        store.save(source);
    }
    InventoryStore store(database);
    const QList<InventorySource> loaded = store.sources().sources;
    ASSERT_EQ(loaded.size(), 1);
    ASSERT_EQ(loaded.first().snapshot->entries().size(), snapshot.entries().size());
    QSet<QString> stored;
    for (qsizetype i = 0; i < snapshot.entries().size(); ++i) {
        EXPECT_EQ(FileSystem::encode(loaded.first().snapshot->entries().at(i).url),
                  FileSystem::encode(snapshot.entries().at(i).url));
        stored.insert(snapshot.entries().at(i).relativePath);
    }
    EXPECT_EQ(store.matchingPaths(QString(), source.id), stored);
    EXPECT_EQ(store.matchingPaths(QStringLiteral("bad-"), source.id).size(), 2);
}

TEST_F(NonUtf8Names, FileGoesToTheTrashAndComesBackByteExact) {
    const FileInventory snapshot = scan();
    const auto bad = std::find_if(snapshot.entries().cbegin(), snapshot.entries().cend(), [](const FileEntry& e) {
        return FileSystem::encode(e.relativePath) == "dir-\xFF/\xC4\xE3\xBA\xC3.txt";
    });
    ASSERT_NE(bad, snapshot.entries().cend());
    FreedesktopTrash trash;
    const std::optional<QString> destination = FileScanner::moveToTrash(*bad, FileSystem::decode(root), trash);
    ASSERT_TRUE(destination.has_value());
    EXPECT_EQ(readRaw(bad->url), "<missing>");

    // Restore as a file manager does: the .trashinfo's Path, percent-decoded, is where it came from.
    const QByteArray trashFolder = FileSystem::encode(FileSystem::realPath(path())) + "/home/.local/share/Trash";
    const QByteArray info = readRaw(FileSystem::decode(trashFolder + "/info/\xC4\xE3\xBA\xC3.txt.trashinfo"));
    const qsizetype start = info.indexOf("Path=") + 5;
    const QByteArray original = QByteArray::fromPercentEncoding(info.mid(start, info.indexOf('\n', start) - start));
    EXPECT_EQ(original, root + "/dir-\xFF/\xC4\xE3\xBA\xC3.txt");
    ASSERT_EQ(::rename(FileSystem::encode(*destination).constData(), original.constData()), 0);
    EXPECT_EQ(readRaw(bad->url), FileSystem::encode(bad->url));
}

} // namespace
