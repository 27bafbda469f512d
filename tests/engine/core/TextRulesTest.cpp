#include "engine/core/TextRules.h"

#include "support/TestSupport.h"

#include <algorithm>

using namespace veldmark;

TEST(TextRules, FoldIgnoresCaseAccentsAndWidth) {
    struct Case {
        const char* name;
        QString input;
        QString expected;
    };
    const QList<Case> cases{
        {"capitals", QStringLiteral("ABC"), QStringLiteral("abc")},
        {"accents", QStringLiteral("Ä Café"), QStringLiteral("a cafe")},
        {"full width", QStringLiteral("ＡＢＣ１２"), QStringLiteral("abc12")},
        {"chinese unchanged", QStringLiteral("报告"), QStringLiteral("报告")},
        {"full case folding", QStringLiteral("Straße"), QStringLiteral("strasse")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextRules::fold(c.input), c.expected);
    }
}

TEST(TextRules, FinderOrderComparesDigitsByValueAndIgnoresCase) {
    QStringList names{QStringLiteral("file10"), QStringLiteral("File2"), QStringLiteral("file1"),
                      QStringLiteral("b"), QStringLiteral("A")};
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return TextRules::compareWithTieBreak(a, b) < 0; });
    EXPECT_EQ(names, (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("file1"),
                                  QStringLiteral("File2"), QStringLiteral("file10")}));
    EXPECT_EQ(TextRules::compare(QStringLiteral("abc"), QStringLiteral("ABC")), 0);
    EXPECT_LT(TextRules::compareWithTieBreak(QStringLiteral("ABC"), QStringLiteral("abc")), 0);
    EXPECT_LT(TextRules::sortKey(QStringLiteral("file2")), TextRules::sortKey(QStringLiteral("file10")));
}

TEST(TextRules, ContainmentAndRangeFollowTheOriginalText) {
    EXPECT_TRUE(TextRules::contains(QStringLiteral("Résumé Final.PDF"), QStringLiteral("resume")));
    EXPECT_TRUE(TextRules::contains(QStringLiteral("STRASSE.txt"), QStringLiteral("straße")));
    EXPECT_FALSE(TextRules::contains(QStringLiteral("abc"), QStringLiteral("")));
    const QString text = QStringLiteral("x Cafe\u0301 y");
    const auto range = TextRules::find(text, QStringLiteral("cafe"));
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(text.mid(range->start, range->length), QStringLiteral("Cafe\u0301"));
    EXPECT_FALSE(TextRules::find(text, QStringLiteral("tea")).has_value());
}

TEST(TextRules, SplitsAtEveryWhitespaceAndCountsGraphemes) {
    EXPECT_EQ(TextRules::splitWhitespace(QStringLiteral("  a\tb\n\u3000c  ")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_TRUE(TextRules::splitWhitespace(QStringLiteral(" \n ")).isEmpty());
    EXPECT_EQ(TextRules::graphemeCount(QStringLiteral("e\u0301👍🏽中")), 3);
}

TEST(TextRules, ScalarOrderIsCaseSensitiveCodePointOrderOfCanonicalForms) {
    struct Case {
        const char* name;
        QString a;
        QString b;
        int expected;
    };
    const QList<Case> cases{
        {"upper case first", QStringLiteral("B"), QStringLiteral("a"), -1},
        {"prefix first", QStringLiteral("a"), QStringLiteral("a/x"), -1},
        {"slash before letters", QStringLiteral("a/x"), QStringLiteral("ab"), -1},
        {"canonically equivalent", QStringLiteral("Cafe\u0301"), QStringLiteral("Caf\u00e9"), 0},
        {"supplementary after the end of the BMP", QStringLiteral("\U0001F600"), QStringLiteral("\uFF21"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextRules::compareScalars(c.a, c.b), c.expected);
        EXPECT_EQ(TextRules::compareScalars(c.b, c.a), -c.expected);
    }
}
