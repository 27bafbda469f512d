/*
 * Turns three separate stores into one date-sorted list of entries, filters that list, and undoes
 * a single entry. The loading path runs one reader per store, and each reader fills its own Loaded
 * with entries and problem lines before the parts are joined and sorted. Every entry carries a
 * variant that says which store it came from; the category filter and the restore both choose
 * their branch by it. Archive and copy entries keep only an id, so restoring them looks the record
 * up again under that store's lock, while a journal entry keeps its whole record. Failures travel
 * as text in problems or Outcome::error.
 */
#include "engine/history/OperationHistory.h"

#include "engine/archive/ArchiveJournal.h"
#include "engine/copies/ArchiveCopy.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/TextRules.h"
#include "engine/inventory/FileTrash.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <sys/stat.h>

namespace veldmark::OperationHistory {

namespace {

// Joins a name to its message in the problem lines and in the issue lines of an undo.
const QString kSeparator = QStringLiteral(" · ");

// Call this last, once title, target, detail and paths are set: the key is a snapshot, and a field
// changed afterwards would not be found by the filter.
QString searchKeyOf(const Entry& entry) {
    QString fields;
    // Adds up the field lengths plus room for the line breaks, so the appends below need no
    // regrowth. It is only a reservation and does not affect the key's content.
    qsizetype size = entry.title.size() + entry.target.size() + entry.detail.size() + 3;
    for (const QString& line : entry.paths) {
        size += line.size() + 1;
    }
    fields.reserve(size);
    fields.append(entry.title).append(QLatin1Char('\n')).append(entry.target).append(QLatin1Char('\n')).append(entry.detail);
    for (const QString& line : entry.paths) {
        fields.append(QLatin1Char('\n')).append(line);
    }
    // Folding maps each character alone, so the folded whole is the folded fields joined. A term never holds
    // white space, so no term found in the key spans two fields.
    return TextRules::containmentKey(fields);
}

// Whether anything is at `path`, links followed.
bool exists(const QString& path) {
    // Any failure of stat counts as absent, so a dangling link or a path that may not be searched
    // reads as nothing there.
    struct stat status {};
    return ::stat(FileSystem::encode(path).constData(), &status) == 0;
}

// Avoids a doubled slash when the root already ends in one: "/" with "a/b" gives "/a/b", and
// "/data" with "a/b" gives "/data/a/b".
QString below(const QString& root, const QString& relativePath) {
    return root.endsWith(QLatin1Char('/')) ? root + relativePath : root + QLatin1Char('/') + relativePath;
}

// Fails at two levels: if the journal cannot be listed, one problem line replaces all its entries,
// but if a single record's state cannot be told, only that record is skipped and the loop goes on.
void readJournal(const Stores& stores, Loaded& loaded) {
    const OperationJournal journal(stores.journal);
    QList<OperationJournal::Record> records;
    try {
        records = journal.records();
    } catch (const std::exception& error) {
        loaded.problems.append(QStringLiteral("配置与依赖记录") + kSeparator + errorMessage(error));
        return;
    }
    for (OperationJournal::Record& record : records) {
        RecoveryState state;
        try {
            state = journal.state(record);
        } catch (const std::exception& error) {
            loaded.problems.append(record.target + kSeparator + errorMessage(error));
            continue;
        }
        Entry entry;
        entry.id = QStringLiteral("local:") + Json::uuidText(record.id);
        entry.date = record.date;
        entry.title = record.title;
        entry.target = record.target;
        entry.detail = rawValue(state);
        entry.recoverable = state == RecoveryState::ready;
        // The record is moved from here, so the id, date, title and target above have to be copied
        // out of it first. The search key is safe after the move because it reads only the entry.
        entry.operation = LocalOperation{std::move(record)};
        entry.searchKey = searchKeyOf(entry);
        loaded.entries.append(std::move(entry));
    }
}

bool isRecoverable(ArchiveBatch::State state) {
    using State = ArchiveBatch::State;
    // Moving and reverting items were interrupted; the undo settles them first.
    return state == State::moved || state == State::moving || state == State::reverting;
}

// Runs on pool threads, one call per batch, and touches nothing shared. The pointer lists refer
// into batch.items, which stays unchanged for the whole call.
Entry archiveEntry(const ArchiveBatch& batch) {
    QList<const ArchiveBatch::Item*> recoverable;
    QList<const ArchiveBatch::Item*> selected;
    int conflicts = 0;
    for (const ArchiveBatch::Item& item : batch.items) {
        if (isRecoverable(item.state)) {
            recoverable.append(&item);
            // Something at both ends means the way back is occupied. This only raises the count
            // shown in the detail; the entry still counts as recoverable.
            if (exists(below(batch.root, item.source)) && exists(below(batch.root, item.destination))) {
                ++conflicts;
            }
        }
        if (item.selected) {
            selected.append(&item);
        }
    }
    Entry entry;
    entry.id = QStringLiteral("archive:") + Json::uuidText(batch.id);
    entry.date = batch.createdAt;
    entry.title = QStringLiteral("同目录归档");
    entry.target = batch.root;
    entry.detail = QStringLiteral("%1 个文件 · %2 项可恢复或待核对 · %3 项位置冲突")
                       .arg(batch.items.size())
                       .arg(recoverable.size())
                       .arg(conflicts);
    entry.recoverable = !recoverable.isEmpty();
    entry.operation = ArchiveOperation{batch.id};
    const QString arrow = QStringLiteral(" → ");
    const auto line = [&arrow](const QString& prefix, const QString& from, const QString& to) {
        QString text;
        text.reserve(prefix.size() + from.size() + arrow.size() + to.size());
        return text.append(prefix).append(from).append(arrow).append(to);
    };
    // With selected items, the lines show the forward move and its state; with none, they show the
    // recoverable items in the direction an undo takes. For source "a.txt" and destination
    // "Docs/a.txt" that is "[state] a.txt → Docs/a.txt" in the first case and "Docs/a.txt → a.txt"
    // in the second.
    if (!selected.isEmpty()) {
        QHash<int, QString> prefixes;
        entry.paths.reserve(selected.size());
        for (const ArchiveBatch::Item* item : std::as_const(selected)) {
            // One prefix is built per state and reused. A finished prefix holds at least its
            // brackets, so an empty one means it was just inserted. The reference is used only
            // within this pass, since a later insertion may move the hash's values.
            QString& prefix = prefixes[int(item->state)];
            if (prefix.isEmpty()) {
                prefix = QLatin1Char('[') + label(item->state) + QStringLiteral("] ");
            }
            entry.paths.append(line(prefix, item->source, item->destination));
        }
    } else {
        entry.paths.reserve(recoverable.size());
        for (const ArchiveBatch::Item* item : std::as_const(recoverable)) {
            entry.paths.append(line(QString(), item->destination, item->source));
        }
    }
    entry.searchKey = searchKeyOf(entry);
    return entry;
}

void readArchive(const Stores& stores, Loaded& loaded) {
    QList<ArchiveBatch> batches;
    try {
        batches = ArchiveJournal(stores.archive).batches();
    } catch (const std::exception& error) {
        loaded.problems.append(QStringLiteral("归档记录") + kSeparator + errorMessage(error));
        return;
    }
    // Each batch's items are looked at on disk; the batches are independent of each other.
    loaded.entries.append(QtConcurrent::blockingMapped<QList<Entry>>(batches, archiveEntry));
}

// The checks run from the furthest stage back, and the first match wins: a staged source hides the
// verification states, and verified metadata hides the plain content check.
QString copyDetail(const ArchiveCopy& record) {
    if (record.sourceStaged.value_or(false)) {
        return QStringLiteral("原件已暂存");
    }
    if (record.metadataVerifiedAt) {
        return QStringLiteral("内容与元数据已核验");
    }
    return record.verifiedAt ? QStringLiteral("元数据待核验") : QStringLiteral("副本待核验");
}

void readCopies(const Stores& stores, Loaded& loaded) {
    ArchiveCopy::Listing listing;
    try {
        // Each record is reconciled with the disk first; those that cannot be stay listed as they stand.
        listing = ArchiveCopy::list(stores.copies);
    } catch (const std::exception& error) {
        loaded.problems.append(QStringLiteral("跨目录记录") + kSeparator + errorMessage(error));
        return;
    }
    loaded.problems.append(listing.problems);
    for (const ArchiveCopy& record : std::as_const(listing.records)) {
        Entry entry;
        entry.id = QStringLiteral("copy:") + Json::uuidText(record.id);
        entry.date = record.startedAt;
        entry.title = QStringLiteral("跨目录归档");
        entry.target = record.source;
        entry.detail = copyDetail(record);
        // Only a source known to be staged can be put back; an unset flag counts as not staged.
        entry.recoverable = record.sourceStaged.value_or(false);
        entry.operation = CopyOperation{record.id};
        entry.paths = {QStringLiteral("原件：") + record.source, QStringLiteral("副本：") + record.target()};
        entry.searchKey = searchKeyOf(entry);
        loaded.entries.append(std::move(entry));
    }
}

// Fills the outcome as it goes instead of returning one, so what was moved before an exception
// still reaches the caller of restore().
void restoreArchive(const QUuid& id, const Stores& stores, Outcome& outcome) {
    const ArchiveJournal journal(stores.archive);
    // Held from the re-read through the undo, so no other run of this journal changes the batch in between.
    const ArchiveJournal::Lock lock = journal.lock();
    const QList<ArchiveBatch> batches = journal.batches();
    const auto found = std::find_if(batches.begin(), batches.end(), [&](const ArchiveBatch& b) { return b.id == id; });
    if (found == batches.end()) {
        throw FileError(FileError::ReadNoSuchFile, QString());
    }
    // The undo works on this copy, while *found keeps the state from before it. movedSince needs
    // both to tell which files this undo moved.
    ArchiveBatch batch = *found;
    // Set before the undo because the paths in movedBack are relative to it, also when the undo
    // throws.
    outcome.root = batch.root;
    try {
        journal.undo(batch);
    } catch (...) {
        // The batch holds every move made before the journal failed; the inventory still follows them.
        outcome.movedBack = batch.movedSince(*found, true);
        throw;
    }
    outcome.movedBack = batch.movedSince(*found, true);
    // An undo can finish without throwing and still leave single items with an issue; these are
    // reported beside the success.
    for (const ArchiveBatch::Item& item : std::as_const(batch.items)) {
        if (item.issue) {
            outcome.issues.append(item.source + kSeparator + *item.issue);
        }
    }
}

void restoreCopy(const QUuid& id, const Stores& stores) {
    const QString& folder = stores.copies;
    // Held from the re-read through the move back, so the record acted on is the one on disk.
    const FolderLock::Lock lock = ArchiveCopy::lock(folder);
    ArchiveCopy record;
    try {
        record = ArchiveCopy::record(id, folder);
    } catch (const FileError& error) {
        // Only a missing record gets the reworded error; any other read failure keeps its own code
        // and path.
        if (error.code() != FileError::ReadNoSuchFile) {
            throw;
        }
        // Gone since the listing: said as the archive batches say it, without the record's file name.
        throw FileError(FileError::ReadNoSuchFile, QString());
    }
    record.restoreSource(folder);
}

} // namespace

Stores Stores::standard() {
    return {OperationJournal::standard().directory(), ArchiveJournal::archive().directory(),
            ArchiveCopy::standardFolder()};
}

QString label(Category category) {
    switch (category) {
    case Category::all: return QStringLiteral("全部");
    case Category::archive: return QStringLiteral("同目录归档");
    case Category::copy: return QStringLiteral("跨目录归档");
    case Category::local: return QStringLiteral("配置与依赖");
    }
    // Reached only by a value outside the enumerators, which gets an empty label.
    return {};
}

bool belongs(const Entry& entry, Category category) {
    switch (category) {
    case Category::all: return true;
    case Category::archive: return std::holds_alternative<ArchiveOperation>(entry.operation);
    case Category::copy: return std::holds_alternative<CopyOperation>(entry.operation);
    case Category::local: return std::holds_alternative<LocalOperation>(entry.operation);
    }
    return false;
}

Loaded read(const Stores& stores) {
    // The stores are independent: the journal and the copies are read while the archive is. Results join in
    // the fixed order, so problems and equal dates come out as a one-by-one read gives them.
    const auto part = [stores](void (*reader)(const Stores&, Loaded&)) {
        return QtConcurrent::run([stores, reader] {
            Loaded read;
            reader(stores, read);
            return read;
        });
    };
    QFuture<Loaded> journal = part(readJournal);
    QFuture<Loaded> copies = part(readCopies);
    Loaded archive;
    // Runs on the calling thread while the two tasks are under way; its batches are themselves
    // spread over the pool.
    readArchive(stores, archive);
    // result() waits for the task to finish.
    Loaded loaded = journal.result();
    for (const Loaded& later : {archive, copies.result()}) {
        loaded.entries.append(later.entries);
        loaded.problems.append(later.problems);
    }
    // The sort has to be stable: if a journal edit and a copy carry the same date, the edit stays
    // first because it was joined first.
    std::stable_sort(loaded.entries.begin(), loaded.entries.end(),
                     [](const Entry& a, const Entry& b) { return a.date > b.date; });
    return loaded;
}

// The result holds positions, not entries, so it is valid only for the list it was made from and
// must be rebuilt after a new load.
QList<qsizetype> visible(const QList<Entry>& entries, const Filter& filter) {
    QStringList terms;
    for (const QString& term : TextRules::splitTerms(filter.query)) {
        // Terms are folded with the same function as the search key, which makes a plain
        // contains() enough below.
        terms.append(TextRules::containmentKey(term));
    }
    QList<qsizetype> shown;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries.at(i);
        if (!belongs(entry, filter.category) || (filter.recoverableOnly && !entry.recoverable)) {
            continue;
        }
        // Every term has to occur, though not in the same field: for two terms, one may match the
        // title and the other a path. A query without terms lets all entries through, while a term
        // that folds to nothing matches no entry.
        if (!std::all_of(terms.begin(), terms.end(), [&](const QString& term) {
                return !term.isEmpty() && entry.searchKey.contains(term);
            })) {
            continue;
        }
        shown.append(i);
    }
    return shown;
}

Outcome restore(const Entry& entry, const Stores& stores, FileScanner::Trash& trash) {
    Outcome outcome;
    try {
        if (const auto* local = std::get_if<LocalOperation>(&entry.operation)) {
            // The record checks, just before acting, that it is still ready.
            OperationJournal(stores.journal).restore(local->record, trash);
        } else if (const auto* archive = std::get_if<ArchiveOperation>(&entry.operation)) {
            restoreArchive(archive->batch, stores, outcome);
        } else if (const auto* copy = std::get_if<CopyOperation>(&entry.operation)) {
            restoreCopy(copy->record, stores);
        }
    } catch (const std::exception& error) {
        outcome.error = errorMessage(error);
        // Issues describe an undo that finished, so they are dropped here; movedBack and root
        // stay, as files may already have moved.
        outcome.issues.clear();
    }
    return outcome;
}

} // namespace veldmark::OperationHistory
