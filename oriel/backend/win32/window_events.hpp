#pragma once
// Turns a window's messages into the events that its pages receive: resize, move, focus, blur,
// scale change and theme change, in physical pixels. Each is reported once per change (the port's
// WindowEventFilter): Windows repeats several of these messages without anything having changed.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "oriel/port/backend.hpp"
#include "oriel/port/window_event_filter.hpp"
#include "oriel/settings.hpp"

namespace oriel::win32 {

class WindowEventSource {
 public:
  using Emit = std::function<void(const WindowEvent&)>;

  WindowEventSource(Emit emit, std::optional<Theme> forced_theme);

  // Takes the window's present state as the starting point; nothing is reported for it.
  void start(HWND window);

  // Called by the window procedure for every message. A value: the message is fully handled,
  // and the procedure returns it without further processing.
  std::optional<LRESULT> on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  [[nodiscard]] Theme theme() const { return theme_; }

 private:
  void check_size(HWND window);
  void check_position(HWND window);
  void check_theme(HWND window);

  WindowEventFilter events_;
  std::optional<Theme> forced_theme_;
  Theme theme_ = Theme::Light;
};

}  // namespace oriel::win32
