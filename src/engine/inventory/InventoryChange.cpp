#include "engine/inventory/InventoryChange.h"

#include "engine/core/Json.h"
#include "engine/core/TextRules.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace veldmark {

namespace {

struct Indexed {
    QHash<QString, const FileEntry*> byPath;     // NFC path -> first entry with it
    QHash<QString, int> identityCount;           // filesystemID -> number of entries carrying it
    QHash<QString, const FileEntry*> byIdentity; // filesystemID -> an entry carrying it
};

Indexed index(const FileInventory& inventory) {
    Indexed result;
    result.byPath.reserve(inventory.entries.size());
    for (const FileEntry& entry : inventory.entries) {
        const QString key = TextRules::nfc(entry.relativePath);
        if (!result.byPath.contains(key)) {
            result.byPath.insert(key, &entry);
        }
        if (entry.filesystemID) {
            ++result.identityCount[*entry.filesystemID];
            result.byIdentity.insert(*entry.filesystemID, &entry);
        }
    }
    return result;
}

QStringList sortedKeys(const QHash<QString, const FileEntry*>& map) {
    QStringList keys = map.keys();
    std::sort(keys.begin(), keys.end(),
              [](const QString& a, const QString& b) { return TextRules::compareScalars(a, b) < 0; });
    return keys;
}

} // namespace

QList<InventoryChange> InventoryChange::compare(const FileInventory& previous, const FileInventory& current,
                                                Date start, Date end) {
    const Indexed before = index(previous);
    const Indexed after = index(current);

    QStringList lines;
    QSet<QString> movedAway;
    for (const QString& path : sortedKeys(after.byPath)) {
        const FileEntry& entry = *after.byPath.value(path);
        if (const FileEntry* old = before.byPath.value(path)) {
            if (old->modifiedAt != entry.modifiedAt || old->size != entry.size) {
                lines.append(QStringLiteral("更新 ") + entry.relativePath);
            }
            continue;
        }
        if (entry.filesystemID && before.identityCount.value(*entry.filesystemID) == 1 &&
            after.identityCount.value(*entry.filesystemID) == 1) {
            const FileEntry* old = before.byIdentity.value(*entry.filesystemID);
            const QString oldKey = TextRules::nfc(old->relativePath);
            if (!after.byPath.contains(oldKey)) {
                movedAway.insert(oldKey);
                lines.append(QStringLiteral("移动 ") + old->relativePath + QStringLiteral(" → ") +
                             entry.relativePath);
                continue;
            }
        }
        lines.append(QStringLiteral("新增 ") + entry.relativePath);
    }

    // A scan that met problems may have missed files that are still there; reporting them gone would lie.
    if (current.issues.isEmpty()) {
        for (const QString& path : sortedKeys(before.byPath)) {
            if (!after.byPath.contains(path) && !movedAway.contains(path)) {
                lines.append(QStringLiteral("移除 ") + before.byPath.value(path)->relativePath);
            }
        }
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

InventoryChange inventoryChangeFromJson(const QJsonObject& object) {
    return InventoryChange{Json::requireDate(object, QStringLiteral("start")),
                           Json::requireDate(object, QStringLiteral("end")),
                           Json::requireString(object, QStringLiteral("summary"))};
}

} // namespace veldmark
