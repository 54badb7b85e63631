#pragma once
// One window of the shell on GTK: a GtkWindow whose whole client area is a WebKitWebView.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "oriel/port/backend.hpp"
#include "oriel/port/restart_budget.hpp"

namespace oriel::gtk {

class GtkBackend;

class ShellWindow {
 public:
  ShellWindow(GtkBackend& backend, WindowSpec spec);
  ~ShellWindow();
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  // Makes the native window and its web view and starts loading the start address.
  Status build(WebKitWebContext* context);

  [[nodiscard]] const std::string& label() const { return settings_.label; }
  [[nodiscard]] WebKitWebView* view() const { return view_; }

  // Evaluates a script in the window's top-level document, or in the frame that a token of
  // on_message names (nothing happens when that frame is gone).
  void evaluate(FrameToken frame, const std::string& script);
  // Answers a call of the document that the token names: the web process calls the page's
  // callback itself, so no script is compiled for the answer.
  void answer_call(FrameToken frame, const CallbackAnswer& answer);
  void evaluate_for_result(const std::string& body, std::function<void(Result<nlohmann::json>)> done);
  void destroy();
  Result<nlohmann::json> query(WindowQuery query) const;
  // A request of this window's web view for the internal origin.
  std::optional<WebResponse> answer(const WebRequest& request) const;

 private:
  void create_native_window();
  void create_web_view(WebKitWebContext* context);
  void apply_window_functions();
  void emit(const std::string& kind, nlohmann::json payload);
  [[nodiscard]] int scale() const;
  [[nodiscard]] std::string theme() const;

  // Signal handlers.
  static gboolean on_delete(GtkWidget*, GdkEvent*, ShellWindow* self);
  static void on_window_destroy(GtkWidget*, ShellWindow* self);
  static void on_realize(GtkWidget*, ShellWindow* self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, ShellWindow* self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, ShellWindow* self);
  static void on_active_changed(GObject*, GParamSpec*, ShellWindow* self);
  static void on_scale_changed(GObject*, GParamSpec*, ShellWindow* self);
  static void on_theme_setting_changed(GObject*, GParamSpec*, ShellWindow* self);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage*, ShellWindow* self);
  static void on_view_close(WebKitWebView*, ShellWindow* self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, ShellWindow* self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, ShellWindow* self);
  static gboolean on_view_event(GtkWidget*, GdkEvent*, ShellWindow* self);

  // Files dragged onto the window are the shell's, never the page's.
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, ShellWindow* self);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, ShellWindow* self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, ShellWindow* self);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                           ShellWindow* self);
  static gboolean on_drag_left(gpointer self);
  void reset_drag();

  GtkBackend& backend_;
  WindowSpec spec_;
  MainWindowSettings settings_;
  GtkWindow* window_ = nullptr;      // a reference of our own, released in the destructor
  WebKitWebView* view_ = nullptr;    // likewise
  bool destroyed_ = false;
  // Reloads after the engine's web process ended.
  RestartBudget restarts_;

  // Last reported geometry and state, in physical pixels.
  int last_width_ = -1, last_height_ = -1;
  std::optional<std::pair<int, int>> last_position_;
  int last_scale_ = 0;
  GdkWindowState state_ = static_cast<GdkWindowState>(0);
  std::string last_theme_;
  bool active_ = false;

  struct Drag {
    GdkDragContext* context = nullptr;  // the drag being taken over
    bool foreign = false;               // carries no files: left to the page
    bool hover_sent = false;
    bool dropping = false;
    guint leave_source = 0;
  } drag_;
};

}  // namespace oriel::gtk
