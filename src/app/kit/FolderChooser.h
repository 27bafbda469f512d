// The folder and file panels of the sheets: Qt's own dialog (folders with a button for new folders), modal.
// Thread rules: main thread only.
#pragma once

#include <QString>
#include <optional>

class QFileDialog;
class QWidget;

namespace veldmark {

// The folder the user picked, starting in `start`; nullopt when the panel was cancelled. `accept` is the text
// of the confirming button.
std::optional<QString> chooseFolder(QWidget* owner, const QString& title, const QString& start, const QString& accept);
// One existing file, the same way.
std::optional<QString> chooseFile(QWidget* owner, const QString& title, const QString& start, const QString& accept);

// Qt's dialog lists kinds and dates in the machine's locale (English under C); this makes its list read as the
// rest of the program does: kinds as the MIME database names them in Chinese, dates in the kit's format. Every
// panel of the program is passed through it.
void localizeFileList(QFileDialog& panel);

} // namespace veldmark
