// The per-folder collections of a folder source: one write path through the store, then memory.
#include "app/model/InventoryModelCollections.h"

#include "app/model/InventoryModel.h"
#include "engine/ai/AIFileClassification.h"

namespace veldmark {

namespace {

// Edits the named sets of relative file paths kept per folder source. Adding, removing, creating,
// renaming, deleting and classifying go through persistCollections, which edits a copy, writes it
// to the store and only then replaces the source in memory. Some entry points report a failure
// through setStorageError, while those taking a source id let it reach the caller. The selected
// source's search is updated after a write, since a collection can be the active filter.
QString creationText(CollectionCreationError::Kind kind) {
    switch (kind) {
    case CollectionCreationError::Kind::emptyName:
        return QStringLiteral("请输入合集名称。");
    case CollectionCreationError::Kind::duplicateName:
        break;
    }
    return QStringLiteral("此目录已有同名合集。");
}

// The path is used for fileChanged only; the other kind ignores it, which is why the constructor
// can default it to empty.
QString classificationText(ClassificationSaveError::Kind kind, const QString& path) {
    if (kind == ClassificationSaveError::Kind::fileChanged) {
        return QStringLiteral("清单中的文件已变更：") + path + QStringLiteral("。请重新生成分类后再保存。");
    }
    return QStringLiteral("扫描目录已不可用。");
}

QSet<QString> toSet(const QStringList& paths) {
    return QSet<QString>(paths.cbegin(), paths.cend());
}

} // namespace

CollectionCreationError::CollectionCreationError(Kind kind) : Error(creationText(kind)), m_kind(kind) {}

ClassificationSaveError::ClassificationSaveError(Kind kind, const QString& path)
    : Error(classificationText(kind, path)), m_kind(kind), m_path(path) {}

// An empty optional makes saveCollection fall back to the current matches, whereas a present but
// empty list produces a collection with no files.
void InventoryModel::setCollectionDraftEntries(const std::optional<QList<FileEntry>>& entries) {
    Publish publish(this);
    m_collectionDraftEntries = entries;
    touch(CollectionPromptGroup);
}

// Throws when there is no store, the id is unknown, the change throws or the store fails. In each
// case memory still holds the old collections, because replaceSource comes last.
void InventoryModel::persistCollections(const QUuid& id, const CollectionChange& change) {
    const int index = m_store ? indexOfSource(id) : -1;
    if (index < 0) {
        throw ClassificationSaveError(ClassificationSaveError::Kind::directoryUnavailable);
    }
    InventorySource copy = m_sources[index];
    // A source that has no collections yet starts from an empty map, so the change always gets a
    // map to edit.
    CollectionMap collections = copy.collections.value_or(CollectionMap{});
    // Runs before the save, so a callback can reject the edit by throwing, as the duplicate name
    // checks do. Returning early from it does not stop the save.
    change(collections);
    copy.collections = collections;
    m_store->run([&](InventoryStore& store) { store.saveCheckpoint(copy); });
    Publish publish(this);
    replaceSource(index, copy);
    if (m_sourceID == id) {
        updateSearch(false, true);
    }
}

// Wrapper for edits to the selected source: without a selection it does nothing, and a failure
// becomes a storage error instead of an exception.
void InventoryModel::changeCollections(const CollectionChange& change) {
    if (!m_sourceID) {
        return;
    }
    try {
        persistCollections(*m_sourceID, change);
    } catch (const std::exception& error) {
        Publish publish(this);
        setStorageError(veldmark::errorMessage(error));
    }
}

void InventoryModel::addToCollection(const QString& path, const QString& name) {
    // Indexing creates the collection when the name is new, and the set ignores a path it already
    // holds.
    changeCollections([&](CollectionMap& map) { map[name].insert(path); });
}

void InventoryModel::addToCollection(const QStringList& paths, const QString& name) {
    changeCollections([&](CollectionMap& map) { map[name].unite(toSet(paths)); });
}

void InventoryModel::removeFromCollection(const QString& path, const QString& name) {
    changeCollections([&](CollectionMap& map) {
        // Uses find rather than indexing, so that removing from an unknown name does not create an
        // empty collection. Removing the last path leaves the collection in place.
        const auto found = map.find(name);
        if (found != map.end()) {
            found->remove(path);
        }
    });
}

void InventoryModel::removeFromCollection(const QStringList& paths, const QString& name) {
    changeCollections([&](CollectionMap& map) {
        const auto found = map.find(name);
        if (found != map.end()) {
            found->subtract(toSet(paths));
        }
    });
}

// Saves the draft files, or the current matches without a draft, under the trimmed name. It
// returns silently while a search runs, and when the name is blank or already taken, so an
// existing collection is never overwritten here.
void InventoryModel::saveCollection() {
    const QString name = m_collectionName.trimmed();
    if (m_searching || name.isEmpty()) {
        return;
    }
    const auto current = source();
    if (!current) {
        return;
    }
    if (current->collections && current->collections->contains(name)) {
        return;
    }
    QSet<QString> members;
    for (const FileEntry& entry : m_collectionDraftEntries.value_or(m_matches)) {
        members.insert(entry.relativePath);
    }
    Publish publish(this);
    bool saved = false;
    try {
        persistCollections(current->id, [&](CollectionMap& map) { map.insert(name, members); });
        saved = true;
    } catch (const std::exception& error) {
        setStorageError(veldmark::errorMessage(error));
    }
    // A failed save keeps the typed name and the waiting files, so the user can try again.
    if (saved) {
        m_collectionName.clear();
        m_collectionDraftEntries.reset();
        touch(CollectionPromptGroup);
    }
}

// Works on any known source, selected or not, and throws for the caller to handle. The name is
// trimmed first, so " Tax " and "Tax" count as the same name.
void InventoryModel::createEmptyCollection(const QString& name, const QUuid& sourceID) {
    const QString trimmed = name.trimmed();
    if (m_sourceErrors.contains(sourceID)) {
        throw ClassificationSaveError(ClassificationSaveError::Kind::directoryUnavailable);
    }
    if (trimmed.isEmpty()) {
        throw CollectionCreationError(CollectionCreationError::Kind::emptyName);
    }
    persistCollections(sourceID, [&](CollectionMap& map) {
        if (map.contains(trimmed)) {
            throw CollectionCreationError(CollectionCreationError::Kind::duplicateName);
        }
        map.insert(trimmed, {});
    });
}

void InventoryModel::renameCollection(const QString& oldName, const QString& newName, const QUuid& sourceID) {
    const QString trimmed = newName.trimmed();
    if (m_sourceErrors.contains(sourceID)) {
        throw ClassificationSaveError(ClassificationSaveError::Kind::directoryUnavailable);
    }
    if (trimmed.isEmpty()) {
        throw CollectionCreationError(CollectionCreationError::Kind::emptyName);
    }
    // Must come before the duplicate check, which would otherwise find the collection's own name
    // and reject an unchanged rename.
    if (trimmed == oldName) {
        return;
    }
    Publish publish(this);
    persistCollections(sourceID, [&](CollectionMap& map) {
        const auto found = map.constFind(oldName);
        if (found == map.constEnd()) {
            return;
        }
        if (map.contains(trimmed)) {
            throw CollectionCreationError(CollectionCreationError::Kind::duplicateName);
        }
        // Copies the set before the removal, because removing the entry invalidates the iterator
        // it is read through.
        const QSet<QString> members = *found;
        map.remove(oldName);
        map.insert(trimmed, members);
    });
    if (m_sourceID == sourceID && m_collection == oldName) {
        // The search the write started still filtered by the old name; the list follows the new one.
        setCollection(trimmed);
        updateSearch(false, true);
    }
}

// Removes the collection but no files. If it was the active filter, the filter is cleared and the
// search updated again, since the write updated it with the deleted name still set.
void InventoryModel::deleteCollection(const QString& name, const QUuid& sourceID) {
    Publish publish(this);
    persistCollections(sourceID, [&](CollectionMap& map) { map.remove(name); });
    if (m_sourceID == sourceID && m_collection == name) {
        setCollection(QString());
        updateSearch(false, true);
    }
}

void InventoryModel::deleteCollection(const QString& name) {
    if (!m_sourceID) {
        return;
    }
    try {
        deleteCollection(name, *m_sourceID);
    } catch (const std::exception& error) {
        Publish publish(this);
        setStorageError(veldmark::errorMessage(error));
    }
}

// Compares each entry with the current inventory and throws at the first mismatch, naming its
// path. The source must be the selected one, as inventory() takes no id.
void InventoryModel::validateClassifiedFiles(const QList<FileEntry>& entries, const QUuid& sourceID) const {
    if (m_sourceID != sourceID) {
        throw ClassificationSaveError(ClassificationSaveError::Kind::directoryUnavailable);
    }
    const auto snapshot = inventory();
    if (!snapshot) {
        throw ClassificationSaveError(ClassificationSaveError::Kind::directoryUnavailable);
    }
    QHash<QString, const FileEntry*> byPath;
    for (const FileEntry& entry : snapshot->entries()) {
        byPath.insert(entry.relativePath, &entry);
    }
    for (const FileEntry& entry : entries) {
        // Gives null for a path the inventory does not list, so a vanished file is reported as
        // changed too.
        const FileEntry* recorded = byPath.value(entry.relativePath);
        if (!recorded || !AIFileClassification::sameFile(entry, *recorded)) {
            throw ClassificationSaveError(ClassificationSaveError::Kind::fileChanged, entry.relativePath);
        }
    }
}

void InventoryModel::saveClassifiedCollections(const QMap<QString, QList<FileEntry>>& groups,
                                               const QUuid& sourceID) {
    QList<FileEntry> all;
    for (const QList<FileEntry>& files : groups) {
        all.append(files);
    }
    // All groups are checked before anything is written, so one changed file stops the whole save.
    validateClassifiedFiles(all, sourceID);
    persistCollections(sourceID, [&](CollectionMap& map) {
        for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
            // Merges into an existing collection: with {a} stored and a group of a and b, the
            // result is {a, b}. A group without files still creates its collection.
            QSet<QString>& members = map[group.key()];
            for (const FileEntry& entry : group.value()) {
                members.insert(entry.relativePath);
            }
        }
    });
}

} // namespace veldmark
