// The window list of a real X server: this program runs under xvfb-run on the xcb platform and sets the
// properties a window manager keeps, from a client of its own, as a window manager would.
#include "platform/RunningApplications.h"

#include "support/FixtureMachine.h"
#include "support/FixtureProcesses.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <xcb/xcb.h>

namespace veldmark::test {
namespace {

class WindowManager {
public:
    WindowManager() : m_connection(xcb_connect(nullptr, nullptr)) {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_check = window();
    }
    ~WindowManager() { xcb_disconnect(m_connection); }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t found = reply->atom;
        free(reply);
        return found;
    }

    xcb_window_t window() {
        const xcb_window_t id = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, id, m_root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        return id;
    }

    // A client window of process `pid` on `machine`.
    xcb_window_t client(quint32 pid, const QByteArray& machine) {
        const xcb_window_t id = window();
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                            uint32_t(machine.size()), machine.constData());
        return id;
    }

    // Announces the manager: the root and the check window name the check window.
    void announce(bool checkWindowToo = true) {
        const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, check, XCB_ATOM_WINDOW, 32, 1, &m_check);
        if (checkWindowToo) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_check, check, XCB_ATOM_WINDOW, 32, 1, &m_check);
        }
    }

    void clientList(const QList<xcb_window_t>& windows) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            uint32_t(windows.size()), windows.constData());
    }

    // Waits until the server has carried out every request so far.
    void sync() { free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_check = XCB_NONE;
};

QByteArray hostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return QByteArray(name);
}

TEST(RunningApplicationsX11, TheOwnerOfAManagedWindowIsRegular) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
    const std::shared_ptr<WindowOwners> windows = makeX11WindowOwners();
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->windowOwners(), std::nullopt) << "no window manager yet";

    WindowManager manager;
    const xcb_window_t ours = manager.client(100, hostName());
    const xcb_window_t elsewhere = manager.client(200, "another-host");
    manager.clientList({ours, elsewhere, 0x7fffffe}); // the last one is gone
    manager.announce(false);
    manager.sync();
    EXPECT_EQ(windows->windowOwners(), std::nullopt) << "a check window that does not name itself is stale";
    manager.announce();
    manager.sync();
    EXPECT_EQ(windows->windowOwners(), std::optional<QSet<qint32>>(QSet<qint32>{100}));

    FixtureMachine m;
    const FixtureProcesses proc(m.system(QStringLiteral("/proc")));
    for (const auto& [pid, unit] : {std::pair{100, "app-gnome-org.example.Editor-1.scope"},
                                    std::pair{200, "app-gnome-org.example.Daemon-2.scope"}}) {
        FixtureProcesses::Process process;
        process.pid = pid;
        process.uid = 1000;
        process.cgroup = QStringLiteral("/user.slice/user@1000.service/app.slice/") + QString::fromUtf8(unit);
        proc.add(process);
    }
    ProcRunningApplications::Options options;
    options.procRoot = proc.root();
    options.machine = m.machine();
    options.uid = 1000;
    options.windows = windows;
    ProcRunningApplications applications(std::move(options));
    const QList<RunningApplication> listed = applications.runningApplications();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed.at(0).activationPolicy, RunningApplication::ActivationPolicy::regular);
    EXPECT_EQ(listed.at(1).activationPolicy, RunningApplication::ActivationPolicy::accessory);
}

} // namespace
} // namespace veldmark::test
