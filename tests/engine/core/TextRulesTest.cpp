/*
 * Checks how texts are folded, ordered, searched and cut, partly with tables of examples and
 * partly against a second way of getting the same answer. Folding is compared with `foldOracle`,
 * which uses ICU's whole-text calls; `compare` and the batch keys are compared with the order of
 * `sortKey`, and prefixes with `graphemeBoundaries`. Found ranges are in UTF-16 units of the
 * original text, while grapheme counts are in clusters.
 */
#include "engine/core/TextRules.h"

#include "support/TestSupport.h"

#include <algorithm>
#include <random>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <vector>

using namespace veldmark;

TEST(TextRules, FoldIgnoresCaseAccentsAndWidth) {
    struct Case {
        const char* name;
        QString input;
        QString expected;
    };
    // Folding may change the length: Straße has six units and strasse seven, so an offset into the
    // folded text is no offset into the original.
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

namespace {

// The folding rule stated with ICU's whole-text calls: compatibility decomposition, nonspacing marks
// dropped, full case folding, canonical composition. Agrees with the per-character rule on texts whose
// decomposition needs no reordering of marks.
QString foldOracle(const QString& text) {
    // ICU calls do nothing once the status holds an error, so the single check near the end covers
    // all of them.
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkd = unorm2_getNFKDInstance(&status);
    // The longest compatibility decomposition of one unit is 18 units (U+FDFA). The extra one
    // keeps the buffer from being empty for an empty text and leaves room for the closing null.
    std::vector<UChar> decomposed(std::size_t(text.size()) * 18 + 1);
    const int32_t length = unorm2_normalize(nfkd, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()),
                                            decomposed.data(), int32_t(decomposed.size()), &status);
    QString kept;
    // U16_NEXT moves `i` itself, by two for a surrogate pair, so the loop header has no step.
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(decomposed.data(), i, length, c);
        // Drops only nonspacing marks: é decomposes to e and U+0301 and leaves e, while spacing
        // and enclosing marks stay.
        if (u_charType(c) != U_NON_SPACING_MARK) {
            kept.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1));
        }
    }
    std::vector<UChar> folded(std::size_t(kept.size()) * 3 + 1);
    const int32_t foldedLength = u_strFoldCase(folded.data(), int32_t(folded.size()),
                                               reinterpret_cast<const UChar*>(kept.utf16()), int32_t(kept.size()),
                                               U_FOLD_CASE_DEFAULT, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    // Composition has to come last: NFKD has taken Hangul syllables apart into their letters, and
    // only this puts them together again.
    return QString(reinterpret_cast<const QChar*>(folded.data()), foldedLength).normalized(QString::NormalizationForm_C);
}

} // namespace

TEST(TextRules, FoldOfEveryBmpCharacterAndOfMixedTextsFollowsTheRule) {
    // The counter is wider than 16 bits, so it can pass 0xFFFF and end the loop. Surrogates are
    // skipped, as they are not characters on their own; `lone` below covers them.
    for (char32_t cp = 1; cp <= 0xFFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue;
        }
        // A letter in front gives a combining mark something to attach to, and letters on both
        // sides show that the neighbours are folded too: A, U+0308, b becomes ab.
        const QString text = QStringLiteral("A") + QString::fromUcs4(&cp, 1) + QStringLiteral("b");
        ASSERT_EQ(TextRules::fold(text), foldOracle(text)) << "U+" << std::hex << unsigned(cp);
    }
    struct Case {
        const char* name;
        QString input;
    };
    // The forty U+FDFA alone decompose to 720 units, from an input of 43.
    const QList<Case> cases{
        {"supplementary letters", QStringLiteral("𝐀𝐁 𝟙 𠀀报告")},
        {"long expansions grow the text", QString(QChar(0xFDFA)).repeated(40) + QStringLiteral("ﬃ ß")},
        {"hangul decomposes and composes again", QStringLiteral("한국어 파일")},
        {"decomposed accents", QStringLiteral("e\u0301 Ａ\u030A 季度")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextRules::fold(c.input), foldOracle(c.input));
    }
    // A lone surrogate (a name byte that is not UTF-8) stays as it is.
    const QString lone = QStringLiteral("a") + QChar(0xDCFF) + QStringLiteral("B") + QChar(0xD800);
    EXPECT_EQ(TextRules::fold(lone), QStringLiteral("a") + QChar(0xDCFF) + QStringLiteral("b") + QChar(0xD800));
}

TEST(TextRules, FinderOrderComparesDigitsByValueAndIgnoresCase) {
    QStringList names{QStringLiteral("file10"), QStringLiteral("File2"), QStringLiteral("file1"),
                      QStringLiteral("b"), QStringLiteral("A")};
    // The tie-break gives names that differ only in case a fixed order; std::sort would leave
    // equal ones in an unspecified order.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return TextRules::compareWithTieBreak(a, b) < 0; });
    EXPECT_EQ(names, (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("file1"),
                                  QStringLiteral("File2"), QStringLiteral("file10")}));
    EXPECT_EQ(TextRules::compare(QStringLiteral("abc"), QStringLiteral("ABC")), 0);
    // `compare` calls the two equal, so code points decide: A is 65 and a is 97.
    EXPECT_LT(TextRules::compareWithTieBreak(QStringLiteral("ABC"), QStringLiteral("abc")), 0);
    EXPECT_LT(TextRules::sortKey(QStringLiteral("file2")), TextRules::sortKey(QStringLiteral("file10")));
}

TEST(TextRules, BatchKeysOrderAsTheCollatorsKeys) {
    // Plain ASCII batches are keyed from a table: every unit, numbers with leading zeros and ignorable
    // controls inside, case pairs; and a batch with one name that is not ASCII, keyed by the collator.
    std::mt19937 random(9);
    const QString pool = QStringLiteral("aAbBzZ09_-. ~!$%&'()+,;=@[]{}^`#\t") + QChar(0x01) + QChar(0x7F);
    for (int round = 0; round < 40; ++round) {
        std::vector<QString> texts;
        for (int i = 0; i < 60; ++i) {
            QString text;
            for (int n = int(random() % 8); n > 0; --n) {
                const int kind = int(random() % 4);
                if (kind == 0) {
                    // Pads to a random width of up to four: 7 may become 0007, while 123 at width
                    // 2 stays 123.
                    text += QString::number(random() % 1000).rightJustified(int(random() % 5), QLatin1Char('0'));
                } else if (kind == 1) {
                    text += QChar(char16_t(random() % 0x80));
                } else {
                    text += pool[qsizetype(random() % pool.size())];
                }
            }
            texts.push_back(text);
        }
        if (round % 4 == 3) {
            texts.push_back(QStringLiteral("报告 2"));
        }
        // The views own nothing; they read the strings in `texts`, which is complete by now and
        // stays unchanged while they are in use.
        const std::vector<QStringView> views(texts.begin(), texts.end());
        QByteArray keys;
        std::vector<qsizetype> ends;
        TextRules::appendBatchSortKeys(views, keys, ends);
        ASSERT_EQ(ends.size(), texts.size());
        // The keys lie end to end in one buffer and `ends` holds where each stops: with ends 3 and
        // 7, key 1 is the bytes 3 to 6.
        const auto key = [&](size_t i) {
            const qsizetype begin = i == 0 ? 0 : ends[i - 1];
            return QByteArrayView(keys.constData() + begin, ends[i] - begin);
        };
        for (size_t a = 0; a < texts.size(); ++a) {
            for (size_t b = 0; b < texts.size(); ++b) {
                // Every pair is compared, each text with itself too. Only signs have to match, so
                // the batch keys may differ in their bytes from those of `sortKey`.
                const int expected = TextRules::sortKey(texts[a]).compare(TextRules::sortKey(texts[b]));
                const int got = key(a).compare(key(b));
                ASSERT_EQ((got > 0) - (got < 0), (expected > 0) - (expected < 0))
                    << texts[a].toStdString() << " | " << texts[b].toStdString();
            }
        }
    }
}

TEST(TextRules, CompareAgreesWithTheCollatorsKeysAndBreaksTiesByCodePoints) {
    // Paths of one folder that part anywhere (in a number, right after one, at a "/"), case pairs, leading
    // zeros, controls; long rests, numbers too long for the table, and texts that are not ASCII.
    std::mt19937 random(21);
    const QString pool = QStringLiteral("aAbB09/_-. ~#") + QChar(0x01) + QChar(0x7F);
    // Shared beginnings make pairs agree for long before they part: in the middle of a path, after
    // 130 letters, or inside and behind a run of 230 digits.
    const QStringList starts{QString(), QStringLiteral("usr/lib/x86_64-linux-gnu/"), QStringLiteral("lib2/v10"),
                             QStringLiteral("a") + QString(130, QLatin1Char('b')), QString(230, QLatin1Char('7')),
                             QStringLiteral("x") + QString(230, QLatin1Char('7')) + QStringLiteral("/")};
    // U+1F600 and U+FFFD tell code point order from unit order: the first begins with the unit
    // 0xD83D, which is below 0xFFFD, though its code point is above.
    const QStringList others{QStringLiteral("报告 2"), QStringLiteral("e"), QStringLiteral("e\u0301"), QStringLiteral("\u00e9"),
                             QStringLiteral("a\U0001F600"), QStringLiteral("a\uFFFD"),
                             QStringLiteral("a") + QChar(0xD800), QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b"),
                             QString(240, QLatin1Char('9')) + QStringLiteral("a"),
                             QStringLiteral("a") + QString(240, QLatin1Char('9')),
                             QStringLiteral("B") + QString(240, QLatin1Char('9')) + QStringLiteral("x")};
    std::vector<QString> texts(others.begin(), others.end());
    for (int i = 0; i < 260; ++i) {
        QString text = starts[qsizetype(random() % starts.size())];
        for (int n = int(random() % 6); n > 0; --n) {
            if (random() % 3 == 0) {
                text += QString::number(random() % 1000).rightJustified(int(random() % 4), QLatin1Char('0'));
            } else {
                text += pool[qsizetype(random() % pool.size())];
            }
        }
        texts.push_back(text);
    }
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const QString& a : texts) {
        for (const QString& b : texts) {
            const int expected = sign(TextRules::sortKey(a).compare(TextRules::sortKey(b)));
            ASSERT_EQ(sign(TextRules::compare(a, b)), expected) << a.toStdString() << " | " << b.toStdString();
            const QList<uint> ua = a.toUcs4();
            const QList<uint> ub = b.toUcs4();
            const int byCodePoints =
                std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end()) ? -1 : (ua == ub ? 0 : 1);
            ASSERT_EQ(sign(TextRules::compareCodePoints(a, b)), byCodePoints) << a.toStdString() << " | " << b.toStdString();
            // Key order decides first; code points count only where the keys are equal.
            ASSERT_EQ(sign(TextRules::compareWithTieBreak(a, b)), expected != 0 ? expected : byCodePoints);
        }
    }
}

TEST(TextRules, ContainmentAndRangeFollowTheOriginalText) {
    EXPECT_TRUE(TextRules::contains(QStringLiteral("Résumé Final.PDF"), QStringLiteral("resume")));
    EXPECT_TRUE(TextRules::contains(QStringLiteral("STRASSE.txt"), QStringLiteral("straße")));
    EXPECT_FALSE(TextRules::contains(QStringLiteral("abc"), QStringLiteral("")));
    const QString text = QStringLiteral("x Cafe\u0301 y");
    const auto range = TextRules::find(text, QStringLiteral("cafe"));
    ASSERT_TRUE(range.has_value());
    // The hit starts at unit 2 and is five units long for a needle of four, since the accent
    // belongs to the e before it.
    EXPECT_EQ(text.mid(range->start, range->length), QStringLiteral("Cafe\u0301"));
    EXPECT_FALSE(TextRules::find(text, QStringLiteral("tea")).has_value());
}

TEST(TextRules, FindsTheFirstHitOfALongTextWhereverItLies) {
    // Long texts are folded piece by piece: a hit across any cut, after a long run, or behind a surrogate
    // pair or an accent at a cut is found at its place, and the first of several is the one given.
    struct Case {
        const char* name;
        qsizetype run; // units of filler before the hit
        QString filler;
        QString hit;
        QString needle;
    } cases[] = {
        {"far into the text", 3 * 65536 + 17, QStringLiteral("a"), QStringLiteral("Straße"), QStringLiteral("strasse")},
        {"across a cut", 65536 - 3, QStringLiteral("a"), QStringLiteral("Résumé"), QStringLiteral("resume")},
        {"a pair across a cut", 65535, QStringLiteral("a"), QStringLiteral("😀目标"), QStringLiteral("😀目标")},
        {"accents up to the end", 65536 - 2, QStringLiteral("b"), QStringLiteral("Cafe\u0301\u0301"), QStringLiteral("cafe")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fillers are one unit each, so the hit starts at exactly `run`. With 65536 - 3,
        // Résumé takes units 65533 to 65538, three on each side of 65536; with 65535, the halves
        // of the emoji's surrogate pair lie on either side. The second copy of the hit must not be
        // the one returned.
        const QString text = c.filler.repeated(c.run) + c.hit + QStringLiteral(" tail ") + c.hit;
        const auto range = TextRules::find(text, c.needle);
        ASSERT_TRUE(range.has_value());
        EXPECT_EQ(range->start, c.run);
        EXPECT_EQ(text.mid(range->start, range->length), c.hit);
    }
    // The text ends one letter short of the needle; a partial hit there counts for nothing.
    EXPECT_FALSE(TextRules::find(QStringLiteral("a").repeated(200000) + QStringLiteral("resum"),
                                 QStringLiteral("resume")).has_value());
}

TEST(TextRules, SplitsAtEveryWhitespaceAndCountsGraphemes) {
    EXPECT_EQ(TextRules::splitWhitespace(QStringLiteral("  a\tb\n\u3000c  ")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_TRUE(TextRules::splitWhitespace(QStringLiteral(" \n ")).isEmpty());
    // Seven units make three clusters: the letter with its accent, the emoji with its skin tone,
    // and the Chinese character.
    EXPECT_EQ(TextRules::graphemeCount(QStringLiteral("e\u0301👍🏽中")), 3);
}

TEST(TextRules, APrefixOfGraphemesNeverSplitsACluster) {
    struct Case {
        const char* name;
        QString text;
        // Counted in clusters, not units: 2 of "a\r\nb" gives three units, as the line break pair
        // is one cluster. A count beyond the text gives all of it.
        qsizetype count;
        QString expected;
    } cases[] = {
        {"shorter than the count", QStringLiteral("合同"), 5, QStringLiteral("合同")},
        {"exactly the count", QStringLiteral("合同法"), 3, QStringLiteral("合同法")},
        {"cut", QStringLiteral("劳动合同法"), 2, QStringLiteral("劳动")},
        {"combining mark kept with its letter", QStringLiteral("e\u0301e\u0301x"), 2, QStringLiteral("e\u0301e\u0301")},
        {"emoji with modifier is one", QStringLiteral("👍🏽👍🏽中"), 1, QStringLiteral("👍🏽")},
        {"line break pair is one", QStringLiteral("a\r\nb"), 2, QStringLiteral("a\r\n")},
        {"plain Chinese and Latin cut by units", QStringLiteral("年度report报告"), 4, QStringLiteral("年度re")},
        {"a mark right after the cut stays with its letter", QStringLiteral("中文e\u0301字"), 3,
         QStringLiteral("中文e\u0301")},
        {"a line feed right after the cut stays with its carriage return", QStringLiteral("中\r\n文"), 2,
         QStringLiteral("中\r\n")},
        {"a Hangul final right after the cut stays with its syllable", QStringLiteral("가\u11A8나"), 1,
         QStringLiteral("가\u11A8")},
        {"zero", QStringLiteral("abc"), 0, QString()},
        {"empty", QString(), 3, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextRules::graphemePrefix(c.text, c.count), c.expected);
    }
    // Every prefix of a text mixing characters that stand alone with ones that join lies on a cluster
    // boundary.
    const QString mixed = QStringLiteral("年a\u0301\r\n报\n가\u11A8告e\u0903\u0301b\r文\u200D字");
    const QList<qsizetype> boundaries = TextRules::graphemeBoundaries(mixed);
    for (qsizetype k = 0; k < boundaries.size(); ++k) {
        SCOPED_TRACE(k);
        // Entry k is where the first k clusters end, so entry 0 has to be 0.
        EXPECT_EQ(TextRules::graphemePrefix(mixed, k), mixed.left(boundaries[k]));
    }
    // A long text gives the same prefix as its own first part.
    const QString longText = QString(4'000'000, QChar(0x4E2D)) + QStringLiteral("尾");
    EXPECT_EQ(TextRules::graphemePrefix(longText, 512), QString(512, QChar(0x4E2D)));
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
        // The result is compared for exactly -1, 0 or 1, not just by sign, and swapping the
        // arguments must negate it.
        EXPECT_EQ(TextRules::compareScalars(c.a, c.b), c.expected);
        EXPECT_EQ(TextRules::compareScalars(c.b, c.a), -c.expected);
        // Where two keys' heads differ they order the keys alike.
        const quint64 headA = TextRules::scalarKeyHead(TextRules::nfc(c.a));
        const quint64 headB = TextRules::scalarKeyHead(TextRules::nfc(c.b));
        if (headA != headB) {
            EXPECT_EQ(headA < headB ? -1 : 1, c.expected);
        }
    }
    // Supplementary characters above the rest of the plane; a missing unit below every other; a head from a unit on.
    EXPECT_LT(TextRules::scalarKeyHead(u"\uFF21"), TextRules::scalarKeyHead(u"\U0001F600"));
    // Even U+0001 ranks above the end of the text, which puts a prefix first.
    EXPECT_LT(TextRules::scalarKeyHead(u"ab"), TextRules::scalarKeyHead(u"ab\u0001"));
    EXPECT_LT(TextRules::scalarKeyHead(u"abcdA", 4), TextRules::scalarKeyHead(u"abcdB", 4));
    // The second argument skips units: the four before it are not looked at, so such heads order
    // only texts already known to agree there.
    EXPECT_EQ(TextRules::scalarKeyHead(u"xyzwB", 4), TextRules::scalarKeyHead(u"abcdB", 4));
}

TEST(TextRules, LinesBreakAtEveryLineBreakWithCarriageReturnAndLineFeedAsOne) {
    struct Case {
        const char* name;
        QString text;
        QStringList expected;
    };
    // A break ends a line instead of parting two: "a\n" is one line, "\n\na" two empty ones and a.
    // Only CR directly before LF is joined, so "\n\r" leaves an empty line between.
    const QList<Case> cases{
        {"empty text", QString(), {}},
        {"no break", QStringLiteral("a"), {QStringLiteral("a")}},
        {"a break at the end starts no line", QStringLiteral("a\n"), {QStringLiteral("a")}},
        {"CR LF is one break", QStringLiteral("a\r\nb"), {QStringLiteral("a"), QStringLiteral("b")}},
        {"LF CR is two", QStringLiteral("a\n\rb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"every break character",
         QStringLiteral("1\n2\v3\f4\r5\u00856\u20287\u20298"),
         {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
          QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")}},
        {"empty lines kept", QStringLiteral("\n\na"), {QString(), QString(), QStringLiteral("a")}},
        {"tabs and other spaces are no breaks", QStringLiteral("a\tb\u00a0c"), {QStringLiteral("a\tb\u00a0c")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines;
        for (const QStringView line : TextRules::lines(c.text)) {
            lines.append(line.toString());
        }
        EXPECT_EQ(lines, c.expected);
    }
}
