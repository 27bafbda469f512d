// Following files that a batch rename moved: collections, albums and the shelf take the new paths.
#include "app/model/InventoryModelRenames.h"

#include "app/model/InventoryModel.h"
#include "engine/core/FileSystem.h"

namespace veldmark {

namespace RenamedPaths {

namespace {

// The path of `inner` below `outer` ("" when equal); nullopt when `inner` is not inside `outer`.
std::optional<QString> relativeInside(const QString& inner, const QString& outer) {
    if (inner == outer) {
        return QString();
    }
    const QString prefix = outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/');
    if (!inner.startsWith(prefix)) {
        return std::nullopt;
    }
    return inner.mid(prefix.size());
}

} // namespace

std::optional<QHash<QString, QString>> movesForSource(const QHash<QString, QString>& moves,
                                                      const QString& root, const QString& folder) {
    const QString rootPath = FileSystem::standardize(root);
    const QString folderPath = FileSystem::standardize(folder);
    if (const auto inside = relativeInside(rootPath, folderPath)) {
        if (inside->isEmpty()) {
            return moves;
        }
        const QString prefix = *inside + QLatin1Char('/');
        QHash<QString, QString> result;
        for (auto it = moves.cbegin(); it != moves.cend(); ++it) {
            result.insert(prefix + it.key(), prefix + it.value());
        }
        return result;
    }
    if (const auto below = relativeInside(folderPath, rootPath)) {
        const QString prefix = *below + QLatin1Char('/');
        QHash<QString, QString> result;
        for (auto it = moves.cbegin(); it != moves.cend(); ++it) {
            // A move that leaves the source, or enters it from outside, names no file of the source on
            // both sides, so no reference of the source can follow it.
            if (it.key().startsWith(prefix) && it.value().startsWith(prefix)) {
                result.insert(it.key().mid(prefix.size()), it.value().mid(prefix.size()));
            }
        }
        return result;
    }
    return std::nullopt;
}

} // namespace RenamedPaths

void InventoryModel::updateRenamedPaths(const QHash<QString, QString>& moves, const QString& root) {
    if (moves.isEmpty() || !m_store) {
        return;
    }
    Publish publish(this);
    for (int index = 0; index < m_sources.size(); ++index) {
        const InventorySource current = m_sources[index];
        QString folder;
        try {
            folder = FileSystem::realPath(current.directory);
        } catch (const std::exception&) {
            continue; // a folder that is not there holds none of the renamed files
        }
        const auto translated = RenamedPaths::movesForSource(moves, root, folder);
        if (!translated || translated->isEmpty()) {
            continue;
        }
        auto [remapped, albums] = m_store->run(
            [&](InventoryStore& store) { return store.remapReferences(*translated, current, m_albums); });
        replaceSource(index, remapped);
        m_albums = albums;
        m_tray = remapping(m_tray, *translated, current.id);
        touch(LibraryGroup);
        if (m_sourceID == current.id) {
            setSelectedFileIDs({});
        }
    }
}

} // namespace veldmark
