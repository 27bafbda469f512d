// A streaming writer of JSON text that gives the very bytes QJsonDocument's compact form gives for the same
// values, without building a document: large records are written as they are walked.
// Thread rules: one writer per thread; the static helpers are pure.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstring>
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

    // Values written by hand into the text's spare room: a record of a dozen members moves a pointer instead
    // of appending each part. Neither the writer nor the text is used while one is open; the text has its
    // exact size again once it closes. It writes one object of plain members, or one value.
    class Direct {
    public:
        // At the end of `out`; `room` is a guess of the bytes to come (more are made as needed).
        Direct(QByteArray& out, qsizetype room);
        // As the writer's next value (after its comma or its key).
        Direct(JsonWriter& writer, qsizetype room);
        ~Direct();
        Direct(const Direct&) = delete;
        Direct& operator=(const Direct&) = delete;

        void beginObject() {
            ensure(1);
            *m_at++ = '{';
            m_fresh = true;
        }
        void endObject() {
            ensure(1);
            *m_at++ = '}';
        }
        // A key of plain ASCII that needs no escaping, with the comma before it.
        template <size_t N>
        void key(const char (&ascii)[N]) {
            ensure(qsizetype(N) + 3);
            if (!m_fresh) {
                *m_at++ = ',';
            }
            m_fresh = false;
            *m_at++ = '"';
            for (size_t i = 0; i + 1 < N; ++i) {
                m_at[i] = ascii[i];
            }
            m_at += qsizetype(N) - 1;
            *m_at++ = '"';
            *m_at++ = ':';
        }
        void string(QStringView text);
        // The units of a string value without its quotes, which the caller writes around them.
        void stringUnits(QStringView text);
        // Bytes written so far; the text written since `written()` gave `from` is `since(from)`, valid until
        // the next value.
        qsizetype written() const { return m_at - m_out.constData(); }
        QByteArrayView since(qsizetype from) const { return {m_out.constData() + from, m_at - m_out.constData() - from}; }
        void integer(qint64 value);
        void number(double value);
        void fileUrl(QStringView path);
        // A value already written by a writer.
        void raw(QByteArrayView encoded) {
            ensure(encoded.size());
            std::memcpy(m_at, encoded.data(), size_t(encoded.size()));
            m_at += encoded.size();
        }

    private:
        void ensure(qsizetype bytes) {
            if (m_end - m_at < bytes) {
                grow(bytes);
            }
        }
        void grow(qsizetype bytes);

        QByteArray& m_out;
        char* m_at = nullptr;
        char* m_end = nullptr;
        bool m_fresh = true;
    };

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
