#include "monitors.hpp"

namespace oriel::gtk {

nlohmann::json monitor_json(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return nlohmann::json{
      {"name", model ? nlohmann::json(model) : nlohmann::json(nullptr)},
      {"size", {{"width", area.width * scale}, {"height", area.height * scale}}},
      {"position", {{"x", area.x * scale}, {"y", area.y * scale}}},
      {"scaleFactor", static_cast<double>(scale)},
  };
}

std::string current_theme() {
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &name, nullptr);
  bool dark = prefer_dark;
  if (name) {
    gchar* lower = g_ascii_strdown(name, -1);
    dark = dark || g_str_has_suffix(lower, "-dark") || g_str_has_suffix(lower, ":dark");
    g_free(lower);
    g_free(name);
  }
  return dark ? "dark" : "light";
}

}  // namespace oriel::gtk
