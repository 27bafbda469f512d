#include "app/home/NavigationTools.h"

#include <QMenu>

namespace veldmark {

namespace {

QString notYetAvailable() {
    return QStringLiteral("此功能尚未提供");
}

} // namespace

NavigationTools::NavigationTools(Actions actions, QWidget* parent) : QToolButton(parent), m_actions(std::move(actions)) {
    setText(QStringLiteral("工具"));
    setToolTip(QStringLiteral("按类别打开工具"));
    setAccessibleName(QStringLiteral("工具"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("toolsMenu"));
    menu->setToolTipsVisible(true);
    for (ToolGroup group : ToolGroups::allCases()) {
        menu->addSection(ToolGroups::rawValue(group));
        for (InventoryOverview::Tool tool : ToolGroups::members(group)) {
            QAction* entry = menu->addAction(InventoryOverview::title(tool));
            entry->setObjectName(entryName(tool));
            const bool available = m_actions.available && m_actions.available(tool);
            entry->setEnabled(available);
            if (!available) {
                entry->setToolTip(notYetAvailable());
            }
            connect(entry, &QAction::triggered, this, [this, tool] {
                if (m_actions.open) {
                    m_actions.open(tool);
                }
            });
        }
    }
    menu->addSeparator();
    QAction* settings = menu->addAction(QStringLiteral("启动器设置…"));
    settings->setObjectName(QStringLiteral("launcherSettings"));
    settings->setEnabled(static_cast<bool>(m_actions.settings));
    if (!m_actions.settings) {
        settings->setToolTip(notYetAvailable());
    }
    connect(settings, &QAction::triggered, this, [this] {
        if (m_actions.settings) {
            m_actions.settings();
        }
    });
    setMenu(menu);
}

QString NavigationTools::entryName(InventoryOverview::Tool tool) {
    return QStringLiteral("tool.") + InventoryOverview::rawValue(tool);
}

} // namespace veldmark
