// Opening, closing and reopening the window: the store, the first search, monitors and requests.
#include "app/shell/WindowTestSupport.h"

#include "app/model/Settings.h"
#include "engine/core/FileSystem.h"
#include "platform/MountWatcher.h"

namespace veldmark::test {
namespace {

using MainWindowStartup = WindowTest;

TEST_F(MainWindowStartup, OpeningOpensTheStoreInTheDataFolderAndScansTheSelectedSource) {
    // A source left by an earlier run, in the store at its default place.
    makeFiles(path(QStringLiteral("docs")), 4);
    {
        InventoryModel earlier(m_locator, m_clock);
        earlier.load();
        ASSERT_TRUE(earlier.add(path(QStringLiteral("docs"))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !earlier.isScanning() && !earlier.searching(); }, 20000));
    }
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(model().store(), nullptr) << "nothing is opened before the window is";

    open();
    EXPECT_EQ(model().databaseURL(),
              FileSystem::applicationDataFolder() + QStringLiteral("/inventory.sqlite"));
    ASSERT_EQ(model().sources().size(), 1);
    EXPECT_EQ(model().sourceID(), model().sources().first().id);
    EXPECT_TRUE(m_monitors.running(model().sources().first().directory));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(model().inventory());
    EXPECT_EQ(model().inventory()->entries().size(), 4);
    EXPECT_EQ(model().matches().size(), 4) << "the first search ran";
}

TEST_F(MainWindowStartup, ClosingSuspendsAndReopeningSearchesAtOnceAndRestartsMonitors) {
    open();
    addScanned(QStringLiteral("docs"));
    const QString folder = model().source()->directory;
    window().change([](WindowState& state) { state.showsOverview = false; });
    ASSERT_TRUE(m_monitors.running(folder));

    window().close();
    settleEvents();
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(m_monitors.running(folder)) << "closing stops every monitor";
    EXPECT_FALSE(launcher().showingSetup());
    EXPECT_NE(model().store(), nullptr) << "the store stays open";

    const int timersBefore = m_clock->pendingCount();
    window().show();
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return model().searching() || m_monitors.running(model().source()->directory); }, 5000));
    settleEvents();
    EXPECT_TRUE(m_monitors.running(folder));
    EXPECT_EQ(m_clock->pendingCount(), timersBefore) << "the search on reopening is not debounced";
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().matches().size(), 3);
    EXPECT_FALSE(state().showsOverview) << "the window's state survives closing";
}

TEST_F(MainWindowStartup, RequestsWaitForTheWindowAndTheLastOneWins) {
    // Before the window ever opened, the launcher has nothing to open it with.
    launcher().show(LauncherController::Destination::AddFolder{});
    launcher().show(LauncherController::Destination::Home{});
    EXPECT_FALSE(window().isVisible());
    window().change([](WindowState& state) { state.showsOverview = false; });
    open();
    EXPECT_TRUE(state().showsOverview) << "the later request is handled";
    EXPECT_EQ(presented<QFileDialog>(), nullptr) << "the earlier one is not";
    EXPECT_FALSE(launcher().pending());

    // A request while the window is closed opens it, and its start-up task carries it out.
    window().close();
    settleEvents();
    const std::optional<QUuid> before = launcher().requestID();
    launcher().show(LauncherController::Destination::AddFolder{});
    EXPECT_NE(launcher().requestID(), before);
    EXPECT_TRUE(window().isVisible());
    ASSERT_TRUE(QTest::qWaitFor([this] { return presented<QFileDialog>() != nullptr; }, 5000));
    EXPECT_FALSE(launcher().pending());
}

TEST_F(MainWindowStartup, LauncherReadsItsSettingsAtCreation) {
    Settings::shared().setMenuBar(false);
    Settings::shared().setShortcut(QStringLiteral("controlOptionP"));
    EXPECT_FALSE(LauncherController().menuVisible());
    EXPECT_EQ(LauncherController().shortcut(), LauncherShortcut::controlOptionP);
    Settings::shared().setShortcut(QStringLiteral("ControlOptionP"));
    EXPECT_EQ(LauncherController().shortcut(), LauncherShortcut::optionSpace);
    Settings::shared().remove(Settings::kMenuBar);
    Settings::shared().remove(Settings::kShortcut);
    EXPECT_TRUE(LauncherController().menuVisible());
    EXPECT_EQ(LauncherController().shortcut(), LauncherShortcut::optionSpace);
}

TEST_F(MainWindowStartup, AVolumeChangeRestartsTheMonitorsWhileTheWindowIsOpen) {
    open();
    addScanned(QStringLiteral("docs"));
    auto* mounts = window().findChild<MountWatcher*>();
    ASSERT_NE(mounts, nullptr);
    const qsizetype watches = m_monitors.all().size();
    emit mounts->changed();
    EXPECT_EQ(m_monitors.all().size(), watches + 1);

    window().close();
    settleEvents();
    const qsizetype closed = m_monitors.all().size();
    emit mounts->changed();
    EXPECT_EQ(m_monitors.all().size(), closed) << "a closed window leaves the model suspended";
}

} // namespace
} // namespace veldmark::test

namespace veldmark::test {
namespace {

TEST_F(MainWindowStartup, WhileTheSetupFaceShowsARequestOnlyBringsTheWindowForward) {
    open();
    int opened = 0;
    launcher().connect([&] { ++opened; });
    launcher().setShowingSetup(true);
    const std::optional<QUuid> request = launcher().requestID();
    launcher().show(LauncherController::Destination::AddFolder{});
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(launcher().requestID(), request);
    EXPECT_FALSE(launcher().pending());

    launcher().setShowingSetup(false);
    launcher().show(LauncherController::Destination::Home{});
    EXPECT_EQ(opened, 2);
    EXPECT_NE(launcher().requestID(), request);
}

} // namespace
} // namespace veldmark::test
