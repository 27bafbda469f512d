#include "engine/navigation/InventoryBrowser.h"

#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"
#include "engine/development/DevelopmentLanguage.h"

#include <QVarLengthArray>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace veldmark {
namespace {

// Where `key` goes in `sorted` (ordered as sortedByScalars orders): a few compares, not a sort of the list.
qsizetype placeOf(const QStringList& sorted, const QString& key) {
    const QString keyed = TextRules::nfc(key);
    const auto before = [&keyed](const QString& held, const QString& sought) {
        const int order = TextRules::compareScalarKeys(TextRules::nfc(held), keyed);
        return order != 0 ? order < 0 : held < sought;
    };
    const auto at = std::lower_bound(sorted.cbegin(), sorted.cend(), key, before);
    return at - sorted.cbegin();
}

// `sorted` with the keys that went taken out and those that came put in at their places: a level that
// brings one new type costs that type, not a sort of every type there is.
void reorder(QStringList& sorted, const QStringList& went, const QStringList& came) {
    for (const QString& key : went) {
        const qsizetype at = placeOf(sorted, key);
        if (at < sorted.size() && sorted.at(at) == key) {
            sorted.removeAt(at);
        } else {
            sorted.removeOne(key);
        }
    }
    for (const QString& key : came) {
        sorted.insert(placeOf(sorted, key), key);
    }
}

QStringList sortedByScalars(const SharedMap<QString, int>& counts) {
    QList<std::pair<QString, QString>> keyed;
    keyed.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        keyed.append({TextRules::nfc(it.key()), it.key()});
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const int order = TextRules::compareScalarKeys(a.first, b.first);
        return order != 0 ? order < 0 : a.second < b.second;
    });
    QStringList result;
    result.reserve(keyed.size());
    for (const auto& pair : std::as_const(keyed)) {
        result.append(pair.second);
    }
    return result;
}

// What the records of one level add to the facets. Held apart from the chunk: the changes a browser has
// not counted yet keep these, not the records.
struct LevelFacets {
    std::vector<QString> types; // distinct
    std::optional<QString> location;
    std::vector<QString> projects; // distinct
};

// What the browser keeps of one chunk, made once per chunk in one pass over its records.
struct LevelIndex {
    std::shared_ptr<const LevelFacets> facets;
    // The length of the prefix every url has before its relative path; -1 when some record has another form.
    qsizetype urlPrefix = -1;
};

LevelFacets facetsOf(const QList<FileEntry>& entries) {
    const QSet<QString>& roots = DevelopmentLanguage::dependencyFolderRoots();
    LevelFacets facets;
    // A level holds a few types: looked up in the list, and by hash once there are many.
    constexpr size_t kFewTypes = 8;
    QSet<QStringView> many;
    const auto holds = [&](QStringView type) {
        if (facets.types.size() <= kFewTypes) {
            return std::find(facets.types.cbegin(), facets.types.cend(), type) != facets.types.cend();
        }
        if (many.isEmpty()) {
            for (const QString& held : facets.types) {
                many.insert(held); // the texts stay where they are as the list grows
            }
        }
        return many.contains(type);
    };
    const auto keep = [&](QString type) {
        if (!many.isEmpty()) {
            many.insert(type);
        }
        facets.types.push_back(std::move(type));
    };
    // Files of one type mostly follow one another: a run of them is looked up once.
    std::optional<QStringView> lastExtension;
    for (const FileEntry& entry : entries) {
        // The name and its extension are looked at in place, found in one pass from the end; only a type not
        // met yet is copied.
        const char16_t* const begin = QStringView(entry.url).utf16();
        const char16_t* at = begin + entry.url.size();
        const char16_t* lastDot = nullptr;
        for (; at != begin && at[-1] != u'/'; --at) {
            if (at[-1] == u'.' && !lastDot) {
                lastDot = at - 1;
            }
        }
        const qsizetype slash = at - begin - 1;
        const QString name = QString::fromRawData(entry.url.constData() + slash + 1, entry.url.size() - slash - 1);
        const qsizetype dot = lastDot ? lastDot - at : -1;
        if (dot > 0 && (!lastExtension || QStringView(name).mid(dot + 1) != *lastExtension)) {
            lastExtension = QStringView(entry.url).mid(slash + 1 + dot + 1);
            const QString extension = QString::fromRawData(name.constData() + dot + 1, name.size() - dot - 1);
            const bool lower = std::none_of(extension.cbegin(), extension.cend(), [](QChar c) {
                return c.unicode() >= 0x80 || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
            });
            if (!lower) {
                QString lowered = extension.toLower();
                if (!holds(lowered)) {
                    keep(std::move(lowered));
                }
            } else if (!holds(extension)) {
                keep(QString(extension.constData(), extension.size()));
            }
        }
        if (!facets.location) {
            if (const qsizetype slash = entry.relativePath.indexOf(QLatin1Char('/')); slash >= 0) {
                facets.location = entry.relativePath.left(slash);
            }
        }
        if (DevelopmentLanguage::matchesManifest(name)) {
            QString project = QStringLiteral(".");
            QStringList components = entry.relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (components.size() > 1) {
                components.removeLast();
                const bool insideDependencies = std::any_of(
                    components.cbegin(), components.cend(), [&](const QString& c) { return roots.contains(c); });
                if (insideDependencies) {
                    continue;
                }
                project = components.join(QLatin1Char('/'));
            }
            if (std::find(facets.projects.cbegin(), facets.projects.cend(), project) == facets.projects.cend()) {
                facets.projects.push_back(std::move(project));
            }
        }
    }
    return facets;
}

qsizetype urlPrefixOf(const QList<FileEntry>& entries) {
    if (entries.isEmpty()) {
        return -1;
    }
    const FileEntry& first = entries.first();
    const qsizetype cut = first.url.size() - first.relativePath.size();
    if (cut <= 0 || first.url.at(cut - 1) != QLatin1Char('/')) {
        return -1;
    }
    const QStringView prefix = QStringView(first.url).first(cut);
    for (const FileEntry& entry : entries) {
        const QStringView url(entry.url);
        // A record the scanner made keeps its relative path inside its url: nothing to compare there.
        if (url.size() != cut + entry.relativePath.size() || url.first(cut) != prefix ||
            (entry.relativePath.constData() != url.data() + cut && url.sliced(cut) != entry.relativePath)) {
            return -1;
        }
    }
    return cut;
}

const LevelIndex& indexOf(const FileInventory::LevelFiles& files) {
    return files.derived<LevelIndex>([](const QList<FileEntry>& entries) {
        return LevelIndex{std::make_shared<const LevelFacets>(facetsOf(entries)), urlPrefixOf(entries)};
    });
}

// Index in the chunk by url; the later of two records with one url wins.
struct UrlIndex {
    QHash<QString, qsizetype> positions;
};

const UrlIndex& urlIndexOf(const FileInventory::LevelFiles& files) {
    return files.derived<UrlIndex>([](const QList<FileEntry>& entries) {
        UrlIndex index;
        index.positions.reserve(entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            index.positions.insert(entries[i].url, i);
        }
        return index;
    });
}

constexpr qsizetype kParallelRecords = 50000;

// What the changed levels add to one facet's counts, applied in one update of the shared map.
struct Deltas {
    // Keys held by the levels' facets while the deltas live; summed and sorted by apply().
    std::vector<std::pair<const QString*, int>> byKey;

    void add(const QString& key, int delta) { byKey.emplace_back(&key, delta); }
    QStringList came;
    QStringList went;

    // Whether a key came or went (`came` and `went` say which).
    bool apply(SharedMap<QString, int>& counts) {
        // A level brings a few keys: sorted and summed here, without a map of their own.
        std::sort(byKey.begin(), byKey.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
        size_t kept = 0;
        for (size_t i = 0; i < byKey.size();) {
            size_t j = i;
            int sum = 0;
            for (; j < byKey.size() && *byKey[j].first == *byKey[i].first; ++j) {
                sum += byKey[j].second;
            }
            if (sum != 0) {
                byKey[kept++] = {byKey[i].first, sum};
            }
            i = j;
        }
        byKey.resize(kept);
        counts.adjust(byKey.cbegin(), byKey.cend(), [](const auto& delta) -> const QString& { return *delta.first; },
                      [this](const auto& delta, const int* held) {
                          const int before = held ? *held : 0;
                          const int after = before + delta.second;
                          if (before <= 0 && after > 0) {
                              came.append(*delta.first);
                          } else if (before > 0 && after <= 0) {
                              went.append(*delta.first);
                          }
                          return after > 0 ? std::optional<int>(after) : std::nullopt;
                      });
        return !came.isEmpty() || !went.isEmpty();
    }
    // The sorted keys of `counts` after apply(): made whole the first time, else only what came or went moves.
    void resort(QStringList& sorted, const SharedMap<QString, int>& counts, bool whole) const {
        // Many keys at once (a snapshot against an unrelated one) are cheaper sorted afresh.
        if (whole || 4 * (came.size() + went.size()) > sorted.size()) {
            sorted = sortedByScalars(counts);
        } else {
            reorder(sorted, went, came);
        }
    }
};

void add(Deltas& types, Deltas& locations, Deltas& projects, const LevelFacets& level, int delta) {
    for (const QString& type : level.types) {
        types.add(type, delta);
    }
    if (level.location) {
        locations.add(*level.location, delta);
    }
    for (const QString& project : level.projects) {
        projects.add(project, delta);
    }
}

// Levels an index may leave uncounted before it counts them: the facets of the next snapshot cost a pointer
// per changed level, and their counts are updated once for many levels, where most keys come again.
constexpr qsizetype kUncountedLevels = 256;

} // namespace

// The facets of one index: made, or to be made from the facets of an earlier index (`base`, or those of
// `previous` once they are made) and the levels changed since. Only `facets` changes once built.
struct InventoryBrowser::FacetState {
    struct Change {
        std::shared_ptr<const LevelFacets> before;
        std::shared_ptr<const LevelFacets> after;
    };
    std::shared_ptr<const Facets> base;
    std::shared_ptr<const FacetState> previous;
    QVarLengthArray<Change, 1> changes; // mostly one level
    qsizetype uncounted = 0; // changes here and in `previous`'s uncounted chain

    mutable QMutex mutex;
    mutable std::shared_ptr<const Facets> facets; // set once

    std::shared_ptr<const Facets> made() const {
        QMutexLocker locker(&mutex);
        return facets;
    }
    // The facets, made now where they are not yet. Throws Cancelled.
    const Facets& make(bool whole, const CancellationToken& token) const {
        QMutexLocker locker(&mutex);
        if (facets) {
            return *facets;
        }
        // The chain back to facets made; its states live as long as this one and only `facets` changes.
        std::shared_ptr<const Facets> from = base;
        std::vector<const FacetState*> chain{this};
        for (const FacetState* state = previous.get(); state; state = state->previous.get()) {
            if (std::shared_ptr<const Facets> made = state->made()) {
                from = std::move(made);
                break;
            }
            chain.push_back(state);
            from = state->base;
        }
        Deltas typeDeltas, locationDeltas, projectDeltas;
        for (const FacetState* state : chain) {
            for (const Change& change : state->changes) {
                token.throwIfCancelled();
                if (change.before) {
                    add(typeDeltas, locationDeltas, projectDeltas, *change.before, -1);
                }
                if (change.after) {
                    add(typeDeltas, locationDeltas, projectDeltas, *change.after, 1);
                }
            }
        }
        auto made = std::make_shared<Facets>(*from);
        if (typeDeltas.apply(made->typeLevels) || whole) {
            typeDeltas.resort(made->types, made->typeLevels, whole);
        }
        if (locationDeltas.apply(made->locationLevels) || whole) {
            locationDeltas.resort(made->locations, made->locationLevels, whole);
        }
        if (projectDeltas.apply(made->projectLevels) || whole) {
            projectDeltas.resort(made->projects, made->projectLevels, whole);
        }
        facets = std::move(made);
        return *facets;
    }
};

InventoryBrowser::InventoryBrowser(FileInventory inventory, const CancellationToken& token)
    : m_inventory(std::move(inventory)) {
    index(nullptr, token);
}

InventoryBrowser::InventoryBrowser(const InventoryBrowser& previous, FileInventory inventory,
                                   const CancellationToken& token)
    : m_inventory(std::move(inventory)) {
    index(&previous, token);
}

const InventoryBrowser::Facets& InventoryBrowser::facets() const {
    return m_facets->make(false, CancellationToken::none());
}

void InventoryBrowser::index(const InventoryBrowser* previous, const CancellationToken& token) {
    token.throwIfCancelled();
    const FileInventory base = previous ? previous->m_inventory : FileInventory();
    // Levels whose records differ; the pointers live as long as both snapshots.
    using Change = std::pair<const FileInventory::LevelFiles*, const FileInventory::LevelFiles*>;
    std::vector<Change> changes;
    qsizetype records = 0;
    for (const FileInventory::LevelDifference& difference : FileInventory::levelDifferences(base, m_inventory)) {
        const FileInventory::LevelFiles* before = difference.before ? difference.before->files.get() : nullptr;
        const FileInventory::LevelFiles* after = difference.after ? difference.after->files.get() : nullptr;
        if (before != after) {
            changes.emplace_back(before, after);
            records += after ? after->size() : 0;
        }
    }
    // A whole snapshot to index (the first search after opening the store) is indexed level by level on
    // every core; the chunks keep what each level adds.
    if (records > kParallelRecords) {
        QtConcurrent::blockingMap(changes, [&token](const Change& change) {
            if (change.second && !token.isCancelled()) {
                indexOf(*change.second);
            }
        });
    }
    auto state = std::make_shared<FacetState>();
    state->changes.reserve(qsizetype(changes.size()));
    for (const auto& [before, after] : changes) {
        token.throwIfCancelled();
        state->changes.push_back({before ? indexOf(*before).facets : nullptr, after ? indexOf(*after).facets : nullptr});
    }
    state->uncounted = qsizetype(changes.size());
    if (previous) {
        if (std::shared_ptr<const Facets> made = previous->m_facets->made()) {
            state->base = std::move(made);
        } else {
            state->previous = previous->m_facets;
            state->uncounted += previous->m_facets->uncounted;
        }
    } else {
        state->base = std::make_shared<const Facets>();
    }
    if (!previous || state->uncounted >= kUncountedLevels) {
        state->make(!previous, token);
        // Not yet shared: what made the facets can go.
        state->previous.reset();
        state->changes.clear();
    }
    m_facets = std::move(state);

    bool regular = true;
    const auto fits = [&](const FileInventory::LevelFiles& files) {
        const qsizetype cut = indexOf(files).urlPrefix;
        if (cut < 0) {
            regular = false;
            return;
        }
        const QStringView prefix = QStringView(files.entries().first().url).first(cut);
        if (!m_urlPrefix) {
            m_urlPrefix = prefix.toString();
        } else if (*m_urlPrefix != prefix) {
            regular = false;
        }
    };
    if (previous && previous->m_urlPrefix) {
        // The levels both share keep the prefix they had: only the changed ones can break it.
        m_urlPrefix = previous->m_urlPrefix;
        for (const auto& change : changes) {
            if (change.second && regular) {
                fits(*change.second);
            }
        }
    } else {
        m_inventory.forEachLevel([&](const QString&, const FileInventory::LevelFilesPtr& files) {
            if (regular) {
                fits(*files);
            }
        });
    }
    if (!regular) {
        m_urlPrefix.reset();
        auto urls = std::make_shared<QHash<QString, const FileEntry*>>();
        for (const FileEntry& entry : m_inventory.entries()) {
            token.throwIfCancelled();
            urls->insert(entry.url, &entry);
        }
        m_urls = std::move(urls);
    }
}

const FileEntry* InventoryBrowser::find(const QString& url) const {
    if (m_urls) {
        return m_urls->value(url, nullptr);
    }
    const auto [files, entry] = locate(url);
    return entry;
}

std::pair<FileInventory::LevelFilesPtr, const FileEntry*> InventoryBrowser::locate(const QString& url) const {
    if (!m_urlPrefix || !url.startsWith(*m_urlPrefix)) {
        return {};
    }
    const QString level = FileSystem::parentPath(url.mid(m_urlPrefix->size()));
    FileInventory::LevelFilesPtr files = m_inventory.filesIn(level);
    if (!files) {
        return {};
    }
    const UrlIndex& index = urlIndexOf(*files);
    const auto found = index.positions.constFind(url);
    if (found == index.positions.cend()) {
        return {};
    }
    const FileEntry* entry = &files->entries().at(*found);
    return {std::move(files), entry};
}

std::optional<qsizetype> InventoryBrowser::positionOf(const QString& url) const {
    if (m_urls) {
        // Records whose urls are not the prefix and the relative path: looked for in the order itself.
        const FileEntry* wanted = m_urls->value(url, nullptr);
        const FileInventory::Entries entries = m_inventory.entries();
        qsizetype position = 0;
        for (auto it = entries.begin(); wanted && it != entries.end(); ++it, ++position) {
            if (it.ref().entry == wanted) {
                return position;
            }
        }
        return std::nullopt;
    }
    const auto [files, entry] = locate(url);
    return files ? m_inventory.entries().positionOf(files.get(), entry) : std::nullopt;
}

QList<qsizetype> InventoryBrowser::positionsIn(const QString& folder) const {
    return m_inventory.entries().positionsOf(m_inventory.filesIn(folder).get());
}

QList<FileEntry> InventoryBrowser::children(const QString& folder) const {
    const FileInventory::LevelFilesPtr files = m_inventory.filesIn(folder);
    return files ? files->entries() : QList<FileEntry>();
}

namespace {

// The facet tests of one entry; empty texts and absent members restrict nothing.
struct FacetTest {
    FacetTest(const QString& type, const QString& location, const QString& project,
           const std::optional<QSet<QString>>& members)
        : type(type),
          locationPrefix(location.isEmpty() ? QString() : location + QLatin1Char('/')),
          projectPrefix(project.isEmpty() || project == QStringLiteral(".") ? QString() : project + QLatin1Char('/')),
          members(members) {}

    bool restrict() const { return !type.isEmpty() || !locationPrefix.isEmpty() || !projectPrefix.isEmpty() || members; }
    bool accept(const FileEntry& entry) const {
        return (type.isEmpty() || FileSystem::lowerExtension(entry.url) == type) &&
               (locationPrefix.isEmpty() || entry.relativePath.startsWith(locationPrefix)) &&
               (projectPrefix.isEmpty() || entry.relativePath.startsWith(projectPrefix)) &&
               (!members || members->contains(entry.relativePath));
    }

    const QString& type;
    const QString locationPrefix;
    const QString projectPrefix;
    const std::optional<QSet<QString>>& members;
};

} // namespace

QList<FileEntry> InventoryBrowser::matches(const std::optional<QSet<QString>>& paths, const QString& type,
                                           const QString& location, const QString& project,
                                           const std::optional<QSet<QString>>& members,
                                           const CancellationToken& token,
                                           const std::optional<QString>& folder) const {
    const FacetTest facets(type, location, project, members);
    const bool restricted = paths || facets.restrict();
    const auto passes = [&](const FileEntry& entry) {
        return (!paths || paths->contains(entry.relativePath)) && facets.accept(entry);
    };
    if (folder) {
        // The records directly in a folder are that level's chunk.
        const QList<FileEntry> inFolder = children(*folder);
        if (!restricted) {
            return inFolder;
        }
        QList<FileEntry> result;
        for (const FileEntry& entry : inFolder) {
            token.throwIfCancelled();
            if (passes(entry)) {
                result.append(entry);
            }
        }
        return result;
    }
    if (!restricted) {
        return m_inventory.entries().toList();
    }
    QList<FileEntry> result;
    for (const FileEntry& entry : m_inventory.entries()) {
        token.throwIfCancelled();
        if (passes(entry)) {
            result.append(entry);
        }
    }
    return result;
}

std::optional<QList<qsizetype>> InventoryBrowser::matchingPositions(const FileInventory::Entries& entries,
                                                                   const std::optional<QList<qsizetype>>& candidates,
                                                                   const QString& type, const QString& location,
                                                                   const QString& project,
                                                                   const std::optional<QSet<QString>>& members,
                                                                   const CancellationToken& token) {
    const FacetTest facets(type, location, project, members);
    if (!facets.restrict()) {
        return candidates;
    }
    QList<qsizetype> result;
    if (!candidates) {
        qsizetype i = 0;
        for (const FileEntry& entry : entries) {
            token.throwIfCancelled();
            if (facets.accept(entry)) {
                result.append(i);
            }
            ++i;
        }
        return result;
    }
    for (qsizetype i : *candidates) {
        token.throwIfCancelled();
        if (facets.accept(entries.at(i))) {
            result.append(i);
        }
    }
    return result;
}

} // namespace veldmark
