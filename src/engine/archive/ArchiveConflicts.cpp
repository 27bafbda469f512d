// The conflict pass of the archive journal: what conflict() answers, for a whole plan in one pass, so that a
// list of thousands of planned moves is checked again after every edit without a quadratic walk or a folder
// walk per item.
#include "engine/archive/ArchiveJournal.h"

#include "engine/core/Error.h"

#include <QHash>
#include <QMap>

namespace veldmark {

ArchiveJournal::Conflicts ArchiveJournal::plainConflicts(const ArchiveBatch& batch) {
    // Selected items per destination, and per destination and source, all under canonical equivalence.
    QHash<QString, int> destinations;
    QHash<QString, int> pairs;
    QList<QString> destinationKeys;
    QList<QString> pairKeys;
    destinationKeys.reserve(batch.items.size());
    pairKeys.reserve(batch.items.size());
    for (const ArchiveBatch::Item& item : batch.items) {
        destinationKeys.append(textKey(item.destination));
        pairKeys.append(destinationKeys.last() + QChar(u'\0') + textKey(item.source));
        if (item.selected) {
            ++destinations[destinationKeys.last()];
            ++pairs[pairKeys.last()];
        }
    }
    Conflicts conflicts;
    conflicts.texts.resize(batch.items.size());
    for (qsizetype i = 0; i < batch.items.size(); ++i) {
        const ArchiveBatch::Item& item = batch.items[i];
        if (item.issue) {
            conflicts.texts[i] = item.issue;
        } else if (destinationKeys[i] == textKey(item.source)) {
            // Already in place: nothing to report.
        } else if (!sameText(FileSystem::lowerExtension(item.source),
                             FileSystem::lowerExtension(item.destination))) {
            conflicts.texts[i] = QStringLiteral("扩展名须与原件一致");
        } else if (item.selected && destinations.value(destinationKeys[i]) > pairs.value(pairKeys[i])) {
            conflicts.texts[i] = QStringLiteral("批次中目标路径重复");
        } else {
            conflicts.unchecked.append(i);
        }
    }
    return conflicts;
}

void ArchiveJournal::lookUpConflicts(const ArchiveBatch& batch, Conflicts& conflicts,
                                     const CancellationToken& token) const {
    // Items by the folder their target lies in (the text before the last "/", none for a bare name); each
    // folder is walked once for all of them.
    QMap<std::pair<bool, QString>, QList<qsizetype>> byFolder;
    for (const qsizetype index : std::as_const(conflicts.unchecked)) {
        const QString& destination = batch.items[index].destination;
        const qsizetype slash = destination.lastIndexOf(QLatin1Char('/'));
        byFolder[{slash >= 0, slash >= 0 ? destination.left(slash) : QString()}].append(index);
    }
    QList<qsizetype> left;
    for (auto group = byFolder.cbegin(); group != byFolder.cend(); ++group) {
        if (token.isCancelled()) {
            left += group.value();
            continue;
        }
        std::optional<Parent> parent;
        QString walkError;
        try {
            // The last name is a stand-in: only the folders are walked here.
            const auto& [nested, folder] = group.key();
            parent = openParent(batch.root, nested ? folder + QStringLiteral("/placeholder")
                                                   : QStringLiteral("placeholder"));
        } catch (const Error& error) {
            walkError = error.message();
        }
        for (const qsizetype index : group.value()) {
            try {
                // Every component of the target is checked before anything is looked up, as conflict() does.
                checkedComponents(batch.items[index].destination);
                if (!parent) {
                    conflicts.texts[index] = walkError;
                    continue;
                }
                const QString& destination = batch.items[index].destination;
                conflicts.texts[index] = nameIssue(
                    parent->folder.get(),
                    FileSystem::encode(destination.mid(destination.lastIndexOf(QLatin1Char('/')) + 1)));
            } catch (const Error& error) {
                conflicts.texts[index] = error.message();
            }
        }
    }
    conflicts.unchecked = left;
}

} // namespace veldmark
