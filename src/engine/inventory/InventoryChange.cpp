#include "engine/inventory/InventoryChange.h"

#include "engine/core/Json.h"
#include "engine/core/JsonWriter.h"
#include "engine/core/TextRules.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>
#include <vector>

namespace veldmark {

namespace {

using Records = std::vector<const FileEntry*>;

struct Indexed {
    QHash<QString, const FileEntry*> byPath;     // NFC path -> first entry with it
    std::vector<std::pair<QString, const FileEntry*>> ordered; // the same, ascending by scalar values
    QHash<QString, int> identityCount;           // filesystemID -> number of entries carrying it
    QHash<QString, const FileEntry*> byIdentity; // filesystemID -> an entry carrying it
};

Indexed index(const Records& records) {
    Indexed result;
    result.byPath.reserve(qsizetype(records.size()));
    for (const FileEntry* entry : records) {
        QString key = TextRules::nfc(entry->relativePath);
        if (!result.byPath.contains(key)) {
            result.byPath.insert(key, entry);
            result.ordered.emplace_back(std::move(key), entry);
        }
        if (entry->filesystemID) {
            ++result.identityCount[*entry->filesystemID];
            result.byIdentity.insert(*entry->filesystemID, entry);
        }
    }
    std::sort(result.ordered.begin(), result.ordered.end(), [](const auto& a, const auto& b) {
        return TextRules::compareScalarKeys(a.first, b.first) < 0;
    });
    return result;
}

// The lines between the records of two snapshots. `elsewhere` says whether an identity is also carried by a
// record outside the compared ones (which then hold the same records on both sides).
QStringList compareRecords(const Records& previous, const Records& current, bool currentHasIssues,
                           const std::function<bool(const QString&)>& elsewhere) {
    const Indexed before = index(previous);
    const Indexed after = index(current);

    QStringList lines;
    QSet<QString> movedAway;
    for (const auto& [path, entry] : after.ordered) {
        if (const FileEntry* old = before.byPath.value(path)) {
            if (old->modifiedAt != entry->modifiedAt || old->size != entry->size) {
                lines.append(QStringLiteral("更新 ") + entry->relativePath);
            }
            continue;
        }
        if (entry->filesystemID && before.identityCount.value(*entry->filesystemID) == 1 &&
            after.identityCount.value(*entry->filesystemID) == 1 && !elsewhere(*entry->filesystemID)) {
            const FileEntry* old = before.byIdentity.value(*entry->filesystemID);
            const QString oldKey = TextRules::nfc(old->relativePath);
            if (!after.byPath.contains(oldKey)) {
                movedAway.insert(oldKey);
                lines.append(QStringLiteral("移动 ") + old->relativePath + QStringLiteral(" → ") +
                             entry->relativePath);
                continue;
            }
        }
        lines.append(QStringLiteral("新增 ") + entry->relativePath);
    }

    // A scan that met problems may have missed files that are still there; reporting them gone would lie.
    if (!currentHasIssues) {
        for (const auto& [path, entry] : before.ordered) {
            if (!after.byPath.contains(path) && !movedAway.contains(path)) {
                lines.append(QStringLiteral("移除 ") + entry->relativePath);
            }
        }
    }
    return lines;
}

Records allRecords(const FileInventory& inventory) {
    Records records;
    records.reserve(size_t(inventory.entries().size()));
    for (const FileEntry& entry : inventory.entries()) {
        records.push_back(&entry);
    }
    return records;
}

// Whether two levels whose paths have one NFC form hold records on either side and one of them changed: then
// the first of equal paths must be found across levels, by the snapshot order.
bool levelsShareNfcPaths(const FileInventory& previous, const FileInventory& current,
                         const QList<FileInventory::LevelChange>& changed) {
    if (previous.levelPathsAreNfc() && current.levelPathsAreNfc()) {
        return false; // distinct texts in NFC never share their NFC form
    }
    QSet<QString> changedPaths;
    for (const auto& change : changed) {
        changedPaths.insert(change.path);
    }
    QHash<QString, QSet<QString>> byNfc;
    for (const FileInventory* inventory : {&previous, &current}) {
        inventory->forEachLevel([&](const QString& path, const auto&) { byNfc[TextRules::nfc(path)].insert(path); });
    }
    for (const QSet<QString>& group : std::as_const(byNfc)) {
        if (group.size() > 1 && std::any_of(group.cbegin(), group.cend(),
                                            [&](const QString& path) { return changedPaths.contains(path); })) {
            return true;
        }
    }
    return false;
}

// Hashes of the identities one chunk carries, sorted, made once per chunk.
struct IdentityHashes {
    std::vector<size_t> values;
};

const IdentityHashes& identityHashes(const FileInventory::LevelFiles& files) {
    return files.derived<IdentityHashes>([](const QList<FileEntry>& entries) {
        IdentityHashes hashes;
        for (const FileEntry& entry : entries) {
            if (entry.filesystemID) {
                hashes.values.push_back(qHash(*entry.filesystemID));
            }
        }
        std::sort(hashes.values.begin(), hashes.values.end());
        return hashes;
    });
}

bool carries(const FileInventory::LevelFiles& files, const QString& identity) {
    const auto& values = identityHashes(files).values;
    if (!std::binary_search(values.begin(), values.end(), qHash(identity))) {
        return false;
    }
    return std::any_of(files.entries().begin(), files.entries().end(),
                       [&](const FileEntry& entry) { return entry.filesystemID == identity; });
}

} // namespace

QList<InventoryChange> InventoryChange::compare(const FileInventory& previous, const FileInventory& current,
                                                Date start, Date end) {
    const bool currentHasIssues = !current.issues.isEmpty();
    QStringList lines;
    const QList<FileInventory::LevelChange> changed = FileInventory::differingLevels(previous, current);
    if (levelsShareNfcPaths(previous, current, changed)) {
        lines = compareRecords(allRecords(previous), allRecords(current), currentHasIssues,
                               [](const QString&) { return false; });
    } else {
        // Levels both snapshots share hold the same records at the same paths: they add no line, and only
        // their identities matter, to tell a move from a hard link.
        Records before;
        Records after;
        QSet<QString> changedPaths;
        for (const auto& change : changed) {
            changedPaths.insert(change.path);
            for (const auto& [files, records] : {std::pair{change.before.get(), &before}, {change.after.get(), &after}}) {
                if (files) {
                    for (const FileEntry& entry : files->entries()) {
                        records->push_back(&entry);
                    }
                }
            }
        }
        lines = compareRecords(before, after, currentHasIssues, [&](const QString& identity) {
            bool found = false;
            current.forEachLevel([&](const QString& path, const FileInventory::LevelFilesPtr& files) {
                found = found || (!changedPaths.contains(path) && carries(*files, identity));
            });
            return found;
        });
    }

    QList<InventoryChange> changes;
    changes.reserve(lines.size());
    for (const QString& line : std::as_const(lines)) {
        changes.append(InventoryChange{start, end, line});
    }
    return changes;
}

QJsonObject toJson(const InventoryChange& change) {
    QJsonObject object;
    object.insert(QStringLiteral("start"), change.start.seconds);
    object.insert(QStringLiteral("end"), change.end.seconds);
    object.insert(QStringLiteral("summary"), change.summary);
    return object;
}

void writeJson(JsonWriter& writer, const InventoryChange& change) {
    writer.beginObject();
    writer.key("end");
    writer.number(change.end.seconds);
    writer.key("start");
    writer.number(change.start.seconds);
    writer.key("summary");
    writer.string(change.summary);
    writer.endObject();
}

InventoryChange inventoryChangeFromJson(const QJsonObject& object) {
    return InventoryChange{Json::requireDate(object, QStringLiteral("start")),
                           Json::requireDate(object, QStringLiteral("end")),
                           Json::requireString(object, QStringLiteral("summary"))};
}

} // namespace veldmark
