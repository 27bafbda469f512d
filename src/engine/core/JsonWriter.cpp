#include "engine/core/JsonWriter.h"

#include "engine/core/Json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

// Appends through a small stack buffer: most strings are short and plain.
class Sink {
public:
    explicit Sink(QByteArray& out) : m_out(out) {}
    ~Sink() { flush(); }
    void put(char c) {
        if (m_size == sizeof m_buffer) {
            flush();
        }
        m_buffer[m_size++] = c;
    }
    void flush() {
        m_out.append(m_buffer, m_size);
        m_size = 0;
    }

private:
    QByteArray& m_out;
    char m_buffer[512];
    qsizetype m_size = 0;
};

void putUtf8(Sink& sink, char32_t cp) {
    if (cp < 0x800) {
        sink.put(char(0xC0 | (cp >> 6)));
    } else if (cp < 0x10000) {
        sink.put(char(0xE0 | (cp >> 12)));
        sink.put(char(0x80 | ((cp >> 6) & 0x3F)));
    } else {
        sink.put(char(0xF0 | (cp >> 18)));
        sink.put(char(0x80 | ((cp >> 12) & 0x3F)));
        sink.put(char(0x80 | ((cp >> 6) & 0x3F)));
    }
    sink.put(char(0x80 | (cp & 0x3F)));
}

} // namespace

void JsonWriter::appendString(QByteArray& out, QStringView text) {
    Sink sink(out);
    sink.put('"');
    const char16_t* at = text.utf16();
    const char16_t* const end = at + text.size();
    while (at != end) {
        const char16_t u = *at++;
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                sink.put(char(u));
                continue;
            }
            sink.put('\\');
            switch (u) {
            case '"': sink.put('"'); break;
            case '\\': sink.put('\\'); break;
            case '\b': sink.put('b'); break;
            case '\f': sink.put('f'); break;
            case '\n': sink.put('n'); break;
            case '\r': sink.put('r'); break;
            case '\t': sink.put('t'); break;
            default:
                sink.put('u');
                sink.put('0');
                sink.put('0');
                sink.put(kHexLower[u >> 4]);
                sink.put(kHexLower[u & 0xF]);
            }
        } else if (u >= 0xD800 && u < 0xE000) {
            if (u < 0xDC00 && at != end && *at >= 0xDC00 && *at < 0xE000) {
                putUtf8(sink, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(*at) - 0xDC00));
                ++at;
                continue;
            }
            // A surrogate that is not half of a pair has no UTF-8 form: it goes as an escape.
            sink.put('\\');
            sink.put('u');
            for (int shift = 12; shift >= 0; shift -= 4) {
                sink.put(kHexLower[(u >> shift) & 0xF]);
            }
        } else {
            putUtf8(sink, u);
        }
    }
    sink.put('"');
}

void JsonWriter::appendInteger(QByteArray& out, qint64 value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

void JsonWriter::appendNumber(QByteArray& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null", 4);
        return;
    }
    // QJsonValue keeps integral doubles that a double holds exactly as integers.
    constexpr double kExact = 9007199254740992.0; // 2^53
    if (value >= -kExact && value <= kExact && value == std::trunc(value)) {
        appendInteger(out, qint64(value));
        return;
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
        out.append('-');
    }
    if (dLength > sLength) {
        out.append(scientific, sLength);
        return;
    }
    if (point <= 0) {
        out.append("0.", 2);
        out.append(QByteArray(-point, '0'));
        out.append(digits, count);
    } else if (point < count) {
        out.append(digits, point);
        out.append('.');
        out.append(digits + point, count - point);
    } else {
        out.append(digits, count);
        out.append(QByteArray(point - count, '0'));
    }
}

void JsonWriter::appendFileUrl(QByteArray& out, QStringView path) {
    // The common case by hand; a path with a surrogate that is no pair's half (a byte that was not UTF-8)
    // or one that would name a host goes the general way.
    bool plain = !path.isEmpty() && path[0] == u'/' && !(path.size() > 1 && path[1] == u'/');
    for (qsizetype i = 0; plain && i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        if (u >= 0xD800 && u < 0xE000) {
            plain = u < 0xDC00 && i + 1 < path.size() && path[i + 1].unicode() >= 0xDC00 &&
                    path[i + 1].unicode() < 0xE000;
            ++i;
        }
    }
    if (!plain) {
        appendString(out, Json::fileUrlText(path.toString()));
        return;
    }
    Sink sink(out);
    for (const char c : {'"', 'f', 'i', 'l', 'e', ':', '/', '/'}) {
        sink.put(c);
    }
    const auto escape = [&](unsigned char byte) {
        sink.put('%');
        sink.put(kHexUpper[byte >> 4]);
        sink.put(kHexUpper[byte & 0xF]);
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        if (u < 0x80) {
            if (keptInFileUrl(u)) {
                sink.put(char(u));
            } else {
                escape(static_cast<unsigned char>(u));
            }
            continue;
        }
        char32_t cp = u;
        if (u >= 0xD800 && u < 0xDC00) {
            cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(path[++i].unicode()) - 0xDC00);
        }
        unsigned char bytes[4];
        int length = 0;
        if (cp < 0x800) {
            bytes[length++] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        } else if (cp < 0x10000) {
            bytes[length++] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            bytes[length++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        } else {
            bytes[length++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            bytes[length++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[length++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        }
        bytes[length++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        for (int b = 0; b < length; ++b) {
            escape(bytes[b]);
        }
    }
    sink.put('"');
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
