#pragma once
// Another X client's view of a GTK window: moves, sizes and focuses it as a window manager would.
// Kept apart from the cases, since Xlib's macros clash with ordinary C++ names.
#include <gdk/gdk.h>

namespace conformance {

class X11Outside {
 public:
  X11Outside() = default;
  ~X11Outside();
  X11Outside(const X11Outside&) = delete;
  X11Outside& operator=(const X11Outside&) = delete;

  // In physical pixels; false when the window is no X window or the display cannot be opened.
  bool move(GdkWindow* window, int x, int y);
  bool resize(GdkWindow* window, int width, int height);
  // Gives the window the keyboard focus; window null: no window has it.
  bool focus(GdkWindow* window);

 private:
  void* display_ = nullptr;  // the Display of a connection of our own
};

}  // namespace conformance
