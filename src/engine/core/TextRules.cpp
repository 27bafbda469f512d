#include "engine/core/TextRules.h"

#include <QLocale>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <limits>
#include <vector>
#include <unicode/ubrk.h>
#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

namespace veldmark::TextRules {

namespace {

struct CollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

UCollator* collator() {
    thread_local std::unique_ptr<UCollator, CollatorCloser> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* made = ucol_open(localeName().toLatin1().constData(), &status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            made = ucol_open("", &status);
        }
        // Secondary strength: case does not count, accents do; digits compare by value.
        ucol_setAttribute(made, UCOL_STRENGTH, UCOL_SECONDARY, &status);
        ucol_setAttribute(made, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        return std::unique_ptr<UCollator, CollatorCloser>(made);
    }();
    return instance.get();
}

const UNormalizer2* nfkd() {
    static const UNormalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        return unorm2_getNFKDInstance(&status);
    }();
    return instance;
}

const UNormalizer2* nfcForm() {
    static const UNormalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        return unorm2_getNFCInstance(&status);
    }();
    return instance;
}

const UChar* utf16(const QString& text) {
    return reinterpret_cast<const UChar*>(text.utf16());
}

// Appends the folded form of one code point; `origin` is recorded for every unit appended.
void foldCodePoint(char32_t cp, qsizetype origin, QString& out, QList<qsizetype>* origins) {
    auto put = [&](char32_t c) {
        const qsizetype before = out.size();
        if (c < 0x80) {
            out.append(QChar(static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 32 : c)));
        } else {
            // Full case folding, so that "ß" and "ss" are the same text.
            UChar source[2];
            int32_t sourceLength = 0;
            U16_APPEND_UNSAFE(source, sourceLength, static_cast<UChar32>(c));
            UChar folded[8];
            UErrorCode status = U_ZERO_ERROR;
            const int32_t length = u_strFoldCase(folded, 8, source, sourceLength, U_FOLD_CASE_DEFAULT, &status);
            if (U_FAILURE(status) || length <= 0) {
                out.append(QString::fromUcs4(&c, 1));
            } else {
                out.append(QString(reinterpret_cast<const QChar*>(folded), length));
            }
        }
        if (origins) {
            for (qsizetype i = before; i < out.size(); ++i) {
                origins->append(origin);
            }
        }
    };
    if (cp < 0x80) {
        put(cp);
        return;
    }
    UChar buffer[32];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = unorm2_getDecomposition(nfkd(), static_cast<UChar32>(cp), buffer, 32, &status);
    if (U_FAILURE(status) || length < 0) {
        if (u_charType(static_cast<UChar32>(cp)) != U_NON_SPACING_MARK) {
            put(cp);
        }
        return;
    }
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U16_NEXT(buffer, i, length, c);
        if (u_charType(c) != U_NON_SPACING_MARK) {
            put(static_cast<char32_t>(c));
        }
    }
}

// The folded form of every BMP code point (lone surrogates included), made once with foldCodePoint: the
// folding of a whole text is these forms joined, then NFC, so a table lookup per unit gives the same text.
class BmpFoldTable {
public:
    BmpFoldTable() {
        QString out;
        m_start.reserve(0x10001);
        for (char32_t cp = 0; cp <= 0xFFFF; ++cp) {
            m_start.push_back(static_cast<quint32>(out.size()));
            foldCodePoint(cp, 0, out, nullptr);
        }
        m_start.push_back(static_cast<quint32>(out.size()));
        const auto* units = reinterpret_cast<const char16_t*>(out.utf16());
        m_units.assign(units, units + out.size());
    }
    const char16_t* begin(char16_t unit) const { return m_units.data() + m_start[unit]; }
    qsizetype length(char16_t unit) const { return m_start[unit + 1u] - m_start[unit]; }

private:
    std::vector<quint32> m_start;
    std::vector<char16_t> m_units;
};

const BmpFoldTable& bmpFoldTable() {
    static const BmpFoldTable table;
    return table;
}

// The folding of a whole text by table: ASCII and the BMP without an ICU call per character.
QString foldFast(const QString& text) {
    const BmpFoldTable& table = bmpFoldTable();
    const auto* in = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    QString out;
    out.resize(size + 8);
    char16_t* data = reinterpret_cast<char16_t*>(out.data());
    qsizetype n = 0;
    const auto room = [&](qsizetype more) {
        if (n + more > out.size()) {
            out.resize(std::max(out.size() * 2, n + more + 8));
            data = reinterpret_cast<char16_t*>(out.data());
        }
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = in[i];
        if (unit < 0x80) {
            room(1);
            data[n++] = (unit >= 'A' && unit <= 'Z') ? char16_t(unit + 32) : unit;
            continue;
        }
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(in[i + 1])) {
            QString folded;
            foldCodePoint(QChar::surrogateToUcs4(unit, in[i + 1]), 0, folded, nullptr);
            ++i;
            room(folded.size());
            const auto* units = reinterpret_cast<const char16_t*>(folded.utf16());
            std::copy(units, units + folded.size(), data + n);
            n += folded.size();
            continue;
        }
        const qsizetype length = table.length(unit);
        room(length);
        if (length == 1) { // most characters fold to one unit: no copy call for each
            data[n++] = *table.begin(unit);
            continue;
        }
        std::copy(table.begin(unit), table.begin(unit) + length, data + n);
        n += length;
    }
    out.truncate(n);
    return out;
}

} // namespace

QString localeName() {
    const QString name = QLocale().name();
    if (name == QStringLiteral("C") || name == QStringLiteral("POSIX") || name.startsWith(QStringLiteral("en_US_POSIX"))) {
        return QStringLiteral("zh_CN");
    }
    return name;
}

QStringList uiLanguages() {
    return QLocale(localeName()).uiLanguages();
}

QString fold(const QString& text) {
    return foldFast(text).normalized(QString::NormalizationForm_C);
}

namespace {
std::optional<int> compareAscii(QStringView a, QStringView b);
} // namespace

int compare(const QString& a, const QString& b) {
    if (const std::optional<int> plain = compareAscii(a, b)) {
        return *plain;
    }
    const UCollationResult result = ucol_strcoll(collator(), utf16(a), static_cast<int32_t>(a.size()), utf16(b),
                                                 static_cast<int32_t>(b.size()));
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

int compareWithTieBreak(const QString& a, const QString& b) {
    const int order = compare(a, b);
    if (order != 0) {
        return order;
    }
    return compareCodePoints(a, b);
}

namespace {
// The code point of `text` at `at` (a lone surrogate as U+FFFD, as QString::toUcs4 gives it); `at` moves past it.
char32_t nextCodePoint(QStringView text, qsizetype& at) {
    const char16_t unit = text[at++].unicode();
    if (!QChar::isSurrogate(unit)) {
        return unit;
    }
    if (QChar::isHighSurrogate(unit) && at < text.size() && QChar::isLowSurrogate(text[at].unicode())) {
        return QChar::surrogateToUcs4(unit, text[at++].unicode());
    }
    return QChar::ReplacementCharacter;
}
} // namespace

int compareCodePoints(QStringView a, QStringView b) {
    // Equal units decode alike up to the first that differs, unless a pair runs over it: start at its high half.
    const qsizetype common = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < common && a[i] == b[i]) {
        ++i;
    }
    if (i > 0 && a[i - 1].isHighSurrogate()) {
        --i;
    }
    qsizetype x = i;
    qsizetype y = i;
    while (x < a.size() && y < b.size()) {
        const char32_t p = nextCodePoint(a, x);
        const char32_t q = nextCodePoint(b, y);
        if (p != q) {
            return p < q ? -1 : 1;
        }
    }
    return x < a.size() ? 1 : (y < b.size() ? -1 : 0);
}

QByteArray sortKey(const QString& text) {
    QByteArray key;
    appendSortKey(text, key);
    return key;
}

void appendSortKey(QStringView text, QByteArray& keys) {
    UCollator* c = collator();
    const auto* units = reinterpret_cast<const UChar*>(text.utf16());
    const auto size = static_cast<int32_t>(text.size());
    uint8_t stackBuffer[256];
    const int32_t length = ucol_getSortKey(c, units, size, stackBuffer, sizeof stackBuffer);
    const qsizetype at = keys.size();
    if (length <= static_cast<int32_t>(sizeof stackBuffer)) {
        keys.append(reinterpret_cast<const char*>(stackBuffer), length);
        return;
    }
    keys.resize(at + length);
    ucol_getSortKey(c, units, size, reinterpret_cast<uint8_t*>(keys.data() + at), length);
}

namespace {

// The collator's order of plain ASCII as a table: each unit's rank among the units' primary weights (0 for
// the ignorable ones) and the rank of a run of digits, which compares by its value. At secondary strength
// ASCII has no secondary differences, so the ranks give the whole order. Not usable (and not used) for a
// collator whose ASCII holds contractions, expansions or punctuation it ignores, which no table per unit
// can give.
struct AsciiOrder {
    bool usable = false;
    std::array<quint8, 0x80> rank{};
    quint8 digits = 0;
};

// The primary part of a sort key: its bytes before the first level separator.
QByteArray primaryOf(UCollator* c, char16_t unit) {
    uint8_t key[64];
    const int32_t length = ucol_getSortKey(c, reinterpret_cast<const UChar*>(&unit), 1, key, sizeof key);
    if (length <= 0 || length > int32_t(sizeof key)) {
        return QByteArray();
    }
    const auto* end = std::find(key, key + length, uint8_t(1));
    return QByteArray(reinterpret_cast<const char*>(key), end - key);
}

AsciiOrder makeAsciiOrder(UCollator* c) {
    AsciiOrder order;
    UErrorCode status = U_ZERO_ERROR;
    if (ucol_getAttribute(c, UCOL_ALTERNATE_HANDLING, &status) != UCOL_NON_IGNORABLE ||
        ucol_getAttribute(c, UCOL_NUMERIC_COLLATION, &status) != UCOL_ON ||
        ucol_getAttribute(c, UCOL_STRENGTH, &status) != UCOL_SECONDARY ||
        ucol_getAttribute(c, UCOL_CASE_LEVEL, &status) != UCOL_OFF || U_FAILURE(status)) {
        return order;
    }
    // No contraction or context made of ASCII alone, no ASCII unit that expands to several weights.
    std::unique_ptr<USet, decltype(&uset_close)> contractions(uset_openEmpty(), &uset_close);
    std::unique_ptr<USet, decltype(&uset_close)> expansions(uset_openEmpty(), &uset_close);
    ucol_getContractionsAndExpansions(c, contractions.get(), expansions.get(), true, &status);
    if (U_FAILURE(status)) {
        return order;
    }
    for (UChar32 unit = 0; unit < 0x80; ++unit) {
        if (uset_contains(expansions.get(), unit)) {
            return order;
        }
    }
    for (int32_t i = 0, count = uset_getItemCount(contractions.get()); i < count; ++i) {
        UChar32 start = 0;
        UChar32 end = 0;
        UChar text[64];
        const int32_t length = uset_getItem(contractions.get(), i, &start, &end, text, 64, &status);
        if (U_FAILURE(status)) {
            return order;
        }
        if (length > 0 && std::all_of(text, text + std::min<int32_t>(length, 64), [](UChar u) { return u < 0x80; })) {
            return order;
        }
    }
    // Ranks by primary weight; every digit shares the first byte of the digits' weights, which no other
    // unit has, so a run of digits sorts by its value between the units below and above that byte.
    const QByteArray zero = primaryOf(c, u'0');
    if (zero.isEmpty()) {
        return order;
    }
    std::vector<std::pair<QByteArray, char16_t>> weights;
    for (char16_t unit = 0; unit < 0x80; ++unit) {
        const bool digit = unit >= u'0' && unit <= u'9';
        const QByteArray primary = primaryOf(c, unit);
        if (!primary.isEmpty() && (primary[0] == zero[0]) != digit) {
            return order;
        }
        if (!primary.isEmpty() && (!digit || unit == u'0')) {
            weights.emplace_back(primary, unit);
        }
    }
    std::sort(weights.begin(), weights.end());
    quint8 rank = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        if (i == 0 || weights[i].first != weights[i - 1].first) {
            ++rank;
        }
        if (weights[i].second == u'0') {
            order.digits = rank;
        } else {
            order.rank[weights[i].second] = rank;
        }
    }
    order.usable = true;
    return order;
}

const AsciiOrder& asciiOrder() {
    thread_local const AsciiOrder order = makeAsciiOrder(collator());
    return order;
}

// The longest run of digits keyed by the table: the collator cuts longer numbers into parts of its own.
constexpr qsizetype kLongestNumber = 200;

// Room for the ASCII key of a text of `size` units: a unit gives at most one byte, a number its rank, its
// count of digits and its digits.
constexpr qsizetype asciiKeyRoom(qsizetype size) {
    return 2 * size + 2;
}

// The ASCII key of `text` written from `out`; its end, or null when a unit is not ASCII or a number too long.
char* asciiKey(const AsciiOrder& order, QStringView text, char* out) {
    const char16_t* in = text.utf16();
    const char16_t* const end = in + text.size();
    while (in != end) {
        const char16_t unit = *in;
        if (unit >= 0x80) {
            return nullptr;
        }
        if (unit < u'0' || unit > u'9') {
            if (order.rank[unit] != 0) {
                *out++ = char(order.rank[unit]);
            }
            ++in;
            continue;
        }
        // Leading zeros do not count; a number of zeros alone is zero.
        const char16_t* run = in;
        while (in != end && *in >= u'0' && *in <= u'9') {
            ++in;
        }
        if (in - run > kLongestNumber) {
            return nullptr;
        }
        while (in - run > 1 && *run == u'0') {
            ++run;
        }
        *out++ = char(order.digits);
        *out++ = char(in - run);
        for (; run != in; ++run) {
            *out++ = char(*run);
        }
    }
    return out;
}

// Whether every unit of `text` is plain ASCII, four units at a time.
bool isAscii(QStringView text) {
    const char16_t* in = text.utf16();
    const char16_t* const end = in + text.size();
    quint64 seen = 0;
    for (; end - in >= 4; in += 4) {
        quint64 units = 0;
        std::memcpy(&units, in, sizeof units);
        seen |= units;
    }
    for (; in != end; ++in) {
        seen |= *in;
    }
    return (seen & 0xFF80FF80FF80FF80ULL) == 0;
}

// The bytes of asciiKey() one at a time, so a comparison stops where two keys part. Requires isAscii.
class AsciiKeyBytes {
public:
    AsciiKeyBytes(const AsciiOrder& order, QStringView text)
        : m_order(order), m_in(text.utf16()), m_end(text.utf16() + text.size()) {}
    // The next byte, or -1 past the end (below every byte, as a shorter key sorts first), or -2 at a number
    // too long for the table.
    int next() {
        if (m_stage == Stage::count) {
            m_stage = Stage::digits;
            return int(m_number - m_digits);
        }
        if (m_stage == Stage::digits) {
            const int digit = int(*m_digits++);
            if (m_digits == m_number) {
                m_stage = Stage::units;
            }
            return digit;
        }
        while (m_in != m_end) {
            const char16_t unit = *m_in;
            if (unit < u'0' || unit > u'9') {
                ++m_in;
                if (m_order.rank[unit] != 0) {
                    return m_order.rank[unit];
                }
                continue;
            }
            // Leading zeros do not count; a number of zeros alone is zero.
            const char16_t* run = m_in;
            while (m_in != m_end && *m_in >= u'0' && *m_in <= u'9') {
                ++m_in;
            }
            if (m_in - run > kLongestNumber) {
                return -2;
            }
            while (m_in - run > 1 && *run == u'0') {
                ++run;
            }
            m_digits = run;
            m_number = m_in;
            m_stage = Stage::count;
            return m_order.digits;
        }
        return -1;
    }

private:
    enum class Stage { units, count, digits };
    const AsciiOrder& m_order;
    const char16_t* m_in;
    const char16_t* const m_end;
    Stage m_stage = Stage::units;
    const char16_t* m_digits = nullptr; // the digits of the number being given, up to m_number
    const char16_t* m_number = nullptr;
};

// compare() of two texts of plain ASCII by the table, without the collator; nullopt where the table does
// not tell (a unit that is not ASCII, a number too long, a collator the table cannot stand for). Texts
// that begin alike (paths of one folder) are compared from where they differ: a common beginning that ends
// outside a number puts the same weights before either rest.
std::optional<int> compareAscii(QStringView a, QStringView b) {
    // The common beginning four units at a time; any unit of it that is not ASCII leaves it to the collator.
    const char16_t* const unitsA = a.utf16();
    const char16_t* const unitsB = b.utf16();
    const qsizetype common = std::min(a.size(), b.size());
    qsizetype i = 0;
    quint64 seen = 0;
    for (; i + 4 <= common; i += 4) {
        quint64 x = 0;
        quint64 y = 0;
        std::memcpy(&x, unitsA + i, sizeof x);
        std::memcpy(&y, unitsB + i, sizeof y);
        if (x != y) {
            break;
        }
        seen |= x;
    }
    for (; i < common && unitsA[i] == unitsB[i]; ++i) {
        seen |= unitsA[i];
    }
    if ((seen & 0xFF80FF80FF80FF80ULL) != 0) {
        return std::nullopt;
    }
    while (i > 0 && unitsA[i - 1] >= u'0' && unitsA[i - 1] <= u'9') {
        --i;
    }
    const QStringView restA = a.sliced(i);
    const QStringView restB = b.sliced(i);
    const AsciiOrder& order = asciiOrder();
    // Every unit ASCII, as a unit after the place where they part could join one before it under the
    // collator; a number too long is met only where the keys have not parted before it, and the collator's
    // weights of a number do not reach back past its first digit.
    if (!order.usable || !isAscii(restA) || !isAscii(restB)) {
        return std::nullopt;
    }
    AsciiKeyBytes x(order, restA);
    AsciiKeyBytes y(order, restB);
    for (;;) {
        const int p = x.next();
        const int q = y.next();
        if (p == -2 || q == -2) {
            return std::nullopt;
        }
        if (p != q) {
            return p < q ? -1 : 1;
        }
        if (p < 0) {
            return 0;
        }
    }
}
} // namespace

void appendBatchSortKeys(const std::vector<QStringView>& texts, QByteArray& keys, std::vector<qsizetype>& ends) {
    const qsizetype start = keys.size();
    const size_t first = ends.size();
    const AsciiOrder& order = asciiOrder();
    if (order.usable) {
        // Room for every key at once, written one after another.
        qsizetype room = 0;
        for (const QStringView text : texts) {
            room += asciiKeyRoom(text.size());
        }
        keys.resize(start + room);
        char* out = keys.data() + start;
        bool ascii = true;
        for (const QStringView text : texts) {
            out = asciiKey(order, text, out);
            if (!out) {
                ascii = false;
                break;
            }
            ends.push_back(out - keys.constData());
        }
        if (ascii) {
            keys.truncate(out - keys.constData());
            return;
        }
        keys.truncate(start);
        ends.resize(first);
    }
    for (const QStringView text : texts) {
        appendSortKey(text, keys);
        ends.push_back(keys.size());
    }
}

namespace {

// `at` moved back off a low surrogate that follows its high one, so a cut there splits no code point.
qsizetype codePointStart(QStringView text, qsizetype at) {
    return (at > 0 && at < text.size() && text[at].isLowSurrogate() && text[at - 1].isHighSurrogate()) ? at - 1 : at;
}

// The units of foldFast's form of the code point at `at`; `next` is where the following one starts.
qsizetype foldedUnits(QStringView text, qsizetype at, qsizetype& next) {
    const char16_t unit = text[at].unicode();
    if (QChar::isHighSurrogate(unit) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        next = at + 2;
        QString folded;
        foldCodePoint(QChar::surrogateToUcs4(unit, text[at + 1].unicode()), 0, folded, nullptr);
        return folded.size();
    }
    next = at + 1;
    return unit < 0x80 ? 1 : bmpFoldTable().length(unit);
}

} // namespace

std::optional<Range> find(const QString& haystack, const QString& needle) {
    const QString foldedNeedle = foldFast(needle);
    if (foldedNeedle.isEmpty()) {
        return std::nullopt;
    }
    // Folding goes code point by code point, so the text is folded one window at a time and only the place
    // of the first hit is mapped back: time follows the place of the hit, memory the window, whatever the
    // length of the text.
    const QStringView text(haystack);
    const qsizetype size = text.size();
    qsizetype window = 4 * 1024;
    for (qsizetype from = 0; from < size; window = std::min<qsizetype>(window * 2, 64 * 1024)) {
        const qsizetype to = codePointStart(text, std::min(size, from + window));
        QString folded = foldFast(text.sliced(from, to - from).toString());
        const qsizetype own = folded.size();
        // Enough of what follows for a hit that starts in this window to end in it.
        for (qsizetype end = to; end < size && folded.size() - own < foldedNeedle.size() - 1;) {
            const qsizetype more =
                codePointStart(text, std::min(size, end + std::max<qsizetype>(64, 2 * foldedNeedle.size())));
            folded += foldFast(text.sliced(end, more - end).toString());
            end = more;
        }
        const qsizetype at = folded.indexOf(foldedNeedle);
        if (at < 0 || at >= own) {
            from = to;
            continue;
        }
        // Walk the window's code points to the ones whose folding holds the hit's first and last units.
        qsizetype position = from;
        qsizetype next = from;
        qsizetype unitsBefore = 0;
        qsizetype units = foldedUnits(text, position, next);
        while (unitsBefore + units <= at) {
            unitsBefore += units;
            position = next;
            units = foldedUnits(text, position, next);
        }
        const qsizetype start = position;
        const qsizetype lastUnit = at + foldedNeedle.size() - 1;
        while (unitsBefore + units <= lastUnit) {
            unitsBefore += units;
            position = next;
            units = foldedUnits(text, position, next);
        }
        // The range ends where the next code point that leaves a trace begins, so dropped accents after the
        // last matched character stay inside it.
        qsizetype rangeEnd = next;
        while (rangeEnd < size) {
            qsizetype after = rangeEnd;
            if (foldedUnits(text, rangeEnd, after) > 0) {
                break;
            }
            rangeEnd = after;
        }
        return Range{start, rangeEnd - start};
    }
    return std::nullopt;
}

bool contains(const QString& haystack, const QString& needle) {
    const QString foldedNeedle = containmentKey(needle);
    if (foldedNeedle.isEmpty()) {
        return false;
    }
    return containmentKey(haystack).contains(foldedNeedle);
}

QString containmentKey(const QString& text) {
    return foldFast(text);
}

namespace {

template <typename Separator>
QStringList splitAt(const QString& text, Separator separator) {
    QStringList parts;
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (separator(text.at(i))) {
            if (start >= 0) {
                parts.append(text.mid(start, i - start));
                start = -1;
            }
        } else if (start < 0) {
            start = i;
        }
    }
    if (start >= 0) {
        parts.append(text.mid(start));
    }
    return parts;
}

} // namespace

QStringList splitWhitespace(const QString& text) {
    return splitAt(text, [](QChar c) { return c.isSpace(); });
}

QStringList splitTerms(const QString& text) {
    return splitAt(text, [](QChar c) { return c.isSpace() || c == QChar(u'\0'); });
}

QList<QStringView> lines(QStringView text) {
    QList<QStringView> result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!isLineBreak(c)) {
            continue;
        }
        result.append(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
        }
        start = i + 1;
    }
    if (start < text.size()) {
        result.append(text.sliced(start));
    }
    return result;
}

bool isNfc(QStringView text) {
    // Below U+0300 and among the common CJK ideographs every character is stable and none combines with
    // another, so such text is in NFC without asking ICU.
    const auto stable = [](QChar c) { return c.unicode() < 0x300 || (c.unicode() >= 0x4E00 && c.unicode() < 0xA000); };
    if (std::all_of(text.cbegin(), text.cend(), stable)) {
        return true;
    }
    // Most other text is in NFC already: ICU's quick check says so faster than Qt's.
    if (nfcForm() && text.size() <= std::numeric_limits<int32_t>::max()) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t span = unorm2_spanQuickCheckYes(nfcForm(), reinterpret_cast<const UChar*>(text.utf16()),
                                                      int32_t(text.size()), &status);
        return U_SUCCESS(status) && span == text.size();
    }
    return false;
}

QString nfc(const QString& text) {
    // Text in NFC already is kept, shared.
    return isNfc(text) ? text : text.normalized(QString::NormalizationForm_C);
}

int compareScalars(const QString& a, const QString& b) {
    return compareScalarKeys(nfc(a), nfc(b));
}

namespace {
// UTF-16 units in code-point order: surrogates (D800-DFFF) sort above the rest of the BMP.
constexpr char16_t scalarRank(char16_t u) {
    return char16_t(u >= 0xE000 ? u - 0x800 : (u >= 0xD800 ? u + 0x2000 : u));
}
} // namespace

int compareScalarKeys(QStringView na, QStringView nb) {
    const auto rank = scalarRank;
    const qsizetype n = std::min(na.size(), nb.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = na[i].unicode();
        const char16_t y = nb[i].unicode();
        if (x != y) {
            return rank(x) < rank(y) ? -1 : 1;
        }
    }
    return na.size() < nb.size() ? -1 : (na.size() > nb.size() ? 1 : 0);
}

quint64 scalarKeyHead(QStringView nfc, qsizetype from) {
    quint64 head = 0;
    for (qsizetype i = from; i < from + 4; ++i)
        head = head << 16 | (i < nfc.size() ? scalarRank(nfc[i].unicode()) : 0);
    return head;
}

QList<qsizetype> graphemeBoundaries(const QString& text) {
    QList<qsizetype> boundaries;
    boundaries.append(0);
    if (text.isEmpty()) {
        return boundaries;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() >= 0) {
        boundaries.append(finder.position());
    }
    if (boundaries.last() != text.size()) {
        boundaries.append(text.size());
    }
    return boundaries;
}

namespace {

// This thread's break iterator of user-perceived characters; null when ICU cannot give one.
UBreakIterator* characterIterator() {
    struct Closer {
        void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
    };
    thread_local std::unique_ptr<UBreakIterator, Closer> characters = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UBreakIterator, Closer>(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    }();
    return characters.get();
}

// The UTF-16 units that are a user-perceived character of their own whatever stands beside them: BMP
// characters that no grapheme rule joins to a neighbour (their break class is "other"; an emoji joins
// only through a joiner, which is not one of them), and the line feed, which joins only a carriage return
// before it.
class UnitClusters {
public:
    UnitClusters() {
        for (UChar32 c = 0; c <= 0xFFFF; ++c) {
            const bool alone =
                !U16_IS_SURROGATE(c) &&
                (c == u'\n' || u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_OTHER);
            m_bits[std::size_t(c) / 64] |= quint64(alone) << (c % 64);
        }
    }
    bool standsAlone(char16_t unit) const { return (m_bits[unit / 64u] >> (unit % 64u)) & 1u; }

private:
    std::array<quint64, 1024> m_bits{};
};

const UnitClusters& unitClusters() {
    static const UnitClusters table;
    return table;
}

} // namespace

QString graphemePrefix(const QString& text, qsizetype count) {
    // A cluster holds at least one unit, so a text no longer than `count` units is whole.
    if (count <= 0) {
        return QString();
    }
    if (text.size() <= count || text.size() > std::numeric_limits<int32_t>::max()) {
        return text.size() <= count ? text : text.left(count);
    }
    // Most text is made of characters that are each a cluster of their own (Chinese, plain Latin): then the
    // prefix is the first `count` units, with no iterator.
    const UnitClusters& alone = unitClusters();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    if (std::all_of(units, units + count + 1, [&](char16_t unit) { return alone.standsAlone(unit); })) {
        return text.left(count);
    }
    UBreakIterator* characters = characterIterator();
    if (!characters) {
        return text.left(count);
    }
    UErrorCode status = U_ZERO_ERROR;
    // ICU finds boundaries as it walks, so only the prefix is ever looked at.
    ubrk_setText(characters, utf16(text), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        return text.left(count);
    }
    int32_t end = ubrk_first(characters);
    for (qsizetype i = 0; i < count; ++i) {
        const int32_t next = ubrk_next(characters);
        if (next == UBRK_DONE) {
            break;
        }
        end = next;
    }
    static const UChar nothing[1] = {0};
    ubrk_setText(characters, nothing, 0, &status); // keeps no pointer into the caller's text
    return text.left(end);
}

Range graphemeSpan(const QString& text, Range range, qsizetype before, qsizetype after) {
    const qsizetype size = text.size();
    const qsizetype first = std::clamp<qsizetype>(range.start, 0, size);
    const qsizetype last = std::clamp<qsizetype>(range.start + range.length, first, size);
    UBreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    if (iterator && size <= std::numeric_limits<int32_t>::max()) {
        // ICU finds a boundary near any offset without walking from the start.
        ubrk_setText(iterator, utf16(text), static_cast<int32_t>(size), &status);
    }
    if (!iterator || size > std::numeric_limits<int32_t>::max() || U_FAILURE(status)) {
        return Range{std::max<qsizetype>(0, first - before), std::min(size, last + after) - std::max<qsizetype>(0, first - before)};
    }
    qsizetype from = ubrk_isBoundary(iterator, static_cast<int32_t>(first)) ? first : ubrk_preceding(iterator, static_cast<int32_t>(first));
    for (qsizetype i = 0; i < before && from > 0; ++i) {
        from = ubrk_preceding(iterator, static_cast<int32_t>(from));
    }
    qsizetype to = ubrk_isBoundary(iterator, static_cast<int32_t>(last)) ? last : ubrk_following(iterator, static_cast<int32_t>(last));
    for (qsizetype i = 0; i < after && to < size; ++i) {
        to = ubrk_following(iterator, static_cast<int32_t>(to));
    }
    static const UChar nothing[1] = {0};
    ubrk_setText(iterator, nothing, 0, &status); // keeps no pointer into the caller's text
    from = std::max<qsizetype>(0, from);
    to = to < 0 ? size : to;
    return Range{from, to - from};
}

qsizetype graphemeCount(const QString& text) {
    return graphemeBoundaries(text).size() - 1;
}

} // namespace veldmark::TextRules
