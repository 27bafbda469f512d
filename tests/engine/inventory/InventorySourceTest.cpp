/*
 * Checks the stored record of an inventoried folder: how it is created, written to and read from
 * JSON, resolved through its bookmark, moved to another path, and how it explains a folder that
 * can't be reached. FakeLocator supplies the platform's answers, and tests change its fields
 * between creating a source and calling it, to act out a disk that was swapped, unmounted or
 * became unreadable. The JSON tests start from minimal() and add, remove or spoil single keys. The
 * last test covers switching document search on and off, which affects the snapshot and the scan
 * checkpoint.
 */
#include "engine/inventory/InventorySource.h"

#include "engine/core/DatabaseError.h"
#include "engine/core/Error.h"
#include "engine/core/Json.h"

#include <QJsonDocument>
#include <cerrno>
#include <gtest/gtest.h>

using namespace veldmark;

namespace {

// Stands in for the platform: answers from fields, counts volume reads, fails on request.
class FakeLocator : public FolderLocator {
public:
    // Bookmarks are these bytes followed by the path, so comparing a bookmark shows both which
    // path it was made for and which value this field had at the time.
    QByteArray bookmarkBytes = QByteArrayLiteral("bookmark-1");
    Resolved resolved{QStringLiteral("/media/disk/Docs"), false};
    // A path that isn't listed yields a default Volume and no error. Failure has to be asked for
    // through failVolume.
    QHash<QString, Volume> volumes;
    bool failVolume = false;
    // No value means that the list can't be obtained, which is different from an empty list, where
    // nothing is mounted.
    std::optional<QList<MountedVolume>> mounted;
    mutable int volumeReads = 0;

    QByteArray makeBookmark(const QString& path) const override { return bookmarkBytes + path.toUtf8(); }
    Resolved resolveBookmark(const QByteArray&) const override { return resolved; }
    Volume volume(const QString& path) const override {
        // Counts before a possible throw, so that a failed read is counted as well. The resolve
        // test expects one read in its failing case.
        ++volumeReads;
        if (failVolume) {
            throw SystemError(EIO, path);
        }
        return volumes.value(path);
    }
    std::optional<QList<MountedVolume>> mountedVolumes() const override { return mounted; }
};

// Holds the three keys that decoding requires. The directory is a file URL with a trailing slash,
// which decodes to the plain path "/home/u/Docs", and the bookmark is Base64 for the bytes
// "bookmark".
QJsonObject minimal() {
    QJsonObject object;
    object.insert(QStringLiteral("id"), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    object.insert(QStringLiteral("directory"), QStringLiteral("file:///home/u/Docs/"));
    object.insert(QStringLiteral("bookmark"), QStringLiteral("Ym9va21hcms="));
    return object;
}

// The words must be given in alphabetical order, because they are compared with the output of
// sortedKeys().
QStringList words(const char* text) {
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QStringList sortedKeys(const QJsonObject& object) {
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// Carries extracted text, so that tests can tell whether a snapshot kept it or dropped it.
FileEntry documentEntry() {
    FileEntry entry;
    entry.url = QStringLiteral("/home/u/Docs/a.txt");
    entry.relativePath = QStringLiteral("a.txt");
    entry.document =
        DocumentText::searchable({DocumentText::Section{QStringLiteral("正文"), std::nullopt, std::nullopt}});
    return entry;
}

} // namespace

TEST(InventorySource, NewRecordHoldsOnlyItsMinimalKeys) {
    struct Case {
        const char* name;
        FolderLocator::Volume volume;
        QStringList keys;
    };
    // A volume detail that couldn't be read leaves its key out entirely and isn't stored as null
    // or empty text. Root and UUID are independent: the second case has a root and no UUID.
    const Case cases[] = {
        {"volume known",
         {QStringLiteral("/media/disk"), QStringLiteral("1234-ABCD")},
         words("bookmark directory id volumeRoot volumeUUID")},
        {"no uuid", {QStringLiteral("/"), std::nullopt}, words("bookmark directory id volumeRoot")},
        {"nothing read", {}, words("bookmark directory id")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLocator locator;
        locator.volumes.insert(QStringLiteral("/media/disk/Docs"), c.volume);
        const InventorySource source = InventorySource::create(QStringLiteral("/media/disk/Docs"), locator);
        const QJsonObject json = toJson(source);
        EXPECT_EQ(sortedKeys(json), c.keys);
        // Reading the record back checks that the path returns without the trailing slash of a
        // URL, and that unknown volume details return as absent.
        const InventorySource back = inventorySourceFromJson(json);
        EXPECT_EQ(back.id, source.id);
        EXPECT_EQ(back.directory, QStringLiteral("/media/disk/Docs"));
        EXPECT_EQ(back.bookmark, locator.makeBookmark(QStringLiteral("/media/disk/Docs")));
        EXPECT_EQ(back.volumeRoot(), c.volume.root);
        EXPECT_EQ(back.volumeUUID(), c.volume.uuid);
    }
}

// An error while reading the volume passes through create() unchanged, so no half-filled source
// comes into being.
TEST(InventorySource, CreateFailsWithThePlatformError) {
    FakeLocator locator;
    locator.failVolume = true;
    EXPECT_THROW(InventorySource::create(QStringLiteral("/x"), locator), SystemError);
}

TEST(InventorySource, DecodingTakesRequiredKeysStrictly) {
    struct Case {
        const char* name;
        QJsonObject object;
        bool decodes;
    };
    // A null for an optional key counts as missing, and an unknown key is ignored. The last check
    // below shows that neither is written out again.
    QJsonObject nullPaused = minimal();
    nullPaused.insert(QStringLiteral("scanPaused"), QJsonValue::Null);
    nullPaused.insert(QStringLiteral("unknown"), 3);
    QJsonObject noBookmark = minimal();
    noBookmark.remove(QStringLiteral("bookmark"));
    QJsonObject noId = minimal();
    noId.remove(QStringLiteral("id"));
    QJsonObject badId = minimal();
    badId.insert(QStringLiteral("id"), QStringLiteral("not-a-uuid"));
    QJsonObject numberDirectory = minimal();
    numberDirectory.insert(QStringLiteral("directory"), 7);
    // A single malformed change makes the whole record fail. It isn't skipped in favour of the
    // rest.
    QJsonObject badChange = minimal();
    badChange.insert(QStringLiteral("changes"), QJsonArray{QJsonObject{{QStringLiteral("start"), 1.0}}});
    QJsonObject wrongPaused = minimal();
    wrongPaused.insert(QStringLiteral("scanPaused"), QStringLiteral("yes"));
    const Case cases[] = {
        {"minimal", minimal(), true},
        {"null scanPaused and an extra key", nullPaused, true},
        {"no bookmark", noBookmark, false},
        {"no id", noId, false},
        {"malformed id", badId, false},
        {"directory not text", numberDirectory, false},
        {"change without summary", badChange, false},
        {"scanPaused not a Boolean", wrongPaused, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.decodes) {
            EXPECT_THROW(inventorySourceFromJson(c.object), DecodingError);
            continue;
        }
        const InventorySource source = inventorySourceFromJson(c.object);
        EXPECT_EQ(source.directory, QStringLiteral("/home/u/Docs"));
        EXPECT_EQ(source.bookmark, QByteArrayLiteral("bookmark"));
        // Optional fields must be absent here, not filled with defaults. For document search the
        // stored form does tell the two apart, as switching it off writes an explicit false.
        EXPECT_FALSE(source.snapshot || source.scannedAt || source.loadedAt || source.changes ||
                     source.checkpoint || source.collections || source.scanPaused || source.volumeRoot() ||
                     source.volumeUUID() || source.documentSearchEnabled());
        EXPECT_FALSE(source.indexesDocumentText());
        EXPECT_EQ(sortedKeys(toJson(source)), words("bookmark directory id"));
    }
}

TEST(InventorySource, FullRecordSurvivesTheStoredForm) {
    QJsonObject object = minimal();
    // The fraction .25 is exact in binary, so the stored number can be compared for equality after
    // the round trip.
    object.insert(QStringLiteral("scannedAt"), 800000000.25);
    object.insert(QStringLiteral("loadedAt"), QJsonObject{{QString(), 1.5}, {QStringLiteral("sub"), 2.5}});
    object.insert(QStringLiteral("changes"),
                  QJsonArray{toJson(InventoryChange{Date{1}, Date{2}, QStringLiteral("新增 a.txt")})});
    // The names are listed out of order on purpose, since a collection decodes into a set.
    object.insert(
        QStringLiteral("collections"),
        QJsonObject{{QStringLiteral("报告"), QJsonArray{QStringLiteral("b.txt"), QStringLiteral("a.txt")}}});
    object.insert(QStringLiteral("scanPaused"), true);
    object.insert(QStringLiteral("volumeRoot"), QStringLiteral("file:///media/disk/"));
    object.insert(QStringLiteral("volumeUUID"), QStringLiteral("1234-ABCD"));
    object.insert(QStringLiteral("documentSearchEnabled"), true);
    object.insert(QStringLiteral("snapshot"), toJson(FileInventory{{documentEntry()}, {}, std::nullopt}));
    ScanProgress progress;
    progress.root = QStringLiteral("/home/u/Docs");
    progress.pending = {QStringLiteral("sub")};
    object.insert(QStringLiteral("checkpoint"), toJson(progress));

    const InventorySource source = inventorySourceFromJson(object);
    // Stops the test here if any of these is missing, because the lines below dereference them.
    ASSERT_TRUE(source.loadedAt && source.changes && source.collections && source.snapshot &&
                source.checkpoint);
    EXPECT_EQ(source.loadedAt->value(QString()), Date{1.5});
    EXPECT_EQ(source.changes->first().summary, QStringLiteral("新增 a.txt"));
    EXPECT_EQ(source.collections->value(QStringLiteral("报告")),
              (QSet<QString>{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    EXPECT_EQ(source.volumeRoot(), QStringLiteral("/media/disk"));
    EXPECT_TRUE(source.indexesDocumentText());
    EXPECT_EQ(source.checkpoint->pending, QStringList{QStringLiteral("sub")});

    const QJsonObject again = toJson(source);
    EXPECT_EQ(sortedKeys(again), sortedKeys(object));
    EXPECT_EQ(again.value(QStringLiteral("loadedAt")), object.value(QStringLiteral("loadedAt")));
    EXPECT_EQ(again.value(QStringLiteral("scannedAt")), object.value(QStringLiteral("scannedAt")));
    // Collections are compared after decoding, not as JSON, because a set has no fixed order in
    // which to write its names.
    EXPECT_EQ(inventorySourceFromJson(again).collections, source.collections);
}

TEST(InventorySource, ResolveChecksTheRecordedVolume) {
    struct Case {
        const char* name;
        std::optional<QString> recordedUUID;
        std::optional<QString> foundUUID;
        bool failVolume;
        std::optional<QString> error; // nullopt: resolves
        int volumeReads;
    };
    const QString other = QStringLiteral("当前目录所在的卷与原授权卷不一致。");
    // The check depends on the recorded UUID alone. In the first case a root is recorded but no
    // UUID, so the volume is never read, and even a locator set to fail does no harm. Once a UUID
    // is recorded, finding a volume without one counts as a mismatch, just like finding a
    // different one.
    const Case cases[] = {
        {"no recorded volume: no check", std::nullopt, QStringLiteral("X"), true, std::nullopt, 0},
        {"same volume", QStringLiteral("U1"), QStringLiteral("U1"), false, std::nullopt, 1},
        {"another volume", QStringLiteral("U1"), QStringLiteral("U2"), false, other, 1},
        {"volume without uuid", QStringLiteral("U1"), std::nullopt, false, other, 1},
        {"volume read fails", QStringLiteral("U1"), std::nullopt, true, SystemError::describe(EIO), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLocator locator;
        locator.resolved.stale = true;
        locator.volumes.insert(QStringLiteral("/origin"), {QStringLiteral("/media/disk"), c.recordedUUID});
        InventorySource source = InventorySource::create(QStringLiteral("/origin"), locator);
        // The volume is looked up at the path the bookmark resolves to, not at the path the source
        // was created with, so the found volume is registered there.
        locator.volumes.insert(locator.resolved.path, {QStringLiteral("/media/disk"), c.foundUUID});
        // Set only after create(), which reads the volume itself and would throw. The counter is
        // cleared for the same reason, so that it covers resolve() alone.
        locator.failVolume = c.failVolume;
        locator.volumeReads = 0;
        try {
            const FolderLocator::Resolved resolved = source.resolve(locator);
            EXPECT_FALSE(c.error);
            EXPECT_EQ(resolved.path, locator.resolved.path);
            // A stale bookmark still resolves, and the flag is handed on to the caller.
            EXPECT_TRUE(resolved.stale);
        } catch (const Error& error) {
            ASSERT_TRUE(c.error);
            // Looks for the text inside the message, which may also hold other details such as the
            // path.
            EXPECT_NE(error.message().indexOf(*c.error), -1) << error.message().toStdString();
            // A mismatch is reported as a DatabaseError, while a failed volume read keeps its own
            // error type.
            EXPECT_EQ(dynamic_cast<const DatabaseError*>(&error) != nullptr, *c.error == other);
        }
        // Stands outside the try block so that the count is checked for both outcomes.
        EXPECT_EQ(locator.volumeReads, c.volumeReads);
    }
}

TEST(InventorySource, UpdateDirectoryRenewsOnlyWhenAsked) {
    FakeLocator locator;
    locator.volumes.insert(QStringLiteral("/old"), {QStringLiteral("/media/a"), QStringLiteral("A")});
    locator.volumes.insert(QStringLiteral("/new"), {QStringLiteral("/media/b"), QStringLiteral("B")});
    InventorySource source = InventorySource::create(QStringLiteral("/old"), locator);
    const QByteArray oldBookmark = source.bookmark;

    // Without renewal only the path changes. The bookmark and volume details still describe
    // "/old", and volume A stays on record.
    source.updateDirectory(QStringLiteral("/new"), false, locator);
    EXPECT_EQ(source.directory, QStringLiteral("/new"));
    EXPECT_EQ(source.bookmark, oldBookmark);
    EXPECT_EQ(source.volumeUUID(), QStringLiteral("A"));

    // The path is the same as before, so renewal depends on the flag and not on whether the
    // directory differs.
    source.updateDirectory(QStringLiteral("/new"), true, locator);
    EXPECT_EQ(source.bookmark, locator.makeBookmark(QStringLiteral("/new")));
    EXPECT_EQ(source.volumeRoot(), QStringLiteral("/media/b"));
    EXPECT_EQ(source.volumeUUID(), QStringLiteral("B"));

    // A failed volume read keeps the new bookmark but leaves the folder as it was.
    locator.bookmarkBytes = QByteArrayLiteral("bookmark-2");
    locator.failVolume = true;
    EXPECT_THROW(source.updateDirectory(QStringLiteral("/third"), true, locator), SystemError);
    EXPECT_EQ(source.bookmark, locator.makeBookmark(QStringLiteral("/third")));
    EXPECT_EQ(source.directory, QStringLiteral("/new"));
    EXPECT_EQ(source.volumeUUID(), QStringLiteral("B"));
}

TEST(InventorySource, AvailabilityMessagePrefersAnUnmountedVolume) {
    using Mounted = QList<FolderLocator::MountedVolume>;
    const QString unmounted = QStringLiteral("原件所在的卷未挂载。");
    // Three of these errors count as a refusal by the system: EACCES, EPERM and a file error for
    // missing read permission. ENOENT does not, and its message is passed on without the prefix.
    const SystemError denied(EACCES, QStringLiteral("/media/disk/Docs"));
    const SystemError notPermitted(EPERM);
    const FileError noRead(FileError::ReadNoPermission, QStringLiteral("/media/disk/Docs"));
    const SystemError missing(ENOENT, QStringLiteral("/media/disk/Docs"));
    struct Case {
        const char* name;
        FolderLocator::Volume recorded;
        std::optional<Mounted> mounted;
        // Points at one of the error objects above, which outlive the table. A pointer keeps the
        // concrete type, which a copy into an Error would lose.
        const Error* error;
        QString expected;
    };
    // A missing volume takes precedence: the first case passes a permission error and still
    // expects the unmounted message. A recorded UUID decides over the root, so another disk at the
    // same mount point counts as unmounted, while the same disk elsewhere counts as mounted.
    // Without a UUID the roots are compared, ignoring a trailing slash. A root of "/" or an
    // unavailable list never leads to the unmounted message.
    const Case cases[] = {
        {"not mounted, by uuid",
         {QStringLiteral("/media/disk"), QStringLiteral("U1")},
         Mounted{{QStringLiteral("/"), QStringLiteral("R")},
                 {QStringLiteral("/media/disk"), QStringLiteral("U2")}},
         &denied,
         unmounted},
        {"empty list", {QStringLiteral("/media/disk"), QStringLiteral("U1")}, Mounted{}, &missing, unmounted},
        {"mounted elsewhere, by uuid",
         {QStringLiteral("/media/disk"), QStringLiteral("U1")},
         Mounted{{QStringLiteral("/run/media/u/X"), QStringLiteral("U1")}},
         &missing,
         missing.message()},
        {"by root without uuid",
         {QStringLiteral("/media/disk/"), std::nullopt},
         Mounted{{QStringLiteral("/media/disk"), std::nullopt}},
         &missing,
         missing.message()},
        {"root without uuid not mounted",
         {QStringLiteral("/media/disk"), std::nullopt},
         Mounted{{QStringLiteral("/media/other"), std::nullopt}},
         &missing,
         unmounted},
        {"list unavailable",
         {QStringLiteral("/media/disk"), QStringLiteral("U1")},
         std::nullopt,
         &missing,
         missing.message()},
        {"start-up volume never consulted",
         {QStringLiteral("/"), QStringLiteral("R")},
         Mounted{},
         &missing,
         missing.message()},
        {"no recorded volume", {}, Mounted{}, &missing, missing.message()},
        {"refused: permission",
         {QStringLiteral("/"), std::nullopt},
         Mounted{},
         &denied,
         QStringLiteral("系统拒绝访问该目录。") + denied.message()},
        {"refused: not permitted",
         {QStringLiteral("/"), std::nullopt},
         Mounted{},
         &notPermitted,
         QStringLiteral("系统拒绝访问该目录。") + notPermitted.message()},
        {"refused: no read permission",
         {QStringLiteral("/"), std::nullopt},
         Mounted{},
         &noRead,
         QStringLiteral("系统拒绝访问该目录。") + noRead.message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLocator locator;
        locator.volumes.insert(QStringLiteral("/media/disk/Docs"), c.recorded);
        const InventorySource source = InventorySource::create(QStringLiteral("/media/disk/Docs"), locator);
        // The mount list is set after the source has recorded its volume, as if the disks had
        // changed since.
        locator.mounted = c.mounted;
        EXPECT_EQ(source.availabilityMessage(*c.error, locator), c.expected);
    }
}

TEST(InventorySource, SwitchingDocumentSearchOffDropsTheText) {
    InventorySource source = inventorySourceFromJson(minimal());
    source.snapshot = FileInventory{{documentEntry()}, {}, QMap<QString, QStringList>{{QString(), {}}}};
    source.checkpoint = ScanProgress{};

    // Switching on discards the checkpoint but leaves text already in the snapshot alone.
    source.setDocumentSearch(true);
    EXPECT_TRUE(source.indexesDocumentText());
    EXPECT_FALSE(source.checkpoint);
    EXPECT_TRUE(source.snapshot->entries().first().document);

    // The first switch cleared the checkpoint, so a new one is needed to show that switching off
    // clears it too.
    source.checkpoint = ScanProgress{};
    source.setDocumentSearch(false);
    EXPECT_FALSE(source.indexesDocumentText());
    EXPECT_EQ(source.documentSearchEnabled(), false);
    EXPECT_FALSE(source.checkpoint);
    // The record itself stays and loses only its text. The map of loaded directories must also
    // survive, even though the snapshot's entries change.
    ASSERT_EQ(source.snapshot->entries().size(), 1);
    EXPECT_FALSE(source.snapshot->entries().first().document);
    EXPECT_TRUE(source.snapshot->loadedDirectories());
    // Off is written as an explicit false, whereas a source that was never switched has no such
    // key.
    EXPECT_EQ(toJson(source).value(QStringLiteral("documentSearchEnabled")), QJsonValue(false));
}
