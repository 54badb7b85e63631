/*
 * Turns window settings into a plan in two independent steps: the size is clamped to the limits,
 * then placement, position and centring are settled together, since each can rule out another.
 */
#include "oriel/port/window_plan.hpp"

#include <algorithm>

namespace oriel {
namespace {

// A limit with one value missing is dropped whole, so a lone minimum width has no effect.
std::optional<LogicalSize> pair(const std::optional<double>& width,
                                const std::optional<double>& height) {
  if (!width || !height) return std::nullopt;
  return LogicalSize{*width, *height};
}

}  // namespace

WindowPlan plan_window(const MainWindowSettings& settings) {
  WindowPlan plan;
  plan.min_size = pair(settings.min_width, settings.min_height);
  plan.max_size = pair(settings.max_width, settings.max_height);
  plan.size = LogicalSize{settings.width, settings.height};
  if (plan.min_size) {
    plan.size.width = std::max(plan.size.width, plan.min_size->width);
    plan.size.height = std::max(plan.size.height, plan.min_size->height);
  }
  // Must follow the minimum: width 500 with minimum 800 and maximum 600 becomes 800, then 600.
  if (plan.max_size) {
    plan.size.width = std::min(plan.size.width, plan.max_size->width);
    plan.size.height = std::min(plan.size.height, plan.max_size->height);
  }

  const bool positioned = settings.position_x && settings.position_y;
  // Full screen leaves position and centred at their defaults, whatever the settings say; the
  // clamped size is still filled in.
  if (settings.start_fullscreen) {
    plan.placement = WindowPlacement::Fullscreen;
  } else {
    if (positioned) plan.position = LogicalPosition{*settings.position_x, *settings.position_y};
    plan.placement = settings.start_maximized && !positioned ? WindowPlacement::Maximized
                                                             : WindowPlacement::Restored;
    plan.centered = settings.center_on_screen;
  }

  plan.resizable = settings.resizable;
  plan.maximizable = settings.resizable && settings.maximizable;
  plan.minimizable = settings.minimizable;
  plan.closable = settings.closable;
  return plan;
}

}  // namespace oriel
