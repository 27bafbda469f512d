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
}

void DevelopmentSectionHeader::refresh() {
    const DevelopmentState& state = m_view.state();
    const WorkspaceSection section = state.managesLocalApplications ? WorkspaceSection::applications : state.section;
    m_badge->setSymbol(WorkspaceSections::symbol(section));
    m_badge->setTint(WorkspaceSections::tint(section));
    m_title->setFullText(WorkspaceSections::title(section));
    m_title->setAccessibleName(WorkspaceSections::title(section));
    const bool tools = !WorkspaceSections::kinds(section).isEmpty();
    m_spinner->setVisible(tools && state.loading);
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

void DevelopmentSectionHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), InventoryAppearance::panel.color());
    painter.fillRect(QRect(0, height() - 1, width(), 1), InventoryAppearance::hairline.color());
}

} // namespace veldmark
