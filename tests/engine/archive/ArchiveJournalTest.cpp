/*
 * Checks ArchiveJournal from two sides: the rule that tells documents from other scanned entries,
 * and the folder of JSON records that holds the batches. The rule is tested on bare FileEntry
 * values without touching the disk. The folder tests work inside a temporary home, where records
 * get in either through persist or as handmade text, and come back out through batches(). Handmade
 * files matter because they can hold what persist would not write: broken fields, unknown keys,
 * leftovers of cut-off writes. The later tests cover folder permissions, sort order, the shared
 * lock and the clearing of stale temporaries.
 */
#include "engine/archive/ArchiveJournal.h"

#include "engine/core/Json.h"
#include "ArchiveTestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace veldmark;

namespace {

// Fills in just the two path fields; the rest of the entry keeps its defaults, so a verdict can
// come from nothing but the path.
FileEntry entryAt(const QString& relativePath) {
    FileEntry entry;
    entry.url = QStringLiteral("/scan/") + relativePath;
    entry.relativePath = relativePath;
    return entry;
}

} // namespace

// The verdict depends on the whole relative path. "node_modules/pkg/doc.pdf" has a listed
// extension but fails because of its first folder, and "a.pdf/readme" fails because the extension
// must belong to the last component. Extensions are compared after lower-casing, excluded folder
// names exactly: "Report.PDF" passes, "Pods/doc.pdf" fails and "pods/doc.pdf" passes.
TEST(ArchiveJournalDocumentTest, DocumentsAreKnownExtensionsOutsideHiddenAndDependencyFolders) {
    // The two non-ASCII rows pin down Unicode lower-casing: the Kelvin sign U+212A lower-cases to
    // a plain "k", so that name ends in "key", while full-width letters are their own lower case
    // and stay different from "pdf".
    struct Case {
        const char* name;
        QString relativePath;
        bool document;
    } cases[] = {
        {"upper-case extension at the top", QStringLiteral("Report.PDF"), true},
        {"markdown", QStringLiteral("notes/a.markdown"), true},
        {"keynote in a deep folder", QStringLiteral("x/y/z/talk.key"), true},
        {"numbers", QStringLiteral("sheet.Numbers"), true},
        {"extension outside the table", QStringLiteral("photo.jpg"), false},
        {"no extension", QStringLiteral("README"), false},
        {"trailing dot", QStringLiteral("memo."), false},
        {"extension only in a folder name", QStringLiteral("a.pdf/readme"), false},
        {"inside node_modules", QStringLiteral("node_modules/pkg/doc.pdf"), false},
        {"inside vendor at depth", QStringLiteral("app/lib/vendor/doc.pdf"), false},
        {"inside Pods", QStringLiteral("Pods/doc.pdf"), false},
        {"inside target", QStringLiteral("x/target/doc.pdf"), false},
        {"lower-case pods is an ordinary folder", QStringLiteral("pods/doc.pdf"), true},
        {"upper-case Target is an ordinary folder", QStringLiteral("Target/doc.pdf"), true},
        {"a name only beginning like an excluded folder", QStringLiteral("vendor.pdf"), true},
        {"hidden file", QStringLiteral("docs/.draft.md"), false},
        {"hidden folder", QStringLiteral(".cache/doc.pdf"), false},
        {"hidden folder deep down", QStringLiteral("a/b/.git/notes.txt"), false},
        {"dot inside a name is not hidden", QStringLiteral("v1.2/notes.txt"), true},
        {"mixed-case extension", QStringLiteral("a/Plan.DocX"), true},
        {"an extension a listed one begins", QStringLiteral("plan.pdfx"), false},
        {"a listed extension ending a longer one", QStringLiteral("plan.xmd"), false},
        {"a name that is only a dot and an extension", QStringLiteral("docs/.md"), false},
        {"empty components in the path", QStringLiteral("a//b/doc.pdf"), true},
        {"a letter outside ASCII lower-casing into the extension", QStringLiteral("talk.\u212Aey"), true},
        {"a letter outside ASCII keeping its own lower case", QStringLiteral("talk.ｐｄｆ"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArchiveJournal::isDocument(entryAt(c.relativePath)), c.document) << c.relativePath.toStdString();
    }
}

// The list is repeated here by hand, so dropping an extension from the engine's table shows up.
// "doc" at the end proves that listing "docx" does not let its shorter relative in.
TEST(ArchiveJournalDocumentTest, EveryListedExtensionIsADocument) {
    for (const char* extension : {"txt", "md", "markdown", "pdf", "rtf", "docx", "xlsx", "pptx", "pages", "numbers", "key"}) {
        SCOPED_TRACE(extension);
        EXPECT_TRUE(ArchiveJournal::isDocument(entryAt(QStringLiteral("f.") + QString::fromLatin1(extension))));
    }
    EXPECT_FALSE(ArchiveJournal::isDocument(entryAt(QStringLiteral("f.doc"))));
}

// With relativePath left empty the extension is taken from url, and the folder rules do not apply:
// "/scan/.hidden/report.pdf" passes although a hidden folder in a relative path would exclude it.
TEST(ArchiveJournalDocumentTest, EntryWithoutRelativePathIsJudgedByItsExtension) {
    FileEntry entry;
    entry.url = QStringLiteral("/scan/.hidden/report.pdf");
    EXPECT_TRUE(ArchiveJournal::isDocument(entry));
    entry.url = QStringLiteral("/scan/report.zip");
    EXPECT_FALSE(ArchiveJournal::isDocument(entry));
}

// --- the journal folder and its file format ---

namespace {

using test::ScriptedSystem;

class ArchiveJournalFolderTest : public test::TemporaryHome {
protected:
    // Lies three levels below the temporary home, and nothing in this class creates it, so tests
    // can watch the journal make the whole chain.
    QString folder() const { return path(QStringLiteral("data/Veldmark/Archive")); }

    // Builds one item with no optional fields and one with all of them, so a single batch covers
    // both forms in JSON. The id is new on each call, so two calls give two records. The default
    // time ends in .25, which binary floating point holds exactly, and the Chinese names and
    // spaces force percent-encoding in the root.
    static ArchiveBatch sampleBatch(double createdAt = 700000000.25) {
        ArchiveBatch batch;
        batch.id = QUuid::createUuid();
        batch.root = QStringLiteral("/home/me/文档 and more");
        batch.createdAt = Date{createdAt};
        ArchiveBatch::Item plain;
        plain.source = QStringLiteral("a/报告.pdf");
        plain.destination = QStringLiteral("归档/报告.pdf");
        ArchiveBatch::Item full;
        full.source = QStringLiteral("b.txt");
        full.destination = QStringLiteral("归档/b.txt");
        full.selected = false;
        full.state = ArchiveBatch::State::failed;
        full.issue = QStringLiteral("文件已变化或无法核实原件");
        full.identity = ArchiveBatch::Identity{42, 7, QByteArray(32, '\x5a')};
        batch.items = {plain, full};
        return batch;
    }

    // Goes round persist, which makes it possible to store records that have the wrong shape.
    void writeJson(const QString& name, const QJsonObject& object) const {
        test::writeFile(folder() + QLatin1Char('/') + name, QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
};

} // namespace

// Looks at the stored text as well as the batch read back; a mistake shared by writer and reader
// would cancel out in a pure round trip.
TEST_F(ArchiveJournalFolderTest, BatchesRoundTripAndOptionalKeysAreLeftOut) {
    const ArchiveJournal journal(folder());
    const ArchiveBatch batch = sampleBatch();
    journal.persist(batch);

    const QString file = folder() + QLatin1Char('/') + Json::uuidText(batch.id) + QStringLiteral(".json");
    const QJsonObject stored = Json::parseObject(test::contentsOf(file));
    // The root is stored as a file URL with a trailing slash and its UTF-8 bytes percent-encoded,
    // so 文 becomes %E6%96%87. In memory it has no trailing slash, and the equality check below
    // requires the reader to drop it again.
    EXPECT_EQ(stored.value(QStringLiteral("root")).toString(),
              QStringLiteral("file:///home/me/%E6%96%87%E6%A1%A3%20and%20more/"));
    const QJsonObject plain = stored.value(QStringLiteral("items")).toArray().at(0).toObject();
    // Absent optionals leave no key at all, not a null.
    EXPECT_FALSE(plain.contains(QStringLiteral("issue")));
    EXPECT_FALSE(plain.contains(QStringLiteral("identity")));
    // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes make 11 groups, hence
    // 44.
    EXPECT_EQ(stored.value(QStringLiteral("items")).toArray().at(1)[QStringLiteral("identity")]
                  [QStringLiteral("digest")].toString().size(), 44);

    const QList<ArchiveBatch> listed = journal.batches();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first(), batch);
    EXPECT_FALSE(listed.first().items.first().issue);
    EXPECT_FALSE(listed.first().items.first().identity);
}

TEST_F(ArchiveJournalFolderTest, IdentitiesBeyondDoublesAndSignedIntegersRoundTrip) {
    const ArchiveJournal journal(folder());
    ArchiveBatch batch = sampleBatch();
    // A double holds all integers only up to 2^53, so 2^53 + 1 would come back as 2^53 if it
    // passed through one. The next value is the largest signed 64-bit integer, and the last two
    // fit only in unsigned 64 bits.
    const quint64 big[] = {(quint64(1) << 53) + 1, (quint64(1) << 63) - 1, (quint64(1) << 63) + 5,
                           ~quint64(0)};
    for (const quint64 value : big) {
        SCOPED_TRACE(value);
        batch.items[1].identity = ArchiveBatch::Identity{value, value - 1, QByteArray(32, '\x01')};
        // The id stays the same, so this replaces the one record and first() below reads the value
        // just written.
        journal.persist(batch);
        EXPECT_EQ(journal.batches().first().items[1].identity, batch.items[1].identity);
    }
}

TEST_F(ArchiveJournalFolderTest, OneUnreadableFileFailsTheWholeListing) {
    const ArchiveBatch batch = sampleBatch();
    const QJsonObject good = toJson(batch);
    using Edit = std::function<void(QJsonObject&)>;
    // Qt's JSON values are taken out as copies, so an edit has to be put back at each level: item
    // into array, array into object. Without those assignments the record would stay valid and the
    // test would find nothing to reject.
    const auto editItem = [](int index, std::function<void(QJsonObject&)> edit) {
        // Captures by value because the returned function runs later, from the table loop, when
        // the arguments of editItem are gone.
        return [index, edit](QJsonObject& object) {
            QJsonArray items = object[QStringLiteral("items")].toArray();
            QJsonObject item = items[index].toObject();
            edit(item);
            items[index] = item;
            object[QStringLiteral("items")] = items;
        };
    };
    // Adds one more level of take out, edit and put back. Index 1 is fixed because only the second
    // sample item has an identity.
    const auto editIdentity = [&](std::function<void(QJsonObject&)> edit) {
        return editItem(1, [edit](QJsonObject& item) {
            QJsonObject identity = item[QStringLiteral("identity")].toObject();
            edit(identity);
            item[QStringLiteral("identity")] = identity;
        });
    };
    // Each row damages one thing in an otherwise valid record. The last value, 3e19, is a whole
    // number but exceeds the unsigned 64-bit maximum of about 1.84e19.
    struct Case {
        const char* name;
        Edit edit;
    } cases[] = {
        {"missing id", [](QJsonObject& o) { o.remove(QStringLiteral("id")); }},
        {"missing createdAt", [](QJsonObject& o) { o.remove(QStringLiteral("createdAt")); }},
        {"items not an array", [](QJsonObject& o) { o[QStringLiteral("items")] = QStringLiteral("x"); }},
        {"root not a URL", [](QJsonObject& o) { o[QStringLiteral("root")] = QStringLiteral("just words"); }},
        {"item without state", editItem(0, [](QJsonObject& i) { i.remove(QStringLiteral("state")); })},
        {"selected not a boolean", editItem(0, [](QJsonObject& i) { i[QStringLiteral("selected")] = 1; })},
        {"unknown state", editItem(0, [](QJsonObject& i) { i[QStringLiteral("state")] = QStringLiteral("done"); })},
        {"issue not a string", editItem(1, [](QJsonObject& i) { i[QStringLiteral("issue")] = 3; })},
        {"identity without digest", editIdentity([](QJsonObject& i) { i.remove(QStringLiteral("digest")); })},
        {"digest not Base64", editIdentity([](QJsonObject& i) { i[QStringLiteral("digest")] = QStringLiteral("!!"); })},
        {"inode with a fraction", editIdentity([](QJsonObject& i) { i[QStringLiteral("inode")] = 1.5; })},
        {"inode beyond 64 bits", editIdentity([](QJsonObject& i) { i[QStringLiteral("inode")] = 3e19; })},
    };
    const ArchiveJournal journal(folder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        // A valid record lies beside the broken one. A reader that skipped bad files would return
        // this batch, so the exception proves that the listing fails as a whole.
        journal.persist(sampleBatch());
        QJsonObject broken = good;
        c.edit(broken);
        writeJson(QStringLiteral("broken.json"), broken);
        EXPECT_THROW(journal.batches(), DecodingError);
    }
    QDir(folder()).removeRecursively();
    // This one is not even complete JSON; it must end in the same exception type as a record with
    // a wrong field.
    test::writeFile(folder() + QStringLiteral("/cut.json"), "{\"id\":");
    EXPECT_THROW(journal.batches(), DecodingError);
}

TEST_F(ArchiveJournalFolderTest, OnlyLowerCaseJsonFilesAreReadAndUnknownKeysAndEscapedSlashesPass) {
    const ArchiveJournal journal(folder());
    // None of these three would parse as a batch, so reading any of them would throw. The suffix
    // is matched by case, and a name ending in ".json.tmp" does not count as ".json".
    test::writeFile(folder() + QStringLiteral("/notes.txt"), "not a batch");
    test::writeFile(folder() + QStringLiteral("/OLD.JSON"), "not a batch either");
    test::writeFile(folder() + QStringLiteral("/.veldmark-x-A.json.tmp"), "{\"half");
    const QUuid id = QUuid::createUuid();
    // A leading dot does not keep a .json file from being read. The text is written by hand to get
    // "\/" for slashes and the unknown keys "extra" and "later", which must be ignored.
    test::writeFile(folder() + QStringLiteral("/.hidden.name.json"),
                    "{\"id\":\"" + Json::uuidText(id).toUtf8() +
                        "\",\"root\":\"file:\\/\\/\\/scan\\/\",\"createdAt\":1.5,\"extra\":[1],"
                        "\"items\":[{\"source\":\"a\\/b.txt\",\"destination\":\"b.txt\",\"selected\":true,"
                        "\"state\":\"moving\",\"later\":{}}]}");
    const QList<ArchiveBatch> listed = journal.batches();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].id, id);
    EXPECT_EQ(listed[0].root, QStringLiteral("/scan"));
    EXPECT_EQ(listed[0].items[0].source, QStringLiteral("a/b.txt"));
    EXPECT_EQ(listed[0].items[0].state, ArchiveBatch::State::moving);
}

TEST_F(ArchiveJournalFolderTest, MissingFolderIsMadePrivateAndListsEmpty) {
    const ArchiveJournal journal(folder());
    // Listing a missing folder is not an error: it creates the folder and returns nothing.
    EXPECT_TRUE(journal.batches().isEmpty());
    for (const QString& made : {path(QStringLiteral("data")), path(QStringLiteral("data/Veldmark")), folder()}) {
        SCOPED_TRACE(made.toStdString());
        // The mask keeps the permission bits and drops the file type. Parents made on the way must
        // be as private as the folder itself.
        EXPECT_EQ(FileSystem::lstatOrThrow(made).st_mode & 0777, 0700u);
    }
    // A folder that exists is left as it is; the first write into a missing one makes it too.
    const QString open = path(QStringLiteral("open"));
    test::makeFolder(open);
    // Sets the mode outright, so the later check does not depend on the umask.
    ASSERT_EQ(::chmod(FileSystem::encode(open).constData(), 0755), 0);
    ArchiveJournal(open + QStringLiteral("/Renames")).persist(sampleBatch());
    EXPECT_EQ(FileSystem::lstatOrThrow(open).st_mode & 0777, 0755u);
    EXPECT_EQ(FileSystem::lstatOrThrow(open + QStringLiteral("/Renames")).st_mode & 0777, 0700u);
}

TEST_F(ArchiveJournalFolderTest, NewestFirstAndEqualTimesInListingOrder) {
    const ArchiveJournal journal(folder());
    QList<ArchiveBatch> made;
    // Written out of order, with a threefold tie: the result must be 300, the three 200s, then
    // 100.
    for (const double at : {100.0, 300.0, 200.0, 200.0, 200.0}) {
        made.append(sampleBatch(at));
        journal.persist(made.last());
    }
    const QList<ArchiveBatch> listed = journal.batches();
    ASSERT_EQ(listed.size(), 5);
    EXPECT_EQ(listed[0].createdAt.seconds, 300.0);
    EXPECT_EQ(listed[4].createdAt.seconds, 100.0);
    // Ties keep the order in which the folder listing returns their files.
    QStringList order;
    // Unsorted gives the file system's own order, which cannot be known beforehand, so the
    // expected order of the ties is read from the folder. A sort that is not stable could break
    // it.
    for (const QString& name : QDir(folder()).entryList(QDir::Files, QDir::Unsorted)) {
        for (const ArchiveBatch& batch : made) {
            if (batch.createdAt.seconds == 200.0 && name.startsWith(Json::uuidText(batch.id))) {
                // The first 36 characters are the UUID text, without ".json".
                order << name.left(36);
            }
        }
    }
    EXPECT_EQ((QStringList{Json::uuidText(listed[1].id), Json::uuidText(listed[2].id), Json::uuidText(listed[3].id)}),
              order);
}

TEST_F(ArchiveJournalFolderTest, OneFolderOneLockWhateverPathNamesIt) {
    const QString made = path(QStringLiteral("later/Archive"));
    const ArchiveJournal before(made);
    // Taken while the folder does not exist yet. The same mutex must be found later, when the
    // folder is there and is reached through a symbolic link and with a trailing slash.
    const ArchiveJournal::Lock first = before.lock();
    test::makeFolder(made);
    ASSERT_EQ(::symlink(FileSystem::encode(path(QStringLiteral("later"))).constData(),
                        FileSystem::encode(path(QStringLiteral("alias"))).constData()),
              0);
    // Both locks are held on one thread at once, which works only because the mutex is recursive.
    const ArchiveJournal::Lock second = ArchiveJournal(path(QStringLiteral("alias/Archive/"))).lock();
    EXPECT_EQ(first.mutex(), second.mutex());
    EXPECT_NE(ArchiveJournal(folder()).lock().mutex(), first.mutex());
}

TEST_F(ArchiveJournalFolderTest, TemporariesOfCrashedWritesOlderThanTheNewestRecordGoWhenTheFolderIsLocked) {
    const ArchiveJournal journal(folder());
    const ArchiveBatch batch = sampleBatch();
    journal.persist(batch);
    const QString record = folder() + QLatin1Char('/') + Json::uuidText(batch.id) + QStringLiteral(".json");
    // Left by writes that died between creating their temporary and renaming it into place.
    const QString stale = folder() + QStringLiteral("/.veldmark-0B8F6D2E-0000-4000-8000-000000000001.tmp");
    const QString recent = folder() + QStringLiteral("/.veldmark-0B8F6D2E-0000-4000-8000-000000000002.tmp");
    const QString other = folder() + QStringLiteral("/.other.tmp");
    for (const QString& file : {stale, recent, other}) {
        test::writeFile(file, "{\"half");
    }
    const struct stat recordStat = FileSystem::lstatOrThrow(record);
    // utimensat takes access time first and modification time second; both get the same value.
    // Returning void lets the fatal assertion be used inside the lambda.
    const auto setTime = [](const QString& file, time_t seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, FileSystem::encode(file).constData(), times, 0), 0);
    };
    setTime(stale, recordStat.st_mtim.tv_sec - 60);
    // Old enough to go, but without the ".veldmark-" prefix, so it must survive.
    setTime(other, recordStat.st_mtim.tv_sec - 60);
    setTime(recent, recordStat.st_mtim.tv_sec + 60);

    // No separate cleaning call is needed: listing the batches removes the stale temporary. The
    // recent one stays because it is newer than the newest record.
    EXPECT_EQ(journal.batches(), QList<ArchiveBatch>{batch});
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(recent));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(record));
}
