/*
 * Exercises the pure steps of AI file classification with no network: file entries become numbered
 * candidates, a batch of evidence becomes a JSON message, and a model's answer is decoded against
 * the batch it was asked about. The builders in the anonymous namespace supply entries, documents
 * and evidence, so each test states just the values it cares about. Most tests walk a table of
 * cases, and SCOPED_TRACE puts the row's name into a failure report. Limits are probed from both
 * sides, with the longest accepted value and one character more.
 */
#include "engine/ai/AIFileClassification.h"

#include "support/TestSupport.h"
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

using namespace veldmark;
using Failure = AIFileClassification::Failure;

namespace {

// Size, times and filesystem id keep their defaults; a test that compares those fields sets them
// itself.
FileEntry file(const QString& relativePath, std::optional<DocumentText> document = std::nullopt) {
    FileEntry entry;
    entry.url = QStringLiteral("/r/") + relativePath;
    entry.relativePath = relativePath;
    entry.document = std::move(document);
    return entry;
}

// Each text becomes a section of its own, in the given order. The order matters to the excerpt
// test, where the text of the second section must not show up.
DocumentText sections(const QStringList& texts) {
    QList<DocumentText::Section> list;
    for (const QString& text : texts) {
        list.append(DocumentText::Section{text, std::nullopt, std::nullopt});
    }
    return DocumentText::searchable(list);
}

// The id is also written into the name, so id 2 gives "f2.txt" and a mixed-up pairing of number
// and file would be visible. The excerpt stays absent.
QList<AIFileClassification::Evidence> batchOf(std::initializer_list<qint64> ids) {
    QList<AIFileClassification::Evidence> batch;
    for (qint64 id : ids) {
        batch.append(AIFileClassification::Evidence{id, QStringLiteral("f%1.txt").arg(id), QStringLiteral("txt"), {}});
    }
    return batch;
}

} // namespace

TEST(AIFileClassificationTest, SameFile_ComparesIdentityFieldsOnly) {
    // Every optional field used below gets a value here, so a case can both alter it and remove
    // it.
    FileEntry base;
    base.url = u"/r/a/report.pdf"_qs;
    base.relativePath = u"a/report.pdf"_qs;
    base.size = 100;
    base.modifiedAt = Date{10};
    base.filesystemID = u"vol:42"_qs;
    base.changedAt = Date{11};
    base.allocatedSize = 4096;
    base.typeDescription = u"PDF 文稿"_qs;
    base.observedAvailability = FileAvailability::local;

    struct Case {
        const char* name;
        std::function<void(FileEntry&)> change;
        bool same;
    };
    const QList<Case> cases{
        {"identical", [](FileEntry&) {}, true},
        {"relative path", [](FileEntry& e) { e.relativePath = u"b/report.pdf"_qs; }, false},
        {"url", [](FileEntry& e) { e.url = u"/s/a/report.pdf"_qs; }, false},
        {"size", [](FileEntry& e) { e.size = 101; }, false},
        {"size missing", [](FileEntry& e) { e.size.reset(); }, false},
        {"modification time", [](FileEntry& e) { e.modifiedAt = Date{12}; }, false},
        {"filesystem id missing", [](FileEntry& e) { e.filesystemID.reset(); }, false},
        {"change time", [](FileEntry& e) { e.changedAt = Date{13}; }, false},
        {"allocated size, type and availability are not compared",
         [](FileEntry& e) {
             // Three fields change together and the entries must still match, so comparing any one
             // of them would fail this row.
             e.allocatedSize = 8192;
             e.typeDescription.reset();
             e.observedAvailability = FileAvailability::unavailable;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row keeps one row's change from leaking into the next.
        FileEntry other = base;
        c.change(other);
        EXPECT_EQ(AIFileClassification::sameFile(base, other), c.same);
        // The comparison has to be symmetric, which matters when one side lacks a value that the
        // other has.
        EXPECT_EQ(AIFileClassification::sameFile(other, base), c.same);
    }
    FileEntry bare;
    bare.url = base.url;
    bare.relativePath = base.relativePath;
    EXPECT_TRUE(AIFileClassification::sameFile(bare, bare)) << "absent values equal absent values";
}

TEST(AIFileClassificationTest, Candidates_SkipSensitivePathsWithoutANumber) {
    // The key file stands in the middle on purpose: if skipped files used up a number, README
    // would get 3 instead of 2.
    const QList<FileEntry> entries{file(u"a.PDF"_qs, sections({u"正文"_qs})), file(u"keys/server.key"_qs),
                                   file(u"docs/README"_qs)};
    const QList<AIFileClassification::Candidate> found = AIFileClassification::candidates(entries, false);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].id(), 1);
    EXPECT_EQ(found[0].evidence.name, u"a.PDF"_qs);
    // The type is the extension in lower case and without its dot, while the name above keeps its
    // capitals.
    EXPECT_EQ(found[0].evidence.type, u"pdf"_qs);
    EXPECT_EQ(found[0].evidence.excerpt, std::nullopt) << "no excerpt unless asked for";
    EXPECT_EQ(found[1].id(), 2);
    EXPECT_EQ(found[1].file.relativePath, u"docs/README"_qs);
    // A name without an extension yields an empty type, not a missing candidate.
    EXPECT_EQ(found[1].evidence.type, QString());
}

TEST(AIFileClassificationTest, Candidates_ExcerptIsTheFirstSectionCutThenFolded) {
    // 239 letters plus this pair are 240 characters but 241 code units, so a cut counted in code
    // units would tear the accent off its letter.
    const QString accent = QStringLiteral("e\u0301"); // one character of two code units
    struct Case {
        const char* name;
        std::optional<DocumentText> document;
        std::optional<QString> excerpt;
    };
    // The second row fixes the order of the two steps. 200 letters and 40 spaces fill the 240
    // characters, so the b's are cut and the spaces then trimmed away; folding first would have
    // left room for 39 of them. The white-space row shows that an empty first section does not
    // fall back to the second.
    const QList<Case> cases{
        {"white space folded", sections({u"\nfirst\n\nsecond\tthird "_qs, u"later"_qs}), u"first second third"_qs},
        {"cut to 240 before folding",
         sections({QString(200, u'a') + QString(40, u' ') + QString(60, u'b')}), QString(200, u'a')},
        {"characters, not code units", sections({QString(239, u'a') + accent + u"zzz"_qs}),
         QString(239, u'a') + accent},
        {"only white space", sections({u" \n\t "_qs, u"later"_qs}), std::nullopt},
        {"no sections", sections({}), std::nullopt},
        {"unavailable", DocumentText::unavailable(u"无法读取"_qs), std::nullopt},
        {"no document", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = AIFileClassification::candidates({file(u"a.txt"_qs, c.document)}, true);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].evidence.excerpt, c.excerpt);
    }
}

TEST(AIFileClassificationTest, Input_IsCompactJsonWithoutAbsentExcerpts) {
    // One entry without an excerpt and one with it let the same message show both forms.
    QList<AIFileClassification::Evidence> batch = batchOf({1, 2});
    batch[1].excerpt = u"合同 正文"_qs;
    const QString text = AIFileClassification::input(batch, {u"合同"_qs, u" 旅行 "_qs});
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    // An absent excerpt has to be left out as a key, not written as a null value. No name or text
    // in this batch contains the word itself.
    EXPECT_FALSE(text.contains(u"null"_qs));
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    // QJsonObject returns its keys sorted, so this checks which keys exist and not the order in
    // which they were written.
    EXPECT_EQ(message.keys(), (QStringList{u"existingCategories"_qs, u"files"_qs}));
    // Existing categories go out as given; the spaces around the second one are not trimmed.
    EXPECT_EQ(message[u"existingCategories"_qs].toArray(), QJsonArray({u"合同"_qs, u" 旅行 "_qs}));
    const QJsonArray files = message[u"files"_qs].toArray();
    ASSERT_EQ(files.size(), 2);
    // Comparing the whole object also proves that no excerpt key is present.
    EXPECT_EQ(files[0].toObject(), (QJsonObject{{u"id"_qs, 1}, {u"name"_qs, u"f1.txt"_qs}, {u"type"_qs, u"txt"_qs}}));
    EXPECT_EQ(files[1].toObject()[u"excerpt"_qs].toString(), u"合同 正文"_qs);
}

TEST(AIFileClassificationTest, Decode_RefusesTheWholeBatchOnAnyFault) {
    // All three values are inserted as raw JSON, so a row can pass a quoted id, a fraction or a
    // bare null. Text therefore has to bring its own quotes.
    const auto item = [](const char* id, const QString& category, const QString& reason) {
        return QStringLiteral("{\"id\":%1,\"category\":%2,\"reason\":%3}")
            .arg(QString::fromUtf8(id), category, reason);
    };
    const auto answer = [](const QStringList& items) {
        return QStringLiteral("{\"items\":[") + items.join(QLatin1Char(',')) + QStringLiteral("]}");
    };
    const QString ok = u"\"合同\""_qs;
    const QString why = u"\"名称包含合同\""_qs;
    struct Case {
        const char* name;
        QString answer;
        Failure::Kind kind;
    };
    // Every row is answered for files 1 and 2. A wrong shape or type gives invalidJSON, a set of
    // numbers other than exactly 1 and 2 gives invalidFiles, and an unusable category or reason
    // gives invalidSuggestion. One bad item is enough, even when the other is good.
    const QList<Case> cases{
        {"not JSON", u"分类如下"_qs, Failure::Kind::invalidJSON},
        {"an array", u"[]"_qs, Failure::Kind::invalidJSON},
        {"no items", u"{\"files\":[]}"_qs, Failure::Kind::invalidJSON},
        {"an item that is no object", answer({u"1"_qs, item("2", ok, why)}), Failure::Kind::invalidJSON},
        {"id as text", answer({item("\"1\"", ok, why), item("2", ok, why)}), Failure::Kind::invalidJSON},
        {"fractional id", answer({item("1.5", ok, why), item("2", ok, why)}), Failure::Kind::invalidJSON},
        {"reason null", answer({item("1", ok, u"null"_qs), item("2", ok, why)}), Failure::Kind::invalidJSON},
        {"category missing", answer({u"{\"id\":1,\"reason\":\"x\"}"_qs, item("2", ok, why)}),
         Failure::Kind::invalidJSON},
        {"no items for two files", answer({}), Failure::Kind::invalidFiles},
        {"a number twice", answer({item("1", ok, why), item("1", ok, why)}), Failure::Kind::invalidFiles},
        {"a foreign number", answer({item("1", ok, why), item("3", ok, why)}), Failure::Kind::invalidFiles},
        {"one file too many", answer({item("1", ok, why), item("2", ok, why), item("2", ok, why)}),
         Failure::Kind::invalidFiles},
        {"category with a slash", answer({item("1", u"\"a/b\""_qs, why), item("2", ok, why)}),
         Failure::Kind::invalidSuggestion},
        {"category ..", answer({item("1", u"\"..\""_qs, why), item("2", ok, why)}), Failure::Kind::invalidSuggestion},
        {"category of 41 characters",
         answer({item("1", QLatin1Char('"') + QString(41, u'类') + QLatin1Char('"'), why), item("2", ok, why)}),
         Failure::Kind::invalidSuggestion},
        {"reason only spaces", answer({item("1", ok, u"\"  \\n \""_qs), item("2", ok, why)}),
         Failure::Kind::invalidSuggestion},
        {"reason of 121 characters",
         answer({item("1", ok, QLatin1Char('"') + QString(121, u'因') + QLatin1Char('"')), item("2", ok, why)}),
         Failure::Kind::invalidSuggestion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            AIFileClassification::decode(c.answer, batchOf({1, 2}));
            // Reached when decode returns normally. The failure is not fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), c.kind);
        }
    }
    EXPECT_THROW_MESSAGE(AIFileClassification::decode(u"x"_qs, batchOf({1})), Failure, "分类结果无法读取，请重试此批");
    EXPECT_THROW_MESSAGE(AIFileClassification::decode(answer({}), batchOf({1})), Failure, "文件编号与本批不一致");
}

TEST(AIFileClassificationTest, Decode_OrdersByNumberAndTrims) {
    // Items arrive as 3, 1, 2 and must come back as 1, 2, 3. The extra keys "note" and
    // "confidence" must not cause a refusal, and the reason of 120 characters is the accepted
    // neighbour of the refused 121.
    const QString text = u"{\"note\":\"extra\",\"items\":["
                         "{\"id\":3,\"category\":\" 旅行 \",\"reason\":\"行程单\\n\"},"
                         "{\"id\":1,\"category\":\"合同\",\"reason\":\"名称包含合同\",\"confidence\":0.9},"
                         "{\"id\":2,\"category\":\"待确认\",\"reason\":\""_qs +
                         QString(120, u'因') + u"\"}]}"_qs;
    const QList<AIFileClassification::Suggestion> suggestions = AIFileClassification::decode(text, batchOf({1, 2, 3}));
    ASSERT_EQ(suggestions.size(), 3);
    EXPECT_EQ(suggestions[0], (AIFileClassification::Suggestion{1, u"合同"_qs, u"名称包含合同"_qs}));
    // The pending category is a legal answer from the model and passes through decode like any
    // other name.
    EXPECT_EQ(suggestions[1].category, AIFileClassification::pending());
    EXPECT_EQ(suggestions[1].reason.size(), 120);
    EXPECT_EQ(suggestions[2], (AIFileClassification::Suggestion{3, u"旅行"_qs, u"行程单"_qs}));
}

TEST(AIFileClassificationTest, Category_RefusesNamesThatCannotBeCollections) {
    const QString emoji = QStringLiteral("\U0001F4C1"); // two code units, one character
    struct Case {
        const char* name;
        QString category;
        std::optional<QString> result;
    };
    // Trimming comes before the checks: " .. " is refused as two dots, and an ideographic space
    // alone counts as empty. Forty emoji are 80 code units and still pass, so the limit of 40
    // counts characters. Invisible format characters are refused inside a name, as are separators.
    const QList<Case> cases{
        {"the pending category", u"待确认"_qs, u"待确认"_qs},
        {"trimmed, inner spaces and case kept", u"\n  Travel Plans \t"_qs, u"Travel Plans"_qs},
        {"40 characters", QString(40, u'类'), QString(40, u'类')},
        {"41 characters", QString(41, u'类'), std::nullopt},
        {"40 characters of two code units", emoji.repeated(40), emoji.repeated(40)},
        {"empty", QString(), std::nullopt},
        {"only white space", u" \u3000 "_qs, std::nullopt},
        {"a dot", u"."_qs, std::nullopt},
        {"two dots", u" .. "_qs, std::nullopt},
        {"three dots are a name", u"..."_qs, u"..."_qs},
        {"a colon between words", u"合同:草稿"_qs, std::nullopt},
        {"a backslash", u"a\\b"_qs, std::nullopt},
        {"a slash", u"a/b"_qs, std::nullopt},
        {"a tab inside", u"a\tb"_qs, std::nullopt},
        {"a line separator inside", u"a\u2028b"_qs, std::nullopt},
        {"a zero-width space (format)", u"a\u200Bb"_qs, std::nullopt},
        {"a right-to-left override", u"a\u202Eb"_qs, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A bad name yields no value at all; it is not repaired into a similar one.
        EXPECT_EQ(AIFileClassification::category(c.category), c.result);
    }
}
