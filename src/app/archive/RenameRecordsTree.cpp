/*
 * Gives screen readers and other accessibility clients a nested view of the records tree, in place
 * of the flat table of cells Qt offers for a tree view. Qt asks the factory for the tree's
 * interface, and from there clients walk down to batches, undo buttons and item lines through
 * accessibleItem(), which makes an item on first request and then reuses it. Items store row
 * numbers, not model data, and look up the model, view or button at every call. The tree keeps
 * their registry ids and deletes them on reset and on destruction, so an item never outlives the
 * rows it was numbered for by a reset.
 */
#include "app/archive/RenameRecordsTree.h"

#include "app/kit/KitAccessibleItems.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QPointer>

namespace veldmark {

namespace {

using KitAccessibleItems::childContaining;
using KitAccessibleItems::positionAmong;

// Item lines are numbered by their model row, from 0 up, so these negative values can share the
// same int without clashing with a real line.
constexpr int kBatchLine = -1;
constexpr int kButtonLine = -2;

// An empty rectangle, as visualRect() gives for a row inside a closed batch, stays empty; mapping
// it would yield a screen position for something not shown.
QRect globalRect(const RenameRecordsTree& tree, const QRect& local) {
    return local.isEmpty() ? QRect() : QRect(tree.viewport()->mapToGlobal(local.topLeft()), local.size());
}

// A batch row or one of its item lines.
class RowItem : public QAccessibleInterface {
public:
    RowItem(RenameRecordsTree* tree, int row, int line) : m_tree(tree), m_row(row), m_line(line) {}

    QModelIndex index() const {
        if (!m_tree || !m_tree->model()) {
            return {};
        }
        const QModelIndex batch = m_tree->model()->index(m_row, 0);
        return m_line == kBatchLine ? batch : m_tree->model()->index(m_line, 0, batch);
    }
    bool isBatch() const { return m_line == kBatchLine; }

    bool isValid() const override { return index().isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_tree ? m_tree->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return isBatch() ? QAccessible::queryAccessibleInterface(m_tree.data()) : m_tree->accessibleItem(m_row, kBatchLine);
    }
    // A batch holds its undo button, then, while open, its item lines.
    int childCount() const override {
        if (!isBatch() || !isValid()) {
            return 0;
        }
        const int button = m_tree->rowButton(m_row) ? 1 : 0;
        return button + (m_tree->isExpanded(index()) ? m_tree->model()->rowCount(index()) : 0);
    }
    QAccessibleInterface* child(int at) const override {
        if (at < 0 || at >= childCount()) {
            return nullptr;
        }
        const int button = m_tree->rowButton(m_row) ? 1 : 0;
        return m_tree->accessibleItem(m_row, at < button ? kButtonLine : at - button);
    }
    int indexOfChild(const QAccessibleInterface* item) const override { return positionAmong(*this, item); }
    QAccessibleInterface* childAt(int x, int y) const override { return childContaining(*this, x, y); }
    QString text(QAccessible::Text kind) const override {
        if (!isValid()) {
            return {};
        }
        if (kind == QAccessible::Name) {
            return index().data(Qt::DisplayRole).toString();
        }
        return kind == QAccessible::Description ? index().data(Qt::ToolTipRole).toString() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return isValid() ? globalRect(*m_tree, m_tree->visualRect(index())) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QModelIndex at = index();
        const QRect shown = m_tree->visualRect(at);
        // Covers both a row that has no place in the view, whose rectangle is empty, and one that
        // is laid out but scrolled out of the viewport.
        state.offscreen = shown.isEmpty() || !m_tree->viewport()->rect().intersects(shown);
        if (isBatch()) {
            state.expandable = m_tree->model()->rowCount(at) > 0;
            state.expanded = m_tree->isExpanded(at);
            state.collapsed = !state.expanded;
        } else {
            state.selectable = true;
            state.selected = m_tree->selectionModel() && m_tree->selectionModel()->isSelected(at);
        }
        state.focused = m_tree->hasFocus() && m_tree->currentIndex() == at;
        return state;
    }

private:
    // The accessibility registry owns the item, not the tree, so the pointer is guarded and turns
    // null if the tree goes first.
    QPointer<RenameRecordsTree> m_tree;
    int m_row;
    int m_line;
};

// A batch's undo button as the bus meets it under its row: what the real button says and does.
class ButtonItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ButtonItem(RenameRecordsTree* tree, int row) : m_tree(tree), m_row(row) {}

    // Looked up at every call because the row's widget can be replaced or removed. Null means the
    // row has no button now, and isValid() builds on that.
    QAccessibleInterface* real() const {
        QAbstractButton* button = m_tree ? m_tree->rowButton(m_row) : nullptr;
        return button ? QAccessible::queryAccessibleInterface(button) : nullptr;
    }

    bool isValid() const override { return real() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_tree ? m_tree->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return m_tree ? m_tree->accessibleItem(m_row, kBatchLine) : nullptr; }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override { return isValid() ? real()->text(kind) : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return isValid() ? real()->rect() : QRect(); }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        if (!isValid()) {
            QAccessible::State state;
            state.invalid = true;
            return state;
        }
        return real()->state();
    }
    // Qt finds the action interface through this cast; without it clients would see a button they
    // cannot press.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        QAccessibleActionInterface* actions = isValid() ? real()->actionInterface() : nullptr;
        return actions ? actions->actionNames() : QStringList();
    }
    // Keep the forwarded call last: if the press leads to a reset of the tree,
    // dropAccessibleItems() deletes this object while the call is still running.
    void doAction(const QString& name) override {
        if (QAccessibleActionInterface* actions = isValid() ? real()->actionInterface() : nullptr) {
            actions->doAction(name);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<RenameRecordsTree> m_tree;
    int m_row;
};

// The tree: its children are the batches.
class TreeItem : public QAccessibleWidget {
public:
    explicit TreeItem(RenameRecordsTree* tree) : QAccessibleWidget(tree, QAccessible::Tree) {}

    int childCount() const override { return tree()->model() ? tree()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int at) const override {
        return at >= 0 && at < childCount() ? tree()->accessibleItem(at, kBatchLine) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* item) const override { return positionAmong(*this, item); }
    // A batch's children are asked before its own rectangle. Item lines lie below the batch's row,
    // so that rectangle alone would miss them, and the button lies inside it, so the batch would
    // hide it.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* batch = child(i);
            if (QAccessibleInterface* inner = batch->childAt(x, y)) {
                return inner;
            }
            if (batch->rect().contains(x, y)) {
                return batch;
            }
        }
        return nullptr;
    }
    // A current index with a parent is an item line: row 2 under batch 1 gives accessibleItem(1,
    // 2), while batch 1 itself gives accessibleItem(1, kBatchLine).
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = tree()->currentIndex();
        if (!tree()->hasFocus() || !current.isValid()) {
            return nullptr;
        }
        return current.parent().isValid() ? tree()->accessibleItem(current.parent().row(), current.row())
                                          : tree()->accessibleItem(current.row(), kBatchLine);
    }

private:
    RenameRecordsTree* tree() const { return static_cast<RenameRecordsTree*>(widget()); }
};

// Qt offers the class names of an object from its own class upwards, so a subclass also arrives
// here under this key. Null leaves other objects to the remaining factories.
QAccessibleInterface* recordsTreeFactory(const QString& key, QObject* object) {
    if (key == QLatin1String(RenameRecordsTree::staticMetaObject.className())) {
        if (auto* tree = qobject_cast<RenameRecordsTree*>(object)) {
            return new TreeItem(tree);
        }
    }
    return nullptr;
}

} // namespace

RenameRecordsTree::RenameRecordsTree(QWidget* parent) : QTreeView(parent) {
    // A local static runs its initializer once per process, so the first tree installs the factory
    // for all later ones.
    static const bool installed = [] {
        QAccessible::installFactory(recordsTreeFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Qt drops interfaces by itself only for the QObject they report, and these items report none, so
// they have to be deleted here.
RenameRecordsTree::~RenameRecordsTree() {
    dropAccessibleItems();
}

// Null without a model, without a widget on the batch's first column, or when that widget is not a
// button; callers then treat the batch as having none.
QAbstractButton* RenameRecordsTree::rowButton(int row) const {
    return model() ? qobject_cast<QAbstractButton*>(indexWidget(model()->index(row, 0))) : nullptr;
}

// The same row and line give the same interface until the next reset. The range is not checked
// here; the child() methods do that before asking. Registering hands ownership to Qt, so m_items
// holds ids, not pointers.
QAccessibleInterface* RenameRecordsTree::accessibleItem(int row, int line) {
    const QPair<int, int> key(row, line);
    auto found = m_items.constFind(key);
    if (found == m_items.cend()) {
        QAccessibleInterface* item = line == kButtonLine ? static_cast<QAccessibleInterface*>(new ButtonItem(this, row))
                                                         : new RowItem(this, row, line);
        found = m_items.insert(key, QAccessible::registerAccessibleInterface(item));
    }
    return QAccessible::accessibleInterface(*found);
}

// Row inserts and removals do not pass through here, so the cached numbers stay right only as long
// as the model replaces its records by a full reset.
void RenameRecordsTree::reset() {
    // The records come whole from the journal: every row may have moved or gone.
    dropAccessibleItems();
    QTreeView::reset();
}

void RenameRecordsTree::dropAccessibleItems() {
    for (const QAccessible::Id id : std::as_const(m_items)) {
        QAccessible::deleteAccessibleInterface(id);
    }
    m_items.clear();
}

} // namespace veldmark
