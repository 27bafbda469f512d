// File records and the snapshot of one folder source: entries, per-file issues and the levels read so far.
// Thread rules: plain values whose records are shared between copies; copy freely between threads.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/CompactOptional.h"
#include "engine/core/SharedBlockList.h"
#include "engine/core/Date.h"
#include "engine/documents/DocumentText.h"
#include "engine/inventory/FileAvailability.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace veldmark {

// One regular file below a folder source's root. Only the level scanner makes these.
struct FileEntry {
    QString url;           // absolute path of the file below the canonical root (JSON: file URL text)
    QString relativePath;  // components below the root joined with "/"
    // The optional fields hold "absent" in the room of the value, and the document (in one record of several)
    // out of line, shared by copies: a million records are held at once.
    OptionalInteger size;
    OptionalDate modifiedAt;
    SharedOptional<QString> typeDescription; // shared by the records of one type
    OptionalInteger allocatedSize;
    OptionalText filesystemID;
    CompactOptional<FileAvailability, OptionalByteEnumRule<FileAvailability>> observedAvailability;
    OptionalDate changedAt;
    SharedOptional<DocumentText> document;

    const QString& id() const { return url; }
    QString name() const;
    // Makes the record keep its texts in one buffer where it can: `relativePath` as the end of `url` when it
    // is the part of `url` after a "/" (as for every record a scanner makes), `filesystemID` after `url`. The
    // values stay as they are.
    void shareText();
    FileAvailability availability() const { return observedAvailability.value_or(FileAvailability::unavailable); }
    // The reason text when the document is unavailable; nullopt otherwise.
    std::optional<QString> documentStatus() const;

    // Whether `other`, an older record, describes the same unchanged file.
    bool sameDocument(const FileEntry& other) const;
    // The excerpt of the document text around the first query term the path does not contain.
    std::optional<DocumentMatch> documentMatch(const QString& query) const;

    friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

} // namespace veldmark
// Records move by their bytes when a list grows (their members hold no pointer to themselves).
Q_DECLARE_TYPEINFO(veldmark::FileEntry, Q_RELOCATABLE_TYPE);
namespace veldmark {

// A problem with one item, collected beside a result.
struct ScanIssue {
    QString path;     // absolute file-system path
    QString message;  // shown unchanged
    friend bool operator==(const ScanIssue&, const ScanIssue&) = default;
};

// One folder source's snapshot: its file records in snapshot order, the problems met and the levels read.
// The records are held per folder level in immutable, shared chunks (`LevelFiles`): a copy of a snapshot
// costs a reference count, and a rescan of one level replaces that level's chunk and shares every other.
class FileInventory {
public:
    // The records directly in one folder level (whose parent level it is), in snapshot order. Immutable;
    // every snapshot that holds the level unchanged holds the same object.
    class LevelFiles;
    using LevelFilesPtr = std::shared_ptr<const LevelFiles>;
    // One position of the snapshot order: the record and the chunk holding it.
    struct EntryRef {
        const FileEntry* entry;
        const LevelFiles* files;
    };
    // Where one block of the order holds records of each chunk, made once with the block: a pass for some
    // chunks skips the blocks that hold none of theirs, and a chunk's positions are read off its runs.
    struct OrderTag {
        // Neighbouring positions of the block holding records of one chunk.
        struct Run {
            const LevelFiles* files;
            quint32 begin; // offset in the block
            quint32 length;
            friend bool operator==(const Run&, const Run&) = default;
        };
        OrderTag() = default;
        explicit OrderTag(const std::vector<EntryRef>& block);
        // The tag of the block after records of `files`, a chunk it holds none of, were put before the
        // records at `offsets` (ascending; the block's size for its end), without reading the block.
        OrderTag inserting(const std::vector<quint32>& offsets, const LevelFiles* files) const;
        // The tag of the block's positions [from, to), with offsets counted from `from`.
        OrderTag slice(quint32 from, quint32 to) const;
        bool holds(const LevelFiles* files) const {
            return std::binary_search(runs.data(), runs.data() + runs.size(), files, ByChunk{});
        }
        // The runs of `files`, by offset; an empty range when the block holds none of its records.
        std::pair<const Run*, const Run*> runsOf(const LevelFiles* files) const {
            const auto [first, last] = std::equal_range(runs.data(), runs.data() + runs.size(), files, ByChunk{});
            return {first, last};
        }
        std::vector<Run> runs; // by chunk address, then offset

    private:
        struct ByChunk {
            bool operator()(const Run& run, const LevelFiles* files) const { return run.files < files; }
            bool operator()(const LevelFiles* files, const Run& run) const { return files < run.files; }
        };
    };
    using Order = SharedBlockList<EntryRef, OrderTag>;
    class Entries;
    class LoadedDirectories;
    // A level whose records differ between two snapshots; a side without records is null.
    struct LevelChange {
        QString path;
        LevelFilesPtr before;
        LevelFilesPtr after;
    };

    // Makes a snapshot from records given one by one in snapshot order.
    class Builder;

    FileInventory();
    // A snapshot holding `entries` in the order given.
    FileInventory(QList<FileEntry> entries, QList<ScanIssue> issues = {},
                  std::optional<QMap<QString, QStringList>> loadedDirectories = std::nullopt);

    // The records in snapshot order: ordered by relative path with the entry order of the level scanner.
    Entries entries() const;
    // In the order in which they arose.
    QList<ScanIssue> issues;
    // Level path ("" for the root) -> relative paths of that level's immediate sub-folders; nullopt when no
    // level was read.
    std::optional<LoadedDirectories> loadedDirectories() const;
    void setLoadedDirectories(const std::optional<QMap<QString, QStringList>>& levels);

    // The records directly in `level`; null when it holds none.
    LevelFilesPtr filesIn(const QString& level) const;
    // The places in entries() of the records directly in `level`, ascending; found from the chunk, without
    // reading a record. Throws Cancelled.
    QList<qsizetype> positionsIn(const QString& level, const CancellationToken& token = CancellationToken::none()) const;
    // Every level holding records or read, by path in code-unit order.
    QStringList levelPaths() const;
    // Calls `visit` with each level holding records and those records, by path in code-unit order.
    void forEachLevel(const std::function<void(const QString& path, const LevelFilesPtr& files)>& visit) const;
    // The levels whose records are not the same chunk in both snapshots, by path in code-unit order.
    // Levels shared by both are skipped without looking at their records.
    static QList<LevelChange> differingLevels(const FileInventory& before, const FileInventory& after);
    // The same snapshot with the chunks named in `replaced` exchanged for others holding records of the same
    // paths in the same order (a null replacement is not allowed).
    FileInventory replacingFiles(const QHash<const LevelFiles*, LevelFilesPtr>& replaced) const;
    // The snapshot after reading level `path` again: its records become `files` (sorted in the entry order),
    // its sub-folders `subfolders`, and every level at or below a path in `removed` goes with its records.
    // The level map is present afterwards. Issues are left to the caller. Throws Cancelled.
    FileInventory replacingLevel(const QString& path, QList<FileEntry> files, const QStringList& subfolders,
                                 const QSet<QString>& removed, const CancellationToken& token) const;

    // Entries where every term (TextRules::splitTerms) is in the path or in a section of the document text.
    QList<FileEntry> search(const QString& query) const;
    // The same snapshot with every document removed.
    FileInventory metadataOnly() const;
    // True when some entry of a supported extension has no document yet.
    bool needsDocumentIndexing() const;

    // Document text carried over from `previous` for provably unchanged files. Throws Cancelled.
    FileInventory reusingDocuments(const std::optional<FileInventory>& previous,
                                   const CancellationToken& token = CancellationToken::none()) const;
    // Document text extracted where missing. Throws the root's canonicalDirectory errors and Cancelled.
    FileInventory indexingDocuments(const QString& root,
                                    const CancellationToken& token = CancellationToken::none()) const;

    // One folder level: its records (null when it holds none), whether it was read and, when read, its
    // immediate sub-folders.
    struct Level {
        QString path;
        LevelFilesPtr files;
        bool loaded = false;
        QStringList subfolders;
    };
    // Whether every level's path is in Unicode's composed form (NFC), as names on this system mostly are.
    bool levelPathsAreNfc() const;
    // The level at `path`; null when it neither holds records nor was read. Lives as long as the snapshot.
    const Level* level(const QString& path) const;
    // Calls `visit` with every level holding records or read, by path in code-unit order.
    void forEachLevelState(const std::function<void(const Level& level)>& visit) const;
    // A level that differs in any way between two snapshots (records, read or not, sub-folders); a side
    // without the level is null. The pointers live as long as the snapshots.
    struct LevelDifference {
        const QString* path;
        const Level* before;
        const Level* after;
    };
    // By path in code-unit order; levels shared by both are skipped without looking at them.
    static std::vector<LevelDifference> levelDifferences(const FileInventory& before, const FileInventory& after);
    // The snapshot of levels given in any order, each chunk in entry order: the records are merged into
    // snapshot order. `hasLevelMap`: whether loadedDirectories() is present. Throws Cancelled.
    static FileInventory fromLevels(std::vector<Level> levels, QList<ScanIssue> issues, bool hasLevelMap,
                                    const CancellationToken& token = CancellationToken::none());

    // The layout, known only to FileInventory.cpp.
    struct Data;

private:
    explicit FileInventory(std::shared_ptr<const Data> data, QList<ScanIssue> issues);
    std::shared_ptr<const Data> d;
};

class FileInventory::Builder {
public:
    void reserve(qsizetype entries) { m_places.reserve(size_t(entries)); }
    void append(FileEntry entry);
    FileInventory finish(QList<ScanIssue> issues, std::optional<QMap<QString, QStringList>> loadedDirectories);

private:
    std::vector<QString> m_paths; // level of each group
    std::vector<QList<FileEntry>> m_groups;
    QHash<QStringView, qsizetype> m_groupOf;
    std::vector<std::pair<quint32, quint32>> m_places; // (group, index) per record, in order
    qsizetype m_last = -1;
};

class FileInventory::LevelFiles {
public:
    explicit LevelFiles(QList<FileEntry> entries) : m_entries(std::move(entries)) {
        // Kept for as long as the level is: a list grown by appending gives its spare room back (the records
        // move once, by their bytes). A list shared with its caller stays as it is.
        if (m_entries.capacity() > m_entries.size() && m_entries.isDetached()) {
            m_entries.squeeze();
        }
    }
    LevelFiles(const LevelFiles&) = delete;
    LevelFiles& operator=(const LevelFiles&) = delete;

    const QList<FileEntry>& entries() const { return m_entries; }
    qsizetype size() const { return m_entries.size(); }

    // A value made from these records by `make(entries())` on first use and kept while they live, one per
    // type T. `make` must not ask this chunk for another derived value. Any thread.
    template <typename T, typename Make> const T& derived(Make&& make) const {
        QMutexLocker locker(&m_mutex);
        for (const auto& [tag, value] : m_derived) {
            if (tag == &Tag<T>::value) {
                return *static_cast<const T*>(value.get());
            }
        }
        auto made = std::make_shared<const T>(make(m_entries));
        m_derived.emplace_back(&Tag<T>::value, made);
        return *made;
    }

private:
    template <typename T> struct Tag {
        static inline const char value = 0;
    };
    QList<FileEntry> m_entries;
    mutable QMutex m_mutex;
    mutable std::vector<std::pair<const void*, std::shared_ptr<const void>>> m_derived;
};

class FileInventory::Entries {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = FileEntry;
        using difference_type = qsizetype;
        using pointer = const FileEntry*;
        using reference = const FileEntry&;

        const_iterator() = default;
        reference operator*() const { return *m_at->entry; }
        pointer operator->() const { return m_at->entry; }
        const EntryRef& ref() const { return *m_at; }
        const_iterator& operator++() {
            if (++m_at == m_end) {
                enter(m_block + 1);
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_block == b.m_block && a.m_at == b.m_at;
        }

    private:
        friend class Entries;
        const_iterator(const Order* order, qsizetype block) : m_order(order) { enter(block); }
        void enter(qsizetype block) {
            m_block = block;
            if (block < m_order->blockCount()) {
                const auto& items = m_order->block(block);
                m_at = items.data();
                m_end = items.data() + items.size();
            } else {
                m_at = m_end = nullptr;
            }
        }
        const Order* m_order = nullptr;
        qsizetype m_block = 0;
        const EntryRef* m_at = nullptr;
        const EntryRef* m_end = nullptr;
    };
    using iterator = const_iterator;

    // No records.
    Entries();
    // Whether both are the records of one snapshot (or of copies of it).
    bool isSharedWith(const Entries& other) const { return m_data == other.m_data; }

    qsizetype size() const { return m_order->size(); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    const FileEntry& at(qsizetype index) const { return *m_order->at(index).entry; }
    const FileEntry& operator[](qsizetype index) const { return at(index); }
    const FileEntry& first() const { return at(0); }
    const FileEntry& last() const { return at(size() - 1); }
    const EntryRef& refAt(qsizetype index) const { return m_order->at(index); }
    // The order in its shared blocks: a block a rescan did not touch is the same object in both snapshots.
    using Block = Order::Block;
    qsizetype blockCount() const { return m_order->blockCount(); }
    const Order::BlockPtr& blockPtr(qsizetype index) const { return m_order->blockPtr(index); }
    // The chunks block `index` holds records of.
    const OrderTag& blockTag(qsizetype index) const { return m_order->tag(index); }
    qsizetype blockStart(qsizetype index) const { return m_order->blockStart(index); }
    const_iterator begin() const { return const_iterator(m_order, 0); }
    const_iterator end() const { return const_iterator(m_order, m_order->blockCount()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    // The positions, ascending, of the records of `files`, read off the blocks' tags without reading a
    // record; empty for a chunk these do not hold. Record i of the chunk stands at the i-th. Throws Cancelled.
    QList<qsizetype> positionsOf(const LevelFiles* files,
                                 const CancellationToken& token = CancellationToken::none()) const;
    // The position of `entry`, a record of `files`; nullopt when these do not hold it there.
    std::optional<qsizetype> positionOf(const LevelFiles* files, const FileEntry* entry) const;
    // A flat copy, for callers that need a list of their own; mid() of part of it, as QList::mid.
    QList<FileEntry> toList() const;
    QList<FileEntry> mid(qsizetype position, qsizetype length = -1) const;

private:
    friend class FileInventory;
    Entries(std::shared_ptr<const Data> data, const Order* order)
        : m_data(std::move(data)), m_order(order) {}
    std::shared_ptr<const Data> m_data; // keeps the order and the chunks alive
    const Order* m_order;
};

class FileInventory::LoadedDirectories {
public:
    bool contains(const QString& level) const;
    // The sub-folders recorded for `level`; empty when it was not read.
    QStringList value(const QString& level) const;
    // The read levels in code-unit order.
    QStringList keys() const;
    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    QMap<QString, QStringList> toMap() const;
    // Calls `visit` with each read level and its sub-folders, in code-unit order of the levels.
    void forEach(const std::function<void(const QString& level, const QStringList& subfolders)>& visit) const;
    friend bool operator==(const LoadedDirectories& a, const QMap<QString, QStringList>& b) {
        return a.toMap() == b;
    }

private:
    friend class FileInventory;
    explicit LoadedDirectories(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}
    std::shared_ptr<const Data> m_data;
};

// Checkpoint of a resumable whole-folder scan: never created, only read and carried.
struct ScanProgress {
    QString root; // absolute path (JSON: file URL text)
    bool indexDocumentText = false;
    QStringList pending;
    QList<FileEntry> entries;
    QList<ScanIssue> issues;
};

class JsonWriter;

QJsonObject toJson(const FileEntry& entry);
FileEntry fileEntryFromJson(const QJsonObject& object);
// The records of a JSON array; throws DecodingError for an item that is not an object or not a record.
QList<FileEntry> fileEntriesFromJson(const QJsonArray& array);
QJsonObject toJson(const ScanIssue& issue);
ScanIssue scanIssueFromJson(const QJsonObject& object);
QJsonObject toJson(const FileInventory& inventory);
FileInventory fileInventoryFromJson(const QJsonObject& object);
QJsonObject toJson(const ScanProgress& progress);
ScanProgress scanProgressFromJson(const QJsonObject& object);

// The text of Json::compact(toJson(x)), written as it goes. Any thread.
void writeJson(JsonWriter& writer, const FileEntry& entry);
void writeJson(JsonWriter& writer, const ScanIssue& issue);
void writeJson(JsonWriter& writer, const FileInventory& inventory);
void writeJson(JsonWriter& writer, const ScanProgress& progress);
// The stored text of one level's records: the bytes of Json::compact of the JSON array of their records.
// Any thread.
QByteArray encodeLevelEntries(const QList<FileEntry>& entries);

// The identity text "<volume>:<file id>"; nullopt when either part is missing.
std::optional<QString> filesystemIdentity(const std::optional<QString>& volume, std::optional<quint64> fileId);
// The volume part of identities on the device `dev`: the file system's UUID where the mount has one,
// else "dev:<st_dev>". Cached per device.
QString volumeIdentifier(dev_t dev);


} // namespace veldmark
