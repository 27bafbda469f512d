#include "engine/documents/DocumentText.h"

#include <QJsonArray>

#include "support/TestSupport.h"

using namespace veldmark;

TEST(DocumentText, StoredFormRoundTripsAndNeedsExactlyOneCase) {
    const DocumentText text = DocumentText::searchable(
        {{QStringLiteral("甲"), 3, std::nullopt}, {QStringLiteral("乙"), std::nullopt, QStringLiteral("幻灯片 2")}});
    EXPECT_EQ(documentTextFromJson(toJson(text)), text);
    const DocumentText reason = DocumentText::unavailable(QStringLiteral("文件已加密"));
    EXPECT_EQ(documentTextFromJson(toJson(reason)), reason);
    EXPECT_EQ(reason.reason(), QStringLiteral("文件已加密"));

    const QJsonObject both{{QStringLiteral("searchable"), QJsonObject{}}, {QStringLiteral("unavailable"), QJsonObject{}}};
    for (const QJsonObject& bad : {both, QJsonObject{}, QJsonObject{{QStringLiteral("note"), 1}}}) {
        try {
            documentTextFromJson(bad);
            ADD_FAILURE() << "expected a decoding error";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.detail(), QStringLiteral("Invalid number of keys found, expected one."));
        }
    }
    const QJsonObject extraKey{{QStringLiteral("unavailable"), QJsonObject{{QStringLiteral("_0"), QStringLiteral("r")}}},
                               {QStringLiteral("note"), 1}};
    EXPECT_EQ(documentTextFromJson(extraKey), DocumentText::unavailable(QStringLiteral("r")));
    const QJsonObject noText{
        {QStringLiteral("searchable"),
         QJsonObject{{QStringLiteral("_0"), QJsonArray{QJsonObject{{QStringLiteral("page"), 1}}}}}}};
    EXPECT_THROW(documentTextFromJson(noText), DecodingError);
    const auto bare = sectionFromJson(QJsonObject{{QStringLiteral("text"), QStringLiteral("x")}});
    EXPECT_FALSE(bare.page || bare.location);
}

TEST(DocumentText, ExtensionTables) {
    EXPECT_EQ(DocumentText::supportedExtensions().size(), 13);
    EXPECT_EQ(DocumentText::images().size(), 6);
    EXPECT_TRUE(DocumentText::supportedExtensions().contains(QStringLiteral("pdf")));
    EXPECT_FALSE(DocumentText::supportedExtensions().contains(QStringLiteral("PDF")));
    for (const QString& image : DocumentText::images()) {
        EXPECT_TRUE(DocumentText::supportedExtensions().contains(image));
    }
}
