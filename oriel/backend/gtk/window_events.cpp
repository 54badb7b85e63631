// What happens to a window, reported to its pages as window events.
#include <utility>

#include "backend.hpp"
#include "drop_target.hpp"
#include "web_view.hpp"
#include "window.hpp"

namespace oriel::gtk {

void Window::connect_events() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "grab-notify", G_CALLBACK(on_grab_notify), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);
  g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_changed), this);
  GtkSettings* gtk_settings = gtk_settings_get_default();
  g_signal_connect(gtk_settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting_changed),
                   this);
  g_signal_connect(gtk_settings, "notify::gtk-application-prefer-dark-theme",
                   G_CALLBACK(on_theme_setting_changed), this);
}

void Window::emit(WindowEventKind kind, WindowEventPayload payload) {
  if (destroyed_ || !spec_.on_event) return;
  spec_.on_event(WindowEvent{kind, std::move(payload)});
}

gboolean Window::on_delete(GtkWidget*, GdkEvent*, Window* self) {
  self->request_close();
  return TRUE;
}

void Window::request_close() {
  // Without its close command the window ignores every request to close.
  if (destroyed_ || !settings_.closable) return;
  // A listener's document may have given way to one that runs no script, which the web process
  // alone can tell: the pages decide only once what ended is known. The web view runs nothing
  // after the window is gone.
  web_view_->settle_documents([this] {
    if (destroyed_) return;
    const bool close = !spec_.on_close_requested || spec_.on_close_requested();
    if (close) destroy();
  });
}

bool Window::owns(GdkWindow* target) const {
  return !destroyed_ && window_ && target && gtk_widget_get_window(GTK_WIDGET(window_)) == target;
}

void Window::close_requested_during_modal() {
  if (destroyed_ || !window_) return;
  GtkWidget* grab = gtk_window_group_get_current_grab(gtk_window_get_group(window_));
  if (!grab || gtk_widget_get_toplevel(grab) == GTK_WIDGET(window_)) return;  // it is not lost
  close_pending_ = true;
  // A page can keep a dialog coming back (printing again each time it is cancelled), and the
  // person asked to close the window it belongs to: it ends now, as if closed.
  GtkWidget* modal = gtk_widget_get_toplevel(grab);
  if (GTK_IS_DIALOG(modal)) gtk_dialog_response(GTK_DIALOG(modal), GTK_RESPONSE_DELETE_EVENT);
}

void Window::on_grab_notify(GtkWidget*, gboolean unshadowed, Window* self) {
  if (!unshadowed || !self->close_pending_ || self->close_source_) return;
  self->close_pending_ = false;
  // Outside the toolkit's grab handling, from the main loop.
  self->close_source_ = g_idle_add(
      [](gpointer data) -> gboolean {
        auto* window = static_cast<Window*>(data);
        window->close_source_ = 0;
        window->request_close();
        return G_SOURCE_REMOVE;
      },
      self);
}

void Window::on_window_destroy(GtkWidget*, Window* self) {
  if (self->destroyed_) return;
  self->destroyed_ = true;
  if (self->drop_target_) self->drop_target_->detach();
  self->web_view_->detach();
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), self);
  auto on_destroyed = self->spec_.on_destroyed;
  self->backend_.window_destroyed(self);  // deletes self later, from the main loop
  if (on_destroyed) on_destroyed();
}

void Window::on_realize(GtkWidget*, Window* self) { self->apply_window_functions(); }

gboolean Window::on_configure(GtkWidget*, GdkEventConfigure* event, Window* self) {
  const int s = self->scale();
  self->events_.report(
      WindowEvent{WindowEventKind::Resize, PhysicalSize{event->width * s, event->height * s}});
  int x = 0, y = 0;
  gtk_window_get_position(self->window_, &x, &y);
  const WindowEvent move{WindowEventKind::Move, PhysicalPosition{x * s, y * s}};
  if (self->events_.knows(WindowEventKind::Move)) {
    self->events_.report(move);
  } else {
    self->events_.start_from(move);
  }
  return FALSE;
}

gboolean Window::on_window_state(GtkWidget*, GdkEventWindowState* event, Window* self) {
  self->state_ = event->new_window_state;
  return FALSE;
}

void Window::on_active_changed(GObject*, GParamSpec*, Window* self) {
  const bool active = gtk_window_is_active(self->window_);
  const bool reported = self->events_.report(
      WindowEvent{active ? WindowEventKind::Focus : WindowEventKind::Blur, {}});
  if (reported && active) gtk_widget_grab_focus(self->web_view_->widget());
}

void Window::on_scale_changed(GObject*, GParamSpec*, Window* self) {
  const int s = self->scale();
  int width = 0, height = 0;
  gtk_window_get_size(self->window_, &width, &height);
  self->events_.report(
      WindowEvent{WindowEventKind::ScaleChange,
                  ScaleChange{static_cast<double>(s), PhysicalSize{width * s, height * s}}});
}

void Window::on_theme_setting_changed(GObject*, GParamSpec*, Window* self) {
  self->events_.report(WindowEvent{WindowEventKind::ThemeChanged, self->theme()});
}

}  // namespace oriel::gtk
