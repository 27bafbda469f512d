/*
 * Stores the collection library as JSON and derives display and grouping values from file records.
 * Writing and reading mirror each other level by level: the album list calls the album functions,
 * which call those for rules and references, so a key changed on one side must change on the
 * other. Version families are found by a chain of ever costlier steps: a check of the name's
 * ending, a hand-written scan from the right, and a regular expression for names the scan cannot
 * decide. The functions keep no state between calls apart from constant tables and the compiled
 * pattern.
 */
#include "engine/library/Library.h"

#include "engine/core/Json.h"
#include "engine/core/TextRules.h"

#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <optional>

namespace veldmark {

namespace {

// The last path component without its extension (after its last ".", not for ".hidden").
QString baseName(const QString& path) {
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole text is the name.
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The dot must have text on both sides: ".hidden" and "name." stay whole, while "a.tar.gz"
    // becomes "a.tar".
    if (dot > 0 && dot < name.size() - 1) {
        name.truncate(dot);
    }
    return name;
}

bool isBlank(QChar c) {
    // A tab is a control character in Unicode, not a space separator, so it is named apart; the
    // category covers the no-break space and the ideographic space too.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Trims spaces and tabs, not line breaks.
QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin))) {
        ++begin;
    }
    // The bound is `begin`, not 0, so text made of blanks alone ends as an empty range.
    while (end > begin && isBlank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// Whether the version markers can match at the end of a lowercased name: only when it ends with one of their
// words, a closing parenthesis, or "v" and a version number (or with a line break, before which "$" matches
// too). Most names do not, and the pattern, tried at every place of the name, is the family's main cost.
bool mayEndWithMarker(QStringView name) {
    // Must come first: back() needs a character to read.
    if (name.isEmpty()) {
        return false;
    }
    const char16_t last = name.back().unicode();
    // These are the last characters of the marker words. A marker added to the pattern with
    // another ending must be added here too, or names ending with it return before any matching. A
    // false yes costs only time.
    if (last == u')' || last == u'）' || last == u'版' || last == u'稿' || last == u'本' || last == u'\n' ||
        name.endsWith(u"final") || name.endsWith(u"copy")) {
        return true;
    }
    // Steps back over digits and dots to what precedes them: "report_v1.2" stops after the "v" and
    // passes, while "2024" runs to the start of the name and fails.
    qsizetype start = name.size();
    while (start > 0 && ((name.at(start - 1) >= u'0' && name.at(start - 1) <= u'9') || name.at(start - 1) == u'.')) {
        --start;
    }
    return start < name.size() && start > 0 && name.at(start - 1) == u'v';
}

} // namespace

// Mixes the same two fields that equality compares, so equal references get equal hashes.
size_t qHash(const LibraryReference& reference, size_t seed) noexcept {
    return qHashMulti(seed, reference.source, reference.path);
}

QSet<LibraryReference> remapping(const QSet<LibraryReference>& references,
                                 const QHash<QString, QString>& moved, const QUuid& source) {
    QSet<LibraryReference> result;
    result.reserve(references.size());
    // Reads the old set and fills a new one, so each reference moves at most once: with a→b and
    // b→a the two paths swap, and with a→b and b→c the reference to a ends at b.
    for (const LibraryReference& reference : references) {
        const auto it = moved.constFind(reference.path);
        if (reference.source == source && it != moved.constEnd()) {
            result.insert(LibraryReference{reference.source, it.value()});
        } else {
            result.insert(reference);
        }
    }
    return result;
}

LibraryAlbum LibraryAlbum::make(const QString& name, const QSet<LibraryReference>& members,
                                const std::optional<LibraryRule>& rule) {
    LibraryAlbum album;
    album.id = QUuid::createUuid();
    album.name = name;
    album.members = members;
    album.rule = rule;
    return album;
}

QString formattedByteCount(qint64 bytes) {
    if (bytes < 1000 && bytes > -1000) {
        return QStringLiteral("%1 字节").arg(bytes);
    }
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const int kDecimals[] = {0, 1, 2, 2, 2, 2};
    const QLocale locale(TextRules::localeName());
    double value = double(bytes);
    for (int unit = 0; unit < 6; ++unit) {
        value /= 1000.0;
        // The unit is chosen by the rounded value, so "1000 KB" is never shown: 999,999 bytes give
        // 999.999, which rounds to 1000 at no decimals, and the next turn gives "1 MB".
        const double rounded =
            std::round(value * std::pow(10.0, kDecimals[unit])) / std::pow(10.0, kDecimals[unit]);
        if (std::abs(rounded) < 1000.0 || unit == 5) {
            QString number = locale.toString(rounded, 'f', kDecimals[unit]);
            // Trailing zeros go only after a decimal point: "1.50" becomes "1.5" and "2.00"
            // becomes "2", but a KB value such as "500" has no decimals and must keep its zeros.
            if (kDecimals[unit] > 0) {
                const QString point = locale.decimalPoint();
                while (number.endsWith(QLatin1Char('0'))) {
                    number.chop(1);
                }
                if (number.endsWith(point)) {
                    number.chop(point.size());
                }
            }
            return number + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
        }
    }
    // Not reached, since the last unit always returns above; a qint64 is below 10 EB.
    return {};
}

// Where the run of version markers at the end of a lowercased name begins, read as `markers` (below) reads it:
// separators and markers one after another up to the end, or up to a last line break. The earliest place
// from which such a run reaches the end is the one the pattern finds first. Nullopt where a character near the end
// might be white space this reading does not know; the pattern is asked then.
std::optional<qsizetype> markersFrom(QStringView name) {
    qsizetype end = name.size();
    if (end > 0 && name[end - 1] == u'\n') {
        --end;
    }
    // 1: a separator; 0: not one; -1: not known here.
    const auto separator = [](char16_t c) {
        if (c < 0x80) {
            return c == u'.' || c == u'_' || c == u'-' || c == u'(' || c == u' ' || (c >= u'\t' && c <= u'\r') ? 1 : 0;
        }
        if (c == u'（' || c == u'\u3000') {
            return 1;
        }
        // CJK ideographs and "）" are known not to be white space. Another character outside ASCII,
        // such as "é", gives -1 and leaves the name to the pattern.
        return (c >= 0x4E00 && c < 0xA000) || c == u'）' ? 0 : -1;
    };
    // These spell out the word alternatives of the pattern in versionFamily. Both lists must
    // agree, or a name's family would depend on which reading handled it.
    static const QStringView words[] = {u"最终版", u"最终修改版", u"最终确认版", u"修订版", u"草稿",
                                        u"定稿",   u"副本",       u"final",      u"copy"};
    // Must hold every character of every marker, since the scan stops at the first character that
    // is neither here nor a separator.
    static const QStringView inWords = u"v0123456789.()（）最终修改确认版订草稿定副本finalcopy";
    const auto digit = [&](qsizetype at) { return at < end && name[at] >= u'0' && name[at] <= u'9'; };
    // fromHere[p]: whether separators and markers from p reach the end.
    QVarLengthArray<bool, 64> fromHere(end + 1);
    // False, so that separators alone never count as a run: a marker has to stand last. `ends`
    // accepts the end itself for what follows a marker.
    fromHere[end] = false;
    const auto ends = [&](qsizetype at) { return at == end || fromHere[at]; };
    // Whether a marker begins at `at` and what follows it reaches the end (or nothing follows).
    const auto marker = [&](qsizetype at) {
        const char16_t c = name[at].unicode();
        if (c == u'v') {
            qsizetype next = at + 1;
            if (!digit(next)) {
                return false;
            }
            // Tries to finish after each number group and otherwise takes one more: in "v1.final"
            // the dot is a separator before the next marker, in "v1.2" it belongs to the version.
            // Digits are taken greedily because no separator or marker begins with one.
            while (true) {
                while (digit(next)) {
                    ++next;
                }
                if (ends(next)) {
                    return true;
                }
                if (next + 1 < end && name[next] == u'.' && digit(next + 1)) {
                    ++next;
                } else {
                    return false;
                }
            }
        }
        // An opening bracket is a separator as well. When no number and closing bracket follow,
        // the caller still tries it as one, as in "(final".
        if (c == u'(' || c == u'（') {
            qsizetype next = at + 1;
            if (!digit(next)) {
                return false;
            }
            while (digit(next)) {
                ++next;
            }
            return next < end && (name[next] == u')' || name[next] == u'）') && ends(next + 1);
        }
        return std::any_of(std::cbegin(words), std::cend(words), [&](QStringView word) {
            return name.sliced(at, end - at).startsWith(word) && ends(at + word.size());
        });
    };
    qsizetype earliest = end;
    // Goes right to left because each place asks only about places after it, which are filled by
    // then. For "report_v2" the "2" fails, "v" and "_" reach the end, and "t" stops the scan,
    // giving 6. A failing place does not stop it, as it may lie inside a marker, like the "l" of
    // "final".
    for (qsizetype at = end - 1; at >= 0; --at) {
        const int kind = separator(name[at].unicode());
        if (kind < 0) {
            return std::nullopt;
        }
        if (kind == 0 && !inWords.contains(name[at])) {
            break; // no run passes this character
        }
        fromHere[at] = marker(at) || (kind == 1 && fromHere[at + 1]);
        if (fromHere[at]) {
            earliest = at;
        }
    }
    return earliest;
}

// "Plan (1)_Final.docx" becomes "plan (1)_final", loses its run from the space on, and gives
// "plan". A name made of markers alone, such as "final.docx", gives an empty family, which the
// catalogue's grouping skips.
QString versionFamily(const FileEntry& entry) {
    QString name = baseName(entry.url).toLower();
    if (!mayEndWithMarker(name)) {
        return trimBlanks(name);
    }
    if (const std::optional<qsizetype> from = markersFrom(name)) {
        // A last line break stays in the name, as the pattern's "$" matches before it. When no run
        // was found `from` equals `end` and nothing is removed.
        const qsizetype end = name.endsWith(u'\n') ? name.size() - 1 : name.size();
        name.remove(*from, end - *from);
    } else {
        // With Unicode properties "\s" also matches white space beyond ASCII, which is what the
        // scan above could not decide.
        static const QRegularExpression markers(
            QStringLiteral(
                "(?:[\\s._\\-（(]*(?:v[0-9]+(?:\\.[0-9]+)*|最终(?:修改|确认)?版|修订版|草稿|定稿|副本|final|copy|"
                "[（(][0-9]+[）)]))+$"),
            QRegularExpression::UseUnicodePropertiesOption);
        name.remove(markers);
    }
    return trimBlanks(name);
}

std::optional<QString> indexedExcerpt(const FileEntry& entry) {
    if (!entry.document || !entry.document->isSearchable() || entry.document->sections().isEmpty()) {
        return std::nullopt;
    }
    const QString text = entry.document->sections().first().text;
    const QList<qsizetype> bounds = TextRules::graphemeBoundaries(text);
    constexpr qsizetype kCharacters = 220;
    // Cutting at a grapheme boundary keeps combined characters whole. The cut comes before white
    // space is joined, so the excerpt can be shorter than the limit.
    const qsizetype cut = bounds.size() > kCharacters ? bounds.at(kCharacters) : text.size();
    return TextRules::splitWhitespace(text.left(cut)).join(QLatin1Char(' '));
}

QJsonObject toJson(const LibraryReference& reference) {
    QJsonObject object;
    object.insert(QStringLiteral("source"), Json::uuidText(reference.source));
    object.insert(QStringLiteral("path"), reference.path);
    return object;
}

LibraryReference libraryReferenceFromJson(const QJsonObject& object) {
    return LibraryReference{Json::requireUuid(object, QStringLiteral("source")),
                            Json::requireString(object, QStringLiteral("path"))};
}

// The catalogue also uses this text as the key of the hits it keeps per level. A record condition
// missing here would let two different rules share each other's hits.
QJsonObject toJson(const LibraryRule& rule) {
    QJsonObject object;
    Json::setOptional(object, QStringLiteral("source"), rule.source,
                      [](const QUuid& id) { return Json::uuidText(id); });
    object.insert(QStringLiteral("query"), rule.query);
    object.insert(QStringLiteral("type"), rule.type);
    object.insert(QStringLiteral("location"), rule.location);
    object.insert(QStringLiteral("project"), rule.project);
    object.insert(QStringLiteral("filters"), toJson(rule.filters));
    Json::setOptional(object, QStringLiteral("directParent"), rule.directParent);
    return object;
}

LibraryRule libraryRuleFromJson(const QJsonObject& object) {
    LibraryRule rule;
    rule.source = Json::optionalUuid(object, QStringLiteral("source"));
    rule.query = Json::requireString(object, QStringLiteral("query"));
    rule.type = Json::requireString(object, QStringLiteral("type"));
    rule.location = Json::requireString(object, QStringLiteral("location"));
    rule.project = Json::requireString(object, QStringLiteral("project"));
    rule.filters = inventoryFileFiltersFromJson(Json::requireObject(object, QStringLiteral("filters")));
    // Read as optional because absent and empty differ: absent sets no condition, while "" admits
    // only files directly in the source root.
    rule.directParent = Json::optionalString(object, QStringLiteral("directParent"));
    return rule;
}

QJsonObject toJson(const LibraryAlbum& album) {
    QList<LibraryReference> members = album.members.values();
    // A set has no order; sorting keeps the stored library stable between saves.
    std::sort(members.begin(), members.end(), [](const LibraryReference& a, const LibraryReference& b) {
        // Source and path together are unique within a set, so this order has no ties and equal
        // sets give the same array.
        return a.source != b.source ? a.source < b.source : a.path < b.path;
    });
    QJsonArray array;
    for (const LibraryReference& member : std::as_const(members)) {
        array.append(toJson(member));
    }
    QJsonObject object;
    object.insert(QStringLiteral("id"), Json::uuidText(album.id));
    object.insert(QStringLiteral("name"), album.name);
    object.insert(QStringLiteral("members"), array);
    // The presence of the key marks a smart album, so a rule without conditions is still written.
    if (album.rule) {
        object.insert(QStringLiteral("rule"), toJson(*album.rule));
    }
    object.insert(QStringLiteral("favorite"), album.favorite);
    Json::setOptional(object, QStringLiteral("lastOpened"), album.lastOpened);
    return object;
}

LibraryAlbum libraryAlbumFromJson(const QJsonObject& object) {
    LibraryAlbum album;
    album.id = Json::requireUuid(object, QStringLiteral("id"));
    album.name = Json::requireString(object, QStringLiteral("name"));
    const QJsonArray members = Json::requireArray(object, QStringLiteral("members"));
    for (const QJsonValue& value : members) {
        if (!value.isObject()) {
            throw DecodingError(QStringLiteral("members"));
        }
        // Repeated references in the stored array merge here without an error.
        album.members.insert(libraryReferenceFromJson(value.toObject()));
    }
    if (const auto rule = Json::optionalObject(object, QStringLiteral("rule"))) {
        album.rule = libraryRuleFromJson(*rule);
    }
    album.favorite = Json::requireBool(object, QStringLiteral("favorite"));
    album.lastOpened = Json::optionalDate(object, QStringLiteral("lastOpened"));
    return album;
}

QJsonArray libraryToJson(const QList<LibraryAlbum>& albums) {
    QJsonArray array;
    for (const LibraryAlbum& album : albums) {
        array.append(toJson(album));
    }
    return array;
}

QList<LibraryAlbum> libraryFromJson(const QJsonArray& array) {
    QList<LibraryAlbum> albums;
    albums.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject()) {
            throw DecodingError(QStringLiteral("album"));
        }
        albums.append(libraryAlbumFromJson(value.toObject()));
    }
    return albums;
}

QByteArray encodeLibrary(const QList<LibraryAlbum>& albums) {
    return QJsonDocument(libraryToJson(albums)).toJson(QJsonDocument::Compact);
}

QList<LibraryAlbum> decodeLibrary(const QByteArray& payload) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    // An empty payload is an error, not an empty library, which is stored as "[]". Valid JSON with
    // an object at the top is refused as well.
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        throw DecodingError(error.errorString());
    }
    return libraryFromJson(document.array());
}

} // namespace veldmark
