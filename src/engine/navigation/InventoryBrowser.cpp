#include "engine/navigation/InventoryBrowser.h"

#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"
#include "engine/development/DevelopmentLanguage.h"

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

// What the records of one level add to the facets, made once per chunk.
struct LevelFacets {
    QSet<QString> types;
    std::optional<QString> location;
    QSet<QString> projects;
};

const LevelFacets& facetsOf(const FileInventory::LevelFiles& files) {
    return files.derived<LevelFacets>([](const QList<FileEntry>& entries) {
        const QSet<QString>& roots = DevelopmentLanguage::dependencyFolderRoots();
        LevelFacets facets;
        // Files of one type mostly follow one another: a run of them is looked up once.
        std::optional<QStringView> lastExtension;
        for (const FileEntry& entry : entries) {
            // The name and its extension are looked at in place; only a type not met yet is copied.
            const qsizetype slash = entry.url.lastIndexOf(QLatin1Char('/'));
            const QString name = QString::fromRawData(entry.url.constData() + slash + 1, entry.url.size() - slash - 1);
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            if (dot > 0 && (!lastExtension || QStringView(name).mid(dot + 1) != *lastExtension)) {
                lastExtension = QStringView(entry.url).mid(slash + 1 + dot + 1);
                const QString extension = QString::fromRawData(name.constData() + dot + 1, name.size() - dot - 1);
                const bool lower = std::none_of(extension.cbegin(), extension.cend(), [](QChar c) {
                    return c.unicode() >= 0x80 || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
                });
                if (!lower) {
                    facets.types.insert(extension.toLower());
                } else if (!facets.types.contains(extension)) {
                    facets.types.insert(QString(extension.constData(), extension.size()));
                }
            }
            if (!facets.location) {
                if (const qsizetype slash = entry.relativePath.indexOf(QLatin1Char('/')); slash >= 0) {
                    facets.location = entry.relativePath.left(slash);
                }
            }
            if (DevelopmentLanguage::matchesManifest(name)) {
                QStringList components = entry.relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
                if (components.size() > 1) {
                    components.removeLast();
                    const bool insideDependencies = std::any_of(
                        components.cbegin(), components.cend(), [&](const QString& c) { return roots.contains(c); });
                    if (!insideDependencies) {
                        facets.projects.insert(components.join(QLatin1Char('/')));
                    }
                } else {
                    facets.projects.insert(QStringLiteral("."));
                }
            }
        }
        return facets;
    });
}

// The prefix every url of a chunk has before its relative path; nullopt when some record has another form.
struct UrlShape {
    std::optional<QString> prefix;
};

const UrlShape& shapeOf(const FileInventory::LevelFiles& files) {
    return files.derived<UrlShape>([](const QList<FileEntry>& entries) {
        UrlShape shape;
        const FileEntry& first = entries.first();
        const qsizetype cut = first.url.size() - first.relativePath.size();
        if (cut <= 0 || !first.url.endsWith(first.relativePath) || first.url.at(cut - 1) != QLatin1Char('/')) {
            return shape;
        }
        const QString prefix = first.url.left(cut);
        for (const FileEntry& entry : entries) {
            if (entry.url.size() != prefix.size() + entry.relativePath.size() || !entry.url.startsWith(prefix) ||
                !QStringView(entry.url).mid(prefix.size()).startsWith(entry.relativePath)) {
                return shape;
            }
        }
        shape.prefix = prefix;
        return shape;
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
    std::vector<std::pair<QString, int>> byKey; // summed and sorted by apply()

    void add(const QString& key, int delta) { byKey.emplace_back(key, delta); }
    QStringList came;
    QStringList went;

    // Whether a key came or went (`came` and `went` say which).
    bool apply(SharedMap<QString, int>& counts) {
        // A level brings a few keys: sorted and summed here, without a map of their own.
        std::sort(byKey.begin(), byKey.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        size_t kept = 0;
        for (size_t i = 0; i < byKey.size();) {
            size_t j = i;
            int sum = 0;
            for (; j < byKey.size() && byKey[j].first == byKey[i].first; ++j) {
                sum += byKey[j].second;
            }
            if (sum != 0) {
                byKey[kept++] = {byKey[i].first, sum};
            }
            i = j;
        }
        byKey.resize(kept);
        counts.adjust(byKey.cbegin(), byKey.cend(), [](const auto& delta) -> const QString& { return delta.first; },
                      [this](const auto& delta, const int* held) {
                          const int before = held ? *held : 0;
                          const int after = before + delta.second;
                          if (before <= 0 && after > 0) {
                              came.append(delta.first);
                          } else if (before > 0 && after <= 0) {
                              went.append(delta.first);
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

} // namespace

InventoryBrowser::InventoryBrowser(FileInventory inventory, const CancellationToken& token)
    : m_inventory(std::move(inventory)) {
    index(nullptr, token);
}

InventoryBrowser::InventoryBrowser(const InventoryBrowser& previous, FileInventory inventory,
                                   const CancellationToken& token)
    : m_inventory(std::move(inventory)) {
    index(&previous, token);
}

void InventoryBrowser::index(const InventoryBrowser* previous, const CancellationToken& token) {
    token.throwIfCancelled();
    auto facets = std::make_shared<Facets>(previous ? *previous->m_facets : Facets{});
    bool types = !previous;
    bool locations = !previous;
    bool projects = !previous;
    const FileInventory base = previous ? previous->m_inventory : FileInventory();
    const QList<FileInventory::LevelChange> changes = FileInventory::differingLevels(base, m_inventory);
    // A whole snapshot to index (the first search after opening the store) is indexed level by level on
    // every core; the chunks keep what each level adds.
    qsizetype records = 0;
    for (const FileInventory::LevelChange& change : changes) {
        records += change.after ? change.after->size() : 0;
    }
    if (records > kParallelRecords) {
        QtConcurrent::blockingMap(changes, [&token](const FileInventory::LevelChange& change) {
            if (change.after && !token.isCancelled()) {
                facetsOf(*change.after);
                shapeOf(*change.after);
            }
        });
    }
    Deltas typeDeltas, locationDeltas, projectDeltas;
    for (const FileInventory::LevelChange& change : changes) {
        token.throwIfCancelled();
        if (change.before) {
            add(typeDeltas, locationDeltas, projectDeltas, facetsOf(*change.before), -1);
        }
        if (change.after) {
            add(typeDeltas, locationDeltas, projectDeltas, facetsOf(*change.after), 1);
        }
    }
    types = typeDeltas.apply(facets->typeLevels) || types;
    locations = locationDeltas.apply(facets->locationLevels) || locations;
    projects = projectDeltas.apply(facets->projectLevels) || projects;
    if (types) {
        typeDeltas.resort(facets->types, facets->typeLevels, !previous);
    }
    if (locations) {
        locationDeltas.resort(facets->locations, facets->locationLevels, !previous);
    }
    if (projects) {
        projectDeltas.resort(facets->projects, facets->projectLevels, !previous);
    }
    m_facets = std::move(facets);

    bool regular = true;
    const auto fits = [&](const FileInventory::LevelFiles& files) {
        const UrlShape& shape = shapeOf(files);
        if (!shape.prefix || (m_urlPrefix && *m_urlPrefix != *shape.prefix)) {
            regular = false;
        } else if (!m_urlPrefix) {
            m_urlPrefix = shape.prefix;
        }
    };
    if (previous && previous->m_urlPrefix) {
        // The levels both share keep the prefix they had: only the changed ones can break it.
        m_urlPrefix = previous->m_urlPrefix;
        for (const FileInventory::LevelChange& change : changes) {
            if (change.after && regular) {
                fits(*change.after);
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
