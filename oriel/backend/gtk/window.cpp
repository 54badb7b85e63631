/*
 * Makes one GTK window around a web view, takes it down again, and turns the page's pointer texts
 * into resizes at the window's edges. The constructor only stores the spec, so build must run
 * before the web view is used: it makes the native window, then the web view, then the helpers
 * that need both. What plan_window derives from the settings feeds the native set-up and the
 * window manager's functions alike. A page that closes itself comes back through a hook to
 * destroy, while the Window object stays until its destructor runs.
 */
#include "window.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

#include "backend.hpp"
#include "browser_keys.hpp"
#include "drop_target.hpp"
#include "error_page.hpp"
#include "find_bar.hpp"
#include "opener.hpp"
#include "oriel/port/window_plan.hpp"
#include "permissions.hpp"
#include "web_view.hpp"

namespace oriel::gtk {
namespace {

// How close to the edge of a frameless window a press starts a resize, in logical pixels.
constexpr int kResizeBorder = 5;

// Rounds halves away from zero, so 800.5 becomes 801.
int logical(double value) { return static_cast<int>(std::lround(value)); }

// In a window 800 wide, x from 0 to 4 is the left border and 795 to 799 the right one. Corners are
// tested first, otherwise a press there would resize along one axis only.
std::optional<GdkWindowEdge> edge_at(int x, int y, int width, int height) {
  const bool left = x < kResizeBorder, right = x >= width - kResizeBorder;
  const bool top = y < kResizeBorder, bottom = y >= height - kResizeBorder;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
  }
  return "default";
}

}  // namespace

// settings_ is read from spec_, not from the moved-from parameter, so spec_ must stay declared
// before settings_ in the class.
Window::Window(GtkBackend& backend, WindowSpec spec)
    : backend_(backend),
      spec_(std::move(spec)),
      settings_(spec_.settings ? *spec_.settings : MainWindowSettings{}),
      events_([this](const WindowEvent& event) { emit(event.kind, event.payload); }) {
  events_.start_from(WindowEvent{WindowEventKind::Blur, {}});
}

// The order matters. The helpers go while the window and view they were given still exist,
// browser_keys_ before the find bar it was built with. The web view is released last, after the
// widget tree.
Window::~Window() {
  if (close_source_) g_source_remove(close_source_);
  permission_prompts_.reset();
  notice_bar_.reset();
  browser_keys_.reset();
  find_bar_.reset();
  drop_target_.reset();
  // The default GtkSettings object outlives this window, so a handler left on it would be called
  // with a dangling pointer.
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
  // Detaching first keeps signals emitted while the widgets are destroyed from reaching the
  // WebView or its hooks.
  if (web_view_) web_view_->detach();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
  }
  web_view_.reset();
}

Status Window::build(WebKitWebContext* context) {
  create_native_window();
  web_view_ = std::make_unique<WebView>(
      spec_, settings_, context,
      WebView::WindowHooks{[this](std::string_view text) { resize_hint(text); },
                           [this] { destroy(); }});
  // The engine starts its web process for the first load: it starts now, while the rest of the
  // window is made. Whatever follows connects to the view's signals, which the engine emits only
  // from the main loop, so that nothing of the load is missed.
  web_view_->load(spec_.start_url);
  if (settings_.accept_file_drops) {
    // Drops go straight to emit, not through the change filter in events_.
    drop_target_ = std::make_unique<DropTarget>(
        web_view_->widget(), [this](WindowEventKind kind, WindowEventPayload payload) {
          emit(kind, std::move(payload));
        });
  }
  // The web view fills the window; the find bar shows over its top end when asked for.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), web_view_->widget());
  find_bar_ = std::make_unique<FindBar>(web_view_->view());
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), find_bar_->widget());
  notice_bar_ = std::make_unique<NoticeBar>(
      NoticeActions{[](const std::filesystem::path& file) {
                      if (const Status opened = open_file(file); !opened) {
                        std::fprintf(stderr, "oriel: %s could not be opened: %s\n", file.c_str(),
                                     opened.error().message.c_str());
                      }
                    },
                    [](const std::filesystem::path& file) { show_in_folder(file); }});
  // Added after the find bar, so it is drawn above it where the two overlap.
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), notice_bar_->widget());
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  browser_keys_ = std::make_unique<BrowserKeys>(window_, web_view_->view(), *find_bar_);
  permission_prompts_ = std::make_unique<PermissionPrompts>(window_, web_view_->view(),
                                                            backend_.permission_decisions());
  show_error_pages(web_view_->view());
  // Read after create_native_window has applied color_theme, so that preference is already set
  // when the baseline is taken.
  events_.start_from(WindowEvent{WindowEventKind::ThemeChanged, theme()});

  if (settings_.visible) {
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
  } else {
    // GTK widgets start hidden. Showing these two now means that showing the window alone later
    // also reveals the page.
    gtk_widget_show(overlay);
    gtk_widget_show(web_view_->widget());
  }
  gtk_widget_grab_focus(web_view_->widget());
  return success();
}

void Window::create_native_window() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // GTK drops its own reference when the window is destroyed; this one keeps the pointer valid for
  // the destructor's clean-up.
  g_object_ref(window_);
  const auto& s = settings_;

  gtk_window_set_title(window_, s.title.c_str());
  gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_NORMAL);
  // Four bytes a pixel: a 32 by 32 icon needs at least 4096. An empty or short one is skipped,
  // since the pixbuf would read past its end. Widening to size_t first keeps the product out of a
  // narrower type.
  if (spec_.icon.width > 0 && spec_.icon.height > 0 &&
      spec_.icon.rgba.size() >= std::size_t{spec_.icon.width} * spec_.icon.height * 4) {
    GBytes* bytes =
        g_bytes_new(spec_.icon.rgba.data(), std::size_t{spec_.icon.width} * spec_.icon.height * 4);
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(spec_.icon.width),
        static_cast<int>(spec_.icon.height), static_cast<int>(spec_.icon.width) * 4);
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
  }

  if (s.color_theme) {
    // This setting is shared by the application's widgets, so it reaches beyond this window.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 static_cast<gboolean>(*s.color_theme == Theme::Dark), nullptr);
  }
  const WindowPlan plan = plan_window(s);
  gtk_window_set_decorated(window_, s.framed);
  gtk_window_set_resizable(window_, plan.resizable);
  gtk_window_set_deletable(window_, plan.closable);
  gtk_window_set_keep_above(window_, s.topmost);
  gtk_window_set_skip_taskbar_hint(window_, s.hide_from_taskbar);

  if (s.transparent) {
    // The visual must be chosen before the window is realized. Without an RGBA visual the window
    // keeps its default one.
    if (GdkVisual* visual =
            gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window_)))) {
      gtk_widget_set_visual(GTK_WIDGET(window_), visual);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  }

  // GTK reads only the fields whose hint bit is set: with a minimum size alone, the zero max_width
  // is ignored rather than taken as a limit.
  GdkGeometry geometry{};
  int hints = 0;
  if (plan.min_size) {
    geometry.min_width = logical(plan.min_size->width);
    geometry.min_height = logical(plan.min_size->height);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (plan.max_size) {
    geometry.max_width = logical(plan.max_size->width);
    geometry.max_height = logical(plan.max_size->height);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints)
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  gtk_window_set_default_size(window_, logical(plan.size.width), logical(plan.size.height));

  // Both calls may come before the window is shown; GTK then applies the state when it maps the
  // window.
  switch (plan.placement) {
    case WindowPlacement::Fullscreen:
      gtk_window_fullscreen(window_);
      break;
    case WindowPlacement::Maximized:
      gtk_window_maximize(window_);
      break;
    case WindowPlacement::Restored:
      break;
  }
  if (plan.position) {
    gtk_window_move(window_, logical(plan.position->x), logical(plan.position->y));
  }
  if (plan.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

  // Connected last, so the property changes made above do not reach the handlers.
  connect_events();
}

// The window manager's buttons and menu entries follow the settings once the window exists.
void Window::apply_window_functions() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  // There is no GDK window until the widget is realized.
  if (!gdk_window) return;
  const WindowPlan plan = plan_window(settings_);
  // The allowed functions are listed one by one. GDK_FUNC_ALL must not be added, because it
  // inverts the meaning of the other bits.
  int functions = GDK_FUNC_MOVE;
  if (plan.resizable) functions |= GDK_FUNC_RESIZE;
  if (plan.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (plan.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (plan.closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(functions));
}

void Window::destroy() {
  // gtk_widget_destroy sends no delete-event, so nothing can veto this. Before build, or once
  // destroyed_ is set, the call does nothing.
  if (!destroyed_ && window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void Window::show_notice(const Notice& notice) {
  // Before build there is no bar, and the notice is dropped without a log line.
  if (!notice_bar_) return;
  notice_bar_->show(notice);
  if (spec_.log_console) std::fprintf(stderr, "oriel: notice: %s\n", notice.text.c_str());
}

// Runs for pointer moves and left presses alike. The text carries no position, so the pointer is
// asked for it. In an 800 by 600 window, a pointer at (797, 300) gets the e-resize cursor, and a
// press there starts a drag of the east edge.
void Window::resize_hint(std::string_view text) {
  if (settings_.framed || !settings_.resizable || gtk_window_is_maximized(window_)) return;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window) return;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  gdk_window_get_device_position(gdk_window, pointer, &x, &y, nullptr);
  const auto edge =
      edge_at(x, y, gdk_window_get_width(gdk_window), gdk_window_get_height(gdk_window));
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk_window),
                                               edge ? cursor_name(*edge) : "default");
  // Set on the web view's GDK window, which lies under the pointer; a cursor on the toplevel would
  // be hidden by the view's own.
  gdk_window_set_cursor(gtk_widget_get_window(web_view_->widget()), cursor);
  if (cursor) g_object_unref(cursor);
  if (edge && text == spec_.names.left_mouse_down) {
    int root_x = 0, root_y = 0;
    // The drag needs root coordinates, while edge_at worked with window-relative ones.
    gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
    gtk_window_begin_resize_drag(window_, *edge, 1, root_x, root_y, gtk_get_current_event_time());
  }
}

}  // namespace oriel::gtk
