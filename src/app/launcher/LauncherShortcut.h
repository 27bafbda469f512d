// The global hot-key choices; the stored form of each is its case name.
// Thread rules: plain values.
#pragma once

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

} // namespace LauncherShortcuts

} // namespace veldmark
