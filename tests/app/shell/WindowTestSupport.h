// A main window built through the launcher controller on a real model over a temporary store, with the
// model's clock advanced by hand and folder monitors the test can see.
#pragma once

#include "app/model/InventoryModelTestSupport.h"
#include "app/model/Settings.h"
#include "app/shell/LauncherController.h"
#include "app/shell/MainWindow.h"
#include "app/shell/WindowAlert.h"
#include "support/FakeHotKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <memory>

namespace veldmark::test {

class WindowTest : public TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        // Past the first-run welcome; its own tests clear the mark.
        Settings::shared().setDidWelcome(true);
        m_clock = std::make_shared<ManualClock>();
        m_locator = std::make_shared<TestLocator>();
        m_launcher = std::make_unique<LauncherController>(
            LauncherController::ModelServices{m_locator, m_clock, m_monitors.factory()}, makeHotKeys());
        // The search panel's catalogue is empty unless a test gives one: nothing of this machine is listed.
        m_launcher->setCatalogueSource({[](const CancellationToken&) { return DevelopmentInventory{}; },
                                        [](const CancellationToken&) { return GlobalSearch::Results{}; }});
        m_window = std::make_unique<MainWindow>(*m_launcher);
    }

    void TearDown() override {
        m_clock->release();
        m_window.reset();
        m_launcher.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TemporaryHome::TearDown();
    }

    // What the controller holds its hot key with: keys in memory unless a test brings a desktop of its own.
    virtual std::unique_ptr<HotKeyBackend> makeHotKeys() { return fakeHotKeys(m_hotKeys); }

    MainWindow& window() { return *m_window; }
    LauncherController& launcher() { return *m_launcher; }
    InventoryModel& model() { return m_launcher->model(); }
    const WindowState& state() { return m_window->state(); }

    // Shows the window and waits for its start-up task to have opened the store.
    void open() {
        window().show();
        ASSERT_TRUE(QTest::qWaitFor([this] { return launcher().connected() && model().store() != nullptr; }, 5000))
            << model().storageError().value_or(QString()).toStdString();
        settleEvents();
    }

    // Runs what the window queued for after the current event: refreshes, handlers, sheets.
    static void settleEvents() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // Waits until no scan, search or save runs, then lets the window follow.
    bool settle(int timeoutMs = 20000) {
        const bool done = QTest::qWaitFor(
            [this] { return !model().isScanning() && !model().searching() && model().waitForSaves(0); }, timeoutMs);
        settleEvents();
        return done;
    }

    // Files "f0000.txt" ... in `folder`.
    void makeFiles(const QString& folder, int count) {
        makeFolder(folder);
        for (int i = 0; i < count; ++i) {
            writeFile(QStringLiteral("%1/f%2.txt").arg(folder).arg(i, 4, 10, QLatin1Char('0')));
        }
    }

    // Adds a folder with `count` files through the model and waits for its scan.
    QUuid addScanned(const QString& name, int count = 3) {
        const QString folder = path(name);
        makeFiles(folder, count);
        EXPECT_TRUE(model().add(folder));
        EXPECT_TRUE(settle());
        return model().sourceID().value_or(QUuid());
    }

    // The open dialog the window presents, of type T, or null.
    template <typename T>
    T* presented() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<T*>(widget); dialog && dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }

    // Clicks the alert's button with `text`.
    static void press(WindowAlert* alert, const QString& text) {
        for (QAbstractButton* button : alert->buttons()) {
            if (button->text() == text) {
                button->click();
                settleEvents();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }

    std::shared_ptr<ManualClock> m_clock;
    std::shared_ptr<TestLocator> m_locator;
    FakeMonitors m_monitors;
    std::shared_ptr<FakeHotKeyDesk> m_hotKeys = std::make_shared<FakeHotKeyDesk>();
    std::unique_ptr<LauncherController> m_launcher;
    std::unique_ptr<MainWindow> m_window;
};

} // namespace veldmark::test
