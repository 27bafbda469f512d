// Texts that hold part of one buffer instead of copies of their own, for records that keep a path whole, a
// tail of it again and a short text beside it.
// Thread rules: plain values; the buffer is shared and counted as any copy of a QString is.
#pragma once

#include <QString>
#include <QStringView>
#include <algorithm>
#include <utility>

namespace veldmark::SharedText {

// These are ordinary QStrings: a change to any of them copies it first, and the buffer lives as long as one
// of them does. QString::isSharedWith says nothing about equal text between them.

// The text of `text` from `from` on, holding `text`'s buffer instead of a copy of those characters. A copy
// when `text` has no buffer of its own (empty, or made from raw data). Requires: 0 <= from <= text.size().
inline QString tail(const QString& text, qsizetype from) {
    QString::DataPointer data = text.data_ptr();
    if (!data.isMutable()) {
        return text.mid(from);
    }
    // The tail ends where `text` ends, so it keeps its terminating NUL.
    data.setBegin(data.data() + from);
    data.size -= from;
    return QString(std::move(data));
}

// Texts equal to `first` and `second`, both held in one buffer: `first`, a NUL that ends it, `second`.
// Requires: neither is empty.
inline std::pair<QString, QString> joined(QStringView first, QStringView second) {
    QString both(first.size() + 1 + second.size(), Qt::Uninitialized);
    QChar* out = both.data();
    std::copy(first.begin(), first.end(), out);
    out[first.size()] = QChar(u'\0');
    std::copy(second.begin(), second.end(), out + first.size() + 1);
    QString::DataPointer head = both.data_ptr();
    head.size = first.size();
    return {QString(std::move(head)), tail(both, first.size() + 1)};
}

// `end` held in `text`'s buffer when it is the part of `text` after a "/"; `end` itself otherwise.
inline QString afterSlash(const QString& text, const QString& end) {
    const qsizetype from = text.size() - end.size();
    if (!end.isEmpty() && from >= 1 && text.at(from - 1) == QLatin1Char('/') && QStringView(text).sliced(from) == end) {
        return tail(text, from);
    }
    return end;
}

// Many texts in one buffer made at their total size (the sum of room() of each), written one after another,
// each ending in a NUL: a buffer's header and the allocator's rounding once instead of once per text.
class Packed {
public:
    static qsizetype room(QStringView text) { return text.size() + 1; }
    explicit Packed(qsizetype total) : m_buffer(total, Qt::Uninitialized), m_out(m_buffer.data()) {}
    // `text` copied into the next room of the buffer. Requires room for it.
    QString add(QStringView text) { return add(text, QStringView()); }
    // `head` and `tail` one after the other as one text in the next room (room(head) + tail.size()).
    QString add(QStringView head, QStringView tail) {
        QChar* const begin = m_out;
        m_out = std::copy(tail.begin(), tail.end(), std::copy(head.begin(), head.end(), m_out));
        *m_out = QChar(u'\0');
        QString::DataPointer part = m_buffer.data_ptr();
        part.setBegin(reinterpret_cast<char16_t*>(begin));
        part.size = m_out - begin;
        ++m_out;
        return QString(std::move(part));
    }

private:
    QString m_buffer;
    QChar* m_out;
};

} // namespace veldmark::SharedText
