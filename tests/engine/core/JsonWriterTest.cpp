#include "engine/core/Json.h"
#include "engine/core/JsonWriter.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace veldmark;

namespace {

// What QJsonDocument writes for one value, without the surrounding brackets.
QByteArray documentText(const QJsonValue& value) {
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

QByteArray writerNumber(double value) {
    QByteArray out;
    JsonWriter::appendNumber(out, value);
    return out;
}

QByteArray writerString(const QString& text) {
    QByteArray out;
    JsonWriter::appendString(out, text);
    return out;
}

QByteArray writerFileUrl(const QString& path) {
    QByteArray out;
    JsonWriter::appendFileUrl(out, path);
    return out;
}

QString units(std::initializer_list<char16_t> list) {
    QString text;
    for (char16_t unit : list) {
        text.append(QChar(unit));
    }
    return text;
}

} // namespace

TEST(JsonWriter, NumbersAreWrittenAsTheDocumentWritesThem) {
    constexpr double kTwo53 = 9007199254740992.0;
    const double table[] = {0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 1e-7, 1e-5, 0.0001, 0.001, 123.456, 1e15, 1e16, 9.1e15,
                            kTwo53, -kTwo53, kTwo53 + 2, -kTwo53 - 2, 1e21, 1e300, 5e-324, 2.2250738585072014e-308,
                            std::numeric_limits<double>::max(), 788918400.123456789, -788918400.5,
                            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    for (const double value : table) {
        SCOPED_TRACE(value);
        EXPECT_EQ(writerNumber(value), documentText(value));
    }
    // Every magnitude and every fraction length: random bit patterns and dates with nanoseconds.
    std::mt19937_64 random(14);
    for (int i = 0; i < 20000; ++i) {
        const quint64 bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        const double date = double(700000000 + random() % 100000000) + double(random() % 1000000000) / 1e9;
        for (const double v : {value, date}) {
            ASSERT_EQ(writerNumber(v), documentText(v)) << v;
        }
    }
    for (const qint64 integer : {qint64(0), qint64(-5), qint64(9007199254740993LL), std::numeric_limits<qint64>::min(),
                                 std::numeric_limits<qint64>::max()}) {
        QByteArray out;
        JsonWriter::appendInteger(out, integer);
        EXPECT_EQ(out, documentText(integer));
    }
}

TEST(JsonWriter, StringsAreEscapedAsTheDocumentEscapesThem) {
    QString everyAscii;
    for (char16_t c = 0; c < 0x80; ++c) {
        everyAscii.append(QChar(c));
    }
    struct Case {
        const char* name;
        QString text;
    };
    const QList<Case> cases{
        {"empty", QString()},
        {"every ASCII unit", everyAscii},
        {"Chinese and accents", QStringLiteral("季度报告 Résumé")},
        {"pair", QString::fromUcs4(U"\U0001F600 \U0010FFFF")},
        {"lone low surrogate, a byte kept from a non-UTF-8 name", units({u'a', 0xDC80, u'b'})},
        {"lone high surrogate at the end", units({u'a', 0xD800})},
        {"high before a non-surrogate", units({0xD800, u'A'})},
        {"two highs", units({0xD800, 0xD800})},
        {"low before high", units({0xDC00, 0xD800})},
        {"noncharacters and line separators", units({0xFFFE, 0xFFFF, 0xFDD0, 0x2028, 0x2029, 0xFEFF, 0x80, 0x7FF, 0x800})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writerString(c.text), documentText(c.text));
    }
    std::mt19937 random(21);
    for (int i = 0; i < 2000; ++i) {
        QString text;
        for (int n = int(random() % 12); n > 0; --n) {
            text.append(QChar(char16_t(random() % 3 == 0 ? random() % 0x80 : random() % 0x10000)));
        }
        ASSERT_EQ(writerString(text), documentText(text)) << i;
    }
}

TEST(JsonWriter, PlainRunsEndWhereAUnitNeedsCare) {
    // Each unit that is not copied as it is, at the start, inside and at the end of runs of plain ASCII of
    // every length up to 17, and where text is cut into pieces (1,024 units): a pair across the cut, a lone
    // half just before or after it.
    const QList<QString> special{units({0x00}), units({0x01}), units({u'\b'}), units({u'\t'}), units({u'\n'}),
                                 units({0x0B}), units({u'\f'}), units({u'\r'}), units({0x1F}), units({u' '}),
                                 units({u'"'}), units({u'\\'}), units({u'/'}), units({0x7F}), units({0x80}),
                                 units({0x7FF}), units({0x800}), units({0xFFFF}), units({0xD800}), units({0xDBFF}),
                                 units({0xDC00}), units({0xDFFF}), units({0xD83D, 0xDE00}), units({0xDBFF, 0xDFFF})};
    const QString maxPair = units({0xDBFF, 0xDFFF});
    for (const QString& unit : special) {
        for (int run = 0; run <= 17; ++run) {
            const QString plain = QString(run, QLatin1Char('a'));
            for (const QString& text : {unit + plain, plain + unit, plain + unit + plain, unit + plain + unit}) {
                ASSERT_EQ(writerString(text), documentText(text)) << text.toStdString();
            }
        }
        for (const qsizetype before : {1022, 1023, 1024, 1025, 2047, 2048}) {
            const QString text = QString(before, QLatin1Char('x')) + unit + QStringLiteral("yz");
            ASSERT_EQ(writerString(text), documentText(text)) << before;
            // QUrl writes U+10FFFF, a noncharacter, as other bytes than its UTF-8; the writer keeps its UTF-8.
            const QString path = QLatin1Char('/') + QString(before - 1, QLatin1Char('p')) + unit + QStringLiteral("q");
            const QByteArray expected = unit == maxPair
                                            ? "\"file:///" + QByteArray(before - 1, 'p') + "%F4%8F%BF%BFq\""
                                            : documentText(Json::fileUrlText(path));
            ASSERT_EQ(writerFileUrl(path), expected) << before;
        }
    }
    // Long texts of every kind of unit, in runs, past many pieces.
    std::mt19937 random(33);
    for (int i = 0; i < 40; ++i) {
        QString text;
        QString path = QStringLiteral("/");
        while (text.size() < 5000) {
            const QString unit = special[qsizetype(random() % special.size())];
            const QString plain = QString(int(random() % 40), QLatin1Char('k'));
            text += plain + unit;
            path += plain + (unit == maxPair ? QStringLiteral("m") : unit);
        }
        ASSERT_EQ(writerString(text), documentText(text)) << i;
        ASSERT_EQ(writerFileUrl(path), documentText(Json::fileUrlText(path))) << i;
    }
}

TEST(JsonWriter, DirectValuesFollowTheWritersCommas) {
    // Hand-written objects as members of an array and after a key, with the text's room too small at first.
    QByteArray out;
    JsonWriter writer(out);
    writer.beginObject();
    writer.key("list");
    writer.beginArray();
    writer.integer(1);
    for (int i = 0; i < 3; ++i) {
        JsonWriter::Direct direct(writer, 1);
        direct.beginObject();
        if (i > 0) {
            direct.key("n");
            direct.number(i + 0.5);
        }
        direct.key("p");
        direct.fileUrl(QString::fromUcs4(U"/\U0001F600 季度/") + QString(3000, QLatin1Char('x')));
        direct.key("s");
        direct.string(QStringLiteral("\"q\" 报告"));
        direct.endObject();
    }
    writer.endArray();
    writer.key("one");
    {
        JsonWriter::Direct direct(writer, 0);
        direct.integer(-7);
    }
    writer.endObject();
    QJsonArray list{1};
    for (int i = 0; i < 3; ++i) {
        QJsonObject object{{QStringLiteral("p"), Json::fileUrlText(QString::fromUcs4(U"/\U0001F600 季度/") +
                                                                   QString(3000, QLatin1Char('x')))},
                           {QStringLiteral("s"), QStringLiteral("\"q\" 报告")}};
        if (i > 0) {
            object.insert(QStringLiteral("n"), i + 0.5);
        }
        list.append(object);
    }
    EXPECT_EQ(out, Json::compact(QJsonObject{{QStringLiteral("list"), list}, {QStringLiteral("one"), -7}}));
}

TEST(JsonWriter, FileUrlsAreTheTextOfTheSharedHelper) {
    QStringList paths{QStringLiteral("/"), QStringLiteral("/a/"), QStringLiteral("/home/me/季度 报告.pdf"),
                      QStringLiteral("/a/./b/../c"), QStringLiteral("/a//b"), QStringLiteral("//host/share"),
                      QStringLiteral("/100%/#1?x=y&z;[a]{b}|c^d`e\\f\"g<h>i"), QStringLiteral("relative/path"),
                      QString(), QString::fromUcs4(U"/\U0001F600.txt"), QStringLiteral("/é") + QChar(0x301),
                      QStringLiteral("/bad-") + QChar(0xDCFF) + QStringLiteral(".txt")};
    for (char16_t c = 0; c < 0x80; ++c) {
        paths.append(QStringLiteral("/x") + QChar(c) + QStringLiteral("y"));
    }
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        QString path = QStringLiteral("/");
        for (int n = int(random() % 10); n > 0; --n) {
            const char16_t unit = char16_t(random() % 4 == 0 ? 0x80 + random() % 0xD780 : random() % 0x80);
            path.append(unit == 0 ? QChar(u'a') : QChar(unit));
        }
        paths.append(path);
    }
    for (const QString& path : std::as_const(paths)) {
        ASSERT_EQ(writerFileUrl(path), documentText(Json::fileUrlText(path))) << path.toStdString();
    }
}

TEST(JsonWriter, NestedValuesAreSeparatedAsInTheDocument) {
    QByteArray out;
    JsonWriter writer(out);
    writer.beginObject();
    writer.key("a");
    writer.beginArray();
    writer.integer(1);
    writer.beginObject();
    writer.endObject();
    writer.beginArray();
    writer.endArray();
    writer.raw("{\"r\":true}");
    writer.endArray();
    writer.key(QStringLiteral("b\"\n"));
    writer.boolean(false);
    writer.key("c");
    writer.string(QStringLiteral("x"));
    writer.endObject();
    const QJsonObject object{{QStringLiteral("a"), QJsonArray{1, QJsonObject{}, QJsonArray{}, QJsonObject{{QStringLiteral("r"), true}}}},
                             {QStringLiteral("b\"\n"), false},
                             {QStringLiteral("c"), QStringLiteral("x")}};
    EXPECT_EQ(out, Json::compact(object));
}
