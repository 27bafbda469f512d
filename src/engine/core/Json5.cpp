/*
 * Parses JSON5 text into Qt JSON values by recursive descent, and turns text offsets into lines
 * and columns. parse() builds a Parser whose methods share one cursor, m_at: each starts at the
 * character it is to read and leaves the cursor just past what it took. parseValue() picks the
 * method by the first character, and objects and arrays call it again for their contents with a
 * growing depth. The first fault throws a SyntaxError that holds the offset in UTF-16 units;
 * position() can translate it, and located() then gives the error with a place in its message.
 */
#include "engine/core/Json5.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace veldmark::Json5 {

// The bare reason serves as the message until a place is known. It is passed on twice by copy:
// moving it into one argument could leave the other empty.
SyntaxError::SyntaxError(qsizetype offset, QString reason) : SyntaxError(reason, offset, reason) {}

SyntaxError::SyntaxError(QString message, qsizetype offset, QString reason)
    : Error(std::move(message)), m_offset(offset), m_reason(std::move(reason)) {}

// Returns a new error and leaves this one as it is. The message is built from m_reason and not
// from the old message, so locating an error twice does not stack the places.
SyntaxError SyntaxError::located(const QString& fileName, qsizetype line, qsizetype column) const {
    return SyntaxError(QStringLiteral("%1 第 %2 行第 %3 列：%4").arg(fileName).arg(line).arg(column).arg(m_reason),
                       m_offset, m_reason);
}

namespace {

// The characters that end a "//" comment and that position() counts as line ends.
bool isJsonLineTerminator(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

bool isSpace(char16_t c) {
    switch (c) {
    case u'\t':
    case u'\n':
    case 0x000B:
    case 0x000C:
    case u'\r':
    case u' ':
    case 0x00A0:
    case 0x2028:
    case 0x2029:
    case 0xFEFF:
        return true;
    default:
        // Other space separators count as well, such as U+3000. The comparison in front spares
        // ASCII characters the category lookup.
        return c > 0x7F && QChar::category(char32_t(c)) == QChar::Separator_Space;
    }
}

bool isIdentifierStart(char32_t c) {
    if (c == u'$' || c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
        return true;
    }
    // The ASCII characters allowed here were accepted above, so the others need no lookup.
    if (c < 0x80) {
        return false;
    }
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_Letter:
        return true;
    default:
        return false;
    }
}

bool isIdentifierPart(char32_t c) {
    // U+200C and U+200D, the zero-width joiners, may stand inside a name but not begin it.
    if (isIdentifierStart(c) || (c >= u'0' && c <= u'9') || c == 0x200C || c == 0x200D) {
        return true;
    }
    if (c < 0x80) {
        return false;
    }
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Number_DecimalDigit:
    case QChar::Punctuation_Connector:
        return true;
    default:
        return false;
    }
}

// Returns -1 for anything but a hexadecimal digit, including the NUL that peek() gives at the end,
// so loops over digits stop there by themselves.
int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Holds a view of the text and a cursor. The text must outlive the parser, which reads one
// document and is then done with.
class Parser {
public:
    explicit Parser(QStringView text) : m_text(text) {}

    QJsonValue document() {
        QJsonValue value = parseValue(0);
        // Spaces and comments may follow the value; anything else is an error, so "1 2" is refused
        // at the 2.
        skipSpace();
        if (m_at < m_text.size()) {
            fail(m_at, QStringLiteral("值后面还有多余的内容。"));
        }
        return value;
    }

private:
    [[noreturn]] static void fail(qsizetype offset, const QString& reason) { throw SyntaxError(offset, reason); }

    bool atEnd() const { return m_at >= m_text.size(); }
    // Gives NUL past the end, so looking ahead needs no bounds check. A NUL in the text looks the
    // same, hence the separate atEnd() tests where the difference matters.
    char16_t peek(qsizetype ahead = 0) const {
        const qsizetype at = m_at + ahead;
        return at < m_text.size() ? m_text[at].unicode() : u'\0';
    }
    // The code point at `at` and the units it takes.
    std::pair<char32_t, qsizetype> codePoint(qsizetype at) const {
        // `at` must lie inside the text. A surrogate without its partner is returned as it is, as
        // one unit.
        const char16_t c = m_text[at].unicode();
        if (QChar::isHighSurrogate(c) && at + 1 < m_text.size() && QChar::isLowSurrogate(m_text[at + 1].unicode())) {
            return {QChar::surrogateToUcs4(c, m_text[at + 1].unicode()), 2};
        }
        return {c, 1};
    }

    void skipSpace() {
        while (!atEnd()) {
            const char16_t c = peek();
            if (isSpace(c)) {
                ++m_at;
            } else if (c == u'/' && peek(1) == u'/') {
                m_at += 2;
                // The line end itself stays, and the next round of the outer loop takes it as a
                // space.
                while (!atEnd() && !isJsonLineTerminator(peek())) {
                    ++m_at;
                }
            } else if (c == u'/' && peek(1) == u'*') {
                const qsizetype start = m_at;
                const qsizetype end = m_text.indexOf(u"*/", m_at + 2);
                if (end < 0) {
                    // Points at the start of the comment, since the end of the text would say
                    // little about where the fault is.
                    fail(start, QStringLiteral("注释没有结束。"));
                }
                m_at = end + 2;
            } else {
                // A single "/" is left in place; the caller then refuses it as whatever it
                // expected there.
                return;
            }
        }
    }

    // `depth` counts the brackets already open around this value: 0 at the top, and one more for
    // each object or array entered.
    QJsonValue parseValue(int depth) {
        skipSpace();
        if (atEnd()) {
            fail(m_at, QStringLiteral("文本意外结束。"));
        }
        const char16_t c = peek();
        switch (c) {
        case u'{':
            return parseObject(depth + 1);
        case u'[':
            return parseArray(depth + 1);
        case u'"':
        case u'\'':
            return parseString();
        default:
            break;
        }
        // Signed infinities and NaN go this way too, because of their sign; the unsigned words are
        // handled below.
        if (isDigit(c) || c == u'-' || c == u'+' || c == u'.') {
            return parseNumber();
        }
        const qsizetype start = m_at;
        // Takes the whole run of name characters before comparing, so "nullable" is refused as one
        // word and not read as null with something after it.
        const QString word = readWord();
        if (word == u"true") {
            return true;
        }
        if (word == u"false") {
            return false;
        }
        if (word == u"null") {
            return QJsonValue::Null;
        }
        if (word == u"Infinity") {
            return std::numeric_limits<double>::infinity();
        }
        if (word == u"NaN") {
            return std::numeric_limits<double>::quiet_NaN();
        }
        // Also reached with an empty word, when the character cannot begin a value, as for the
        // comma in "[,]".
        fail(start, QStringLiteral("缺少值。"));
    }

    // The run of identifier characters at the current place, without escapes (for the literals).
    QString readWord() {
        const qsizetype start = m_at;
        while (!atEnd()) {
            const auto [cp, units] = codePoint(m_at);
            if (!isIdentifierPart(cp)) {
                break;
            }
            m_at += units;
        }
        return m_text.sliced(start, m_at - start).toString();
    }

    void enter(int depth, qsizetype at) const {
        // Checked before any content is read, which bounds the recursion and with it the stack. A
        // depth of exactly kMaxDepth is still allowed.
        if (depth > kMaxDepth) {
            fail(at, QStringLiteral("嵌套超过 %1 层。").arg(kMaxDepth));
        }
    }

    // After a member or element: a comma (true) or the closing bracket (false).
    bool separator(char16_t closing) {
        skipSpace();
        if (atEnd()) {
            fail(m_at, QStringLiteral("文本意外结束。"));
        }
        if (peek() == u',') {
            // After a comma the caller's loop looks for the closing bracket first, so one trailing
            // comma is accepted, as in "[1,]".
            ++m_at;
            return true;
        }
        if (peek() == closing) {
            ++m_at;
            return false;
        }
        fail(m_at, QStringLiteral("缺少逗号。"));
    }

    QJsonValue parseObject(int depth) {
        enter(depth, m_at);
        ++m_at;
        // Members are gathered in text order and put into the object once the closing brace is
        // read.
        std::vector<std::pair<QString, QJsonValue>> members;
        for (;;) {
            skipSpace();
            if (atEnd()) {
                fail(m_at, QStringLiteral("文本意外结束。"));
            }
            if (peek() == u'}') {
                ++m_at;
                break;
            }
            QString key = parseKey();
            skipSpace();
            if (peek() != u':' || atEnd()) {
                fail(m_at, atEnd() ? QStringLiteral("文本意外结束。") : QStringLiteral("缺少冒号。"));
            }
            ++m_at;
            QJsonValue value = parseValue(depth);
            members.emplace_back(std::move(key), std::move(value));
            if (!separator(u'}')) {
                break;
            }
        }
        // Qt keeps an object's keys sorted: inserting in key order appends, where inserting in text order
        // would move the keys already there each time. The later of two equal keys wins.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        QJsonObject object;
        for (std::size_t i = 0; i < members.size(); ++i) {
            // The stable sort keeps equal keys in text order, so skipping all but the last lets
            // the later value win: {a:1, b:2, a:3} sorts to a:1, a:3, b:2, and a:1 is dropped.
            if (i + 1 < members.size() && members[i + 1].first == members[i].first) {
                continue;
            }
            object.insert(members[i].first, members[i].second);
        }
        return object;
    }

    QJsonValue parseArray(int depth) {
        enter(depth, m_at);
        ++m_at;
        QJsonArray array;
        for (;;) {
            skipSpace();
            if (atEnd()) {
                fail(m_at, QStringLiteral("文本意外结束。"));
            }
            if (peek() == u']') {
                ++m_at;
                break;
            }
            // The depth is passed on unchanged; parseValue() adds one if the element is itself an
            // object or array.
            array.append(parseValue(depth));
            if (!separator(u']')) {
                break;
            }
        }
        return array;
    }

    QString parseKey() {
        const char16_t c = peek();
        if (c == u'"' || c == u'\'') {
            // A quoted key follows the rules of strings and may be empty; the checks below apply
            // to bare names.
            return parseString();
        }
        const qsizetype start = m_at;
        QString key;
        while (!atEnd()) {
            const qsizetype at = m_at;
            const bool first = key.isEmpty();
            char32_t cp = 0;
            if (peek() == u'\\') {
                if (peek(1) != u'u') {
                    fail(at, QStringLiteral("转义序列无效。"));
                }
                m_at += 2;
                cp = readHex(4, at);
                if (!(first ? isIdentifierStart(cp) : isIdentifierPart(cp))) {
                    fail(at, QStringLiteral("属性名中的字符无效。"));
                }
            } else {
                qsizetype units = 0;
                std::tie(cp, units) = codePoint(m_at);
                if (!(first ? isIdentifierStart(cp) : isIdentifierPart(cp))) {
                    // Not a fault yet: the name ends here, and parseObject() checks that a colon
                    // follows.
                    break;
                }
                m_at += units;
            }
            key.append(QChar::fromUcs4(cp));
        }
        if (key.isEmpty()) {
            fail(start, QStringLiteral("缺少属性名。"));
        }
        return key;
    }

    // `count` hexadecimal digits as one value; a fault is reported at the escape that began at `escape`.
    char32_t readHex(int count, qsizetype escape) {
        char32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const int digit = hexValue(peek());
            if (atEnd() || digit < 0) {
                fail(escape, QStringLiteral("转义序列无效。"));
            }
            // For "\x41" the value goes from 4 to 4 * 16 + 1 = 65, the letter "A". Callers ask for
            // two or four digits, so it stays within one UTF-16 unit.
            value = value * 16 + char32_t(digit);
            ++m_at;
        }
        return value;
    }

    // Plain characters are not copied one by one: `run` marks where a stretch of them began, and
    // the stretch is appended whole at the next escape or at the closing quote.
    QString parseString() {
        const qsizetype opening = m_at;
        const char16_t quote = peek();
        ++m_at;
        QString result;
        qsizetype run = m_at; // the start of the characters taken as they stand
        for (;;) {
            if (atEnd()) {
                fail(opening, QStringLiteral("字符串没有结束。"));
            }
            const char16_t c = peek();
            if (c == quote) {
                result.append(m_text.sliced(run, m_at - run));
                ++m_at;
                return result;
            }
            // A bare line feed or carriage return ends the string in error. U+2028 and U+2029 are
            // allowed unescaped.
            if (c == u'\n' || c == u'\r') {
                fail(opening, QStringLiteral("字符串没有结束。"));
            }
            if (c != u'\\') {
                ++m_at;
                continue;
            }
            // The stretch before the backslash must be added first, or the escaped character would
            // land ahead of it.
            result.append(m_text.sliced(run, m_at - run));
            const qsizetype escape = m_at;
            ++m_at;
            if (atEnd()) {
                fail(opening, QStringLiteral("字符串没有结束。"));
            }
            const char16_t e = peek();
            ++m_at;
            switch (e) {
            case u'b': result.append(u'\b'); break;
            case u'f': result.append(u'\f'); break;
            case u'n': result.append(u'\n'); break;
            case u'r': result.append(u'\r'); break;
            case u't': result.append(u'\t'); break;
            case u'v': result.append(u'\v'); break;
            case u'0':
                // "\0" stands for NUL only when no digit follows, so "\01" is refused and not read
                // as an octal escape.
                if (isDigit(peek())) {
                    fail(escape, QStringLiteral("转义序列无效。"));
                }
                result.append(QChar(u'\0'));
                break;
            case u'x': result.append(QChar(char16_t(readHex(2, escape)))); break;
            case u'u': result.append(QChar(char16_t(readHex(4, escape)))); break;
            case u'\r':
                // CR and LF together are one line end, so both are skipped; otherwise the LF would
                // count as an unescaped line break.
                if (peek() == u'\n') {
                    ++m_at;
                }
                break;
            case u'\n':
            case 0x2028:
            case 0x2029:
                break; // an escaped line end continues the string on the next line
            default:
                if (isDigit(e)) {
                    fail(escape, QStringLiteral("转义序列无效。"));
                }
                // Any other character stands for itself, which covers the quotes, the backslash
                // and "/".
                result.append(QChar(e));
                break;
            }
            // The next stretch starts after the whole escape, including its digits or line end.
            run = m_at;
        }
    }

    QJsonValue parseNumber() {
        const qsizetype start = m_at;
        double sign = 1;
        if (peek() == u'+' || peek() == u'-') {
            sign = peek() == u'-' ? -1 : 1;
            ++m_at;
        }
        const auto malformed = [&]() { fail(start, QStringLiteral("数字格式不正确。")); };
        // readWord() takes the complete run of name characters, so these returns need no
        // finishNumber(). The sign has no effect on NaN.
        if (peek() == u'I' || peek() == u'N') {
            const QString word = readWord();
            if (word == u"Infinity") {
                return sign * std::numeric_limits<double>::infinity();
            }
            if (word == u"NaN") {
                return std::numeric_limits<double>::quiet_NaN();
            }
            malformed();
        }
        if (peek() == u'0' && (peek(1) == u'x' || peek(1) == u'X')) {
            m_at += 2;
            double value = 0;
            qsizetype digits = 0;
            while (hexValue(peek()) >= 0) {
                // Built up as a double: "0x1F" gives 1 * 16 + 15 = 31. Values beyond 2^53 may be
                // rounded.
                value = value * 16 + hexValue(peek());
                ++m_at;
                ++digits;
            }
            if (digits == 0) {
                malformed();
            }
            return finishNumber(start, sign * value);
        }
        const qsizetype mantissa = m_at;
        qsizetype integerDigits = 0;
        while (isDigit(peek())) {
            ++m_at;
            ++integerDigits;
        }
        // A leading zero is refused before further digits, as in "012"; "0" and "0.5" pass.
        if (integerDigits > 1 && m_text[mantissa] == u'0') {
            malformed();
        }
        qsizetype fractionDigits = 0;
        if (peek() == u'.') {
            ++m_at;
            while (isDigit(peek())) {
                ++m_at;
                ++fractionDigits;
            }
        }
        // One side of the point may be empty, so "5." and ".5" are numbers, but a point or a sign
        // alone is not.
        if (integerDigits == 0 && fractionDigits == 0) {
            malformed();
        }
        bool negativeExponent = false;
        if (peek() == u'e' || peek() == u'E') {
            ++m_at;
            if (peek() == u'+' || peek() == u'-') {
                negativeExponent = peek() == u'-';
                ++m_at;
            }
            qsizetype exponentDigits = 0;
            while (isDigit(peek())) {
                ++m_at;
                ++exponentDigits;
            }
            if (exponentDigits == 0) {
                malformed();
            }
        }
        // std::from_chars needs char input, so the scanned part is copied. It holds just digits, a
        // point, an exponent letter and its sign, so narrowing each unit loses nothing. The
        // number's own sign stays out, and ".5" is copied as "0.5".
        std::string digits;
        digits.reserve(std::size_t(m_at - mantissa) + 1);
        if (integerDigits == 0) {
            digits.push_back('0');
        }
        for (qsizetype i = mantissa; i < m_at; ++i) {
            digits.push_back(char(m_text[i].unicode()));
        }
        double value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // from_chars leaves `value` alone when the result is out of range, so it is set here by
        // the exponent's sign: "1e400" becomes infinity and "1e-400" becomes 0.
        if (error == std::errc::result_out_of_range) {
            value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
        } else if (error != std::errc() || end != digits.data() + digits.size()) {
            malformed();
        }
        return finishNumber(start, sign * value);
    }

    // A number must not run on into a name ("1a", "0x1g").
    QJsonValue finishNumber(qsizetype start, double value) {
        // Digits are name characters too, so whatever the scan left directly behind the number is
        // caught, unless it is a space, a comment or punctuation.
        if (!atEnd() && isIdentifierPart(codePoint(m_at).first)) {
            fail(start, QStringLiteral("数字格式不正确。"));
        }
        return value;
    }

    QStringView m_text;
    // Counted in UTF-16 units from the start of the text, like the offsets in SyntaxError.
    qsizetype m_at = 0;
};

} // namespace

QJsonValue parse(QStringView text) {
    return Parser(text).document();
}

Position position(QStringView text, qsizetype offset) {
    Position result;
    // An offset past the end is treated as the end of the text.
    const qsizetype end = std::min(offset, text.size());
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (isJsonLineTerminator(c)) {
            // CRLF counts as one line end, but only if both characters lie before the offset; an
            // offset between the two counts the CR alone.
            if (c == u'\r' && i + 1 < end && text[i + 1] == u'\n') {
                ++i;
            }
            ++result.line;
            result.column = 1;
        } else if (!QChar::isLowSurrogate(c) || i == 0 || !QChar::isHighSurrogate(text[i - 1].unicode())) {
            // Columns count code points, not units: the second half of a surrogate pair adds
            // nothing, so a character beyond U+FFFF moves the column by one. An unpaired half
            // still counts.
            ++result.column;
        }
    }
    return result;
}

} // namespace veldmark::Json5
