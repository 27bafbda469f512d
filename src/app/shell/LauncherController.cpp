#include "app/shell/LauncherController.h"

#include "app/launcher/LumaroStatusItem.h"
#include "app/launcher/SearchPanel.h"
#include "app/model/Settings.h"
#include "platform/FolderBookmark.h"
#include "platform/WindowActivation.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace veldmark {

namespace {

void bringForward(QWidget* window, const QString& activationToken) {
    const ActivationTokenScope token(activationToken);
    if (window->isMinimized()) {
        window->showNormal();
    }
    window->raise();
    window->activateWindow();
}

} // namespace

LauncherController::LauncherController(ModelServices services, std::unique_ptr<HotKeyBackend> hotKeys,
                                       QObject* parent)
    : QObject(parent), m_clips(new ClipStore(this)), m_statusItem(new LumaroStatusItem(this)),
      m_registration(std::move(hotKeys)) {
    std::shared_ptr<const FolderLocator> locator =
        services.locator ? services.locator : std::make_shared<LinuxFolderLocator>();
    m_model = std::make_unique<InventoryModel>(std::move(locator), std::move(services.clock),
                                               services.monitors.value_or(directoryMonitors()));
    const Settings& settings = Settings::shared();
    m_menuVisible = settings.menuBar();
    m_shortcut = LauncherShortcuts::fromRawValue(settings.shortcut()).value_or(LauncherShortcut::optionSpace);
}

LauncherController::~LauncherController() {
    hideSearch();
}

void LauncherController::setMenuVisible(bool visible) {
    if (visible == m_menuVisible) {
        return;
    }
    m_menuVisible = visible;
    Settings::shared().setMenuBar(visible);
    // Before the first connect nothing is shown; that connect applies the setting.
    if (m_openWindow) {
        m_statusItem->setVisible(visible);
    }
    emit menuVisibleChanged();
}

std::optional<LauncherController::Destination> LauncherController::takePending() {
    std::optional<Destination> taken = std::move(m_pending);
    m_pending.reset();
    return taken;
}

bool LauncherController::reachableWithoutWindow() const {
    return m_registration.registered() || m_statusItem->reachable();
}

void LauncherController::connect(std::function<void()> openWindow) {
    const bool first = !m_openWindow;
    m_openWindow = std::move(openWindow);
    if (!first) {
        return;
    }
    m_statusItem->setLauncher(this);
    m_statusItem->setVisible(m_menuVisible);
    m_registration.onPress = [self = QPointer<LauncherController>(this)] {
        if (self) {
            self->toggleSearch(self->m_registration.activationToken());
        }
    };
    m_registration.onSettled = [self = QPointer<LauncherController>(this)](const std::optional<QString>& failure) {
        if (!self) {
            return;
        }
        if (failure || !self->m_startupRegistration) {
            self->m_error = failure;
        }
        emit self->errorChanged();
    };
    m_registration.onRebound = [self = QPointer<LauncherController>(this)](const std::optional<QString>& failure) {
        if (self) {
            self->m_error = failure;
            emit self->errorChanged();
        }
    };
    // At start-up a failure is kept, a success clears nothing.
    m_startupRegistration = true;
    if (std::optional<QString> failure = m_registration.set(m_shortcut)) {
        m_error = std::move(failure);
    }
    emit errorChanged();
}

void LauncherController::select(LauncherShortcut shortcut) {
    m_shortcut = shortcut;
    Settings::shared().setShortcut(LauncherShortcuts::rawValue(shortcut));
    emit shortcutChanged();
    m_startupRegistration = false;
    m_error = m_registration.set(shortcut);
    emit errorChanged();
}

void LauncherController::setToolAvailable(std::function<bool(InventoryOverview::Tool)> available) {
    m_toolAvailable = std::move(available);
}

void LauncherController::toggleSearch(const QString& activationToken) {
    if (m_panel) {
        hideSearch();
        return;
    }
    if (focusCurrentTask(activationToken)) {
        return;
    }
    const QPointer<LauncherController> self(this);
    InventoryModel& model = *m_model;
    GlobalSearchView::Inputs inputs;
    for (const InventorySource& source : model.sources()) {
        if (const auto error = model.sourceErrors().constFind(source.id); error != model.sourceErrors().cend()) {
            inputs.problems.append(*error);
        } else {
            inputs.sources.append(source);
        }
    }
    if (model.storageError()) {
        inputs.problems.append(*model.storageError());
    }
    inputs.database = model.databaseURL();
    inputs.arenas = model.searchArenas();
    inputs.saved = Settings::shared().pinnedTools();
    inputs.close = [self] {
        if (self) {
            self->hideSearch();
        }
    };
    inputs.launch = [self](InventoryOverview::Tool tool) {
        if (self) {
            self->show(Destination::Tool{tool});
        }
    };
    inputs.open = [self](const GlobalSearch::Hit& hit, bool withAI) {
        if (self) {
            self->show(Destination::Result{hit, withAI});
        }
    };
    inputs.available = m_toolAvailable;
    inputs.scanTools = m_catalogueSource.scanTools;
    inputs.readShell = m_catalogueSource.readShell;

    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    auto* panel = new SearchPanel(std::move(inputs), [self] {
        if (self) {
            self->hideSearch();
        }
    });
    const QRect frame = SearchPanel::roundedFrameFor(screen->availableGeometry());
    // A Wayland desktop places windows itself (centred on the active output); only the size is the panel's.
    if (compositorPlacesWindows()) {
        panel->setFrameSize(frame.size());
    } else {
        panel->setFrame(frame);
    }
    m_panel = panel;
    const ActivationTokenScope token(activationToken);
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void LauncherController::hideSearch() {
    if (!m_panel) {
        return;
    }
    // Forgotten first, so that the deactivation hiding causes finds nothing left to close.
    SearchPanel* panel = std::exchange(m_panel, nullptr);
    panel->hide();
    // Later: the panel may be closing from inside one of its own handlers.
    panel->deleteLater();
}

bool LauncherController::focusCurrentTask(const QString& activationToken) {
    if (m_showingSetup) {
        if (m_openWindow) {
            const ActivationTokenScope token(activationToken);
            m_openWindow();
        }
        return true;
    }
    // Window-modal sheets, alerts and the folder chooser are modal windows too.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        bringForward(modal, activationToken);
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
                bringForward(window, activationToken);
                return true;
            }
        }
    }
    return false;
}

void LauncherController::show(const Destination& destination) {
    hideSearch();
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
