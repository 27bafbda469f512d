// Forgetting a folder source everywhere: the store, the archive learning, the shelf and memory.
#include "app/model/InventoryModel.h"
#include "engine/archive/ArchiveFeedback.h"
#include "engine/core/Error.h"

namespace veldmark {

void InventoryModel::remove(const QUuid& id) {
    if (!m_store) {
        return;
    }
    Publish publish(this);
    try {
        // The store goes first: when it refuses, the source stays and so does what was learned for it.
        m_store->run([&](InventoryStore& store) { store.remove(id); });
    } catch (const std::exception& error) {
        setStorageError(veldmark::errorMessage(error));
        return;
    }
    // From here on the source is gone from the store, so memory follows it even when a later step fails.
    std::optional<QString> problem;
    try {
        ArchiveFeedback::standard().clear(id);
    } catch (const std::exception& error) {
        problem = veldmark::errorMessage(error);
    }
    m_tray.removeIf([&](const LibraryReference& reference) { return reference.source == id; });
    try {
        m_albums = m_store->run([](InventoryStore& store) { return store.albums(); });
    } catch (const std::exception& error) {
        problem = problem.value_or(veldmark::errorMessage(error));
    }
    touch(LibraryGroup);
    if (problem) {
        setStorageError(problem);
    }
    stopMonitoring(id);
    if (m_scanningID == id) {
        cancelScan();
    }
    m_sources.removeIf([&](const InventorySource& source) { return source.id == id; });
    touch(SourcesGroup);
    m_sourceErrors.remove(id);
    m_monitorErrors.remove(id);
    touch(MessagesGroup);
    if (m_sourceID == id) {
        setSourceID(m_sources.isEmpty() ? std::nullopt : std::optional<QUuid>(m_sources.first().id));
        updateSearch(false, true);
    }
}

} // namespace veldmark
