// The two states of one folder source that the store crash tests save in turn: B differs from A in half of
// its levels (records added, texts changed), lacks A's last level and has thousands of history lines more
// (so a save from A to B appends to the history and one from B to A writes it again). Both are made the same
// way every time. With `historyAlone`, B is A with B's history.
#pragma once

#include "engine/core/TextRules.h"
#include "engine/inventory/InventorySource.h"

#include <algorithm>

namespace veldmark::crash {

inline constexpr int kLevels = 30;
inline constexpr int kFilesPerLevel = 120;
inline constexpr int kLinesPerReading = 400;

inline InventorySource state(int which, bool historyAlone = false) {
    InventorySource source;
    source.id = QUuid::fromString(QStringLiteral("{2E7D31B4-53A1-4C8E-9F0B-6D2A7C9E1F10}"));
    source.directory = QStringLiteral("/data/crash");
    source.bookmark = QByteArrayLiteral("bookmark");
    QList<FileEntry> entries;
    QMap<QString, QStringList> loaded;
    QMap<QString, Date> times;
    QStringList top;
    const int readings = which == 0 ? 3 : 15;
    if (historyAlone) {
        which = 0;
    }
    const int levels = which == 0 ? kLevels : kLevels - 1;
    for (int level = 0; level < levels; ++level) {
        const QString folder = QStringLiteral("层%1").arg(level, 2, 10, QLatin1Char('0'));
        top.append(folder);
        loaded.insert(folder, {});
        const bool changed = which == 1 && level % 2 == 0;
        times.insert(folder, Date{1000.0 + level + (changed ? 0.5 : 0.0)});
        const int files = kFilesPerLevel + (changed ? 10 : 0);
        for (int i = 0; i < files; ++i) {
            FileEntry entry;
            entry.relativePath = folder + QStringLiteral("/文件 %1.txt").arg(i);
            entry.url = source.directory + QLatin1Char('/') + entry.relativePath;
            entry.size = 100 + i;
            entry.modifiedAt = Date{700000000.0 + i};
            if (i % 3 == 0) {
                entry.document = DocumentText::searchable(
                    {{(changed ? QStringLiteral("新的正文 %1 ") : QStringLiteral("旧的正文 %1 ")).arg(i).repeated(20),
                      1, std::nullopt}});
            }
            entries.append(entry);
        }
    }
    loaded.insert(QString(), top);
    times.insert(QString(), Date{which == 0 ? 999.0 : 999.5});
    std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) {
        return TextRules::compareWithTieBreak(a.relativePath, b.relativePath) < 0;
    });
    QList<InventoryChange> history;
    for (int reading = 0; reading < readings; ++reading) {
        for (int i = 0; i < kLinesPerReading; ++i) {
            history.append({Date{100.0 + reading}, Date{101.0 + reading},
                            QStringLiteral("更新 层%1/文件 %2.txt").arg(reading % 30, 2, 10, QLatin1Char('0')).arg(i)});
        }
    }
    source.changes = history;
    source.snapshot = FileInventory(entries, {}, loaded);
    source.loadedAt = times;
    source.scannedAt = Date{which == 0 ? 2000.0 : 2001.0};
    return source;
}

} // namespace veldmark::crash
