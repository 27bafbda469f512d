// The bar over every section of the development sheet but the overview: the section's badge and title, and
// its commands: rescanning, and in the development role the application folders (a menu of the stored ones,
// each with reveal and remove, and "添加目录…"); on the project workbench the indexed projects' menu, "选择项目目录…"
// and "刷新项目".
// Thread rules: main thread only.
#pragma once

#include <QWidget>

class QLabel;
class QMenu;

namespace veldmark {

class DevelopmentView;
struct ProjectLocation;
class InventoryIconBadge;
class InventorySpinner;
class KitButton;
class KitLabel;
class KitMenuButton;

class DevelopmentSectionHeader : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitleName = QStringLiteral("developmentSectionTitle");
    static inline const QString kFoldersName = QStringLiteral("developmentApplicationFolders");
    static inline const QString kAddFolderName = QStringLiteral("developmentAddFolder");
    static inline const QString kRescanName = QStringLiteral("developmentRescan");
    static inline const QString kProjectsName = QStringLiteral("developmentProjects");
    static inline const QString kChooseProjectName = QStringLiteral("developmentChooseProject");
    static inline const QString kRefreshProjectName = QStringLiteral("developmentRefreshProject");

    explicit DevelopmentSectionHeader(DevelopmentView& view, QWidget* parent = nullptr);

    // Draws the bar anew from the sheet's state.
    void refresh();

    KitMenuButton* foldersButton() const { return m_folders; }
    QMenu* foldersMenu() const { return m_foldersMenu; }
    KitMenuButton* projectsButton() const { return m_projects; }
    QMenu* projectsMenu() const { return m_projectsMenu; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshProjectCommands(bool shown);

    DevelopmentView& m_view;
    InventoryIconBadge* m_badge;
    KitLabel* m_title;
    InventorySpinner* m_spinner;
    KitMenuButton* m_folders;
    QMenu* m_foldersMenu;
    KitButton* m_addFolder;
    KitButton* m_rescan;
    KitMenuButton* m_projects;
    QMenu* m_projectsMenu;
    KitButton* m_chooseProject;
    KitButton* m_refreshProject;
    // The listing the projects' menu was made of.
    const ProjectLocation* m_listed = nullptr;
    qsizetype m_listedCount = -1;
};

} // namespace veldmark
