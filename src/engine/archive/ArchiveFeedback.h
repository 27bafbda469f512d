// What the archive learned per folder source: which target folders the user took or turned down for files
// of a kind from a folder, kept in one JSON file.
// Thread rules: no state beyond the file; call one operation at a time (the main thread does).
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace veldmark {

class ArchiveFeedback {
public:
    // One learned fact.
    struct Entry {
        QUuid source;   // the folder source the fact belongs to
        QString origin; // folder of the moved file relative to the scanned folder; empty for its root
        QString format; // lower-case extension of the moved file without the dot; empty when none
        QString folder; // target folder in the same form as origin
        bool accepted = false; // true: moved there; false: proposed there and not taken
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit ArchiveFeedback(QString file) : m_file(std::move(file)) {}

    // The application's value: "Veldmark/ArchiveLearning/feedback.json" under the data location.
    static ArchiveFeedback standard();

    const QString& file() const { return m_file; }

    // Without a source: deletes the whole file (a missing file is no error). With one: removes that source's
    // entries and writes the rest, deleting the file when nothing is left. Throws SystemError when the file
    // cannot be read, written or deleted and DecodingError when its content is not a list of entries; the
    // file is left untouched then.
    void clear(const std::optional<QUuid>& source) const;

private:
    // The stored entries in recorded order; empty when the file does not exist. Throws as clear() does.
    QList<Entry> load() const;
    // Writes `entries` atomically (missing folders created 0700), or deletes the file for an empty list.
    void save(const QList<Entry>& entries) const;
    void removeFile() const;

    QString m_file;
};

QJsonObject toJson(const ArchiveFeedback::Entry& entry);
// Throws DecodingError when a key is missing, of the wrong type, or "source" is not a UUID.
ArchiveFeedback::Entry archiveFeedbackEntryFromJson(const QJsonObject& object);

} // namespace veldmark
