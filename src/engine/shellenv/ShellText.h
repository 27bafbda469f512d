// Small text rules the start-up file readers and the managed edit share: lines split at "\n" only, blanks,
// and the control characters a written value or a pasted probe line may not hold.
// Thread rules: pure functions.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace veldmark::ShellText {

// Walks the lines of a text without keeping them: `next` gives each piece between "\n"s in turn.
class LineCursor {
public:
    explicit LineCursor(QStringView text) : m_text(text) {}
    bool next(QStringView& line) {
        if (m_start > m_text.size())
            return false;
        qsizetype end = m_text.indexOf(u'\n', m_start);
        if (end < 0)
            end = m_text.size();
        line = m_text.mid(m_start, end - m_start);
        m_start = end + 1;
        return true;
    }

private:
    QStringView m_text;
    qsizetype m_start = 0;
};

// The pieces of `text` between "\n"s ("a\n" gives "a" and ""); a "\r" stays with its line.
QList<QStringView> lines(QStringView text);
// An ASCII letter, digit or "_".
inline bool isNameCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}
// A variable name: a letter or "_", then letters, digits and "_".
bool isVariableName(QStringView name);
// Whether `word` is one of `words` (the lengths compared first: most words differ in length).
inline bool isOneOf(QStringView word, const QStringList& words) {
    for (const QString& candidate : words) {
        if (candidate.size() == word.size() && candidate == word)
            return true;
    }
    return false;
}
// The index of the first white-space character of `text`, or -1.
qsizetype firstBlank(QStringView text);
// `text` split at runs of white space, empty pieces dropped.
QList<QStringView> words(QStringView text);
// `text` without the line-ending characters (\n \r \v \f U+0085 U+2028 U+2029) at both ends.
QStringView trimNewlines(QStringView text);
// Whether `text` holds a control or format character (general categories Cc and Cf) or half a surrogate pair.
bool hasControlCharacter(QStringView text);

} // namespace veldmark::ShellText
