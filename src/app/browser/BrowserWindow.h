// What the file browser's views ask of the main window: its view state (read, and changed through `change`),
// the window operations they call, and whether a sheet of the window's table is built.
// Thread rules: main thread only.
#pragma once

#include "app/shell/WindowState.h"
#include "engine/inventory/InventoryFileFilters.h"

#include <QKeySequence>
#include <QString>
#include <functional>
#include <optional>

namespace veldmark {

struct BrowserWindow {
    std::function<const WindowState&()> state;
    // Edits the state; the window follows (and tells the face) once, after the current event.
    std::function<void(const std::function<void(WindowState&)>&)> change;
    std::function<void()> chooseDirectory;
    std::function<void(const InventoryFileFilters&, const std::optional<QString>&)> applyFileFilters;
    std::function<void(const QString&)> openCollection;
    // The folder tools' two presets: files of 100 MB and more, files changed in the last seven days.
    std::function<void()> showLargeFiles;
    std::function<void()> showRecentFiles;
    // Interprets the submitted search text (filters, "整理", a shell diagnosis).
    std::function<void()> routeQuery;
    // Whether the sheet of this table row (its presenting field's name) exists yet.
    std::function<bool(const QString&)> sheetAvailable;
};

// The browser's keys, declared once.
namespace BrowserKeys {

inline QKeySequence find() { return QKeySequence(Qt::CTRL | Qt::Key_F); }
inline QKeySequence rescan() { return QKeySequence(Qt::CTRL | Qt::Key_R); }
inline QKeySequence back() { return QKeySequence(Qt::CTRL | Qt::Key_BracketLeft); }
inline QKeySequence forward() { return QKeySequence(Qt::CTRL | Qt::Key_BracketRight); }
inline QKeySequence up() { return QKeySequence(Qt::CTRL | Qt::Key_Up); }
inline QKeySequence quickLook() { return QKeySequence(Qt::Key_Space); }
// The Trash key of Linux file managers.
inline QKeySequence moveToTrash() { return QKeySequence(Qt::Key_Delete); }
inline QKeySequence inspector() { return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I); }

} // namespace BrowserKeys

} // namespace veldmark
