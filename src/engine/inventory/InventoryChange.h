// One line of a folder source's change history: what happened to one file between two scans of its level.
// Thread rules: plain value; compare() is pure and may run on any thread.
#pragma once

#include "engine/core/Date.h"
#include "engine/inventory/FileInventory.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace veldmark {

struct InventoryChange {
    Date start;      // the level's previous scan
    Date end;        // this scan
    QString summary; // "新增 p", "更新 p", "移除 p" or "移动 q → p"

    // The change lines between two snapshots of one source: updated, moved and added lines in ascending
    // order of their current paths, then (only when `current` has no issues) removed lines in ascending order
    // of their old paths. Reads the entries of both and the issues of `current`. Pure; never fails.
    static QList<InventoryChange> compare(const FileInventory& previous, const FileInventory& current,
                                          Date start, Date end);
};

class JsonWriter;

QJsonObject toJson(const InventoryChange& change);
// The text of Json::compact(toJson(change)), written as it goes.
void writeJson(JsonWriter& writer, const InventoryChange& change);
// Throws DecodingError when "start", "end" or "summary" is missing or mistyped; other keys are ignored.
InventoryChange inventoryChangeFromJson(const QJsonObject& object);

} // namespace veldmark
