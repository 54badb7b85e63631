/*
 * Sends move, resize and focus requests to a GTK window over a separate Xlib connection, opened by
 * the first call and closed by the destructor.
 */
#include "x11_outside.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace conformance {
namespace {

// Fills the caller's pointer, so later calls reuse the connection; after a failure it stays null
// and the next call tries again.
Display* open(void*& display) {
  if (!display) display = XOpenDisplay(nullptr);
  return static_cast<Display*>(display);
}

}  // namespace

X11Outside::~X11Outside() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool X11Outside::move(GdkWindow* window, int x, int y) {
  Display* display = open(display_);
  if (!display || !window || !GDK_IS_X11_WINDOW(window)) return false;
  XMoveWindow(display, gdk_x11_window_get_xid(window), x, y);
  // Xlib buffers requests, so without the flush this one could wait unsent; true means sent, not
  // yet carried out.
  XFlush(display);
  return true;
}

bool X11Outside::resize(GdkWindow* window, int width, int height) {
  Display* display = open(display_);
  // The casts below would turn -1 into a huge unsigned size, and X rejects zero.
  if (!display || !window || !GDK_IS_X11_WINDOW(window) || width <= 0 || height <= 0) return false;
  XResizeWindow(display, gdk_x11_window_get_xid(window), static_cast<unsigned>(width),
                static_cast<unsigned>(height));
  XFlush(display);
  return true;
}

bool X11Outside::focus(GdkWindow* window) {
  Display* display = open(display_);
  if (!display || (window && !GDK_IS_X11_WINDOW(window))) return false;
  XSetInputFocus(display, window ? gdk_x11_window_get_xid(window) : None, RevertToNone,
                 CurrentTime);
  XFlush(display);
  return true;
}

}  // namespace conformance
