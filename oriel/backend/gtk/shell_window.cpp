/*
 * Runs one top-level GTK window with a WebKit view inside and carries events between them and the
 * callbacks in spec_. build creates the window, then the view, and has to come before the other
 * methods. GTK and WebKit signals arrive in static handlers that get the object as self; window
 * changes leave through emit, page messages through on_message, and scripts and answers return
 * through evaluate and answer_call. Sizes and positions are reported in device pixels, that is
 * GTK's logical ones times scale(). Once destroyed_ is set, emit, evaluate and answer_call do
 * nothing, while query and evaluate_for_result give an error.
 */
#include "shell_window.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "gtk_backend.hpp"
#include "ipc_names.hpp"
#include "monitors.hpp"

namespace oriel::gtk {
namespace {

using nlohmann::json;

constexpr const char* kUriListTarget = "text/uri-list";
// How close to the edge of a frameless window a press starts a resize, in logical pixels.
constexpr int kResizeBorder = 5;

// Halves round away from zero: 799.5 becomes 800 and -10.5 becomes -11.
int logical(double value) { return static_cast<int>(std::lround(value)); }

// Atoms are interned, so comparing them by value is enough. The target list belongs to the drag
// context and is not freed here.
bool carries_uri_list(GdkDragContext* context) {
  const GdkAtom uri_list = gdk_atom_intern_static_string(kUriListTarget);
  for (GList* item = gdk_drag_context_list_targets(context); item; item = item->next) {
    if (GDK_POINTER_TO_ATOM(item->data) == uri_list) return true;
  }
  return false;
}

// The local files among the dragged addresses, as full paths.
std::vector<std::string> dragged_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

// Corners are tested before sides, because a point in a corner lies on two sides at once. In a
// window of 800 by 600, the point (796, 2) is right (796 >= 795) and top (2 < 5), so it gives the
// north-east corner; (400, 2) gives the north side.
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
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
  }
  return "default";
}

}  // namespace

// settings_ is filled from spec_ because the parameter has been moved from by then, so spec_ has
// to be declared before settings_ in the class. A spec without settings gets the defaults.
ShellWindow::ShellWindow(GtkBackend& backend, WindowSpec spec)
    : backend_(backend), spec_(std::move(spec)), settings_(spec_.settings ? *spec_.settings : MainWindowSettings{}) {}

// The handlers go first, so destroying the window from here does not run on_window_destroy and
// on_destroyed is not called. The GTK settings object outlives every window and would otherwise
// keep calling into freed memory. The two references taken at creation are given back last.
ShellWindow::~ShellWindow() {
  reset_drag();
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
  }
  if (view_) g_object_unref(view_);
}

Status ShellWindow::build(WebKitWebContext* context) {
  create_native_window();
  create_web_view(context);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // The starting point that on_theme_setting_changed compares with. It is read after
  // create_native_window has applied the requested theme, so that choice is not announced as a
  // change.
  last_theme_ = theme();

  webkit_web_view_load_uri(view_, spec_.start_url.c_str());

  if (settings_.visible) {
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
  } else {
    // The window stays hidden but its content is marked visible, so showing the window later is
    // enough to show the page.
    gtk_widget_show(GTK_WIDGET(view_));
  }
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return success();
}

void ShellWindow::create_native_window() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // A reference of our own keeps the pointer valid after GTK has destroyed the window, until the
  // destructor releases it.
  g_object_ref(window_);
  const auto& s = settings_;

  gtk_window_set_title(window_, s.title.c_str());
  gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_NORMAL);
  // The pixel buffer must hold four bytes for each pixel, 4096 for an icon of 32 by 32; a shorter
  // one would be read past its end, so the icon is left out. The product is computed as size_t to
  // keep it from overflowing in the narrower type.
  if (spec_.icon.width > 0 && spec_.icon.height > 0 &&
      spec_.icon.rgba.size() >= std::size_t{spec_.icon.width} * spec_.icon.height * 4) {
    // The bytes are copied, so the icon does not depend on spec_ keeping its buffer.
    GBytes* bytes = g_bytes_new(spec_.icon.rgba.data(), std::size_t{spec_.icon.width} * spec_.icon.height * 4);
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(spec_.icon.width),
                                                static_cast<int>(spec_.icon.height),
                                                static_cast<int>(spec_.icon.width) * 4);
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
  }

  // This is a setting of the whole process: it changes the theme of every GTK window in it.
  // Without a requested theme the setting stays as it is.
  if (s.color_theme) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 static_cast<gboolean>(*s.color_theme == Theme::Dark), nullptr);
  }
  gtk_window_set_decorated(window_, s.framed);
  gtk_window_set_resizable(window_, s.resizable);
  gtk_window_set_deletable(window_, s.closable);
  gtk_window_set_keep_above(window_, s.topmost);
  gtk_window_set_skip_taskbar_hint(window_, s.hide_from_taskbar);

  // The visual has to be chosen before the window is realized. Where the screen offers none with
  // alpha, the window keeps its ordinary one. Making it app-paintable stops GTK from drawing the
  // theme's background behind the page.
  if (s.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window_)))) {
      gtk_widget_set_visual(GTK_WIDGET(window_), visual);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  }

  // Size limits apply only as pairs; the restored size keeps within them.
  GdkGeometry geometry{};
  int hints = 0;
  double width = s.width, height = s.height;
  // A width of 300 with a minimum of 400 opens at 400. The maximum is applied after the minimum,
  // so it wins for the opening size if the two contradict each other.
  if (s.min_width && s.min_height) {
    geometry.min_width = logical(*s.min_width);
    geometry.min_height = logical(*s.min_height);
    hints |= GDK_HINT_MIN_SIZE;
    width = std::max(width, *s.min_width);
    height = std::max(height, *s.min_height);
  }
  if (s.max_width && s.max_height) {
    geometry.max_width = logical(*s.max_width);
    geometry.max_height = logical(*s.max_height);
    hints |= GDK_HINT_MAX_SIZE;
    width = std::min(width, *s.max_width);
    height = std::min(height, *s.max_height);
  }
  if (hints) gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  gtk_window_set_default_size(window_, logical(width), logical(height));

  if (s.start_fullscreen) {
    gtk_window_fullscreen(window_);
  } else {
    // A given position places the window restored, so it wins over opening maximized.
    const bool positioned = s.position_x && s.position_y;
    if (s.start_maximized && !positioned) gtk_window_maximize(window_);
    if (positioned) gtk_window_move(window_, logical(*s.position_x), logical(*s.position_y));
  }
  if (s.center_on_screen) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

  // Connected after the setup above, so the properties set there raise no events of their own.
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);
  g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_changed), this);
  // These two are connected to the shared settings object and not to the window, so they do not go
  // away with it; on_window_destroy and the destructor disconnect them by hand.
  GtkSettings* gtk_settings = gtk_settings_get_default();
  g_signal_connect(gtk_settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting_changed), this);
  g_signal_connect(gtk_settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme_setting_changed),
                   this);
}

void ShellWindow::create_web_view(WebKitWebContext* context) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Each script runs in every frame, subframes included, before the document's own scripts; the
  // two null lists mean that no address is left out. The content manager keeps its own reference,
  // so ours is dropped at once.
  for (const auto& source : spec_.startup_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Lets a page call window.open without a user gesture; the request then arrives in on_create.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // No back/forward cache. What a document registered with the shell lives exactly as long as the
  // document: the shell forgets it once the next document announces itself. A document brought
  // back from the cache would still hold its handlers, its pending calls and its idea of what it
  // listens for, while the shell had let go of all of them (a close veto that no longer vetoes,
  // for one). Going back loads the page afresh instead, and it starts as every document does.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  if (settings_.user_agent_override) webkit_settings_set_user_agent(settings, settings_.user_agent_override->c_str());
  if (spec_.log_console) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  // The context and the content manager can be given only while the view is being constructed,
  // hence the general constructor.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "settings", settings, nullptr));
  // A new widget's reference is floating. Sinking it makes this one ours, so view_ stays valid
  // when the container drops its own during the window's destruction, where on_window_destroy
  // still uses it.
  g_object_ref_sink(view_);
  g_object_unref(settings);
  g_object_unref(content);

  // The view paints an opaque background by default, which would cover the transparent window.
  if (settings_.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }

  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "event", G_CALLBACK(on_view_event), this);
  // Without these handlers a dragged file goes to the engine's own drag and drop, and no file-drop
  // event is sent.
  if (settings_.accept_file_drops) {
    g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
  }
}

// The window manager's buttons and menu entries follow the settings once the window exists.
void ShellWindow::apply_window_functions() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  // There is no GDK window before the widget is realized, which is why on_realize calls this
  // method.
  if (!gdk_window) return;
  int functions = GDK_FUNC_MOVE;
  if (settings_.resizable) functions |= GDK_FUNC_RESIZE;
  if (settings_.minimizable) functions |= GDK_FUNC_MINIMIZE;
  // Maximizing changes the size, so a window that cannot be resized does not get it even when
  // maximizable is set. The IsMaximizable query combines the two in the same way.
  if (settings_.resizable && settings_.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (settings_.closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(functions));
}

// At least 1, so that multiplying by it cannot turn a size into 0.
int ShellWindow::scale() const { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))); }

std::string ShellWindow::theme() const { return current_theme(); }

// Every window event passes through here, so an event raised while the window is going away is
// dropped in one place. A payload of nullptr becomes JSON null.
void ShellWindow::emit(const std::string& kind, json payload) {
  if (destroyed_ || !spec_.on_event) return;
  spec_.on_event(WindowEvent{kind, std::move(payload)});
}

void ShellWindow::evaluate(FrameToken frame, const std::string& script) {
  if (destroyed_) return;
  // A top-level token with document 0 stands for whatever document the view shows now, and its
  // script runs directly below. Any other token names a certain frame or document.
  if (!frame.is_top() || frame.document != 0) {
    // Only the web process knows the frames and their documents: its extension evaluates there.
    GVariant* params = g_variant_new("(tts)", static_cast<guint64>(frame.value), static_cast<guint64>(frame.document),
                                     script.c_str());
    webkit_web_view_send_message_to_page(view_, webkit_user_message_new(gtk_ipc::kEvaluateInFrame, params), nullptr,
                                         nullptr, nullptr);
    return;
  }
  // No callback is given, so neither the script's result nor its error comes back;
  // evaluate_for_result is the way to get them.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Unlike evaluate, this sends the answers for the top-level document through the web process too.
// The message carries the answer together with the script from missing_callback_script, so the
// receiver has both at hand. Its types are a 64-bit frame, a 32-bit callback number and two
// strings, and the receiver has to unpack the same signature.
void ShellWindow::answer_call(FrameToken frame, const CallbackAnswer& answer) {
  if (destroyed_) return;
  const std::string missing = missing_callback_script(answer.callback);
  GVariant* params = g_variant_new("(tuss)", static_cast<guint64>(frame.value), static_cast<guint32>(answer.callback),
                                   answer.literal.c_str(), missing.c_str());
  webkit_web_view_send_message_to_page(view_, webkit_user_message_new(gtk_ipc::kAnswer, params), nullptr, nullptr,
                                       nullptr);
}

// Runs body as the body of an async function, so it needs a return statement to give a value, and
// a returned promise is awaited. done is called once: right here when the window is already
// destroyed, otherwise later from the main loop.
void ShellWindow::evaluate_for_result(const std::string& body, std::function<void(Result<json>)> done) {
  if (destroyed_) {
    done(Error{"WindowClosed", "the window has been closed"});
    return;
  }
  // The C interface carries one plain pointer, so the function moves to the heap; the unique_ptr
  // in the callback frees it on every way out.
  auto* callback = new std::function<void(Result<json>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<json>)>> done(static_cast<std::function<void(Result<json>)>*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          Error failure{"ScriptError", error ? error->message : "the script failed"};
          if (error) g_error_free(error);
          (*done)(std::move(failure));
          return;
        }
        json out = nullptr;
        // undefined has no JSON form and becomes null, as does text that fails to parse: the false
        // argument makes parse return a discarded value and not throw. A body of "return {a: 1}"
        // gives {"a": 1}, and one without a return gives null.
        if (!jsc_value_is_undefined(value)) {
          gchar* text = jsc_value_to_json(value, 0);
          if (text) out = json::parse(text, nullptr, false);
          g_free(text);
          if (out.is_discarded()) out = nullptr;
        }
        g_object_unref(value);
        (*done)(std::move(out));
      },
      callback);
}

void ShellWindow::destroy() {
  // The destroy signal runs on_window_destroy, which sets destroyed_, so a second call does
  // nothing.
  if (!destroyed_ && window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

std::optional<WebResponse> ShellWindow::answer(const WebRequest& request) const {
  if (!spec_.on_resource) return std::nullopt;
  return spec_.on_resource(request);
}

// Answers from the live widgets where it can, and from settings_ or state_ for the rest. At scale
// 2 a window of 800 by 600 reports 1600 by 1200. Before the window is realized there is no GDK
// window, and positions come back as 0, 0.
Result<json> ShellWindow::query(WindowQuery query) const {
  if (destroyed_) return Error{"WindowClosed", "the window has been closed"};
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  const int s = scale();
  switch (query) {
    case WindowQuery::ScaleFactor:
      return json(static_cast<double>(s));
    case WindowQuery::InnerPosition: {
      int x = 0, y = 0;
      if (gdk_window) gdk_window_get_origin(gdk_window, &x, &y);
      return json{{"x", x * s}, {"y", y * s}};
    }
    case WindowQuery::OuterPosition: {
      GdkRectangle frame{};
      if (gdk_window) gdk_window_get_frame_extents(gdk_window, &frame);
      return json{{"x", frame.x * s}, {"y", frame.y * s}};
    }
    case WindowQuery::InnerSize: {
      int width = 0, height = 0;
      gtk_window_get_size(window_, &width, &height);
      return json{{"width", width * s}, {"height", height * s}};
    }
    case WindowQuery::OuterSize: {
      GdkRectangle frame{};
      if (gdk_window) {
        // The frame's extents include the window manager's borders. Without a GDK window the
        // content size is the nearest value there is.
        gdk_window_get_frame_extents(gdk_window, &frame);
      } else {
        gtk_window_get_size(window_, &frame.width, &frame.height);
      }
      return json{{"width", frame.width * s}, {"height", frame.height * s}};
    }
    case WindowQuery::IsFullscreen:
      // state_ is what the last window-state event reported, so after a request the answer changes
      // once the window system has confirmed it.
      return json((state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    case WindowQuery::IsMinimized:
      return json((state_ & GDK_WINDOW_STATE_ICONIFIED) != 0);
    case WindowQuery::IsMaximized:
      return json(static_cast<bool>(gtk_window_is_maximized(window_)));
    case WindowQuery::IsFocused:
      return json(static_cast<bool>(gtk_window_is_active(window_)));
    case WindowQuery::IsDecorated:
      return json(static_cast<bool>(gtk_window_get_decorated(window_)));
    case WindowQuery::IsResizable:
      return json(static_cast<bool>(gtk_window_get_resizable(window_)));
    case WindowQuery::IsMaximizable:
      return json(settings_.maximizable && static_cast<bool>(gtk_window_get_resizable(window_)));
    case WindowQuery::IsMinimizable:
      return json(settings_.minimizable);
    case WindowQuery::IsClosable:
      return json(static_cast<bool>(gtk_window_get_deletable(window_)));
    case WindowQuery::IsVisible:
      return json(static_cast<bool>(gtk_widget_get_visible(widget)));
    case WindowQuery::Title: {
      const gchar* title = gtk_window_get_title(window_);
      return json(title ? title : "");
    }
    case WindowQuery::CurrentMonitor: {
      // A window that is not realized is on no monitor yet, and the answer is null.
      GdkMonitor* monitor =
          gdk_window ? gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gdk_window) : nullptr;
      return monitor ? monitor_json(monitor) : json(nullptr);
    }
    case WindowQuery::PrimaryMonitor: {
      GdkMonitor* monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(widget));
      return monitor ? monitor_json(monitor) : json(nullptr);
    }
    case WindowQuery::AvailableMonitors: {
      json all = json::array();
      GdkDisplay* display = gtk_widget_get_display(widget);
      for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) all.push_back(monitor_json(monitor));
      }
      return all;
    }
    case WindowQuery::Theme:
      return json(theme());
  }
  // Reached for a value outside the enumeration, since each case above returns.
  return Error{"UnknownQuery", "unknown window query"};
}

// ---- window signals ----

gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, ShellWindow* self) {
  // Without its close command the window ignores every request to close.
  if (!self->settings_.closable) return TRUE;
  // Without a callback the close is agreed to. TRUE is returned in either case, because GTK's
  // default handler would destroy the window whatever the callback said; an agreed close goes
  // through destroy.
  const bool close = !self->spec_.on_close_requested || self->spec_.on_close_requested();
  if (close) self->destroy();
  return TRUE;
}

// Runs however the window came to its end: an agreed close, a page closing itself or GTK
// destroying it. destroyed_ is set first, so that anything called from the steps below already
// finds the window closed. The view and the settings object can outlive the window, so their
// handlers are removed here.
void ShellWindow::on_window_destroy(GtkWidget*, ShellWindow* self) {
  if (self->destroyed_) return;
  self->destroyed_ = true;
  self->reset_drag();
  g_signal_handlers_disconnect_by_data(self->view_, self);
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), self);
  // Copied out before the backend is told, so the call below does not depend on this object any
  // more.
  auto on_destroyed = self->spec_.on_destroyed;
  self->backend_.window_destroyed(self);  // deletes self later, from the main loop
  if (on_destroyed) on_destroyed();
}

void ShellWindow::on_realize(GtkWidget*, ShellWindow* self) { self->apply_window_functions(); }

// GTK sends this event for moves and for resizes, and may repeat it with nothing changed, so each
// part is compared with its last value. At scale 2 an event of 800 by 600 is announced as 1600 by
// 1200. FALSE lets GTK do its own work with the event.
gboolean ShellWindow::on_configure(GtkWidget*, GdkEventConfigure* event, ShellWindow* self) {
  const int s = self->scale();
  const int width = event->width * s, height = event->height * s;
  if (width != self->last_width_ || height != self->last_height_) {
    self->last_width_ = width;
    self->last_height_ = height;
    self->emit("resize", json{{"width", width}, {"height", height}});
  }
  int x = 0, y = 0;
  gtk_window_get_position(self->window_, &x, &y);
  const std::pair<int, int> position{x * s, y * s};
  if (self->last_position_ != position) {
    // The first position is where the window opened and not a move, so it is recorded without an
    // event.
    const bool first = !self->last_position_;
    self->last_position_ = position;
    if (!first) self->emit("move", json{{"x", position.first}, {"y", position.second}});
  }
  return FALSE;
}

gboolean ShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, ShellWindow* self) {
  self->state_ = event->new_window_state;
  return FALSE;
}

void ShellWindow::on_active_changed(GObject*, GParamSpec*, ShellWindow* self) {
  const bool active = gtk_window_is_active(self->window_);
  // The notification can come without a change of value, and a repeated focus or blur would
  // mislead the listener.
  if (active == self->active_) return;
  self->active_ = active;
  self->emit(active ? "focus" : "blur", nullptr);
  // The keyboard goes back to the page, so typing works as soon as the window is active.
  if (active) gtk_widget_grab_focus(GTK_WIDGET(self->view_));
}

void ShellWindow::on_scale_changed(GObject*, GParamSpec*, ShellWindow* self) {
  const int s = self->scale();
  if (s == self->last_scale_) return;
  self->last_scale_ = s;
  int width = 0, height = 0;
  gtk_window_get_size(self->window_, &width, &height);
  // The new size travels with the factor, because the device size changes with it even when the
  // logical one does not: 800 by 600 goes from 800 by 600 to 1600 by 1200 when the scale goes from
  // 1 to 2.
  self->emit("scale-change", json{{"scaleFactor", static_cast<double>(s)},
                                  {"size", json{{"width", width * s}, {"height", height * s}}}});
}

void ShellWindow::on_theme_setting_changed(GObject*, GParamSpec*, ShellWindow* self) {
  // Two settings lead here, and one switch of theme may change both. The comparison lets the first
  // notification through and drops one that leaves the result as it was.
  std::string now = self->theme();
  if (now == self->last_theme_) return;
  self->last_theme_ = now;
  self->emit("theme-changed", json(now));
}

// ---- web view signals ----

gboolean ShellWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, ShellWindow* self) {
  // Two kinds of message from the web process are handled: a frame that has gone and a text posted
  // by a page. A malformed one of either kind is dropped but still counts as handled, while FALSE
  // leaves an unknown name to others.
  const gchar* name = webkit_user_message_get_name(message);
  GVariant* params = webkit_user_message_get_parameters(message);
  if (g_strcmp0(name, gtk_ipc::kFrameGone) == 0) {
    // g_variant_get requires the exact type, so the signature is checked before unpacking.
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(t)"))) return TRUE;
    guint64 frame = 0;
    g_variant_get(params, "(t)", &frame);
    // A subframe's token is the engine's id of its frame, never 0 (the top-level token).
    if (frame != 0 && !self->destroyed_ && self->spec_.on_frame_gone) self->spec_.on_frame_gone(FrameToken{frame});
    return TRUE;
  }
  if (g_strcmp0(name, gtk_ipc::kPostedMessage) != 0) return FALSE;
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ttbss)"))) return TRUE;
  guint64 frame = 0;
  guint64 document = 0;
  gboolean top_level = FALSE;
  const gchar* uri = nullptr;
  const gchar* text = nullptr;
  // The &s strings are borrowed from params and must not be freed. They last as long as the
  // message, which is why the text is copied for on_message.
  g_variant_get(params, "(ttb&s&s)", &frame, &document, &top_level, &uri, &text);

  // The message shim's mouse texts serve the frameless window's resize borders and never reach
  // the bridge.
  const std::string_view posted(text);
  const ShellNames& names = self->spec_.names;
  if (posted == names.mouse_move || posted == names.left_mouse_down) {
    // A framed window has the window manager's borders, and a fixed or maximized one has nothing
    // to resize; the mouse texts are dropped there.
    if (self->settings_.framed || !self->settings_.resizable || gtk_window_is_maximized(self->window_)) return TRUE;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(self->window_));
    if (!gdk_window) return TRUE;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(self->window_)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return TRUE;
    int x = 0, y = 0;
    // The place is asked of GDK in the window's logical pixels, which is what edge_at and its
    // border width work in, and not taken from the page's text.
    gdk_window_get_device_position(gdk_window, pointer, &x, &y, nullptr);
    const auto edge = edge_at(x, y, gdk_window_get_width(gdk_window), gdk_window_get_height(gdk_window));
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk_window),
                                                 edge ? cursor_name(*edge) : "default");
    // The view covers the whole window, so the cursor has to be set on the view's GDK window to be
    // seen. Off the border this puts the default one back. GDK keeps its own reference to the
    // cursor.
    gdk_window_set_cursor(gtk_widget_get_window(GTK_WIDGET(self->view_)), cursor);
    if (cursor) g_object_unref(cursor);
    // A press on the border hands the resize to the window manager, which wants the pointer in
    // root coordinates; 1 is the left button.
    if (edge && posted == names.left_mouse_down) {
      int root_x = 0, root_y = 0;
      gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
      gtk_window_begin_resize_drag(self->window_, *edge, 1, root_x, root_y, gtk_get_current_event_time());
    }
    return TRUE;
  }

  if (!self->spec_.on_message) return TRUE;
  // A subframe is named by the engine's id of its frame, which is never 0, the token of the
  // top-level document.
  if ((!top_level && frame == 0) || document == 0) return TRUE;
  // The top-level document gets frame 0 whatever id the engine gave its frame: frame 7, document 3
  // becomes {0, 3} at the top level and stays {7, 3} in a subframe.
  self->spec_.on_message(uri, std::string(posted), FrameToken{top_level ? 0 : frame, document});
  return TRUE;
}

// A page that closes itself ends the window directly, without on_close_requested being asked.
void ShellWindow::on_view_close(WebKitWebView*, ShellWindow* self) { self->destroy(); }

// The web process that held the window's documents ended (it crashed, or the engine ended it for
// its memory): the documents are gone and the view shows nothing until it loads again.
void ShellWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                            ShellWindow* self) {
  if (self->destroyed_) return;
  // Told before any reload, so that what belonged to the lost documents can be dropped before new
  // ones announce themselves.
  if (self->spec_.on_documents_gone) self->spec_.on_documents_gone();
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit" : "ended";
  // A page that brings its process down on every load would otherwise be reloaded for ever. When
  // the budget refuses, the reason is printed and the view stays empty.
  if (!self->restarts_.try_spend(RestartBudget::Clock::now())) {
    const auto span = std::chrono::duration_cast<std::chrono::seconds>(self->restarts_.span()).count();
    std::fprintf(stderr,
                 "oriel: the web process of window `%s` %s again; it was restarted %zu times within %lld s, so "
                 "the page is left as it is\n",
                 self->label().c_str(), why, self->restarts_.restarts(), static_cast<long long>(span));
    return;
  }
  std::fprintf(stderr, "oriel: the web process of window `%s` %s; reloading the page\n", self->label().c_str(), why);
  // A page that had not committed yet has no address of its own to reload.
  const gchar* uri = webkit_web_view_get_uri(view);
  if (uri && *uri) {
    webkit_web_view_reload(view);
  } else {
    webkit_web_view_load_uri(view, self->spec_.start_url.c_str());
  }
}

// A page opens a new window: the engine's own kind of pop-up, a plain window of its own that
// is not one of the shell's windows and has no bridge.
GtkWidget* ShellWindow::on_create(WebKitWebView* view, WebKitNavigationAction*, ShellWindow*) {
  // The engine requires the new view to be related to the one that opened it. It loads the page
  // into the view returned here.
  GtkWidget* popup_view = webkit_web_view_new_with_related_view(view);
  GtkWidget* popup = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(popup), 800, 600);
  gtk_container_add(GTK_CONTAINER(popup), popup_view);
  // The size the page asked for is known once the engine says the view is ready, so the window
  // stays hidden until then. Without a usable size the 800 by 600 above remains.
  g_signal_connect(popup_view, "ready-to-show", G_CALLBACK(+[](WebKitWebView* v, GtkWidget* window) {
                     GdkRectangle geometry{};
                     webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(v), &geometry);
                     if (geometry.width > 0 && geometry.height > 0) {
                       gtk_window_resize(GTK_WINDOW(window), geometry.width, geometry.height);
                     }
                     gtk_widget_show_all(window);
                   }),
                   popup);
  // Swapped, so that the call gets the window and not the view; destroying the window takes the
  // view with it.
  g_signal_connect_swapped(popup_view, "close", G_CALLBACK(gtk_widget_destroy), popup);
  g_signal_connect(popup_view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, GtkWidget* window) {
                     const gchar* title = webkit_web_view_get_title(v);
                     gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
                   }),
                   popup);
  return popup_view;
}

// Pinching never zooms the page.
gboolean ShellWindow::on_view_event(GtkWidget*, GdkEvent* event, ShellWindow*) {
  // TRUE ends the handling of the event before the engine's own gesture code gets it.
  return event->type == GDK_TOUCHPAD_PINCH ? TRUE : FALSE;
}

// ---- file drops ----

void ShellWindow::reset_drag() {
  // A pending idle call holds a plain pointer to this object, so it is removed before its id is
  // cleared. The destructor relies on this.
  if (drag_.leave_source) g_source_remove(drag_.leave_source);
  drag_ = Drag{};
}

// One drag is followed through drag_: the first motion of a new context asks for its data,
// on_drag_data decides whether it holds files, and a drop or a leave ends it. FALSE hands the drag
// to the engine, TRUE keeps it here.
gboolean ShellWindow::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                     ShellWindow* self) {
  if (self->drag_.context != context) {
    if (self->drag_.context && !self->drag_.foreign) self->emit("file-drop-cancelled", nullptr);
    self->reset_drag();
    if (!carries_uri_list(context)) return FALSE;
    self->drag_.context = context;
    // The addresses are not known yet at this point; they are delivered to on_drag_data. Later
    // motions of the same context do not ask again.
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
  }
  if (self->drag_.foreign) return FALSE;
  // Another motion means that the pointer is still here or has come back, so the cancel waiting
  // from a leave is called off.
  if (self->drag_.leave_source) {
    g_source_remove(self->drag_.leave_source);
    self->drag_.leave_source = 0;
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

// GTK reports a leave right before every drop too: the cancel waits for the main loop to show
// that no drop followed.
void ShellWindow::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, ShellWindow* self) {
  if (self->drag_.context != context || self->drag_.foreign) return;
  // This drag was kept from the engine, so the engine is not told of its leaving either. A second
  // leave before the idle call runs adds no second one.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (!self->drag_.leave_source) self->drag_.leave_source = g_idle_add(on_drag_left, self);
}

gboolean ShellWindow::on_drag_left(gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  // Returning G_SOURCE_REMOVE ends the source, so its id is cleared first; otherwise reset_drag
  // would try to remove it as well.
  self->drag_.leave_source = 0;
  if (self->drag_.dropping) return G_SOURCE_REMOVE;
  // Read before the reset clears it. A drag whose files were never announced as hovering needs no
  // cancel.
  const bool announced = self->drag_.hover_sent;
  self->reset_drag();
  if (announced) self->emit("file-drop-cancelled", nullptr);
  return G_SOURCE_REMOVE;
}

gboolean ShellWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                   ShellWindow* self) {
  if (self->drag_.context != context || self->drag_.foreign) return FALSE;
  // This is the drop that the waiting cancel was meant to look out for, so the cancel is withdrawn
  // and the drag's state is kept.
  if (self->drag_.leave_source) {
    g_source_remove(self->drag_.leave_source);
    self->drag_.leave_source = 0;
  }
  // Set before the data is requested, because on_drag_data tells the answer for a drop from the
  // one for a hover by this flag.
  self->drag_.dropping = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
  return TRUE;
}

void ShellWindow::on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                               guint time, ShellWindow* self) {
  if (self->drag_.context != context || self->drag_.foreign) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto paths = dragged_paths(data);
  if (self->drag_.dropping) {
    const bool any = !paths.empty();
    // Every drop taken over has to be finished, even one without files, or its source would go on
    // waiting. FALSE tells the source not to delete the originals, as the files are copied.
    gtk_drag_finish(context, any, FALSE, time);
    // The state is cleared before the event goes out, so a listener finds the drag already over.
    self->reset_drag();
    if (any) self->emit("file-drop", json(paths));
    return;
  }
  if (paths.empty()) {
    // Addresses but no files (a link dragged from a browser): the page's own drag and drop.
    self->drag_.foreign = true;
    return;
  }
  // The hover is announced once in a drag, however often its data arrives.
  if (!self->drag_.hover_sent) {
    self->drag_.hover_sent = true;
    self->emit("file-drop-hover", json(paths));
  }
}

}  // namespace oriel::gtk
