// Where one journalled, reversible change stands on disk: in place, undone (or never carried out), or neither.
// The change types (managed shell edits, staged folders) report it and the operation journal lists it.
// Thread rules: plain value.
#pragma once

#include <QString>
#include <optional>

namespace veldmark {

enum class RecoveryState {
    ready,    // the change is in place and can be undone
    restored, // what is on disk is as before the change: undone, or never carried out
    conflict, // what is on disk matches neither side; nothing may be done
};

// The text the history shows, which is also the stored form.
QString rawValue(RecoveryState state);
// The state of one of the three texts; nullopt for any other text.
std::optional<RecoveryState> recoveryStateFromRawValue(const QString& text);

} // namespace veldmark
