#include "app/shell/LauncherController.h"

#include "app/model/Settings.h"
#include "platform/FolderBookmark.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace veldmark {

namespace {

void bringForward(QWidget* window) {
    if (window->isMinimized()) {
        window->showNormal();
    }
    window->raise();
    window->activateWindow();
}

} // namespace

LauncherController::LauncherController(ModelServices services, QObject* parent) : QObject(parent) {
    std::shared_ptr<const FolderLocator> locator =
        services.locator ? services.locator : std::make_shared<LinuxFolderLocator>();
    m_model = std::make_unique<InventoryModel>(std::move(locator), std::move(services.clock),
                                               services.monitors.value_or(directoryMonitors()));
    const Settings& settings = Settings::shared();
    m_menuVisible = settings.menuBar();
    m_shortcut = LauncherShortcuts::fromRawValue(settings.shortcut()).value_or(LauncherShortcut::optionSpace);
}

LauncherController::~LauncherController() = default;

void LauncherController::setMenuVisible(bool visible) {
    if (visible == m_menuVisible) {
        return;
    }
    m_menuVisible = visible;
    Settings::shared().setMenuBar(visible);
    emit menuVisibleChanged();
}

std::optional<LauncherController::Destination> LauncherController::takePending() {
    std::optional<Destination> taken = std::move(m_pending);
    m_pending.reset();
    return taken;
}

void LauncherController::connect(std::function<void()> openWindow) {
    m_openWindow = std::move(openWindow);
}

bool LauncherController::focusCurrentTask() {
    if (m_showingSetup) {
        if (m_openWindow) {
            m_openWindow();
        }
        return true;
    }
    // Window-modal sheets, alerts and the folder chooser are modal windows too.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        bringForward(modal);
        return true;
    }
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (!window->isVisible() || qobject_cast<QDialog*>(window)) {
            continue;
        }
        const QList<QDialog*> dialogs = window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly);
        for (QDialog* dialog : dialogs) {
            if (dialog->isVisible() && dialog->windowModality() == Qt::WindowModal) {
                bringForward(window);
                return true;
            }
        }
    }
    return false;
}

void LauncherController::show(const Destination& destination) {
    if (focusCurrentTask()) {
        return;
    }
    m_pending = destination;
    m_requestID = QUuid::createUuid();
    emit requestIDChanged();
    if (m_openWindow) {
        m_openWindow();
    }
}

} // namespace veldmark
