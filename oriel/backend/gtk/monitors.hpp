#pragma once
// What the window queries tell about the desktop: monitors and the theme.
#include <gtk/gtk.h>

#include <string>

#include "oriel/port/window_values.hpp"

namespace oriel::gtk {

// A monitor's name (if it has one), size and position in physical pixels, and scale factor.
Monitor monitor_value(GdkMonitor* monitor);

// Dark when GTK is asked for a dark theme (by preference or by the theme's name), else light.
Theme current_theme();

}  // namespace oriel::gtk
