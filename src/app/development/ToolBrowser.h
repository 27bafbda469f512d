// The browser of installed tools shared by the applications, packages and runtimes sections: a filter bar,
// the list of the tools that pass, the details of the selected one with the actions its kind offers, the
// entries the scan could not read, and the scan's errors.
// Thread rules: main thread only; it draws from the sheet's state and changes it only through the sheet.
#pragma once

#include "engine/development/InstalledTool.h"

#include <QString>
#include <QWidget>

class QListView;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QStringListModel;

namespace veldmark {

class DevelopmentView;
class InventoryEmptyState;
class InventorySearchField;
class InventoryStatusBanner;
class KitButton;
class KitLabel;
class KitMenuButton;
class ToolListModel;

class ToolBrowser : public QWidget {
    Q_OBJECT
public:
    static inline const QString kSearchName = QStringLiteral("toolSearch");
    static inline const QString kLanguageName = QStringLiteral("toolLanguage");
    static inline const QString kChannelName = QStringLiteral("toolChannel");
    static inline const QString kCountName = QStringLiteral("toolCount");
    static inline const QString kListName = QStringLiteral("toolList");
    static inline const QString kEmptyName = QStringLiteral("toolEmpty");
    static inline const QString kClearFiltersName = QStringLiteral("toolClearFilters");
    static inline const QString kEmptyAddFolderName = QStringLiteral("toolEmptyAddFolder");
    static inline const QString kDetailName = QStringLiteral("toolDetail");
    static inline const QString kNoDetailName = QStringLiteral("toolNoDetail");
    static inline const QString kIssuesName = QStringLiteral("toolIssues");
    static inline const QString kIssueListName = QStringLiteral("toolIssueList");
    static inline const QString kErrorsName = QStringLiteral("toolErrors");
    static inline const QString kOpenName = QStringLiteral("toolOpenApplication");
    static inline const QString kUninstallName = QStringLiteral("toolUninstallApplication");
    static inline const QString kRevealName = QStringLiteral("toolReveal");
    static inline const QString kDiagnoseName = QStringLiteral("toolDiagnose");
    static inline const QString kPackageName = QStringLiteral("toolPackageAction");
    // A row of the installation facts is named by this and its label.
    static inline const QString kFactName = QStringLiteral("toolFact-");

    // The command a runtime's "检查终端使用的版本" diagnoses: its file name when that is a command name.
    static std::optional<QString> diagnosableCommand(const InstalledTool& tool);
    // The text under a row's name: the origin, else the language, else (packages only) the kind's label.
    static QString sourceText(const InstalledTool& tool, bool packages);

    explicit ToolBrowser(DevelopmentView& view, QWidget* parent = nullptr);
    ~ToolBrowser() override;

    // Draws the browser anew from the sheet's state; the list and the details only where they changed.
    void refresh();

    QListView* list() const { return m_list; }
    InventorySearchField* searchField() const { return m_search; }
    QWidget* detail() const;

private:
    QWidget* buildFilterBar();
    void rebuildDetail(const std::optional<InstalledTool>& tool);
    void refreshPickers();

    DevelopmentView& m_view;
    InventorySearchField* m_search = nullptr;
    KitMenuButton* m_language = nullptr;
    KitMenuButton* m_channel = nullptr;
    KitLabel* m_count = nullptr;
    QSplitter* m_splitter = nullptr;
    QStackedWidget* m_left = nullptr;
    QListView* m_list = nullptr;
    ToolListModel* m_model = nullptr;
    InventoryEmptyState* m_empty = nullptr;
    KitButton* m_clearFilters = nullptr;
    KitButton* m_emptyAddFolder = nullptr;
    QStackedWidget* m_right = nullptr;
    QScrollArea* m_detailArea = nullptr;
    InventoryEmptyState* m_noDetail = nullptr;
    QWidget* m_issuesBar = nullptr;
    KitButton* m_issuesToggle = nullptr;
    QListView* m_issueList = nullptr;
    QStringListModel* m_issueModel = nullptr;
    InventoryStatusBanner* m_errors = nullptr;
    // What the details show now, so a keystroke that keeps the selection rebuilds nothing.
    QString m_detailKey;
    const InstalledTool* m_languagesFor = nullptr; // the inventory the language menu is of
};

} // namespace veldmark
