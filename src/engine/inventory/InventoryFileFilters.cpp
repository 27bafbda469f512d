/*
 * Narrows lists of file records by kind, size, date and folder, puts them in a chosen order, and
 * turns such filters into JSON and back. A plain list of entries goes through applyAt(), which
 * tests each record itself. A snapshot goes through applyToSnapshot(), which tests compact rows
 * derived once per level, on several threads when the list is long, and then merges the sorted
 * slices. Both paths share the date window and the size classes and must agree on two rules:
 * records lacking the sorted value come last, and ties keep their input order. The text tables
 * serve both the JSON form and the lists of cases.
 */
#include "engine/inventory/InventoryFileFilters.h"
#include "engine/core/FileSystem.h"

#include "engine/core/Json.h"
#include "engine/core/Parallel.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace veldmark {

namespace {

using Filters = InventoryFileFilters;

// Units are decimal, so 10 MB is 10,000,000 bytes and not 10,485,760.
constexpr qint64 kTenMegabytes = 10'000'000;
constexpr qint64 kHundredMegabytes = 100'000'000;
constexpr qint64 kGigabyte = 1'000'000'000;

// The match is exact and takes the first row with this text. An unknown text gives no value, which
// requireRaw() turns into an error.
template <typename E, std::size_t N>
std::optional<E> lookUp(const std::array<std::pair<E, const char16_t*>, N>& table, const QString& text) {
    for (const auto& [value, raw] : table) {
        if (text == QStringView(raw)) {
            return value;
        }
    }
    return std::nullopt;
}

// A value without a row gives a null string, which lookUp() finds in no table, so a new enumerator
// needs its row here before it can be saved and read back.
template <typename E, std::size_t N>
QString rawOf(const std::array<std::pair<E, const char16_t*>, N>& table, E value) {
    for (const auto& [candidate, raw] : table) {
        if (candidate == value) {
            return QString::fromUtf16(raw);
        }
    }
    return {};
}

// The cases come out in table order, so reordering a table reorders the list its callers see.
template <typename E, std::size_t N>
QList<E> casesOf(const std::array<std::pair<E, const char16_t*>, N>& table) {
    QList<E> cases;
    for (const auto& entry : table) {
        cases.append(entry.first);
    }
    return cases;
}

// The texts are the stored form of a filter: changing one makes JSON written with the old text
// unreadable. Each kind also owns one bit of a quint8 in the rows, so an enumerator whose value is
// 8 or more would have no bit.
constexpr std::array<std::pair<Filters::Kind, const char16_t*>, 8> kKinds{{
    {Filters::Kind::any, u"所有格式"},
    {Filters::Kind::image, u"图片"},
    {Filters::Kind::video, u"视频"},
    {Filters::Kind::sheet, u"表格"},
    {Filters::Kind::slides, u"演示文稿"},
    {Filters::Kind::installer, u"安装包"},
    {Filters::Kind::document, u"文档"},
    {Filters::Kind::pdf, u"PDF"},
}};

// The classes overlap: a file of 0 bytes is both empty and small, and one of 2,000,000,000 bytes
// is both large and huge.
constexpr std::array<std::pair<Filters::Size, const char16_t*>, 6> kSizes{{
    {Filters::Size::any, u"不限大小"},
    {Filters::Size::empty, u"空文件"},
    {Filters::Size::small, u"小于 10 MB"},
    {Filters::Size::medium, u"10 MB 至 100 MB"},
    {Filters::Size::large, u"100 MB 及以上"},
    {Filters::Size::huge, u"1 GB 及以上"},
}};

// thisMonth and lastMonth follow calendar months, while week and month count 7 and 30 days back
// from now.
constexpr std::array<std::pair<Filters::Modified, const char16_t*>, 7> kModified{{
    {Filters::Modified::any, u"不限时间"},
    {Filters::Modified::today, u"今天"},
    {Filters::Modified::thisMonth, u"本月"},
    {Filters::Modified::lastMonth, u"上个月"},
    {Filters::Modified::week, u"近 7 天"},
    {Filters::Modified::month, u"近 30 天"},
    {Filters::Modified::older, u"一年前及更早"},
}};

constexpr std::array<std::pair<Filters::Sort, const char16_t*>, 5> kSorts{{
    {Filters::Sort::path, u"路径"},
    {Filters::Sort::largest, u"大小从大到小"},
    {Filters::Sort::smallest, u"大小从小到大"},
    {Filters::Sort::newest, u"最新修改"},
    {Filters::Sort::oldest, u"最早修改"},
}};

// Names must be given in lower case and without a dot, because they are compared with the result
// of FileSystem::lowerExtension().
QSet<QString> extensionSet(std::initializer_list<const char*> names) {
    QSet<QString> set;
    for (const char* name : names) {
        set.insert(QString::fromLatin1(name));
    }
    return set;
}

// The sets are built on first use and live until the process ends, so the returned reference stays
// valid, and their initialisation is thread-safe. They may overlap: "pdf" counts as a document and
// as a PDF. Kind::any gives the empty set, so callers must test for it before they look up an
// extension.
const QSet<QString>& extensionsOf(Filters::Kind kind) {
    static const QSet<QString> image =
        extensionSet({"png", "jpg", "jpeg", "heic", "gif", "webp", "tiff", "svg", "bmp"});
    static const QSet<QString> video = extensionSet({"mov", "mp4", "mkv", "m4v", "avi", "webm"});
    static const QSet<QString> sheet = extensionSet({"xls", "xlsx", "csv", "numbers"});
    static const QSet<QString> slides = extensionSet({"ppt", "pptx", "key"});
    static const QSet<QString> installer = extensionSet({"dmg", "pkg", "mpkg"});
    static const QSet<QString> document = extensionSet({"txt", "rtf", "doc", "docx", "pages", "md", "pdf"});
    static const QSet<QString> pdf = extensionSet({"pdf"});
    static const QSet<QString> none;
    switch (kind) {
    case Filters::Kind::image:
        return image;
    case Filters::Kind::video:
        return video;
    case Filters::Kind::sheet:
        return sheet;
    case Filters::Kind::slides:
        return slides;
    case Filters::Kind::installer:
        return installer;
    case Filters::Kind::document:
        return document;
    case Filters::Kind::pdf:
        return pdf;
    case Filters::Kind::any:
        break;
    }
    return none;
}

// Lower bounds are inclusive and upper bounds exclusive: 9,999,999 bytes is small, 10,000,000 is
// medium and 100,000,000 is large. The caller must deal with an unknown size first.
bool inSizeClass(Filters::Size size, qint64 s) {
    switch (size) {
    case Filters::Size::any:
        return true;
    case Filters::Size::empty:
        return s == 0;
    case Filters::Size::small:
        return s < kTenMegabytes;
    case Filters::Size::medium:
        return s >= kTenMegabytes && s < kHundredMegabytes;
    case Filters::Size::large:
        return s >= kHundredMegabytes;
    case Filters::Size::huge:
        return s >= kGigabyte;
    }
    return false;
}

Date dateOf(const QDateTime& value, Date fallback) {
    return value.isValid() ? Date::fromUnix(double(value.toMSecsSinceEpoch()) / 1000.0) : fallback;
}

// The moment a wall-clock date and time name in `zone`. A time inside the gap of a clock change moves forward
// by the gap's length, as calendars do (Qt's own arithmetic would move it back instead).
QDateTime atWallClock(const QDate& date, const QTime& time, const QTimeZone& zone) {
    const QDateTime value(date, time, zone);
    if (value.isValid()) {
        return value;
    }
    // Read the wall time as if it were UTC, then take off the offset in force a day earlier,
    // before the change. With clocks going from 02:00 to 03:00 (+1 h to +2 h), 02:30 less 1 h is
    // 01:30 UTC, which the zone shows as 03:30.
    const qint64 wall = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
    const int before =
        zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(wall - 86'400'000, QTimeZone::utc()));
    return QDateTime::fromMSecsSinceEpoch(wall - qint64(before) * 1000, zone);
}

// The meaning of `lower` depends on the filter: for `older` it is the latest date that passes,
// otherwise the earliest. `startOfMonth` closes the lastMonth window.
struct Window {
    Date lower;
    Date startOfMonth;
};

// Bounds in the zone's calendar; where the calendar gives no date the starting date stands in.
Window windowOf(Filters::Modified modified, Date now, const QTimeZone& zone) {
    // Rounding down, not towards zero, keeps moments before 1970 from slipping forward by a
    // millisecond.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(now.toUnix() * 1000.0)), zone);
    const QDate day = local.date();
    // startOfDay() is used rather than 00:00 because a clock change can make midnight a time that
    // does not exist in the zone.
    const QDateTime monthStart = QDate(day.year(), day.month(), 1).startOfDay(zone);
    Window window{now, dateOf(monthStart, now)};
    switch (modified) {
    case Filters::Modified::any:
        break;
    case Filters::Modified::today:
        window.lower = dateOf(day.startOfDay(zone), now);
        break;
    case Filters::Modified::thisMonth:
        window.lower = window.startOfMonth;
        break;
    case Filters::Modified::lastMonth:
        // On 15 March this gives the start of 1 February. The window then ends at startOfMonth, 1
        // March.
        window.lower = monthStart.isValid()
                           ? dateOf(atWallClock(monthStart.date().addMonths(-1), monthStart.time(), zone),
                                    window.startOfMonth)
                           : window.startOfMonth;
        break;
    case Filters::Modified::week:
        // Counts calendar days and keeps the time of day, so a week across a clock change may last
        // 167 or 169 hours rather than 168.
        window.lower = dateOf(atWallClock(day.addDays(-7), local.time(), zone), now);
        break;
    case Filters::Modified::month:
        window.lower = dateOf(atWallClock(day.addDays(-30), local.time(), zone), now);
        break;
    case Filters::Modified::older:
        // From 29 February the calendar step lands on 28 February of the year before.
        window.lower = dateOf(atWallClock(day.addYears(-1), local.time(), zone), now);
        break;
    }
    return window;
}

// lastMonth leaves out its upper bound, so a file changed at the first moment of this month
// belongs to thisMonth alone. `older` includes its bound. The remaining windows end at `now`,
// which drops files dated in the future.
bool inWindow(Filters::Modified modified, const Window& window, Date now, Date m) {
    switch (modified) {
    case Filters::Modified::any:
        return true;
    case Filters::Modified::lastMonth:
        return window.lower <= m && m < window.startOfMonth;
    case Filters::Modified::older:
        return m <= window.lower;
    default:
        return window.lower <= m && m <= now;
    }
}

// Sort keys kept beside the record's position, so comparisons touch no record.
template <typename T> struct Keyed {
    T key;
    bool missing;
    qsizetype index;
};

// Sorts positions by a key read once per record. The sort is stable, so equal keys keep their
// input order, and `order` is written only after it ends, so a cancelled sort leaves it as it was.
template <typename T, typename Records, typename Key>
void sortByKey(std::vector<qsizetype>& order, const Records& entries, Key keyOf, bool descending,
               const CancellationToken& token) {
    std::vector<Keyed<T>> keyed;
    keyed.reserve(order.size());
    for (qsizetype index : order) {
        const std::optional<T> key = keyOf(entries.at(index));
        keyed.push_back(Keyed<T>{key.value_or(T{}), !key.has_value(), index});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&token, descending](const Keyed<T>& a, const Keyed<T>& b) {
        token.throwIfCancelled();
        // Records without a key go last in both directions. Two of them compare as equal because
        // this test comes first, which keeps the ordering strict.
        if (a.missing) {
            return false;
        }
        if (b.missing) {
            return true;
        }
        // The descending case swaps the operator instead of negating the ascending result:
        // negation would call equal keys ordered both ways, which std::stable_sort does not allow.
        return descending ? a.key > b.key : a.key < b.key;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        order[i] = keyed[i].index;
    }
}

using Row = Filters::Row;
using LevelColumns = Filters::LevelRows;

// Presence bits of a row. They tell an unknown size from a size of 0, and an unknown date from the
// date at 0 seconds, since both are stored as zero.
constexpr quint8 kHasSize = 1;
// Lists of at least this many positions are tested on several threads.
constexpr qsizetype kParallelPositions = 65536;
constexpr quint8 kHasDate = 2;

// Derives the columns of one chunk, with one row per entry in the order of entries(). RowReader
// counts on this, as it uses an entry's offset in the chunk as the index of its row.
const LevelColumns& columnsOf(const FileInventory::LevelFiles& files) {
    return files.derived<LevelColumns>([](const QList<FileEntry>& entries) {
        LevelColumns columns;
        columns.rows.reserve(size_t(entries.size()));
        if (!entries.isEmpty()) {
            // The first entry speaks for the whole chunk, so the folder test holds only while the
            // entries of a chunk share one parent folder.
            columns.level = FileSystem::parentPath(entries.first().relativePath);
        }
        for (const FileEntry& entry : entries) {
            const QString extension = FileSystem::lowerExtension(entry.url);
            quint8 kinds = 0;
            if (!extension.isEmpty()) {
                for (Filters::Kind kind : Filters::allKinds()) {
                    if (kind != Filters::Kind::any && extensionsOf(kind).contains(extension)) {
                        // A file can have several bits: "pdf" sets those of document and pdf. A
                        // file without a known extension keeps 0 and fails every filter on kind.
                        kinds |= quint8(1u << int(kind));
                    }
                }
            }
            columns.rows.push_back(Row{entry.size.value_or(0), entry.modifiedAt ? entry.modifiedAt->seconds : 0.0,
                                       kinds,
                                       quint8((entry.size ? kHasSize : 0) | (entry.modifiedAt ? kHasDate : 0))});
        }
        return columns;
    });
}

// Calls `visit(ordinal, ref)` for each of positions[from, to) of `entries` (every record when `positions` is
// null), in their order, while it returns true. Ascending positions that cover much of the snapshot are walked
// in order; others are each found by their block.
template <typename Visit>
void forEachRef(const FileInventory::Entries& entries, const QList<qsizetype>* positions, qsizetype from,
                qsizetype to, Visit&& visit) {
    if (from >= to) {
        return;
    }
    if (!positions) {
        // The iterator moves one record at a time, so a slice that starts at `from` first steps
        // over the records before it.
        auto it = entries.begin();
        for (qsizetype place = 0; place < from; ++place) {
            ++it;
        }
        for (qsizetype at = from; at < to; ++at, ++it) {
            if (!visit(at, it.ref())) {
                return;
            }
        }
        return;
    }
    const auto first = positions->cbegin() + from;
    const auto last = positions->cbegin() + to;
    // Walking is chosen once the slice holds at least one position per 32 records: in a snapshot
    // of 1,000,000 that is 31,250 positions. Unsorted positions cannot be walked, since the
    // iterator only goes forward.
    if (!std::is_sorted(first, last) || (to - from) * 32 < entries.size()) {
        for (auto at = first; at != last; ++at) {
            // `visit` gets the place in `positions`, not the record's own index.
            if (!visit(at - positions->cbegin(), entries.refAt(*at))) {
                return;
            }
        }
        return;
    }
    auto it = entries.begin();
    qsizetype place = 0;
    for (auto at = first; at != last; ++at) {
        // A repeated position moves nothing here, so the same record is visited again under its
        // next ordinal.
        for (; place < *at; ++place) {
            ++it;
        }
        if (!visit(at - positions->cbegin(), it.ref())) {
            return;
        }
    }
}

// A chunk met by a row reader: its rows, its first record and whether its level passes the folder tests.
struct ReadSlot {
    // The slot borrows its pointers from the snapshot and owns nothing. A null `files` marks a
    // slot not yet used.
    const FileInventory::LevelFiles* files = nullptr;
    const LevelColumns* columns = nullptr;
    const FileEntry* first = nullptr;
    bool levelPasses = true;
};

// The row of the record a ref points at, and whether its level passes the folder tests. Chunks met before are
// remembered in a small direct-mapped table, so records of many levels in turn cost no lock on their chunks
// and one folder test per level.
constexpr size_t kReadSlots = 4096;

// Each slice needs a reader and a table of its own, because a lookup changes both without a lock.
template <typename LevelTest> class RowReader {
public:
    // Must stay a power of two, since a slot is picked by masking the address with kSlots - 1.
    static constexpr size_t kSlots = kReadSlots;
    // `table` is the room of its table, which the reader clears.
    RowReader(LevelTest levelTest, std::vector<ReadSlot>& table) : m_levelTest(std::move(levelTest)), m_slots(table) {
        // A reused table still holds the pointers and folder results of an earlier pass. They may
        // concern other chunks or another filter, so none may survive into this one.
        m_slots.assign(kSlots, ReadSlot{});
    }
    struct Found {
        const Row* row;
        bool levelPasses;
    };
    // Looks first at the chunk of the previous record, then in the table, and only then asks for
    // the chunk's columns and runs the folder test. Records that follow each other in one chunk
    // thus skip the table.
    Found operator()(const FileInventory::EntryRef& ref) {
        if (ref.files != m_last.files) {
            // The shift drops low address bits, which alignment leaves much alike, so that chunks
            // spread better over the slots.
            ReadSlot& slot = m_slots[(quintptr(ref.files) >> 4) & (kSlots - 1)];
            // Two chunks may share a slot. The newcomer replaces the other, which costs a repeated
            // lookup later but never a wrong row, because the full pointer is compared.
            if (slot.files != ref.files) {
                const LevelColumns& columns = columnsOf(*ref.files);
                slot = ReadSlot{ref.files, &columns, ref.files->entries().constData(), m_levelTest(columns)};
            }
            m_last = slot;
        }
        return {&m_last.columns->rows[size_t(ref.entry - m_last.first)], m_last.levelPasses};
    }

private:
    LevelTest m_levelTest;
    std::vector<ReadSlot>& m_slots;
    // A copy of the slot and not a pointer to it, with a null `files` at first so that the first
    // record goes through the table.
    ReadSlot m_last;
};

// A kept position of the input (its ordinal there) with its sort key made so that the order is (key,
// ordinal) ascending: a total order, so an unstable sort and a merge of sorted slices give the stable order.
struct Kept {
    qint64 key;
    qsizetype ordinal;
};

// Reserved for rows without the sorted value. sortKey() caps real keys one below it, so such rows
// stay behind all others.
constexpr qint64 kMissingKey = std::numeric_limits<qint64>::max();

// A date's seconds as an integer of the same order.
qint64 orderedBits(double seconds) {
    // Negative zero becomes positive zero, as the two are equal as numbers but differ in their
    // bits.
    const qint64 bits = std::bit_cast<qint64>(seconds == 0 ? 0.0 : seconds);
    // The bits of positive doubles already rise with the value, but those of negative ones run
    // backwards: read as integers, -2.0 lies above -1.0. Flipping all bits except the sign puts
    // them right.
    return bits < 0 ? bits ^ std::numeric_limits<qint64>::max() : bits;
}

// The key of a row under `sort`: entries without one last, the largest or newest first by the complement.
qint64 sortKey(Filters::Sort sort, const Row& row) {
    // The cap makes only the two topmost keys equal, and in return no real key can pass for a
    // missing one.
    const auto present = [](qint64 key) { return std::min(key, kMissingKey - 1); };
    switch (sort) {
    case Filters::Sort::path:
        // With equal keys the ordinal alone decides, which is the input order.
        return 0;
    case Filters::Sort::largest:
        // The complement reverses the order and, unlike negation, cannot overflow. Sizes 5 and 9
        // become -6 and -10, so 9 comes first.
        return row.hasSize() ? present(~row.size) : kMissingKey;
    case Filters::Sort::smallest:
        return row.hasSize() ? present(row.size) : kMissingKey;
    case Filters::Sort::newest:
        return row.hasDate() ? present(~orderedBits(row.date)) : kMissingKey;
    case Filters::Sort::oldest:
        return row.hasDate() ? present(orderedBits(row.date)) : kMissingKey;
    }
    return 0;
}

bool keyedBefore(const Kept& a, const Kept& b) {
    return a.key != b.key ? a.key < b.key : a.ordinal < b.ordinal;
}

} // namespace

// The sort order is not a constraint, so callers check it separately before they return their
// input unchanged. An empty `directory` does count: it asks for files of the top level only.
bool InventoryFileFilters::hasConstraints() const {
    return kind != Kind::any || largerThan || size != Size::any || modified != Modified::any || directory;
}

auto InventoryFileFilters::rowsOf(const FileInventory::LevelFiles& files) -> const LevelRows& {
    return columnsOf(files);
}

// Works out once what would otherwise be repeated per row: the kind's bit, the date window and the
// folder prefix. A mask of 0 stands for any kind.
InventoryFileFilters::Test::Test(const InventoryFileFilters& filters, Date now, const QTimeZone& zone)
    : m_filters(filters),
      m_now(now),
      m_kind(filters.kind == Kind::any ? 0 : quint8(1u << int(filters.kind))) {
    const Window window = windowOf(filters.modified, now, zone);
    m_lower = window.lower;
    m_startOfMonth = window.startOfMonth;
    // The closing slash keeps "a" from matching "ab/x". An empty directory leaves the prefix empty
    // and is handled apart in levelPasses().
    if (filters.directory && !filters.directory->isEmpty()) {
        m_prefix = *filters.directory + QLatin1Char('/');
    }
}

// Decides for a whole folder at once. With "a" as directory, the levels "a" and "a/b" pass, while
// "ab" and the top level fail. With an empty directory only the top level passes, without its
// subfolders.
bool InventoryFileFilters::Test::levelPasses(const LevelRows& level) const {
    if (m_filters.directory && m_filters.directory->isEmpty()) {
        return level.level.isEmpty();
    }
    // A path lies below "D/" exactly when its folder followed by "/" begins with "D/" (names hold no "/").
    return m_prefix.isEmpty() || (!level.level.isEmpty() && (level.level + QLatin1Char('/')).startsWith(m_prefix));
}

// The dates at which the date test changes its answer. `older` has a single bound and returns it
// twice; without a date filter both are default dates.
std::array<Date, 2> InventoryFileFilters::Test::edges() const {
    switch (m_filters.modified) {
    case Modified::any:
        return {Date{}, Date{}};
    case Modified::lastMonth:
        return {m_lower, m_startOfMonth};
    case Modified::older:
        return {m_lower, m_lower};
    default:
        return {m_lower, m_now};
    }
}

// Tests kind, size and date but not the folder, so a row counts as a match only if levelPasses()
// also holds for its level. The conditions must stay the same as those in applyAt().
bool InventoryFileFilters::Test::passes(const Row& row) const {
    if (m_kind && !(row.kinds & m_kind)) {
        return false;
    }
    // An unknown size counts as -1, so any limit of 0 or more drops it. The comparison is strict:
    // a limit of 0 drops empty files too.
    if (m_filters.largerThan && !((row.hasSize() ? row.size : -1) > *m_filters.largerThan)) {
        return false;
    }
    // A file of unknown size belongs to no class, not even to the empty one.
    if (m_filters.size != Size::any && (!row.hasSize() || !inSizeClass(m_filters.size, row.size))) {
        return false;
    }
    return m_filters.modified == Modified::any ||
           (row.hasDate() && inWindow(m_filters.modified, Window{m_lower, m_startOfMonth}, m_now, Date{row.date}));
}

// A strict order on rows that follows the rules of sortByKey(). It is false both ways for ties and
// for Sort::path, so the caller must keep the input order itself in those cases.
bool InventoryFileFilters::before(Sort sort, const Row& a, const Row& b) {
    const auto compare = [&](bool aHas, bool bHas, auto aKey, auto bKey, bool descending) {
        if (!aHas) {
            return false;
        }
        if (!bHas) {
            return true;
        }
        return descending ? aKey > bKey : aKey < bKey;
    };
    switch (sort) {
    case Sort::path:
        return false;
    case Sort::largest:
        return compare(a.hasSize(), b.hasSize(), a.size, b.size, true);
    case Sort::smallest:
        return compare(a.hasSize(), b.hasSize(), a.size, b.size, false);
    case Sort::newest:
        return compare(a.hasDate(), b.hasDate(), a.date, b.date, true);
    case Sort::oldest:
        return compare(a.hasDate(), b.hasDate(), a.date, b.date, false);
    }
    return false;
}

QList<FileEntry> InventoryFileFilters::apply(const QList<FileEntry>& entries, Date now,
                                             const CancellationToken& token) const {
    return apply(entries, now, QTimeZone::systemTimeZone(), token);
}

QList<FileEntry> InventoryFileFilters::apply(const QList<FileEntry>& entries, Date now, const QTimeZone& zone,
                                             const CancellationToken& token) const {
    // Nothing to test or sort: the same list goes back, sharing its data instead of copying
    // entries.
    if (!hasConstraints() && sort == Sort::path) {
        return entries;
    }
    QList<qsizetype> all;
    all.reserve(entries.size());
    for (qsizetype index = 0; index < entries.size(); ++index) {
        all.append(index);
    }
    QList<FileEntry> result;
    const QList<qsizetype> order = apply(entries, all, now, zone, token);
    result.reserve(order.size());
    for (qsizetype index : order) {
        result.append(entries.at(index));
    }
    return result;
}

QList<qsizetype> InventoryFileFilters::apply(const QList<FileEntry>& entries, const QList<qsizetype>& positions,
                                             Date now, const CancellationToken& token) const {
    return apply(entries, positions, now, QTimeZone::systemTimeZone(), token);
}

template <typename Records>
QList<qsizetype> InventoryFileFilters::applyAt(const Records& entries, const QList<qsizetype>& positions, Date now,
                                               const QTimeZone& zone, const CancellationToken& token) const {
    // Tests the records first and sorts the surviving positions afterwards, so sort keys are read
    // only for those that remain.
    const bool narrows = hasConstraints();
    if (!narrows && sort == Sort::path) {
        return positions;
    }
    const Window window = windowOf(modified, now, zone);
    const QString prefix = directory && !directory->isEmpty() ? *directory + QLatin1Char('/') : QString();
    const QSet<QString>& extensions = extensionsOf(kind);

    std::vector<qsizetype> order;
    order.reserve(std::size_t(positions.size()));
    for (qsizetype index : positions) {
        // Without constraints only the sort remains to be done, so no record is read here.
        if (!narrows) {
            order.push_back(index);
            continue;
        }
        const FileEntry& entry = entries.at(index);
        token.throwIfCancelled();
        if (kind != Kind::any && !extensions.contains(FileSystem::lowerExtension(entry.url))) {
            continue;
        }
        if (largerThan && !(entry.size.value_or(-1) > *largerThan)) {
            continue;
        }
        if (size != Size::any && (!entry.size || !inSizeClass(size, *entry.size))) {
            continue;
        }
        // The full path is compared here, which gives the same answer as the test of the folder in
        // levelPasses().
        if (!prefix.isEmpty() && !entry.relativePath.startsWith(prefix)) {
            continue;
        }
        // An empty directory keeps only paths without a slash, which are the files of the top
        // level.
        if (directory && directory->isEmpty() && entry.relativePath.contains(QLatin1Char('/'))) {
            continue;
        }
        if (modified != Modified::any &&
            (!entry.modifiedAt || !inWindow(modified, window, now, *entry.modifiedAt))) {
            continue;
        }
        order.push_back(index);
    }

    const auto sizeOf = [](const FileEntry& e) { return e.size; };
    // Hides the namespace's dateOf() for the rest of this method, so windowOf() has to do its date
    // work in its own scope.
    const auto dateOf = [](const FileEntry& e) {
        return e.modifiedAt ? std::optional<double>(e.modifiedAt->seconds) : std::nullopt;
    };
    switch (sort) {
    case Sort::path:
        break;
    case Sort::largest:
        sortByKey<qint64, Records>(order, entries, sizeOf, true, token);
        break;
    case Sort::smallest:
        sortByKey<qint64, Records>(order, entries, sizeOf, false, token);
        break;
    case Sort::newest:
        sortByKey<double, Records>(order, entries, dateOf, true, token);
        break;
    case Sort::oldest:
        sortByKey<double, Records>(order, entries, dateOf, false, token);
        break;
    }
    return QList<qsizetype>(order.begin(), order.end());
}

QList<qsizetype> InventoryFileFilters::apply(const QList<FileEntry>& entries, const QList<qsizetype>& positions,
                                             Date now, const QTimeZone& zone, const CancellationToken& token) const {
    return applyAt(entries, positions, now, zone, token);
}

// Working room that keeps its capacity between calls, so a later pass of similar size need not
// allocate it again. `parts` and `tables` must grow together, because applyToSnapshot() checks the
// size of `parts` alone.
struct InventoryFileFilters::Workspace::Lists {
    std::vector<std::vector<Kept>> parts; // per slice
    std::vector<std::vector<ReadSlot>> tables;
    std::vector<std::pair<const Kept*, const Kept*>> heads; // of the sorted slices, while they are merged

    // Counts capacity and not size, since cleared lists still hold their memory.
    std::size_t bytes() const {
        std::size_t total = 0;
        for (const auto& part : parts) {
            total += part.capacity() * sizeof(Kept);
        }
        for (const auto& table : tables) {
            total += table.capacity() * sizeof(ReadSlot);
        }
        return total;
    }
};

InventoryFileFilters::Workspace::Workspace() : m_lists(std::make_unique<Lists>()) {}

// Defined here because destroying the unique_ptr needs the complete type Lists.
InventoryFileFilters::Workspace::~Workspace() = default;

// Never waits: if a pass is using the lists, they are left as they are and the call returns.
void InventoryFileFilters::Workspace::release() {
    const std::unique_lock lock(m_lock, std::try_to_lock);
    if (lock.owns_lock()) {
        *m_lists = Lists{};
    }
}

// Waits for the lock, unlike release(), so it can block until a running pass has returned.
std::size_t InventoryFileFilters::Workspace::heldBytes() {
    const std::lock_guard lock(m_lock);
    return m_lists->bytes();
}

QList<qsizetype> InventoryFileFilters::apply(const FileInventory::Entries& entries, const QList<qsizetype>& positions,
                                             Date now, const QTimeZone& zone, const CancellationToken& token) const {
    return applyToSnapshot(entries, &positions, now, zone, nullptr, token);
}

// No positions means every record of the snapshot, whereas an empty list means none.
QList<qsizetype> InventoryFileFilters::apply(const FileInventory::Entries& entries,
                                             const std::optional<QList<qsizetype>>& positions, Date now,
                                             Workspace& workspace, const CancellationToken& token) const {
    return applyToSnapshot(entries, positions ? &*positions : nullptr, now, QTimeZone::systemTimeZone(), &workspace,
                           token);
}

QList<qsizetype> InventoryFileFilters::applyToSnapshot(const FileInventory::Entries& entries,
                                                       const QList<qsizetype>* positions, Date now,
                                                       const QTimeZone& zone, Workspace* workspace,
                                                       const CancellationToken& token) const {
    const qsizetype count = positions ? positions->size() : entries.size();
    // An ordinal is a place in the input. It becomes a snapshot index only when the result is
    // written, so ties are settled by input order even when the positions are not ascending.
    const auto indexAt = [positions](qsizetype ordinal) { return positions ? positions->at(ordinal) : ordinal; };
    const bool narrows = hasConstraints();
    if (!narrows && sort == Sort::path) {
        if (positions) {
            return *positions;
        }
        QList<qsizetype> all(count);
        std::iota(all.begin(), all.end(), qsizetype(0));
        return all;
    }
    const Test test(*this, now, zone);
    const auto levelPasses = [&test](const LevelColumns& columns) { return test.levelPasses(columns); };
    const auto passes = [&test](const Row& row) { return test.passes(row); };

    // The workspace's lists while no other call uses them, else lists of this call's own.
    std::unique_lock<std::mutex> held;
    // Used when there is no workspace or another call holds it, so two passes at once never share
    // lists and neither waits. The lock is kept until the return, because the result is read from
    // the lists.
    Workspace::Lists own;
    Workspace::Lists* lists = &own;
    if (workspace) {
        held = std::unique_lock(workspace->m_lock, std::try_to_lock);
        if (held.owns_lock()) {
            lists = workspace->m_lists.get();
        }
    }

    // A large list is tested and sorted in slices on several threads; the sorted slices are merged.
    const unsigned slices =
        count >= kParallelPositions ? Parallel::threadCount(std::size_t(count / (kParallelPositions / 4))) : 1;
    // The lists only grow. An earlier, wider pass may leave old parts beyond `slices`, so the
    // loops below must stop at `slices` and not at parts.size().
    if (lists->parts.size() < slices) {
        lists->parts.resize(slices);
        lists->tables.resize(slices);
    }
    // The lists are given their room here, on the caller's thread: the pass's threads are new ones, and the
    // heap each one takes keeps the room of what it freed for as long as the process lives.
    for (unsigned slice = 0; slice < slices; ++slice) {
        lists->parts[slice].clear();
        // The exact length of the slice, so that adding to it never allocates on a worker thread.
        // With 100,000 positions in 3 slices the bounds are 0, 33,333, 66,666 and 100,000.
        lists->parts[slice].reserve(std::size_t(count * (slice + 1) / slices - count * slice / slices));
        lists->tables[slice].reserve(kReadSlots);
    }
    const Sort order = sort;
    // Each thread writes only to the part and the table of its own slice, so these need no lock.
    Parallel::onThreads(slices, [&](unsigned slice) {
        std::vector<Kept>& kept = lists->parts[slice];
        RowReader read(levelPasses, lists->tables[slice]);
        // Rows are looked up a batch ahead of their tests, so that the memory reads of a batch overlap.
        constexpr int kBatch = 32;
        std::array<std::pair<qsizetype, const Row*>, kBatch> batch;
        int pending = 0;
        const auto flush = [&] {
            for (int i = 0; i < pending; ++i) {
                const auto& [ordinal, row] = batch[size_t(i)];
                if (!narrows || passes(*row)) {
                    kept.push_back(Kept{sortKey(order, *row), ordinal});
                }
            }
            pending = 0;
        };
        forEachRef(entries, positions, count * slice / slices, count * (slice + 1) / slices,
                   [&](qsizetype ordinal, const FileInventory::EntryRef& ref) {
                       const auto found = read(ref);
                       // Rows of a rejected folder are dropped before their memory is touched.
                       // Returning true only means that the walk goes on.
                       if (narrows && !found.levelPasses) {
                           return true;
                       }
                       __builtin_prefetch(found.row);
                       batch[size_t(pending++)] = {ordinal, found.row};
                       if (pending == kBatch) {
                           flush();
                           // Cancellation is looked at once per full batch, which keeps its cost
                           // off the single row. Returning false ends the walk.
                           return !token.isCancelled();
                       }
                       return true;
                   });
        // The last batch is rarely full; without this call up to 31 rows would be lost.
        flush();
        // Path order needs no sort, because the ordinals were added in ascending order.
        if (order != Sort::path && !token.isCancelled()) {
            std::sort(kept.begin(), kept.end(), [&token](const Kept& a, const Kept& b) {
                token.throwIfCancelled();
                return keyedBefore(a, b);
            });
        }
    });
    // A cancelled slice may have stopped halfway, so this must come before its part is used: a
    // partial result is never returned.
    token.throwIfCancelled();

    qsizetype total = 0;
    for (unsigned slice = 0; slice < slices; ++slice) {
        total += qsizetype(lists->parts[slice].size());
    }
    QList<qsizetype> result;
    result.reserve(total);
    // A single slice is already in its final order, so it needs no merge either.
    if (order == Sort::path || slices == 1) {
        // Slices hold ascending ordinals, one after another.
        for (unsigned slice = 0; slice < slices; ++slice) {
            for (const Kept& k : lists->parts[slice]) {
                result.append(indexAt(k.ordinal));
            }
        }
        return result;
    }
    // The slices' heads in a heap whose top is the first of the order.
    auto& heads = lists->heads;
    heads.clear();
    for (unsigned slice = 0; slice < slices; ++slice) {
        const auto& part = lists->parts[slice];
        // An empty slice has no first element to compare, so it must stay out of the heap.
        if (!part.empty()) {
            heads.emplace_back(part.data(), part.data() + part.size());
        }
    }
    // The arguments are swapped because the standard heap keeps its greatest element on top, and
    // the merge needs the smallest.
    const auto later = [](const std::pair<const Kept*, const Kept*>& a, const std::pair<const Kept*, const Kept*>& b) {
        return keyedBefore(*b.first, *a.first);
    };
    std::make_heap(heads.begin(), heads.end(), later);
    // Takes the smallest head, moves that slice on by one and puts it back unless it is used up.
    // Slices with keys 1, 4 and 2, 3 give 1 from the first, 2 and 3 from the second, then 4.
    while (!heads.empty()) {
        std::pop_heap(heads.begin(), heads.end(), later);
        auto& head = heads.back();
        result.append(indexAt(head.first->ordinal));
        if (++head.first == head.second) {
            heads.pop_back();
        } else {
            std::push_heap(heads.begin(), heads.end(), later);
        }
        // Checks for cancellation once every 65,536 results.
        if ((result.size() & 0xffff) == 0) {
            token.throwIfCancelled();
        }
    }
    return result;
}

QList<qsizetype> InventoryFileFilters::apply(const FileInventory::Entries& entries, const QList<qsizetype>& positions,
                                             Date now, const CancellationToken& token) const {
    return apply(entries, positions, now, QTimeZone::systemTimeZone(), token);
}

QString InventoryFileFilters::rawValue(Kind value) {
    return rawOf(kKinds, value);
}
QString InventoryFileFilters::rawValue(Size value) {
    return rawOf(kSizes, value);
}
QString InventoryFileFilters::rawValue(Modified value) {
    return rawOf(kModified, value);
}
QString InventoryFileFilters::rawValue(Sort value) {
    return rawOf(kSorts, value);
}

auto InventoryFileFilters::kindFromRawValue(const QString& text) -> std::optional<Kind> {
    return lookUp(kKinds, text);
}
auto InventoryFileFilters::sizeFromRawValue(const QString& text) -> std::optional<Size> {
    return lookUp(kSizes, text);
}
auto InventoryFileFilters::modifiedFromRawValue(const QString& text) -> std::optional<Modified> {
    return lookUp(kModified, text);
}
auto InventoryFileFilters::sortFromRawValue(const QString& text) -> std::optional<Sort> {
    return lookUp(kSorts, text);
}

// Built once from the table and shared by later calls. columnsOf() goes through this list to set
// the bits of a row, so a kind missing from the table would match no file.
auto InventoryFileFilters::allKinds() -> const QList<Kind>& {
    static const QList<Kind> cases = casesOf(kKinds);
    return cases;
}
auto InventoryFileFilters::allSizes() -> const QList<Size>& {
    static const QList<Size> cases = casesOf(kSizes);
    return cases;
}
auto InventoryFileFilters::allModified() -> const QList<Modified>& {
    static const QList<Modified> cases = casesOf(kModified);
    return cases;
}
auto InventoryFileFilters::allSorts() -> const QList<Sort>& {
    static const QList<Sort> cases = casesOf(kSorts);
    return cases;
}

// Enum fields are stored as their table texts, so renumbering the enumerators does not change the
// JSON.
QJsonObject toJson(const InventoryFileFilters& filters) {
    QJsonObject object;
    object.insert(QStringLiteral("kind"), InventoryFileFilters::rawValue(filters.kind));
    Json::setOptional(object, QStringLiteral("largerThan"), filters.largerThan);
    object.insert(QStringLiteral("size"), InventoryFileFilters::rawValue(filters.size));
    object.insert(QStringLiteral("modified"), InventoryFileFilters::rawValue(filters.modified));
    object.insert(QStringLiteral("sort"), InventoryFileFilters::rawValue(filters.sort));
    Json::setOptional(object, QStringLiteral("directory"), filters.directory);
    return object;
}

namespace {

// Reads a required text and converts it with `fromRaw`. An unknown text throws instead of falling
// back to a default, and the message names key and text, as in "kind: abc".
template <typename E>
E requireRaw(const QJsonObject& object, const QString& key, std::optional<E> (*fromRaw)(const QString&)) {
    const QString text = Json::requireString(object, key);
    const std::optional<E> value = fromRaw(text);
    if (!value) {
        throw DecodingError(QStringLiteral("%1: %2").arg(key, text));
    }
    return *value;
}

} // namespace

// All four enum fields must be present and known, while `largerThan` and `directory` may be
// absent. An error leaves by exception, so the caller never gets a half-filled filter.
InventoryFileFilters inventoryFileFiltersFromJson(const QJsonObject& object) {
    InventoryFileFilters filters;
    filters.kind = requireRaw(object, QStringLiteral("kind"), &InventoryFileFilters::kindFromRawValue);
    filters.largerThan = Json::optionalInteger(object, QStringLiteral("largerThan"));
    filters.size = requireRaw(object, QStringLiteral("size"), &InventoryFileFilters::sizeFromRawValue);
    filters.modified =
        requireRaw(object, QStringLiteral("modified"), &InventoryFileFilters::modifiedFromRawValue);
    filters.sort = requireRaw(object, QStringLiteral("sort"), &InventoryFileFilters::sortFromRawValue);
    // Absent and empty differ: without a directory there is no folder test, while an empty one
    // keeps only the top level.
    filters.directory = Json::optionalString(object, QStringLiteral("directory"));
    return filters;
}

} // namespace veldmark
