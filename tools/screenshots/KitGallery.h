// The pages of kit pictures: every component on one composed page, and the whole symbol table.
#pragma once

#include "engine/inventory/FileInventory.h"

#include <QList>
#include <QWidget>

namespace veldmark::screenshots {

// Every component of the kit with the parameters the views pass, using `files` (a scanned fixture folder) for
// glyphs and path rows.
QWidget* makeComponentsPage(const QList<FileEntry>& files);
// Every control the kit's style draws (push and tool buttons bordered, borderless, prominent and destructive,
// text field, combo box, check box, radio button, switch, segmented control, tabs, scroll bar, progress bar,
// slider, group frame, menu, tooltip), each in every state that applies to it: normal, hover, focus, pressed,
// checked, disabled.
QWidget* makeControlsPage();
// Every symbol of the symbol table at three sizes, with its name and the theme icon it maps to.
QWidget* makeSymbolsPage();

} // namespace veldmark::screenshots
