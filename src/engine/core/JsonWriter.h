// A streaming writer of JSON text that gives the very bytes QJsonDocument's compact form gives for the same
// values, without building a document: large records are written as they are walked.
// Thread rules: one writer per thread; the static helpers are pure.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <vector>

namespace veldmark {

class JsonWriter {
public:
    explicit JsonWriter(QByteArray& out) : m_out(out) {}

    // Objects take their members in the order QJsonObject keeps: keys ascending by UTF-16 code unit, as a
    // QMap iterates them. The writer does not sort.
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // A key of plain ASCII that needs no escaping.
    void key(const char* ascii);
    void key(QStringView key);

    void string(QStringView text);
    void integer(qint64 value);
    void number(double value);
    void boolean(bool value);
    // An absolute path as its percent-encoded file URL text (the form of Json::fileUrlText).
    void fileUrl(QStringView path);
    // A value already written by a writer.
    void raw(QByteArrayView encoded);
    // Room for `bytes` more, so that long text grows its buffer once.
    void reserve(qsizetype bytes) { m_out.reserve(m_out.size() + bytes); }

    // The text of a string value, with its quotes.
    static void appendString(QByteArray& out, QStringView text);
    // The text QJsonValue(double) is written as: integers up to 2^53 without a fraction, "null" when not
    // finite, else the shortest form that reads back the same.
    static void appendNumber(QByteArray& out, double value);
    static void appendInteger(QByteArray& out, qint64 value);
    static void appendFileUrl(QByteArray& out, QStringView path);

private:
    void beforeValue();

    QByteArray& m_out;
    std::vector<bool> m_fresh; // per open container: no member yet
    bool m_afterKey = false;
};

} // namespace veldmark
