#include "engine/shellenv/ShellText.h"

#include "engine/core/TextRules.h"

namespace veldmark::ShellText {

QList<QStringView> lines(QStringView text) {
    QList<QStringView> result;
    result.reserve(text.count(u'\n') + 1);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) {
            result << text.mid(start);
            return result;
        }
        result << text.mid(start, end - start);
        start = end + 1;
    }
}

bool isVariableName(QStringView name) {
    if (name.isEmpty() || (name.front() >= u'0' && name.front() <= u'9'))
        return false;
    for (QChar c : name) {
        if (!isNameCharacter(c))
            return false;
    }
    return true;
}

qsizetype firstBlank(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace())
            return i;
    }
    return -1;
}

QList<QStringView> words(QStringView text) {
    QList<QStringView> result;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !text.at(i).isSpace())
            ++i;
        if (i > start)
            result << text.mid(start, i - start);
    }
    return result;
}

QStringView trimNewlines(QStringView text) {
    const auto isNewline = [](QChar c) { return TextRules::isLineBreak(c.unicode()); };
    while (!text.isEmpty() && isNewline(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isNewline(text.back()))
        text.chop(1);
    return text;
}

bool hasControlCharacter(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
            ++i;
        } else if (c.isSurrogate()) {
            return true;
        }
        const QChar::Category category = QChar::category(code);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

} // namespace veldmark::ShellText
