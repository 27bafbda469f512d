// The two states of one folder source that the store crash tests save in turn: B differs from A in half of
// its levels (records added, texts changed) and lacks A's last level. Both are made the same way every time.
#pragma once

#include "engine/core/TextRules.h"
#include "engine/inventory/InventorySource.h"

#include <algorithm>

namespace veldmark::crash {

inline constexpr int kLevels = 30;
inline constexpr int kFilesPerLevel = 120;

inline InventorySource state(int which) {
    InventorySource source;
    source.id = QUuid::fromString(QStringLiteral("{2E7D31B4-53A1-4C8E-9F0B-6D2A7C9E1F10}"));
    source.directory = QStringLiteral("/data/crash");
    source.bookmark = QByteArrayLiteral("bookmark");
    QList<FileEntry> entries;
    QMap<QString, QStringList> loaded;
    QMap<QString, Date> times;
    QStringList top;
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
    source.snapshot = FileInventory(entries, {}, loaded);
    source.loadedAt = times;
    source.scannedAt = Date{which == 0 ? 2000.0 : 2001.0};
    return source;
}

} // namespace veldmark::crash
