// One batch of planned moves inside one scanned folder (archiving or batch rename) and its JSON form.
// Thread rules: plain values; copy freely between threads.
#pragma once

#include "engine/core/Date.h"
#include "engine/core/Error.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace veldmark {

struct ArchiveBatch {
    enum class State { ready, moving, moved, reverting, reverted, failed };

    // What a file was when the batch was planned.
    struct Identity {
        quint64 volume = 0; // st_dev
        quint64 inode = 0;  // st_ino
        QByteArray digest;  // SHA-256 of the whole content, 32 bytes
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    struct Item {
        QString source;      // relative to root
        QString destination; // relative to root
        bool selected = true;
        State state = State::ready;
        std::optional<QString> issue; // shown to the user unchanged
        std::optional<Identity> identity;

        const QString& id() const { return source; }
        friend bool operator==(const Item&, const Item&) = default;
    };

    QUuid id;
    QString root; // canonical absolute path of the scanned folder (JSON: folder URL text)
    Date createdAt;
    QList<Item> items;

    // Forward: source -> destination of every moved item. Backward: destination -> source of every
    // reverted item. Later items win over earlier ones with the same key.
    QHash<QString, QString> movedPaths(bool undo) const;
    // What a run made of `before` moved that the inventory has not followed yet. Forward: the items moved now
    // and not before. Undo: the items reverted now that were moved before (an item settled from moving or
    // reverting was never followed).
    QHash<QString, QString> movedSince(const ArchiveBatch& before, bool undo) const;

    friend bool operator==(const ArchiveBatch&, const ArchiveBatch&) = default;
};

// The stored word of a state ("ready", "moving", …).
QString rawValue(ArchiveBatch::State state);
std::optional<ArchiveBatch::State> archiveStateFromRawValue(const QString& text);
// The label shown for a state ("待确认", "待核对", …).
QString label(ArchiveBatch::State state);

// Failures of the journal's own checks.
class ArchiveError : public Error {
public:
    enum class Kind { invalidPath, changed };
    explicit ArchiveError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

QJsonObject toJson(const ArchiveBatch::Item& item);
QJsonObject toJson(const ArchiveBatch& batch);
// Throw DecodingError for a missing required key, a value of the wrong type, an unknown state, a root that
// is not a file URL, or a digest that is not Base64.
ArchiveBatch::Item archiveItemFromJson(const QJsonObject& object);
ArchiveBatch archiveBatchFromJson(const QJsonObject& object);

} // namespace veldmark
