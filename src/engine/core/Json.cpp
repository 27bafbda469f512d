/*
 * Reads typed values out of JSON objects and writes them back, for records kept as JSON. A
 * required reader fetches its value through require() and hands it, with the key, to a type check;
 * an optional reader asks present() first, which turns an absent or null key into nullopt, and
 * then applies the same check. Failures leave as DecodingError, which the helpers for a key fill
 * with that key. Further functions convert UUIDs, Base64, file URLs and 64-bit patterns to and
 * from their stored form, and whole documents to and from text. No state is kept between calls.
 */
#include "engine/core/Json.h"

#include "engine/core/FileSystem.h"

#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace veldmark::Json {

namespace {

// Base64 as base64() writes it (groups of four, "=" only to pad the last), decoded straight from the text.
// Records hold whole start-up files this way, and Qt's decoder takes several times as long; anything else is
// left to it, so what is accepted stays the same.
std::optional<QByteArray> canonicalBase64(QStringView text) {
    // Built at compile time: 0 to 63 for the characters of the alphabet and -1 for the other ASCII
    // codes. "A" gives 0, "a" 26, "0" 52 and "/" 63.
    static constexpr auto table = [] {
        std::array<qint8, 128> values{};
        values.fill(-1);
        constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) {
            values[static_cast<unsigned char>(alphabet[i])] = static_cast<qint8>(i);
        }
        return values;
    }();
    // nullopt here is no error yet: requireData() then tries Qt's decoder. Empty text passes this
    // test and yields an empty array.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    const qsizetype padding = text.endsWith(QLatin1String("==")) ? 2 : text.endsWith(QLatin1Char('=')) ? 1 : 0;
    const qsizetype digits = text.size() - padding;
    // Four characters give three bytes, less one for each "=": "TQ==" gives 4 / 4 * 3 - 2 = 1
    // byte. The buffer starts uninitialized, so the code below must fill exactly this many bytes
    // before returning it.
    QByteArray out(text.size() / 4 * 3 - padding, Qt::Uninitialized);
    char* target = out.data();
    const char16_t* source = text.utf16();
    const auto value = [&](qsizetype i) -> qint32 {
        const char16_t c = source[i];
        // The range test must come first, since a UTF-16 unit can lie beyond the table's 128
        // entries.
        return c < 128 ? table[c] : -1;
    };
    qsizetype i = 0;
    for (; i + 4 <= digits; i += 4) {
        const qint32 a = value(i), b = value(i + 1), c = value(i + 2), d = value(i + 3);
        // A -1 has its sign bit set and the OR keeps it, so one test covers four characters.
        if ((a | b | c | d) < 0) {
            return std::nullopt;
        }
        // Four 6-bit values make 24 bits: "TWFu" is 19, 22, 5, 46, which join to 0x4D616E, the
        // bytes of "Man".
        const quint32 bits = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
        target[0] = static_cast<char>(bits >> 16);
        target[1] = static_cast<char>(bits >> 8);
        target[2] = static_cast<char>(bits);
        target += 3;
    }
    if (i < digits) {
        // Two or three digits before the padding.
        const qint32 a = value(i), b = value(i + 1), c = digits - i == 3 ? value(i + 2) : 0;
        if ((a | b | c) < 0) {
            return std::nullopt;
        }
        // Absent digits count as zero bits: "TQ==" gives 19 << 18 | 16 << 12 = 0x4D0000, and its
        // top byte is "M". A third digit completes a second byte.
        const quint32 bits = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6);
        *target++ = static_cast<char>(bits >> 16);
        if (digits - i == 3) {
            *target++ = static_cast<char>(bits >> 8);
        }
    }
    return out;
}

// A character a file URL's path holds as it is: unreserved, a sub-delimiter, ":", "@" or "/".
bool isPlainPathCharacter(char16_t c) {
    // "%", "?", "#" and non-ASCII characters are left out on purpose: they need decoding or end
    // the path, so a URL with one of them must go through QUrl.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           QStringView(u"-._~!$&'()*+,;=:@/").contains(QChar(c));
}

// Marked noreturn, like mismatch(), so that a reader can test for the bad case and go straight on
// to use the value.
[[noreturn]] void missing(const QString& key) {
    throw DecodingError(QStringLiteral("缺少键“%1”").arg(key));
}

[[noreturn]] void mismatch(const QString& key) {
    throw DecodingError(QStringLiteral("键“%1”的类型不正确").arg(key));
}

// Present (non-null) value or nullopt.
std::optional<QJsonValue> present(const QJsonObject& object, const QString& key) {
    const auto it = object.constFind(key);
    // A null counts as absent, so a record may either leave an optional key out or write null.
    if (it == object.constEnd() || it->isNull() || it->isUndefined()) {
        return std::nullopt;
    }
    return *it;
}

QString toStringValue(const QJsonValue& value, const QString& key) {
    if (!value.isString()) {
        mismatch(key);
    }
    return value.toString();
}

qint64 toIntegerValue(const QJsonValue& value, const QString& key) {
    if (!value.isDouble()) {
        mismatch(key);
    }
    const double number = value.toDouble();
    // Out of range first: casting such a double to qint64 is undefined.
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // The range is half open because 2^63 itself does not fit a qint64, while -2^63 does. Written
    // as a negated test, it refuses NaN too, for which every such comparison is false. The second
    // part refuses fractions: 3.0 passes, 3.5 does not.
    if (!(number >= -kLimit && number < kLimit) || number != std::trunc(number)) {
        mismatch(key);
    }
    // Taken from the JSON value and not from the double above, which cannot hold every integer
    // beyond 2^53.
    return value.toInteger();
}

double toDoubleValue(const QJsonValue& value, const QString& key) {
    if (!value.isDouble()) {
        mismatch(key);
    }
    return value.toDouble();
}

bool toBoolValue(const QJsonValue& value, const QString& key) {
    if (!value.isBool()) {
        mismatch(key);
    }
    return value.toBool();
}

QUuid toUuidValue(const QJsonValue& value, const QString& key) {
    const auto id = uuidFromText(toStringValue(value, key));
    // A string that is no UUID is reported in the same way as a value of the wrong type.
    if (!id) {
        mismatch(key);
    }
    return *id;
}

} // namespace

// Checks presence only. A null is returned as it stands, and the typed readers then report it as a
// wrong type, not as a missing key.
QJsonValue require(const QJsonObject& object, const QString& key) {
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        missing(key);
    }
    return *it;
}

QString requireString(const QJsonObject& object, const QString& key) {
    return toStringValue(require(object, key), key);
}

qint64 requireInteger(const QJsonObject& object, const QString& key) {
    return toIntegerValue(require(object, key), key);
}

double requireDouble(const QJsonObject& object, const QString& key) {
    return toDoubleValue(require(object, key), key);
}

bool requireBool(const QJsonObject& object, const QString& key) {
    return toBoolValue(require(object, key), key);
}

QJsonObject requireObject(const QJsonObject& object, const QString& key) {
    const QJsonValue value = require(object, key);
    if (!value.isObject()) {
        mismatch(key);
    }
    return value.toObject();
}

QJsonArray requireArray(const QJsonObject& object, const QString& key) {
    const QJsonValue value = require(object, key);
    if (!value.isArray()) {
        mismatch(key);
    }
    return value.toArray();
}

QUuid requireUuid(const QJsonObject& object, const QString& key) {
    return toUuidValue(require(object, key), key);
}

// Dates are stored as a plain number of seconds; setOptional() for a Date writes the same field.
Date requireDate(const QJsonObject& object, const QString& key) {
    return Date{requireDouble(object, key)};
}

QByteArray requireData(const QJsonObject& object, const QString& key) {
    const QString text = requireString(object, key);
    // The fast decoder goes first. Its nullopt only means that the text is not in the form
    // base64() writes; Qt's decoder below has the last word.
    if (std::optional<QByteArray> canonical = canonicalBase64(text)) {
        return *std::move(canonical);
    }
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        mismatch(key);
    }
    return *decoded;
}

QStringList requireStringList(const QJsonObject& object, const QString& key) {
    const QJsonArray array = requireArray(object, key);
    QStringList list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        // An element that is not text is reported by its index, whereas a missing or wrong array
        // is reported by its key.
        list.append(stringAt(array, i));
    }
    return list;
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value) {
        return std::nullopt;
    }
    return toStringValue(*value, key);
}

std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value) {
        return std::nullopt;
    }
    return toIntegerValue(*value, key);
}

std::optional<double> optionalDouble(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value) {
        return std::nullopt;
    }
    return toDoubleValue(*value, key);
}

std::optional<bool> optionalBool(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value) {
        return std::nullopt;
    }
    return toBoolValue(*value, key);
}

std::optional<Date> optionalDate(const QJsonObject& object, const QString& key) {
    // optionalDouble() already deals with absence, null and a wrong type, so just the wrapping is
    // left to do.
    const auto seconds = optionalDouble(object, key);
    if (!seconds) {
        return std::nullopt;
    }
    return Date{*seconds};
}

std::optional<QUuid> optionalUuid(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value) {
        return std::nullopt;
    }
    return toUuidValue(*value, key);
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->isObject()) {
        mismatch(key);
    }
    return value->toObject();
}

std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->isArray()) {
        mismatch(key);
    }
    return value->toArray();
}

QString uuidText(const QUuid& id) {
    // Qt writes the digits in lower case, so they are raised to keep one spelling in the records.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString& text) {
    // QUuid also reads the form in braces, which is 38 characters long; the length test keeps it
    // out.
    if (text.size() != 36) {
        return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    // fromString() returns the null UUID for malformed text, so a null result counts as valid only
    // when the text spells out that very UUID.
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000")) {
        return std::nullopt;
    }
    return id;
}

QString base64(const QByteArray& data) {
    return QString::fromLatin1(data.toBase64());
}

QString fileUrlText(const QString& absolutePath) {
    const QByteArray bytes = FileSystem::encode(absolutePath);
    // Equal bytes mean that the name is true UTF-8. A byte kept as a lone surrogate has no UTF-8
    // form, so toUtf8() cannot give it back and the comparison fails. Such a name is escaped byte
    // by byte below, for example 0xE9 as "%E9".
    if (bytes == absolutePath.toUtf8())
        return QUrl::fromLocalFile(absolutePath).toString(QUrl::FullyEncoded);
    // A name that is not UTF-8: the URL carries its own bytes, which QUrl would re-encode as characters.
    return QStringLiteral("file://") +
           QString::fromLatin1(bytes.toPercentEncoding("/!$&'()*+,;=:@"));
}

QString pathFromFileUrl(const QString& urlText) {
    // Most paths are plain ASCII, which the URL carries as it is: no parser needed.
    if (urlText.startsWith(QLatin1String("file:///")) &&
        std::all_of(urlText.begin() + 7, urlText.end(), [](QChar c) { return isPlainPathCharacter(c.unicode()); })) {
        QString path = urlText.mid(7);
        // The size test keeps the root: "/" must not become an empty path.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
            path.chop(1);
        }
        return path;
    }
    // Reached by URLs with escapes, a host, a query or another scheme, and by text that is no URL.
    // A URL with a host is left to toLocalFile() below, which puts the host into the path as
    // "//host/…".
    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) {
        throw DecodingError(QStringLiteral("不是文件网址：%1").arg(urlText));
    }
    // The escapes are the name's bytes, which need not be UTF-8.
    QString path = url.host().isEmpty()
                       ? FileSystem::decode(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()))
                       : url.toLocalFile();
    // Folder URLs carry a trailing slash; paths in memory never do.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

QString stringAt(const QJsonArray& array, qsizetype index) {
    // at() gives an undefined value for an index out of range, which fails the string test, so a
    // bad index throws as well.
    const QJsonValue value = array.at(index);
    if (!value.isString()) {
        throw DecodingError(QStringLiteral("数组第 %1 项不是文本").arg(index));
    }
    return value.toString();
}

// Without a value the key is left out and no null is written. The optional readers turn either
// into nullopt.
void setOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value) {
    if (value) {
        object.insert(key, *value);
    }
}

// Inserted as an integer and not as a double, so large values keep their digits for
// toIntegerValue().
void setOptional(QJsonObject& object, const QString& key, const std::optional<qint64>& value) {
    if (value) {
        object.insert(key, *value);
    }
}

void setOptional(QJsonObject& object, const QString& key, const std::optional<Date>& value) {
    if (value) {
        object.insert(key, value->seconds);
    }
}

void setOptional(QJsonObject& object, const QString& key, const std::optional<bool>& value) {
    if (value) {
        object.insert(key, *value);
    }
}

QJsonArray stringArray(const QStringList& list) {
    QJsonArray array;
    for (const QString& item : list) {
        array.append(item);
    }
    return array;
}

QByteArray compact(const QJsonObject& object) {
    // The compact form has no line breaks, as those inside strings are escaped, so a record stays
    // on one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// QJsonObject keeps its keys sorted, so the indented form is already in sorted key order.
QByteArray exportText(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QByteArray exportText(const QJsonArray& array) {
    // Sorting applies to the keys of objects inside the array; the elements keep the order they
    // were given.
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

qint64 storedBits(quint64 value) {
    qint64 bits = 0;
    // Copies the bit pattern, so values from 2^63 upwards come out negative: 2^64 - 1 is stored as
    // -1, and requireBits() turns it back.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

quint64 requireBits(const QJsonObject& object, const QString& key) {
    const QJsonValue value = require(object, key);
    // Two different defaults tell "no exact integer" (a fraction, or beyond qint64) from a real value.
    const qint64 first = value.toInteger(0);
    // For 1.5 the two calls give 0 and 1, which differ, so it is refused; 7 gives 7 both times. A
    // negative number is valid here, being the stored form of a large unsigned one.
    if (!value.isDouble() || first != value.toInteger(1)) {
        mismatch(key);
    }
    quint64 bits = 0;
    std::memcpy(&bits, &first, sizeof bits);
    return bits;
}

namespace {

QJsonDocument parseDocument(const QByteArray& text) {
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // The message is Qt's own description of the fault, as no key is known at this level.
    if (error.error != QJsonParseError::NoError) {
        throw DecodingError(error.errorString());
    }
    return document;
}

} // namespace

QJsonObject parseObject(const QByteArray& text) {
    const QJsonDocument document = parseDocument(text);
    // Valid JSON with another top level, such as an array, is refused here, so callers need not
    // check the result.
    if (!document.isObject()) {
        throw DecodingError(QStringLiteral("顶层不是对象"));
    }
    return document.object();
}

QJsonArray parseArray(const QByteArray& text) {
    const QJsonDocument document = parseDocument(text);
    if (!document.isArray()) {
        throw DecodingError(QStringLiteral("顶层不是数组"));
    }
    return document.array();
}

} // namespace veldmark::Json
