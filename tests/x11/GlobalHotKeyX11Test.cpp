// The global hot key against a real X server: this program runs under xvfb-run on the xcb platform, presses
// keys through XTest as a second client, and holds keys from that client to stand for another program.
#include "app/launcher/ShortcutRegistration.h"

#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace veldmark::test {
namespace {

// A second connection to the same display, as another program would have.
class OtherClient {
public:
    OtherClient() : m_connection(xcb_connect(nullptr, nullptr)) {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_connection);
    }
    ~OtherClient() {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }

    xcb_keycode_t code(xcb_keysym_t keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : XCB_NO_SYMBOL;
        free(codes);
        return code;
    }

    // Presses the keys in order and lets them go in reverse, as a user does.
    void chord(const QList<xcb_keysym_t>& keysyms) {
        for (xcb_keysym_t keysym : keysyms) {
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        for (qsizetype i = keysyms.size() - 1; i >= 0; --i) {
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, code(keysyms.at(i)), XCB_CURRENT_TIME, XCB_NONE, 0,
                                0, 0);
        }
        xcb_flush(m_connection);
    }

    // Holds a key combination on the root window; true when the server granted it.
    bool grab(uint16_t modifiers, xcb_keysym_t keysym) {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 1, m_root, modifiers, code(keysym),
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
        free(error);
        return error == nullptr;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_NONE;
    xcb_key_symbols_t* m_symbols = nullptr;
};

constexpr xcb_keysym_t kControl = 0xffe3;
constexpr xcb_keysym_t kAlt = 0xffe9;
constexpr xcb_keysym_t kP = 0x70;
constexpr xcb_keysym_t kSpace = 0x20;

TEST(GlobalHotKeyX11, AGrabbedKeySeesItsPressAndKeysHeldElsewhereAreTaken) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
    OtherClient other;
    ShortcutRegistration registration(makeX11HotKeys());
    int presses = 0;
    registration.onPress = [&] { ++presses; };
    ASSERT_EQ(registration.set(LauncherShortcut::controlOptionP), std::nullopt);

    other.chord({kControl, kAlt, kP});
    QTRY_COMPARE(presses, 1);
    other.chord({kP});
    other.chord({kControl, kAlt, kP});
    QTRY_COMPARE(presses, 2); // P alone is no press of the hot key

    ASSERT_TRUE(other.grab(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4, kSpace));
    EXPECT_EQ(registration.set(LauncherShortcut::commandShiftSpace),
              std::optional<QString>(QStringLiteral("Shift+Super 空格 已被占用，请更换快捷键。")));
    EXPECT_FALSE(registration.registered()) << "the earlier key is let go, not kept";
    EXPECT_EQ(registration.set(LauncherShortcut::controlOptionP), std::nullopt);
    other.chord({kControl, kAlt, kP});
    QTRY_COMPARE(presses, 3);
}

} // namespace
} // namespace veldmark::test
