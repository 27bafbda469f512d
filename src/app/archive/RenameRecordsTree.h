// The rename records' tree: one row per batch with its undo button laid at the row's end as an index widget, its
// items below it. Qt's own item-view accessibility lists only the cells, so a screen reader walking the bus would
// never meet those buttons; this tree serves each batch as a tree item holding its undo button (name, state and
// press taken from the real button) and, while open, its item lines.
// Thread rules: main thread only.
#pragma once

#include <QAccessible>
#include <QHash>
#include <QTreeView>

class QAbstractButton;

namespace veldmark {

class RenameRecordsTree : public QTreeView {
    Q_OBJECT
public:
    explicit RenameRecordsTree(QWidget* parent = nullptr);
    ~RenameRecordsTree() override;

    // The real button laid in batch `row`, if any.
    QAbstractButton* rowButton(int row) const;

    // The accessible items of a batch (`line` -1), of its button (`line` -2) and of its item lines.
    QAccessibleInterface* accessibleItem(int row, int line);

protected:
    void reset() override;

private:
    void dropAccessibleItems();

    QHash<QPair<int, int>, QAccessible::Id> m_items;
};

} // namespace veldmark
