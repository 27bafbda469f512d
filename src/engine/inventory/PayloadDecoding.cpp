// Reading a stored folder-source payload: simdjson walks the text once and the records are made as it goes.
// Whatever this reader is not sure of (a syntax error, a missing or mistyped key, a number or escape the
// document reader might take otherwise) is left to the document reader, which then gives its own result or
// its own error, so both readers always agree.
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/SharedText.h"
#include "engine/inventory/InventorySource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <simdjson.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veldmark {

namespace {

namespace sj = simdjson::ondemand;

// Thrown by the reading steps below to give up on the whole payload. It carries no detail because
// decodePayload and decodeLevelEntries drop it and parse the same bytes again with the document
// reader, whose result or error is the one the caller sees.
struct Unsure {};

// Turns a simdjson error code into Unsure, so the readers can chain calls without testing each
// result. The local value is handed back only after get reports success.
template <typename T> T must(simdjson::simdjson_result<T>&& result) {
    T value;
    if (std::move(result).get(value) != simdjson::SUCCESS) {
        throw Unsure{};
    }
    return value;
}

// The text between the quotes of a string token, escapes still in it; `start` is just after the opening quote.
std::string_view rawContent(const char* start) {
    // A closing quote must follow, since the scan has no end of its own. A backslash skips the
    // character after it too, so in a\"b" the escaped quote is passed over and the four characters
    // a\"b are returned.
    const char* at = start;
    while (*at != '"') {
        at += *at == '\\' ? 2 : 1;
    }
    return {start, size_t(at - start)};
}

// Gives 0 to 15 for a hex digit of either case, so 'c' and 'C' are both 12. The -1 for anything
// else lets callers refuse a bad escape instead of computing with it.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The escapes as the document reader takes them: each \uXXXX is one UTF-16 unit, so a kept byte of a name
// that is not UTF-8 (a lone surrogate) comes back as it went.
QString unescape(std::string_view raw) {
    // A text without a backslash needs no piecewise work and is converted in one call.
    const size_t slash = raw.find('\\');
    if (slash == std::string_view::npos) {
        return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    }
    QString text;
    text.reserve(qsizetype(raw.size()));
    // `done` is the first byte not yet taken over. For x\ny the slash is at 1, so x is copied, a
    // line feed is appended and `done` becomes 3; the last append after the loop then adds y.
    size_t done = 0;
    for (size_t at = slash; at != std::string_view::npos; at = raw.find('\\', done)) {
        text.append(QString::fromUtf8(raw.data() + done, qsizetype(at - done)));
        // A backslash with nothing after it has no escape to read, and the next line would look
        // past the view.
        if (at + 1 >= raw.size()) {
            throw Unsure{};
        }
        const char escaped = raw[at + 1];
        done = at + 2;
        switch (escaped) {
        case '"': text.append(QLatin1Char('"')); break;
        case '\\': text.append(QLatin1Char('\\')); break;
        case '/': text.append(QLatin1Char('/')); break;
        case 'b': text.append(QChar(0x08)); break;
        case 'f': text.append(QChar(0x0C)); break;
        case 'n': text.append(QChar(0x0A)); break;
        case 'r': text.append(QChar(0x0D)); break;
        case 't': text.append(QChar(0x09)); break;
        case 'u': {
            // The escape takes six bytes, the backslash, the u and four digits, and all of them
            // must lie inside the text before the loop reads them.
            if (at + 6 > raw.size()) {
                throw Unsure{};
            }
            char16_t unit = 0;
            for (size_t i = at + 2; i < at + 6; ++i) {
                const int digit = hexValue(raw[i]);
                if (digit < 0) {
                    throw Unsure{};
                }
                unit = char16_t(unit * 16 + digit);
            }
            text.append(QChar(unit));
            done = at + 6;
            break;
        }
        default:
            throw Unsure{}; // the document reader is lenient here; let it decide
        }
    }
    text.append(QString::fromUtf8(raw.data() + done, qsizetype(raw.size() - done)));
    return text;
}

std::string_view rawString(sj::value& value) {
    // The token runs from the opening quote to the closing one and the blanks after it.
    std::string_view token = value.raw_json_token();
    // Another kind of value in a place that needs a text ends the fast reading here. Null is
    // refused as well, so callers that allow null test for it first.
    if (token.empty() || token.front() != '"') {
        throw Unsure{};
    }
    while (token.back() != '"') {
        token.remove_suffix(1);
    }
    must(value.get_raw_json_string()); // consumes the value
    // Drops the two quotes: a token "abc" of five characters leaves abc. The view points into the
    // payload text and is usable only as long as that text is.
    return token.substr(1, token.size() - 2);
}

// For texts that are not expected to repeat; Reader::shared and Reader::description keep one copy
// of those that do.
QString string(sj::value& value) {
    return unescape(rawString(value));
}

// Peeks at the type first, so a value that is not null stays unread for the caller's own getter.
// The type is told from the first character alone; is_null then compares the whole word, and a
// misspelt one ends in Unsure.
bool isNull(sj::value& value) {
    return must(value.type()) == sj::json_type::null && must(value.is_null());
}

// An integer literal (no fraction, no exponent) is an integer to the document reader when it fits in 64 bits.
bool integerLiteral(sj::value& value) {
    // Looking at the token does not consume the value, so the caller can still choose between
    // get_int64 and get_double. 12 counts as an integer, while 12.0 and 1e3 do not.
    const std::string_view token = value.raw_json_token();
    return token.find_first_of(".eE") == std::string_view::npos;
}

// Any JSON number as a double, used for dates. An integer literal goes through 64 bits first, so
// one too large for them ends in Unsure instead of being rounded silently.
double number(sj::value& value) {
    if (must(value.type()) != sj::json_type::number) {
        throw Unsure{};
    }
    if (integerLiteral(value)) {
        return double(must(value.get_int64()));
    }
    const double result = must(value.get_double());
    // The zero test catches a literal such as 1e-400 that collapsed to nothing. It also sends a
    // plain 0.0 to the document reader, which costs time but not correctness; the literal 0 took
    // the integer path above.
    if (result == 0.0 || !std::isfinite(result)) {
        throw Unsure{}; // underflow and overflow are the document reader's to judge
    }
    return result;
}

// The document reader checks an integer through its double, so the largest ones fail there.
qint64 integer(sj::value& value) {
    if (must(value.type()) != sj::json_type::number) {
        throw Unsure{};
    }
    // 2^63 is exact as a double while the largest qint64 is not, so the comparisons below are made
    // against this bound and exclude it.
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (integerLiteral(value)) {
        const qint64 result = must(value.get_int64());
        // 9223372036854775807 fits in 64 bits, but as a double it rounds up to 2^63 and is refused
        // here. Testing the rounded value rather than the integer is what keeps both readers in
        // agreement.
        if (!(double(result) < kLimit)) {
            throw Unsure{};
        }
        return result;
    }
    const double result = must(value.get_double());
    // A fraction or exponent is fine as long as the value is whole: 1.5e1 gives 15, while 1.5 is
    // refused. The range test has to come before the cast below, because converting a double
    // outside the range of qint64 is undefined. It is written negated so that a NaN would fail it
    // too.
    if (!(result >= -kLimit && result < kLimit) || result != std::trunc(result) || result == 0.0) {
        throw Unsure{};
    }
    return qint64(result);
}

// Takes only true and false; a number or a text such as "true" is not converted.
bool boolean(sj::value& value) {
    if (must(value.type()) != sj::json_type::boolean) {
        throw Unsure{};
    }
    return must(value.get_bool());
}

// A key as raw text; keys written with escapes are the document reader's.
std::string_view plainKey(sj::field& field) {
    // raw() points just after the key's opening quote, where rawContent wants to start. Comparing
    // the raw text is enough for the fixed key names, because none of them needs an escape.
    const std::string_view key = rawContent(field.key().raw());
    if (key.find('\\') != std::string_view::npos) {
        throw Unsure{};
    }
    return key;
}

// The index of the key among `known`, or -1 for another key (checked for escapes); one pass over the key.
template <size_t N> int knownKey(sj::field& field, const std::string_view (&known)[N]) {
    // The comparison may run past the end of a short key, but not past the text: the longest known
    // key has 20 characters, and PaddedText keeps at least SIMDJSON_PADDING readable bytes after
    // the end.
    const char* raw = field.key().raw();
    for (size_t i = 0; i < N; ++i) {
        // The first character rules out most candidates cheaply. The closing quote must follow
        // directly, or a longer key such as "sizes" would pass for "size".
        if (raw[0] == known[i][0] && std::memcmp(raw, known[i].data(), known[i].size()) == 0 &&
            raw[known[i].size()] == '"') {
            return int(i);
        }
    }
    plainKey(field);
    return -1;
}

// For objects whose keys are data, such as paths or collection names. Escapes are ordinary there
// and are resolved instead of being refused.
QString anyKey(sj::field& field) {
    return unescape(rawContent(field.key().raw()));
}

// Reads a value no record knows, only to be sure the document reader would accept it too.
void check(sj::value value) {
    // simdjson checks a value only when it is read; one that is merely skipped could hide an error
    // the document reader would report. So the value is walked to its leaves and the results are
    // thrown away. Repeated keys inside it are let through, since nothing of it is kept.
    switch (must(value.type())) {
    case sj::json_type::object:
        for (auto field : must(value.get_object())) {
            sj::field member = must(std::move(field));
            // Unescaping the key is its check: a malformed escape throws.
            anyKey(member);
            check(member.value());
        }
        break;
    case sj::json_type::array:
        for (auto item : must(value.get_array())) {
            check(must(std::move(item)));
        }
        break;
    case sj::json_type::string:
        string(value);
        break;
    case sj::json_type::number:
        // The same two paths as in number(), so an integer beyond 64 bits or a double that becomes
        // zero or infinite leaves the payload to the document reader even where the value is
        // ignored.
        if (integerLiteral(value)) {
            if (value.get_int64().error() != simdjson::SUCCESS) {
                throw Unsure{};
            }
        } else {
            number(value);
        }
        break;
    case sj::json_type::boolean:
        must(value.get_bool());
        break;
    case sj::json_type::null:
        if (!must(value.is_null())) {
            throw Unsure{};
        }
        break;
    }
}

// Each key at most once: the document reader keeps the last of repeated keys, this one is not sure of them.
class Seen {
public:
    // Slots are small numbers each reader picks for its own keys, and must stay below the bit
    // width of `m_bits`. Marking slot 3 sets the bit worth 8; a second mark finds it set and
    // throws.
    void mark(int slot) {
        if (m_bits & (1u << slot)) {
            throw Unsure{};
        }
        m_bits |= 1u << slot;
    }
    bool has(int slot) const { return m_bits & (1u << slot); }

private:
    unsigned m_bits = 0;
};

// Builds the records of one payload. Its two maps let equal texts share one string, and their keys
// are views into the payload text, so lookups are valid only while that text exists. Use a new
// Reader for each payload.
class Reader {
public:
    QString url(sj::value& value) {
        // The quick path is tried on the raw text. A backslash is not among the characters it
        // keeps, so a URL written with JSON escapes falls through to the general conversion below.
        const std::string_view raw = rawString(value);
        if (std::optional<QString> path = plainFileUrl(raw)) {
            return *std::move(path);
        }
        try {
            return Json::pathFromFileUrl(unescape(raw));
        } catch (const DecodingError&) {
            // A bad URL is not reported from here: the document reader meets it again and raises
            // its own error.
            throw Unsure{};
        }
    }

    // Texts that repeat across records (type descriptions) are made once and shared.
    QString shared(sj::value& value) {
        // The lookup uses the raw spelling, so a repeated text costs neither unescaping nor a new
        // string. Two spellings of the same text become two entries, which loses the sharing but
        // not the value.
        const std::string_view raw = rawString(value);
        const auto found = m_shared.find(raw);
        if (found != m_shared.end()) {
            return found->second;
        }
        return m_shared.emplace(raw, unescape(raw)).first->second;
    }

    // A type description, one value shared by every record of the type.
    SharedOptional<QString> description(sj::value& value) {
        // A map apart from `m_shared`, because what is shared here is the whole optional value and
        // not just the string inside it.
        const std::string_view raw = rawString(value);
        const auto found = m_descriptions.find(raw);
        if (found != m_descriptions.end()) {
            return found->second;
        }
        return m_descriptions.emplace(raw, SharedOptional<QString>(unescape(raw))).first->second;
    }

    // An element that is not a text throws, so a list is either complete or not returned. An empty
    // array gives an empty list.
    QStringList strings(sj::value& value) {
        QStringList list;
        for (auto item : must(value.get_array())) {
            sj::value element = must(std::move(item));
            list.append(string(element));
        }
        return list;
    }

    // Expects one of two cases, with its content under "_0": {"searchable":{"_0":[{"text":"a"}]}}
    // gives a searchable text with one section, and {"unavailable":{"_0":"b"}} gives the other
    // kind with the text b. Unknown keys at both depths are checked and ignored.
    DocumentText document(sj::value& value) {
        std::optional<DocumentText> result;
        Seen seen;
        for (auto field : must(value.get_object())) {
            sj::field member = must(std::move(field));
            const std::string_view key = plainKey(member);
            sj::value inner = member.value();
            if (key == "searchable" || key == "unavailable") {
                seen.mark(key == "searchable" ? 0 : 1);
                std::optional<DocumentText> payload;
                for (auto caseField : must(inner.get_object())) {
                    sj::field caseMember = must(std::move(caseField));
                    sj::value content = caseMember.value();
                    if (plainKey(caseMember) != "_0") {
                        check(content);
                        continue;
                    }
                    // A second "_0" would replace the first, which is the repeated-key situation
                    // Seen refuses elsewhere.
                    if (payload) {
                        throw Unsure{};
                    }
                    payload = key == "searchable" ? DocumentText::searchable(sections(content))
                                                  : DocumentText::unavailable(string(content));
                }
                // A case without "_0" has no content to build from, so it is not taken for an
                // empty text.
                if (!payload) {
                    throw Unsure{};
                }
                result = std::move(payload);
            } else {
                check(inner);
            }
        }
        // Neither case or both leaves no single answer. With both present `result` would depend on
        // the order of the keys.
        if (!result || (seen.has(0) && seen.has(1))) {
            throw Unsure{};
        }
        return *std::move(result);
    }

    QList<DocumentText::Section> sections(sj::value& value) {
        QList<DocumentText::Section> list;
        for (auto item : must(value.get_array())) {
            sj::value element = must(std::move(item));
            DocumentText::Section section;
            Seen seen;
            // Only "text" is required. A null page or location leaves the optional empty, just as
            // a missing key does.
            for (auto field : must(element.get_object())) {
                sj::field member = must(std::move(field));
                const std::string_view key = plainKey(member);
                sj::value inner = member.value();
                if (key == "text") {
                    seen.mark(0);
                    section.text = string(inner);
                } else if (key == "page") {
                    seen.mark(1);
                    if (!isNull(inner)) {
                        section.page = integer(inner);
                    }
                } else if (key == "location") {
                    seen.mark(2);
                    if (!isNull(inner)) {
                        section.location = string(inner);
                    }
                } else {
                    check(inner);
                }
            }
            if (!seen.has(0)) {
                throw Unsure{};
            }
            list.append(std::move(section));
        }
        return list;
    }

    FileEntry entry(sj::value& value) { return entry(must(value.get_object())); }

    FileEntry entry(sj::object object) {
        // The position of a key in this table is both its slot in Seen and its case label in the
        // switch below, so the three must change together. Positions 0 and 1 are the required
        // keys.
        static constexpr std::string_view kKeys[] = {"url",          "relativePath", "size",
                                                     "modifiedAt",   "typeDescription", "allocatedSize",
                                                     "filesystemID", "observedAvailability", "changedAt",
                                                     "document"};
        FileEntry entry;
        Seen seen;
        for (auto field : object) {
            sj::field member = must(std::move(field));
            const int key = knownKey(member, kKeys);
            sj::value inner = member.value();
            if (key < 0) {
                check(inner);
                continue;
            }
            // Marked before the null test, so a null followed by a second value for the same key
            // still counts as a repetition.
            seen.mark(key);
            // From slot 2 on, null means the same as an absent key. For url and relativePath it is
            // let through to the text readers, which refuse it.
            if (key >= 2 && isNull(inner)) {
                continue;
            }
            switch (key) {
            case 0: entry.url = url(inner); break;
            case 1: entry.relativePath = string(inner); break;
            case 2: entry.size = integer(inner); break;
            case 3: entry.modifiedAt = Date{number(inner)}; break;
            case 4: entry.typeDescription = description(inner); break;
            case 5: entry.allocatedSize = integer(inner); break;
            case 6: entry.filesystemID = string(inner); break;
            case 7: {
                // shared() gives the raw value because the same few texts return record after
                // record. One the rules do not know is refused rather than replaced by a default.
                const auto availability = FileAvailabilityRules::fromRawValue(shared(inner));
                if (!availability) {
                    throw Unsure{};
                }
                entry.observedAvailability = *availability;
                break;
            }
            case 8: entry.changedAt = Date{number(inner)}; break;
            case 9: entry.document = document(inner); break;
            }
        }
        // An entry without a location is never returned. Both keys must have been met, though an
        // empty relativePath is accepted.
        if (!seen.has(0) || !seen.has(1)) {
            throw Unsure{};
        }
        return entry;
    }

    QList<ScanIssue> issues(sj::value& value) {
        QList<ScanIssue> list;
        for (auto item : must(value.get_array())) {
            sj::value element = must(std::move(item));
            ScanIssue issue;
            Seen seen;
            // Path and message are both required, and an issue lacking either gives up the whole
            // payload rather than being dropped from the list.
            for (auto field : must(element.get_object())) {
                sj::field member = must(std::move(field));
                const std::string_view key = plainKey(member);
                sj::value inner = member.value();
                if (key == "path") {
                    seen.mark(0);
                    issue.path = string(inner);
                } else if (key == "message") {
                    seen.mark(1);
                    issue.message = string(inner);
                } else {
                    check(inner);
                }
            }
            if (!seen.has(0) || !seen.has(1)) {
                throw Unsure{};
            }
            list.append(std::move(issue));
        }
        return list;
    }

    FileInventory inventory(sj::value& value) {
        FileInventory::Builder entries;
        QList<ScanIssue> found;
        // Stays empty when the key is absent or null, which is kept apart from an empty object:
        // that gives a map with no levels.
        std::optional<QMap<QString, QStringList>> levels;
        Seen seen;
        for (auto field : must(value.get_object())) {
            sj::field member = must(std::move(field));
            const std::string_view key = plainKey(member);
            sj::value inner = member.value();
            if (key == "entries") {
                seen.mark(0);
                // Goes straight into the builder, so a large snapshot is never held as a second
                // list of all its records.
                readEntries(inner, entries);
            } else if (key == "issues") {
                seen.mark(1);
                found = issues(inner);
            } else if (key == "loadedDirectories") {
                seen.mark(2);
                if (!isNull(inner)) {
                    QMap<QString, QStringList> map;
                    for (auto levelField : must(inner.get_object())) {
                        sj::field level = must(std::move(levelField));
                        QString path = anyKey(level);
                        sj::value folders = level.value();
                        // These keys are paths and have no slot in Seen, so the map itself tells
                        // whether one was repeated.
                        if (map.contains(path)) {
                            throw Unsure{};
                        }
                        map.insert(path, strings(folders));
                    }
                    levels = std::move(map);
                }
            } else {
                check(inner);
            }
        }
        if (!seen.has(0) || !seen.has(1)) {
            throw Unsure{};
        }
        // Runs after the whole object is read, because the keys may come in any order and issues
        // or levels can precede the entries.
        return entries.finish(std::move(found), std::move(levels));
    }

    void readEntries(sj::value& value, FileInventory::Builder& entries) {
        for (auto item : must(value.get_array())) {
            sj::value element = must(std::move(item));
            // One Reader serves the whole array, which is what lets records of the same type share
            // their description.
            FileEntry read = entry(element);
            read.shareText();
            entries.append(std::move(read));
        }
    }

    QList<InventoryChange> changes(sj::value& value) {
        QList<InventoryChange> list;
        for (auto item : must(value.get_array())) {
            sj::value element = must(std::move(item));
            InventoryChange change;
            Seen seen;
            // All three keys are required and none may be null, since number() and string() both
            // refuse it.
            for (auto field : must(element.get_object())) {
                sj::field member = must(std::move(field));
                const std::string_view key = plainKey(member);
                sj::value inner = member.value();
                if (key == "start") {
                    seen.mark(0);
                    change.start = Date{number(inner)};
                } else if (key == "end") {
                    seen.mark(1);
                    change.end = Date{number(inner)};
                } else if (key == "summary") {
                    seen.mark(2);
                    change.summary = string(inner);
                } else {
                    check(inner);
                }
            }
            if (!seen.has(0) || !seen.has(1) || !seen.has(2)) {
                throw Unsure{};
            }
            list.append(std::move(change));
        }
        return list;
    }

    // The parts of a file URL this reader takes without QUrl: "file:///" and a path of unreserved
    // characters, sub-delimiters, ":", "@", "/" and escaped bytes. Anything else is QUrl's.
    static std::optional<QString> plainFileUrl(std::string_view text) {
        constexpr std::string_view kScheme = "file://";
        if (text.size() < kScheme.size() + 1 || text.substr(0, kScheme.size()) != kScheme ||
            text[kScheme.size()] != '/' || (text.size() > kScheme.size() + 1 && text[kScheme.size() + 1] == '/')) {
            return std::nullopt;
        }
        // Built once, on first use, and only read afterwards, so a character costs one lookup. A
        // question mark or a hash sign is not in it, so URLs with a query or a fragment go to
        // QUrl.
        static const std::array<bool, 256> kept = [] {
            std::array<bool, 256> table{};
            for (int c = 0; c < 256; ++c) {
                table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::string_view("-._~!$&'()*+,;=:@/").find(char(c)) != std::string_view::npos;
            }
            return table;
        }();
        const std::string_view path = text.substr(kScheme.size());
        // Kept between calls to spare an allocation for each URL. The path's own size is always
        // enough room, since an escape turns three characters into one byte and the rest are
        // copied one to one.
        thread_local std::vector<char> buffer;
        buffer.resize(path.size());
        char* out = buffer.data();
        bool ascii = true;
        for (size_t i = 0; i < path.size(); ++i) {
            const char c = path[i];
            if (c == '%') {
                // Two digits must follow the percent sign, so one among the last two characters is
                // refused before they are read.
                if (i + 2 >= path.size()) {
                    return std::nullopt;
                }
                const int high = hexValue(path[i + 1]);
                const int low = hexValue(path[i + 2]);
                if (high < 0 || low < 0) {
                    return std::nullopt;
                }
                // %C3 gives 12 * 16 + 3 = 195. A byte from 128 up clears `ascii`, and the path is
                // then decoded as a file name instead of as Latin-1.
                const char byte = char(high * 16 + low);
                ascii = ascii && static_cast<unsigned char>(byte) < 0x80;
                *out++ = byte;
                i += 2;
                continue;
            }
            if (!kept[static_cast<unsigned char>(c)]) {
                return std::nullopt;
            }
            *out++ = c;
        }
        qsizetype length = out - buffer.data();
        // Folder URLs carry a trailing slash; paths in memory never do.
        while (length > 1 && buffer[length - 1] == '/') {
            --length;
        }
        // The escapes are the name's bytes, which need not be UTF-8.
        return ascii ? QString::fromLatin1(buffer.data(), length)
                     : FileSystem::decode(QByteArray::fromRawData(buffer.data(), length));
    }

private:
    // Keyed by raw text without copying it. The keys are not looked at again once the payload text
    // is gone, because fastDecode makes no use of the reader after it returns.
    std::unordered_map<std::string_view, QString> m_shared;
    std::unordered_map<std::string_view, SharedOptional<QString>> m_descriptions;
};

// The fields only the record's own operations set.
struct Private {
    // Empty means absent or null in the payload. fastDecode fills these beside the record, and
    // decodePayload moves them into its m_ members.
    std::optional<QString> volumeRoot;
    std::optional<QString> volumeUUID;
    std::optional<bool> documentSearchEnabled;
};

// Declared ahead for decodePayload. It returns a complete record or throws; `hidden` may be partly
// filled when it throws and must then be ignored.
InventorySource fastDecode(const QByteArray& payload, Reader& reader, Private& hidden);

} // namespace

// Tries the quick reader and, on Unsure or a simdjson error, starts over from the same bytes with
// the document reader. Nothing half read is carried over, so the fallback costs time only. Errors
// raised by the document reader go on to the caller.
InventorySource decodePayload(const QByteArray& payload) {
    try {
        Reader reader;
        Private hidden;
        InventorySource source = fastDecode(payload, reader, hidden);
        // Reached only after a complete quick reading, so a failed attempt never leaves these
        // fields in a returned record.
        source.m_volumeRoot = std::move(hidden.volumeRoot);
        source.m_volumeUUID = std::move(hidden.volumeUUID);
        source.m_documentSearchEnabled = hidden.documentSearchEnabled;
        return source;
    } catch (const Unsure&) {
    } catch (const simdjson::simdjson_error&) {
    }
    return inventorySourceFromJson(Json::parseObject(payload));
}

namespace {

// The text simdjson reads: the payload in place when it has the room after its end, else a padded copy.
class PaddedText {
public:
    // simdjson reads in blocks and may touch up to SIMDJSON_PADDING bytes past the end of the
    // text. Those bytes must be allocated, but their contents do not matter.
    explicit PaddedText(const QByteArray& payload) {
        static_assert(kPayloadRoom >= simdjson::SIMDJSON_PADDING);
        // Compares what was allocated with what is used. Reading in place avoids copying a large
        // payload; the view is given the full capacity so simdjson can see the room is there.
        if (payload.capacity() - payload.size() >= kPayloadRoom) {
            m_view = simdjson::padded_string_view(payload.constData(), size_t(payload.size()), size_t(payload.capacity()));
        } else {
            m_copy.emplace(payload.constData(), size_t(payload.size()));
            m_view = simdjson::padded_string_view(*m_copy);
        }
    }
    // Valid only while this object and the payload both live, since it points into one of them.
    simdjson::padded_string_view view() const { return m_view; }

private:
    // Empty when the payload is read in place.
    std::optional<simdjson::padded_string> m_copy;
    simdjson::padded_string_view m_view;
};

InventorySource fastDecode(const QByteArray& payload, Reader& reader, Private& hidden) {
    // Declared before the parser and the document so that it is destroyed after them; both work on
    // its bytes.
    const PaddedText text(payload);
    sj::parser parser;
    sj::document document = must(parser.iterate(text.view()));
    sj::object object = must(document.get_object());
    InventorySource source;
    // These three are required. They are held as optionals until the end, so a missing key can be
    // told from an empty value.
    std::optional<QUuid> id;
    std::optional<QString> directory;
    std::optional<QByteArray> bookmark;
    Seen seen;
    for (auto field : object) {
        sj::field member = must(std::move(field));
        const std::string_view key = plainKey(member);
        sj::value value = member.value();
        if (key == "id") {
            seen.mark(0);
            id = Json::uuidFromText(string(value));
            if (!id) {
                throw Unsure{};
            }
        } else if (key == "directory") {
            seen.mark(1);
            directory = reader.url(value);
        } else if (key == "bookmark") {
            seen.mark(2);
            const QByteArray base64 = string(value).toLatin1();
            // By default Qt skips characters that are not base64, which would turn a damaged
            // bookmark into different bytes. With this option it reports a failure instead.
            auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) {
                throw Unsure{};
            }
            bookmark = *decoded;
        } else if (key == "snapshot") {
            seen.mark(3);
            if (!isNull(value)) {
                source.snapshot = reader.inventory(value);
            }
        } else if (key == "scannedAt") {
            seen.mark(4);
            if (!isNull(value)) {
                source.scannedAt = Date{number(value)};
            }
        } else if (key == "loadedAt") {
            seen.mark(5);
            if (!isNull(value)) {
                // Built aside and moved in when complete. An empty object gives an empty map,
                // while null leaves the field as it was constructed.
                QMap<QString, Date> loadedAt;
                for (auto levelField : must(value.get_object())) {
                    sj::field level = must(std::move(levelField));
                    QString path = anyKey(level);
                    sj::value time = level.value();
                    if (loadedAt.contains(path)) {
                        throw Unsure{};
                    }
                    loadedAt.insert(path, Date{number(time)});
                }
                source.loadedAt = std::move(loadedAt);
            }
        } else if (key == "changes") {
            seen.mark(6);
            if (!isNull(value)) {
                source.changes = reader.changes(value);
            }
        } else if (key == "checkpoint") {
            seen.mark(7);
            if (!isNull(value)) {
                // Never written by this program, only carried: the document reader takes it.
                const std::string_view raw = must(must(value.get_object()).raw_json());
                // The object's exact text is parsed a second time by Qt. An error in that parse or
                // a refusal by scanProgressFromJson becomes Unsure, so the error finally reported
                // comes from a reading of the whole payload.
                QJsonParseError error{};
                const QJsonDocument checkpoint =
                    QJsonDocument::fromJson(QByteArray(raw.data(), qsizetype(raw.size())), &error);
                if (error.error != QJsonParseError::NoError || !checkpoint.isObject()) {
                    throw Unsure{};
                }
                try {
                    source.checkpoint = scanProgressFromJson(checkpoint.object());
                } catch (const DecodingError&) {
                    throw Unsure{};
                }
            }
        } else if (key == "collections") {
            seen.mark(8);
            if (!isNull(value)) {
                QMap<QString, QSet<QString>> collections;
                for (auto collectionField : must(value.get_object())) {
                    sj::field collection = must(std::move(collectionField));
                    QString name = anyKey(collection);
                    sj::value members = collection.value();
                    if (collections.contains(name)) {
                        throw Unsure{};
                    }
                    const QStringList paths = reader.strings(members);
                    // Paths repeated within one collection fold into one, unlike a repeated
                    // collection name, which is refused above.
                    collections.insert(name, QSet<QString>(paths.cbegin(), paths.cend()));
                }
                source.collections = std::move(collections);
            }
        } else if (key == "scanPaused") {
            seen.mark(9);
            if (!isNull(value)) {
                source.scanPaused = boolean(value);
            }
        } else if (key == "volumeRoot") {
            seen.mark(10);
            if (!isNull(value)) {
                hidden.volumeRoot = reader.url(value);
            }
        } else if (key == "volumeUUID") {
            seen.mark(11);
            if (!isNull(value)) {
                hidden.volumeUUID = string(value);
            }
        } else if (key == "documentSearchEnabled") {
            seen.mark(12);
            if (!isNull(value)) {
                hidden.documentSearchEnabled = boolean(value);
            }
        } else {
            check(value);
        }
    }
    // After the object closes, simdjson reports OUT_OF_BOUNDS only if no further token follows.
    // {...} x would otherwise pass, because the walk ends at the closing brace.
    if (!id || !directory || !bookmark || document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
        throw Unsure{}; // a required key missing, or text after the object
    }
    source.id = *id;
    source.directory = *std::move(directory);
    source.bookmark = *std::move(bookmark);
    return source;
}

// The paths and identities of one level's records in one buffer (each relative path the end of its path): a
// level holds up to thousands of records, each with a path of a hundred characters or more.
void packTexts(QList<FileEntry>& entries) {
    // The buffer is sized in a first pass and filled in a second. Both must count the same texts:
    // one added below but not measured here would have no room reserved for it.
    qsizetype total = 0;
    for (const FileEntry& entry : std::as_const(entries)) {
        total += SharedText::Packed::room(entry.url);
        if (entry.filesystemID) {
            total += SharedText::Packed::room(*entry.filesystemID);
        }
    }
    SharedText::Packed packed(total);
    for (FileEntry& entry : entries) {
        // Without a path there is nothing to pack or to cut the relative path from, so the record
        // is left as it is.
        if (entry.url.isEmpty()) {
            continue;
        }
        entry.url = packed.add(entry.url);
        if (entry.filesystemID && !entry.filesystemID->isEmpty()) {
            entry.filesystemID = packed.add(*entry.filesystemID);
        }
        // Must follow the line that replaces `url`: the relative path is to be taken from the
        // packed path, not from the old string.
        entry.relativePath = SharedText::afterSlash(entry.url, entry.relativePath);
    }
}

} // namespace

// Reads one level stored as a plain array of records, with the same fallback as decodePayload.
// `expected` only sizes the list, so a wrong number changes neither the records nor their count.
QList<FileEntry> decodeLevelEntries(const QByteArray& payload, qsizetype expected) {
    try {
        const PaddedText text(payload);
        // A parser of its own: one kept per thread would keep its buffers, sized for the largest level, after
        // the store is read.
        sj::parser parser;
        sj::document document = must(parser.iterate(text.view()));
        // Shared by all records of the level and declared after `text`, which its map keys point
        // into.
        Reader reader;
        // With a payload of 1,600 bytes at most 100 places are reserved, whatever `expected` says.
        QList<FileEntry> entries;
        // A record's text takes more than 16 bytes: a hint from a damaged store cannot ask for more.
        entries.reserve(std::min(expected, payload.size() / 16));
        for (auto item : must(document.get_array())) {
            sj::value element = must(std::move(item));
            entries.append(reader.entry(element));
        }
        if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
            throw Unsure{}; // text after the array
        }
        // Left until the end of the text is confirmed, so no packing is spent on a list that would
        // be thrown away.
        packTexts(entries);
        return entries;
    } catch (const Unsure&) {
    } catch (const simdjson::simdjson_error&) {
    }
    return fileEntriesFromJson(Json::parseArray(payload));
}

// Goes directly through the document reader, so a syntax error surfaces as its own error with no
// second attempt. An empty array gives an empty list.
QStringList decodeStringArray(const QByteArray& payload) {
    QStringList list;
    const QJsonArray array = Json::parseArray(payload);
    for (qsizetype i = 0; i < array.size(); ++i) {
        list.append(Json::stringAt(array, i));
    }
    return list;
}

} // namespace veldmark
