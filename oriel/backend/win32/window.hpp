#pragma once
// One window of the shell on Windows: a Win32 window whose whole client area is its WebView2 web
// view. window.cpp makes it from the settings and runs its window procedure; window_events.cpp
// reports what happens to it and window_queries.cpp answers the window queries.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "drop_target.hpp"
#include "oriel/port/backend.hpp"
#include "web_view.hpp"
#include "window_events.hpp"

namespace oriel::win32 {

struct Window {
  std::string label;
  WindowSpec spec;
  HWND hwnd = nullptr;
  HICON small_icon = nullptr;
  std::unique_ptr<WebView> web_view;
  bool silent_destroy = false;  // destroyed because creating it failed: nobody is told
  std::unique_ptr<WindowEventSource> events;
  FileDropTarget* drop_target = nullptr;  // one reference, ours
};

// Runs a task on the window's thread after the current message.
using Defer = std::function<void(std::function<void()>)>;

// Registers the class of the shell's windows, once per process before the first window.
Status register_window_class(HINSTANCE instance);

// Makes the native window of window.spec with everything but its web view: frame, icons, size and
// placement, file drops and window events.
Status create_native_window(Window& window, const Defer& defer);

}  // namespace oriel::win32
