#include "app/collections/LibraryTab.h"

namespace veldmark::LibraryTabs {

const QList<LibraryTab>& allCases() {
    static const QList<LibraryTab> cases{LibraryTab::all,   LibraryTab::recent, LibraryTab::favorites,
                                         LibraryTab::smart, LibraryTab::review, LibraryTab::tray};
    return cases;
}

QString rawValue(LibraryTab tab) {
    switch (tab) {
    case LibraryTab::all:
        return QStringLiteral("全部");
    case LibraryTab::recent:
        return QStringLiteral("最近");
    case LibraryTab::favorites:
        return QStringLiteral("收藏");
    case LibraryTab::smart:
        return QStringLiteral("智能合集");
    case LibraryTab::review:
        return QStringLiteral("整理建议");
    case LibraryTab::tray:
        return QStringLiteral("收纳区");
    }
    return {};
}

std::optional<LibraryTab> fromRawValue(const QString& text) {
    for (LibraryTab tab : allCases()) {
        if (rawValue(tab) == text)
            return tab;
    }
    return std::nullopt;
}

} // namespace veldmark::LibraryTabs
