// The row of actions on the selected files under the results: the inspector, a quick look of one file, the
// comparison of two, renaming, the shelf, the menu of collections and file actions, and clearing the selection.
// It keeps nothing: each refresh reads the selection again.
// Thread rules: main thread only.
#pragma once

#include "app/browser/BrowserWindow.h"
#include "engine/inventory/FileInventory.h"

#include <QWidget>
#include <functional>

class QMenu;

namespace veldmark {

class InventoryModel;
class KitButton;
class Workspace;

class SelectionBar : public QWidget {
    Q_OBJECT
public:
    static inline const QString kInspectorName = QStringLiteral("selectionBar.inspector");
    static inline const QString kQuickLookName = QStringLiteral("selectionBar.quickLook");
    static inline const QString kCompareName = QStringLiteral("selectionBar.compare");
    static inline const QString kRenameName = QStringLiteral("selectionBar.rename");
    static inline const QString kCollectName = QStringLiteral("selectionBar.collect");
    static inline const QString kMenuName = QStringLiteral("selectionBar.menu");
    static inline const QString kClearName = QStringLiteral("selectionBar.clear");

    // `preview` asks for a quick look of one file.
    SelectionBar(InventoryModel& model, BrowserWindow window, Workspace& workspace,
                 std::function<void(const FileEntry&)> preview, QWidget* parent = nullptr);

    void refresh();
    // The menu "文件操作" for the files selected now (the caller owns it).
    QMenu* fileMenu();

private:
    InventoryModel& m_model;
    BrowserWindow m_window;
    Workspace& m_workspace;
    std::function<void(const FileEntry&)> m_preview;
    QList<FileEntry> m_files;
    KitButton* m_inspector;
    KitButton* m_quickLook;
    KitButton* m_compare;
    KitButton* m_rename;
    KitButton* m_collect;
    KitButton* m_menu;
    KitButton* m_clear;
};

} // namespace veldmark
