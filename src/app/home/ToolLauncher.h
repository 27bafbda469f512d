// The tool grid of the home screen: "常用工具" with its edit switch, the pinned tools as tiles, and every tool
// as a row in three group columns. Pins are kept in the settings, so every reader follows a change at once.
// Thread rules: main thread only.
#pragma once

#include "app/home/InventoryOverview.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>

class QGridLayout;
class QHBoxLayout;
class QVariantAnimation;

namespace veldmark {

class KitButton;

// One tool as a pinned tile (`favorite`) or as a row of a group column.
class LauncherButton : public QAbstractButton {
    Q_OBJECT
public:
    LauncherButton(InventoryOverview::Tool tool, bool favorite, bool editing, bool pinned, bool available,
                   std::function<void(InventoryOverview::Tool)> open,
                   std::function<void(InventoryOverview::Tool)> toggle, QWidget* parent = nullptr);

    InventoryOverview::Tool tool() const { return m_tool; }
    bool favorite() const { return m_favorite; }
    // The one entry of its context menu (the caller owns it).
    QMenu* contextMenu();
    // How far the tile's icon is lifted now (0 to 3 points).
    qreal lift() const { return m_lift; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setHovering(bool hovering);
    QString actionText() const;

    InventoryOverview::Tool m_tool;
    bool m_favorite;
    bool m_editing;
    bool m_pinned;
    bool m_available;
    std::function<void(InventoryOverview::Tool)> m_open;
    std::function<void(InventoryOverview::Tool)> m_toggle;
    bool m_hovering = false;
    qreal m_lift = 0;
    QVariantAnimation* m_liftAnimation = nullptr;
};

class ToolLauncher : public QWidget {
    Q_OBJECT
public:
    static inline const QString kEditName = QStringLiteral("launcher.edit");
    static inline const QString kGridName = QStringLiteral("launcher.pinned");

    // Grid columns for `width` points and `pinnedCount` pinned tools.
    static int columns(qreal width, int pinnedCount);

    ToolLauncher(std::function<void(InventoryOverview::Tool)> open,
                 std::function<bool(InventoryOverview::Tool)> available, QWidget* parent = nullptr);

    void setWidth(qreal width);
    void setCompact(bool compact);
    bool editing() const { return m_editing; }
    // Pins or unpins the tool in the settings.
    void toggle(InventoryOverview::Tool tool);

    // The tiles of the pinned grid and the rows of the group columns, as shown now.
    QList<LauncherButton*> tiles() const;
    QList<LauncherButton*> rows() const;
    int gridColumns() const { return m_columns; }

private:
    void rebuild();
    void fadeIn();

    std::function<void(InventoryOverview::Tool)> m_open;
    std::function<bool(InventoryOverview::Tool)> m_available;
    qreal m_width = 0;
    bool m_compact = false;
    bool m_editing = false;
    int m_columns = 0;
    KitButton* m_edit;
    QWidget* m_grid;
    QGridLayout* m_gridLayout;
    QWidget* m_divider;
    QWidget* m_groups;
    QHBoxLayout* m_groupsLayout;
};

} // namespace veldmark
