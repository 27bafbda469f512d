#include "app/development/DevelopmentSectionHeader.h"

#include "app/development/DevelopmentView.h"
#include "app/kit/InventoryIconBadge.h"
#include "app/kit/InventorySpinner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitMenuButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"
#include "engine/core/FileSystem.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

namespace veldmark {

DevelopmentSectionHeader::DevelopmentSectionHeader(DevelopmentView& view, QWidget* parent)
    : QWidget(parent), m_view(view) {
    setFixedHeight(47);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 1);
    row->setSpacing(10);
    m_badge = new InventoryIconBadge(QStringLiteral("app.dashed"), InventoryAppearance::info, 26, this);
    row->addWidget(m_badge);
    m_title = new KitLabel(this);
    m_title->setObjectName(kTitleName);
    m_title->setFontFactory([] { return TextStyles::font(TextStyle::headline); });
    m_title->setAccessibleDescription(QStringLiteral("标题"));
    row->addWidget(m_title);
    row->addStretch(1);
    row->addSpacing(12);
    m_spinner = new InventorySpinner(this, 14);
    m_spinner->setAccessibleName(QStringLiteral("正在盘点"));
    row->addWidget(m_spinner);
    m_folders = new KitMenuButton(QString(), QStringLiteral("folder"), this);
    m_folders->setObjectName(kFoldersName);
    m_foldersMenu = new QMenu(m_folders);
    m_folders->setMenu(m_foldersMenu);
    row->addWidget(m_folders);
    m_addFolder = new KitButton(QStringLiteral("添加目录…"), QStringLiteral("folder.badge.plus"),
                                KitButton::Style::bordered, KitButton::ControlSize::small, this);
    m_addFolder->setObjectName(kAddFolderName);
    connect(m_addFolder, &QAbstractButton::clicked, this, [this] { m_view.addApplicationFolder(); });
    row->addWidget(m_addFolder);
    m_rescan = new KitButton(QStringLiteral("重新盘点"), QStringLiteral("arrow.clockwise"),
                             KitButton::Style::bordered, KitButton::ControlSize::small, this);
    m_rescan->setObjectName(kRescanName);
    connect(m_rescan, &QAbstractButton::clicked, this, [this] { m_view.rescan(); });
    row->addWidget(m_rescan);

    m_projects = new KitMenuButton(QString(), QStringLiteral("folder"), this);
    m_projects->setObjectName(kProjectsName);
    m_projectsMenu = new QMenu(m_projects);
    m_projects->setMenu(m_projectsMenu);
    row->addWidget(m_projects);
    m_chooseProject = new KitButton(QStringLiteral("选择项目目录…"), QStringLiteral("folder.badge.plus"),
                                    KitButton::Style::bordered, KitButton::ControlSize::small, this);
    m_chooseProject->setObjectName(kChooseProjectName);
    connect(m_chooseProject, &QAbstractButton::clicked, this, [this] { m_view.chooseProject(); });
    row->addWidget(m_chooseProject);
    m_refreshProject = new KitButton(QStringLiteral("刷新项目"), QStringLiteral("arrow.clockwise"),
                                     KitButton::Style::bordered, KitButton::ControlSize::small, this);
    m_refreshProject->setObjectName(kRefreshProjectName);
    m_refreshProject->setSymbolOnly(true);
    connect(m_refreshProject, &QAbstractButton::clicked, this, [this] { m_view.refreshProject(); });
    row->addWidget(m_refreshProject);
}

void DevelopmentSectionHeader::refresh() {
    const DevelopmentState& state = m_view.state();
    const WorkspaceSection section = state.managesLocalApplications ? WorkspaceSection::applications : state.section;
    m_badge->setSymbol(WorkspaceSections::symbol(section));
    m_badge->setTint(WorkspaceSections::tint(section));
    m_title->setFullText(WorkspaceSections::title(section));
    m_title->setAccessibleName(WorkspaceSections::title(section));
    const bool tools = !WorkspaceSections::kinds(section).isEmpty();
    const bool project = section == WorkspaceSection::project;
    m_spinner->setVisible((tools && state.loading) || (project && state.inspectingProject));
    m_spinner->setAccessibleName(project ? QStringLiteral("正在读取项目") : QStringLiteral("正在盘点"));
    refreshProjectCommands(project);
    const bool folderCommands = tools && section == WorkspaceSection::applications && !state.managesLocalApplications;
    const QStringList folders = DevelopmentRules::applicationFolders(state.applicationFolderData);
    m_folders->setVisible(folderCommands && !folders.isEmpty());
    m_addFolder->setVisible(folderCommands);
    m_rescan->setVisible(tools);
    m_rescan->setEnabled(!state.loading);
    if (folderCommands && !folders.isEmpty()) {
        m_folders->setTitle(QStringLiteral("应用目录（%1）").arg(folders.size()));
        m_foldersMenu->clear();
        for (const QString& folder : folders) {
            const QString name = FileSystem::displayText(QFileInfo(folder).fileName());
            QMenu* submenu = m_foldersMenu->addMenu(name.isEmpty() ? FileSystem::displayText(folder) : name);
            submenu->setToolTip(FileSystem::displayText(folder));
            submenu->setToolTipsVisible(true);
            submenu->menuAction()->setToolTip(FileSystem::displayText(folder));
            connect(submenu->addAction(QStringLiteral("在文件管理器中显示")), &QAction::triggered, this,
                    [this, folder] { m_view.revealInFileManager(folder); });
            connect(submenu->addAction(QStringLiteral("移除目录")), &QAction::triggered, this,
                    [this, folder] { m_view.removeApplicationFolder(folder); });
        }
        m_foldersMenu->setToolTipsVisible(true);
    }
}

void DevelopmentSectionHeader::refreshProjectCommands(bool shown) {
    const DevelopmentState& state = m_view.state();
    m_projects->setVisible(shown && !state.projects.isEmpty());
    m_chooseProject->setVisible(shown);
    m_refreshProject->setVisible(shown);
    m_refreshProject->setEnabled(!state.inspectingProject &&
                                 (state.selectedProject || m_view.inputs().projectRoot));
    // The menu is made once per listing, not at every refresh of the bar.
    if (!shown || state.projects.isEmpty() ||
        (m_listed == state.projects.constData() && m_listedCount == state.projects.size())) {
        return;
    }
    m_listed = state.projects.constData();
    m_listedCount = state.projects.size();
    m_projects->setTitle(QStringLiteral("已识别项目 (%1)").arg(state.projects.size()));
    m_projectsMenu->clear();
    for (const ProjectLocation& location : state.projects) {
        connect(m_projectsMenu->addAction(FileSystem::displayText(location.directory())), &QAction::triggered, this,
                [this, location] { m_view.selectIndexedProject(location); });
    }
}

void DevelopmentSectionHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), InventoryAppearance::panel.color());
    painter.fillRect(QRect(0, height() - 1, width(), 1), InventoryAppearance::hairline.color());
}

} // namespace veldmark
