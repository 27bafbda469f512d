// How the moves of a batch rename translate to a folder source whose folder overlaps the batch's root.
// Thread rules: pure functions; safe on any thread.
#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace veldmark::RenamedPaths {

// The moves (old relative path -> new relative path, both relative to `root`) as seen from the source whose
// canonical folder is `folder`. Equal folders take the moves unchanged; a source folder that contains the
// root prefixes both sides with the root's path inside it; a source folder inside the root keeps only the
// moves that stay inside it, with that prefix removed. nullopt when the folders do not overlap.
// Both paths are absolute.
std::optional<QHash<QString, QString>> movesForSource(const QHash<QString, QString>& moves,
                                                      const QString& root, const QString& folder);

} // namespace veldmark::RenamedPaths
