// Plain-text snippets taken from the clipboard on request, kept for as long as the program runs.
// Thread rules: main thread only; nothing is written to disk.
#pragma once

#include "engine/core/Date.h"
#include "engine/core/Error.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace veldmark {

// What the clipboard holds at one moment: its formats (MIME names) and its plain text, if any.
struct PasteboardContents {
    QStringList types;
    std::optional<QString> text;
};

class ClipStore : public QObject {
    Q_OBJECT
public:
    struct Clip {
        QUuid id;
        QString text; // exactly as read, surrounding spaces and line breaks kept
        Date date;
        bool pinned = false;
        bool operator==(const Clip&) const = default;
    };

    enum class ClipErrorKind { noText, privateItem, copyFailed };
    class ClipError : public Error {
    public:
        explicit ClipError(ClipErrorKind kind);
        ClipErrorKind kind() const { return m_kind; }

    private:
        ClipErrorKind m_kind;
    };

    // Formats that mark contents as secret, transient or generated: the published marker convention's three
    // names, and the hint Linux password managers set on copied secrets.
    static const QStringList& privateMarkerTypes();

    explicit ClipStore(QObject* parent = nullptr);

    const QList<Clip>& clips() const { return m_clips; }

    // Takes the clipboard's text as the newest clip, replacing a clip of the same text (NFC-equal) and
    // keeping its pin. Throws ClipError privateItem when any format is a private marker (even with text),
    // noText when there is no text or only white space; the list is then untouched.
    void capture(const PasteboardContents& contents, Date now = Date::now());

    void togglePin(const QUuid& id);
    void remove(const QUuid& id);
    void clearAll();

signals:
    // After every change of the list.
    void clipsChanged();

private:
    QList<Clip> m_clips;
};

} // namespace veldmark
