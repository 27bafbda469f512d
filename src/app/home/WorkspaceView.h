// The sheet "工作空间": saves the browser's current position under a name, reopens saved positions and removes
// them after a confirmation. The list lives in "workspaces.json" beside the inventory database and is written
// only after it was read (or found absent), so a file that could not be read is never overwritten.
// Thread rules: main thread only.
#pragma once

#include "app/kit/FileLayout.h"
#include "app/kit/SheetDialog.h"
#include "engine/navigation/SavedWorkspace.h"

#include <QAbstractListModel>
#include <QMessageBox>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

class QAbstractButton;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace veldmark {

class InventoryModel;
class InventoryStatusBanner;

// The saved workspaces as list rows: name, details line, layout symbol and whether "打开" can be pressed.
class WorkspaceRows : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { DetailsRole = Qt::UserRole + 1, SymbolRole, OpenableRole };
    struct Row {
        SavedWorkspace workspace;
        QString details;
        QString symbol;
        bool openable = false;
    };

    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<Row> rows);
    const Row& row(int index) const { return m_rows[index]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Row> m_rows;
};

// Draws a row (badge, name over details, "打开", the remove symbol) and turns clicks on its two buttons into
// the sheet's actions.
class WorkspaceRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    WorkspaceRowDelegate(std::function<void(int row)> open, std::function<void(int row)> remove, QObject* parent);

    static QRect openRect(const QRect& row);
    static QRect removeRect(const QRect& row);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    std::function<void(int)> m_open;
    std::function<void(int)> m_remove;
};

class WorkspaceView : public SheetDialog {
    Q_OBJECT
public:
    static inline const QString kNameFieldName = QStringLiteral("workspace.name");
    static inline const QString kSaveName = QStringLiteral("workspace.save");
    static inline const QString kListName = QStringLiteral("workspace.list");
    static inline const QString kEmptyName = QStringLiteral("workspace.empty");
    static inline const QString kBannerName = QStringLiteral("workspace.banner");
    static inline const QString kRemovalName = QStringLiteral("workspace.removal");
    static constexpr QSize kSize{660, 430};

    // The window's layout setting, read and written through the sheet.
    struct LayoutBinding {
        std::function<FileLayout()> get;
        std::function<void(FileLayout)> set;
    };

    // Reads the file at once; `browse` shows the file browser face.
    WorkspaceView(InventoryModel& model, LayoutBinding layout, std::function<void()> browse,
                  QWidget* parent = nullptr);

    // "workspaces.json" in the folder of the database, or nullopt while the store has not been opened.
    static std::optional<QString> file(const InventoryModel& model);
    // The source folder's name (or "目录已移除"), the folder, the collection and the rule's labels, the empty
    // ones left out, joined with " · ".
    static QString details(const SavedWorkspace& workspace, const QList<InventorySource>& sources);
    // The symbol of the stored layout, "folder" when the text names none.
    static QString symbol(const SavedWorkspace& workspace);

    const QList<SavedWorkspace>& items() const { return m_items; }
    bool ready() const { return m_ready; }
    const std::optional<QString>& problem() const { return m_problem; }
    QLineEdit* nameField() const { return m_name; }
    QAbstractButton* saveButton() const { return m_save; }
    QListView* list() const { return m_list; }
    WorkspaceRows* rows() const { return m_rows; }
    // The confirmation of a removal while it is up.
    QMessageBox* removalAlert() const { return m_removal; }

private:
    void load();
    // Writes the whole list; on success it becomes `items`. False without writing while not ready.
    bool save(const QList<SavedWorkspace>& workspaces);
    void saveCurrent();
    void open(const SavedWorkspace& workspace);
    void askRemoval(const SavedWorkspace& workspace);
    void setProblem(const std::optional<QString>& problem);
    // Follows the model: subtitle, rows, the save button.
    void refresh();
    bool canSave() const;

    InventoryModel& m_model;
    LayoutBinding m_layout;
    std::function<void()> m_browse;
    QList<SavedWorkspace> m_items;
    std::optional<QString> m_problem;
    bool m_ready = false;

    InventoryStatusBanner* m_banner;
    QLineEdit* m_name;
    QAbstractButton* m_save;
    QStackedWidget* m_listStack;
    QListView* m_list;
    WorkspaceRows* m_rows;
    QPointer<QMessageBox> m_removal;
};

} // namespace veldmark
