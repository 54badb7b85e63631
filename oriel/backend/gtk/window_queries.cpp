// The window queries, answered on the main thread.
#include <algorithm>

#include "monitors.hpp"
#include "window.hpp"

namespace oriel::gtk {

using nlohmann::json;

int Window::scale() const { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))); }

std::string Window::theme() const { return current_theme(); }

Result<json> Window::query(WindowQuery query) const {
  if (destroyed_) return Error{ErrorKind::WindowClosed, "the window has been closed"};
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
        gdk_window_get_frame_extents(gdk_window, &frame);
      } else {
        gtk_window_get_size(window_, &frame.width, &frame.height);
      }
      return json{{"width", frame.width * s}, {"height", frame.height * s}};
    }
    case WindowQuery::IsFullscreen:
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
      GdkMonitor* monitor =
          gdk_window ? gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gdk_window)
                     : nullptr;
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
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
          all.push_back(monitor_json(monitor));
      }
      return all;
    }
    case WindowQuery::Theme:
      return json(theme());
  }
  return Error{ErrorKind::UnknownQuery, "unknown window query"};
}

}  // namespace oriel::gtk
