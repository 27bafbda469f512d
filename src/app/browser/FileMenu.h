// The file menu of list rows, tiles and the selection bar: the items for a list of files, described as values
// and made each time the menu is about to show, so every condition is read at that moment; then turned into a
// QMenu.
// Thread rules: main thread only.
#pragma once

#include "app/browser/BrowserWindow.h"
#include "engine/inventory/FileInventory.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QMenu;

namespace veldmark {

class InventoryModel;
class Workspace;

struct FileMenuItem {
    enum class Kind { action, submenu, divider };
    Kind kind = Kind::action;
    QString text;
    std::optional<QString> symbol;
    bool enabled = true;
    bool destructive = false;
    QString toolTip;
    std::function<void()> action;
    QList<FileMenuItem> items; // a submenu's

    static FileMenuItem divider() { return FileMenuItem{Kind::divider, {}, {}, true, false, {}, {}, {}}; }
};

namespace FileMenu {

// The names of the current source's collections, in the localized order (numbers by value); none without a
// source or collections.
QStringList collectionNames(const InventoryModel& model);
// Whether the current source's collection `name` holds `relativePath`.
bool isMember(const InventoryModel& model, const QString& name, const QString& relativePath);

// The entries that are documents one can archive, in their order.
QList<FileEntry> documents(const QList<FileEntry>& entries);

// The items for `entries` as the model and the window stand now. Items leading to a sheet that is not built yet
// are disabled and say so.
QList<FileMenuItem> items(InventoryModel& model, const BrowserWindow& window, Workspace& workspace,
                          const QList<FileEntry>& entries);

// Adds `items` to `menu` (submenus included); tooltips show.
void fill(QMenu& menu, const QList<FileMenuItem>& items);

} // namespace FileMenu

} // namespace veldmark
