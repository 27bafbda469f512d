/*
 * Reads a project's .vscode settings and extension recommendations, and reports the configured
 * Python path and the extensions named. inspect() loads both files through readSettings(), which
 * strips comments, parses the rest and requires an object at the top. A missing file is simply
 * left out, while one that is unreadable or malformed throws. stripComments() records where text
 * was removed, so that originalOffset() can place a syntax error in the file as written.
 */
#include "engine/development/EditorEvidence.h"

#include "engine/core/DevelopmentMetadata.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json5.h"
#include "engine/core/TextRules.h"
#include "engine/documents/DocumentText.h"
#include "engine/inventory/FileScanner.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>

namespace veldmark {

namespace {

const QString kFolder = QStringLiteral(".vscode");

// "publisher.name": letters, digits, "_" or "-", a dot, then letters, digits, "_", "." or "-".
bool isExtensionIdentifier(const QString& text) {
    const auto allowed = [](QChar c, bool dot) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
               u == u'-' || (dot && u == u'.');
    };
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    // Rejects text with no dot (-1), a leading dot, or nothing after the first dot.
    // "ms-python.python" splits at 9, and "a.b.c" passes because later dots are allowed.
    if (dot <= 0 || dot + 1 >= text.size()) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i != dot && !allowed(text[i], i > dot)) {
            return false;
        }
    }
    return true;
}

// The offset in the original text of `offset` in the stripped one.
qsizetype originalOffset(const QList<EditorEvidence::Splice>& splices, qsizetype offset) {
    // The last splice at or before the offset; the text between splices was copied unchanged.
    auto after = std::upper_bound(splices.cbegin(), splices.cend(), offset,
                                  [](qsizetype value, const EditorEvidence::Splice& s) { return value < s.first; });
    if (after == splices.cbegin()) {
        return offset;
    }
    --after;
    return after->second + (offset - after->first);
}

// The object of one settings file, or nullopt when the file does not exist.
std::optional<QJsonObject> readSettings(const QString& project, const QString& name) {
    const QString path = project + QLatin1Char('/') + kFolder + QLatin1Char('/') + name;
    QByteArray bytes;
    try {
        const FileSystem::UniqueFd file = DocumentText::openFile(project, {kFolder, name});
        bytes = FileSystem::readAll(file.get(), path, EditorEvidence::kSizeLimit);
    } catch (const SystemError& error) {
        if (error.errnum() == ENOENT) {
            return std::nullopt;
        }
        throw;
    } catch (const FileError& error) {
        if (error.code() == FileError::ReadTooLarge) {
            throw FileError(FileError::ReadCorruptFile, path);
        }
        throw;
    }
    const QString original = DevelopmentMetadata::decode(bytes, path);
    QList<EditorEvidence::Splice> splices;
    const QString text = EditorEvidence::stripComments(original, splices);
    QJsonValue value;
    try {
        value = Json5::parse(text);
    } catch (const Json5::SyntaxError& error) {
        // The parser saw the stripped text, so its offset is mapped back before line and column
        // are counted in the original.
        const Json5::Position at = Json5::position(original, originalOffset(splices, error.offset()));
        throw error.located(name, at.line, at.column);
    }
    if (!value.isObject()) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
    return value.toObject();
}

} // namespace

EditorEvidence EditorEvidence::inspect(const QString& project) {
    const QString folder = FileScanner::canonicalDirectory(project);
    EditorEvidence evidence;
    const std::optional<QJsonObject> settings = readSettings(folder, QStringLiteral("settings.json"));
    if (settings) {
        evidence.files.append(folder + QLatin1Char('/') + kFolder + QStringLiteral("/settings.json"));
    }
    // Read before either file is interpreted; an error here also discards what settings.json gave.
    const std::optional<QJsonObject> extensions = readSettings(folder, QStringLiteral("extensions.json"));
    if (extensions) {
        evidence.files.append(folder + QLatin1Char('/') + kFolder + QStringLiteral("/extensions.json"));
    }
    if (settings) {
        for (const QString& key : {QStringLiteral("python.defaultInterpreterPath"), QStringLiteral("python.pythonPath")}) {
            const QJsonValue value = settings->value(key);
            // The first key holding a text wins; a value of another type is passed over and the
            // next key is tried.
            if (value.isString()) {
                evidence.python = value.toString();
                break;
            }
        }
    }
    if (extensions) {
        const QJsonValue recommendations = extensions->value(QStringLiteral("recommendations"));
        const QJsonArray list = recommendations.toArray();
        // One item that is not a text discards the whole list, while a text that is no identifier
        // is only left out itself.
        const bool texts = recommendations.isArray() &&
                           std::all_of(list.begin(), list.end(), [](const QJsonValue& v) { return v.isString(); });
        if (texts) {
            for (const QJsonValue& item : list) {
                if (isExtensionIdentifier(item.toString())) {
                    evidence.recommendedExtensions.append(item.toString());
                }
            }
        }
    }
    return evidence;
}

QString EditorEvidence::stripComments(const QString& text) {
    QList<Splice> splices;
    return stripComments(text, splices);
}

QString EditorEvidence::stripComments(const QString& text, QList<Splice>& splices) {
    splices.clear();
    if (text.isEmpty()) {
        return text;
    }
    // Working by grapheme keeps a slash, star or quote that carries a combining mark from counting
    // as syntax. The boundaries include the end of the text, so there is one character fewer than
    // entries.
    const QList<qsizetype> bounds = TextRules::graphemeBoundaries(text);
    const qsizetype count = bounds.size() - 1;
    const auto is = [&](qsizetype k, char16_t c) {
        return k < count && bounds[k + 1] - bounds[k] == 1 && text[bounds[k]] == c;
    };
    QString result;
    result.reserve(text.size());
    qsizetype run = 0;      // where the text being kept began
    qsizetype unclosed = count; // no "*/" begins at or after this character
    bool inString = false;
    bool escaped = false;
    // Copies the kept text up to the comment, adds the replacement, and notes where copying
    // resumes in the result and in the text. Calls come with rising positions, which keeps the
    // splices sorted for the binary search in originalOffset().
    const auto drop = [&](qsizetype from, qsizetype resume, QStringView replacement) {
        result.append(QStringView(text).sliced(run, from - run));
        result.append(replacement);
        run = resume;
        splices.append({result.size(), resume});
    };
    qsizetype k = 0;
    while (k < count) {
        if (!inString && is(k, u'/') && k + 1 < count) {
            if (is(k + 1, u'/')) {
                qsizetype end = k + 2;
                // Stops before the line break, which is kept. At the end of the text, bounds[end]
                // is the text's length.
                while (end < count && !TextRules::isLineBreak(text[bounds[end]].unicode())) {
                    ++end;
                }
                drop(bounds[k], bounds[end], {});
                k = end;
                continue;
            }
            if (is(k + 1, u'*')) {
                qsizetype close = k + 2;
                while (close < unclosed && !(is(close, u'*') && is(close + 1, u'/'))) {
                    ++close;
                }
                if (close < unclosed) {
                    drop(bounds[k], bounds[close + 2], u" ");
                    k = close + 2;
                    continue;
                }
                // Searching again from a later comment would find no end either.
                unclosed = std::min(unclosed, k + 2);
            }
        }
        if (is(k, u'"')) {
            // A quote opens a string, or closes it unless escaped: in "a\"b" the middle quote
            // leaves inString true. After two backslashes escaped is false again, so the next
            // quote closes.
            inString = !(inString && !escaped);
            escaped = false;
        } else if (inString) {
            escaped = is(k, u'\\') ? !escaped : false;
        }
        ++k;
    }
    result.append(QStringView(text).sliced(run));
    return result;
}

} // namespace veldmark
