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

// Runs a task on the window's thread after the current message.
using Defer = std::function<void(std::function<void()>)>;

class Window {
 public:
  explicit Window(WindowSpec spec);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Registers the class of the shell's windows, once per process before the first window.
  static Status register_class(HINSTANCE instance);

  // Makes the native window with everything but its web view: frame, icons, size and placement,
  // file drops and window events.
  Status create_native_window(const Defer& defer);
  // The window's web view, made for it; the file drops on its windows become the window's.
  void adopt_web_view(std::unique_ptr<WebView> web_view);
  // Ends a window whose making failed: nobody is told that it went.
  void destroy_silently();

  [[nodiscard]] const std::string& label() const { return label_; }
  [[nodiscard]] const WindowSpec& spec() const { return spec_; }
  // None before the native window is made, and once it has been destroyed.
  [[nodiscard]] HWND hwnd() const { return hwnd_; }
  // None before it is made.
  [[nodiscard]] WebView* web_view() const { return web_view_.get(); }
  Result<WindowAnswer> query(WindowQuery query) const;

 private:
  static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // The window's own handling of a message that its events did not take.
  LRESULT on_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void on_destroy(HWND hwnd);
  void report(const WindowEvent& event) const;

  std::string label_;
  WindowSpec spec_;
  HWND hwnd_ = nullptr;
  HICON small_icon_ = nullptr;
  std::unique_ptr<WebView> web_view_;
  bool silent_destroy_ = false;  // destroyed because creating it failed: nobody is told
  std::unique_ptr<WindowEventSource> events_;
  FileDropTarget* drop_target_ = nullptr;  // one reference, ours
};

}  // namespace oriel::win32
