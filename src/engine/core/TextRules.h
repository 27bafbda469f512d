// The text rules shared by search, sorting and matching: folding, Finder-like order, containment, NFC, graphemes.
// Thread rules: every function may run on any thread; collators are kept per thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace veldmark::TextRules {

// Case-, diacritic- and width-insensitive form used for index bodies and query terms alike.
QString fold(const QString& text);

// Finder-like order: case-insensitive, digits by numeric value, current locale. Negative, zero or positive.
int compare(const QString& a, const QString& b);
// compare(), then plain code-point order when compare() calls them the same; never zero for different texts.
int compareWithTieBreak(const QString& a, const QString& b);
// Plain code-point order (a lone surrogate counts as U+FFFD); compareWithTieBreak()'s tie-break.
int compareCodePoints(QStringView a, QStringView b);
// A precomputed key whose byte order equals compare()'s order; use for large sorts.
QByteArray sortKey(const QString& text);
// sortKey(text) appended to `keys`, for many keys in one buffer.
void appendSortKey(QStringView text, QByteArray& keys);
// Keys whose byte order is compare()'s order among the texts of one batch, one after another in `keys`, the
// end of each in `ends`. A batch of plain ASCII is keyed from a table of the collator's weights instead of
// by the collator, so keys of different batches do not compare.
void appendBatchSortKeys(const std::vector<QStringView>& texts, QByteArray& keys, std::vector<qsizetype>& ends);
// Order by the Unicode scalar values of the canonical (NFC) forms: no locale rules, no case folding.
int compareScalars(const QString& a, const QString& b);
// The same order on texts already in NFC (keys made once with nfc()), without normalising again.
int compareScalarKeys(QStringView nfcA, QStringView nfcB);
// Four UTF-16 units of an NFC key from `from` as one number in compareScalarKeys() order, missing units as 0:
// where two keys' numbers differ they are ordered alike; where they agree only the whole comparison tells.
quint64 scalarKeyHead(QStringView nfc, qsizetype from = 0);

// Localized standard containment (case- and diacritic-insensitive, current locale).
bool contains(const QString& haystack, const QString& needle);
// The folded form contains() compares, for callers that fold many texts once and test them often:
// contains(h, n) is true exactly when containmentKey(n) is not empty and containmentKey(h) holds it.
QString containmentKey(const QString& text);
// The first range of `needle` in `haystack` under the same rules, in UTF-16 units of `haystack`.
struct Range {
    qsizetype start = 0;
    qsizetype length = 0;
};
std::optional<Range> find(const QString& haystack, const QString& needle);

// Splits at every Unicode whitespace character (newlines included), dropping empty pieces.
QStringList splitWhitespace(const QString& text);

// Line feed, vertical tab, form feed, carriage return, next line (U+0085), U+2028 and U+2029.
constexpr bool isLineBreak(char16_t c) {
    return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}
// The lines of `text`, split at every line break (a carriage return before a line feed makes one break with
// it); empty lines are kept, and a break at the very end starts no further line. The views point into `text`,
// which must outlive them (a temporary in a range-for does not).
QList<QStringView> lines(QStringView text);

// The terms of a search text: split at white space and at NUL (which ends a string for the full-text
// parser), dropping empty pieces. Every search splits its query here, so a query finds the same files in
// the store, in memory and in a smart collection.
QStringList splitTerms(const QString& text);

QString nfc(const QString& text);
// True when `text` is in NFC already (nfc() would give it back unchanged).
bool isNfc(QStringView text);

// User-perceived characters (grapheme clusters).
qsizetype graphemeCount(const QString& text);
// Boundaries of every grapheme cluster as UTF-16 offsets, starting with 0 and ending with text.size().
QList<qsizetype> graphemeBoundaries(const QString& text);
// The first `count` user-perceived characters of `text` (all of it when it has no more). Reads no further
// than those characters, so its cost does not grow with the rest of a long text.
QString graphemePrefix(const QString& text, qsizetype count);

// The span from `before` user-perceived characters ahead of the one holding the first unit of `range` to
// `after` characters past the boundary at or after its end, cut at the text's ends. Looks only at that
// neighbourhood, so its cost does not grow with the rest of a long text.
Range graphemeSpan(const QString& text, Range range, qsizetype before, qsizetype after);

// The locale the rules use: the user's, except that C/POSIX counts as zh_CN.
QString localeName();
// The preferred languages of that locale as BCP 47 tags, most wanted first ("zh-Hans-CN", "zh-CN", "zh").
QStringList uiLanguages();

} // namespace veldmark::TextRules
