// The operation journal: one durable record of each reversible edit another tool makes to the user's files (a
// managed start-up file edit, a staged dependency folder), written before the edit happens, that later tells
// from what is on disk whether the edit can be undone, and undoes it.
// Thread rules: a small value with no state beyond its folder; operations block and may run on any thread. A
// long journal is read on a few threads at once, each calling the journal's system.
// Every record has a fresh name and both its temporary and its final name are exclusive; saves in one process
// run one at a time, and each clears the temporaries crashed saves left.
#pragma once

#include "engine/core/Date.h"
#include "engine/core/RecoveryState.h"
#include "engine/history/JournalSystem.h"
#include "engine/inventory/FileTrash.h"
#include "engine/shellenv/ManagedVariable.h"
#include "engine/workspace/DependencyStaging.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace veldmark {

class OperationJournal {
public:
    using State = RecoveryState;

    // One journalled edit. A shell record has `edit`; a staging record has `dependency` and `identity`.
    struct Record {
        QUuid id;       // names the file "<ID>.json"
        Date date;      // when the record was made
        QString target; // the edit's start-up file, or the dependency folder before staging
        QString title;  // "环境变量 · NAME", "别名 · NAME" or "暂存依赖 · FOLDER"
        std::optional<ManagedVariableEdit> edit;
        std::optional<QString> dependency; // the dependency folder's name
        std::optional<QString> identity;   // the folder's identity text when it was journalled

        friend bool operator==(const Record&, const Record&) = default;
    };

    // The largest record file read: 32 MiB.
    static constexpr qint64 kRecordLimit = 33'554'432;

    // The journal on `directory`; nothing is touched yet. `system` defaults to the real system calls; the
    // edits' state and undo go through it too.
    explicit OperationJournal(QString directory, JournalSystem& system = JournalSystem::posix());
    // The application's journal: ".operation-history" in the program's data folder.
    static OperationJournal standard();

    const QString& directory() const { return m_directory; }

    // Journals a shell edit; call it before `edit.apply()`, and apply only once it returned. Returns the
    // record only when it is on disk for good: written, synced and named, and the folder synced. Creates a
    // missing folder (0700). Throws FileError 257 when the folder is not a private folder of the user (a
    // link, a file, another owner, group or other bits), 513 when it cannot be made, SystemError (EEXIST for
    // a taken name) and the write's errors; nothing is then left in the folder. Once the record is named,
    // temporaries older than it (what crashed saves left) are removed.
    Record remember(const ManagedVariableEdit& edit) const;
    // Journals a staging; call it before `staging.stage()`. Throws FileError 4 (and writes nothing) when
    // there is no dependency folder to stage, SystemError when it cannot be looked at, and what the other
    // remember() throws.
    Record remember(const DependencyStaging& staging) const;

    // Every record, newest first (equal dates in name order). An empty list when the folder does not exist;
    // nothing is created. Throws the folder's FileError 257 or SystemError; FileError 257 for a record that
    // is not a private regular file of the user or holds more than 32 MiB, SystemError for one that cannot be
    // opened (ELOOP for a link) or read, DecodingError for one that does not decode. One bad record fails the
    // whole listing. Temporaries (".<ID>") are not records.
    QList<Record> records() const;

    // Where the record's edit stands now. Throws the edit's read errors, SystemError when a status read fails
    // other than for a missing item, and FileError 259 for a record of neither kind.
    State state(const Record& record) const;
    // Undoes the record's edit when state() is `ready`: the start-up file gets its bytes from before the edit
    // (a file the edit created goes to `trash`), or the staged folder of the recorded identity gets its name
    // back. Throws FileError 516 for any other state (nothing is touched), what state() throws, and the
    // errors of the edit's revert and of the staging's preview and move. The record itself stays as it is.
    void restore(const Record& record, FileScanner::Trash& trash) const;

    // The identity text of what stands at `path` (any kind, a link included, not followed); nullopt when
    // nothing does. Throws SystemError for other failures.
    std::optional<QString> identity(const QString& path) const;

private:
    void save(const Record& record) const;

    QString m_directory;
    JournalSystem* m_system;
};

// The stored form: "id", "date", "target" (file URL), "title", and "edit" (the edit's own form), "dependency"
// and "identity" when present.
QJsonObject toJson(const OperationJournal::Record& record);
// Throws DecodingError for a missing required key, a value of the wrong type or a malformed edit.
OperationJournal::Record operationRecordFromJson(const QJsonObject& object);

} // namespace veldmark
