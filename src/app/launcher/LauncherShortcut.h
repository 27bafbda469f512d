// The global hot-key choices; the stored form of each is its case name.
// Thread rules: plain values.
#pragma once

#include "platform/GlobalHotKey.h"

#include <QList>
#include <QString>
#include <optional>

namespace veldmark {

enum class LauncherShortcut { optionSpace, controlOptionSpace, commandShiftSpace, controlOptionP, disabled };

namespace LauncherShortcuts {

const QList<LauncherShortcut>& allCases();
QString rawValue(LauncherShortcut shortcut);
// Exact match of a case name; nullopt for any other text.
std::optional<LauncherShortcut> fromRawValue(const QString& text);
// The label every picker, the tray and the "taken" message show, with this platform's key caps.
QString title(LauncherShortcut shortcut);
// The keys pressed; nullopt for `disabled`.
std::optional<HotKeyCombination> combination(LauncherShortcut shortcut);

} // namespace LauncherShortcuts

} // namespace veldmark
