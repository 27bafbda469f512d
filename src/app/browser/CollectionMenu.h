// The current folder's collections in the browser header: the picker that opens, reopens or leaves one and
// leads to the collections window, and the band shown while one is open (its name, its size, archiving its
// loaded files, leaving it).
// Thread rules: main thread only.
#pragma once

#include "app/browser/BrowserWindow.h"
#include "engine/inventory/FileInventory.h"

#include "app/kit/KitMenuButton.h"

#include <QSet>
#include <QWidget>

class QMenu;

namespace veldmark {

class InventoryModel;
class InventoryStatusPill;
class KitButton;
class KitLabel;

class CollectionMenu : public KitMenuButton {
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("header.collectionMenu");
    static inline const QString kManageName = QStringLiteral("collectionMenu.manage");
    static inline const QString kLeaveName = QStringLiteral("collectionMenu.leave");

    // "我的合集", with the number of collections when there are any.
    static QString title(qsizetype collections);

    CollectionMenu(InventoryModel& model, BrowserWindow window, QWidget* parent = nullptr);

    void refresh();
    // The items as they stand now.
    void fill(QMenu& menu);

private:
    InventoryModel& m_model;
    BrowserWindow m_window;
    QMenu* m_menu;
};

class CollectionBar : public QWidget {
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("header.collectionBar");
    static inline const QString kPillName = QStringLiteral("collectionBar.pill");
    static inline const QString kCountName = QStringLiteral("collectionBar.count");
    static inline const QString kArchiveName = QStringLiteral("collectionBar.archive");
    static inline const QString kLeaveName = QStringLiteral("collectionBar.leave");

    // The loaded files of a collection, in snapshot order.
    static QList<FileEntry> loadedMembers(const FileInventory& snapshot, const QSet<QString>& members);

    CollectionBar(InventoryModel& model, BrowserWindow window, QWidget* parent = nullptr);

    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSet<QString> members() const;

    InventoryModel& m_model;
    BrowserWindow m_window;
    InventoryStatusPill* m_pill;
    KitLabel* m_count;
    KitButton* m_archive;
    KitButton* m_leave;
};

} // namespace veldmark
