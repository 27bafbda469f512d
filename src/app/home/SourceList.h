// The list of scanned folders on the home screen: one painted row per folder with its name, tilde path and
// count (or a spinner while it is scanned), selection and hover, and the row's context menu.
// Thread rules: main thread only.
#pragma once

#include "engine/inventory/InventorySource.h"

#include <QAbstractListModel>
#include <QBasicTimer>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

namespace veldmark {

class SourceListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        DirectoryRole = Qt::UserRole + 1, // the folder's path
        DisplayPathRole,                  // the path with the home folder as "~"
        SelectedRole,
        ScanningRole,
        ErrorRole,    // the folder's error text, or nothing
        CountRole,    // the snapshot's entry count, or nothing without a snapshot
        IdRole,
    };

    using QAbstractListModel::QAbstractListModel;

    // Rows are replaced only when the folders themselves change; otherwise they update in place.
    void setValues(const QList<InventorySource>& sources, const std::optional<QUuid>& sourceID,
                   const std::optional<QUuid>& scanningID, const QHash<QUuid, QString>& sourceErrors);
    const QList<InventorySource>& sources() const { return m_sources; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<InventorySource> m_sources;
    std::optional<QUuid> m_sourceID;
    std::optional<QUuid> m_scanningID;
    QHash<QUuid, QString> m_sourceErrors;
};

// Paints one folder row; `spinnerStep` turns the spinner of a scanning row.
class SourceRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setSpinnerStep(int step) { m_step = step; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_step = 0;
};

class SourceList : public QListView {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QUuid&)> select;
        std::function<void(const QUuid&)> open; // select, then browse
        std::function<void(const QUuid&)> rescan;
        std::function<void(bool, const QUuid&)> toggleDocumentSearch;
        std::function<void(const InventorySource&)> remove;
    };

    // The context menu's entries.
    static inline const QString kBrowseEntry = QStringLiteral("sourceMenu.browse");
    static inline const QString kRescanEntry = QStringLiteral("sourceMenu.rescan");
    static inline const QString kDocumentSearchEntry = QStringLiteral("sourceMenu.documentSearch");
    static inline const QString kRemoveEntry = QStringLiteral("sourceMenu.remove");

    explicit SourceList(Actions actions, QWidget* parent = nullptr);

    SourceListModel* sourceModel() const { return m_model; }
    // The context menu of one row, as it opens on a right click (the caller owns it).
    QMenu* contextMenu(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void followScanning();
    QUuid idAt(const QModelIndex& index) const;

    Actions m_actions;
    SourceListModel* m_model;
    SourceRowDelegate* m_delegate;
    QBasicTimer m_spinner;
    int m_step = 0;
};

} // namespace veldmark
