// The shell sheet's pages "环境变量" and "命令别名": the declarations of the chosen folder's start-up files as a
// table to search, open or change, the form that adds or changes one, and the edit panel with the preview card
// (the exact lines that go and come, "确认写入") and the recent-edit card (the check in a new session, "撤销写入").
// Thread rules: main thread only.
#pragma once

#include "app/kit/KitCardList.h"
#include "app/shellenv/ShellRules.h"
#include "engine/shellenv/ShellVariable.h"

#include <QAbstractListModel>
#include <QList>
#include <QWidget>

class QLineEdit;
class QStackedWidget;

namespace veldmark {

class InventoryCard;
class InventoryEmptyState;
class InventorySearchField;
class InventoryStatusPill;
class KitBackdrop;
class KitButton;
class KitLabel;
class ShellDirectoryRow;
class ShellView;

// The declarations kept by the filter, in file order.
class ShellDeclarationModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, ValueRole, SourceRole, FileRole, EditableRole, SensitiveRole, ExportedRole };
    using QAbstractListModel::QAbstractListModel;
    // Lists `all` again for `query`; the folded keys are made again only when `keysChanged`.
    void setDeclarations(const QList<ShellVariable>& all, bool aliases, const QString& query, bool keysChanged);
    const ShellVariable& declaration(int row) const { return m_all[m_listed[row]]; }
    bool aliases() const { return m_aliases; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<ShellVariable> m_all;
    QList<ShellRules::DeclarationKeys> m_keys;
    QList<qsizetype> m_listed;
    bool m_aliases = false;
};

class ShellVariablesEditor : public QWidget {
    Q_OBJECT
public:
    static inline const QString kSearchName = QStringLiteral("shellDeclarationSearch");
    static inline const QString kRefreshName = QStringLiteral("shellRefreshDeclarations");
    static inline const QString kAddName = QStringLiteral("shellAddDeclaration");
    static inline const QString kTableName = QStringLiteral("shellDeclarations");
    static inline const QString kEmptyName = QStringLiteral("shellNoDeclarations");
    static inline const QString kIssuesName = QStringLiteral("shellIssueStrip");
    static inline const QString kPanelName = QStringLiteral("shellEditPanel");
    static inline const QString kFormName = QStringLiteral("shellEditForm");
    static inline const QString kFormTitleName = QStringLiteral("shellFormTitle");
    static inline const QString kCancelName = QStringLiteral("shellCancelEdit");
    static inline const QString kNameFieldName = QStringLiteral("shellNameField");
    static inline const QString kValueFieldName = QStringLiteral("shellValueField");
    static inline const QString kPreviewName = QStringLiteral("shellPreviewEdit");
    static inline const QString kPreviewCardName = QStringLiteral("shellPreviewCard");
    static inline const QString kBeforeLineName = QStringLiteral("shellBeforeLine");
    static inline const QString kAfterLineName = QStringLiteral("shellAfterLine");
    static inline const QString kCancelPreviewName = QStringLiteral("shellCancelPreview");
    static inline const QString kConfirmName = QStringLiteral("shellConfirmWrite");
    static inline const QString kRecentCardName = QStringLiteral("shellRecentEdit");
    static inline const QString kVerifiedName = QStringLiteral("shellVerified");
    static inline const QString kCopyVerificationName = QStringLiteral("shellCopyVerification");
    static inline const QString kReadVerificationName = QStringLiteral("shellReadVerification");
    static inline const QString kUndoName = QStringLiteral("shellUndoWrite");
    // The ids of a row's buttons in the table.
    static inline const QString kEditButton = QStringLiteral("edit");
    static inline const QString kOpenButton = QStringLiteral("open");

    ShellVariablesEditor(ShellView& view, QWidget* parent = nullptr);
    void refresh();

    KitCardList* table() const { return m_table; }
    ShellDeclarationModel* model() const { return m_model; }
    // The row of the table whose button `id` a test presses; -1 when the name is not listed.
    int rowOf(const QString& name) const;

private:
    QWidget* buildForm();
    QWidget* buildPreviewCard();
    QWidget* buildRecentCard();
    void refreshPanel();

    ShellView& m_view;
    ShellDirectoryRow* m_directory;
    InventorySearchField* m_search;
    KitButton* m_add;
    QStackedWidget* m_content;
    QWidget* m_head;
    KitCardList* m_table;
    ShellDeclarationModel* m_model;
    InventoryEmptyState* m_empty;
    KitBackdrop* m_issueStrip;
    KitButton* m_issues;
    QWidget* m_panelDivider;
    KitBackdrop* m_panel;

    QWidget* m_form = nullptr;
    KitLabel* m_formTitle = nullptr;
    KitLabel* m_formFile = nullptr;
    QWidget* m_nameBox = nullptr;
    KitLabel* m_nameTitle = nullptr;
    QLineEdit* m_nameField = nullptr;
    KitLabel* m_valueTitle = nullptr;
    QLineEdit* m_valueField = nullptr;
    KitButton* m_preview = nullptr;

    InventoryCard* m_previewCard = nullptr;
    KitLabel* m_previewFile = nullptr;
    KitBackdrop* m_before = nullptr;
    KitLabel* m_beforeText = nullptr;
    KitLabel* m_afterText = nullptr;

    QWidget* m_recentCard = nullptr;
    KitLabel* m_recentName = nullptr;
    InventoryStatusPill* m_verified = nullptr;
    KitLabel* m_recentFile = nullptr;
    KitButton* m_copyVerification = nullptr;
    KitButton* m_readVerification = nullptr;

    int m_reading = -1;
    QString m_query;
    bool m_aliases = false;
    bool m_wasEditing = false;
};

} // namespace veldmark
