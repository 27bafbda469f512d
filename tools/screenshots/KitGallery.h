// The pages of kit pictures: every component on one composed page, and the whole symbol table.
#pragma once

#include "engine/inventory/FileInventory.h"

#include <QList>
#include <QWidget>

namespace veldmark::screenshots {

// Every component of the kit with the parameters the views pass, using `files` (a scanned fixture folder) for
// glyphs and path rows.
QWidget* makeComponentsPage(const QList<FileEntry>& files);
// Every symbol of the symbol table at three sizes, with its name and the theme icon it maps to.
QWidget* makeSymbolsPage();

} // namespace veldmark::screenshots
