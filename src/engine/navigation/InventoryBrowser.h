// The browsing index of one folder-source snapshot: facet lists (types, top-level locations, projects),
// the path-to-position index and the matcher the browser's search goes through.
// Thread rules: an immutable value; built and matched on the search task, read on any thread.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/inventory/FileInventory.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace veldmark {

class InventoryBrowser {
public:
    // Builds the facets and the index of `inventory` in one pass. Throws Cancelled (tested before each entry).
    explicit InventoryBrowser(FileInventory inventory, const CancellationToken& token = CancellationToken::none());

    const FileInventory& inventory() const { return m_inventory; }
    // Distinct lower-case extensions, top-level folders holding files, and project folders ("." for the
    // root), each sorted by code point after canonical normalisation.
    const QStringList& types() const { return m_types; }
    const QStringList& locations() const { return m_locations; }
    const QStringList& projects() const { return m_projects; }
    // Each entry's index in inventory().entries by its url (the later index where two share one).
    const QHash<QString, qsizetype>& positions() const { return m_positions; }

    // The entries, in snapshot order, whose relative path is in `paths` (when given), whose lower-case
    // extension equals `type` (when not empty), that lie below `location` and `project` (when not empty;
    // project "." restricts nothing) and whose relative path is in `members` (when given). With no
    // restriction the snapshot's own list is returned. Throws Cancelled (tested before each entry).
    QList<FileEntry> matches(const std::optional<QSet<QString>>& paths, const QString& type,
                             const QString& location, const QString& project,
                             const std::optional<QSet<QString>>& members,
                             const CancellationToken& token = CancellationToken::none()) const;

    // The same facets over positions in `entries`: of `candidates` (ascending) when given, else of every
    // entry; the answer keeps their order.
    static QList<qsizetype> matchingPositions(const QList<FileEntry>& entries,
                                              const std::optional<QList<qsizetype>>& candidates, const QString& type,
                                              const QString& location, const QString& project,
                                              const std::optional<QSet<QString>>& members,
                                              const CancellationToken& token = CancellationToken::none());

private:
    FileInventory m_inventory;
    QStringList m_types;
    QStringList m_locations;
    QStringList m_projects;
    QHash<QString, qsizetype> m_positions;
};

} // namespace veldmark
