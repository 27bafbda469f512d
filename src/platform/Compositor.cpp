/*
 * Answers whether windows are composited by looking at Qt's platform name first and asking the X
 * server only under xcb. There it looks up the compositing manager's selection for the default
 * screen and checks that it has an owner; a missing connection or reply counts as no compositor.
 */
#include "platform/Compositor.h"

#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace veldmark::Compositor {

namespace {

// The screen DISPLAY names (":0.1" is screen 1); Qt's connection opens that one.
int defaultScreen() {
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    // Searching after the colon keeps dots in a host name out: "a.b:0" has none there and gives 0,
    // while ":0.1" gives 1.
    const qsizetype dot = display.indexOf('.', colon + 1);
    bool ok = false;
    const int screen = dot > colon && colon >= 0 ? display.mid(dot + 1).toInt(&ok) : 0;
    return ok ? screen : 0;
}

bool x11CompositorRunning() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return false;
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(defaultScreen());
    // The 1 asks for an existing atom only, so the query does not create the name it looks for.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom) {
        return false;
    }
    const xcb_atom_t selection = atom->atom;
    free(atom);
    if (selection == XCB_ATOM_NONE) {
        return false; // nobody ever named the selection, so nobody owns it
    }
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    // A failed request leaves owner null, which reads as not owned; free() accepts null.
    const bool owned = owner && owner->owner != XCB_NONE;
    free(owner);
    return owned;
}

} // namespace

bool running() {
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland"))) {
        return true;
    }
    if (platform == QLatin1String("xcb")) {
        return x11CompositorRunning();
    }
    return false;
}

} // namespace veldmark::Compositor
