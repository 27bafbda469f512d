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

} // namespace veldmark
