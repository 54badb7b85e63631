/*
 * Turns what GDK and GTK report about a monitor and the theme settings into the port's own values.
 */
#include "monitors.hpp"

namespace oriel::gtk {

Monitor monitor_value(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  // GDK measures in logical pixels: a 1920x1080 area at scale 2 becomes 3840x2160, and its
  // position is multiplied alike.
  return Monitor{model ? std::optional<std::string>(model) : std::nullopt,
                 PhysicalSize{area.width * scale, area.height * scale},
                 PhysicalPosition{area.x * scale, area.y * scale}, static_cast<double>(scale)};
}

Theme current_theme() {
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &name, nullptr);
  bool dark = prefer_dark;
  if (name) {
    gchar* lower = g_ascii_strdown(name, -1);
    // Lower-cased first, so "Adwaita-dark" and "Adwaita:Dark" both count as dark.
    dark = dark || g_str_has_suffix(lower, "-dark") || g_str_has_suffix(lower, ":dark");
    g_free(lower);
    g_free(name);
  }
  return dark ? Theme::Dark : Theme::Light;
}

}  // namespace oriel::gtk
