#include "engine/library/LibraryCatalog.h"

#include "engine/archive/ArchiveJournal.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/Parallel.h"
#include "engine/core/TextRules.h"

#include <QJsonDocument>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <unicode/uchar.h>
#include <unordered_map>

namespace veldmark {

namespace {

bool plainLess(const QString& a, const QString& b) {
    return TextRules::compareScalars(a, b) < 0;
}

// Sorts stably by the code points of each item's text in canonical form. The keys are made once: the UTF-8
// of the canonical form orders as its code points do.
template <typename T, typename Text>
void sortByScalars(QList<T>& items, Text text) {
    QList<std::pair<QByteArray, qsizetype>> keyed;
    keyed.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        keyed.append({TextRules::nfc(text(items.at(i))).toUtf8(), i});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<T> sorted;
    sorted.reserve(items.size());
    for (const auto& [key, index] : std::as_const(keyed))
        sorted.append(items.at(index));
    items = std::move(sorted);
}

QString fileName(const FileEntry& entry) {
    return entry.url.mid(entry.url.lastIndexOf(QLatin1Char('/')) + 1);
}


bool stopsBeginning(char32_t c) {
    if (c < 0x80) {
        // ASCII's white space and numeric characters, without asking ICU.
        return c == U'-' || c == U'_' || c == U'(' || c == U'.' || c == U' ' || (c >= U'\t' && c <= U'\r') ||
               (c >= U'0' && c <= U'9');
    }
    if (c == U'（')
        return true;
    return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE) ||
           u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// The run of characters at the start of `name` before white space, a numeric character or one of - _ （ ( .
QStringView beginning(QStringView name) {
    qsizetype end = 0;
    while (end < name.size()) {
        char32_t c = name.at(end).unicode();
        qsizetype width = 1;
        if (name.at(end).isHighSurrogate() && end + 1 < name.size() && name.at(end + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(end), name.at(end + 1));
            width = 2;
        }
        if (stopsBeginning(c))
            break;
        end += width;
    }
    return name.left(end);
}

// Whether `text` holds two characters or more as a reader counts them. Printable ASCII and the common CJK
// ideographs never join a neighbour into one cluster, so such text counts its units without asking ICU.
bool twoGraphemesOrMore(QStringView text) {
    if (text.size() < 2)
        return false;
    const auto alone = [](QChar c) {
        return (c.unicode() >= 0x20 && c.unicode() < 0x7F) || (c.unicode() >= 0x4E00 && c.unicode() < 0xA000);
    };
    if (std::all_of(text.cbegin(), text.cend(), alone))
        return true;
    return TextRules::graphemeCount(text.toString()) >= 2;
}

QString folderLabel(const QList<InventorySource>& sources, const std::optional<QUuid>& source) {
    if (source) {
        for (const InventorySource& candidate : sources) {
            if (candidate.id == *source)
                return candidate.directory.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        }
    }
    return QStringLiteral("全部目录");
}

using Filters = InventoryFileFilters;
using LevelFiles = FileInventory::LevelFiles;

// What the catalogue reads of one level's records, made once per chunk and kept with it.
struct LevelKeys {
    std::vector<QString> families;   // per record: a document's version family in NFC; empty otherwise
    std::vector<QString> beginnings; // per record: the name's beginning in NFC when it may group files
    std::vector<QString> starts;     // the distinct beginnings
    std::vector<qint32> startOf;     // per record: its beginning's place in `starts`, -1 without one
    std::vector<qint32> startCounts; // per distinct beginning: how many records have it
    std::vector<QString> plainKeys;  // per record: the relative path in NFC
    std::vector<qint32> sorted;      // the records' offsets by `plainKeys`, equal keys in the level's order
    // The documents by version family: each family once, its records' offsets ascending.
    std::vector<std::pair<QString, std::vector<qint32>>> familyGroups;
    QString root;                    // what every url holds before its relative path
    bool rooted = true;              // false when some url does not end with its relative path below `root`
};

LevelKeys keysOf(const QList<FileEntry>& entries) {
    LevelKeys keys;
    const size_t n = size_t(entries.size());
    keys.families.resize(n);
    keys.beginnings.resize(n);
    keys.plainKeys.resize(n);
    size_t documents = 0;
    for (size_t i = 0; i < n; ++i) {
        const FileEntry& entry = entries.at(qsizetype(i));
        if (ArchiveJournal::isDocument(entry)) {
            // Canonically equal names are one name, whichever form the file system kept.
            keys.families[i] = TextRules::nfc(versionFamily(entry));
            ++documents;
        }
        // The name without its extension (as a file manager shows a base name) and its beginning, read in place;
        // only a beginning that groups files is copied.
        const QStringView url(entry.url);
        const QStringView file = url.sliced(url.lastIndexOf(QLatin1Char('/')) + 1);
        const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
        const QStringView name = dot > 0 ? file.first(dot) : file;
        const QStringView raw = beginning(name);
        if (TextRules::isNfc(raw)) {
            if (raw.size() < name.size() && twoGraphemesOrMore(raw))
                keys.beginnings[i] = raw.toString();
        } else if (QString start = TextRules::nfc(raw.toString()); start.size() < name.size() && twoGraphemesOrMore(start)) {
            keys.beginnings[i] = std::move(start);
        }
        keys.plainKeys[i] = TextRules::nfc(entry.relativePath);
        const qsizetype rootLength = entry.url.size() - entry.relativePath.size();
        const QStringView root = QStringView(entry.url).left(std::max<qsizetype>(rootLength, 0));
        if (rootLength < 0 || !QStringView(entry.url).endsWith(entry.relativePath)) {
            keys.rooted = false;
        } else if (i == 0) {
            keys.root = root.toString();
        } else if (root != keys.root) {
            keys.rooted = false;
        }
    }
    QHash<QString, qint32> startPlace;
    keys.startOf.assign(n, -1);
    for (size_t i = 0; i < n; ++i) {
        if (keys.beginnings[i].isEmpty()) {
            continue;
        }
        auto at = startPlace.constFind(keys.beginnings[i]);
        if (at == startPlace.constEnd()) {
            at = startPlace.insert(keys.beginnings[i], qint32(keys.starts.size()));
            keys.starts.push_back(keys.beginnings[i]);
            keys.startCounts.push_back(0);
        }
        keys.startOf[i] = *at;
        ++keys.startCounts[size_t(*at)];
    }
    QHash<QString, size_t> familyPlace;
    familyPlace.reserve(qsizetype(documents));
    keys.familyGroups.reserve(documents);
    for (size_t i = 0; i < n; ++i) {
        if (keys.families[i].isEmpty()) {
            continue;
        }
        auto at = familyPlace.constFind(keys.families[i]);
        if (at == familyPlace.constEnd()) {
            at = familyPlace.insert(keys.families[i], keys.familyGroups.size());
            keys.familyGroups.emplace_back(keys.families[i], std::vector<qint32>());
        }
        keys.familyGroups[*at].second.push_back(qint32(i));
    }
    keys.sorted.resize(n);
    for (size_t i = 0; i < n; ++i) {
        keys.sorted[i] = qint32(i);
    }
    // The level's paths share their folder's part, which the comparisons skip.
    qsizetype shared = n > 0 ? keys.plainKeys[0].size() : 0;
    for (size_t i = 1; i < n && shared > 0; ++i) {
        const QString& key = keys.plainKeys[i];
        shared = std::min(shared, key.size());
        qsizetype same = 0;
        while (same < shared && key.at(same) == keys.plainKeys[0].at(same))
            ++same;
        shared = same;
    }
    // Compared first by the eight units after that part, as numbers; the texts only where those are equal.
    struct Head {
        quint64 first, second;
    };
    std::vector<Head> heads(n);
    for (size_t i = 0; i < n; ++i) {
        const QStringView key = QStringView(keys.plainKeys[i]).sliced(shared);
        heads[i] = Head{TextRules::scalarKeyHead(key), TextRules::scalarKeyHead(key, 4)};
    }
    std::stable_sort(keys.sorted.begin(), keys.sorted.end(), [&keys, &heads, shared](qint32 a, qint32 b) {
        const Head& x = heads[size_t(a)];
        const Head& y = heads[size_t(b)];
        if (x.first != y.first)
            return x.first < y.first;
        if (x.second != y.second)
            return x.second < y.second;
        return TextRules::compareScalarKeys(QStringView(keys.plainKeys[size_t(a)]).sliced(shared),
                                            QStringView(keys.plainKeys[size_t(b)]).sliced(shared)) < 0;
    });
    return keys;
}

const LevelKeys& keysOf(const LevelFiles& files) {
    return files.derived<LevelKeys>([](const QList<FileEntry>& entries) { return keysOf(entries); });
}

// The level's file names folded, each followed by U+0000 (which no name holds), for the name tests of the
// add-to-collection suggestions: one text search per collection instead of one test per file.
struct LevelNames {
    QString text;
    std::vector<qsizetype> starts; // where each record's name begins in `text`
    // The offsets of the records whose names hold a folded collection name, per name searched for so far.
    struct Found {
        QMutex lock;
        QHash<QString, std::shared_ptr<const std::vector<qint32>>> offsets;
    };
    std::shared_ptr<Found> found = std::make_shared<Found>();

    std::shared_ptr<const std::vector<qint32>> holding(const QString& needle) const {
        {
            const QMutexLocker locker(&found->lock);
            const auto known = found->offsets.constFind(needle);
            if (known != found->offsets.constEnd()) {
                return *known;
            }
        }
        auto offsets = std::make_shared<std::vector<qint32>>();
        for (qsizetype at = text.indexOf(needle); at >= 0;) {
            const auto next = std::upper_bound(starts.cbegin(), starts.cend(), at);
            offsets->push_back(qint32(next - starts.cbegin()) - 1);
            if (next == starts.cend()) {
                break;
            }
            at = text.indexOf(needle, *next);
        }
        const QMutexLocker locker(&found->lock);
        found->offsets.insert(needle, offsets);
        return offsets;
    }
};

const LevelNames& namesOf(const LevelFiles& files) {
    return files.derived<LevelNames>([](const QList<FileEntry>& entries) {
        LevelNames names;
        names.starts.reserve(size_t(entries.size()));
        for (const FileEntry& entry : entries) {
            names.starts.push_back(names.text.size());
            names.text += TextRules::fold(fileName(entry));
            names.text += QChar(u'\0');
        }
        return names;
    });
}

// The records of a level that pass a rule's record conditions, in the rule's order: (rank, offset) ascending.
struct RuleHits {
    struct Hit {
        bool keyless;
        quint64 key;
        qint32 offset;
        friend auto operator<=>(const Hit&, const Hit&) = default;
    };
    std::vector<Hit> hits;
};

// The rule hits of a level per rule asked for so far, each with the date edges it was found at. When the
// clock moves, a level's hits stay unless one of its records' dates lies between the old and the new edges:
// each edge keeps its nearest dates on either side, so that is told without reading the records.
struct LevelHits {
    using Edges = std::array<Date, 2>;
    struct Kept {
        QString key; // the rule and the time zone
        size_t hash; // of `key`
        std::shared_ptr<const RuleHits> hits;
        Edges edges;
        // Per edge, the latest date at or before it and the earliest at or after it (infinite where none): an
        // edge moved strictly between them passes no date.
        std::array<std::pair<double, double>, 2> open;
    };
    struct Found {
        QMutex lock;
        std::vector<Kept> kept; // a few, one per rule
    };
    std::shared_ptr<Found> found = std::make_shared<Found>();

    // The hits found for `key` (with `hash` its hash) that hold at these edges, or null: those found at them,
    // or at edges no record's date lies between, which then stand for these.
    std::shared_ptr<const RuleHits> known(const QString& key, size_t hash, const Edges& edges) const {
        const QMutexLocker locker(&found->lock);
        for (Kept& kept : found->kept) {
            if (kept.hash != hash || kept.key != key)
                continue;
            for (size_t e = 0; e < edges.size(); ++e) {
                const double at = edges[e].seconds;
                if (at != kept.edges[e].seconds && !(kept.open[e].first < at && at < kept.open[e].second))
                    return nullptr;
            }
            kept.edges = edges;
            return kept.hits;
        }
        return nullptr;
    }
    // The hits for `key` at these edges, made by `make` unless known.
    template <typename Make>
    std::shared_ptr<const RuleHits> of(const QString& key, size_t hash, const Edges& edges,
                                       const Filters::LevelRows& rows, Make&& make) const {
        if (auto hits = known(key, hash, edges))
            return hits;
        Kept made{key, hash, std::make_shared<const RuleHits>(make()), edges, {}};
        constexpr double infinite = std::numeric_limits<double>::infinity();
        made.open.fill({-infinite, infinite});
        for (const Filters::Row& row : rows.rows) {
            if (!row.hasDate())
                continue;
            for (size_t e = 0; e < edges.size(); ++e) {
                if (row.date <= edges[e].seconds)
                    made.open[e].first = std::max(made.open[e].first, row.date);
                if (row.date >= edges[e].seconds)
                    made.open[e].second = std::min(made.open[e].second, row.date);
            }
        }
        std::shared_ptr<const RuleHits> hits = made.hits;
        const QMutexLocker locker(&found->lock);
        const auto same = std::find_if(found->kept.begin(), found->kept.end(), [&](const Kept& kept) {
            return kept.hash == hash && kept.key == key;
        });
        if (same != found->kept.end()) {
            *same = std::move(made);
        } else {
            if (found->kept.size() >= 64)
                found->kept.clear();
            found->kept.push_back(std::move(made));
        }
        return hits;
    }
};

const LevelHits& hitsOf(const LevelFiles& files) {
    return files.derived<LevelHits>([](const QList<FileEntry>&) { return LevelHits(); });
}

// The records of a level by relative path (a later record of a path stands for it), for lookups by reference.
struct LevelIndex {
    QHash<QString, qsizetype> offsets;
};

const LevelIndex& indexOf(const LevelFiles& files) {
    return files.derived<LevelIndex>([](const QList<FileEntry>& entries) {
        LevelIndex index;
        index.offsets.reserve(entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            index.offsets.insert(entries.at(i).relativePath, i);
        }
        return index;
    });
}

// One record met on the walk: its source (index into the usable sources) and the record.
struct Met {
    int source;
    const FileEntry* entry;
};

// Whether level `level` lies at or below folder `folder` as a relative path's prefix `folder/` says.
bool levelBelow(const QString& level, const QString& folder) {
    return !level.isEmpty() && (level + QLatin1Char('/')).startsWith(folder + QLatin1Char('/'));
}

// A rule resolved in the one walk over the records: the conditions that hold for a whole level are tested
// once per level, the rest on the level's precomputed rows. Rules with search text, or over sources whose
// files may be the same, are resolved by LibraryRule::resolve.
struct Resolution {
    Resolution(LibraryRule rule, Date now) : rule(std::move(rule)), now(now) {}
    LibraryRule rule;
    Date now;
    bool inWalk = false;
    QString key; // what a level's hits depend on besides the date edges: the rule and the time zone
    size_t keyHash = 0;
    std::optional<Filters::Test> test;
    std::array<Date, 2> edges{};
    // A record's place in the filters' order as one number, records without the key after all others; equal
    // ranks keep the file order.
    struct Rank {
        bool keyless = false;
        quint64 key = 0;
        friend auto operator<=>(const Rank&, const Rank&) = default;
    };
    Rank rankOf(const Filters::Row& row) const {
        const auto ascending = [](qint64 value) { return quint64(value) ^ (quint64(1) << 63); };
        const auto ascendingDate = [](double value) {
            const quint64 bits = std::bit_cast<quint64>(value == 0 ? 0.0 : value);
            return (bits >> 63) ? ~bits : bits | (quint64(1) << 63);
        };
        switch (rule.filters.sort) {
        case Filters::Sort::path:
            break;
        case Filters::Sort::largest:
            return row.hasSize() ? Rank{false, ~ascending(row.size)} : Rank{true, 0};
        case Filters::Sort::smallest:
            return row.hasSize() ? Rank{false, ascending(row.size)} : Rank{true, 0};
        case Filters::Sort::newest:
            return row.hasDate() ? Rank{false, ~ascendingDate(row.date)} : Rank{true, 0};
        case Filters::Sort::oldest:
            return row.hasDate() ? Rank{false, ascendingDate(row.date)} : Rank{true, 0};
        }
        return Rank{};
    }
    LibraryReferenceList refs;

    bool levelPasses(const QUuid& source, const Filters::LevelRows& level) const {
        if (rule.source && *rule.source != source) {
            return false;
        }
        if (rule.directParent && level.level != *rule.directParent) {
            return false;
        }
        if (!rule.location.isEmpty() && !levelBelow(level.level, rule.location)) {
            return false;
        }
        const bool wholeProject = rule.project.isEmpty() || rule.project == QStringLiteral(".");
        if (!wholeProject && !levelBelow(level.level, rule.project)) {
            return false;
        }
        return test->levelPasses(level);
    }
    bool passes(const FileEntry& entry, const Filters::Row& row) const {
        if (!rule.type.isEmpty() && FileSystem::lowerExtension(entry.url) != rule.type) {
            return false;
        }
        return test->passes(row);
    }
};

// How many members a list knows as soon as it is made (what a tile shows); the rest come when first read.
constexpr size_t kHead = 3;

// Where one level's records stand in the file order: the blocks of its source's order holding them, each
// with the first of the level's records there; a record's place in its block is read off the block's tag when
// asked for. A level's records follow each other in the order as they do in the level.
struct Places {
    struct Span {
        qint32 first;  // offset in the level
        qint32 block;  // in the source's order
        qint64 start;  // the place of the block's first position in the file order
    };
    std::shared_ptr<const FileInventory::Entries> order;
    const LevelFiles* files = nullptr;
    std::vector<Span> spans;

    // The span of the block holding record `offset`: the block's place bounds the record's, without its tag.
    const Span& spanOf(qint32 offset) const {
        return *(std::upper_bound(spans.cbegin(), spans.cend(), offset, [](qint32 o, const Span& s) { return o < s.first; }) - 1);
    }
    qint64 of(qint32 offset) const {
        const Span& span = spanOf(offset);
        quint32 local = quint32(offset - span.first);
        const auto [first, last] = order->blockTag(span.block).runsOf(files);
        for (const auto* run = first; run != last; ++run) {
            if (local < run->length)
                return span.start + qint64(run->begin + local);
            local -= run->length;
        }
        Q_UNREACHABLE();
        return span.start;
    }
};

// Records of one level in offset order (so in file order): the offsets given, but those left out.
struct PlacedRun {
    std::shared_ptr<const Places> places;
    const FileEntry* first;
    qint32 source; // place in the sources
    std::shared_ptr<const std::vector<qint32>> offsets; // ascending
    std::vector<qint32> without;                       // ascending, each among `offsets`

    size_t size() const { return offsets->size() - without.size(); }
    // Calls `visit` with the offsets in order until it returns false.
    template <typename Visit> void forEach(Visit&& visit) const {
        auto skip = without.cbegin();
        for (qint32 offset : *offsets) {
            if (skip != without.cend() && *skip == offset) {
                ++skip;
                continue;
            }
            if (!visit(offset))
                return;
        }
    }
    LibraryReferenceList::Item item(qint32 offset) const { return {first + offset, source}; }
};

// The first `count` records of `runs` in the file order, without placing most of them: those lie in the runs
// whose first records come first.
std::vector<LibraryReferenceList::Item> firstInFileOrder(const std::vector<PlacedRun>& runs, size_t count) {
    // Each run's first record is known at first by the place of its block only: the blocks follow each other, so
    // only the runs whose first records may share a block with the last of the first few are placed exactly.
    struct First {
        qint64 block;
        qint32 offset;
        size_t run;
    };
    std::vector<First> bounded;
    bounded.reserve(runs.size());
    for (size_t r = 0; r < runs.size(); ++r) {
        runs[r].forEach([&](qint32 offset) {
            bounded.push_back(First{runs[r].places->spanOf(offset).start, offset, r});
            return false;
        });
    }
    const size_t take = std::min(count, bounded.size());
    if (take == 0)
        return {};
    std::sort(bounded.begin(), bounded.end(), [](const First& a, const First& b) { return a.block < b.block; });
    size_t near = take;
    while (near < bounded.size() && bounded[near].block == bounded[take - 1].block)
        ++near;
    std::vector<std::pair<qint64, size_t>> firsts;
    for (size_t f = 0; f < near; ++f)
        firsts.emplace_back(runs[bounded[f].run].places->of(bounded[f].offset), bounded[f].run);
    std::partial_sort(firsts.begin(), firsts.begin() + qsizetype(take), firsts.end());
    std::vector<std::pair<qint64, LibraryReferenceList::Item>> candidates;
    for (size_t f = 0; f < take; ++f) {
        const PlacedRun& run = runs[firsts[f].second];
        size_t taken = 0;
        run.forEach([&](qint32 offset) {
            candidates.emplace_back(run.places->of(offset), run.item(offset));
            return ++taken < count;
        });
    }
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<LibraryReferenceList::Item> items;
    for (size_t k = 0; k < std::min(count, candidates.size()); ++k)
        items.push_back(candidates[k].second);
    return items;
}

// A list of the records of `runs` in the file order: the first few found now, the whole order when first read.
LibraryReferenceList inFileOrder(const std::shared_ptr<const LibraryReferenceList::Origin>& origin,
                                 std::vector<PlacedRun> runs) {
    qsizetype count = 0;
    for (const PlacedRun& run : runs)
        count += qsizetype(run.size());
    std::vector<LibraryReferenceList::Item> head = firstInFileOrder(runs, kHead);
    auto all = std::make_shared<const std::vector<PlacedRun>>(std::move(runs));
    return LibraryReferenceList::later(origin, count, std::move(head), [all] {
        std::vector<std::pair<qint64, LibraryReferenceList::Item>> placed;
        for (const PlacedRun& run : *all) {
            run.forEach([&](qint32 offset) {
                placed.emplace_back(run.places->of(offset), run.item(offset));
                return true;
            });
        }
        std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<LibraryReferenceList::Item> items;
        items.reserve(placed.size());
        for (const auto& [place, item] : placed)
            items.push_back(item);
        return items;
    });
}

// What the walk knows of one chunk of one source.
struct Chunk {
    const LevelFiles* files = nullptr;
    const FileEntry* first = nullptr;
    const LevelKeys* keys = nullptr;
    const Filters::LevelRows* rows = nullptr;
    const LevelNames* names = nullptr;
    std::vector<int> rules;       // the resolutions whose level conditions hold here
    std::vector<std::shared_ptr<const RuleHits>> hits; // per entry of `rules`
    qint32 source = 0; // place in the sources
    std::shared_ptr<Places> places = std::make_shared<Places>();
    // The offsets of the records a named folder or hand-made collection holds, ascending; null for none.
    std::shared_ptr<const std::vector<qint32>> collected;
    // (a beginning of the level, how many collected records have it), held with `collected` by the build's memory
    const std::vector<std::pair<qint32, qint32>>* collectedStarts = nullptr;

    qint64 placeOf(qint32 offset) const { return places->of(offset); }
};

// The records of one folder level of several sources in the plain order, made for the level of the first
// source and kept with its chunk while the other sources' chunks of that level are the same.
struct MergedLevel {
    std::vector<std::weak_ptr<const LevelFiles>> others;
    std::vector<std::pair<qint32, qint32>> order; // (source's run, offset)
};

struct LevelMerges {
    struct Found {
        QMutex lock;
        std::vector<std::shared_ptr<const MergedLevel>> merges;
    };
    std::shared_ptr<Found> found = std::make_shared<Found>();

    template <typename Make>
    std::shared_ptr<const MergedLevel> of(const std::vector<FileInventory::LevelFilesPtr>& others, Make&& make) const {
        const auto sameOthers = [&](const MergedLevel& merged) {
            if (merged.others.size() != others.size()) {
                return false;
            }
            for (size_t i = 0; i < others.size(); ++i) {
                if (merged.others[i].lock() != others[i]) {
                    return false;
                }
            }
            return true;
        };
        const QMutexLocker locker(&found->lock);
        for (const auto& merged : found->merges) {
            if (sameOthers(*merged)) {
                return merged;
            }
        }
        auto made = std::make_shared<MergedLevel>();
        made->others.assign(others.begin(), others.end());
        made->order = make();
        // The latest few: a level of another source read again leaves an older merge unused.
        if (found->merges.size() >= 4) {
            found->merges.erase(found->merges.begin());
        }
        found->merges.push_back(made);
        return made;
    }
};

const LevelMerges& mergedOf(const LevelFiles& files) {
    return files.derived<LevelMerges>([](const QList<FileEntry>&) { return LevelMerges(); });
}

// The records of one folder level of several sources (in the sources' order) in the plain order: the merge of
// their kept orders, kept with the first one's chunk for as long as the others are the same.
std::shared_ptr<const MergedLevel> mergedLevel(const std::vector<FileInventory::LevelFilesPtr>& runs) {
    const std::vector<FileInventory::LevelFilesPtr> others(runs.begin() + 1, runs.end());
    return mergedOf(*runs.front()).of(others, [&] {
        std::vector<const LevelKeys*> keys;
        for (const FileInventory::LevelFilesPtr& files : runs)
            keys.push_back(&keysOf(*files));
        std::vector<std::pair<qint32, qint32>> order; // (run, offset)
        for (size_t r = 0; r < keys.size(); ++r) {
            std::vector<std::pair<qint32, qint32>> run;
            run.reserve(keys[r]->sorted.size());
            for (qint32 offset : keys[r]->sorted)
                run.emplace_back(qint32(r), offset);
            std::vector<std::pair<qint32, qint32>> both;
            both.reserve(order.size() + run.size());
            std::merge(order.begin(), order.end(), run.begin(), run.end(), std::back_inserter(both),
                       [&](const auto& a, const auto& b) {
                           return TextRules::compareScalarKeys(keys[size_t(a.first)]->plainKeys[size_t(a.second)],
                                                               keys[size_t(b.first)]->plainKeys[size_t(b.second)]) < 0;
                       });
            order = std::move(both);
        }
        return order;
    });
}

// The membership of one path of a source: the named folder collections holding it (indices into the
// catalogue's groups) and whether a hand-made collection holds it.
struct Membership {
    QList<qsizetype> folderGroups;
    bool handMade = false;
};

// Stable sort on several threads for long lists: slices sorted apart, then merged left to right.
template <typename T, typename Less> void stableSort(std::vector<T>& items, Less less) {
    constexpr size_t kSlice = 65536;
    const unsigned threads = Parallel::threadCount(items.size() / kSlice);
    if (threads <= 1) {
        std::stable_sort(items.begin(), items.end(), less);
        return;
    }
    std::vector<size_t> bounds;
    for (unsigned t = 0; t <= threads; ++t) {
        bounds.push_back(items.size() * t / threads);
    }
    Parallel::onThreads(threads, [&](unsigned t) {
        std::stable_sort(items.begin() + qsizetype(bounds[t]), items.begin() + qsizetype(bounds[t + 1]), less);
    });
    for (size_t width = 1; width < threads; width *= 2) {
        for (size_t left = 0; left + width < threads; left += 2 * width) {
            const size_t right = std::min<size_t>(left + 2 * width, threads);
            std::inplace_merge(items.begin() + qsizetype(bounds[left]), items.begin() + qsizetype(bounds[left + width]),
                               items.begin() + qsizetype(bounds[right]), less);
        }
    }
}

// Runs `body(i)` for i in [0, count) on a few threads.
template <typename Body> void forEachOnThreads(size_t count, size_t most, Body body) {
    std::atomic<size_t> next{0};
    Parallel::onThreads(Parallel::threadCount(std::min(count, most)), [&](unsigned) {
        for (size_t i = next++; i < count; i = next++) {
            body(i);
        }
    });
}

// Puts the touched families into `review`, whose first `kept` groups are the last build's family groups by key
// and which is this build's alone: the touched family `grouped[g]` stands at `at[g]` among the kept ones (in place
// of the one there where `.second`), and its group is `groups[g]` (none where `grouped[g].second` is null). The
// kept groups between two changes move as one block of bytes, and only where the changes before them added and
// removed unequal numbers. The list then holds the family groups only, with room for `extra` more; the groups that
// left it (the kept families' that left or were replaced, and the other suggestions) are moved to `discarded`.
template <typename Grouped>
void patchFamilies(QList<LibraryGroup>& review, qsizetype kept, const std::vector<std::pair<qsizetype, bool>>& at,
                   const Grouped& grouped, std::vector<LibraryGroup>& groups, qsizetype extra,
                   std::vector<LibraryGroup>& discarded) {
    static_assert(QTypeInfo<LibraryGroup>::isRelocatable);
    struct Run {
        qsizetype from, to, shift; // the kept groups [from, to) move by shift
    };
    std::vector<Run> runs;
    std::vector<qsizetype> leaving;                   // kept groups that leave or are replaced
    std::vector<std::pair<qsizetype, size_t>> placed; // (where, g) of the touched families' groups
    qsizetype shift = 0, from = 0;
    for (size_t g = 0; g < grouped.size(); ++g) {
        const auto [to, found] = at[g];
        if (to > from && shift != 0)
            runs.push_back(Run{from, to, shift});
        from = std::max(from, to);
        if (grouped[g].second)
            placed.emplace_back(to + shift, g);
        if (found) {
            leaving.push_back(to);
            ++from;
            if (!grouped[g].second)
                --shift;
        } else if (grouped[g].second) {
            ++shift;
        }
    }
    if (kept > from && shift != 0)
        runs.push_back(Run{from, kept, shift});
    const qsizetype size = kept + shift;
    discarded.reserve(leaving.size() + size_t(review.size() - kept));
    for (qsizetype p = kept; p < review.size(); ++p) // the other suggestions are made again
        discarded.push_back(std::move(review[p]));
    review.resize(kept);
    // With some room to spare, so that a list growing by a few families is seldom moved.
    const qsizetype room = std::max(size, kept) + extra;
    if (review.capacity() < room)
        review.reserve(room + room / 32);
    if (size > kept)
        review.resize(size);
    LibraryGroup* slot = review.data();
    // The groups that leave and the places made at the end hold nothing any more; then the blocks move over them
    // (those moving towards the front only over places before them, front to back; the others back to front),
    // and the touched families' groups fill the places left.
    for (qsizetype p : leaving) {
        discarded.push_back(std::move(slot[p]));
        std::destroy_at(slot + p);
    }
    for (qsizetype p = kept; p < size; ++p)
        std::destroy_at(slot + p);
    const auto move = [slot](const Run& run) {
        std::memmove(static_cast<void*>(slot + run.from + run.shift), static_cast<const void*>(slot + run.from),
                     size_t(run.to - run.from) * sizeof(LibraryGroup));
    };
    for (const Run& run : runs) {
        if (run.shift < 0)
            move(run);
    }
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (run->shift > 0)
            move(*run);
    }
    for (const auto& [where, g] : placed)
        std::construct_at(slot + where, std::move(groups[g]));
    for (qsizetype p = size; p < kept; ++p)
        std::construct_at(slot + p);
    review.resize(size);
}

// The uncollected records of the usable sources in the plain order of relative paths, equal paths in the file
// order, each with the place of its name's beginning among the build's beginnings. A walk stops as soon as its
// caller has what it needs (the first members of each group); the whole order is made once, on whichever thread
// first reads past them. The records of a folder level and the blocks of its sub-folders are contiguous in that
// order, so each level's kept order is merged with the other sources' records of that level and with its
// sub-folders, placed by their names, without comparing most pairs. Where two folders' names are canonically
// equal (their records interleave) the records are sorted instead.
class LooseOrder {
public:
    using Levels = std::vector<std::vector<std::pair<QString, FileInventory::LevelFilesPtr>>>; // per usable source
    struct Level {
        const FileEntry* first = nullptr;
        const LevelKeys* keys = nullptr;
        qint32 source = 0;             // place in the sources
        std::shared_ptr<const std::vector<qint32>> collected; // the offsets of the records a collection holds, ascending
        std::shared_ptr<const std::vector<qint32>> startIds; // per distinct beginning of the level: its id
        bool loose(qint32 offset) const {
            return !collected || !std::binary_search(collected->cbegin(), collected->cend(), offset);
        }
        qint32 startOf(qint32 offset) const {
            const qint32 start = keys->startOf[size_t(offset)];
            return start < 0 ? -1 : (*startIds)[size_t(start)];
        }
    };
    using Chunks = std::vector<std::unordered_map<const LevelFiles*, Level>>; // per usable source
    struct Member {
        LibraryReferenceList::Item item;
        qint32 start; // -1 without a beginning
    };

    LooseOrder(Levels levels, Chunks chunks, QList<FileInventory> snapshots)
        : m_levels(std::move(levels)), m_chunks(std::move(chunks)), m_snapshots(std::move(snapshots)) {
        for (size_t s = 0; s < m_levels.size(); ++s) {
            for (const auto& [path, files] : m_levels[s]) {
                m_nodes[path].runs.emplace_back(int(s), files);
                for (QString child = path; !child.isEmpty();) {
                    const QString parent = FileSystem::parentPath(child);
                    Node& above = m_nodes[parent];
                    if (above.childPaths.contains(child))
                        break;
                    above.childPaths.insert(child);
                    child = parent;
                }
            }
        }
        for (Node& node : m_nodes) {
            for (const QString& child : std::as_const(node.childPaths))
                node.children.emplace_back(TextRules::nfc(child) + QLatin1Char('/'), child);
            node.childPaths.clear();
            std::sort(node.children.begin(), node.children.end(), [](const auto& a, const auto& b) {
                return TextRules::compareScalarKeys(a.first, b.first) < 0;
            });
            for (size_t c = 1; c < node.children.size(); ++c) {
                if (TextRules::compareScalarKeys(node.children[c - 1].first, node.children[c].first) == 0)
                    m_distinct = false;
            }
        }
    }
    LooseOrder(const LooseOrder&) = delete;
    LooseOrder& operator=(const LooseOrder&) = delete;

    const Chunks& chunks() const { return m_chunks; }

    // Calls `visit` with the members in order until it returns false; when `wants` is given, only with those whose
    // beginning (-1 for none) it wants.
    void walk(const std::function<bool(const Member&)>& visit, const std::function<bool(qint32)>& wants = {}) const {
        if (!m_distinct) {
            for (const Member& member : all()) {
                if ((!wants || wants(member.start)) && !visit(member))
                    return;
            }
        } else if (!m_nodes.isEmpty()) {
            place(QString(), visit, wants);
        }
    }
    // Every member in order.
    const std::vector<Member>& all() const {
        std::call_once(m_made, [this] {
            if (m_distinct) {
                walk([this](const Member& member) {
                    m_all.push_back(member);
                    return true;
                });
                return;
            }
            // The records in the file order, sorted by path.
            std::vector<std::pair<const QString*, Member>> keyed;
            for (size_t s = 0; s < m_chunks.size(); ++s) {
                const FileInventory::Entries entries = m_snapshots.at(qsizetype(s)).entries();
                for (auto it = entries.begin(), end = entries.end(); it != end; ++it) {
                    const Level& level = m_chunks[s].at(it.ref().files);
                    const qint32 offset = qint32(it.ref().entry - level.first);
                    if (level.loose(offset))
                        keyed.emplace_back(&level.keys->plainKeys[size_t(offset)], member(level, offset));
                }
            }
            stableSort(keyed, [](const auto& a, const auto& b) { return TextRules::compareScalarKeys(*a.first, *b.first) < 0; });
            m_all.reserve(keyed.size());
            for (const auto& [key, one] : keyed)
                m_all.push_back(one);
        });
        return m_all;
    }

private:
    struct Node {
        std::vector<std::pair<int, FileInventory::LevelFilesPtr>> runs; // per source holding records here, in order
        QSet<QString> childPaths;                                       // while the tree is made
        std::vector<std::pair<QString, QString>> children; // the sub-folders holding records below: (the path in NFC and "/", path), in order
    };

    static Member member(const Level& level, qint32 offset) {
        return Member{LibraryReferenceList::Item{level.first + offset, level.source}, level.startOf(offset)};
    }

    // The members at and below `path`; false when `visit` asked to stop.
    bool place(const QString& path, const std::function<bool(const Member&)>& visit,
               const std::function<bool(qint32)>& wants) const {
        const Node& node = *m_nodes.constFind(path);
        std::vector<const Level*> runs;
        for (const auto& [s, level] : node.runs)
            runs.push_back(&m_chunks[size_t(s)].at(level.get()));
        // The level's records of every source in one order: a single source's kept order, or the merge of
        // several (made in the build's per-level step as a rule).
        std::shared_ptr<const MergedLevel> merged;
        if (runs.size() > 1) {
            std::vector<FileInventory::LevelFilesPtr> level;
            for (const auto& [s, files] : node.runs)
                level.push_back(files);
            merged = mergedLevel(level);
        }
        const size_t count = merged ? merged->order.size() : (runs.empty() ? 0 : runs.front()->keys->sorted.size());
        const auto placedAt = [&](size_t f) -> std::pair<const Level*, qint32> {
            if (merged)
                return {runs[size_t(merged->order[f].first)], merged->order[f].second};
            return {runs.front(), runs.front()->keys->sorted[f]};
        };
        const auto visitUpTo = [&](size_t& f, size_t end) {
            for (; f < end; ++f) {
                const auto [level, offset] = placedAt(f);
                const qint32 start = level->startOf(offset);
                if (wants && !wants(start))
                    continue;
                if (level->loose(offset) && !visit(Member{LibraryReferenceList::Item{level->first + offset, level->source}, start}))
                    return false;
            }
            return true;
        };
        size_t f = 0;
        for (const auto& [key, child] : node.children) {
            // The records before the sub-folder: the order is by key, so the first one at or after it is found
            // by halving.
            size_t low = f, high = count;
            while (low < high) {
                const size_t middle = low + (high - low) / 2;
                const auto [level, offset] = placedAt(middle);
                if (TextRules::compareScalarKeys(level->keys->plainKeys[size_t(offset)], key) < 0)
                    low = middle + 1;
                else
                    high = middle;
            }
            if (!visitUpTo(f, low) || !place(child, visit, wants))
                return false;
        }
        return visitUpTo(f, count);
    }

    Levels m_levels;
    Chunks m_chunks;
    QList<FileInventory> m_snapshots; // per usable source
    QHash<QString, Node> m_nodes;
    bool m_distinct = true;
    mutable std::once_flag m_made;
    mutable std::vector<Member> m_all;
};

// Members of the named folder collections of a source whose records are not in the catalogue (it has an
// error): found in its snapshot in snapshot order.
void collectFolderMembers(const InventorySource& source, qint32 sourcePlace, const QHash<QString, Membership>& members,
                          std::vector<std::vector<LibraryReferenceList::Item>>& groups, const CancellationToken& token) {
    if (!source.snapshot || members.isEmpty()) {
        return;
    }
    qsizetype place = 0;
    for (const FileEntry& entry : source.snapshot->entries()) {
        if ((++place & 0xFFF) == 0) {
            token.throwIfCancelled();
        }
        const auto found = members.constFind(entry.relativePath);
        if (found != members.constEnd()) {
            for (qsizetype group : found->folderGroups) {
                groups[size_t(group)].push_back(LibraryReferenceList::Item{&entry, sourcePlace});
            }
        }
    }
}

} // namespace

LibraryFiles::LibraryFiles(const QList<InventorySource>& sources) {
    for (const InventorySource& source : sources) {
        if (source.snapshot) {
            m_parts.append(Part{source.id, *source.snapshot});
            m_size += source.snapshot->entries().size();
        }
    }
}

const FileEntry* LibraryFiles::find(const LibraryReference& reference) const {
    for (const Part& part : m_parts) {
        if (part.source != reference.source) {
            continue;
        }
        const FileInventory::LevelFilesPtr level = part.snapshot.filesIn(FileSystem::parentPath(reference.path));
        if (!level) {
            return nullptr;
        }
        const LevelIndex& index = indexOf(*level);
        const auto found = index.offsets.constFind(reference.path);
        return found != index.offsets.constEnd() ? &level->entries().at(*found) : nullptr;
    }
    return nullptr;
}

FileEntry LibraryFiles::value(const LibraryReference& reference) const {
    const FileEntry* found = find(reference);
    return found ? *found : FileEntry{};
}

// One level of one source as the last build met it.
struct MetLevel {
    const LevelFiles* files;
    qint32 source; // place in the sources
    friend bool operator==(const MetLevel&, const MetLevel&) = default;
};
size_t qHash(const MetLevel& level, size_t seed = 0) noexcept {
    return qHashMulti(seed, level.files, level.source);
}
// For the node-stable maps. Not noexcept, so that the maps keep each key's hash beside it.
struct MetLevelHash {
    size_t operator()(const MetLevel& level) const { return qHash(level); }
};
struct KeyHash {
    size_t operator()(const QString& key) const { return qHash(key); }
};

// The first eight units of a family's key in key order and its length, kept beside its group: keys are told
// apart by these, without reading the texts, and compared whole only where both are longer and these agree.
struct KeyHead {
    static constexpr qsizetype kUnits = 8;
    quint64 first = 0;
    quint64 second = 0;
    qsizetype size = 0;
    KeyHead() = default;
    explicit KeyHead(QStringView key)
        : first(TextRules::scalarKeyHead(key)), second(TextRules::scalarKeyHead(key, 4)), size(key.size()) {}
    // Whether the units and lengths alone tell whether the keys are equal, and their order.
    bool whole() const { return size <= kUnits; }
    friend bool operator==(const KeyHead&, const KeyHead&) = default;
};

// Key order of two keys with their heads.
int compareKeys(const KeyHead& headA, const QString& a, const KeyHead& headB, const QString& b) {
    if (headA.first != headB.first || headA.second != headB.second)
        return std::tie(headA.first, headA.second) < std::tie(headB.first, headB.second) ? -1 : 1;
    if (headA.whole() && headB.whole()) // the shorter is a beginning of the other
        return headA.size < headB.size ? -1 : (headA.size > headB.size ? 1 : 0);
    return TextRules::compareScalarKeys(a, b);
}

// Whether two keys with their heads are equal.
bool equalKeys(const KeyHead& headA, const QString& a, const KeyHead& headB, const QString& b) {
    return headA == headB && (headA.whole() || a == b);
}

struct LibraryCatalog::Memory::State {
    std::vector<std::pair<QUuid, bool>> sources; // in order, and whether usable
    QHash<MetLevel, FileInventory::LevelFilesPtr> levels; // keeps the levels' records and what they give alive
    struct Family;
    // One level as the version families hold it: its records, and per family of its documents (in the order of
    // its keys' `familyGroups`) that family's entry, so that a level that goes finds its families without lookups.
    struct FamilyLevel {
        MetLevel level;
        FileInventory::LevelFilesPtr files;
        std::vector<Family*> families;
    };
    // Per version family: the levels holding its documents, with their offsets there.
    struct Part {
        const FamilyLevel* in;
        const std::vector<qint32>* offsets;
    };
    struct Family {
        std::vector<Part> parts;
        size_t count = 0;     // the parts' documents
        bool grouped = false; // whether the suggestions hold it
        bool touched = false; // while a build combines it again
        size_t come = 0;      // while touched: how many of the last parts came with this build
        // While grouped: the group's members in order, shared with its list, and their modification times.
        std::shared_ptr<const std::vector<LibraryReferenceList::Item>> members;
        std::vector<double> times;
    };
    // Both node-stable: the levels' entries point at their families and the parts at their levels.
    std::unordered_map<QString, Family, KeyHash> families;
    std::unordered_map<MetLevel, FamilyLevel, MetLevelHash> familyLevels;
    // The last catalogue's suggestions, shared with it: first the `familyCount` families of two or more, by key,
    // and beside them their keys' heads.
    QList<LibraryGroup> review;
    qsizetype familyCount = 0;
    std::vector<KeyHead> familyHeads;
    // Per block of the snapshots' orders: how many records of each level it holds, in the order of its tag.
    using BlockLevels = std::vector<std::pair<const LevelFiles*, qint32>>;
    QHash<const FileInventory::Entries::Block*, std::pair<FileInventory::Order::BlockPtr, std::shared_ptr<const BlockLevels>>> blockLevels;
    std::vector<std::optional<QMap<QString, QSet<QString>>>> collections; // per source, as last met
    std::vector<std::pair<QUuid, QSet<LibraryReference>>> handMadeSets;   // the hand-made collections in order
    // Per source and level path: the paths there that collections hold.
    std::vector<QHash<QString, std::vector<std::pair<QString, Membership>>>> members;
    // Per level met: its records those paths name, per named folder collection and all of them.
    struct LevelMembers {
        std::vector<std::pair<qsizetype, std::shared_ptr<const std::vector<qint32>>>> groups; // (group, offsets)
        std::shared_ptr<const std::vector<qint32>> collected; // ascending
        std::vector<std::pair<qint32, qint32>> collectedStarts; // (a beginning of the level, how many of them)
    };
    QHash<MetLevel, std::shared_ptr<const LevelMembers>> found;
    // Per hand-made collection taking name suggestions: its members as last met, each with the level and offset
    // of its record (no level when it had none).
    struct Located {
        qint32 source; // place in the sources
        const LevelFiles* files;
        qint32 offset;
        friend bool operator==(const Located&, const Located&) = default;
    };
    // Shared from build to build while no member's record moves.
    struct NamedMembers {
        std::vector<std::pair<LibraryReference, Located>> located;
        std::unordered_map<const LevelFiles*, std::vector<qint32>> offsets; // per level: its members' records
    };
    QHash<QUuid, std::pair<QSet<LibraryReference>, std::shared_ptr<const NamedMembers>>> located;
    std::vector<std::pair<LibraryRule, QString>> ruleTexts; // the rules resolved in the walk, each with its text
    // The name beginnings met, each told apart by an id once, and per level its distinct beginnings' ids.
    QHash<QString, qint32> startIdOf;
    QStringList startTexts;
    QHash<const LevelFiles*, std::shared_ptr<const std::vector<qint32>>> startIds;
    // Per hand-made collection: its members as last met, their order and the group's detail.
    struct HandMade {
        QSet<LibraryReference> members;
        LibraryReferenceList refs;
        QString detail;
    };
    QHash<QUuid, HandMade> handMade;
};

LibraryCatalog::Memory::Memory() = default;
LibraryCatalog::Memory::~Memory() = default;

std::unique_ptr<LibraryCatalog::Memory::State> LibraryCatalog::Memory::take() {
    const QMutexLocker locker(&m_lock);
    if (m_letGo.valid())
        m_letGo.get();
    return std::move(m_state);
}

void LibraryCatalog::Memory::keep(std::unique_ptr<State> state, std::future<void> letGo) {
    const QMutexLocker locker(&m_lock);
    m_state = std::move(state);
    if (m_letGo.valid())
        m_letGo.get();
    m_letGo = std::move(letGo);
}

const QStringList& LibraryCatalog::presetPhrases() {
    static const QStringList phrases{QStringLiteral("近一周"), QStringLiteral("本月表格"), QStringLiteral("大文件"),
                                     QStringLiteral("安装包"), QStringLiteral("一年前")};
    return phrases;
}

LibraryCatalog LibraryCatalog::build(const QList<InventorySource>& sources, const QHash<QUuid, QString>& errors,
                                     const QList<LibraryAlbum>& albums, const CancellationToken& token,
                                     const std::function<Date()>& now,
                                     const std::function<void(const LibraryCatalog&)>& groupsReady, Memory* memory) {
    LibraryCatalog catalog;
    std::unique_ptr<Memory::State> kept = memory ? memory->take() : nullptr;
    auto next = std::make_unique<Memory::State>();

    QList<InventorySource> usable;
    QList<qsizetype> placeInSources; // of each usable source
    for (qsizetype s = 0; s < sources.size(); ++s) {
        if (!errors.contains(sources.at(s).id)) {
            usable << sources.at(s);
            placeInSources << s;
        }
    }
    catalog.files = LibraryFiles(usable);
    // Every list of records names its members through the sources, in order.
    const auto origin = std::make_shared<LibraryReferenceList::Origin>();
    for (const InventorySource& source : sources) {
        origin->sources.push_back(source.id);
        origin->snapshots << source.snapshot.value_or(FileInventory());
    }
    using Item = LibraryReferenceList::Item;
    const auto takesSuggestions = [](const LibraryAlbum& album) {
        return !album.rule && TextRules::graphemeCount(album.name) >= 2;
    };
    const bool nameSuggestions = std::any_of(albums.cbegin(), albums.cend(), takesSuggestions);

    // The rule resolutions, in the order the catalogue asks for them: smart collections, then the presets.
    std::vector<Resolution> resolutions;
    for (const LibraryAlbum& album : albums) {
        if (album.rule)
            resolutions.emplace_back(*album.rule, now());
    }
    for (const QString& phrase : presetPhrases())
        resolutions.emplace_back(LibraryRule::parse(phrase), now());
    // Files of two sources are the same file when their urls are: possible only when one source's root holds
    // the other's. Such sources, or records whose urls do not end with their paths, go the general way.
    QStringList roots;
    bool rootsKnown = true;
    std::vector<std::vector<std::pair<QString, FileInventory::LevelFilesPtr>>> levels(size_t(usable.size()));
    std::vector<std::vector<FileInventory::LevelFilesPtr>> paths; // per level path: its levels, in the sources' order
    QHash<QString, size_t> pathPlace;
    size_t chunkCount = 0;
    for (qsizetype s = 0; s < usable.size(); ++s) {
        if (usable.at(s).snapshot) {
            usable.at(s).snapshot->forEachLevel([&](const QString& path, const FileInventory::LevelFilesPtr& files) {
                levels[size_t(s)].emplace_back(path, files);
                const auto place = pathPlace.constFind(path);
                if (place == pathPlace.constEnd()) {
                    pathPlace.insert(path, paths.size());
                    paths.push_back({files});
                } else {
                    paths[*place].push_back(files);
                }
                ++chunkCount;
            });
        }
    }
    bool anyInWalk = false;
    for (Resolution& resolution : resolutions) {
        resolution.inWalk = TextRules::splitTerms(resolution.rule.query).isEmpty();
        anyInWalk = anyInWalk || resolution.inWalk;
    }

    // Whether any collection names files, whose levels are then looked up by path.
    const bool anyMembers =
        std::any_of(sources.cbegin(), sources.cend(),
                    [](const InventorySource& source) { return source.collections && !source.collections->isEmpty(); }) ||
        std::any_of(albums.cbegin(), albums.cend(), [](const LibraryAlbum& album) { return !album.rule && !album.members.isEmpty(); });

    // What every level's records give, made on a few threads for the levels no earlier build read, level path
    // by level path, a level's keys apart from the rest (they take longest); then one path's levels of several
    // sources are merged into the plain order. The paths whose levels the last build met have it already.
    const auto met = [&](const FileInventory::LevelFilesPtr& files) {
        for (qint32 place = 0; kept && place < qint32(kept->sources.size()); ++place) {
            if (kept->levels.contains(MetLevel{files.get(), place}))
                return true;
        }
        return false;
    };
    if (kept) {
        std::erase_if(paths, [&](const std::vector<FileInventory::LevelFilesPtr>& path) {
            return std::all_of(path.cbegin(), path.cend(), met);
        });
    }
    std::atomic<bool> cancelled{false};
    forEachOnThreads(2 * paths.size(), chunkCount / 8 + 1, [&](size_t task) {
        if (cancelled || token.isCancelled()) {
            cancelled = true;
            return;
        }
        for (const FileInventory::LevelFilesPtr& files : paths[task / 2]) {
            if (task % 2 == 0) {
                if (met(files)) {
                    keysOf(*files);
                    continue;
                }
                // Made outside the level's lock, which the rest takes meanwhile.
                LevelKeys made = keysOf(files->entries());
                files->derived<LevelKeys>([&made](const QList<FileEntry>&) { return std::move(made); });
                continue;
            }
            if (anyMembers)
                indexOf(*files);
            if (anyInWalk)
                Filters::rowsOf(*files);
            if (nameSuggestions)
                namesOf(*files);
        }
    });
    token.throwIfCancelled();
    forEachOnThreads(paths.size(), chunkCount / 16 + 1, [&](size_t p) {
        if (paths[p].size() > 1 && !cancelled && !token.isCancelled())
            mergedLevel(paths[p]);
    });
    token.throwIfCancelled();

    for (qsizetype s = 0; s < usable.size(); ++s) {
        QString sourceRoot;
        bool first = true;
        for (const auto& [path, files] : levels[size_t(s)]) {
            const LevelKeys& keys = keysOf(*files);
            if (!keys.rooted || (!first && keys.root != sourceRoot))
                rootsKnown = false;
            sourceRoot = keys.root;
            first = false;
        }
        if (!first)
            roots << sourceRoot;
    }
    for (qsizetype a = 0; rootsKnown && a < roots.size(); ++a) {
        for (qsizetype b = 0; b < roots.size(); ++b) {
            if (a != b && roots.at(a).startsWith(roots.at(b)))
                rootsKnown = false;
        }
    }
    // A level's hits are kept per rule; a rule with a modification window keeps them while the clock passes none
    // of the level's dates. A rule's text is kept from build to build.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QString zoneId = QString::fromUtf8(zone.id());
    for (Resolution& resolution : resolutions) {
        resolution.inWalk = resolution.inWalk && rootsKnown;
        if (!resolution.inWalk)
            continue;
        resolution.test.emplace(resolution.rule.filters, resolution.now, zone);
        const auto known = kept ? std::find_if(kept->ruleTexts.cbegin(), kept->ruleTexts.cend(),
                                               [&](const auto& text) { return text.first == resolution.rule; })
                                : decltype(kept->ruleTexts)::const_iterator();
        const QString text = kept && known != kept->ruleTexts.cend()
                                 ? known->second
                                 : QString::fromUtf8(QJsonDocument(toJson(resolution.rule)).toJson(QJsonDocument::Compact));
        next->ruleTexts.emplace_back(resolution.rule, text);
        resolution.edges = resolution.test->edges();
        resolution.key =
            resolution.rule.filters.modified == Filters::Modified::any ? text : text + QLatin1Char('@') + zoneId;
        resolution.keyHash = qHash(resolution.key);
    }

    // Named folder collections of every source, errors included: the groups now, their members below.
    std::vector<QList<qsizetype>> folderGroupsOf(size_t(sources.size())); // per source, in its names' order
    for (qsizetype s = 0; s < sources.size(); ++s) {
        const InventorySource& source = sources.at(s);
        next->sources.emplace_back(source.id, !errors.contains(source.id));
        next->collections.push_back(source.collections);
        if (!source.collections)
            continue;
        QStringList names = source.collections->keys();
        std::stable_sort(names.begin(), names.end(), plainLess);
        const auto error = errors.constFind(source.id);
        for (const QString& name : names) {
            LibraryGroup group;
            group.id = Json::uuidText(source.id) + name;
            group.title = name;
            group.detail = error != errors.constEnd() ? *error : source.directory;
            group.folder = source.id;
            group.unavailable = error != errors.constEnd();
            folderGroupsOf[size_t(s)] << catalog.groups.size();
            catalog.groups << group;
        }
    }
    for (const LibraryAlbum& album : albums) {
        if (!album.rule)
            next->handMadeSets.emplace_back(album.id, album.members);
    }
    // Which paths of a source the collections hold.
    const auto membershipsOf = [&](qsizetype s) {
        QHash<QString, Membership> memberships;
        const InventorySource& source = sources.at(s);
        if (source.collections) {
            qsizetype g = 0;
            QStringList names = source.collections->keys();
            std::stable_sort(names.begin(), names.end(), plainLess);
            for (const QString& name : names) {
                for (const QString& path : source.collections->value(name))
                    memberships[path].folderGroups << folderGroupsOf[size_t(s)].at(g);
                ++g;
            }
        }
        for (const LibraryAlbum& album : albums) {
            if (album.rule)
                continue;
            for (const LibraryReference& member : album.members) {
                if (member.source == source.id)
                    memberships[member.path].handMade = true;
            }
        }
        return memberships;
    };
    // The same collections as the last build's (the very same objects) keep its memberships. Sets share
    // their items exactly when they are one object.
    const auto sameSet = [](const QSet<LibraryReference>& a, const QSet<LibraryReference>& b) {
        return a.size() == b.size() && (a.isEmpty() || &*a.cbegin() == &*b.cbegin());
    };
    bool membersKept = kept && kept->sources == next->sources && kept->handMadeSets.size() == next->handMadeSets.size();
    for (size_t s = 0; membersKept && s < next->collections.size(); ++s) {
        const auto& was = kept->collections[s];
        const auto& is = next->collections[s];
        membersKept = was.has_value() == is.has_value() && (!is || was->isSharedWith(*is));
    }
    for (size_t a = 0; membersKept && a < next->handMadeSets.size(); ++a) {
        membersKept = kept->handMadeSets[a].first == next->handMadeSets[a].first &&
                      sameSet(kept->handMadeSets[a].second, next->handMadeSets[a].second);
    }
    if (membersKept) {
        next->members = std::move(kept->members);
    } else {
        next->members.resize(size_t(sources.size()));
        forEachOnThreads(size_t(sources.size()), size_t(sources.size()), [&](size_t s) {
            const QHash<QString, Membership> memberships = membershipsOf(qsizetype(s));
            for (auto it = memberships.cbegin(); it != memberships.cend(); ++it)
                next->members[s][FileSystem::parentPath(it.key())].emplace_back(it.key(), *it);
        });
    }
    std::vector<std::vector<Item>> folderItems(size_t(catalog.groups.size()));
    for (qsizetype s = 0; s < sources.size(); ++s) {
        if (errors.contains(sources.at(s).id) && sources.at(s).collections)
            collectFolderMembers(sources.at(s), qint32(s), membershipsOf(s), folderItems, token);
    }

    // What the build needs of each level, and where its records stand in the file order: the order's blocks
    // are read as counts of each level's records, from their tags, never record by record.
    std::vector<std::unordered_map<const LevelFiles*, Chunk>> chunksOf(size_t(usable.size()));
    const auto levelsIn = [](const FileInventory::OrderTag& tag) {
        auto counts = std::make_shared<Memory::State::BlockLevels>();
        for (const FileInventory::OrderTag::Run& run : tag.runs) {
            if (counts->empty() || counts->back().first != run.files)
                counts->emplace_back(run.files, 0);
            counts->back().second += qint32(run.length);
        }
        return counts;
    };
    qint64 fileOrder = 0;
    for (qsizetype s = 0; s < usable.size(); ++s) {
        const InventorySource& source = usable.at(s);
        if (!source.snapshot)
            continue;
        auto& known = chunksOf[size_t(s)];
        for (const auto& [path, files] : levels[size_t(s)]) {
            Chunk chunk;
            chunk.files = files.get();
            chunk.first = files->entries().constData();
            chunk.source = qint32(placeInSources.at(s));
            chunk.keys = &keysOf(*files);
            if (anyInWalk) {
                chunk.rows = &Filters::rowsOf(*files);
                for (size_t r = 0; r < resolutions.size(); ++r) {
                    if (resolutions[r].inWalk && resolutions[r].levelPasses(source.id, *chunk.rows))
                        chunk.rules.push_back(int(r));
                }
            }
            if (nameSuggestions)
                chunk.names = &namesOf(*files);
            known.emplace(files.get(), std::move(chunk));
        }
        const auto entries = std::make_shared<const FileInventory::Entries>(source.snapshot->entries());
        for (auto& [files, chunk] : known) {
            chunk.places->order = entries;
            chunk.places->files = files;
        }
        std::unordered_map<const LevelFiles*, std::pair<Places*, qint32>> placed; // per level: its places, records met
        for (auto& [files, chunk] : known)
            placed.emplace(files, std::pair(chunk.places.get(), 0));
        for (qsizetype b = 0; b < entries->blockCount(); ++b) {
            // A block of the order the last build read is not read again.
            const FileInventory::Entries::Block* block = entries->blockPtr(b).get();
            const auto seen = kept ? kept->blockLevels.constFind(block) : decltype(kept->blockLevels)::const_iterator();
            const std::shared_ptr<const Memory::State::BlockLevels> counts =
                kept && seen != kept->blockLevels.constEnd() ? seen->second : levelsIn(entries->blockTag(b));
            next->blockLevels.insert(block, {entries->blockPtr(b), counts});
            for (const auto& [files, count] : *counts) {
                auto& [places, met] = placed.at(files);
                places->spans.push_back(Places::Span{met, qint32(b), fileOrder});
                met += count;
            }
            fileOrder += qint64(block->size());
        }
        token.throwIfCancelled();
    }

    // The add-to-collection suggestions' search needs only the levels' names and places: it runs beside the
    // steps below, each collection's folded name searched for in every level's folded names, collections on
    // several threads. Per collection it gives its members' records as found and its suggestion's members.
    struct NameFinds {
        std::vector<std::shared_ptr<const Memory::State::NamedMembers>> located;
        std::vector<std::optional<LibraryReferenceList>> found;
    };
    std::vector<int> usableAt(size_t(sources.size()), -1); // per source: its place among the usable ones
    for (qsizetype s = 0; s < usable.size(); ++s)
        usableAt[size_t(placeInSources.at(s))] = int(s);
    std::future<NameFinds> nameFinds = std::async(std::launch::async, [&]() -> NameFinds {
        std::vector<const Chunk*> walked;
        for (size_t s = 0; s < chunksOf.size(); ++s) {
            for (const auto& [files, chunk] : chunksOf[s]) {
                walked.push_back(&chunk);
            }
        }
        // Where a member's record is: the level that holds it and its offset there.
        using Located = Memory::State::Located;
        const auto locate = [&](const LibraryReference& reference) {
            for (qsizetype s = 0; s < usable.size(); ++s) {
                if (usable.at(s).id != reference.source || !usable.at(s).snapshot)
                    continue;
                const FileInventory::LevelFilesPtr level = usable.at(s).snapshot->filesIn(FileSystem::parentPath(reference.path));
                if (!level)
                    break;
                const LevelIndex& index = indexOf(*level);
                const auto at = index.offsets.constFind(reference.path);
                if (at == index.offsets.constEnd())
                    break;
                return Located{qint32(placeInSources.at(s)), level.get(), qint32(*at)};
            }
            return Located{-1, nullptr, 0};
        };
        std::vector<std::shared_ptr<const Memory::State::NamedMembers>> located(size_t(albums.size()));
        std::vector<std::optional<LibraryReferenceList>> found(size_t(albums.size()));
        if (!nameSuggestions)
            return NameFinds{std::move(located), std::move(found)};
        forEachOnThreads(size_t(albums.size()), size_t(albums.size()), [&](size_t a) {
            const LibraryAlbum& album = albums.at(qsizetype(a));
            if (!takesSuggestions(album) || cancelled)
                return;
            const QString needle = TextRules::fold(album.name);
            if (needle.isEmpty() || needle.contains(QChar(u'\0')))
                return;
            // The members' records, as the last build found them where their levels stayed.
            const auto known = kept ? kept->located.constFind(album.id) : decltype(kept->located)::const_iterator();
            std::vector<std::pair<size_t, Located>> moved; // (member, where its record is now)
            if (kept && known != kept->located.constEnd() && sameSet(known->first, album.members)) {
                const auto& was = known->second->located;
                for (size_t m = 0; m < was.size(); ++m) {
                    const auto& [reference, where] = was[m];
                    if (!where.files || usableAt[size_t(where.source)] < 0 ||
                        !chunksOf[size_t(usableAt[size_t(where.source)])].count(where.files)) {
                        const Located now = locate(reference);
                        if (!(now == where))
                            moved.emplace_back(m, now);
                    }
                }
                if (moved.empty())
                    located[a] = known->second;
            }
            if (!located[a]) {
                auto made = std::make_shared<Memory::State::NamedMembers>();
                if (kept && known != kept->located.constEnd() && sameSet(known->first, album.members)) {
                    made->located = known->second->located;
                    for (const auto& [m, now] : moved)
                        made->located[m].second = now;
                } else {
                    for (const LibraryReference& member : album.members)
                        made->located.emplace_back(member, locate(member));
                }
                for (const auto& [reference, where] : made->located) {
                    if (where.files)
                        made->offsets[where.files].push_back(where.offset);
                }
                located[a] = std::move(made);
            }
            const auto& members = located[a]->offsets;
            std::vector<PlacedRun> runs;
            for (size_t c = 0; c < walked.size(); ++c) {
                if (token.isCancelled()) {
                    cancelled = true;
                    return;
                }
                const Chunk& chunk = *walked[c];
                std::shared_ptr<const std::vector<qint32>> hits = chunk.names->holding(needle);
                if (hits->empty())
                    continue;
                std::vector<qint32> without;
                const auto in = members.find(chunk.files);
                if (in != members.end()) {
                    for (qint32 offset : in->second) {
                        if (std::binary_search(hits->cbegin(), hits->cend(), offset))
                            without.push_back(offset);
                    }
                    std::sort(without.begin(), without.end());
                }
                if (without.size() < hits->size())
                    runs.push_back(PlacedRun{chunk.places, chunk.first, chunk.source, std::move(hits), std::move(without)});
            }
            if (!runs.empty())
                found[a] = inFileOrder(origin, std::move(runs));
        });
        return NameFinds{std::move(located), std::move(found)};
    });

    // Each level's records that pass a rule, found once per level, rule and moment.
    std::vector<std::pair<Chunk*, size_t>> tests; // (chunk, entry of its rules), for those not found yet
    for (auto& known : chunksOf) {
        for (auto& [files, chunk] : known) {
            chunk.hits.resize(chunk.rules.size());
            if (chunk.rules.empty())
                continue;
            const LevelHits& hits = hitsOf(*chunk.files);
            for (size_t k = 0; k < chunk.rules.size(); ++k) {
                const Resolution& resolution = resolutions[size_t(chunk.rules[k])];
                chunk.hits[k] = hits.known(resolution.key, resolution.keyHash, resolution.edges);
                if (!chunk.hits[k])
                    tests.emplace_back(&chunk, k);
            }
        }
    }
    forEachOnThreads(tests.size(), tests.size() / 64 + 1, [&](size_t t) {
        if (cancelled || token.isCancelled()) {
            cancelled = true;
            return;
        }
        const auto [chunkAt, k] = tests[t];
        Chunk& chunk = *chunkAt;
        const Resolution& resolution = resolutions[size_t(chunk.rules[k])];
        chunk.hits[k] =
            hitsOf(*chunk.files).of(resolution.key, resolution.keyHash, resolution.edges, *chunk.rows, [&] {
                RuleHits made;
                const QList<FileEntry>& records = chunk.files->entries();
                for (qsizetype i = 0; i < records.size(); ++i) {
                    const Filters::Row& row = chunk.rows->rows[size_t(i)];
                    if (resolution.passes(records.at(i), row)) {
                        const Resolution::Rank rank = resolution.rankOf(row);
                        made.hits.push_back(RuleHits::Hit{rank.keyless, rank.key, qint32(i)});
                    }
                }
                if (resolution.rule.filters.sort != Filters::Sort::path)
                    std::sort(made.hits.begin(), made.hits.end());
                return made;
            });
    });
    token.throwIfCancelled();

    // Each rule's members: every level's hits in the rule's order. The first few are found now; the whole list
    // is put in order when it is first read.
    struct Lane {
        const FileEntry* first;
        qint32 source;
        std::shared_ptr<const RuleHits> hits;
        std::shared_ptr<const Places> places;
    };
    struct Ranked {
        bool keyless;
        quint64 key;
        qint64 place; // in the file order, which breaks ties
        Item item;
        bool operator<(const Ranked& other) const {
            return std::tie(keyless, key, place) < std::tie(other.keyless, other.key, other.place);
        }
    };
    const auto ranked = [](const Lane& lane, const RuleHits::Hit& hit) {
        return Ranked{hit.keyless, hit.key, lane.places->of(hit.offset), Item{lane.first + hit.offset, lane.source}};
    };
    for (size_t r = 0; r < resolutions.size(); ++r) {
        Resolution& resolution = resolutions[r];
        if (!resolution.inWalk)
            continue;
        auto lanes = std::make_shared<std::vector<Lane>>();
        qsizetype count = 0;
        struct Candidate {
            bool keyless;
            quint64 key;
            size_t lane;
            qint32 offset;
        };
        std::vector<Candidate> first;
        for (qsizetype s = 0; s < usable.size(); ++s) {
            for (const auto& [files, chunk] : chunksOf[size_t(s)]) {
                const auto taken = std::find(chunk.rules.cbegin(), chunk.rules.cend(), int(r));
                if (taken == chunk.rules.cend())
                    continue;
                const std::shared_ptr<const RuleHits>& hits = chunk.hits[size_t(taken - chunk.rules.cbegin())];
                if (hits->hits.empty())
                    continue;
                lanes->push_back(Lane{chunk.first, qint32(placeInSources.at(s)), hits, chunk.places});
                count += qsizetype(hits->hits.size());
                for (size_t k = 0; k < std::min(kHead, hits->hits.size()); ++k) {
                    const RuleHits::Hit& hit = hits->hits[k];
                    first.push_back(Candidate{hit.keyless, hit.key, lanes->size() - 1, hit.offset});
                }
            }
        }
        // The first members: each lane's first few, by rank; the file order is asked only among equal ranks.
        std::sort(first.begin(), first.end(), [](const Candidate& a, const Candidate& b) {
            return std::tie(a.keyless, a.key, a.lane, a.offset) < std::tie(b.keyless, b.key, b.lane, b.offset);
        });
        std::vector<Item> head;
        for (size_t g = 0; g < first.size() && head.size() < kHead;) {
            size_t end = g + 1;
            while (end < first.size() && first[end].keyless == first[g].keyless && first[end].key == first[g].key)
                ++end;
            if (end == g + 1) {
                const Lane& lane = (*lanes)[first[g].lane];
                head.push_back(Item{lane.first + first[g].offset, lane.source});
                g = end;
                continue;
            }
            std::vector<PlacedRun> tied; // per lane, its candidates of this rank
            for (size_t c = g; c < end;) {
                size_t next = c + 1;
                while (next < end && first[next].lane == first[c].lane)
                    ++next;
                auto offsets = std::make_shared<std::vector<qint32>>();
                for (size_t k = c; k < next; ++k)
                    offsets->push_back(first[k].offset);
                const Lane& lane = (*lanes)[first[c].lane];
                tied.push_back(PlacedRun{lane.places, lane.first, lane.source, std::move(offsets), {}});
                c = next;
            }
            for (const Item& item : firstInFileOrder(tied, kHead - head.size()))
                head.push_back(item);
            g = end;
        }
        resolution.refs = LibraryReferenceList::later(origin, count, std::move(head), [lanes, ranked] {
            std::vector<Ranked> all;
            for (const Lane& lane : *lanes) {
                for (const RuleHits::Hit& hit : lane.hits->hits)
                    all.push_back(ranked(lane, hit));
            }
            std::sort(all.begin(), all.end());
            std::vector<Item> items;
            items.reserve(all.size());
            for (const Ranked& one : all)
                items.push_back(one.item);
            return items;
        });
    }

    // Version families: each family's levels, taken over from the last build where only some levels changed.
    for (qsizetype s = 0; s < usable.size(); ++s) {
        for (const auto& [path, files] : levels[size_t(s)])
            next->levels.insert(MetLevel{files.get(), qint32(placeInSources.at(s))}, files);
    }
    std::vector<MetLevel> gone;
    std::vector<MetLevel> come;
    bool familiesKept = kept && kept->sources == next->sources;
    if (familiesKept) {
        for (auto it = kept->levels.cbegin(); it != kept->levels.cend(); ++it) {
            if (!next->levels.contains(it.key()))
                gone.push_back(it.key());
        }
        for (auto it = next->levels.cbegin(); it != next->levels.cend(); ++it) {
            if (!kept->levels.contains(it.key()))
                come.push_back(it.key());
        }
        if (gone.size() + come.size() > size_t(next->levels.size()) / 2 + 8)
            familiesKept = false;
    }
    // The last build's suggestions, whose first `keptFamilies` are its family groups by key; read only (its
    // catalogue shares them).
    QList<LibraryGroup> keptReview;
    qsizetype keptFamilies = 0;
    std::vector<KeyHead> keptHeads;
    if (familiesKept) {
        next->families = std::move(kept->families);
        next->familyLevels = std::move(kept->familyLevels);
        keptReview = std::move(kept->review);
        keptFamilies = kept->familyCount;
        keptHeads = std::move(kept->familyHeads);
        Q_ASSERT(keptHeads.size() == size_t(keptFamilies));
    } else {
        gone.clear();
        come.clear();
        for (auto it = next->levels.cbegin(); it != next->levels.cend(); ++it)
            come.push_back(it.key());
    }
    using Family = Memory::State::Family;
    using FamilyLevel = Memory::State::FamilyLevel;
    using Part = Memory::State::Part;
    // Each level that came gets its entry.
    std::vector<FamilyLevel*> cameIn; // per level of `come`
    cameIn.reserve(come.size());
    for (const MetLevel& level : come) {
        FamilyLevel& entry = next->familyLevels[level];
        entry.level = level;
        entry.files = next->levels.value(level);
        entry.families.assign(keysOf(*level.files).familyGroups.size(), nullptr);
        cameIn.push_back(&entry);
    }
    // The touched families, by key: those of two or more, the others (null) to leave the suggestions.
    std::vector<std::pair<QString, Family*>> grouped;
    std::vector<decltype(next->families)> shared; // a first build's families, in shares until put together
    std::future<void> familiesJoined; // while a first build's families are put together for the next one
    std::future<void> discardedGone;  // while the groups that left the suggestions are let go
    if (!familiesKept) {
        // A first build groups every level's documents at once on a few threads: the levels' families are dealt
        // out by their keys' hashes, then each share is grouped on its own.
        const unsigned shares = Parallel::threadCount(come.size(), 8);
        struct Dealt {
            const std::pair<QString, std::vector<qint32>>* family;
            FamilyLevel* level;
            size_t at; // in the level's families
        };
        std::vector<std::vector<std::vector<Dealt>>> dealt(shares, std::vector<std::vector<Dealt>>(shares));
        Parallel::onThreads(shares, [&](unsigned worker) {
            for (size_t l = come.size() * worker / shares; l < come.size() * (worker + 1) / shares; ++l) {
                if (cancelled || token.isCancelled()) {
                    cancelled = true;
                    return;
                }
                const auto& families = keysOf(*come[l].files).familyGroups;
                for (size_t f = 0; f < families.size(); ++f)
                    dealt[worker][qHash(families[f].first) % shares].push_back(Dealt{&families[f], cameIn[l], f});
            }
        });
        token.throwIfCancelled();
        shared.resize(shares);
        std::vector<std::vector<std::pair<QString, Family*>>> groupedIn(shares);
        Parallel::onThreads(shares, [&](unsigned share) {
            auto& families = shared[share];
            for (const auto& from : dealt) {
                for (const Dealt& one : from[share]) {
                    Family& family = families[one.family->first];
                    family.parts.push_back(Part{one.level, &one.family->second});
                    one.level->families[one.at] = &family;
                }
            }
            for (auto& [key, family] : families) {
                for (const Part& part : family.parts)
                    family.count += part.offsets->size();
                family.grouped = family.count >= 2;
                if (family.grouped)
                    groupedIn[share].emplace_back(key, &family);
            }
        });
        token.throwIfCancelled();
        if (shares == 1) {
            next->families = std::move(shared.front());
            shared.clear();
        }
        for (auto& some : groupedIn)
            grouped.insert(grouped.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
        come.clear();
    }
    // Each touched family once, with its key as a level holds it (alive until the build ends).
    std::vector<std::pair<const QString*, Family*>> touched;
    const auto touch = [&](const QString& key, Family& family) {
        if (!family.touched) {
            family.touched = true;
            family.come = 0;
            touched.emplace_back(&key, &family);
        }
    };
    for (const MetLevel& level : gone) {
        const auto entry = next->familyLevels.find(level);
        Q_ASSERT(entry != next->familyLevels.end());
        const FamilyLevel* const went = &entry->second;
        const auto& families = keysOf(*level.files).familyGroups;
        for (size_t f = 0; f < families.size(); ++f) {
            Family& family = *went->families[f];
            touch(families[f].first, family);
            std::erase_if(family.parts, [went](const Part& part) { return part.in == went; });
            family.count -= families[f].second.size();
        }
        next->familyLevels.erase(entry);
    }
    for (size_t c = 0; c < come.size(); ++c) {
        const auto& families = keysOf(*come[c].files).familyGroups;
        for (size_t f = 0; f < families.size(); ++f) {
            Family& family = next->families[families[f].first];
            cameIn[c]->families[f] = &family;
            touch(families[f].first, family);
            family.parts.push_back(Part{cameIn[c], &families[f].second});
            family.count += families[f].second.size();
            ++family.come;
        }
    }
    // The records of the levels that went: a kept family's members among them leave it.
    std::vector<std::pair<const FileEntry*, const FileEntry*>> goneRecords;
    for (const MetLevel& level : gone)
        goneRecords.emplace_back(level.files->entries().constData(), level.files->entries().constData() + level.files->size());
    const auto wentAway = [&goneRecords](const FileEntry* entry) {
        return std::any_of(goneRecords.cbegin(), goneRecords.cend(),
                           [entry](const auto& range) { return entry >= range.first && entry < range.second; });
    };
    for (const auto& [key, family] : touched) {
        family->touched = false;
        const size_t count = family->count;
        if (count >= 2) {
            grouped.emplace_back(*key, family);
            continue;
        }
        if (family->grouped)
            grouped.emplace_back(*key, nullptr);
        if (count == 0) {
            next->families.erase(*key); // no level holds it any more
        } else {
            family->grouped = false;
            family->members.reset();
            family->times = {};
        }
    }
    // The touched families in key order, with their keys' heads.
    std::vector<std::pair<KeyHead, size_t>> byKey(grouped.size());
    for (size_t g = 0; g < grouped.size(); ++g)
        byKey[g] = {KeyHead(grouped[g].first), g};
    std::sort(byKey.begin(), byKey.end(), [&grouped](const auto& a, const auto& b) {
        return compareKeys(a.first, grouped[a.second].first, b.first, grouped[b.second].first) < 0;
    });
    std::vector<KeyHead> groupedHeads(grouped.size());
    {
        std::vector<std::pair<QString, Family*>> sorted(grouped.size());
        for (size_t g = 0; g < grouped.size(); ++g) {
            groupedHeads[g] = byKey[g].first;
            sorted[g] = std::move(grouped[byKey[g].second]);
        }
        grouped = std::move(sorted);
    }
    // The suggestions start with the family groups: the kept ones with the touched ones put in by key. Where each
    // touched family stands among the kept groups, and whether it is one of them:
    // (the touched ones are in key order too, so each is looked for after the last, first in growing steps; this
    // runs beside the making of the groups, which reads none of it)
    std::vector<std::pair<qsizetype, bool>> keptAt(grouped.size());
    const auto findKept = [&] {
        for (size_t g = 0, from = 0; g < grouped.size(); ++g) {
            const QString& key = grouped[g].first;
            const auto before = [&](qsizetype f) {
                return compareKeys(keptHeads[size_t(f)], keptReview.at(f).title, groupedHeads[g], key) < 0;
            };
            qsizetype low = qsizetype(from), high = low;
            for (qsizetype step = 1; high < keptFamilies && before(high); step *= 2) {
                low = high + 1;
                high = low + step;
            }
            high = std::min(high, keptFamilies);
            while (low < high) {
                const qsizetype middle = low + (high - low) / 2;
                if (before(middle))
                    low = middle + 1;
                else
                    high = middle;
            }
            const bool found =
                low < keptFamilies && equalKeys(keptHeads[size_t(low)], keptReview.at(low).title, groupedHeads[g], key);
            keptAt[g] = {low, found};
            from = size_t(found ? low + 1 : low);
        }
    };
    std::vector<LibraryGroup> familyGroups(grouped.size());
    forEachOnThreads(grouped.size() + 1, grouped.size() / 256 + 1, [&](size_t task) {
        if (task == 0) {
            findKept();
            return;
        }
        const size_t g = task - 1;
        Family* family = grouped[g].second;
        if (!family)
            return;
        const QString& key = grouped[g].first;
        const std::vector<Part>& parts = family->parts;
        // The group holds its own levels, not the snapshots, so that a later build can take it over as it is.
        auto held = std::make_shared<LibraryReferenceList::Origin>();
        held->sources = origin->sources;
        held->levels.reserve(parts.size());
        for (const Part& part : parts)
            held->levels.push_back(part.in->files);
        const auto modified = [](const FileEntry* entry) {
            return entry->modifiedAt ? entry->modifiedAt->seconds : -std::numeric_limits<double>::infinity();
        };
        const auto chunkOf = [&](const Part& part) -> const Chunk& {
            return chunksOf[size_t(usableAt[size_t(part.in->level.source)])].at(part.in->level.files);
        };
        // A member with its time and its place in the file order. Newest first; equal times in the file order.
        struct Placed {
            double time;
            qint64 place;
            Item item;
        };
        const auto before = [](const Placed& a, const Placed& b) {
            return a.time != b.time ? a.time > b.time : a.place < b.place;
        };
        // The members of the parts that came with this build, in order.
        const bool patch = family->grouped && family->members;
        std::vector<Placed> added;
        for (size_t p = patch ? parts.size() - family->come : 0; p < parts.size(); ++p) {
            const Chunk& chunk = chunkOf(parts[p]);
            for (qint32 offset : *parts[p].offsets) {
                const FileEntry* entry = chunk.first + offset;
                added.push_back(Placed{modified(entry), chunk.placeOf(offset), Item{entry, chunk.source}});
            }
        }
        std::sort(added.begin(), added.end(), before);
        auto members = std::make_shared<std::vector<Item>>();
        std::vector<double> times;
        members->reserve(added.size() + (patch ? family->members->size() : 0));
        times.reserve(members->capacity());
        const auto take = [&](const Item& item, double time) {
            members->push_back(item);
            times.push_back(time);
        };
        if (!patch) {
            for (const Placed& one : added)
                take(one.item, one.time);
        } else {
            // The kept members stay in their order (the levels that stayed keep their records' order); those of
            // the levels that came go in between, the file order asked only where the times are equal.
            const auto placeOfKept = [&](const Item& item, double time) {
                for (size_t p = 0; p + family->come < parts.size(); ++p) {
                    const FileEntry* first = parts[p].in->files->entries().constData();
                    if (parts[p].in->level.source == item.source && item.entry >= first &&
                        item.entry < first + parts[p].in->files->size())
                        return Placed{time, chunkOf(parts[p]).placeOf(qint32(item.entry - first)), item};
                }
                Q_UNREACHABLE();
            };
            // The kept members' times are kept beside them, so only ties read their places.
            auto next = added.cbegin();
            for (size_t k = 0; k < family->members->size(); ++k) {
                const Item& item = (*family->members)[k];
                if (wentAway(item.entry))
                    continue;
                const double time = family->times[k];
                while (next != added.cend() && next->time >= time &&
                       (next->time > time || before(*next, placeOfKept(item, time)))) {
                    take(next->item, next->time);
                    ++next;
                }
                take(item, time);
            }
            for (; next != added.cend(); ++next)
                take(next->item, next->time);
        }
        family->grouped = true;
        family->members = members;
        family->times = std::move(times);
        LibraryGroup group;
        group.id = QStringLiteral("family:") + key;
        group.title = key;
        group.detail = QStringLiteral("疑似版本 · 文件名相近，按修改时间排列");
        group.refs = LibraryReferenceList(held, members);
        familyGroups[g] = std::move(group);
    });
    if (!shared.empty() && memory) {
        // A first build's shares are put together for the next build beside the steps below, none of which
        // reads them.
        familiesJoined = std::async(std::launch::async, [&families = next->families, shared = std::move(shared)]() mutable {
            qsizetype count = 0;
            for (const auto& some : shared)
                count += some.size();
            families.reserve(size_t(count));
            for (auto& some : shared)
                families.merge(some); // moves the entries as they are: the levels point at them
        });
    }
    const qsizetype extra = albums.size() + 64; // room for the other suggestions
    // Once the last catalogue has gone its list is this build's alone: the touched families are put in in place.
    if (keptFamilies > 0 && keptReview.isDetached()) {
        catalog.review = std::move(keptReview);
        std::vector<LibraryGroup> discarded;
        patchFamilies(catalog.review, keptFamilies, keptAt, grouped, familyGroups, extra, discarded);
        // What the last catalogue's groups alone held (the members and levels of the families that changed, the
        // other suggestions' lists) is let go beside the steps below.
        discardedGone = std::async(std::launch::async, [discarded = std::move(discarded)]() mutable {
            std::vector<LibraryGroup>().swap(discarded);
        });
    } else {
        const qsizetype room = keptFamilies + qsizetype(grouped.size()) + extra;
        catalog.review.reserve(room + room / 32); // room for a later build to put a few more families in
        qsizetype taken = 0;
        for (size_t g = 0; g < grouped.size(); ++g) {
            const auto [at, found] = keptAt[g];
            for (; taken < at; ++taken)
                catalog.review.append(keptReview.at(taken));
            taken = found ? at + 1 : at;
            if (grouped[g].second)
                catalog.review.append(std::move(familyGroups[g]));
        }
        for (; taken < keptFamilies; ++taken)
            catalog.review.append(keptReview.at(taken));
    }
    if (memory) {
        next->familyHeads.reserve(keptHeads.size() + grouped.size());
        size_t taken = 0;
        for (size_t g = 0; g < grouped.size(); ++g) {
            const auto [at, found] = keptAt[g];
            next->familyHeads.insert(next->familyHeads.end(), keptHeads.begin() + qsizetype(taken), keptHeads.begin() + at);
            taken = size_t(found ? at + 1 : at);
            if (grouped[g].second)
                next->familyHeads.push_back(groupedHeads[g]);
        }
        next->familyHeads.insert(next->familyHeads.end(), keptHeads.begin() + qsizetype(taken), keptHeads.end());
    }
    const qsizetype familyCount = catalog.review.size();
    keptReview.clear();

    // The members of the named folder collections and of the hand-made ones, found by path in their levels
    // (in the levels the last build met, as it found them).
    // Per group, its members per level; the group knows its count and first members at once, its order when
    // first read past them.
    std::vector<std::vector<PlacedRun>> folderRuns(folderItems.size());
    if (anyMembers)
        next->found.reserve(qsizetype(chunkCount));
    for (qsizetype s = 0; s < usable.size(); ++s) {
        const qint32 place = qint32(placeInSources.at(s));
        const auto& byLevel = next->members[size_t(place)];
        if (byLevel.isEmpty())
            continue;
        auto& known = chunksOf[size_t(s)];
        for (const auto& [path, files] : levels[size_t(s)]) {
            const auto listed = byLevel.constFind(path);
            if (listed == byLevel.constEnd())
                continue;
            const MetLevel level{files.get(), place};
            const auto earlier = membersKept ? kept->found.constFind(level) : decltype(kept->found)::const_iterator();
            std::shared_ptr<const Memory::State::LevelMembers> members;
            if (membersKept && earlier != kept->found.constEnd()) {
                members = *earlier;
            } else {
                const LevelIndex& index = indexOf(*files);
                std::vector<std::pair<qint32, qint32>> found; // (offset, place in the level's list)
                for (qsizetype m = 0; m < qsizetype(listed->size()); ++m) {
                    const auto at = index.offsets.constFind((*listed)[size_t(m)].first);
                    if (at != index.offsets.constEnd())
                        found.emplace_back(qint32(*at), qint32(m));
                }
                std::sort(found.begin(), found.end());
                std::map<qsizetype, std::vector<qint32>> byGroup;
                auto collected = std::make_shared<std::vector<qint32>>();
                for (const auto& [offset, m] : found) {
                    for (qsizetype group : (*listed)[size_t(m)].second.folderGroups)
                        byGroup[group].push_back(offset);
                    collected->push_back(offset);
                }
                auto made = std::make_shared<Memory::State::LevelMembers>();
                for (auto& [group, offsets] : byGroup)
                    made->groups.emplace_back(group, std::make_shared<const std::vector<qint32>>(std::move(offsets)));
                std::map<qint32, qint32> starts;
                for (qint32 offset : *collected) {
                    if (const qint32 start = keysOf(*files).startOf[size_t(offset)]; start >= 0)
                        ++starts[start];
                }
                made->collectedStarts.assign(starts.cbegin(), starts.cend());
                made->collected = std::move(collected);
                members = std::move(made);
            }
            Chunk& chunk = known.at(files.get());
            for (const auto& [group, offsets] : members->groups)
                folderRuns[size_t(group)].push_back(PlacedRun{chunk.places, chunk.first, chunk.source, offsets, {}});
            chunk.collected = members->collected;
            chunk.collectedStarts = &members->collectedStarts;
            next->found.insert(level, std::move(members));
        }
    }
    for (size_t g = 0; g < folderItems.size(); ++g) {
        if (folderRuns[g].empty()) {
            catalog.groups[qsizetype(g)].refs = LibraryReferenceList(origin, std::move(folderItems[g]));
            continue;
        }
        catalog.groups[qsizetype(g)].refs = inFileOrder(origin, std::move(folderRuns[g]));
    }

    // Rules with search text, each on a thread of its own.
    const size_t searched = size_t(std::count_if(resolutions.cbegin(), resolutions.cend(),
                                                 [](const Resolution& resolution) { return !resolution.inWalk; }));
    forEachOnThreads(resolutions.size(), searched, [&](size_t r) {
        Resolution& resolution = resolutions[r];
        if (!resolution.inWalk)
            resolution.refs = resolution.rule.resolve(usable, resolution.now, token);
    });

    // Library collections.
    size_t nextResolution = 0;
    for (const LibraryAlbum& album : albums) {
        token.throwIfCancelled();
        LibraryGroup group;
        group.id = Json::uuidText(album.id);
        group.title = album.name;
        group.album = album;
        if (!album.rule) {
            // The last build's order of the same set (the very same object: another set's order of equal
            // paths may differ) is taken over.
            const auto known = kept ? kept->handMade.constFind(album.id) : decltype(kept->handMade)::const_iterator();
            if (kept && known != kept->handMade.constEnd() && sameSet(known->members, album.members)) {
                group.refs = known->refs;
                group.detail = known->detail;
            } else {
                QList<LibraryReference> members(album.members.begin(), album.members.end());
                std::stable_sort(members.begin(), members.end(), [](const LibraryReference& a, const LibraryReference& b) {
                    return TextRules::compare(a.path, b.path) < 0;
                });
                group.refs = std::move(members);
                QSet<QUuid> folders;
                for (const LibraryReference& member : album.members)
                    folders.insert(member.source);
                group.detail = QStringLiteral("跨目录 · %1 个目录").arg(folders.size());
            }
            next->handMade.insert(album.id, {album.members, group.refs, group.detail});
        } else {
            group.refs = std::move(resolutions[nextResolution++].refs);
            QStringList parts{folderLabel(sources, album.rule->source)};
            parts << album.rule->labels();
            group.detail = parts.join(QStringLiteral(" · "));
        }
        catalog.groups << std::move(group);
    }

    if (groupsReady) {
        token.throwIfCancelled();
        groupsReady(catalog);
    }

    // Suggestions: files whose names hold a hand-made collection's name, in the file order.
    if (nameSuggestions) {
        auto [located, found] = nameFinds.get();
        token.throwIfCancelled();
        for (qsizetype a = 0; a < albums.size(); ++a) {
            const LibraryAlbum& album = albums.at(a);
            if (takesSuggestions(album) && located[size_t(a)] && !located[size_t(a)]->located.empty())
                next->located.insert(album.id, {album.members, std::move(located[size_t(a)])});
            if (!found[size_t(a)])
                continue;
            LibraryGroup group;
            group.refs = std::move(*found[size_t(a)]);
            group.id = QStringLiteral("add:") + Json::uuidText(album.id);
            group.title = album.name;
            group.detail = QStringLiteral("文件名包含合集名称");
            group.target = album.id;
            catalog.review << group;
        }
    }

    // Suggestions: preset rules.
    for (qsizetype p = 0; p < presetPhrases().size(); ++p) {
        Resolution& resolution = resolutions[nextResolution++];
        if (resolution.refs.isEmpty())
            continue;
        const QString& phrase = presetPhrases().at(p);
        LibraryGroup group;
        group.id = QStringLiteral("rule:") + phrase;
        group.title = phrase;
        group.detail = resolution.rule.labels().join(QStringLiteral(" · "));
        group.refs = std::move(resolution.refs);
        group.suggestion = resolution.rule;
        catalog.review << group;
    }

    // Suggestions: uncollected files sharing a name beginning, then all uncollected files. Their counts come from
    // the levels' counts of each beginning; their first members from a walk in path order that stops once every
    // group has them; the whole order is made when a list is first read past those.
    token.throwIfCancelled();
    // Name beginnings are told apart once per level and beginning, not once per file: the ids are kept from build
    // to build, and a level the last build met keeps its beginnings' ids.
    if (kept) {
        next->startIdOf = std::move(kept->startIdOf);
        next->startTexts = std::move(kept->startTexts);
    }
    const QStringList& startTexts = next->startTexts;
    std::vector<qsizetype> startCounts(size_t(startTexts.size())); // per beginning: the uncollected records having it
    std::vector<bool> startMet(size_t(startTexts.size()));
    qsizetype startsMet = 0;
    qsizetype looseCount = 0;
    LooseOrder::Chunks looseChunks(size_t(usable.size()));
    for (size_t s = 0; s < chunksOf.size(); ++s) {
        for (auto& [files, chunk] : chunksOf[s]) {
            LooseOrder::Level level;
            level.first = chunk.first;
            level.keys = chunk.keys;
            level.source = qint32(placeInSources.at(qsizetype(s)));
            level.collected = chunk.collected;
            const auto known = kept ? kept->startIds.constFind(files) : decltype(kept->startIds)::const_iterator();
            if (kept && known != kept->startIds.constEnd()) {
                level.startIds = *known;
            } else {
                auto ids = std::make_shared<std::vector<qint32>>();
                ids->reserve(chunk.keys->starts.size());
                for (const QString& start : chunk.keys->starts) {
                    auto id = next->startIdOf.constFind(start);
                    if (id == next->startIdOf.constEnd()) {
                        id = next->startIdOf.insert(start, qint32(next->startTexts.size()));
                        next->startTexts << start;
                    }
                    ids->push_back(*id);
                }
                startCounts.resize(size_t(startTexts.size()));
                startMet.resize(size_t(startTexts.size()));
                level.startIds = std::move(ids);
            }
            next->startIds.insert(files, level.startIds);
            const std::vector<qint32>& ids = *level.startIds;
            for (size_t k = 0; k < ids.size(); ++k) {
                startCounts[size_t(ids[k])] += chunk.keys->startCounts[k];
                if (!startMet[size_t(ids[k])]) {
                    startMet[size_t(ids[k])] = true;
                    ++startsMet;
                }
            }
            looseCount += files->size();
            if (level.collected) {
                for (const auto& [start, count] : *chunk.collectedStarts)
                    startCounts[size_t(ids[size_t(start)])] -= count;
                looseCount -= qsizetype(level.collected->size());
            }
            looseChunks[s].emplace(files, std::move(level));
        }
    }
    QList<FileInventory> looseSnapshots;
    for (const InventorySource& source : std::as_const(usable))
        looseSnapshots << source.snapshot.value_or(FileInventory());
    const auto order = std::make_shared<const LooseOrder>(levels, std::move(looseChunks), std::move(looseSnapshots));
    QSet<QString> albumNames;
    for (const LibraryAlbum& album : albums)
        albumNames.insert(TextRules::nfc(album.name));
    QList<qint32> starts; // the beginnings that make groups, by text
    for (qint32 id = 0; id < qint32(startCounts.size()); ++id) {
        if (startCounts[size_t(id)] >= 2 && !albumNames.contains(startTexts.at(id)))
            starts << id;
    }
    sortByScalars(starts, [&startTexts](qint32 id) { return startTexts.at(id); });
    std::vector<qint32> slotOf(startTexts.size(), -1); // per beginning: its place in `starts`
    for (qsizetype g = 0; g < starts.size(); ++g)
        slotOf[size_t(starts.at(g))] = qint32(g);
    std::vector<std::vector<Item>> heads(size_t(starts.size()));
    std::vector<Item> looseHead;
    size_t missing = std::min<size_t>(kHead, size_t(looseCount));
    for (qint32 id : std::as_const(starts))
        missing += std::min<size_t>(kHead, size_t(startCounts[size_t(id)]));
    size_t visited = 0;
    if (missing > 0) {
        order->walk([&](const LooseOrder::Member& member) {
            if (looseHead.size() < kHead) {
                looseHead.push_back(member.item);
                --missing;
            }
            const qint32 slot = member.start < 0 ? -1 : slotOf[size_t(member.start)];
            if (slot >= 0 && heads[size_t(slot)].size() < kHead) {
                heads[size_t(slot)].push_back(member.item);
                --missing;
            }
            return missing > 0;
        }, [&](qint32 start) {
            if ((++visited & 0xFFF) == 0)
                token.throwIfCancelled();
            // Once the first few are known, a member counts only for a group still short of its first ones.
            if (looseHead.size() < kHead)
                return true;
            const qint32 slot = start < 0 ? -1 : slotOf[size_t(start)];
            return slot >= 0 && heads[size_t(slot)].size() < kHead;
        });
    }
    for (qsizetype g = 0; g < starts.size(); ++g) {
        const qint32 id = starts.at(g);
        const QString& start = startTexts.at(id);
        LibraryGroup group;
        group.id = QStringLiteral("prefix:") + start;
        group.title = start;
        group.detail = QStringLiteral("待整理 · 文件名开头相同");
        group.refs = LibraryReferenceList::later(origin, startCounts[size_t(id)], std::move(heads[size_t(g)]), [order, id] {
            std::vector<Item> items;
            for (const LooseOrder::Member& member : order->all()) {
                if (member.start == id)
                    items.push_back(member.item);
            }
            return items;
        });
        catalog.review << group;
    }
    if (looseCount > 0) {
        LibraryGroup group;
        group.id = QStringLiteral("loose");
        group.title = QStringLiteral("待整理");
        group.detail = QStringLiteral("未加入手动合集");
        group.refs = LibraryReferenceList::later(origin, looseCount, std::move(looseHead), [order] {
            std::vector<Item> items;
            items.reserve(order->all().size());
            for (const LooseOrder::Member& member : order->all())
                items.push_back(member.item);
            return items;
        });
        catalog.review << group;
    }
    if (familiesJoined.valid())
        familiesJoined.get();
    if (memory) {
        // Beginnings no level holds any more are forgotten once they outnumber those in use.
        if (startTexts.size() > 2 * startsMet + 4096) {
            next->startIdOf.clear();
            next->startTexts.clear();
            next->startIds.clear();
        }
        next->review = catalog.review;
        next->familyCount = familyCount;
        // What only the last build held (the replaced levels and what they gave, the groups that left the
        // suggestions) is let go once this build has returned; the next build waits for that first.
        std::future<void> letGo = std::async(std::launch::async, [kept = std::move(kept), discarded = std::move(discardedGone)]() mutable {
            if (discarded.valid())
                discarded.get();
            kept.reset();
        });
        memory->keep(std::move(next), std::move(letGo));
    } else if (discardedGone.valid()) {
        discardedGone.get();
    }
    return catalog;
}

} // namespace veldmark
