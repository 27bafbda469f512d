#include "engine/core/JsonWriter.h"

#include "engine/core/Json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace veldmark {

namespace {

constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

// ASCII characters a file URL keeps as they are; every other byte is percent-encoded.
constexpr bool keptInFileUrl(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' ||
           c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' || c == '@' || c == '/' ||
           c == '[' || c == ']';
}

// Units a string value carries as they are: printable ASCII but the quote and the backslash.
constexpr auto kPlainInString = [] {
    std::array<bool, 0x80> table{};
    for (char16_t c = 0x20; c < 0x80; ++c) {
        table[c] = c != '"' && c != '\\';
    }
    return table;
}();

constexpr auto kKeptInFileUrl = [] {
    std::array<bool, 0x80> table{};
    for (char16_t c = 0; c < 0x80; ++c) {
        table[c] = keptInFileUrl(c);
    }
    return table;
}();

// Text is escaped in pieces of this many units, so that a long text never asks for six times its length.
constexpr qsizetype kPiece = 1024;
// The most bytes a UTF-16 unit becomes in a string value ("\udc80") and in a file URL ("%E5%AD%A3").
constexpr qsizetype kStringUnit = 6;
constexpr qsizetype kUrlUnit = 9;
// The longest number or integer text ("-2.2250738585072014e-308", "-9223372036854775808").
constexpr qsizetype kNumberRoom = 32;

char* putUtf8(char* out, char32_t cp) {
    if (cp < 0x800) {
        *out++ = char(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
        *out++ = char(0xE0 | (cp >> 12));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
    } else {
        *out++ = char(0xF0 | (cp >> 18));
        *out++ = char(0x80 | ((cp >> 12) & 0x3F));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
    }
    *out++ = char(0x80 | (cp & 0x3F));
    return out;
}

// The units [in, stop) escaped into `out`, which has room for kStringUnit bytes a unit; a pair whose high
// half comes before `stop` is completed from up to `end`. Moves `in` to where it stopped.
char* escapeUnits(char* out, const char16_t*& in, const char16_t* stop, const char16_t* end) {
    while (in < stop) {
        const char16_t u = *in++;
        if (u < 0x80) {
            if (kPlainInString[u]) {
                *out++ = char(u);
                // The common case: a run of plain ASCII, one compare a unit.
                while (in < stop && *in < 0x80 && kPlainInString[*in]) {
                    *out++ = char(*in++);
                }
                continue;
            }
            *out++ = '\\';
            switch (u) {
            case '"': *out++ = '"'; break;
            case '\\': *out++ = '\\'; break;
            case '\b': *out++ = 'b'; break;
            case '\f': *out++ = 'f'; break;
            case '\n': *out++ = 'n'; break;
            case '\r': *out++ = 'r'; break;
            case '\t': *out++ = 't'; break;
            default:
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = kHexLower[u >> 4];
                *out++ = kHexLower[u & 0xF];
            }
        } else if (u >= 0xD800 && u < 0xE000) {
            if (u < 0xDC00 && in != end && *in >= 0xDC00 && *in < 0xE000) {
                out = putUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(*in) - 0xDC00));
                ++in;
                continue;
            }
            // A surrogate that is not half of a pair has no UTF-8 form: it goes as an escape.
            *out++ = '\\';
            *out++ = 'u';
            for (int shift = 12; shift >= 0; shift -= 4) {
                *out++ = kHexLower[(u >> shift) & 0xF];
            }
        } else {
            out = putUtf8(out, u);
        }
    }
    return out;
}

// The units [in, stop) of a path as file URL text, into `out`, which has room for kUrlUnit bytes a unit and
// three more (a pair begun before `stop` is completed from up to `end`). Null where a surrogate is no pair's
// half (a byte that was not UTF-8), which the general way writes.
char* encodeUrlUnits(char* out, const char16_t*& in, const char16_t* stop, const char16_t* end) {
    const auto escape = [](char* at, unsigned char byte) {
        at[0] = '%';
        at[1] = kHexUpper[byte >> 4];
        at[2] = kHexUpper[byte & 0xF];
        return at + 3;
    };
    while (in < stop) {
        const char16_t u = *in++;
        if (u < 0x80) {
            if (kKeptInFileUrl[u]) {
                *out++ = char(u);
            } else {
                out = escape(out, static_cast<unsigned char>(u));
            }
            continue;
        }
        char32_t cp = u;
        if (u >= 0xD800 && u < 0xE000) {
            if (u >= 0xDC00 || in == end || *in < 0xDC00 || *in >= 0xE000) {
                return nullptr;
            }
            cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(*in++) - 0xDC00);
        }
        char bytes[4];
        const char* const bytesEnd = putUtf8(bytes, cp);
        for (const char* b = bytes; b != bytesEnd; ++b) {
            out = escape(out, static_cast<unsigned char>(*b));
        }
    }
    return out;
}

char* putInteger(char* out, qint64 value) {
    return std::to_chars(out, out + kNumberRoom, value).ptr;
}

// The text QJsonValue(double) is written as, into room for kNumberRoom bytes.
char* putNumber(char* out, double value) {
    if (!std::isfinite(value)) {
        std::memcpy(out, "null", 4);
        return out + 4;
    }
    // QJsonValue keeps integral doubles that a double holds exactly as integers.
    constexpr double kExact = 9007199254740992.0; // 2^53
    if (value >= -kExact && value <= kExact && value == std::trunc(value)) {
        return putInteger(out, qint64(value));
    }
    // Below 2^53 the shortest digits never need zeros past them before the point, so the standard's choice
    // (the shorter of the decimal and the exponent form, the decimal one when both are as long) is this one.
    if (value > -kExact && value < kExact) {
        return std::to_chars(out, out + kNumberRoom, value).ptr;
    }
    // The shortest digits that read back the same, then the shorter of the decimal and the exponent form,
    // the decimal one when both are as long.
    char shortest[40];
    const auto written = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
    const char* at = shortest;
    const bool negative = *at == '-';
    if (negative) {
        ++at;
    }
    char digits[24];
    int count = 0;
    for (; at != written.ptr && *at != 'e'; ++at) {
        if (*at != '.') {
            digits[count++] = *at;
        }
    }
    int exponent = 0; // at points at 'e'; the text is not terminated
    std::from_chars(at + (at[1] == '+' ? 2 : 1), written.ptr, exponent);
    const int point = exponent + 1;          // digits before the decimal point

    char scientific[40];
    int sLength = 0;
    scientific[sLength++] = digits[0];
    if (count > 1) {
        scientific[sLength++] = '.';
        std::memcpy(scientific + sLength, digits + 1, count - 1);
        sLength += count - 1;
    }
    scientific[sLength++] = 'e';
    scientific[sLength++] = exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) {
        scientific[sLength++] = '0';
    }
    sLength += int(std::to_chars(scientific + sLength, scientific + sizeof scientific, magnitude).ptr -
                   (scientific + sLength));

    const int dLength = point <= 0 ? 2 - point + count : (point < count ? count + 1 : point);
    if (negative) {
        *out++ = '-';
    }
    if (dLength > sLength) {
        std::memcpy(out, scientific, sLength);
        return out + sLength;
    }
    if (point <= 0) {
        *out++ = '0';
        *out++ = '.';
        std::memset(out, '0', size_t(-point));
        out += -point;
        std::memcpy(out, digits, count);
        out += count;
    } else if (point < count) {
        std::memcpy(out, digits, point);
        out += point;
        *out++ = '.';
        std::memcpy(out, digits + point, count - point);
        out += count - point;
    } else {
        std::memcpy(out, digits, count);
        out += count;
        std::memset(out, '0', size_t(point - count));
        out += point - count;
    }
    return out;
}

} // namespace

JsonWriter::Direct::Direct(QByteArray& out, qsizetype room) : m_out(out) {
    const qsizetype used = m_out.size();
    // All the spare room the text has, and at least `room`: growing within it costs no allocation.
    m_out.resize(std::max(used + room, m_out.capacity()));
    m_at = m_out.data() + used;
    m_end = m_out.data() + m_out.size();
}

JsonWriter::Direct::Direct(JsonWriter& writer, qsizetype room) : Direct((writer.beforeValue(), writer.m_out), room) {}

JsonWriter::Direct::~Direct() {
    m_out.resize(m_at - m_out.constData());
}

void JsonWriter::Direct::grow(qsizetype bytes) {
    const qsizetype used = m_at - m_out.constData();
    // Past the capacity the text grows by its own steps (doubling), not by what one value asks.
    m_out.resize(std::max(used + bytes, m_out.capacity() + 1));
    m_at = m_out.data() + used;
    m_end = m_out.data() + m_out.size();
}

void JsonWriter::Direct::string(QStringView text) {
    ensure(1);
    *m_at++ = '"';
    stringUnits(text);
    ensure(1);
    *m_at++ = '"';
}

void JsonWriter::Direct::stringUnits(QStringView text) {
    const char16_t* in = text.utf16();
    const char16_t* const end = in + text.size();
    while (in != end) {
        const qsizetype piece = std::min<qsizetype>(end - in, kPiece);
        ensure(kStringUnit * piece);
        m_at = escapeUnits(m_at, in, in + piece, end);
    }
}

void JsonWriter::Direct::integer(qint64 value) {
    ensure(kNumberRoom);
    m_at = putInteger(m_at, value);
}

void JsonWriter::Direct::number(double value) {
    ensure(kNumberRoom);
    m_at = putNumber(m_at, value);
}

void JsonWriter::Direct::fileUrl(QStringView path) {
    // The common case by hand: an absolute path that names no host.
    if (path.isEmpty() || path[0] != u'/' || (path.size() > 1 && path[1] == u'/')) {
        string(Json::fileUrlText(path.toString()));
        return;
    }
    ensure(8);
    const qsizetype start = m_at - m_out.constData();
    for (const char c : {'"', 'f', 'i', 'l', 'e', ':', '/', '/'}) {
        *m_at++ = c;
    }
    // The units [in, end) in pieces; false where a surrogate is no pair's half.
    const auto encode = [&](const char16_t* in, const char16_t* const end) {
        while (in < end) {
            const qsizetype piece = std::min<qsizetype>(end - in, kPiece);
            ensure(4 + kUrlUnit * piece);
            char* const written = encodeUrlUnits(m_at, in, in + piece, end);
            if (written == nullptr) {
                return false;
            }
            m_at = written;
        }
        return true;
    };
    // The records of a folder come one after another: the folder's part of their URLs is kept from the last
    // path that had it (a cut after "/" splits no pair), and only the name is encoded.
    thread_local std::u16string lastFolder;
    thread_local QByteArray lastFolderText;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QStringView folder = path.first(slash + 1);
    bool written = false;
    if (QStringView(lastFolder) == folder) {
        ensure(lastFolderText.size());
        std::memcpy(m_at, lastFolderText.constData(), size_t(lastFolderText.size()));
        m_at += lastFolderText.size();
        written = true;
    } else if (encode(folder.utf16(), folder.utf16() + folder.size())) {
        const char* const folderText = m_out.constData() + start + 8;
        lastFolder.assign(folder.utf16(), size_t(folder.size()));
        lastFolderText.resize(m_at - folderText);
        std::memcpy(lastFolderText.data(), folderText, size_t(lastFolderText.size()));
        written = true;
    }
    if (!written || !encode(path.utf16() + slash + 1, path.utf16() + path.size())) {
        m_at = m_out.data() + start;
        string(Json::fileUrlText(path.toString()));
        return;
    }
    ensure(1);
    *m_at++ = '"';
}

void JsonWriter::appendString(QByteArray& out, QStringView text) {
    Direct direct(out, 2 + kStringUnit * std::min(text.size(), kPiece));
    direct.string(text);
}

void JsonWriter::appendInteger(QByteArray& out, qint64 value) {
    char buffer[kNumberRoom];
    out.append(buffer, putInteger(buffer, value) - buffer);
}

void JsonWriter::appendNumber(QByteArray& out, double value) {
    char buffer[kNumberRoom];
    out.append(buffer, putNumber(buffer, value) - buffer);
}

void JsonWriter::appendFileUrl(QByteArray& out, QStringView path) {
    Direct direct(out, 10 + kUrlUnit * std::min(path.size(), kPiece));
    direct.fileUrl(path);
}

void JsonWriter::beforeValue() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_fresh.empty()) {
        if (!m_fresh.back()) {
            m_out.append(',');
        }
        m_fresh.back() = false;
    }
}

void JsonWriter::beginObject() {
    beforeValue();
    m_out.append('{');
    m_fresh.push_back(true);
}

void JsonWriter::endObject() {
    m_fresh.pop_back();
    m_out.append('}');
}

void JsonWriter::beginArray() {
    beforeValue();
    m_out.append('[');
    m_fresh.push_back(true);
}

void JsonWriter::endArray() {
    m_fresh.pop_back();
    m_out.append(']');
}

void JsonWriter::key(const char* ascii) {
    // The comma, the quoted key and the colon in one append: a record writes a dozen keys.
    const size_t length = std::strlen(ascii);
    char text[64];
    if (length + 4 > sizeof text) {
        beforeValue();
        m_out.append('"');
        m_out.append(ascii, qsizetype(length));
        m_out.append("\":", 2);
    } else {
        size_t n = 0;
        if (!m_afterKey && !m_fresh.empty()) {
            if (!m_fresh.back()) {
                text[n++] = ',';
            }
            m_fresh.back() = false;
        }
        text[n++] = '"';
        std::memcpy(text + n, ascii, length);
        n += length;
        text[n++] = '"';
        text[n++] = ':';
        m_out.append(text, qsizetype(n));
    }
    m_afterKey = true;
}

void JsonWriter::key(QStringView key) {
    beforeValue();
    appendString(m_out, key);
    m_out.append(':');
    m_afterKey = true;
}

void JsonWriter::string(QStringView text) {
    beforeValue();
    appendString(m_out, text);
}

void JsonWriter::integer(qint64 value) {
    beforeValue();
    appendInteger(m_out, value);
}

void JsonWriter::number(double value) {
    beforeValue();
    appendNumber(m_out, value);
}

void JsonWriter::boolean(bool value) {
    beforeValue();
    if (value) {
        m_out.append("true", 4);
    } else {
        m_out.append("false", 5);
    }
}

void JsonWriter::fileUrl(QStringView path) {
    beforeValue();
    appendFileUrl(m_out, path);
}

void JsonWriter::raw(QByteArrayView encoded) {
    beforeValue();
    m_out.append(encoded);
}

} // namespace veldmark
