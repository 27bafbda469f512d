// Small text rules the start-up file readers and the managed edit share: lines split at "\n" only, blanks,
// and the control characters a written value or a pasted probe line may not hold.
// Thread rules: pure functions.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace veldmark::ShellText {

// The pieces of `text` between "\n"s ("a\n" gives "a" and ""); a "\r" stays with its line.
QList<QStringView> lines(QStringView text);
// The index of the first white-space character of `text`, or -1.
qsizetype firstBlank(QStringView text);
// `text` split at runs of white space, empty pieces dropped.
QList<QStringView> words(QStringView text);
// `text` without the line-ending characters (\n \r \v \f U+0085 U+2028 U+2029) at both ends.
QStringView trimNewlines(QStringView text);
// Whether `text` holds a control or format character (general categories Cc and Cf) or half a surrogate pair.
bool hasControlCharacter(QStringView text);

} // namespace veldmark::ShellText
