// The AI classification sheet's whole state as one plain value, and the rules that derive from it what the
// sheet shows (the scope, the files to send, the groups, the shown, ticked and saved proposals) and what its
// actions do to it (preparing, merging a batch, ticking, editing a category, saving, leaving). No widget here:
// the sheet's pages only read these and call them.
// Thread rules: pure functions on values; the sheet calls them on the main thread.
#pragma once

#include "engine/ai/AIFileClassification.h"
#include "engine/core/CancellationToken.h"
#include "engine/inventory/FileInventory.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace veldmark {

// Where the user goes from the saved results: the saved collection in the browser, or its documents' archive.
enum class ClassificationDestination { collection, archive };

struct ClassificationState {
    QSet<QString> subfolders; // the ticked scope options
    bool excerpts = false;
    QList<AIFileClassification::Candidate> candidates; // ids 1, 2, … in order
    // Element i answers candidate i; the review may rewrite `category`.
    QList<AIFileClassification::Suggestion> suggestions;
    QStringList suggestedCategories; // each once, in order of first appearance, never the pending category
    QSet<qint64> accepted;           // ticked and not saved yet
    QSet<qint64> saved;
    QString savedCollection;
    std::optional<QString> group; // the review list's filter; none shows all
    std::optional<qint64> selected;
    std::optional<CancellationToken> running; // the batch run in progress
    bool readingKey = false;                  // the key store has not answered the run's start yet
    bool prepared = false;
    bool reviewing = false;
    std::optional<QString> error;
    std::optional<ClassificationDestination> destination; // awaiting "离开分类审核？"
};

namespace ClassificationRules {

// The most recent categories sent with a request.
constexpr qsizetype kCategoriesSent = 60;

// --- preparation ---

// The loaded folder levels below `folder`, at any depth (never `folder` itself nor the top), in scalar order.
QStringList scopeOptions(const FileInventory& inventory, const QString& folder);
// The records directly in `folder` or in one of `subfolders`, in snapshot order; costs the chosen levels.
QList<FileEntry> chosenEntries(const FileInventory& inventory, const QString& folder, const QSet<QString>& subfolders);
// Rebuilds the candidates from the chosen folders and the excerpt switch; marks the state prepared and clears
// the error. Leaves the proposals alone.
void prepare(ClassificationState& state, const FileInventory& inventory, const QString& folder);
qsizetype excerptCount(const ClassificationState& state);
// The requests needed for `candidates` files.
qsizetype batchCount(qsizetype candidates);

// --- batches ---

// Whether a run may start: none runs, the key is not being read, and some candidate has no proposal.
bool canStartRun(const ClassificationState& state);
// The evidence of the next request: the candidates from the first one without a proposal, at most a batch.
QList<AIFileClassification::Evidence> nextBatch(const ClassificationState& state);
// The categories that go with the next request: the last kCategoriesSent proposed in this sheet.
QStringList categoriesToSend(const ClassificationState& state);
// Appends an answer: its new categories (not the pending one) once each, then its proposals.
void merge(ClassificationState& state, const QList<AIFileClassification::Suggestion>& answer);

// --- review ---

struct Group {
    QString name;
    qsizetype count = 0;
};
// The distinct categories with how many proposals carry each exactly, in TextRules::compare order.
QList<Group> groups(const ClassificationState& state);
QStringList groupNames(const ClassificationState& state);
// Positions in `suggestions` of the proposals the list shows: all, or those of `group` exactly.
QList<qsizetype> visibleSuggestions(const ClassificationState& state);
// Positions of the ticked, unsaved proposals, in order of arrival.
QList<qsizetype> acceptedSuggestions(const ClassificationState& state);
// Whether a ticked, unsaved proposal has a category AIFileClassification::category refuses.
bool invalidSelection(const ClassificationState& state);
// The position of the first proposal with the selected id; nullopt when none is selected or it is gone.
std::optional<qsizetype> selectedPosition(const ClassificationState& state);
// The candidate a proposal answers.
const AIFileClassification::Candidate& candidateOf(const ClassificationState& state,
                                                   const AIFileClassification::Suggestion& suggestion);
// "勾选全部"/"勾选本组": the shown, unsaved proposals become ticked. "取消勾选": the shown ones are unticked.
void tickShown(ClassificationState& state);
void untickShown(ClassificationState& state);
// Ticks or unticks one proposal; a saved one stays as it is.
void setAccepted(ClassificationState& state, qint64 id, bool accepted);
// The category field's text, stored untrimmed in the selected proposal unless it is saved.
void setCategory(ClassificationState& state, const QString& text);

// --- saving and leaving ---

// The saved proposals by their exact category, each list in order of arrival (positions in `suggestions`).
QHash<QString, QList<qsizetype>> savedGroups(const ClassificationState& state);
// The names of savedGroups in TextRules::compare order.
QStringList savedNames(const ClassificationState& state);
// The files of the proposals saved under `savedCollection` that the archive takes, in order of arrival.
QList<FileEntry> archiveDocuments(const ClassificationState& state);
// What a save writes: the ticked, unsaved proposals' files by trimmed category name; nullopt when one of those
// names is invalid, an empty map when nothing is ticked.
std::optional<QMap<QString, QList<FileEntry>>> collectionsToSave(const ClassificationState& state);
// The saved collection the bar refers to after a save into `names` (not empty, compare-sorted): the chosen
// group's name, else the current one when saved again, else the first.
QString chosenSavedCollection(const ClassificationState& state, const QStringList& names);
// "保存 N 项到合集": hands the collections to `save`; when it throws the message is the error and nothing else
// changes; else the saved proposals carry their trimmed names and move from `accepted` to `saved`.
using SaveCollections = std::function<void(const QMap<QString, QList<FileEntry>>&)>;
void saveAccepted(ClassificationState& state, const SaveCollections& save);
// Whether leaving for a destination needs no confirmation: every file has a proposal and every one is saved.
bool leavesWithoutAsking(const ClassificationState& state);
// "查看合集"/"归档本次文件…": true when the sheet goes at once; else `destination` is set to be confirmed.
bool requestDestination(ClassificationState& state, ClassificationDestination destination);
// Goes to the destination through the window's callbacks; true when the sheet should close. An `archive`
// that throws puts its message in `error` and the sheet stays.
using ShowCollection = std::function<void(const QString& name)>;
using ArchiveCollection = std::function<void(const QString& name, const QList<FileEntry>& files)>;
bool openSavedDestination(ClassificationState& state, ClassificationDestination destination,
                          const ShowCollection& showCollection, const ArchiveCollection& archive);

} // namespace ClassificationRules

} // namespace veldmark
