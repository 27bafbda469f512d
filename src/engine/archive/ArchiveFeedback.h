// What the archive learned per folder source: which target folders the user took or turned down for files
// of a kind from a folder, kept in one JSON file.
// Thread rules: no state beyond the file; call one operation at a time (the main thread does).
#pragma once

#include "engine/archive/ArchiveBatch.h"
#include "engine/inventory/FileInventory.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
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

    // The learned target folders for `files` of `source`, best first: per folder, +1 for each acceptance and
    // −1 for each rejection of an entry whose context (origin, lower-case format) one of the files has;
    // folders scoring below 1 are left out, equal scores in text order. Throws as clear() does.
    QStringList suggestions(const QUuid& source, const QList<FileEntry>& files) const;

    // Learns from a finished batch: each moved item adds an acceptance of its destination folder (after a
    // rejection of `suggestedFolder` when that was proposed and not taken); with `ignored`, every item adds
    // only a rejection of `suggestedFolder`. Rewrites the file. Throws as clear() does.
    void record(const QUuid& source, const ArchiveBatch& batch, const std::optional<QString>& suggestedFolder,
                bool ignored) const;

    // Without a source: deletes the whole file (a missing file is no error). With one: removes that source's
    // entries and writes the rest, deleting the file when nothing is left. Throws SystemError when the file
    // cannot be read, written or deleted and DecodingError when its content is not a list of entries; the
    // file is left untouched then.
    void clear(const std::optional<QUuid>& source) const;

    // The (origin, format) key of a relative path: its folder and its lower-case extension.
    struct Context {
        QString origin;
        QString format;
        friend bool operator==(const Context&, const Context&) = default;
    };
    static Context context(const QString& relativePath);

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
