// The real window under a Wayland compositor: this program runs inside run-under-weston (weston's headless
// backend, its own runtime folder) on Qt's Wayland platform, with the desktop portal played on a private
// session bus. A press through the portal's Activated signal opens the panel, which the compositor places.
#include "app/launcher/SearchPanel.h"
#include "app/shell/WindowTestSupport.h"
#include "platform/DesktopHotKeys.h"
#include "support/FakeDesktopServices.h"
#include "support/PrivateSessionBus.h"

#include <QGuiApplication>
#include <QTest>

namespace veldmark::test {
namespace {

class PanelUnderWeston : public WindowTest {
protected:
    void SetUp() override {
        // A machine where the compositor did not come up fails here rather than passing on another platform.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"))
            << "run through tests/wayland/run-under-weston (weston and qt6-wayland: scripts/setup-debian)";
        ASSERT_TRUE(m_busFolder.isValid());
        m_bus.start(m_busFolder.path());
        ASSERT_FALSE(HasFatalFailure());
        m_desktop = std::make_unique<FakeDesktopServices>(m_bus.connect(QStringLiteral("desktop")));
        m_desktop->publish();
        WindowTest::SetUp();
    }
    void TearDown() override {
        if (m_launcher) {
            WindowTest::TearDown();
        }
        m_desktop.reset();
    }
    std::unique_ptr<HotKeyBackend> makeHotKeys() override {
        return makeDesktopHotKeys(m_bus.connect(QStringLiteral("client")), 8000);
    }

    QTemporaryDir m_busFolder;
    PrivateSessionBus m_bus;
    std::unique_ptr<FakeDesktopServices> m_desktop;
};

TEST_F(PanelUnderWeston, ThePortalsPressOpensThePanelWhereTheCompositorPutsIt) {
    open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window(), 10000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return launcher().registration().registered(); }, 10000))
        << launcher().error().value_or(QString()).toStdString();

    m_desktop->activate(QStringLiteral("weston-token"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return launcher().panel() != nullptr; }, 10000)) << "the press opens the panel";
    SearchPanel* panel = launcher().panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, 10000)) << "the compositor shows it";
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN")) << "the token is not left for later programs";
    const QSize wanted = SearchPanel::roundedFrameFor(panel->screen()->availableGeometry()).size();
    EXPECT_EQ(panel->frame().size(), wanted) << "the panel sets its size; its place is the compositor's";

    QTest::keyClick(panel->view(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([this] { return launcher().panel() == nullptr; }, 10000)) << "Escape closes it";

    m_desktop->activate(QStringLiteral("weston-token-2"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return launcher().panel() != nullptr; }, 10000)) << "and the next press opens it again";
}

} // namespace
} // namespace veldmark::test
