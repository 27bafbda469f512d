// The toolbar's tool menu: every tool by group, then the launcher settings.
// Thread rules: main thread only.
#pragma once

#include "app/home/InventoryOverview.h"

#include <QToolButton>
#include <functional>

namespace veldmark {

class NavigationTools : public QToolButton {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(InventoryOverview::Tool)> open;
        std::function<bool(InventoryOverview::Tool)> available;
        std::function<void()> settings; // empty while the settings face is not built
    };

    explicit NavigationTools(Actions actions, QWidget* parent = nullptr);

    // The menu entry of a tool (object name "tool.<raw value>") and of the settings ("launcherSettings").
    static QString entryName(InventoryOverview::Tool tool);

private:
    Actions m_actions;
};

} // namespace veldmark
