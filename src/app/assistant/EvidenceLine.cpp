/*
 * Rebuilds a line of evidence in one pass over its figures, copying the text between them and
 * writing each figure's value anew in the program's own format.
 */
#include "app/assistant/EvidenceLine.h"

#include "app/kit/Formatting.h"

namespace veldmark::EvidenceLine {

QString shown(const DeepSeekEvidence& item) {
    QString text;
    // The end of the last replaced span: a figure at 5 with length 3 moves it to 8, and the next
    // copy starts there.
    qsizetype at = 0;
    for (const DeepSeekEvidence::Figure& figure : item.figures) {
        // A span that does not lie in order inside the text is left as written.
        if (figure.start < at || figure.length < 0 || figure.start + figure.length > item.text.size()) {
            continue;
        }
        text += QStringView(item.text).mid(at, figure.start - at);
        text += figure.kind == DeepSeekEvidence::Figure::Kind::bytes ? Formatting::fileSize(figure.bytes)
                                                                     : Formatting::dateTime(figure.time);
        at = figure.start + figure.length;
    }
    text += QStringView(item.text).mid(at);
    return text;
}

QString labeled(const DeepSeekEvidence& item) {
    return QLatin1Char('[') + QString::number(item.id) + QStringLiteral("] ") + shown(item);
}

} // namespace veldmark::EvidenceLine
