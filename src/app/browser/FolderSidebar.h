// The first column of the file browser: the scanned folders with their scan state (choosing one makes it the
// current source), each folder's menu, the five folder tools, and at the foot the place of the collection dock.
// It keeps no state: it reads the model and the window's state and writes them.
// Thread rules: main thread only.
#pragma once

#include "app/browser/BrowserWindow.h"
#include "app/kit/InventoryAppearance.h"
#include "app/kit/SidebarToolButton.h"
#include "engine/inventory/InventorySource.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QBasicTimer>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>
#include <optional>

class QMenu;
class QVBoxLayout;

namespace veldmark {

class InventoryModel;
class KitButton;

// The folder rows: one per source, in the model's order.
class SidebarSourceModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        WarningRole,  // the folder has a watching or reading error
        ScanningRole, // its scan runs
        CountRole,    // the entry count as shown, or nothing without a snapshot
        CurrentRole,  // it is the current source
    };

    using QAbstractListModel::QAbstractListModel;

    // Rows are replaced only when the folders themselves change; otherwise they update in place.
    void setValues(const QList<InventorySource>& sources, const std::optional<QUuid>& sourceID,
                   const std::optional<QUuid>& scanningID, const QHash<QUuid, QString>& monitorErrors,
                   const QHash<QUuid, QString>& sourceErrors);
    const QList<InventorySource>& sources() const { return m_sources; }
    std::optional<int> rowOf(const std::optional<QUuid>& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<InventorySource> m_sources;
    std::optional<QUuid> m_sourceID;
    std::optional<QUuid> m_scanningID;
    QHash<QUuid, QString> m_monitorErrors;
    QHash<QUuid, QString> m_sourceErrors;
};

class SidebarSourceDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setSpinnerStep(int step) { m_step = step; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_step = 0;
};

class FolderSidebar : public QWidget {
    Q_OBJECT
public:
    static inline const QString kAddFolderName = QStringLiteral("sidebar.addFolder");
    static inline const QString kListName = QStringLiteral("sidebar.sources");
    static inline const QString kLargeFilesName = QStringLiteral("sidebar.largeFiles");
    static inline const QString kRecentFilesName = QStringLiteral("sidebar.recentFiles");
    static inline const QString kArchiveName = QStringLiteral("sidebar.archive");
    static inline const QString kChangesName = QStringLiteral("sidebar.changes");
    static inline const QString kDiskAnalysisName = QStringLiteral("sidebar.diskAnalysis");
    static inline const QString kDockName = QStringLiteral("sidebar.collectionDock");
    // The folder menu's entries.
    static inline const QString kRescanEntry = QStringLiteral("folderMenu.rescan");
    static inline const QString kDocumentSearchEntry = QStringLiteral("folderMenu.documentSearch");
    static inline const QString kRemoveEntry = QStringLiteral("folderMenu.remove");

    FolderSidebar(InventoryModel& model, BrowserWindow window, QWidget* parent = nullptr);

    // Takes the model's and the window's state again.
    void refresh();
    // The menu of the folder in `row`, as a right click opens it (the caller owns it); null for no row.
    QMenu* contextMenu(int row);
    // The collection dock goes at the foot, under a divider.
    void setCollectionDock(QWidget* dock);

    QListView* list() const { return m_list; }
    SidebarSourceModel* sourceModel() const { return m_rows; }
    SidebarToolButton* tool(const QString& name) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void choose(const QModelIndex& index);

    InventoryModel& m_model;
    BrowserWindow m_window;
    KitButton* m_addFolder;
    QListView* m_list;
    SidebarSourceModel* m_rows;
    SidebarSourceDelegate* m_delegate;
    QList<SidebarToolButton*> m_tools;
    QVBoxLayout* m_column;
    QWidget* m_dockSlot;
    QBasicTimer m_spinner;
    int m_step = 0;
    bool m_following = false; // the list's current row is being set to follow the model
};

} // namespace veldmark
