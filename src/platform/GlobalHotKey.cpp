#include "platform/GlobalHotKey.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QList>
#include <optional>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace veldmark {

namespace {

constexpr xcb_keysym_t kNumLock = 0xff7f;
// The modifiers a combination is told apart by; NumLock, CapsLock and the keyboard group are not among them.
constexpr uint16_t kCombinationMask =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

class X11HotKeys final : public HotKeyBackend, public QAbstractNativeEventFilter {
public:
    X11HotKeys() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            return;
        }
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            m_connection = x11->connection();
        }
        if (m_connection) {
            if (const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data) {
                m_root = screen->root;
            } else {
                m_connection = nullptr;
            }
        }
    }

    ~X11HotKeys() override {
        remove();
        if (m_grab) {
            ungrab();
        }
    }

    void install(std::function<void(quint32, const QString&)> pressed) override {
        m_pressed = std::move(pressed);
        if (m_installed || !m_connection) {
            return;
        }
        // Without this a held key arrives as release-press pairs, each looking like a new press.
        xcb_xkb_use_extension(m_connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION);
        xcb_discard_reply(m_connection,
                          xcb_xkb_per_client_flags(m_connection, XCB_XKB_ID_USE_CORE_KBD,
                                                   XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                                   XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0)
                              .sequence);
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_installed = true;
    }

    void remove() override {
        if (m_installed) {
            QCoreApplication::instance()->removeNativeEventFilter(this);
            m_installed = false;
        }
        m_pressed = nullptr;
    }

    void grab(const HotKeyCombination& keys, quint32 id, std::function<void(const HotKeyAnswer&)> answer) override {
        if (!m_connection) {
            answer({HotKeyAnswer::Kind::unsupported});
            return;
        }
        const int status = grabNow(keys, id);
        if (status == 0) {
            answer({HotKeyAnswer::Kind::held});
        } else if (status == kBadAccess) {
            answer({HotKeyAnswer::Kind::taken, status});
        } else {
            answer({HotKeyAnswer::Kind::failed, status});
        }
    }

    int grabNow(const HotKeyCombination& keys, quint32 id) {
        const std::optional<xcb_keycode_t> code = keycode(keys.keysym);
        if (!code) {
            return XCB_VALUE;
        }
        uint16_t modifiers = 0;
        if (keys.modifiers & HotKeyCombination::alt) {
            modifiers |= XCB_MOD_MASK_1;
        }
        if (keys.modifiers & HotKeyCombination::control) {
            modifiers |= XCB_MOD_MASK_CONTROL;
        }
        if (keys.modifiers & HotKeyCombination::super) {
            modifiers |= XCB_MOD_MASK_4;
        }
        if (keys.modifiers & HotKeyCombination::shift) {
            modifiers |= XCB_MOD_MASK_SHIFT;
        }
        const QList<uint16_t> variants = lockVariants(modifiers);
        QList<xcb_void_cookie_t> cookies;
        for (uint16_t variant : variants) {
            cookies.append(xcb_grab_key_checked(m_connection, 1, m_root, variant, *code, XCB_GRAB_MODE_ASYNC,
                                                XCB_GRAB_MODE_ASYNC));
        }
        int failure = 0;
        QList<uint16_t> held;
        for (qsizetype i = 0; i < cookies.size(); ++i) {
            if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookies.at(i))) {
                if (failure == 0) {
                    failure = error->error_code;
                }
                free(error);
            } else {
                held.append(variants.at(i));
            }
        }
        if (failure != 0) {
            // Half a combination is no hot key: let go of the variants that were taken.
            for (uint16_t variant : held) {
                xcb_ungrab_key(m_connection, *code, m_root, variant);
            }
            xcb_flush(m_connection);
            return failure;
        }
        m_grab = Grab{*code, modifiers, variants, id};
        m_held = false;
        return 0;
    }

    int ungrab() override {
        if (!m_grab || !m_connection) {
            m_grab.reset();
            return 0;
        }
        QList<xcb_void_cookie_t> cookies;
        for (uint16_t variant : m_grab->variants) {
            cookies.append(xcb_ungrab_key_checked(m_connection, m_grab->code, m_root, variant));
        }
        int failure = 0;
        for (const xcb_void_cookie_t& cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
                if (failure == 0) {
                    failure = error->error_code;
                }
                free(error);
            }
        }
        if (failure == 0) {
            m_grab.reset();
        }
        return failure;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (!m_grab || eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & ~0x80;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
            return false;
        }
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (key->detail != m_grab->code) {
            return false;
        }
        if (type == XCB_KEY_RELEASE) {
            const bool wasHeld = m_held;
            m_held = false;
            return wasHeld;
        }
        if ((key->state & kCombinationMask) != m_grab->modifiers) {
            return false;
        }
        if (m_held) {
            return true; // the key repeating while held down
        }
        m_held = true;
        if (m_pressed) {
            // The callback may grab anew; keep the id of the grab this press belongs to.
            const quint32 id = m_grab->id;
            m_pressed(id, QString());
        }
        return true;
    }

private:
    struct Grab {
        xcb_keycode_t code;
        uint16_t modifiers;
        QList<uint16_t> variants;
        quint32 id;
    };

    std::optional<xcb_keycode_t> keycode(xcb_keysym_t keysym) const {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
        if (!symbols) {
            return std::nullopt;
        }
        std::optional<xcb_keycode_t> found;
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym)) {
            if (codes[0] != XCB_NO_SYMBOL) {
                found = codes[0];
            }
            free(codes);
        }
        xcb_key_symbols_free(symbols);
        return found;
    }

    // The modifier bit NumLock sits on in this keyboard's map, or 0.
    uint16_t numLockMask() const {
        const std::optional<xcb_keycode_t> numLock = keycode(kNumLock);
        if (!numLock) {
            return 0;
        }
        xcb_get_modifier_mapping_reply_t* reply =
            xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
        if (!reply) {
            return 0;
        }
        uint16_t mask = 0;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                if (codes[modifier * perModifier + i] == *numLock) {
                    mask = static_cast<uint16_t>(1u << modifier);
                    break;
                }
            }
        }
        free(reply);
        return mask;
    }

    // The combination as pressed with CapsLock or NumLock on, which X reports as extra modifiers.
    QList<uint16_t> lockVariants(uint16_t modifiers) const {
        QList<uint16_t> variants{modifiers, static_cast<uint16_t>(modifiers | XCB_MOD_MASK_LOCK)};
        if (const uint16_t numLock = numLockMask(); numLock != 0 && (numLock & kCombinationMask) == 0) {
            variants.append(static_cast<uint16_t>(modifiers | numLock));
            variants.append(static_cast<uint16_t>(modifiers | numLock | XCB_MOD_MASK_LOCK));
        }
        return variants;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    std::function<void(quint32, const QString&)> m_pressed;
    std::optional<Grab> m_grab;
    bool m_held = false;
    bool m_installed = false;
};

} // namespace

std::unique_ptr<HotKeyBackend> makeX11HotKeys() {
    return std::make_unique<X11HotKeys>();
}

std::unique_ptr<HotKeyBackend> makeSessionHotKeys() {
    // Under Wayland an X11 grab (through Xwayland) sees only keys typed into X11 windows.
    if (qgetenv("XDG_SESSION_TYPE").toLower() == "wayland" ||
        QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return makeDesktopHotKeys(QDBusConnection::sessionBus());
    }
    return makeX11HotKeys();
}

} // namespace veldmark
