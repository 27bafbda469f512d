#include "app/home/NavigationTools.h"

#include "app/kit/KitButton.h"
#include "app/kit/SymbolTable.h"

#include <QMenu>

namespace veldmark {

NavigationTools::NavigationTools(Actions actions, QWidget* parent) : QToolButton(parent), m_actions(std::move(actions)) {
    setText(QStringLiteral("工具"));
    setToolTip(QStringLiteral("按类别打开工具"));
    setAccessibleName(QStringLiteral("工具"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIcon(SymbolTable::icon(QStringLiteral("square.grid.2x2"), InventoryAppearance::primary.color(), 16));

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("toolsMenu"));
    menu->setToolTipsVisible(true);
    for (ToolGroup group : ToolGroups::allCases()) {
        menu->addSection(ToolGroups::rawValue(group));
        for (InventoryOverview::Tool tool : ToolGroups::members(group)) {
            QAction* entry = menu->addAction(
                SymbolTable::icon(InventoryOverview::symbol(tool), InventoryAppearance::primary.color(), 16),
                InventoryOverview::title(tool));
            entry->setObjectName(entryName(tool));
            const bool available = m_actions.available && m_actions.available(tool);
            entry->setEnabled(available);
            if (!available) {
                entry->setToolTip(notYetAvailableText());
            }
            connect(entry, &QAction::triggered, this, [this, tool] {
                if (m_actions.open) {
                    m_actions.open(tool);
                }
            });
        }
    }
    menu->addSeparator();
    QAction* settings = menu->addAction(
        SymbolTable::icon(QStringLiteral("slider.horizontal.3"), InventoryAppearance::primary.color(), 16),
        QStringLiteral("启动器设置…"));
    settings->setObjectName(QStringLiteral("launcherSettings"));
    settings->setEnabled(static_cast<bool>(m_actions.settings));
    if (!m_actions.settings) {
        settings->setToolTip(notYetAvailableText());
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
