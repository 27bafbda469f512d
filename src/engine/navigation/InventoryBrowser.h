// The browsing index of one folder-source snapshot: facet lists (types, top-level locations, projects),
// the look-up of records by url, the records of each folder and the matcher the browser's search goes through.
// Thread rules: an immutable value; built and matched on the search task, read on any thread.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/SharedMap.h"
#include "engine/inventory/FileInventory.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace veldmark {

class InventoryBrowser {
public:
    // Builds the facets and the index of `inventory`. Throws Cancelled (tested before each level).
    explicit InventoryBrowser(FileInventory inventory, const CancellationToken& token = CancellationToken::none());
    // The index of `inventory` made from `previous`, of any snapshot: only the levels whose records differ
    // from those `previous` indexed are looked at. Throws Cancelled.
    InventoryBrowser(const InventoryBrowser& previous, FileInventory inventory,
                     const CancellationToken& token = CancellationToken::none());

    const FileInventory& inventory() const { return m_inventory; }
    // Distinct lower-case extensions, top-level folders holding files, and project folders ("." for the
    // root), each sorted by code point after canonical normalisation.
    // Made on first use from the counts of an earlier index and the levels changed since (any thread).
    const QStringList& types() const { return facets().types; }
    const QStringList& locations() const { return facets().locations; }
    const QStringList& projects() const { return facets().projects; }

    // The record whose url is `url` (the later one where two share it); null when the snapshot holds none.
    const FileEntry* find(const QString& url) const;
    // The records directly in `folder` ("" for the root), in snapshot order.
    QList<FileEntry> children(const QString& folder) const;
    // Their positions in the snapshot's entries, ascending: read off the tags of the order's blocks, so the
    // cost is the folder's and a pointer per block, not the snapshot's records.
    QList<qsizetype> positionsIn(const QString& folder) const;
    // The position of the record `find(url)` gives; nullopt when there is none.
    std::optional<qsizetype> positionOf(const QString& url) const;

    // The entries, in snapshot order, whose relative path is in `paths` (when given), whose lower-case
    // extension equals `type` (when not empty), that lie below `location` and `project` (when not empty;
    // project "." restricts nothing), whose relative path is in `members` (when given) and that lie directly
    // in `folder` (when given). With no restriction the snapshot's own records are returned; with only a
    // folder, that folder's. Throws Cancelled (tested before each entry looked at).
    QList<FileEntry> matches(const std::optional<QSet<QString>>& paths, const QString& type,
                             const QString& location, const QString& project,
                             const std::optional<QSet<QString>>& members,
                             const CancellationToken& token = CancellationToken::none(),
                             const std::optional<QString>& folder = std::nullopt) const;

    // The counts are shared maps: the index of the next snapshot copies the few blocks its changed levels
    // count in, not every key.
    struct Facets {
        SharedMap<QString, int> typeLevels;     // extension -> levels holding a file of it
        SharedMap<QString, int> locationLevels; // top-level folder -> levels below it holding files
        SharedMap<QString, int> projectLevels;  // project folder -> levels naming it
        QStringList types;
        QStringList locations;
        QStringList projects;
    };

    // The same facets over positions in `entries`: of `candidates` (ascending) when given, else of every
    // entry; the answer keeps their order. Nullopt for every entry (no candidates, no facet), which spares a
    // list of every position.
    static std::optional<QList<qsizetype>> matchingPositions(const FileInventory::Entries& entries,
                                              const std::optional<QList<qsizetype>>& candidates, const QString& type,
                                              const QString& location, const QString& project,
                                              const std::optional<QSet<QString>>& members,
                                              const CancellationToken& token = CancellationToken::none());

private:
    struct FacetState;
    void index(const InventoryBrowser* previous, const CancellationToken& token);
    const Facets& facets() const;
    // The chunk and record of `url` when urls are the prefix and the relative path; nulls otherwise.
    std::pair<FileInventory::LevelFilesPtr, const FileEntry*> locate(const QString& url) const;

    FileInventory m_inventory;
    // The facets, or what makes them: shared by copies, made at most once.
    std::shared_ptr<const FacetState> m_facets;
    // Every url is the same prefix followed by the relative path, so a url names its level; null when some
    // record breaks that, and then `m_urls` holds every record by url.
    std::optional<QString> m_urlPrefix;
    std::shared_ptr<const QHash<QString, const FileEntry*>> m_urls;
};

} // namespace veldmark
