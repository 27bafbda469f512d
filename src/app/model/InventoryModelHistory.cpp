// Applying a saved workspace to the browser.
#include "app/model/InventoryModel.h"

namespace veldmark {

// Checks a saved workspace completely before applying it, so a false return leaves the browser as
// it was. The source must be known, free of errors and have a snapshot, and a named folder or
// collection must still exist in it. Then source, scope, folder and filters are set, followed by
// one search update.
bool InventoryModel::restore(const SavedWorkspace& workspace) {
    const int index = indexOfSource(workspace.source);
    if (index < 0 || m_sourceErrors.contains(workspace.source)) {
        return false;
    }
    const InventorySource& target = m_sources[index];
    if (!target.snapshot) {
        return false;
    }
    // An empty folder skips this test; a named one fails if no loaded directories are recorded.
    if (!workspace.folder.isEmpty() && !(target.snapshot->loadedDirectories() &&
                                         target.snapshot->loadedDirectories()->contains(workspace.folder))) {
        return false;
    }
    if (!workspace.collection.isEmpty() &&
        !(target.collections && target.collections->contains(workspace.collection))) {
        return false;
    }
    Publish publish(this);
    setSourceID(workspace.source);
    m_searchScope = workspace.searchScope.value_or(FileSearchScope::loaded);
    touch(BrowsingGroup);
    showFolder(workspace.folder);
    m_query = workspace.rule.query;
    m_fileType = workspace.rule.type;
    m_fileFilters = workspace.rule.filters;
    m_location = workspace.rule.location;
    m_project = workspace.rule.project;
    m_collection = workspace.collection;
    touch(BrowsingGroup);
    updateSearch(false, true);
    return true;
}

} // namespace veldmark
