#include "app/launcher/LauncherShortcut.h"

namespace veldmark {

const QList<LauncherShortcut>& LauncherShortcuts::allCases() {
    static const QList<LauncherShortcut> cases{LauncherShortcut::optionSpace, LauncherShortcut::controlOptionSpace,
                                               LauncherShortcut::commandShiftSpace, LauncherShortcut::controlOptionP,
                                               LauncherShortcut::disabled};
    return cases;
}

QString LauncherShortcuts::rawValue(LauncherShortcut shortcut) {
    switch (shortcut) {
    case LauncherShortcut::optionSpace:
        return QStringLiteral("optionSpace");
    case LauncherShortcut::controlOptionSpace:
        return QStringLiteral("controlOptionSpace");
    case LauncherShortcut::commandShiftSpace:
        return QStringLiteral("commandShiftSpace");
    case LauncherShortcut::controlOptionP:
        return QStringLiteral("controlOptionP");
    case LauncherShortcut::disabled:
        return QStringLiteral("disabled");
    }
    return {};
}

std::optional<LauncherShortcut> LauncherShortcuts::fromRawValue(const QString& text) {
    for (LauncherShortcut shortcut : allCases()) {
        if (rawValue(shortcut) == text) {
            return shortcut;
        }
    }
    return std::nullopt;
}

QString LauncherShortcuts::title(LauncherShortcut shortcut) {
    switch (shortcut) {
    case LauncherShortcut::optionSpace:
        return QStringLiteral("Alt 空格");
    case LauncherShortcut::controlOptionSpace:
        return QStringLiteral("Ctrl+Alt 空格");
    case LauncherShortcut::commandShiftSpace:
        return QStringLiteral("Shift+Super 空格");
    case LauncherShortcut::controlOptionP:
        return QStringLiteral("Ctrl+Alt P");
    case LauncherShortcut::disabled:
        return QStringLiteral("关闭");
    }
    return {};
}

std::optional<HotKeyCombination> LauncherShortcuts::combination(LauncherShortcut shortcut) {
    constexpr quint32 space = 0x20;
    constexpr quint32 p = 0x70;
    using M = HotKeyCombination;
    switch (shortcut) {
    case LauncherShortcut::optionSpace:
        return HotKeyCombination{M::alt, space};
    case LauncherShortcut::controlOptionSpace:
        return HotKeyCombination{M::control | M::alt, space};
    case LauncherShortcut::commandShiftSpace:
        return HotKeyCombination{M::shift | M::super, space};
    case LauncherShortcut::controlOptionP:
        return HotKeyCombination{M::control | M::alt, p};
    case LauncherShortcut::disabled:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace veldmark
