/*
 * Maps each layout to its stored text and symbol, and sorts files for the layouts that need an
 * order of their own. Reading a text back compares it with the texts the layouts themselves
 * produce, so there is no second table to keep in step. Sorting reduces each entry to a number
 * paired with its index, and copies the entries only once the order is settled.
 */
#include "app/kit/FileLayout.h"

#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace veldmark {

std::optional<FileLayout> FileLayout::fromRawValue(const QString& text) {
    for (const FileLayout layout : allCases()) {
        if (layout.rawValue() == text) {
            return layout;
        }
    }
    return std::nullopt;
}

FileLayout FileLayout::fromStored(const QString& text) {
    return fromRawValue(text).value_or(FileLayout(list));
}

QList<FileLayout> FileLayout::allCases() {
    // Reading a stored text searches this list, so a layout left out here could not be restored
    // from its text.
    return {list, gallery, timeline, space};
}

QString FileLayout::rawValue() const {
    switch (m_case) {
    case list:
        // These texts are compared exactly when read back; after changing one, previously stored
        // values would fall back to the list layout.
        return QStringLiteral("列表");
    case gallery:
        return QStringLiteral("画廊");
    case timeline:
        return QStringLiteral("时间轴");
    case space:
        return QStringLiteral("空间");
    }
    return {};
}

QString FileLayout::symbol() const {
    switch (m_case) {
    case list:
        return QStringLiteral("list.bullet");
    case gallery:
        return QStringLiteral("square.grid.2x2");
    case timeline:
        return QStringLiteral("calendar");
    case space:
        return QStringLiteral("rectangle.split.3x3");
    }
    return {};
}

QList<FileEntry> FileLayout::ordered(const QList<FileEntry>& entries) const {
    if (m_case == list || m_case == gallery) {
        return entries;
    }
    // A sort key per entry, then a stable sort by it, largest first: equal keys keep the given order.
    std::vector<std::pair<qint64, qsizetype>> keys;
    keys.reserve(size_t(entries.size()));
    if (m_case == timeline) {
        const QTimeZone zone = QTimeZone::systemTimeZone(); // once per call, as the days are read in it
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const std::optional<Date>& modified = entries.at(i).modifiedAt;
            qint64 day = std::numeric_limits<qint64>::min(); // undated files: earlier than any real day
            if (modified) {
                // Rounds down, also before 1970: -0.5 ms becomes -1 and stays on the earlier day,
                // where a plain cast would give 0.
                const auto msecs = qint64(std::floor(modified->toUnix() * 1000.0));
                day = QDateTime::fromMSecsSinceEpoch(msecs, zone).date().toJulianDay();
            }
            keys.emplace_back(day, i);
        }
    } else {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // A missing size counts as -1, below an empty file's 0: sizes 5, none, 0, 9 come out
            // as 9, 5, 0, none.
            keys.emplace_back(entries.at(i).size.value_or(-1), i);
        }
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<FileEntry> result;
    result.reserve(entries.size());
    for (const auto& key : keys) {
        result.append(entries.at(key.second));
    }
    return result;
}

} // namespace veldmark
