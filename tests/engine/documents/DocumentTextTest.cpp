/*
 * Checks that a DocumentText holding either searchable sections or an unavailable reason survives
 * JSON, copying, moving and assignment unchanged. One table of section lists, from empty to two
 * entries, is turned into values that are then compared and assigned in pairs, so each form
 * replaces each other form. The rest covers how strictly the decoder reads its keys and the two
 * extension lists.
 */
#include "engine/documents/DocumentText.h"

#include <QJsonArray>
#include <algorithm>
#include <limits>

#include "support/TestSupport.h"

using namespace veldmark;

TEST(DocumentText, StoredFormRoundTripsAndNeedsExactlyOneCase) {
    // The two sections differ in which optional is set, one with a page and one with a location,
    // so a swapped or dropped field shows up in the comparison.
    const DocumentText text = DocumentText::searchable(
        {{QStringLiteral("甲"), 3, std::nullopt}, {QStringLiteral("乙"), std::nullopt, QStringLiteral("幻灯片 2")}});
    EXPECT_EQ(documentTextFromJson(toJson(text)), text);
    const DocumentText reason = DocumentText::unavailable(QStringLiteral("文件已加密"));
    EXPECT_EQ(documentTextFromJson(toJson(reason)), reason);
    EXPECT_EQ(reason.reason(), QStringLiteral("文件已加密"));

    const QJsonObject both{{QStringLiteral("searchable"), QJsonObject{}}, {QStringLiteral("unavailable"), QJsonObject{}}};
    // Two known keys and no known key fail with the same detail: exactly one known form must be
    // present.
    for (const QJsonObject& bad : {both, QJsonObject{}, QJsonObject{{QStringLiteral("note"), 1}}}) {
        try {
            documentTextFromJson(bad);
            ADD_FAILURE() << "expected a decoding error";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.detail(), QStringLiteral("Invalid number of keys found, expected one."));
        }
    }
    // An unknown key beside a known one is ignored; only the known keys are counted, so this
    // object decodes although it has two keys.
    const QJsonObject extraKey{{QStringLiteral("unavailable"), QJsonObject{{QStringLiteral("_0"), QStringLiteral("r")}}},
                               {QStringLiteral("note"), 1}};
    EXPECT_EQ(documentTextFromJson(extraKey), DocumentText::unavailable(QStringLiteral("r")));
    // A section must have its text, while page and location may both be absent, as the bare
    // section below shows.
    const QJsonObject noText{
        {QStringLiteral("searchable"),
         QJsonObject{{QStringLiteral("_0"), QJsonArray{QJsonObject{{QStringLiteral("page"), 1}}}}}}};
    EXPECT_THROW(documentTextFromJson(noText), DecodingError);
    const auto bare = sectionFromJson(QJsonObject{{QStringLiteral("text"), QStringLiteral("x")}});
    EXPECT_FALSE(bare.page || bare.location);
}

// A lone section without a location is held without its list: every form gives back exactly what it was made
// from, through copies, moves and assignments between forms, and compares as the value it was made from.
TEST(DocumentText, SectionsComeBackAsMadeInEveryForm) {
    using Section = DocumentText::Section;
    // The extremes of the page type show that no page number is reserved to mean "no page"; zero
    // and -7 in the table do the same.
    const qint64 huge = std::numeric_limits<qint64>::max();
    const qint64 lowest = std::numeric_limits<qint64>::min();
    const QList<QList<Section>> cases{
        {},
        {{QStringLiteral("季度报告"), std::nullopt, std::nullopt}},
        {{QStringLiteral("第一页"), 1, std::nullopt}},
        {{QString(), 0, std::nullopt}},
        {{QStringLiteral("负"), -7, std::nullopt}},
        {{QStringLiteral("大"), huge, std::nullopt}},
        {{QStringLiteral("小"), lowest, std::nullopt}},
        {{QStringLiteral("表"), std::nullopt, QStringLiteral("Sheet1")}},
        {{QStringLiteral("甲"), 3, std::nullopt}, {QStringLiteral("乙"), std::nullopt, QStringLiteral("幻灯片 2")}},
    };
    QList<DocumentText> made;
    for (const QList<Section>& sections : cases) {
        const DocumentText text = DocumentText::searchable(sections);
        EXPECT_TRUE(text.isSearchable());
        EXPECT_EQ(text.sections(), sections);
        EXPECT_EQ(text.sectionCount(), sections.size());
        EXPECT_EQ(text.reason(), std::nullopt);
        // JSON numbers hold pages exactly up to 2^53.
        const auto exact = [](const Section& s) { return s.page.value_or(0) != huge && s.page.value_or(0) != lowest; };
        if (std::all_of(sections.cbegin(), sections.cend(), exact)) {
            EXPECT_EQ(documentTextFromJson(toJson(text)), text);
        }
        made.append(text);
    }
    made.append(DocumentText::unavailable(QStringLiteral("文件已加密")));
    // Every ordered pair is tried. The entries are all different, so equality must hold exactly on
    // the diagonal.
    for (qsizetype i = 0; i < made.size(); ++i) {
        for (qsizetype j = 0; j < made.size(); ++j) {
            EXPECT_EQ(made[i] == made[j], i == j) << i << " " << j;
            // The target starts as entry j, so the assignment has to release one form before it
            // takes on another.
            DocumentText assigned = made[j];
            assigned = made[i];
            EXPECT_EQ(assigned, made[i]);
            DocumentText moved = made[j];
            DocumentText source = made[i];
            moved = std::move(source);
            EXPECT_EQ(moved, made[i]);
            EXPECT_EQ(DocumentText(std::move(moved)), made[i]);
        }
    }
    // Text decoded from UTF-8 keeps room for its byte count; the document keeps only what it holds.
    QString roomy = QString::fromUtf8("季度报告季度报告");
    // The spare capacity is forced here, so the capacity check does not depend on how much room
    // the UTF-8 decoder happens to leave.
    roomy.reserve(100);
    const DocumentText single = DocumentText::searchable({{roomy, 1, std::nullopt}});
    EXPECT_EQ(single.sections().first().text.capacity(), single.sections().first().text.size());
    EXPECT_EQ(single.sections().first().text, roomy);
}

TEST(DocumentText, ExtensionTables) {
    EXPECT_EQ(DocumentText::supportedExtensions().size(), 13);
    EXPECT_EQ(DocumentText::images().size(), 6);
    EXPECT_TRUE(DocumentText::supportedExtensions().contains(QStringLiteral("pdf")));
    // The lookup is case-sensitive and the table holds lower case, so a caller has to lower an
    // extension first.
    EXPECT_FALSE(DocumentText::supportedExtensions().contains(QStringLiteral("PDF")));
    for (const QString& image : DocumentText::images()) {
        EXPECT_TRUE(DocumentText::supportedExtensions().contains(image));
    }
}
