// The shared JSON helpers: raw data fields decode to the very bytes they were written from, and text that is
// not Base64 is refused as it always was.
#include "engine/core/Json.h"

#include "engine/core/FileSystem.h"
#include "support/TestSupport.h"

#include <QRandomGenerator>

namespace veldmark {
namespace {

TEST(Json, DataFieldsRoundTripAndMalformedBase64IsJudgedAsBefore) {
    QRandomGenerator random(39);
    for (int length = 0; length < 300; ++length) {
        SCOPED_TRACE(length);
        QByteArray bytes(length, Qt::Uninitialized);
        for (char& byte : bytes)
            byte = static_cast<char>(random.bounded(256));
        const QJsonObject object{{QStringLiteral("data"), Json::base64(bytes)}};
        EXPECT_EQ(Json::requireData(object, QStringLiteral("data")), bytes);
    }
    struct Case {
        const char* name;
        QString text;
    };
    const QList<Case> cases{
        {"no padding", QStringLiteral("QUI")},
        {"padding inside", QStringLiteral("QQ==QUJD")},
        {"a blank", QStringLiteral("QU JD")},
        {"URL alphabet", QStringLiteral("-_-_")},
        {"three pads", QStringLiteral("Q===")},
        {"only pads", QStringLiteral("====")},
        {"a letter past Latin-1", QStringLiteral("QUJ\u4e2d")},
        {"unused bits set", QStringLiteral("QR==")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto qt =
            QByteArray::fromBase64Encoding(c.text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        const QJsonObject object{{QStringLiteral("data"), c.text}};
        if (qt) {
            EXPECT_EQ(Json::requireData(object, QStringLiteral("data")), *qt);
        } else {
            EXPECT_THROW(Json::requireData(object, QStringLiteral("data")), DecodingError);
        }
    }
}

TEST(Json, FileUrlsReadBackAsTheirPaths) {
    struct Case {
        const char* name;
        QString path;
    };
    const QList<Case> cases{
        {"plain", QStringLiteral("/home/user/.zshrc")},
        {"sub-delimiters and dots", QStringLiteral("/a/./b/../c;d=e/f'(g)*,h+i&j$k!l~m:n@o")},
        {"a double slash", QStringLiteral("//srv/x")},
        {"the root", QStringLiteral("/")},
        {"a blank and a percent sign", QStringLiteral("/my files/100%")},
        {"Chinese", QStringLiteral("/home/用户/项目")},
        {"a question mark and a hash", QStringLiteral("/a?b#c")},
        {"a byte that is not UTF-8", FileSystem::decode("/x/\xff")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Json::pathFromFileUrl(Json::fileUrlText(c.path)), c.path);
    }
    // Folder URLs and the parser's form agree.
    EXPECT_EQ(Json::pathFromFileUrl(QStringLiteral("file:///a/b/")), QStringLiteral("/a/b"));
    EXPECT_EQ(Json::pathFromFileUrl(QStringLiteral("file:///a%20b")), QStringLiteral("/a b"));
    EXPECT_THROW(Json::pathFromFileUrl(QStringLiteral("https:///a")), DecodingError);
    EXPECT_THROW(Json::pathFromFileUrl(QStringLiteral("/a")), DecodingError);
}

} // namespace
} // namespace veldmark
