// The folder and file panels of the sheets: Qt's own dialog (folders with a button for new folders), modal.
// Thread rules: main thread only.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace veldmark {

// The folder the user picked, starting in `start`; nullopt when the panel was cancelled. `accept` is the text
// of the confirming button.
std::optional<QString> chooseFolder(QWidget* owner, const QString& title, const QString& start, const QString& accept);
// One existing file, the same way.
std::optional<QString> chooseFile(QWidget* owner, const QString& title, const QString& start, const QString& accept);

} // namespace veldmark
