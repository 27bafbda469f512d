/*
 * Derives what the classification sheet shows from one ClassificationState and applies the sheet's
 * actions to it. prepare turns the chosen folders into candidates, nextBatch takes those still
 * without a proposal, merge appends the answer, and saveAccepted moves ids from `accepted` to
 * `saved`. The length of `suggestions` doubles as progress through `candidates`, so answers must
 * arrive in candidate order without gaps. Groups, ticked positions and saved names are worked out
 * anew at each call, so a position is good only until `suggestions` is rebuilt.
 */
#include "app/assistant/ClassificationState.h"

#include "engine/archive/ArchiveJournal.h"
#include "engine/core/Error.h"
#include "engine/core/TextRules.h"

#include <algorithm>

namespace veldmark::ClassificationRules {

using AIFileClassification::Candidate;
using AIFileClassification::Evidence;
using AIFileClassification::Suggestion;

// --- preparation ---

QStringList scopeOptions(const FileInventory& inventory, const QString& folder) {
    const std::optional<FileInventory::LoadedDirectories> loaded = inventory.loadedDirectories();
    if (!loaded) {
        return {};
    }
    // The slash keeps siblings out: for "a/b" the prefix "a/b/" takes "a/b/c" but neither "a/bc"
    // nor "a/b" itself.
    const QString prefix = folder + QLatin1Char('/');
    QStringList options;
    for (const QString& key : loaded->keys()) {
        // The empty key is the top level. When `folder` is the top, the prefix is not consulted
        // and every other loaded level qualifies.
        if (!key.isEmpty() && (folder.isEmpty() || key.startsWith(prefix))) {
            options.append(key);
        }
    }
    std::sort(options.begin(), options.end(),
              [](const QString& a, const QString& b) { return TextRules::compareScalars(a, b) < 0; });
    return options;
}

QList<FileEntry> chosenEntries(const FileInventory& inventory, const QString& folder,
                               const QSet<QString>& subfolders) {
    // A set, so a folder that is also among the subfolders is read once and its files do not
    // appear twice.
    QSet<QString> levels = subfolders;
    levels.insert(folder);
    std::vector<qsizetype> positions;
    for (const QString& level : levels) {
        const QList<qsizetype> inLevel = inventory.positionsIn(level);
        positions.insert(positions.end(), inLevel.cbegin(), inLevel.cend());
    }
    // The set yields its levels in no fixed order. Sorting the positions restores snapshot order,
    // so the same choice gives the same sequence of files.
    std::sort(positions.begin(), positions.end());
    const FileInventory::Entries entries = inventory.entries();
    QList<FileEntry> chosen;
    chosen.reserve(qsizetype(positions.size()));
    for (const qsizetype position : positions) {
        chosen.append(entries.at(position));
    }
    return chosen;
}

void prepare(ClassificationState& state, const FileInventory& inventory, const QString& folder) {
    // Proposals point at candidates by position and id, so a rebuild while proposals exist keeps
    // their meaning only if it yields the same files in the same order.
    state.candidates =
        AIFileClassification::candidates(chosenEntries(inventory, folder, state.subfolders), state.excerpts);
    state.prepared = true;
    state.error.reset();
}

qsizetype excerptCount(const ClassificationState& state) {
    return std::count_if(state.candidates.cbegin(), state.candidates.cend(),
                         [](const Candidate& candidate) { return candidate.evidence.excerpt.has_value(); });
}

qsizetype batchCount(qsizetype candidates) {
    // Rounds up: with a batch size of 20, 41 files would give (41 + 19) / 20 = 3 requests, and 0
    // files give 0.
    return (candidates + AIFileClassification::batchSize - 1) / AIFileClassification::batchSize;
}

// --- batches ---

bool canStartRun(const ClassificationState& state) {
    return !state.running && !state.readingKey && state.suggestions.size() < state.candidates.size();
}

QList<Evidence> nextBatch(const ClassificationState& state) {
    // As proposal i answers candidate i, the number of proposals is the index of the first
    // candidate without one. With none left the loop does not run and the batch is empty.
    const qsizetype start = state.suggestions.size();
    const qsizetype end = std::min(state.candidates.size(), start + AIFileClassification::batchSize);
    QList<Evidence> batch;
    for (qsizetype i = start; i < end; ++i) {
        batch.append(state.candidates.at(i).evidence);
    }
    return batch;
}

QStringList categoriesToSend(const ClassificationState& state) {
    const qsizetype count = state.suggestedCategories.size();
    // With 75 categories, mid(15) drops the 15 oldest and keeps the latest 60.
    return count <= kCategoriesSent ? state.suggestedCategories
                                    : state.suggestedCategories.mid(count - kCategoriesSent);
}

void merge(ClassificationState& state, const QList<Suggestion>& answer) {
    const QString pending = AIFileClassification::pending();
    for (const Suggestion& suggestion : answer) {
        // The comparison is exact, so "Report" and "report" are both kept. This list is separate
        // from the proposals: a category edited in the review does not change it.
        if (suggestion.category != pending && !state.suggestedCategories.contains(suggestion.category)) {
            state.suggestedCategories.append(suggestion.category);
        }
    }
    state.suggestions.append(answer);
}

// --- review ---

QList<Group> groups(const ClassificationState& state) {
    QHash<QString, qsizetype> counts;
    for (const Suggestion& suggestion : state.suggestions) {
        // Counts exact texts, so an edited "Report " with a trailing space forms a group of its
        // own until a save trims it.
        ++counts[suggestion.category];
    }
    QList<Group> result;
    result.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        result.append(Group{it.key(), it.value()});
    }
    // Names the order calls equal ("Report"/"report") keep a fixed order among themselves.
    std::sort(result.begin(), result.end(), [](const Group& a, const Group& b) {
        return TextRules::compareWithTieBreak(a.name, b.name) < 0;
    });
    return result;
}

QStringList groupNames(const ClassificationState& state) {
    QStringList names;
    for (const Group& group : groups(state)) {
        names.append(group.name);
    }
    return names;
}

QList<qsizetype> visibleSuggestions(const ClassificationState& state) {
    QList<qsizetype> shown;
    for (qsizetype i = 0; i < state.suggestions.size(); ++i) {
        if (!state.group || state.suggestions.at(i).category == *state.group) {
            shown.append(i);
        }
    }
    return shown;
}

QList<qsizetype> acceptedSuggestions(const ClassificationState& state) {
    QList<qsizetype> ticked;
    if (state.accepted.isEmpty()) {
        return ticked;
    }
    // Walks the proposals instead of the id set, because the set has no order and callers need the
    // order of arrival.
    for (qsizetype i = 0; i < state.suggestions.size(); ++i) {
        const qint64 id = state.suggestions.at(i).id;
        if (state.accepted.contains(id) && !state.saved.contains(id)) {
            ticked.append(i);
        }
    }
    return ticked;
}

bool invalidSelection(const ClassificationState& state) {
    const QList<qsizetype> ticked = acceptedSuggestions(state);
    return std::any_of(ticked.cbegin(), ticked.cend(), [&state](qsizetype i) {
        return !AIFileClassification::category(state.suggestions.at(i).category);
    });
}

std::optional<qsizetype> selectedPosition(const ClassificationState& state) {
    if (!state.selected) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < state.suggestions.size(); ++i) {
        if (state.suggestions.at(i).id == *state.selected) {
            return i;
        }
    }
    return std::nullopt;
}

const Candidate& candidateOf(const ClassificationState& state, const Suggestion& suggestion) {
    // Ids start at 1, so id 1 is element 0; the id must lie between 1 and the number of
    // candidates. The reference points into `state` and lasts until the candidates change.
    return state.candidates.at(suggestion.id - 1);
}

void tickShown(ClassificationState& state) {
    for (const qsizetype i : visibleSuggestions(state)) {
        const qint64 id = state.suggestions.at(i).id;
        // Keeps `accepted` and `saved` disjoint: a saved id is not ticked again.
        if (!state.saved.contains(id)) {
            state.accepted.insert(id);
        }
    }
}

void untickShown(ClassificationState& state) {
    if (state.accepted.isEmpty()) {
        return;
    }
    // Only the shown proposals lose their tick; those ticked in another group keep it.
    for (const qsizetype i : visibleSuggestions(state)) {
        state.accepted.remove(state.suggestions.at(i).id);
    }
}

void setAccepted(ClassificationState& state, qint64 id, bool accepted) {
    if (state.saved.contains(id)) {
        return;
    }
    if (accepted) {
        state.accepted.insert(id);
    } else {
        state.accepted.remove(id);
    }
}

void setCategory(ClassificationState& state, const QString& text) {
    const std::optional<qsizetype> at = selectedPosition(state);
    // Saved proposals keep the name they were saved under, which savedGroups relies on to find a
    // collection's files.
    if (at && !state.saved.contains(state.suggestions.at(*at).id)) {
        state.suggestions[*at].category = text;
    }
}

// --- saving and leaving ---

QHash<QString, QList<qsizetype>> savedGroups(const ClassificationState& state) {
    QHash<QString, QList<qsizetype>> result;
    if (state.saved.isEmpty()) {
        return result;
    }
    for (qsizetype i = 0; i < state.suggestions.size(); ++i) {
        const Suggestion& suggestion = state.suggestions.at(i);
        if (state.saved.contains(suggestion.id)) {
            result[suggestion.category].append(i);
        }
    }
    return result;
}

QStringList savedNames(const ClassificationState& state) {
    QStringList names = savedGroups(state).keys();
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return TextRules::compareWithTieBreak(a, b) < 0; });
    return names;
}

QList<FileEntry> archiveDocuments(const ClassificationState& state) {
    QList<FileEntry> documents;
    // A name nothing was saved under yields an empty list here, hence no documents.
    for (const qsizetype i : savedGroups(state).value(state.savedCollection)) {
        const FileEntry& file = candidateOf(state, state.suggestions.at(i)).file;
        if (ArchiveJournal::isDocument(file)) {
            documents.append(file);
        }
    }
    return documents;
}

std::optional<QMap<QString, QList<FileEntry>>> collectionsToSave(const ClassificationState& state) {
    QMap<QString, QList<FileEntry>> collections;
    for (const qsizetype i : acceptedSuggestions(state)) {
        const Suggestion& suggestion = state.suggestions.at(i);
        const std::optional<QString> name = AIFileClassification::category(suggestion.category);
        // One refused name stops the whole save, so no partial set of collections reaches the
        // callback.
        if (!name) {
            return std::nullopt;
        }
        // Keyed by the checked name: "Report" and "Report " end up in one collection.
        collections[*name].append(candidateOf(state, suggestion).file);
    }
    return collections;
}

QString chosenSavedCollection(const ClassificationState& state, const QStringList& names) {
    if (state.group) {
        // The filter holds a category as typed, so it goes through the same check as the saved
        // names before it is looked up among them.
        if (const std::optional<QString> name = AIFileClassification::category(*state.group);
            name && names.contains(*name)) {
            return *name;
        }
    }
    if (names.contains(state.savedCollection)) {
        return state.savedCollection;
    }
    return names.first();
}

void saveAccepted(ClassificationState& state, const SaveCollections& save) {
    const std::optional<QMap<QString, QList<FileEntry>>> collections = collectionsToSave(state);
    // A refused name and an empty selection both end here, before anything in the state has
    // changed.
    if (!collections || collections->isEmpty()) {
        return;
    }
    // The callback runs before the state is touched, so after an exception the ticks and typed
    // names are still there for another try.
    try {
        save(*collections);
    } catch (const std::exception& error) {
        state.error = errorMessage(error);
        return;
    }
    const QList<qsizetype> ticked = acceptedSuggestions(state);
    QStringList names = collections->keys();
    // The map's keys come in plain string order; chosenSavedCollection may take the first, which
    // must be the first in the order the user sees.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return TextRules::compareWithTieBreak(a, b) < 0; });
    // Reads the group filter, so it comes before the filter may be reset below.
    state.savedCollection = chosenSavedCollection(state, names);
    for (const qsizetype i : ticked) {
        Suggestion& suggestion = state.suggestions[i];
        // collectionsToSave has already accepted each of these names, so the optional holds a
        // value.
        suggestion.category = *AIFileClassification::category(suggestion.category);
        state.saved.insert(suggestion.id);
        state.accepted.remove(suggestion.id);
    }
    // Trimming can empty the filtered group: with the filter on "Report " its proposals now read
    // "Report", and the list would show nothing.
    if (state.group && !groupNames(state).contains(*state.group)) {
        state.group.reset();
    }
    state.error.reset();
}

bool leavesWithoutAsking(const ClassificationState& state) {
    // With no candidates at all both comparisons are 0 >= 0, and leaving needs no question either.
    return state.suggestions.size() >= state.candidates.size() && state.saved.size() >= state.suggestions.size();
}

bool requestDestination(ClassificationState& state, ClassificationDestination destination) {
    if (leavesWithoutAsking(state)) {
        return true;
    }
    state.destination = destination;
    return false;
}

bool openSavedDestination(ClassificationState& state, ClassificationDestination destination,
                          const ShowCollection& showCollection, const ArchiveCollection& archive) {
    // Nothing is opened unless at least one proposal is saved under the current collection name.
    if (!savedGroups(state).contains(state.savedCollection)) {
        return false;
    }
    if (destination == ClassificationDestination::archive) {
        const QList<FileEntry> documents = archiveDocuments(state);
        // Without documents the archive is not called; the sheet stays open and `error` is left as
        // it was.
        if (documents.isEmpty()) {
            return false;
        }
        try {
            archive(state.savedCollection, documents);
        } catch (const std::exception& error) {
            state.error = errorMessage(error);
            return false;
        }
    } else {
        showCollection(state.savedCollection);
    }
    return true;
}

} // namespace veldmark::ClassificationRules
