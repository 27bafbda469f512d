/*
 * Checks the album side of the library: moved paths, the stored form of albums, the version family
 * read from a file name, and the excerpt of an indexed document. Albums leave through toJson or
 * encodeLibrary and return through libraryFromJson or decodeLibrary, so writer and reader are held
 * against one another. Table-driven tests name the running case with SCOPED_TRACE, so a failure
 * shows which row broke. The family rule is tested twice, on chosen names and on random ones
 * compared with a regular expression.
 */
#include "engine/library/Library.h"

#include "engine/core/Error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <random>

using namespace veldmark;

namespace {

// Two fixed ids, so that references with the same path can differ by source alone and a failure
// prints the same ids on each run.
const QUuid kS = QUuid::fromString(QStringLiteral("{11111111-1111-1111-1111-111111111111}"));
const QUuid kT = QUuid::fromString(QStringLiteral("{22222222-2222-2222-2222-222222222222}"));

LibraryReference ref(const QUuid& source, const char* path) {
    return LibraryReference{source, QString::fromUtf8(path)};
}

// Keeps the end of the url equal to the relative path, so code that takes the file name from
// either field sees the same one.
FileEntry named(const QString& relativePath) {
    FileEntry entry;
    entry.relativePath = relativePath;
    entry.url = QStringLiteral("/root/") + relativePath;
    return entry;
}

} // namespace

TEST(Library, RemappingRewritesOnlyExactPathsOfOneSource) {
    // The a.txt of kS becomes b.txt, which is a member already, so four references go in and three
    // come out. The a.txt of kT stays because its source differs. dir/a.txt stays although "dir"
    // was moved: keys match whole paths, not leading folders.
    const QSet<LibraryReference> members{ref(kS, "a.txt"), ref(kT, "a.txt"), ref(kS, "dir/a.txt"),
                                         ref(kS, "b.txt")};
    const QHash<QString, QString> moved{{QStringLiteral("a.txt"), QStringLiteral("b.txt")},
                                        {QStringLiteral("dir"), QStringLiteral("folder")}};
    EXPECT_EQ(remapping(members, moved, kS),
              (QSet<LibraryReference>{ref(kS, "b.txt"), ref(kT, "a.txt"), ref(kS, "dir/a.txt")}));
}

TEST(Library, AlbumsSurviveTheStoredForm) {
    LibraryAlbum manual = LibraryAlbum::make(QStringLiteral("报告"), {ref(kS, "a.txt"), ref(kT, "b/c.pdf")});
    // Same name, no members: the id has to differ even so, since it is what tells two albums with
    // one name apart.
    LibraryAlbum twin = LibraryAlbum::make(QStringLiteral("报告"), {});
    EXPECT_NE(manual.id, twin.id);
    EXPECT_FALSE(manual.favorite);
    EXPECT_FALSE(manual.lastOpened);
    // Adding a member that is already there changes nothing, as members form a set.
    const QSet<LibraryReference> before = manual.members;
    manual.members.insert(ref(kS, "a.txt"));
    EXPECT_EQ(manual.members, before);

    LibraryRule rule;
    rule.source = kT;
    rule.query = QStringLiteral("季度");
    rule.directParent = QString();
    rule.filters.kind = InventoryFileFilters::Kind::sheet;
    LibraryAlbum smart = LibraryAlbum::make(QStringLiteral("表格"), {}, rule);
    smart.favorite = true;
    // Half a second is exact in binary, so the equality check after the round trip can demand the
    // very same value.
    smart.lastOpened = Date{812345678.5};

    // Unset optional fields are left out of the object, while favorite is written even when false.
    // The reader depends on that: a missing favorite makes it throw, as the next test shows.
    const QJsonObject manualJson = toJson(manual);
    EXPECT_FALSE(manualJson.contains(QStringLiteral("rule")));
    EXPECT_FALSE(manualJson.contains(QStringLiteral("lastOpened")));
    EXPECT_EQ(manualJson.value(QStringLiteral("favorite")), QJsonValue(false));

    // Albums are compared by position, so the stored form must keep their order as well as their
    // contents.
    const QList<LibraryAlbum> back = decodeLibrary(encodeLibrary({manual, twin, smart}));
    // An assertion that stops the test, because the loop indexes three albums.
    ASSERT_EQ(back.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const LibraryAlbum& original = i == 0 ? manual : i == 1 ? twin : smart;
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].id, original.id);
        EXPECT_EQ(back[i].name, original.name);
        EXPECT_EQ(back[i].members, original.members);
        EXPECT_EQ(back[i].rule, original.rule);
        EXPECT_EQ(back[i].favorite, original.favorite);
        EXPECT_EQ(back[i].lastOpened, original.lastOpened);
    }
    // An empty array is an empty library, not a decoding error.
    EXPECT_EQ(decodeLibrary(QByteArrayLiteral("[]")).size(), 0);
}

TEST(Library, OneUnreadableAlbumFailsTheWholeList) {
    // A valid album from which the broken ones are copied. Each copy has one thing changed, so the
    // error can only come from that change.
    const QJsonObject good = toJson(LibraryAlbum::make(QStringLiteral("a"), {ref(kS, "x")}));
    struct Case {
        const char* name;
        QJsonObject album;
    };
    QJsonObject noFavorite = good;
    noFavorite.remove(QStringLiteral("favorite"));
    QJsonObject badUuid = good;
    badUuid.insert(QStringLiteral("id"), QStringLiteral("1234"));
    QJsonObject badMember = good;
    badMember.insert(QStringLiteral("members"),
                     QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("x")}}});
    QJsonObject badRule = good;
    // The rest of the rule stays as toJson wrote it, which leaves the replaced filters object as
    // the one cause of failure.
    QJsonObject ruleJson = toJson(LibraryRule());
    ruleJson.insert(QStringLiteral("filters"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("pdf")}});
    badRule.insert(QStringLiteral("rule"), ruleJson);
    QJsonObject ruleWithoutQuery = good;
    QJsonObject noQuery = toJson(LibraryRule());
    noQuery.remove(QStringLiteral("query"));
    ruleWithoutQuery.insert(QStringLiteral("rule"), noQuery);
    const Case cases[] = {{"no favorite", noFavorite},
                          {"malformed id", badUuid},
                          {"member without source", badMember},
                          {"unreadable filters", badRule},
                          {"rule without query", ruleWithoutQuery}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The valid album stands first, so this also shows that albums read before the broken one
        // are not returned as a partial list.
        EXPECT_THROW(libraryFromJson(QJsonArray{good, c.album}), DecodingError);
    }
    // An explicit null is accepted for the two optional keys, although toJson omits them when they
    // are unset.
    QJsonObject nulls = good;
    nulls.insert(QStringLiteral("rule"), QJsonValue::Null);
    nulls.insert(QStringLiteral("lastOpened"), QJsonValue::Null);
    EXPECT_EQ(libraryFromJson(QJsonArray{nulls}).size(), 1);
}

TEST(Library, VersionFamilyDropsTrailingMarkers) {
    struct Case {
        const char* file;
        const char* family;
    };
    // In "合同 v1.2.3 草稿 copy.docx" the extension goes first, then copy, 草稿 and v1.2.3 with the
    // spaces before them, leaving 合同. A stem that is nothing but a marker gives an empty family,
    // and a bare number as in plan2 is no marker. "Plan V2\n" loses V2 yet keeps its line feed.
    const Case cases[] = {
        {"Report_v2.docx", "report"},
        {"report final.docx", "report"},
        {"report（1）.docx", "report"},
        {"report 副本.docx", "report"},
        {"方案-最终修改版-V3.pptx", "方案"},
        {"final.txt", ""},
        {"av2b.txt", "av2b"},
        {"Plan(2).key", "plan"},
        {"plan（3）.pdf", "plan"},
        {"plan2.key", "plan2"},
        {"合同 v1.2.3 草稿 copy.docx", "合同"},
        {"报告最终确认版.pdf", "报告"},
        {"docs/Notes.v10", "notes"},
        {"  spaced  v1.txt", "spaced"},
        // Names that end like no marker, or like one without being one.
        {"report-12.pdf", "report-12"},
        {"report v.pdf", "report v"},
        {"V12.pdf", ""},
        {"x.v1.pdf", "x"},
        {"plan v2 extra.docx", "plan v2 extra"},
        {"drafts 草稿本.docx", "drafts 草稿本"},
        {"notes (a).md", "notes (a)"},
        {"Plan V2\n.txt", "plan\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(versionFamily(named(QString::fromUtf8(c.file))), QString::fromUtf8(c.family));
    }
}

// Names made of markers, separators and other text, read as the version markers' pattern reads them: the family
// is the lowercased name without the run of markers at its end, trimmed of spaces and tabs.
TEST(Library, VersionFamilyReadsMarkersAsThePatternDoes) {
    // The outer repetition takes a whole run of markers along with the separators before each one.
    // The dollar sign also matches just before a final line feed, so a marker there is still
    // removed. The Unicode option lets \s match wide spaces such as U+3000.
    const QRegularExpression markers(
        QStringLiteral("(?:[\\s._\\-（(]*(?:v[0-9]+(?:\\.[0-9]+)*|最终(?:修改|确认)?版|修订版|草稿|定稿|副本|final|copy|"
                       "[（(][0-9]+[）)]))+$"),
        QRegularExpression::UseUnicodePropertiesOption);
    const auto expected = [&](const QString& stem) {
        // Lowercased before matching, since the pattern lists its Latin markers in lower case
        // only.
        QString name = stem.toLower();
        name.remove(markers);
        // Trimming is done by hand because QString::trimmed would take line feeds too, and those
        // belong to the family.
        const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
        qsizetype begin = 0, end = name.size();
        while (begin < end && blank(name.at(begin)))
            ++begin;
        while (end > begin && blank(name.at(end - 1)))
            --end;
        return name.mid(begin, end - begin);
    };
    // Holds fragments as well as whole markers, so 最终, 修改 and 版 may join into one by chance or
    // stay incomplete. The last entries are unusual spaces and letters, among them U+212A, which
    // lowercases to a plain k.
    static const char* const pieces[] = {
        "v",    "V",    "2",    "13",   ".",    "_",    "-",    " ",    "\t",   "（",     "）",       "(",    ")",
        "最终", "修改", "确认", "版",   "修订版", "草稿", "定稿", "副本", "稿",   "本",     "final",    "FINAL", "copy",
        "Copy", "报告", "a",    "plan", "\n",   "\u3000", "\u00a0", "\u2003", "\u00e9", "\u212a", "\u0130"};
    // The seed is fixed, and the standard fixes this generator's sequence, so the same names are
    // tried on each run.
    std::mt19937 random(11);
    for (int n = 0; n < 20000; ++n) {
        QString stem;
        const int count = 1 + int(random() % 7);
        for (int k = 0; k < count; ++k)
            stem += QString::fromUtf8(pieces[random() % std::size(pieces)]);
        SCOPED_TRACE(stem.toStdString());
        // The added .txt makes its own dot the last one, so dots among the pieces stay in the stem
        // that expected() receives.
        ASSERT_EQ(versionFamily(named(stem + QStringLiteral(".txt"))), expected(stem));
    }
}

TEST(Library, IndexedExcerptTakesTheFirstCharactersOfTheFirstSection) {
    QString words;
    // Six characters a round, so the loop ends at exactly 300 after 50 rounds.
    while (words.size() < 300) {
        words += QStringLiteral("word\n\n");
    }
    // The cut comes before the blanks are collapsed. 220 characters hold 36 rounds and one more
    // "word"; simplified, that is 37 words and 36 spaces, or 184 characters. Collapsing first
    // would give a longer excerpt.
    const QString first220 = words.left(220);
    QString expected = first220.simplified();
    struct Case {
        const char* name;
        std::optional<DocumentText> document;
        std::optional<QString> excerpt;
    };
    using Section = DocumentText::Section;
    // No sections means no excerpt, but a section whose first 220 characters are blank has an
    // empty one. In the last case a thumb and its skin tone make one grapheme of four UTF-16
    // units, so the 220 kept graphemes are 880 units.
    const Case cases[] = {
        {"no document", std::nullopt, std::nullopt},
        {"unavailable", DocumentText::unavailable(QStringLiteral("无法读取")), std::nullopt},
        {"no sections", DocumentText::searchable({}), std::nullopt},
        {"300 characters",
         DocumentText::searchable(
             {Section{words, 1, std::nullopt}, Section{QStringLiteral("second"), 2, std::nullopt}}),
         expected},
        {"only blanks",
         DocumentText::searchable(
             {Section{QString(230, QLatin1Char(' ')) + QStringLiteral("x"), std::nullopt, std::nullopt}}),
         QString()},
        {"graphemes, not code units",
         DocumentText::searchable(
             {Section{QString::fromUtf8("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd").repeated(230), std::nullopt,
                      std::nullopt}}),
         QString::fromUtf8("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd").repeated(220)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileEntry entry = named(QStringLiteral("a.pdf"));
        entry.document = c.document;
        EXPECT_EQ(indexedExcerpt(entry), c.excerpt);
    }
}
