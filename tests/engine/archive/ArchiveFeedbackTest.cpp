/*
 * Checks the store of accepted and rejected target folders that ArchiveFeedback keeps in one JSON
 * file. Finished batches go in through record, suggestions ranks the folders learned for the same
 * source, origin folder and format, and clear removes one source or the whole file. The tests
 * share no state beyond a file path in a temporary folder. Several compare the stored bytes
 * exactly, so key order, escaping and letter case are part of what is fixed here.
 */
#include "engine/archive/ArchiveFeedback.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veldmark;

namespace {

const QString kS1 = u"11111111-2222-3333-4444-555555555555"_qs;
// Has letters, unlike kS1, so it can show that an identifier read in lower case is written back in
// upper case.
const QString kS2 = u"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"_qs;

class ArchiveFeedbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Neither the file nor its folder exists yet, so a test begins with nothing learned and
        // record has to create both.
        m_file = m_dir.path() + u"/ArchiveLearning/feedback.json"_qs;
    }

    void writeFile(const QByteArray& text) const { test::writeFile(m_file, text); }

    // A file that is missing gives the same empty result as an empty one, so tests that care about
    // the difference ask QFile::exists.
    QByteArray readFile() const {
        QFile f(m_file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_file;
};

} // namespace

TEST_F(ArchiveFeedbackTest, Clear_MissingFileIsNoError) {
    const ArchiveFeedback feedback(m_file);
    EXPECT_NO_THROW(feedback.clear(QUuid::fromString(kS1)));
    // Without a source the call clears the feedback of all sources.
    EXPECT_NO_THROW(feedback.clear(std::nullopt));
    EXPECT_FALSE(QFile::exists(m_file));
}

TEST_F(ArchiveFeedbackTest, Clear_OneSourceKeepsTheOthersAndDeletesAnEmptyFile) {
    // Keys in any order, slashes plain or escaped, unknown keys ignored.
    writeFile("[{\"accepted\":true,\"folder\":\"Reports/2024\",\"format\":\"pdf\",\"origin\":\"Inbox\",\"source\":\"" +
              kS1.toLatin1() +
              "\"},"
              "{\"source\":\"" +
              kS2.toLower().toLatin1() +
              "\",\"origin\":\"Desk\\/Old\",\"format\":\"\",\"folder\":\"\",\"accepted\":false,\"extra\":1},"
              "{\"source\":\"" +
              kS1.toLatin1() + "\",\"origin\":\"\",\"format\":\"txt\",\"folder\":\"Notes\",\"accepted\":false}]");
    const ArchiveFeedback feedback(m_file);

    feedback.clear(QUuid::fromString(kS1));
    // The remaining entry is written anew rather than copied: keys in fixed order, the identifier
    // in upper case, slashes escaped and the unknown key "extra" gone.
    EXPECT_EQ(readFile(), "[{\"source\":\"" + kS2.toLatin1() +
                              "\",\"origin\":\"Desk\\/Old\",\"format\":\"\",\"folder\":\"\",\"accepted\":false}]");

    feedback.clear(QUuid::fromString(kS2));
    EXPECT_FALSE(QFile::exists(m_file)) << "an empty list is never written";
}

TEST_F(ArchiveFeedbackTest, Clear_DamagedFileFailsForOneSourceAndIsDeletedForAll) {
    // One complete entry, from which the damaged texts are made. Standing alone it fails for lack
    // of the array, and with true replaced by 1 it fails because a number is not taken for a
    // boolean.
    const QByteArray valid =
        "{\"source\":\"" + kS1.toLatin1() + "\",\"origin\":\"\",\"format\":\"\",\"folder\":\"\",\"accepted\":true}";
    struct Case {
        const char* name;
        QByteArray text;
    };
    const QList<Case> cases{
        {"broken JSON", "[{\"source\":"},
        {"top level not an array", valid},
        {"missing key", "[{\"source\":\"" + kS1.toLatin1() + "\",\"origin\":\"\",\"format\":\"\",\"folder\":\"\"}]"},
        {"source not a UUID",
         "[{\"source\":\"nope\",\"origin\":\"\",\"format\":\"\",\"folder\":\"\",\"accepted\":true}]"},
        {"wrong type", "[" + QByteArray(valid).replace("true", "1") + "]"},
        {"element not an object", "[" + valid + ",3]"},
    };
    const ArchiveFeedback feedback(m_file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.text);
        // The source asked for appears in none of the texts, yet the call must fail: the whole
        // file is decoded before anything is removed. Rewriting only the readable entries would
        // silently lose the rest.
        EXPECT_THROW(feedback.clear(QUuid::fromString(kS2)), DecodingError);
        EXPECT_EQ(readFile(), c.text);
        // Clearing everything does not depend on decoding, which leaves a way out of a damaged
        // file.
        feedback.clear(std::nullopt);
        EXPECT_FALSE(QFile::exists(m_file));
    }
}

class ArchiveFeedbackHomeTest : public test::TemporaryHome {};

TEST_F(ArchiveFeedbackHomeTest, Standard_LivesUnderTheDataLocation) {
    EXPECT_EQ(ArchiveFeedback::standard().file(),
              path(u"home/.local/share/Veldmark/ArchiveLearning/feedback.json"_qs));
}

namespace {

// Builds a batch from source, destination and state, the parts that the tests of record vary. The
// root is a plain string, and no files are created for it.
ArchiveBatch batchOf(std::initializer_list<std::tuple<const char*, const char*, ArchiveBatch::State>> items) {
    ArchiveBatch batch;
    batch.id = QUuid::createUuid();
    batch.root = u"/root"_qs;
    for (const auto& [source, destination, state] : items) {
        ArchiveBatch::Item item;
        item.source = QString::fromUtf8(source);
        item.destination = QString::fromUtf8(destination);
        item.state = state;
        batch.items << item;
    }
    return batch;
}

FileEntry fileAt(const char* relativePath) {
    FileEntry entry;
    entry.relativePath = QString::fromUtf8(relativePath);
    entry.url = u"/root/"_qs + entry.relativePath;
    return entry;
}

} // namespace

// The context is what two files must share for one to teach about the other. Doubled and trailing
// slashes do not count, a file at the top has an empty folder, and a name without a dot has an
// empty format.
TEST_F(ArchiveFeedbackTest, Context_FolderAndLowerCaseExtension) {
    EXPECT_EQ(ArchiveFeedback::context(u"Inbox/2024/Report.PDF"_qs), (ArchiveFeedback::Context{u"Inbox/2024"_qs, u"pdf"_qs}));
    EXPECT_EQ(ArchiveFeedback::context(u"notes.txt"_qs), (ArchiveFeedback::Context{QString(), u"txt"_qs}));
    EXPECT_EQ(ArchiveFeedback::context(u"/Inbox//README/"_qs), (ArchiveFeedback::Context{u"Inbox"_qs, QString()}));
}

TEST_F(ArchiveFeedbackTest, Suggestions_ScoreAcceptancesAgainstRejectionsOfMatchingContexts) {
    const QUuid s1 = QUuid::fromString(kS1), s2 = QUuid::fromString(kS2);
    const ArchiveFeedback feedback(m_file);
    EXPECT_TRUE(feedback.suggestions(s1, {fileAt("Inbox/Report.PDF")}).isEmpty()); // no file yet

    using State = ArchiveBatch::State;
    // Reports accepted twice, Old accepted and rejected, Misc learned for another folder.
    feedback.record(s1, batchOf({{"Inbox/a.pdf", "Reports/a.pdf", State::moved}, {"Inbox/b.pdf", "Reports/b.pdf", State::moved},
                                 {"Inbox/c.pdf", "Old/c.pdf", State::moved}, {"Desk/d.pdf", "Misc/d.pdf", State::moved},
                                 {"Inbox/e.pdf", "Never/e.pdf", State::failed}}),
                    std::nullopt, false);
    const auto folder = FileSystem::lstat(QFileInfo(m_file).absolutePath());
    ASSERT_TRUE(folder);
    // Record creates the folder with access for its owner only. The mask drops the file type and
    // keeps the permission bits, including the special ones.
    EXPECT_EQ(folder->st_mode & 07777, 0700u);
    // An ignored suggestion is a rejection even though the item has not moved. Old falls to 1 - 1
    // = 0, and the next check shows that a folder at 0 is no longer suggested.
    feedback.record(s1, batchOf({{"Inbox/f.pdf", "Reports/f.pdf", State::ready}}), u"Old"_qs, true);
    // Another source's identical context never counts.
    feedback.record(s2, batchOf({{"Inbox/g.pdf", "Elsewhere/g.pdf", State::moved}}), std::nullopt, false);

    // SCAN.PDF matches what was learned from .pdf files because formats are compared in lower
    // case.
    EXPECT_EQ(feedback.suggestions(s1, {fileAt("Inbox/SCAN.PDF")}), QStringList{u"Reports"_qs});
    EXPECT_TRUE(feedback.suggestions(s1, {}).isEmpty());

    // Equal scores come in text order; a root destination is learned as the empty folder.
    feedback.record(s1, batchOf({{"Desk/h.pdf", "h.pdf", State::moved}, {"Desk/i.pdf", "Misc/i.pdf", State::moved}}),
                    std::nullopt, false);
    // For Desk, Misc now has 2 and the root 1. An empty string in the result is therefore a real
    // suggestion, not a missing one.
    EXPECT_EQ(feedback.suggestions(s1, {fileAt("Desk/x.pdf")}), (QStringList{u"Misc"_qs, QString()}));
    // Two files from different folders bring in both contexts. Misc and Reports tie at 2 and go by
    // text, and the root with 1 comes last.
    EXPECT_EQ(feedback.suggestions(s1, {fileAt("Desk/x.pdf"), fileAt("Inbox/y.pdf")}),
              (QStringList{u"Misc"_qs, u"Reports"_qs, QString()}));
}

TEST_F(ArchiveFeedbackTest, Record_ATakenSuggestionAddsOnlyTheAcceptanceAnotherAddsItsRejectionFirst) {
    const QUuid s1 = QUuid::fromString(kS1);
    const ArchiveFeedback feedback(m_file);
    using State = ArchiveBatch::State;
    // The suggestion equals the folder the file went to, so a single acceptance is stored. The
    // next call suggests Old for the same move and stores its rejection, then the acceptance,
    // which makes three entries in all.
    feedback.record(s1, batchOf({{"Inbox/a.pdf", "Reports/2024/a.pdf", State::moved}}), u"Reports/2024"_qs, false);
    feedback.record(s1, batchOf({{"Inbox/a.pdf", "Reports/2024/a.pdf", State::moved}}), u"Old"_qs, false);
    const QByteArray prefix = "{\"source\":\"" + kS1.toLatin1() + "\",\"origin\":\"Inbox\",\"format\":\"pdf\",";
    EXPECT_EQ(readFile(), "[" + prefix + "\"folder\":\"Reports\\/2024\",\"accepted\":true}," + prefix +
                              "\"folder\":\"Old\",\"accepted\":false}," + prefix +
                              "\"folder\":\"Reports\\/2024\",\"accepted\":true}]");
}

TEST_F(ArchiveFeedbackTest, Suggestions_DamagedFileFailsAndStaysUnchanged) {
    writeFile("[{\"source\":1}]");
    const ArchiveFeedback feedback(m_file);
    EXPECT_THROW(feedback.suggestions(QUuid::fromString(kS1), {fileAt("a.pdf")}), DecodingError);
    // Even a batch without items fails here, because the existing entries are read before anything
    // is added. Writing without reading them would replace the damaged file.
    EXPECT_THROW(feedback.record(QUuid::fromString(kS1), batchOf({}), std::nullopt, false), DecodingError);
    EXPECT_EQ(readFile(), "[{\"source\":1}]");
}

TEST_F(ArchiveFeedbackTest, Record_WhichItemsTeachWhat) {
    using State = ArchiveBatch::State;
    const QUuid s1 = QUuid::fromString(kS1);
    // One item for each state of interest, and one moved item at the top of the folder, whose
    // origin and target folder are both empty. That one reads "|txt||+" in the table below.
    const ArchiveBatch batch = batchOf({{"Inbox/a.pdf", "Reports/a.pdf", State::moved},
                                        {"b.TXT", "b.TXT", State::moved},
                                        {"Inbox/c.pdf", "Reports/c.pdf", State::failed},
                                        {"Inbox/d.md", "Reports/d.md", State::ready},
                                        {"Inbox/e.md", "Reports/e.md", State::reverted}});
    // Each expected entry as "origin|format|folder|+" (accepted) or "…|-" (rejected).
    struct Case {
        const char* name;
        std::optional<QString> suggestion;
        bool ignored;
        QStringList expected;
    };
    // Without the ignored flag only the two moved items count. With it, five items give five
    // rejections of Old, repeated ones included, as entries are not merged. Ignoring when nothing
    // was suggested leaves nothing to reject.
    const QList<Case> cases{
        {"not moved items teach nothing", std::nullopt, false, {u"Inbox|pdf|Reports|+"_qs, u"|txt||+"_qs}},
        {"ignored: one rejection per item whatever its state",
         u"Old"_qs,
         true,
         {u"Inbox|pdf|Old|-"_qs, u"|txt|Old|-"_qs, u"Inbox|pdf|Old|-"_qs, u"Inbox|md|Old|-"_qs,
          u"Inbox|md|Old|-"_qs}},
        {"ignored without a suggestion", std::nullopt, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Record adds to what is stored, so entries from the previous case would otherwise show up
        // in this one.
        QFile::remove(m_file);
        ArchiveFeedback(m_file).record(s1, batch, c.suggestion, c.ignored);
        QStringList stored;
        // When no file was written the document is empty and the loop does not run, which leaves
        // the empty list that the last case expects.
        for (const QJsonValue& value : QJsonDocument::fromJson(readFile()).array()) {
            const ArchiveFeedback::Entry entry = archiveFeedbackEntryFromJson(value.toObject());
            EXPECT_EQ(entry.source, s1);
            stored << QStringList{entry.origin, entry.format, entry.folder,
                                  entry.accepted ? u"+"_qs : u"-"_qs}
                          .join(QLatin1Char('|'));
        }
        EXPECT_EQ(stored, c.expected);
        EXPECT_EQ(QFile::exists(m_file), !c.expected.isEmpty()) << "an empty list is never written";
    }
}
