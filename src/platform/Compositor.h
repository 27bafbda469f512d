// Whether the desktop composites windows, so the transparent pixels of a window show what lies beneath it. A
// window that paints a soft shadow in a transparent margin needs one: without it those pixels paint black.
// Thread rules: main thread only (it asks the display server on Qt's own connection).
#pragma once

namespace veldmark::Compositor {

// True under Wayland (which always composites) and on X11 while a client owns the _NET_WM_CM_S<n> selection of
// the default screen; false on other platforms (offscreen) and on an X server without a compositing manager.
bool running();

} // namespace veldmark::Compositor
