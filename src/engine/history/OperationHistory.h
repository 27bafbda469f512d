// Everything the application can put back, in one list: the operation journal's reversible edits, the archive
// batches and the verified copies whose source was set aside. Each load reads the three stores afresh; a store
// that cannot be read becomes one problem line and the others are still listed. A restore re-reads what it
// acts on, so an entry listed a while ago never restores a stale record.
// Thread rules: plain values and blocking functions; read() and restore() belong on a background task. read()
// reads the stores side by side on the global pool and waits for them.
#pragma once

#include "engine/core/Date.h"
#include "engine/history/OperationJournal.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <variant>

namespace veldmark::FileScanner {
class Trash;
}

namespace veldmark::OperationHistory {

// Where the three stores live.
struct Stores {
    QString journal; // the operation journal's folder
    QString archive; // the archive journal's folder
    QString copies;  // the verified copies' records folder

    // The application's own: ".operation-history", "Archive" and "ArchiveCopies" in the data folder.
    static Stores standard();
};

// What a restore acts on.
struct LocalOperation {
    OperationJournal::Record record; // as the load read it
};
struct ArchiveOperation {
    QUuid batch;
};
struct CopyOperation {
    QUuid record;
};
using Operation = std::variant<LocalOperation, ArchiveOperation, CopyOperation>;

// One row of the history.
struct Entry {
    QString id; // "local:", "archive:" or "copy:" and the upper-case id; unique within a load
    Date date;
    QString title;
    QString target; // the path the operation concerns
    QString detail; // one line of state
    bool recoverable = false;
    Operation operation;
    QStringList paths; // detail lines, possibly none
    // The folded title, target, detail and paths, one per line, made once per load for the filter.
    QString searchKey;
};

// The list's filter by kind; the label is also the raw value.
enum class Category { all, archive, copy, local };
inline constexpr Category kCategories[] = {Category::all, Category::archive, Category::copy, Category::local};
QString label(Category category);
// Whether the entry's kind is admitted by `category`.
bool belongs(const Entry& entry, Category category);

struct Loaded {
    QList<Entry> entries; // newest first; equal dates keep journal, archive, copy order
    QStringList problems; // in the order met
};
// Reads the three stores. Never throws: a store that fails gives "<store> · <message>", a journal record whose
// state cannot be told "<target> · <message>" (and is left out), a copy record that cannot be reconciled
// "<source> · <message>" (and is listed as it stands). The archive folder is created when missing.
Loaded read(const Stores& stores);

struct Filter {
    QString query;
    Category category = Category::all;
    bool recoverableOnly = false;

    bool active() const { return !query.isEmpty() || category != Category::all || recoverableOnly; }
};
// The positions in `entries` of those that pass `filter`, in order. The query is matched as GlobalSearch::matches
// matches it against the entry's fields, through the folded key.
QList<qsizetype> visible(const QList<Entry>& entries, const Filter& filter);

// What a restore did.
struct Outcome {
    // The failure's message; the restore did not (wholly) happen. Issues are then empty.
    std::optional<QString> error;
    // "<source> · <issue>" for every item of an undone batch that carries an issue, in item order.
    QStringList issues;
    // Files an archive undo moved back that were moved before it (destination -> source, relative to `root`),
    // whether the undo failed or not; the inventory follows them.
    QHash<QString, QString> movedBack;
    QString root;

    bool succeeded() const { return !error.has_value(); }
};
// Restores one entry. A journal entry restores the record it carries (which refuses unless it is still ready;
// a created file it undoes goes to `trash`); an archive entry re-reads its batch and undoes it, holding the
// archive journal's lock throughout; a copy entry re-reads its record under the records' lock and puts the
// source back. A batch or copy record that is gone fails with FileError 260's message. Never throws.
Outcome restore(const Entry& entry, const Stores& stores, FileScanner::Trash& trash);

} // namespace veldmark::OperationHistory
