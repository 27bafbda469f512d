/*
 * Holds a snapshot of file records as two block lists: levels sorted by path, each owning a chunk
 * of records, and an order whose entries are plain pointers into those chunks, one per position.
 * An edit makes a new Data, shares the blocks it does not touch, and swaps the new Data in or
 * returns a new inventory, so views and copies taken earlier stay as they were. Levels and order
 * have to change together, because a position is valid just as long as a level of the same Data
 * owns its chunk. Each block of the order has a tag listing its runs per chunk, by which edits and
 * lookups pass over blocks that do not concern them. The rest turns records, issues, snapshots and
 * scan progress into JSON and back, through QJsonObject or straight into text, and both ways have
 * to write the same keys.
 */
#include "engine/inventory/FileInventory.h"

#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/JsonWriter.h"
#include "engine/core/SharedText.h"
#include "engine/core/TextRules.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <string>
#include <type_traits>

namespace veldmark {

// A million records are held at once: each optional field costs its value's room (see CompactOptional).
static_assert(sizeof(FileEntry) <= 128);

namespace {

const QString kUrl = QStringLiteral("url");
const QString kRelativePath = QStringLiteral("relativePath");

// One element that is not an object rejects the whole array; no partial list is returned.
QList<ScanIssue> issuesFromJson(const QJsonArray& array) {
    QList<ScanIssue> issues;
    issues.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject()) {
            throw DecodingError(QStringLiteral("问题记录不是对象"));
        }
        issues.append(scanIssueFromJson(value.toObject()));
    }
    return issues;
}

// A template so that both a plain list of records and the Entries view of a snapshot can be
// written without first copying the view into a list.
template <typename Entries> QJsonArray toJsonArray(const Entries& entries) {
    QJsonArray array;
    for (const FileEntry& entry : entries) {
        array.append(toJson(entry));
    }
    return array;
}

QJsonArray toJsonArray(const QList<ScanIssue>& issues) {
    QJsonArray array;
    for (const ScanIssue& issue : issues) {
        array.append(toJson(issue));
    }
    return array;
}

} // namespace

// The part after the last slash: "/a/b.txt" gives "b.txt". A url without a slash is its own name,
// and one ending in a slash gives an empty name.
QString FileEntry::name() const {
    const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? url : url.mid(slash + 1);
}

// Rebuilds the record's texts so that they can share storage. Call it once url, filesystemID and
// relativePath are all set; without a url there is nothing to share from and the record stays as
// it is.
void FileEntry::shareText() {
    if (url.isEmpty()) {
        return;
    }
    if (filesystemID && !filesystemID->isEmpty()) {
        auto [path, identity] = SharedText::joined(url, *filesystemID);
        url = std::move(path);
        filesystemID = std::move(identity);
    }
    // Comes after the join, since the join replaces url: the relative path has to be taken from
    // the text the record finally keeps.
    relativePath = SharedText::afterSlash(url, relativePath);
}

std::optional<QString> FileEntry::documentStatus() const {
    if (!document) {
        return std::nullopt;
    }
    return document->reason();
}

namespace {

// Positions per order block: a rescan copies the blocks it touches, so they stay small against the snapshot.
constexpr qsizetype kOrderBlock = 256;
// Smaller than the order's block because copying a level copies a string, a shared pointer and a
// string list, where copying a position copies two plain pointers.
constexpr qsizetype kLevelBlock = 16;

// "a/b/c.txt" gives "a/b"; "c.txt" gives a null view, which compares equal to the empty path of
// the top level. The result points into the argument's text and must not outlive it.
QStringView parentOf(QStringView relativePath) {
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringView() : relativePath.left(slash);
}

// The snapshot order of records. It is not the order of the levels, which goes by plain code
// units, so a place in one list says nothing about a place in the other.
bool entryBefore(const FileEntry& a, const FileEntry& b) {
    return TextRules::compareWithTieBreak(a.relativePath, b.relativePath) < 0;
}

} // namespace

// Shared by every copy of an inventory and by the views made from it. It is filled while still
// private to the method building it and is const from then on.
struct FileInventory::Data {
    SharedBlockList<Level> levels; // by path, code-unit order
    // Pointers into the chunks that `levels` owns; this list keeps no chunk alive itself.
    Order order;
    // Tells "no map of read levels was given" from "a map was given and it is empty", which a
    // count of 0 alone could not.
    bool hasLevelMap = false;
    // Kept beside the levels so that asking for the number of read levels needs no walk over them.
    qsizetype loadedCount = 0;
    qsizetype unnormalizedPaths = 0; // levels whose path is not in NFC
    // Where the first record of the level read last went: the next level read (mostly a neighbour in
    // the tree) is looked for from there. Only a hint; any place gives the same order.
    qsizetype placed = 0;
};

// Sums up a block as runs of neighbouring positions from the same chunk. Chunks A A B A give A at
// 0 for 2, B at 2 for 1 and A at 3 for 1; sorting then puts both runs of A side by side.
FileInventory::OrderTag::OrderTag(const std::vector<EntryRef>& block) {
    // Records of one chunk mostly follow one another: one run each, and few runs to sort.
    for (quint32 offset = 0; offset < quint32(block.size()); ++offset) {
        const LevelFiles* files = block[offset].files;
        if (runs.empty() || runs.back().files != files) {
            runs.push_back(Run{files, offset, 1});
        } else {
            ++runs.back().length;
        }
    }
    // The addresses have no meaning as an order; sorting by them brings the runs of one chunk
    // together, and within a chunk the runs ascend by offset. refersTo() and positionsOf() rely on
    // both.
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
        return a.files != b.files ? a.files < b.files : a.begin < b.begin;
    });
}

// Works out the tag of a block after records of one new chunk were put in, without looking at the
// block's items. `offsets` must ascend and count in the old block: each names the old record the
// new one goes before, with the old size meaning the end. The chunk must not be in the tag yet.
FileInventory::OrderTag FileInventory::OrderTag::inserting(const std::vector<quint32>& offsets,
                                                           const LevelFiles* files) const {
    // A record at old offset i moves on by the records put before it: those at offsets up to i.
    const auto moved = [&](quint32 at) {
        // With offsets {2, 2, 5}, old offset 1 stays 1, old 2 becomes 4 and old 5 becomes 8.
        return at + quint32(std::upper_bound(offsets.begin(), offsets.end(), at) - offsets.begin());
    };
    OrderTag made;
    // Each offset adds at most two runs: one for the new records, and one more where it cuts an
    // old run in two.
    made.runs.reserve(runs.size() + 2 * offsets.size());
    const auto placeNew = [&] {
        // One run per gap: records put at different offsets have old ones between them.
        for (size_t j = 0; j < offsets.size();) {
            size_t k = j;
            while (k < offsets.size() && offsets[k] == offsets[j]) {
                ++k;
            }
            // The j new records put in before this gap push it on by j. For {2, 2, 5} this gives a
            // run at 2 of length 2 and a run at 5 + 2 = 7 of length 1.
            made.runs.push_back(Run{files, offsets[j] + quint32(j), quint32(k - j)});
            j = k;
        }
    };
    bool placed = false;
    for (const Run& run : runs) {
        Q_ASSERT(run.files != files);
        // The new chunk's runs go in ahead of the first chunk with a higher address, so the result
        // is sorted without another sort.
        if (!placed && files < run.files) {
            placeNew();
            placed = true;
        }
        // A run the new records went into is cut there.
        quint32 from = run.begin;
        const quint32 end = run.begin + run.length;
        // Cuts only strictly inside the run; an offset equal to its begin just shifts it. A run at
        // 0 of length 6 with offsets {2, 2, 5} becomes 0 for 2, 4 for 3 and 8 for 1, leaving 2, 3
        // and 7 to the new records.
        for (auto cut = std::upper_bound(offsets.begin(), offsets.end(), from); cut != offsets.end() && *cut < end;
             cut = std::upper_bound(cut, offsets.end(), from)) {
            made.runs.push_back(Run{run.files, moved(from), *cut - from});
            from = *cut;
        }
        made.runs.push_back(Run{run.files, moved(from), end - from});
    }
    if (!placed) {
        placeNew();
    }
    return made;
}

// The tag of the positions [from, to) as a block of their own, counted from 0 again. A run at 10
// of length 20 sliced to [15, 40) becomes a run at 0 of length 15. Runs keep their sequence, so
// the result is still sorted.
FileInventory::OrderTag FileInventory::OrderTag::slice(quint32 from, quint32 to) const {
    OrderTag made;
    for (const Run& run : runs) {
        const quint32 begin = std::max(run.begin, from);
        const quint32 end = std::min(run.begin + run.length, to);
        if (begin < end) {
            made.runs.push_back(Run{run.files, begin - from, end - begin});
        }
    }
    return made;
}

namespace {

using Levels = SharedBlockList<FileInventory::Level>;
using Order = FileInventory::Order;

// Text entirely below U+0300, where the combining marks begin, is in NFC already, so common paths
// are settled without being normalized.
bool isNfc(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; }) ||
           TextRules::nfc(text) == text;
}

qsizetype countUnnormalized(const Levels& levels) {
    qsizetype count = 0;
    for (qsizetype b = 0; b < levels.blockCount(); ++b) {
        for (const auto& level : levels.block(b)) {
            count += isNfc(level.path) ? 0 : 1;
        }
    }
    return count;
}

// One instance that default-made inventories and views share: they have a real Data to read, and
// two empty inventories are recognised as the same snapshot by comparing pointers.
const std::shared_ptr<const FileInventory::Data>& emptyData() {
    static const auto empty = std::make_shared<const FileInventory::Data>();
    return empty;
}

// The first level whose path is not below `path` in code-unit order.
Levels::Found lowerBound(const Levels& levels, QStringView path) {
    return levels.lowerBound([path](const FileInventory::Level& level) { return QStringView(level.path) < path; });
}

// An exact match or null. The pointer leads into the list's own block, so it lasts as long as the
// list's blocks do.
const FileInventory::Level* findLevel(const Levels& levels, QStringView path) {
    const FileInventory::Level* level = lowerBound(levels, path).item();
    return level && level->path == path ? level : nullptr;
}

// Takes levels already sorted by path in code-unit order; every later lookup halves the list by
// that order, so an unsorted input would make levels impossible to find.
Levels levelsFrom(std::vector<FileInventory::Level> sorted) {
    Levels::Builder builder(kLevelBlock);
    for (auto& level : sorted) {
        builder.append(std::move(level));
    }
    return builder.finish();
}

// Whether block `b` of the order holds a position of a chunk `named` says, by the block's tag.
template <typename Named> bool refersTo(const Order& order, qsizetype b, Named&& named) {
    const auto& runs = order.tag(b).runs;
    for (size_t i = 0; i < runs.size(); ++i) {
        // Runs of one chunk are neighbours in the tag, so comparing with the run before asks
        // `named` once per chunk, not once per run.
        if ((i == 0 || runs[i].files != runs[i - 1].files) && named(runs[i].files)) {
            return true;
        }
    }
    return false;
}

// The levels of `sorted` with the read ones of `loaded` marked, and levels read without records added.
std::vector<FileInventory::Level> withLoaded(std::vector<FileInventory::Level> sorted,
                                             const QMap<QString, QStringList>& loaded) {
    std::vector<FileInventory::Level> merged;
    merged.reserve(sorted.size() + loaded.size());
    auto level = sorted.begin();
    auto read = loaded.cbegin();
    // A merge of two sorted sequences. It works because QMap iterates its QString keys in the same
    // code-unit order the levels were sorted by.
    while (level != sorted.end() || read != loaded.cend()) {
        if (read == loaded.cend() || (level != sorted.end() && level->path < read.key())) {
            merged.push_back(std::move(*level++));
        } else if (level == sorted.end() || read.key() < level->path) {
            // This level was read but holds no records of its own: it gets a null chunk and exists
            // just to carry the mark and its sub-folders.
            merged.push_back(FileInventory::Level{read.key(), nullptr, true, read.value()});
            ++read;
        } else {
            level->loaded = true;
            level->subfolders = read.value();
            merged.push_back(std::move(*level++));
            ++read;
        }
    }
    return merged;
}

// The order without the positions whose records are in `dropped`; blocks without any are shared.
Order withoutFiles(const Order& order, const QSet<const FileInventory::LevelFiles*>& dropped) {
    // The same list comes back, with every block shared.
    if (dropped.isEmpty()) {
        return order;
    }
    std::vector<Order::Splice> splices;
    for (qsizetype b = 0; b < order.blockCount(); ++b) {
        if (!refersTo(order, b, [&](const FileInventory::LevelFiles* files) { return dropped.contains(files); })) {
            continue;
        }
        Order::Builder kept(kOrderBlock);
        for (const auto& ref : order.block(b)) {
            if (!dropped.contains(ref.files)) {
                kept.append(ref);
            }
        }
        // When no position of the block is left, the splice replaces it with an empty list and the
        // block disappears.
        splices.push_back(Order::Splice{b, b + 1, kept.finish()});
    }
    return order.spliced(splices);
}

// A list that has become many small blocks is packed again, so that positions and levels stay cheap to find
// and an edit copies few block pointers. Only runs of neighbouring blocks that fit in one are joined; every
// other block is shared, with its tag (and the summaries made of it), so a pack costs the small blocks and not
// the snapshot. Afterwards any two neighbours hold more than one block's worth, which bounds the count near
// twice the full one.
template <typename List> List packed(List list, qsizetype blockSize) {
    // The number of blocks needed if all were full, rounded up.
    const qsizetype full = (list.size() + blockSize - 1) / blockSize;
    // The slack keeps small edits from packing each time. With 2560 positions in blocks of 256,
    // full is 10, so up to 28 blocks are left alone and the 29th triggers a pack.
    if (list.blockCount() <= 2 * full + 8) {
        return list;
    }
    typename List::Builder builder(blockSize);
    qsizetype first = 0; // the run of blocks [first, b) holds `held` items
    qsizetype held = 0;
    const auto takeRun = [&](qsizetype end) {
        // A run of one block is handed over whole, which is what keeps the block and its tag
        // shared.
        if (end - first == 1) {
            builder.appendBlock(list, first);
            return;
        }
        for (qsizetype b = first; b < end; ++b) {
            for (const auto& item : list.block(b)) {
                builder.append(item);
            }
        }
    };
    for (qsizetype b = 0; b < list.blockCount(); ++b) {
        const qsizetype size = list.blockEnd(b) - list.blockStart(b);
        // Closes the run before the block that would overfill it. Sizes 100, 100, 100, 256 with a
        // limit of 256 give one joined block of 200, and the other two are shared as they are. The
        // test on `first` avoids closing an empty run when a single block is over the limit by
        // itself.
        if (b > first && held + size > blockSize) {
            takeRun(b);
            first = b;
            held = 0;
        }
        held += size;
    }
    // The last run has no following block to close it; an empty list has no run at all.
    if (list.blockCount() > first) {
        takeRun(list.blockCount());
    }
    return builder.finish();
}

} // namespace

FileInventory::FileInventory() : d(emptyData()) {}

FileInventory::FileInventory(std::shared_ptr<const Data> data, QList<ScanIssue> issues)
    : issues(std::move(issues)), d(std::move(data)) {}

// The records keep the sequence they are given in, and that becomes the snapshot order; nothing
// here sorts them. replacingLevel() later searches this order by halving, so lists meant for it
// have to arrive in snapshot order.
FileInventory::FileInventory(QList<FileEntry> entries, QList<ScanIssue> issues,
                             std::optional<QMap<QString, QStringList>> loadedDirectories)
    : d(emptyData()) {
    Builder builder;
    builder.reserve(entries.size());
    for (FileEntry& entry : entries) {
        builder.append(std::move(entry));
    }
    *this = builder.finish(std::move(issues), std::move(loadedDirectories));
}

// Sorts records into one group per parent folder while noting, for each, its group and its index
// there. Pointers cannot be taken yet, since a group's list may still move as it grows; finish()
// makes them.
void FileInventory::Builder::append(FileEntry entry) {
    // Records of one level mostly follow one another.
    const QStringView parent = parentOf(entry.relativePath);
    // A record with the same parent as the one before skips the hash lookup.
    if (m_last < 0 || QStringView(m_paths[size_t(m_last)]) != parent) {
        const auto found = m_groupOf.constFind(parent);
        if (found != m_groupOf.constEnd()) {
            m_last = *found;
        } else {
            m_paths.push_back(parent.toString());
            m_groups.emplace_back();
            m_last = qsizetype(m_groups.size()) - 1;
            // The key views the text held in m_paths instead of copying it. Moving a QString
            // leaves its characters where they are, so the key survives growth of m_paths but
            // would not survive a change to that string.
            m_groupOf.insert(QStringView(m_paths.back()), m_last);
        }
    }
    QList<FileEntry>& group = m_groups[size_t(m_last)];
    m_places.emplace_back(quint32(m_last), quint32(group.size()));
    // Moved last: `parent` is a view into this record's relative path and is used up to here.
    group.append(std::move(entry));
}

// Freezes the groups into chunks, builds the sorted levels from them, and then turns the noted
// places into pointers. The builder is emptied before returning and can be filled again.
FileInventory FileInventory::Builder::finish(QList<ScanIssue> issues,
                                             std::optional<QMap<QString, QStringList>> loadedDirectories) {
    std::vector<LevelFilesPtr> files;
    files.reserve(m_groups.size());
    for (auto& group : m_groups) {
        files.push_back(std::make_shared<const LevelFiles>(std::move(group)));
    }
    std::vector<Level> levels;
    levels.reserve(m_paths.size());
    for (size_t g = 0; g < m_paths.size(); ++g) {
        // The level takes a copy of the chunk pointer, so `files` stays indexed by group number
        // after the levels are sorted; the loop over m_places needs that.
        levels.push_back(Level{m_paths[g], files[g], false, {}});
    }
    std::sort(levels.begin(), levels.end(), [](const Level& a, const Level& b) { return a.path < b.path; });
    if (loadedDirectories) {
        levels = withLoaded(std::move(levels), *loadedDirectories);
    }

    auto data = std::make_shared<Data>();
    data->hasLevelMap = loadedDirectories.has_value();
    data->loadedCount = loadedDirectories ? loadedDirectories->size() : 0;
    data->levels = levelsFrom(std::move(levels));
    data->unnormalizedPaths = countUnnormalized(data->levels);
    Order::Builder order(kOrderBlock);
    for (const auto& [group, index] : m_places) {
        // From here on the chunk is const, so its list no longer moves and the address of a record
        // in it can be kept.
        const LevelFiles* chunk = files[group].get();
        order.append(EntryRef{chunk->entries().constData() + index, chunk});
    }
    data->order = order.finish();
    *this = Builder();
    return FileInventory(std::move(data), std::move(issues));
}

// The view holds the Data along with the pointer to its order, so it stays valid when the
// inventory is assigned to or destroyed while the view is in use.
FileInventory::Entries FileInventory::entries() const {
    return Entries(d, &d->order);
}

FileInventory::Entries::Entries() : m_data(emptyData()), m_order(&emptyData()->order) {}

// An unknown level and a level without records both give a null chunk, and so an empty list.
QList<qsizetype> FileInventory::positionsIn(const QString& level, const CancellationToken& token) const {
    return entries().positionsOf(filesIn(level).get(), token);
}

// The positions come out ascending: blocks are walked in order, and the tag lists a chunk's runs
// by ascending offset.
QList<qsizetype> FileInventory::Entries::positionsOf(const LevelFiles* files, const CancellationToken& token) const {
    QList<qsizetype> positions;
    if (!files) {
        return positions;
    }
    positions.reserve(files->size());
    // Stops as soon as every record of the chunk has been found, so a level near the start does
    // not cost a walk over all tags.
    for (qsizetype b = 0; b < m_order->blockCount() && positions.size() < files->size(); ++b) {
        token.throwIfCancelled();
        const auto [first, last] = m_order->tag(b).runsOf(files);
        const qsizetype start = m_order->blockStart(b);
        for (const OrderTag::Run* run = first; run != last; ++run) {
            for (quint32 i = 0; i < run->length; ++i) {
                // A run at 3 of length 2 in a block starting at 512 gives positions 515 and 516.
                positions.append(start + qsizetype(run->begin + i));
            }
        }
    }
    return positions;
}

// Finds a record's position by counting instead of comparing. It rests on a chunk's records
// standing in the snapshot in the same sequence as in the chunk's list, which every method
// building an order has to keep.
std::optional<qsizetype> FileInventory::Entries::positionOf(const LevelFiles* files, const FileEntry* entry) const {
    // `entry` must point into the chunk's own list; a pointer to a copy of the record lies outside
    // the range and gives no position.
    if (!files || entry < files->entries().constData() || entry >= files->entries().constData() + files->size()) {
        return std::nullopt;
    }
    quint32 wanted = quint32(entry - files->entries().constData());
    for (qsizetype b = 0; b < m_order->blockCount(); ++b) {
        const auto [first, last] = m_order->tag(b).runsOf(files);
        for (const OrderTag::Run* run = first; run != last; ++run) {
            // `wanted` counts the chunk's records still to pass. Index 5 with runs of 3 and 4
            // leaves 2 after the first run, so it is the third position of the second.
            if (wanted < run->length) {
                return m_order->blockStart(b) + qsizetype(run->begin + wanted);
            }
            wanted -= run->length;
        }
    }
    return std::nullopt;
}

QList<FileEntry> FileInventory::Entries::toList() const {
    QList<FileEntry> list;
    list.reserve(size());
    for (const FileEntry& entry : *this) {
        list.append(entry);
    }
    return list;
}

QList<FileEntry> FileInventory::Entries::mid(qsizetype position, qsizetype length) const {
    const qsizetype from = std::clamp<qsizetype>(position, 0, size());
    // A negative length means up to the end. The end is counted from the position as given, before
    // clamping: on 10 records, mid(8, 5) gives 8 and 9, while mid(-2, 5) gives 0 to 2.
    const qsizetype to = length < 0 ? size() : std::clamp<qsizetype>(position + length, from, size());
    QList<FileEntry> list;
    list.reserve(to - from);
    for (qsizetype i = from; i < to; ++i) {
        list.append(at(i));
    }
    return list;
}

std::optional<FileInventory::LoadedDirectories> FileInventory::loadedDirectories() const {
    if (!d->hasLevelMap) {
        return std::nullopt;
    }
    return LoadedDirectories(d);
}

// Exchanges the marks of read levels and leaves the records alone. The old marks are dropped
// first, so a level that is not in the new map counts as unread afterwards.
void FileInventory::setLoadedDirectories(const std::optional<QMap<QString, QStringList>>& levels) {
    std::vector<Level> kept;
    for (qsizetype b = 0; b < d->levels.blockCount(); ++b) {
        for (const Level& level : d->levels.block(b)) {
            // Levels without records existed just because they had been read; withLoaded() adds
            // them again if the new map names them.
            if (level.files) {
                kept.push_back(Level{level.path, level.files, false, {}});
            }
        }
    }
    const QMap<QString, QStringList> none;
    const QMap<QString, QStringList>& map = levels ? *levels : none;
    // A new Data is made because copies and views may still share the present one.
    auto data = std::make_shared<Data>();
    data->levels = levelsFrom(withLoaded(std::move(kept), map));
    // The kept levels own the same chunks as before, so the order's pointers stay right and its
    // blocks are shared.
    data->order = d->order;
    data->hasLevelMap = levels.has_value();
    data->loadedCount = map.size();
    data->unnormalizedPaths = countUnnormalized(data->levels);
    d = std::move(data);
}

// Being in the level list is not enough: a level may be there just because it holds records.
bool FileInventory::LoadedDirectories::contains(const QString& level) const {
    const Level* found = findLevel(m_data->levels, level);
    return found && found->loaded;
}

// An unread level and a read one without sub-folders both give an empty list; contains() tells
// them apart.
QStringList FileInventory::LoadedDirectories::value(const QString& level) const {
    const Level* found = findLevel(m_data->levels, level);
    return found && found->loaded ? found->subfolders : QStringList();
}

QStringList FileInventory::LoadedDirectories::keys() const {
    QStringList keys;
    keys.reserve(m_data->loadedCount);
    for (qsizetype b = 0; b < m_data->levels.blockCount(); ++b) {
        for (const Level& level : m_data->levels.block(b)) {
            if (level.loaded) {
                keys.append(level.path);
            }
        }
    }
    return keys;
}

qsizetype FileInventory::LoadedDirectories::size() const {
    return m_data->loadedCount;
}

void FileInventory::LoadedDirectories::forEach(
    const std::function<void(const QString& level, const QStringList& subfolders)>& visit) const {
    for (qsizetype b = 0; b < m_data->levels.blockCount(); ++b) {
        for (const Level& level : m_data->levels.block(b)) {
            if (level.loaded) {
                visit(level.path, level.subfolders);
            }
        }
    }
}

QMap<QString, QStringList> FileInventory::LoadedDirectories::toMap() const {
    QMap<QString, QStringList> map;
    for (qsizetype b = 0; b < m_data->levels.blockCount(); ++b) {
        for (const Level& level : m_data->levels.block(b)) {
            if (level.loaded) {
                // The levels come in ascending path order, so the end is the right hint for each
                // insertion and the map need not search.
                map.insert(map.cend(), level.path, level.subfolders);
            }
        }
    }
    return map;
}

// Answered from the stored count, which the editing methods therefore have to keep right.
bool FileInventory::levelPathsAreNfc() const {
    return d->unnormalizedPaths == 0;
}

const FileInventory::Level* FileInventory::level(const QString& path) const {
    return findLevel(d->levels, path);
}

// The returned pointer shares ownership, so the records stay alive even after the snapshot is
// gone. Null stands for an unknown level as well as for one without records.
FileInventory::LevelFilesPtr FileInventory::filesIn(const QString& level) const {
    const Level* found = findLevel(d->levels, level);
    return found ? found->files : nullptr;
}

QStringList FileInventory::levelPaths() const {
    QStringList paths;
    paths.reserve(d->levels.size());
    for (qsizetype b = 0; b < d->levels.blockCount(); ++b) {
        for (const Level& level : d->levels.block(b)) {
            paths.append(level.path);
        }
    }
    return paths;
}

// Levels that were read but hold no records are left out; forEachLevelState() visits those too.
void FileInventory::forEachLevel(
    const std::function<void(const QString& path, const LevelFilesPtr& files)>& visit) const {
    for (qsizetype b = 0; b < d->levels.blockCount(); ++b) {
        for (const Level& level : d->levels.block(b)) {
            if (level.files) {
                visit(level.path, level.files);
            }
        }
    }
}

namespace {

// Walks two level lists side by side in path order and calls `visit(before, after)` for each path in either
// whose entries are not the very same (a side without the path is null). Blocks both lists share hold the
// same levels and are skipped whole, a shared node's at once.
template <typename Visit> void walkLevels(const Levels& a, const Levels& b, Visit&& visit) {
    Levels::Cursor x(a);
    Levels::Cursor y(b);
    size_t xi = 0; // index in the cursors' blocks
    size_t yi = 0;
    const auto advance = [](Levels::Cursor& cursor, size_t& index) {
        // Past the last level of a block the cursor goes on to the next one, whose levels count
        // from 0 again.
        if (++index == cursor.block().size()) {
            cursor.next();
            index = 0;
        }
    };
    while (!x.atEnd() || !y.atEnd()) {
        // Only tried with both cursors at the start of a block. In the middle of one, some of its
        // levels have been visited on one side already, and skipping the whole block would put the
        // two walks out of step.
        if (xi == 0 && yi == 0 && !x.atEnd() && !y.atEnd() && Levels::Cursor::skipShared(x, y)) {
            continue;
        }
        const FileInventory::Level* from = x.atEnd() ? nullptr : &x.block()[xi];
        const FileInventory::Level* to = y.atEnd() ? nullptr : &y.block()[yi];
        if (from && (!to || from->path < to->path)) {
            visit(from, nullptr);
            advance(x, xi);
        } else if (to && (!from || to->path < from->path)) {
            visit(nullptr, to);
            advance(y, yi);
        } else {
            // The two levels can still be equal here, when just the block around them was made
            // anew; the callers compare the contents.
            visit(from, to);
            advance(x, xi);
            advance(y, yi);
        }
    }
}

} // namespace

QList<FileInventory::LevelChange> FileInventory::differingLevels(const FileInventory& before,
                                                                 const FileInventory& after) {
    QList<LevelChange> changes;
    if (before.d == after.d) {
        return changes;
    }
    walkLevels(before.d->levels, after.d->levels, [&](const Level* x, const Level* y) {
        // Stands in for the side that lacks the path. `from` and `to` may refer to it, so it has
        // to live as long as they do.
        const LevelFilesPtr none;
        const LevelFilesPtr& from = x ? x->files : none;
        const LevelFilesPtr& to = y ? y->files : none;
        // Chunks are compared by identity: equal records in a newly made chunk count as a change,
        // while a level that appears or goes without holding records does not.
        if (from != to) {
            changes.append(LevelChange{x ? x->path : y->path, from, to});
        }
    });
    return changes;
}

std::vector<FileInventory::LevelDifference> FileInventory::levelDifferences(const FileInventory& before,
                                                                           const FileInventory& after) {
    std::vector<LevelDifference> differences;
    if (before.d == after.d) {
        return differences;
    }
    walkLevels(before.d->levels, after.d->levels, [&](const Level* x, const Level* y) {
        // Wider than differingLevels(): a level found on one side alone is reported even without
        // records, and so is a change in the read mark or the sub-folders.
        if (!x || !y || x->files != y->files || x->loaded != y->loaded || x->subfolders != y->subfolders) {
            // The difference points into the levels of the two snapshots, so it must not be used
            // after their Data has gone.
            differences.push_back(LevelDifference{x ? &x->path : &y->path, x, y});
        }
    });
    return differences;
}

void FileInventory::forEachLevelState(const std::function<void(const Level& level)>& visit) const {
    for (qsizetype b = 0; b < d->levels.blockCount(); ++b) {
        for (const Level& level : d->levels.block(b)) {
            visit(level);
        }
    }
}

namespace {

using Refs = std::vector<FileInventory::EntryRef>;

bool refBefore(const FileInventory::EntryRef& a, const FileInventory::EntryRef& b) {
    return entryBefore(*a.entry, *b.entry);
}

// The end of the run of `items` from `from` for which `inRun` holds (it holds for a prefix), found by
// galloping: a long run costs the logarithm of its length in comparisons.
template <typename InRun> size_t gallop(const Refs& items, size_t from, InRun&& inRun) {
    size_t low = from; // every place before low is in the run
    size_t step = 1;
    size_t high = from; // the place tested next
    // Tests from + 0, 1, 2, 4, 8 and so on. With a run of 5 from place 0 the test at 8 fails, low
    // stands at 5, and the halving below has just [5, 8) left to search.
    while (high < items.size() && inRun(items[high])) {
        low = high + 1;
        high = from + step;
        step *= 2;
    }
    high = std::min(high, items.size());
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (inRun(items[middle])) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// Two runs in snapshot order merged into one, the records of `a` first among equals. Runs of one side
// that fall between two records of the other are found by galloping, so two levels that hardly interleave
// cost a few comparisons.
Refs mergeRuns(const Refs& a, const Refs& b) {
    Refs out;
    out.reserve(a.size() + b.size());
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // Takes from `a` everything that does not sort after b[j]; on a tie this is what puts the
        // record of `a` first.
        const size_t takeA = gallop(a, i, [&](const FileInventory::EntryRef& x) { return !refBefore(b[j], x); });
        out.insert(out.end(), a.begin() + qsizetype(i), a.begin() + qsizetype(takeA));
        i = takeA;
        // The next search reads a[i], so it must not run once `a` is used up.
        if (i == a.size()) {
            break;
        }
        const size_t takeB = gallop(b, j, [&](const FileInventory::EntryRef& x) { return refBefore(x, a[i]); });
        out.insert(out.end(), b.begin() + qsizetype(j), b.begin() + qsizetype(takeB));
        j = takeB;
    }
    // At most one side has anything left, and all of it sorts after what has been written.
    out.insert(out.end(), a.begin() + qsizetype(i), a.end());
    out.insert(out.end(), b.begin() + qsizetype(j), b.end());
    return out;
}

} // namespace

// Builds a snapshot from levels whose records are already in snapshot order within each chunk; the
// levels themselves may come in any sequence. The chunks are merged, not sorted, so an unsorted
// chunk would spoil the whole order.
FileInventory FileInventory::fromLevels(std::vector<Level> levels, QList<ScanIssue> issues, bool hasLevelMap,
                                        const CancellationToken& token) {
    std::sort(levels.begin(), levels.end(), [](const Level& a, const Level& b) { return a.path < b.path; });
    // Neighbours by path are mostly neighbours in the snapshot order too, so merging them pairwise keeps the
    // runs long; each round merges its pairs on every core.
    std::vector<Refs> runs;
    runs.reserve(levels.size());
    qsizetype loaded = 0;
    for (const Level& level : levels) {
        loaded += level.loaded ? 1 : 0;
        if (!level.files || level.files->size() == 0) {
            continue;
        }
        Refs refs;
        refs.reserve(size_t(level.files->size()));
        for (const FileEntry& entry : level.files->entries()) {
            refs.push_back(EntryRef{&entry, level.files.get()});
        }
        runs.push_back(std::move(refs));
    }
    // Each round halves the number of runs, rounding up: 5 become 3, then 2, then 1.
    while (runs.size() > 1) {
        token.throwIfCancelled();
        std::vector<size_t> pairs;
        for (size_t i = 0; i + 1 < runs.size(); i += 2) {
            pairs.push_back(i);
        }
        std::vector<Refs> merged(pairs.size());
        // Each task reads its own two runs and writes its own slot, since pairs 0, 2, 4 go to
        // slots 0, 1, 2, so no lock is needed. On cancellation a task leaves its slot empty and
        // the calling thread does the throwing.
        QtConcurrent::blockingMap(pairs, [&](size_t i) {
            if (!token.isCancelled()) {
                merged[i / 2] = mergeRuns(runs[i], runs[i + 1]);
            }
        });
        // The run without a partner moves on to the end of the next round, which keeps neighbours
        // by path next to each other.
        if (runs.size() % 2 == 1) {
            merged.push_back(std::move(runs.back()));
        }
        runs = std::move(merged);
    }
    // The check in the loop comes before a round. This one catches a cancel during the last round,
    // which would otherwise yield a snapshot lacking records.
    token.throwIfCancelled();

    auto data = std::make_shared<Data>();
    Order::Builder order(kOrderBlock);
    if (!runs.empty()) {
        for (const EntryRef& ref : runs.front()) {
            order.append(ref);
        }
    }
    data->order = order.finish();
    // Levels that neither hold records nor were read say nothing.
    levels.erase(std::remove_if(levels.begin(), levels.end(),
                                [](const Level& level) { return !level.loaded && (!level.files || level.files->size() == 0); }),
                 levels.end());
    // After this a non-null chunk holds at least one record, as in the other ways of building a
    // snapshot, and an unread level carries no sub-folders that levelDifferences() could take for
    // a change.
    for (Level& level : levels) {
        if (level.files && level.files->size() == 0) {
            level.files.reset();
        }
        if (!level.loaded) {
            level.subfolders.clear();
        }
    }
    data->levels = levelsFrom(std::move(levels));
    data->hasLevelMap = hasLevelMap;
    // Without a map the count is 0, whatever marks the levels carry.
    data->loadedCount = hasLevelMap ? loaded : 0;
    data->unnormalizedPaths = countUnnormalized(data->levels);
    return FileInventory(std::move(data), std::move(issues));
}

// Exchanges whole chunks while every position stays where it is. Each new chunk must have as many
// records as the old one, in the same sequence and with the same paths, because positions are
// carried over by index without being compared.
FileInventory FileInventory::replacingFiles(const QHash<const LevelFiles*, LevelFilesPtr>& replaced) const {
    if (replaced.isEmpty()) {
        return *this;
    }
    std::vector<Levels::Splice> levelSplices;
    for (qsizetype b = 0; b < d->levels.blockCount(); ++b) {
        const auto& block = d->levels.block(b);
        const bool touched = std::any_of(block.begin(), block.end(), [&](const Level& level) {
            return level.files && replaced.contains(level.files.get());
        });
        if (!touched) {
            continue;
        }
        Levels::Builder levels(kLevelBlock);
        for (Level level : block) {
            if (level.files) {
                // A chunk that is not in the table falls back to itself.
                level.files = replaced.value(level.files.get(), level.files);
            }
            levels.append(std::move(level));
        }
        levelSplices.push_back(Levels::Splice{b, b + 1, levels.finish()});
    }
    std::vector<Order::Splice> orderSplices;
    for (qsizetype b = 0; b < d->order.blockCount(); ++b) {
        if (!refersTo(d->order, b, [&](const LevelFiles* files) { return replaced.contains(files); })) {
            continue;
        }
        Order::Builder order(kOrderBlock);
        for (const EntryRef& ref : d->order.block(b)) {
            const auto found = replaced.constFind(ref.files);
            if (found == replaced.cend()) {
                order.append(ref);
            } else {
                const LevelFiles* now = found->get();
                // The record's index in the old chunk is its distance from the start of that list,
                // and the same index is taken in the new one. The old chunk is still alive here
                // because this snapshot owns it.
                order.append(EntryRef{now->entries().constData() + (ref.entry - ref.files->entries().constData()), now});
            }
        }
        orderSplices.push_back(Order::Splice{b, b + 1, order.finish()});
    }
    auto data = std::make_shared<Data>();
    data->levels = d->levels.spliced(levelSplices);
    data->order = d->order.spliced(orderSplices);
    data->hasLevelMap = d->hasLevelMap;
    data->loadedCount = d->loadedCount;
    // Paths and read marks do not change, so both counts are carried over.
    data->unnormalizedPaths = d->unnormalizedPaths;
    return FileInventory(std::move(data), issues);
}

// The snapshot after one folder was read again: its records and sub-folders are replaced, and the
// folders in `removed` go with everything below them. `files` must be in snapshot order. First the
// levels are worked out, then the old order is thinned, and last the new records are put into it.
FileInventory FileInventory::replacingLevel(const QString& path, QList<FileEntry> files, const QStringList& subfolders,
                                            const QSet<QString>& removed, const CancellationToken& token) const {
    const Levels& old = d->levels;
    // A level without records gets a null chunk, not an empty one.
    LevelFilesPtr chunk = files.isEmpty() ? nullptr : std::make_shared<const LevelFiles>(std::move(files));

    // Levels that go: this level's old records, and every level at or below a vanished sub-folder.
    std::vector<qsizetype> gone;
    QSet<const LevelFiles*> dropped;
    const Levels::Found found = lowerBound(old, path);
    const qsizetype at = found.position;
    // The lower bound is just the place where the path belongs; the level exists if the path there
    // is equal.
    const Level* const held = found.item() && found.item()->path == path ? found.item() : nullptr;
    const bool present = held;
    if (held && held->files) {
        dropped.insert(held->files.get());
    }
    for (const QString& folder : removed) {
        const auto drop = [&](qsizetype position) {
            gone.push_back(position);
            if (const auto& levelFiles = old.at(position).files) {
                dropped.insert(levelFiles.get());
            }
        };
        // The folder and what lies below it are looked up apart, because they need not be
        // neighbours: "a-b" sorts between "a" and "a/c", since "-" comes before "/".
        const Levels::Found exact = lowerBound(old, folder);
        if (exact.item() && exact.item()->path == folder) {
            drop(exact.position);
        }
        // The slash keeps a sibling such as "ab" out when "a" is removed. Paths that start with
        // the same text stand together, so the walk can stop at the first that does not.
        const QString below = folder + QLatin1Char('/');
        for (qsizetype i = lowerBound(old, below).position; i < old.size() && old.at(i).path.startsWith(below); ++i) {
            drop(i);
        }
    }
    // Overlapping folders name a level twice: removing "a" and "a/b" finds "a/b" both times.
    // Without this it would be subtracted from the counts twice; the binary search further down
    // needs the sorting.
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    Level replacement{path, chunk, true, subfolders};
    // The counts follow the levels that change; the others are not looked at.
    qsizetype loaded = d->loadedCount + 1;
    qsizetype unnormalized = d->unnormalizedPaths + (isNfc(path) ? 0 : 1);
    // The level was counted before, so its old share is taken out again and a read level that is
    // read once more changes nothing.
    if (held) {
        loaded -= held->loaded ? 1 : 0;
        unnormalized -= isNfc(path) ? 0 : 1;
    }
    for (const qsizetype position : gone) {
        // The level being replaced has been settled just above and must not be subtracted again if
        // it is also among those that go. With 5 read levels, this one among them, and 2 others
        // gone, the count is 5 + 1 - 1 - 2 = 3.
        if (position != at || !present) {
            const Level& level = old.at(position);
            loaded -= level.loaded ? 1 : 0;
            unnormalized -= isNfc(level.path) ? 0 : 1;
        }
    }

    // Only the blocks holding the level or levels that go are made again; every other is shared.
    std::vector<qsizetype> touched;
    // The place may lie past the last level, and then there is no block to make again.
    if (at < old.size()) {
        touched.push_back(found.block);
    }
    for (const qsizetype position : gone) {
        touched.push_back(old.locate(position).first);
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    std::vector<Levels::Splice> levelSplices;
    bool placed = false;
    for (const qsizetype b : touched) {
        const qsizetype start = old.blockStart(b);
        const qsizetype end = old.blockEnd(b);
        const auto& block = old.block(b);
        Levels::Builder levels(kLevelBlock);
        for (qsizetype i = start; i < end; ++i) {
            // The new level goes in at its place and takes over from an old one of the same path.
            // This comes before the check for levels that go, so the level just read stays even if
            // its own path is in `removed`.
            if (i == at && !placed) {
                levels.append(replacement);
                placed = true;
                if (present) {
                    continue;
                }
            }
            if (!std::binary_search(gone.begin(), gone.end(), i)) {
                levels.append(block[size_t(i - start)]);
            }
        }
        levelSplices.push_back(Levels::Splice{b, b + 1, levels.finish()});
    }
    // The path sorts after every old one: the level is added as a block of its own at the end, by
    // a splice that replaces no block.
    if (!placed) {
        Levels::Builder levels(kLevelBlock);
        levels.append(replacement);
        levelSplices.push_back(Levels::Splice{old.blockCount(), old.blockCount(), levels.finish()});
    }

    // The old order without the records that go. Every place worked out below counts in this
    // thinned list, not in the snapshot's old order.
    Order carried = withoutFiles(d->order, dropped);
    auto data = std::make_shared<Data>();
    data->levels = packed(old.spliced(levelSplices), kLevelBlock);
    data->hasLevelMap = true;
    data->loadedCount = loaded;
    data->unnormalizedPaths = unnormalized;
    if (!chunk) {
        data->order = packed(std::move(carried), kOrderBlock);
        return FileInventory(std::move(data), issues);
    }

    // The new records are sorted; each goes before the first carried record that sorts after it, found by
    // galloping from the place of the one before: the files of one level mostly fall into few gaps. The first
    // is galloped for, either way, from where the level read before put its first: levels are mostly read
    // next to the one before, so this costs a few compares where halving the order would cost its
    // logarithm in compares of whole paths. Once the last record goes before the carried one at a place,
    // every record left goes there too: a level that falls into one gap costs one compare more, not one per
    // record.
    const QList<FileEntry>& added = chunk->entries();
    const qsizetype carriedCount = carried.size();
    std::vector<qsizetype> places;
    places.reserve(added.size());
    qsizetype next = 0;
    for (const FileEntry& entry : added) {
        token.throwIfCancelled();
        // `next` is the place of the record before, so no later record goes ahead of it; if the
        // last one goes there too, so do all in between. The first record has no such place yet
        // and is left to the search.
        if (!places.empty() && added.size() - qsizetype(places.size()) > 1 &&
            (next == carriedCount || entryBefore(added.last(), *carried.at(next).entry))) {
            places.resize(size_t(added.size()), next);
            break;
        }
        // False up to some place and true from there on, which is what galloping and halving need.
        // A new record that compares equal to a carried one is not before it and goes after.
        const auto goesBefore = [&](qsizetype position) { return entryBefore(entry, *carried.at(position).entry); };
        qsizetype low = next;
        qsizetype high = carriedCount;
        bool right = true; // the place is at or after `next`, looked for by galloping on from there
        if (places.empty()) {
            // The hint may come from a longer list, so it is brought into range; with an empty
            // list it becomes 0 and the first test is skipped.
            const qsizetype hint = std::max<qsizetype>(0, std::min(d->placed, carriedCount - 1));
            if (hint < carriedCount && goesBefore(hint)) {
                // At or before the hint: gallop back from it.
                right = false;
                high = hint;
                low = 0;
                // Steps back by 1, 2, 4, 8 until a carried record stays ahead. With the hint at
                // 100 and the true place 93, the tests at 99, 98 and 96 lower `high`, and the one
                // at 92 sets `low` to 93. If no test fails, `low` stays 0.
                for (qsizetype span = 1; hint - span >= 0; span *= 2) {
                    if (!goesBefore(hint - span)) {
                        low = hint - span + 1;
                        break;
                    }
                    high = hint - span;
                }
            } else {
                next = std::min(hint + 1, carriedCount);
            }
        }
        if (right) {
            low = next;
            qsizetype span = 1;
            // Tests next + 0, 1, 3, 7 and so on. With next at 10 and the true place 14, the tests
            // at 10, 11 and 13 move `low` to 14, the one at 17 ends the loop, and [14, 17) is left
            // to halve.
            while (next + span - 1 < carriedCount && !goesBefore(next + span - 1)) {
                low = next + span;
                span *= 2;
            }
            high = std::min(next + span - 1, carriedCount);
        }
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            if (goesBefore(middle)) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        places.push_back(low);
        next = low;
    }
    // Also the first new record's position in the finished order, since nothing new stands ahead
    // of it. The chunk has at least one record here, so there is a first place.
    data->placed = places.front();

    size_t insert = 0;
    const auto addedRef = [&](size_t index) { return EntryRef{added.constData() + index, chunk.get()}; };
    // With nothing carried over there is no block to join, so the order is made of the new records
    // alone.
    if (carried.isEmpty()) {
        Order::Builder order(kOrderBlock);
        while (insert < places.size()) {
            order.append(addedRef(insert++));
        }
        data->order = order.finish();
        return FileInventory(std::move(data), issues);
    }
    // Only the blocks the new records go into are made again. A record goes into the block holding the
    // carried one it goes before; records that go after every carried one join the last block.
    const qsizetype lastBlock = carried.blockCount() - 1;
    std::vector<Order::Splice> splices;
    // The places ascend, so each round takes all records for one block and the next round finds a
    // later block; the splices come out in order and no block is made twice.
    while (insert < places.size()) {
        const qsizetype b = places[insert] < carriedCount ? carried.locate(places[insert]).first : lastBlock;
        const qsizetype start = carried.blockStart(b);
        const qsizetype end = carried.blockEnd(b);
        const bool last = b == lastBlock;
        // The block with the new records put in, its tag patched from the old one; cut in even parts when
        // it outgrows a block.
        const size_t first = insert;
        std::vector<quint32> offsets;
        // A place equal to `end` is the start of the next block and is left to it, except in the
        // last block, which also takes the records that go after everything.
        while (insert < places.size() && (places[insert] < end || last)) {
            offsets.push_back(quint32(places[insert++] - start));
        }
        const auto& block = carried.block(b);
        // The old positions go over in runs between the new records (plain copies of a few bytes each).
        Order::Block items;
        items.reserve(block.size() + offsets.size());
        quint32 copied = 0;
        for (size_t k = 0; k < offsets.size(); ++k) {
            items.insert(items.end(), block.begin() + copied, block.begin() + offsets[k]);
            copied = offsets[k];
            items.push_back(addedRef(first + k));
        }
        items.insert(items.end(), block.begin() + copied, block.end());
        const OrderTag tag = carried.tag(b).inserting(offsets, chunk.get());
        Order::Builder made(kOrderBlock);
        // Rounded up: 257 items make 2 parts, of 128 and 129, and 600 make 3 of 200. Even parts
        // leave each room to grow, where a full block and a small rest would split again at the
        // next record.
        const qsizetype parts = (qsizetype(items.size()) + kOrderBlock - 1) / kOrderBlock;
        if (parts == 1) {
            made.appendBlock(std::move(items), tag);
        } else {
            for (qsizetype p = 0; p < parts; ++p) {
                const auto from = quint32(qsizetype(items.size()) * p / parts);
                const auto to = quint32(qsizetype(items.size()) * (p + 1) / parts);
                // The tag is cut at the same bounds as the items, so each part's runs count from
                // its own start.
                made.appendBlock(Order::Block(items.begin() + from, items.begin() + to), tag.slice(from, to));
            }
        }
        splices.push_back(Order::Splice{b, b + 1, made.finish()});
    }
    data->order = packed(carried.spliced(splices), kOrderBlock);
    return FileInventory(std::move(data), issues);
}

// Each term has to occur in the relative path or within one section of the document's text.
// Different terms may match in different places, but a term is not found across two sections. A
// query without terms gives every record, and results keep the snapshot order.
QList<FileEntry> FileInventory::search(const QString& query) const {
    const QStringList terms = TextRules::splitTerms(query);
    if (terms.isEmpty()) {
        return entries().toList();
    }
    QList<FileEntry> kept;
    for (const FileEntry& entry : entries()) {
        bool all = true;
        for (const QString& term : terms) {
            // The path is tried first, so a document's sections are gone through just for terms
            // the path does not contain.
            if (TextRules::contains(entry.relativePath, term)) {
                continue;
            }
            bool inText = false;
            if (entry.document && entry.document->isSearchable()) {
                for (const auto& section : entry.document->sections()) {
                    if (TextRules::contains(section.text, term)) {
                        inText = true;
                        break;
                    }
                }
            }
            if (!inText) {
                all = false;
                break;
            }
        }
        if (all) {
            kept.append(entry);
        }
    }
    return kept;
}

// The same snapshot without document texts. Chunks that hold no document are not replaced and stay
// shared; if none holds one, the result shares this snapshot's Data.
FileInventory FileInventory::metadataOnly() const {
    QHash<const LevelFiles*, LevelFilesPtr> replaced;
    for (qsizetype b = 0; b < d->levels.blockCount(); ++b) {
        for (const Level& level : d->levels.block(b)) {
            if (!level.files) {
                continue;
            }
            const QList<FileEntry>& entries = level.files->entries();
            if (std::none_of(entries.begin(), entries.end(), [](const FileEntry& e) { return e.document.has_value(); })) {
                continue;
            }
            // The list is copied and the copy changed, since the chunk is shared by other
            // snapshots. Its records keep their number and sequence, as replacingFiles() requires.
            QList<FileEntry> stripped = entries;
            for (FileEntry& entry : stripped) {
                entry.document.reset();
            }
            replaced.insert(level.files.get(), std::make_shared<const LevelFiles>(std::move(stripped)));
        }
    }
    return replacingFiles(replaced);
}

namespace {
struct NeedsIndexing {
    bool value;
};
} // namespace

// Stops at the first chunk with a record that has a supported extension and no document. A record
// that has a document counts as done, even if that document gave no text.
bool FileInventory::needsDocumentIndexing() const {
    for (qsizetype b = 0; b < d->levels.blockCount(); ++b) {
        for (const Level& level : d->levels.block(b)) {
            if (!level.files) {
                continue;
            }
            const bool needs = level.files->derived<NeedsIndexing>([](const QList<FileEntry>& entries) {
                const QSet<QString>& supported = DocumentText::supportedExtensions();
                return NeedsIndexing{std::any_of(entries.begin(), entries.end(), [&](const FileEntry& entry) {
                    return !entry.document && supported.contains(FileSystem::lowerExtension(entry.url));
                })};
            }).value;
            if (needs) {
                return true;
            }
        }
    }
    return false;
}
// The keys here, in writeEntry() and in fileEntryFromJson() belong together; a field added to one
// has to be added to all three.
QJsonObject toJson(const FileEntry& entry) {
    QJsonObject object{{kUrl, Json::fileUrlText(entry.url)}, {kRelativePath, entry.relativePath}};
    Json::setOptional(object, QStringLiteral("size"), entry.size);
    Json::setOptional(object, QStringLiteral("modifiedAt"), entry.modifiedAt);
    Json::setOptional(object, QStringLiteral("typeDescription"), entry.typeDescription);
    Json::setOptional(object, QStringLiteral("allocatedSize"), entry.allocatedSize);
    Json::setOptional(object, QStringLiteral("filesystemID"), entry.filesystemID);
    if (entry.observedAvailability) {
        object.insert(QStringLiteral("observedAvailability"),
                      FileAvailabilityRules::rawValue(*entry.observedAvailability));
    }
    Json::setOptional(object, QStringLiteral("changedAt"), entry.changedAt);
    if (entry.document) {
        object.insert(QStringLiteral("document"), toJson(*entry.document));
    }
    return object;
}

QList<FileEntry> fileEntriesFromJson(const QJsonArray& array) {
    QList<FileEntry> entries;
    entries.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject()) {
            throw DecodingError(QStringLiteral("文件记录不是对象"));
        }
        entries.append(fileEntryFromJson(value.toObject()));
    }
    return entries;
}

FileEntry fileEntryFromJson(const QJsonObject& object) {
    FileEntry entry;
    entry.url = Json::pathFromFileUrl(Json::requireString(object, kUrl));
    entry.relativePath = Json::requireString(object, kRelativePath);
    entry.size = Json::optionalInteger(object, QStringLiteral("size"));
    entry.modifiedAt = Json::optionalDate(object, QStringLiteral("modifiedAt"));
    entry.typeDescription = Json::optionalString(object, QStringLiteral("typeDescription"));
    entry.allocatedSize = Json::optionalInteger(object, QStringLiteral("allocatedSize"));
    entry.filesystemID = Json::optionalString(object, QStringLiteral("filesystemID"));
    if (const auto raw = Json::optionalString(object, QStringLiteral("observedAvailability"))) {
        const auto value = FileAvailabilityRules::fromRawValue(*raw);
        // An absent key leaves the availability unset, but a value that is not recognised rejects
        // the record instead of being dropped quietly.
        if (!value) {
            throw DecodingError(QStringLiteral("无法识别的可用状态“%1”").arg(*raw));
        }
        entry.observedAvailability = *value;
    }
    entry.changedAt = Json::optionalDate(object, QStringLiteral("changedAt"));
    if (const auto document = Json::optionalObject(object, QStringLiteral("document"))) {
        entry.document = documentTextFromJson(*document);
    }
    // Has to come last, when the three texts it works on have been read.
    entry.shareText();
    return entry;
}

QJsonObject toJson(const ScanIssue& issue) {
    return {{QStringLiteral("path"), issue.path}, {QStringLiteral("message"), issue.message}};
}

ScanIssue scanIssueFromJson(const QJsonObject& object) {
    return ScanIssue{Json::requireString(object, QStringLiteral("path")),
                     Json::requireString(object, QStringLiteral("message"))};
}

QJsonObject toJson(const FileInventory& inventory) {
    QJsonObject object{{QStringLiteral("entries"), toJsonArray(inventory.entries())},
                       {QStringLiteral("issues"), toJsonArray(inventory.issues)}};
    // The key is written only if there is a map. An empty map becomes an empty object, so that
    // reading it back does not turn "nothing read yet" into "no map".
    if (const auto loaded = inventory.loadedDirectories()) {
        QJsonObject levels;
        const QMap<QString, QStringList> map = loaded->toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            levels.insert(it.key(), Json::stringArray(it.value()));
        }
        object.insert(QStringLiteral("loadedDirectories"), levels);
    }
    return object;
}

FileInventory fileInventoryFromJson(const QJsonObject& object) {
    QList<FileEntry> entries = fileEntriesFromJson(Json::requireArray(object, QStringLiteral("entries")));
    QList<ScanIssue> issues = issuesFromJson(Json::requireArray(object, QStringLiteral("issues")));
    std::optional<QMap<QString, QStringList>> loaded;
    // Without the key `loaded` stays unset, which gives an inventory that has no map of read
    // levels.
    if (const auto levels = Json::optionalObject(object, QStringLiteral("loadedDirectories"))) {
        QMap<QString, QStringList> map;
        for (auto it = levels->constBegin(); it != levels->constEnd(); ++it) {
            map.insert(it.key(), Json::requireStringList(*levels, it.key()));
        }
        loaded = std::move(map);
    }
    // The sequence of the array becomes the snapshot order; the records are not sorted again.
    return FileInventory(std::move(entries), std::move(issues), std::move(loaded));
}

QJsonObject toJson(const ScanProgress& progress) {
    return {{QStringLiteral("root"), Json::fileUrlText(progress.root)},
            {QStringLiteral("indexDocumentText"), progress.indexDocumentText},
            {QStringLiteral("pending"), Json::stringArray(progress.pending)},
            {QStringLiteral("entries"), toJsonArray(progress.entries)},
            {QStringLiteral("issues"), toJsonArray(progress.issues)}};
}

ScanProgress scanProgressFromJson(const QJsonObject& object) {
    ScanProgress progress;
    progress.root = Json::pathFromFileUrl(Json::requireString(object, QStringLiteral("root")));
    progress.indexDocumentText = Json::requireBool(object, QStringLiteral("indexDocumentText"));
    progress.pending = Json::requireStringList(object, QStringLiteral("pending"));
    progress.entries = fileEntriesFromJson(Json::requireArray(object, QStringLiteral("entries")));
    progress.issues = issuesFromJson(Json::requireArray(object, QStringLiteral("issues")));
    return progress;
}

namespace {

// The stored text of an availability, made once for each.
QByteArrayView availabilityText(FileAvailability value) {
    // Made on first use and kept for the life of the program, so the returned view does not
    // dangle. The enumerators serve as array indexes and have to stay within 0 to 2.
    static const std::array<QByteArray, 3> texts = [] {
        std::array<QByteArray, 3> made;
        for (const FileAvailability each :
             {FileAvailability::local, FileAvailability::cloudOnly, FileAvailability::unavailable}) {
            // The stored text includes its quotes and escapes, which is why writeEntry() puts it
            // out raw.
            JsonWriter::appendString(made[size_t(each)], FileAvailabilityRules::rawValue(each));
        }
        return made;
    }();
    return texts[size_t(value)];
}

// What the records of one level, written one after another by hand, share: the text of their folder in
// their relative paths, and of the type description last written (the records of one type share it).
struct LevelTexts {
    // Includes the trailing slash. It starts empty, with an empty folderText, which is already
    // right for a record without a folder.
    std::u16string folder;
    // The same folder as it was written, with JSON escapes.
    std::string folderText;
    const QString* type = nullptr; // lives as long as the records being written
    std::string typeText;
};

void writeRelativePath(JsonWriter::Direct& out, const QString& path, LevelTexts& texts) {
    // A cut after "/" splits no pair: the folder's text followed by the name's is the path's.
    const QStringView folder = QStringView(path).first(path.lastIndexOf(QLatin1Char('/')) + 1);
    out.raw("\"");
    // A neighbour from the same folder has that part copied as finished text and just the name is
    // escaped.
    if (folder == QStringView(texts.folder)) {
        out.raw(texts.folderText);
    } else {
        const qsizetype from = out.written();
        out.stringUnits(folder);
        // Takes the escaped text back out of the output. It is a view into the writer's room, so
        // it is copied before anything more is written.
        const QByteArrayView text = out.since(from);
        texts.folderText.assign(text.data(), size_t(text.size()));
        texts.folder.assign(folder.utf16(), size_t(folder.size()));
    }
    out.stringUnits(QStringView(path).sliced(folder.size()));
    out.raw("\"");
}

void writeType(JsonWriter::Direct& out, const QString& type, LevelTexts& texts) {
    // Compares addresses, not characters: an equal text at another address is simply written once
    // more. The records must not move or go while `texts` is in use, or the address could stand
    // for something else.
    if (&type == texts.type) {
        out.raw(texts.typeText);
        return;
    }
    const qsizetype from = out.written();
    out.string(type);
    const QByteArrayView text = out.since(from);
    texts.typeText.assign(text.data(), size_t(text.size()));
    texts.type = &type;
}

// A record's members in the order QJsonObject keeps its keys, through the writer or written by hand.
template <class Out, class Texts>
void writeEntry(Out& out, const FileEntry& entry, JsonWriter* document, Texts texts) {
    // The members below are in alphabetical order, and a new one has to go in at its alphabetical
    // place for the text to match what toJson() yields.
    out.beginObject();
    if (entry.allocatedSize) {
        out.key("allocatedSize");
        out.integer(*entry.allocatedSize);
    }
    if (entry.changedAt) {
        out.key("changedAt");
        out.number(entry.changedAt->seconds);
    }
    // A null `document` leaves the text out. A caller that passes a writer must have made sure the
    // record has a document, as it is dereferenced without a check.
    if (document) {
        document->key("document");
        writeJson(*document, *entry.document);
    }
    if (entry.filesystemID) {
        out.key("filesystemID");
        out.string(*entry.filesystemID);
    }
    if (entry.modifiedAt) {
        out.key("modifiedAt");
        out.number(entry.modifiedAt->seconds);
    }
    if (entry.observedAvailability) {
        out.key("observedAvailability");
        out.raw(availabilityText(*entry.observedAvailability));
    }
    out.key("relativePath");
    // Decided at compile time because a null `texts` cannot be dereferenced and the helpers accept
    // just the direct writer, so the other branch would not compile for these types.
    if constexpr (std::is_same_v<Texts, std::nullptr_t>) {
        out.string(entry.relativePath);
    } else {
        writeRelativePath(out, entry.relativePath, *texts);
    }
    if (entry.size) {
        out.key("size");
        out.integer(*entry.size);
    }
    if (entry.typeDescription) {
        out.key("typeDescription");
        if constexpr (std::is_same_v<Texts, std::nullptr_t>) {
            out.string(*entry.typeDescription);
        } else {
            writeType(out, *entry.typeDescription, *texts);
        }
    }
    out.key("url");
    out.fileUrl(entry.url);
    out.endObject();
}

} // namespace

void writeJson(JsonWriter& writer, const FileEntry& entry) {
    if (entry.document) {
        // The writer is passed twice: once for the record's own members and once for the document,
        // which needs the full JsonWriter.
        writeEntry(writer, entry, &writer, nullptr);
        return;
    }
    // A record without a document is written by hand in one stretch of room.
    JsonWriter::Direct direct(writer, 256 + 3 * entry.url.size() + 2 * entry.relativePath.size());
    // A single record has no neighbours to share folder or type texts with, so none are passed.
    writeEntry(direct, entry, nullptr, nullptr);
}

void writeJson(JsonWriter& writer, const ScanIssue& issue) {
    writer.beginObject();
    // "message" comes before "path" to match the key order of QJsonObject.
    writer.key("message");
    writer.string(issue.message);
    writer.key("path");
    writer.string(issue.path);
    writer.endObject();
}

QByteArray encodeLevelEntries(const QList<FileEntry>& entries) {
    // Room for the records' keys, numbers and paths at once: the text does not grow by doubling as it goes.
    qsizetype room = 2;
    bool documents = false;
    for (const FileEntry& entry : entries) {
        // An estimate of room, not a limit: a url of 60 characters and a relative path of 20 count
        // as 400. The 2 it starts from is for the brackets.
        room += 320 + entry.url.size() + entry.relativePath.size();
        // A single record with a document sends the whole array through the JsonWriter.
        documents = documents || entry.document;
    }
    QByteArray text;
    if (!documents) {
        // The whole array by hand, the records' shared texts written once.
        LevelTexts texts;
        JsonWriter::Direct direct(text, room);
        direct.raw("[");
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (i > 0) {
                direct.raw(",");
            }
            writeEntry(direct, entries.at(i), nullptr, &texts);
        }
        direct.raw("]");
        return text;
    }
    text.reserve(room);
    JsonWriter writer(text);
    writer.beginArray();
    for (const FileEntry& entry : entries) {
        writeJson(writer, entry);
    }
    writer.endArray();
    return text;
}

// Writes the same keys as toJson() of an inventory, but straight into text, so no tree of JSON
// values for all the records is held in memory.
void writeJson(JsonWriter& writer, const FileInventory& inventory) {
    writer.beginObject();
    writer.key("entries");
    writer.beginArray();
    for (const FileEntry& entry : inventory.entries()) {
        writeJson(writer, entry);
    }
    writer.endArray();
    writer.key("issues");
    writer.beginArray();
    for (const ScanIssue& issue : inventory.issues) {
        writeJson(writer, issue);
    }
    writer.endArray();
    if (const auto loaded = inventory.loadedDirectories()) {
        writer.key("loadedDirectories");
        writer.beginObject();
        // The levels come in path order and their sub-folders in stored order. No level comes
        // twice, so no key is repeated.
        loaded->forEach([&](const QString& level, const QStringList& subfolders) {
            writer.key(level);
            writer.beginArray();
            for (const QString& folder : subfolders) {
                writer.string(folder);
            }
            writer.endArray();
        });
        writer.endObject();
    }
    writer.endObject();
}

// The keys are those of toJson() for a scan's progress, put in alphabetical order by hand, as
// nothing sorts them here.
void writeJson(JsonWriter& writer, const ScanProgress& progress) {
    writer.beginObject();
    writer.key("entries");
    writer.beginArray();
    for (const FileEntry& entry : progress.entries) {
        writeJson(writer, entry);
    }
    writer.endArray();
    writer.key("indexDocumentText");
    writer.boolean(progress.indexDocumentText);
    writer.key("issues");
    writer.beginArray();
    for (const ScanIssue& issue : progress.issues) {
        writeJson(writer, issue);
    }
    writer.endArray();
    writer.key("pending");
    writer.beginArray();
    for (const QString& path : progress.pending) {
        writer.string(path);
    }
    writer.endArray();
    writer.key("root");
    writer.fileUrl(progress.root);
    writer.endObject();
}

// A file number is unique just within its volume, so without either part there is no identity.
// Volume "dev:2049" and number 42 give "dev:2049:42".
std::optional<QString> filesystemIdentity(const std::optional<QString>& volume, std::optional<quint64> fileId) {
    if (!fileId || !volume) {
        return std::nullopt;
    }
    return *volume + QLatin1Char(':') + QString::number(*fileId);
}

// Looks up a name for a device number and remembers it for the life of the process, the fallback
// included.
QString volumeIdentifier(dev_t dev) {
    static QMutex mutex;
    static QHash<dev_t, QString> cache;
    // Held during the directory walk as well: threads asking at the same time wait, and one device
    // is not looked up twice.
    QMutexLocker locker(&mutex);
    const auto it = cache.constFind(dev);
    if (it != cache.constEnd()) {
        return *it;
    }
    // The fallback, such as "dev:2049". It stays for file systems whose device number belongs to
    // no block device listed there, tmpfs for example.
    QString identifier = QStringLiteral("dev:") + QString::number(static_cast<quint64>(dev));
    // /dev/disk/by-uuid links name each block device's file-system UUID.
    QDirIterator links(QStringLiteral("/dev/disk/by-uuid"), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (links.hasNext()) {
        const QString link = links.next();
        struct stat st {};
        // stat() follows the link to the device node. The number of the device itself is st_rdev;
        // st_dev would name the file system the node lies in.
        if (::stat(FileSystem::encode(link).constData(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev) {
            // The link's own name is the UUID, put in upper case so that its spelling is uniform.
            identifier = QFileInfo(link).fileName().toUpper();
            break;
        }
    }
    cache.insert(dev, identifier);
    return identifier;
}

} // namespace veldmark
