// The six tabs of the collections window, in the order the tab control shows them; the dock opens the window
// on one of them.
// Thread rules: plain values.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace veldmark {

enum class LibraryTab { all, recent, favorites, smart, review, tray };

namespace LibraryTabs {

// Every tab in declaration order.
const QList<LibraryTab>& allCases();
// The tab's label: "全部", "最近", "收藏", "智能合集", "整理建议", "收纳区".
QString rawValue(LibraryTab tab);
// The tab whose label is exactly `text`; none otherwise.
std::optional<LibraryTab> fromRawValue(const QString& text);

} // namespace LibraryTabs

} // namespace veldmark
