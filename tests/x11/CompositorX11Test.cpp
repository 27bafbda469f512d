// Whether a compositing manager runs, asked of a real X server: this program runs under xvfb-run on the xcb
// platform, and a second client takes the compositing manager's selection as a compositor would.
#include "platform/Compositor.h"

#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace veldmark::test {
namespace {

TEST(CompositorX11, RunsWhileAClientOwnsTheCompositingSelectionOfTheScreen) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
    EXPECT_FALSE(Compositor::running()) << "a bare X server composites nothing";

    int screenNumber = 0;
    xcb_connection_t* other = xcb_connect(nullptr, &screenNumber);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(other));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_window_t owner = xcb_generate_id(other);
    xcb_create_window(other, XCB_COPY_FROM_PARENT, owner, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(other, xcb_intern_atom(other, 0, uint16_t(name.size()), name.constData()), nullptr);
    ASSERT_TRUE(atom);
    xcb_set_selection_owner(other, owner, atom->atom, XCB_CURRENT_TIME);
    free(atom);
    // A round trip: the server has taken the request before the program asks.
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    EXPECT_TRUE(Compositor::running());

    // The compositor ends: its client leaves and the selection has no owner.
    xcb_disconnect(other);
    QTRY_VERIFY(!Compositor::running());
}

} // namespace
} // namespace veldmark::test
