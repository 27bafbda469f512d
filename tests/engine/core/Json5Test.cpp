#include "engine/core/Json5.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>

namespace veldmark {
namespace {

QJsonValue json(const char* text) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    EXPECT_TRUE(document.isArray()) << text;
    return document.array().first();
}

QString nested(int depth) {
    return QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']'));
}

TEST(Json5, ReadsWhatJson5AddsToJson) {
    struct Case {
        const char* name;
        QString text;
        QJsonValue expected;
    };
    const QList<Case> cases{
        {"plain JSON", QStringLiteral(R"({"a": [1, "x", true, false, null], "b": {"c": -2.5e1}})"),
         json(R"({"a": [1, "x", true, false, null], "b": {"c": -25}})")},
        {"trailing commas", QStringLiteral("{a: 1, b: [1, 2,],}"), json(R"({"a": 1, "b": [1, 2]})")},
        {"single quotes", QStringLiteral(R"({'k': 'it\'s "x"'})"), json(R"({"k": "it's \"x\""})")},
        {"identifier keys", QStringLiteral(R"({$x: 1, _y: 2, 名字: 3, \u0061b: 4, a1: 5})"),
         json(R"({"$x": 1, "_y": 2, "名字": 3, "ab": 4, "a1": 5})")},
        {"numbers", QStringLiteral("[0x1F, -0xa, +5, .5, 5., 1e3, -1.5E-2, 0, 1e999999]"),
         QJsonArray{31, -10, 5, 0.5, 5, 1000, -0.015, 0, std::numeric_limits<double>::infinity()}},
        {"escapes", QStringLiteral("\"a\\x41\\u0042\\n\\t\\v\\f\\b\\r\\q\\/\\0\""),
         QJsonValue(QStringLiteral("aAB\n\t\v\f\b\rq/") + QChar(u'\0'))},
        {"an escaped line end continues the string", QStringLiteral("'one \\\ntwo \\\r\nthree \\\u2028four'"),
         QJsonValue(QStringLiteral("one two three four"))},
        {"line and paragraph separators inside a string", QStringLiteral("'a\u2028b\u2029c'"),
         QJsonValue(QStringLiteral("a\u2028b\u2029c"))},
        {"surrogate pairs by escape and as they stand", QStringLiteral("['\\uD83D\\uDE00', '😀']"),
         QJsonArray{QStringLiteral("😀"), QStringLiteral("😀")}},
        {"comments", QStringLiteral("// lead\n{/* inner */\"a\": 1 // tail\n}"), json(R"({"a": 1})")},
        {"other white space", QStringLiteral("\uFEFF{\u00a0\"a\"\u2028:\u30001\u2029,\v\f}"), json(R"({"a": 1})")},
        {"the later of two equal keys wins", QStringLiteral(R"({"a": 1, "b": 0, a: 2})"), json(R"({"a": 2, "b": 0})")},
        {"a value of its own at the top", QStringLiteral(" 'x' "), QJsonValue(QStringLiteral("x"))},
        {"256 levels of nesting", nested(256), QJsonDocument::fromJson(nested(256).toUtf8()).array()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            EXPECT_EQ(Json5::parse(c.text), c.expected);
        } catch (const Error& error) {
            ADD_FAILURE() << error.message().toStdString();
        }
    }
}

TEST(Json5, InfinityAndNaNAreDoubles) {
    const QJsonArray values = Json5::parse(u"[Infinity, -Infinity, +Infinity, NaN, -NaN]").toArray();
    ASSERT_EQ(values.size(), 5);
    EXPECT_EQ(values[0].toDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(values[1].toDouble(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(values[2].toDouble(), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(values[3].toDouble()));
    EXPECT_TRUE(std::isnan(values[4].toDouble()));
}

TEST(Json5, AFaultNamesTheFileLineAndColumn) {
    struct Case {
        const char* name;
        QString text;
        const char* message;
    };
    const QList<Case> cases{
        {"missing comma", QStringLiteral("{\n  \"a\": 1\n  \"b\": 2\n}"), "settings.json 第 3 行第 3 列：缺少逗号。"},
        {"missing colon", QStringLiteral("{\"a\" 1}"), "settings.json 第 1 行第 6 列：缺少冒号。"},
        {"missing key", QStringLiteral("{,}"), "settings.json 第 1 行第 2 列：缺少属性名。"},
        {"missing value", QStringLiteral("[1,,2]"), "settings.json 第 1 行第 4 列：缺少值。"},
        {"unknown word", QStringLiteral("[undefined]"), "settings.json 第 1 行第 2 列：缺少值。"},
        {"unterminated string at its opening quote", QStringLiteral("{\n  \"a\": \"abc"),
         "settings.json 第 2 行第 8 列：字符串没有结束。"},
        {"a line end inside a string", QStringLiteral("['ab\ncd']"), "settings.json 第 1 行第 2 列：字符串没有结束。"},
        {"unterminated comment", QStringLiteral("{\"a\": 1 /* x"), "settings.json 第 1 行第 9 列：注释没有结束。"},
        {"leading zero", QStringLiteral("[01]"), "settings.json 第 1 行第 2 列：数字格式不正确。"},
        {"number running into a name", QStringLiteral("[0x1g]"), "settings.json 第 1 行第 2 列：数字格式不正确。"},
        {"bare sign", QStringLiteral("[-]"), "settings.json 第 1 行第 2 列：数字格式不正确。"},
        {"octal escape", QStringLiteral("['\\1']"), "settings.json 第 1 行第 3 列：转义序列无效。"},
        {"short unicode escape", QStringLiteral("['\\u12']"), "settings.json 第 1 行第 3 列：转义序列无效。"},
        {"text after the value", QStringLiteral("{} x"), "settings.json 第 1 行第 4 列：值后面还有多余的内容。"},
        {"empty text", QString(), "settings.json 第 1 行第 1 列：文本意外结束。"},
        {"unclosed array", QStringLiteral("[1"), "settings.json 第 1 行第 3 列：文本意外结束。"},
        {"300 nested arrays", nested(300), "settings.json 第 1 行第 257 列：嵌套超过 256 层。"},
        {"CR LF counts as one line", QStringLiteral("[\r\n1\r\n2]"), "settings.json 第 3 行第 1 列：缺少逗号。"},
        {"a surrogate pair is one column", QStringLiteral("['😀' 1]"), "settings.json 第 1 行第 6 列：缺少逗号。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Json5::parse(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const Json5::SyntaxError& error) {
            const Json5::Position at = Json5::position(c.text, error.offset());
            EXPECT_EQ(error.located(QStringLiteral("settings.json"), at.line, at.column).message(),
                      QString::fromUtf8(c.message));
        }
    }
}

} // namespace
} // namespace veldmark
