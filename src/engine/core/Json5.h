// A reader of JSON5 texts into Qt's JSON values: JSON with comments, trailing commas, single-quoted strings,
// identifier keys, hexadecimal numbers, a leading "+", Infinity and NaN, and escaped line ends.
// Thread rules: stateless; safe on any thread. Every character is read once and nesting is bounded, so a
// hostile text costs time in proportion to its length.
#pragma once

#include "engine/core/Error.h"

#include <QJsonValue>
#include <QString>
#include <QStringView>

namespace veldmark::Json5 {

// The deepest nesting of objects and arrays read.
inline constexpr int kMaxDepth = 256;

// A text that is not JSON5. Its message is the reason ("缺少逗号。"), or, once placed in a file, the file's
// name with the line and column ("settings.json 第 12 行第 5 列：缺少逗号。").
class SyntaxError : public Error {
public:
    SyntaxError(qsizetype offset, QString reason);
    // The same fault in the file named `fileName`, at `line` and `column` (both from 1).
    SyntaxError located(const QString& fileName, qsizetype line, qsizetype column) const;

    // Where the fault lies in the text read, in UTF-16 units.
    qsizetype offset() const { return m_offset; }
    QString reason() const { return m_reason; }

private:
    SyntaxError(QString message, qsizetype offset, QString reason);
    qsizetype m_offset;
    QString m_reason;
};

// The value of the whole text (any value may stand at the top). Throws SyntaxError at the first fault,
// nesting deeper than kMaxDepth included. NaN and the infinities come back as doubles.
QJsonValue parse(QStringView text);

// The line and column (both from 1) of `offset` in `text`. Lines end at LF, CR, CR LF, U+2028 and U+2029 as
// JSON5 has them; a column counts characters, a surrogate pair as one.
struct Position {
    qsizetype line = 1;
    qsizetype column = 1;
};
Position position(QStringView text, qsizetype offset);

} // namespace veldmark::Json5
