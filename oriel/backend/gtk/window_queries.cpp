// The window queries, answered on the main thread.
#include <algorithm>

#include "monitors.hpp"
#include "window.hpp"

namespace oriel::gtk {

// GTK measures in logical pixels while the answers are physical, so the cases below multiply by
// this whole number: at a factor of 2, a width of 800 is answered as 1600. The floor of 1 keeps a
// factor of 0 from turning every size and position into 0.
int Window::scale() const { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))); }

Theme Window::theme() const { return current_theme(); }

// Most cases ask GTK at the moment of the call. The destroyed_ test has to come before the first
// GTK call, because window_ must not be used once its widget is destroyed.
Result<WindowAnswer> Window::query(WindowQuery query) const {
  if (destroyed_) return Error{ErrorKind::WindowClosed, "the window has been closed"};
  GtkWidget* widget = GTK_WIDGET(window_);
  // Null until the widget is realized, so each case that uses it needs an answer for that time:
  // position 0,0, the toolkit's own size, or no monitor.
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  const int s = scale();
  switch (query) {
    case WindowQuery::ScaleFactor:
      return WindowAnswer(static_cast<double>(s));
    case WindowQuery::InnerPosition: {
      int x = 0, y = 0;
      if (gdk_window) gdk_window_get_origin(gdk_window, &x, &y);
      return WindowAnswer(PhysicalPosition{x * s, y * s});
    }
    case WindowQuery::OuterPosition: {
      GdkRectangle frame{};
      // The frame extents take in the window manager's title bar and borders, which the inner
      // position leaves out.
      if (gdk_window) gdk_window_get_frame_extents(gdk_window, &frame);
      return WindowAnswer(PhysicalPosition{frame.x * s, frame.y * s});
    }
    case WindowQuery::InnerSize: {
      int width = 0, height = 0;
      gtk_window_get_size(window_, &width, &height);
      return WindowAnswer(PhysicalSize{width * s, height * s});
    }
    case WindowQuery::OuterSize: {
      GdkRectangle frame{};
      if (gdk_window) {
        gdk_window_get_frame_extents(gdk_window, &frame);
      } else {
        // Without a realized window there is no frame to measure, so the outer size equals the
        // inner one.
        gtk_window_get_size(window_, &frame.width, &frame.height);
      }
      return WindowAnswer(PhysicalSize{frame.width * s, frame.height * s});
    }
    case WindowQuery::IsFullscreen:
      // state_ is what on_window_state stored from the latest state event, so a change shows here
      // only once that event has arrived.
      return WindowAnswer((state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    case WindowQuery::IsMinimized:
      return WindowAnswer((state_ & GDK_WINDOW_STATE_ICONIFIED) != 0);
    case WindowQuery::IsMaximized:
      return WindowAnswer(static_cast<bool>(gtk_window_is_maximized(window_)));
    case WindowQuery::IsFocused:
      return WindowAnswer(static_cast<bool>(gtk_window_is_active(window_)));
    case WindowQuery::IsDecorated:
      return WindowAnswer(static_cast<bool>(gtk_window_get_decorated(window_)));
    case WindowQuery::IsResizable:
      return WindowAnswer(static_cast<bool>(gtk_window_get_resizable(window_)));
    case WindowQuery::IsMaximizable:
      // Both must hold: a window whose settings allow maximizing still answers false while it
      // cannot be resized.
      return WindowAnswer(settings_.maximizable &&
                          static_cast<bool>(gtk_window_get_resizable(window_)));
    case WindowQuery::IsMinimizable:
      return WindowAnswer(settings_.minimizable);
    case WindowQuery::IsClosable:
      return WindowAnswer(static_cast<bool>(gtk_window_get_deletable(window_)));
    case WindowQuery::IsVisible:
      return WindowAnswer(static_cast<bool>(gtk_widget_get_visible(widget)));
    case WindowQuery::Title: {
      // GTK gives null for a window without a title, and a std::string must not be built from
      // null.
      const gchar* title = gtk_window_get_title(window_);
      return WindowAnswer(std::string(title ? title : ""));
    }
    case WindowQuery::CurrentMonitor: {
      GdkMonitor* monitor =
          gdk_window ? gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gdk_window)
                     : nullptr;
      return WindowAnswer(monitor ? std::optional(monitor_value(monitor)) : std::nullopt);
    }
    case WindowQuery::PrimaryMonitor: {
      // A display may have no primary monitor; that is an empty optional, not an error.
      GdkMonitor* monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(widget));
      return WindowAnswer(monitor ? std::optional(monitor_value(monitor)) : std::nullopt);
    }
    case WindowQuery::AvailableMonitors: {
      std::vector<Monitor> all;
      GdkDisplay* display = gtk_widget_get_display(widget);
      for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
          all.push_back(monitor_value(monitor));
      }
      return WindowAnswer(std::move(all));
    }
    case WindowQuery::Theme:
      return WindowAnswer(theme());
  }
  // Reached only by a value that no case handles, since every case returns.
  return Error{ErrorKind::UnknownQuery, "unknown window query"};
}

}  // namespace oriel::gtk
