/*
 * Turns a list of files into a context menu in two steps: `items` reads the model and the window
 * into plain FileMenuItem values, and `fill` makes a QMenu of them. Conditions and labels are
 * settled while the values are built; the work sits in closures that run when an item is chosen.
 * Those closures copy the entries, so they act on the files the menu was made for, but they reach
 * the model and the workspace by address, so both must outlive the menu. Items that lead to a
 * sheet only write state, through the window's `change` hook or the model's collection draft.
 */
#include "app/browser/FileMenu.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitButton.h"
#include "app/kit/SymbolTable.h"
#include "app/model/InventoryModel.h"
#include "engine/archive/ArchiveJournal.h"
#include "engine/core/TextRules.h"
#include "platform/Workspace.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

namespace veldmark::FileMenu {

namespace {

// The kind stays at its default, `action`. A disabled item still carries its closure; `fill`
// connects it, and Qt does not trigger a disabled QAction.
FileMenuItem action(const QString& text, const QString& symbol, std::function<void()> run, bool enabled = true) {
    FileMenuItem item;
    item.text = text;
    item.symbol = symbol;
    item.enabled = enabled;
    item.action = std::move(run);
    return item;
}

// No closure is set, since `fill` uses only the text, icon, enabled flag and child items of a
// submenu.
FileMenuItem submenu(const QString& text, const QString& symbol, QList<FileMenuItem> items) {
    FileMenuItem item;
    item.kind = FileMenuItem::Kind::submenu;
    item.text = text;
    item.symbol = symbol;
    item.items = std::move(items);
    return item;
}

// An item whose sheet is not built yet stays in the menu, disabled, and says why.
void gate(FileMenuItem& item, const BrowserWindow& window, const QString& sheet) {
    // An unset hook counts as "not available" and has to be tested first, because calling an empty
    // std::function throws. The gate only ever switches an item off, so one disabled for its own
    // reason stays disabled when the sheet exists.
    if (!window.sheetAvailable || !window.sheetAvailable(sheet)) {
        item.enabled = false;
        item.toolTip = notYetAvailableText();
    }
}

// Collections are addressed by relative path, while revealing files takes their `url`; hence the
// two helpers, each giving one string per entry in the same order.
QStringList relativePaths(const QList<FileEntry>& entries) {
    QStringList paths;
    paths.reserve(entries.size());
    for (const FileEntry& entry : entries) {
        paths.append(entry.relativePath);
    }
    return paths;
}

QStringList urls(const QList<FileEntry>& entries) {
    QStringList list;
    list.reserve(entries.size());
    for (const FileEntry& entry : entries) {
        list.append(entry.url);
    }
    return list;
}

// The prompt for a new collection's name, holding these files.
std::function<void()> newCollection(InventoryModel* model, const QList<FileEntry>& entries) {
    // The entries are held by value, since the list passed in may be gone when the item is chosen.
    // The creating flag is set last, so the files and the cleared name are already in place when
    // it turns on.
    return [model, entries] {
        model->setCollectionDraftEntries(entries);
        model->setCollectionName(QString());
        model->setCreatingCollection(true);
    };
}

} // namespace

QStringList collectionNames(const InventoryModel& model) {
    const std::optional<InventorySource> source = model.source();
    if (!source || !source->collections) {
        // An empty result makes `items` leave out the rows per collection and the divider after
        // them, so the submenu holds only the entry that creates a collection.
        return {};
    }
    QStringList names = source->collections->keys();
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return TextRules::compareWithTieBreak(a, b) < 0; });
    return names;
}

bool isMember(const InventoryModel& model, const QString& name, const QString& relativePath) {
    const std::optional<InventorySource> source = model.source();
    // `value` gives an empty collection for an unknown name, so the answer is then false and
    // nothing is inserted.
    return source && source->collections && source->collections->value(name).contains(relativePath);
}

QList<FileEntry> documents(const QList<FileEntry>& entries) {
    QList<FileEntry> found;
    for (const FileEntry& entry : entries) {
        if (ArchiveJournal::isDocument(entry)) {
            found.append(entry);
        }
    }
    return found;
}

// The order is fixed: rename, then the block for one file or for several, then the trash item. An
// empty list yields the rename item alone, disabled.
QList<FileMenuItem> items(InventoryModel& model, const BrowserWindow& window, Workspace& workspace,
                          const QList<FileEntry>& entries) {
    InventoryModel* inventory = &model;
    // The closures outlive this call, so they hold a copy of the hooks instead of the caller's
    // reference. `change` wraps an edit without running it; the edit reaches the window state only
    // when the item is chosen.
    const BrowserWindow hooks = window;
    const auto change = [hooks](std::function<void(WindowState&)> edit) {
        return [hooks, edit = std::move(edit)] { hooks.change(edit); };
    };
    QList<FileMenuItem> list;

    FileMenuItem rename = action(QStringLiteral("批量重命名…"), QStringLiteral("character.cursor.ibeam"),
                                 change([entries](WindowState& state) {
                                     // Files and flag are set within one edit, so the state handed
                                     // back never has the flag without its files.
                                     state.renameFiles = entries;
                                     state.showsRename = true;
                                 }),
                                 !entries.isEmpty() && !model.movingToTrash());
    // The key is the name of the state field set above, written as a plain string: the compiler
    // will not notice if the two drift apart.
    gate(rename, window, QStringLiteral("showsRename"));
    list.append(rename);
    if (entries.isEmpty()) {
        return list;
    }

    const QStringList names = collectionNames(model);
    if (entries.size() == 1) {
        const FileEntry entry = entries.first();
        // Capturing `workspace` by reference binds to the Workspace object itself, not to the
        // parameter, so the closure stays usable after this function returns for as long as that
        // object lives.
        list.append(action(QStringLiteral("在文件管理器中显示"), QStringLiteral("folder"),
                           [&workspace, url = entry.url] { workspace.reveal({url}); }));
        if (ArchiveJournal::isDocument(entry)) {
            FileMenuItem copy = action(QStringLiteral("归档副本到其他目录…"), QStringLiteral("doc.on.doc"),
                                       change([entry](WindowState& state) { state.archiveCopyEntry = entry; }));
            gate(copy, window, QStringLiteral("archiveCopyEntry"));
            list.append(copy);
        }
        // Choosing the base only records the entry and needs no gate. The comparison takes two
        // menus: pick A as the base here, then open the menu on B, which now offers 与「A」对比.
        list.append(action(QStringLiteral("选为对比基准"), QStringLiteral("pin"),
                           change([entry](WindowState& state) { state.comparisonBase = entry; })));
        const std::optional<FileEntry>& base = window.state().comparisonBase;
        // The base is not offered for comparison with itself; files are told apart by `url`, not
        // by name.
        if (base && base->url != entry.url) {
            FileMenuItem compare =
                action(QStringLiteral("与「%1」对比").arg(base->name()),
                       QStringLiteral("rectangle.split.2x1"),
                       change([entry](WindowState& state) { state.comparisonTarget = entry; }));
            gate(compare, window, QStringLiteral("comparisonTarget"));
            list.append(compare);
        }
        QList<FileMenuItem> collections;
        // With one file, membership is definite, so each collection gets a single row that flips
        // it. If the file is in A but not in B, the submenu reads 从「A」移除, 加入「B」, a divider, then
        // the creating entry.
        for (const QString& name : names) {
            if (isMember(model, name, entry.relativePath)) {
                collections.append(action(QStringLiteral("从「%1」移除").arg(name), QStringLiteral("minus.circle"),
                                          [inventory, name, path = entry.relativePath] {
                                              inventory->removeFromCollection(path, name);
                                          }));
            } else {
                collections.append(action(QStringLiteral("加入「%1」").arg(name), QStringLiteral("plus.circle"),
                                          [inventory, name, path = entry.relativePath] {
                                              inventory->addToCollection(path, name);
                                          }));
            }
        }
        if (!names.isEmpty()) {
            collections.append(FileMenuItem::divider());
        }
        FileMenuItem create = action(QStringLiteral("新建合集并加入…"), QStringLiteral("folder.badge.plus"),
                                     newCollection(inventory, {entry}));
        gate(create, window, QStringLiteral("creatingCollection"));
        collections.append(create);
        list.append(submenu(QStringLiteral("合集"), QStringLiteral("rectangle.stack"), collections));
        list.append(FileMenuItem::divider());
    } else {
        const int n = int(entries.size());
        list.append(action(QStringLiteral("在文件管理器中显示 %1 项").arg(n), QStringLiteral("folder"),
                           [&workspace, all = urls(entries)] { workspace.reveal(all); }));
        // Only the documents among the files go to the archive, and the label counts those: five
        // files with two documents give 批量归档 2 份文档…, and none leaves the item out.
        const QList<FileEntry> docs = documents(entries);
        if (!docs.isEmpty()) {
            FileMenuItem archive = action(QStringLiteral("批量归档 %1 份文档…").arg(docs.size()),
                                          QStringLiteral("archivebox"), change([docs](WindowState& state) {
                                              state.batchArchiveFiles = docs;
                                              state.showsArchive = true;
                                          }));
            gate(archive, window, QStringLiteral("showsArchive"));
            list.append(archive);
        }
        const QStringList paths = relativePaths(entries);
        QList<FileMenuItem> collections;
        // Several files may differ in membership, so these rows only add and `isMember` is not
        // asked. Removal is offered further down, for the open collection alone.
        for (const QString& name : names) {
            collections.append(action(QStringLiteral("加入「%1」").arg(name), QStringLiteral("folder"),
                                      [inventory, name, paths] {
                                          if (!paths.isEmpty()) {
                                              inventory->addToCollection(paths, name);
                                          }
                                      }));
        }
        if (!names.isEmpty()) {
            collections.append(FileMenuItem::divider());
        }
        FileMenuItem create = action(QStringLiteral("保存为新合集…"), QStringLiteral("plus"), newCollection(inventory, entries));
        gate(create, window, QStringLiteral("creatingCollection"));
        collections.append(create);
        list.append(submenu(QStringLiteral("批量加入合集"), QStringLiteral("folder.badge.plus"), collections));
        if (const QString current = model.collection(); !current.isEmpty()) {
            // The collection is read again when the item is chosen: the browser may have left it meanwhile.
            list.append(action(QStringLiteral("从「%1」移除 %2 项").arg(current).arg(n),
                               QStringLiteral("folder.badge.minus"), [inventory, paths] {
                                   const QString open = inventory->collection();
                                   if (!paths.isEmpty() && !open.isEmpty()) {
                                       inventory->removeFromCollection(paths, open);
                                   }
                               }));
        }
        list.append(FileMenuItem::divider());
    }

    // Choosing this hands the copied entries to `requestTrash`. The item is off while the model is
    // searching or already moving files to the trash, as those flags stood when the menu was
    // built.
    FileMenuItem trash = action(entries.size() == 1
                                    ? QStringLiteral("移到回收站…")
                                    : QStringLiteral("将 %1 个文件移到回收站…").arg(entries.size()),
                                QStringLiteral("trash"), [inventory, entries] { inventory->requestTrash(entries); },
                                !model.searching() && !model.movingToTrash());
    trash.destructive = true;
    list.append(trash);
    return list;
}

// Items are appended and nothing is cleared, so a menu that is filled again must be emptied by the
// caller first.
void fill(QMenu& menu, const QList<FileMenuItem>& items) {
    // QMenu hides the tooltips of its actions by default; without this the reason on a disabled
    // item would not appear. The recursion sets it for each submenu as well.
    menu.setToolTipsVisible(true);
    for (const FileMenuItem& item : items) {
        if (item.kind == FileMenuItem::Kind::divider) {
            menu.addSeparator();
            continue;
        }
        const QColor tint = (item.destructive ? InventoryAppearance::danger : InventoryAppearance::primary).color();
        const QIcon icon = item.symbol ? SymbolTable::icon(*item.symbol, tint) : QIcon();
        if (item.kind == FileMenuItem::Kind::submenu) {
            // The submenu made by `addMenu` belongs to `menu` and is deleted with it.
            QMenu* sub = menu.addMenu(icon, item.text);
            sub->setEnabled(item.enabled);
            fill(*sub, item.items);
            continue;
        }
        QAction* entry = menu.addAction(icon, item.text);
        entry->setEnabled(item.enabled);
        entry->setToolTip(item.toolTip.isEmpty() ? item.text : item.toolTip);
        if (item.action) {
            // The connection keeps its own copy of the closure, so the list of items may be
            // dropped once the menu is filled. With `menu` as the context, the connection ends
            // when the menu is destroyed.
            QObject::connect(entry, &QAction::triggered, &menu, item.action);
        }
    }
}

} // namespace veldmark::FileMenu
