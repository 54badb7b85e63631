#pragma once
// One window of the shell on GTK: a GtkWindow whose whole client area is the window's web view.
// window.cpp makes and ends it, window_events.cpp reports what happens to it, window_queries.cpp
// answers the window queries.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "notice_bar.hpp"
#include "oriel/port/backend.hpp"
#include "oriel/port/window_event_filter.hpp"

namespace oriel::gtk {

class GtkBackend;
class WebView;
class DropTarget;
class FindBar;
class BrowserKeys;
class PermissionPrompts;

class Window {
 public:
  Window(GtkBackend& backend, WindowSpec spec);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Makes the native window and its web view and starts loading the start address.
  Status build(WebKitWebContext* context);

  [[nodiscard]] const std::string& label() const { return settings_.label; }
  [[nodiscard]] WebView& web_view() const { return *web_view_; }

  void destroy();
  // Whether the GDK window is this window's own.
  [[nodiscard]] bool owns(GdkWindow* target) const;
  // The window system asked to close this window. When a modal dialog shadows it (the toolkit
  // then drops the request), the request is kept and the dialog is ended: the window is asked to
  // close as soon as nothing shadows it any more.
  void close_requested_during_modal();
  // Tells the person something in the window's notice bar (in developer runs, on the standard
  // error stream too).
  void show_notice(const Notice& notice);
  Result<WindowAnswer> query(WindowQuery query) const;

 private:
  void create_native_window();
  void connect_events();
  void apply_window_functions();
  void emit(WindowEventKind kind, WindowEventPayload payload = {});
  // The message shim's pointer texts: the resize borders of a frameless window.
  void resize_hint(std::string_view text);
  [[nodiscard]] int scale() const;
  [[nodiscard]] Theme theme() const;

  // A request to close the window, as the close button makes it: the pages may veto it.
  void request_close();

  // Signal handlers (window_events.cpp).
  static gboolean on_delete(GtkWidget*, GdkEvent*, Window* self);
  static void on_grab_notify(GtkWidget*, gboolean unshadowed, Window* self);
  static void on_window_destroy(GtkWidget*, Window* self);
  static void on_realize(GtkWidget*, Window* self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, Window* self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, Window* self);
  static void on_active_changed(GObject*, GParamSpec*, Window* self);
  static void on_scale_changed(GObject*, GParamSpec*, Window* self);
  static void on_theme_setting_changed(GObject*, GParamSpec*, Window* self);

  GtkBackend& backend_;
  WindowSpec spec_;
  MainWindowSettings settings_;
  GtkWindow* window_ = nullptr;  // a reference of our own, released in the destructor
  std::unique_ptr<WebView> web_view_;
  std::unique_ptr<DropTarget> drop_target_;  // with file drops only
  // What a browser gives a person beyond the page: its keys, a find bar, permission questions.
  std::unique_ptr<FindBar> find_bar_;
  std::unique_ptr<BrowserKeys> browser_keys_;
  std::unique_ptr<PermissionPrompts> permission_prompts_;
  std::unique_ptr<NoticeBar> notice_bar_;
  bool destroyed_ = false;
  // A close request that came while a modal dialog shadowed the window, and its pending run.
  bool close_pending_ = false;
  guint close_source_ = 0;

  // Passes each change of the window's geometry, activation, scale and theme on once; the
  // window starts inactive, and its first position is where moves start from.
  WindowEventFilter events_;
  GdkWindowState state_ = static_cast<GdkWindowState>(0);
};

}  // namespace oriel::gtk
