#pragma once
// What the window queries tell about the desktop: monitors and the theme.
#include <gtk/gtk.h>

#include <string>

#include <nlohmann/json.hpp>

namespace oriel::gtk {

// A monitor as pages see it: name (or null), size and position in physical pixels, scale factor.
nlohmann::json monitor_json(GdkMonitor* monitor);

// "dark" when GTK is asked for a dark theme (by preference or by the theme's name), else "light".
std::string current_theme();

}  // namespace oriel::gtk
