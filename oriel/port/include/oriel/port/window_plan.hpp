#pragma once
// What a window's settings mean for the native window, decided once for every backend: the core
// computes the plan, a backend applies it with its toolkit's calls. Sizes and positions are in
// logical pixels; a backend scales them for the window's display.
#include <cstdint>
#include <optional>

#include "oriel/settings.hpp"

namespace oriel {

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

// How the window opens.
enum class WindowPlacement : std::uint8_t {
  Restored,    // at its size, at its position when it has one
  Maximized,   // maximized; its size is what it takes when restored
  Fullscreen,  // borderless on its whole monitor; size, position and centring do not apply
};

struct WindowPlan {
  // The client size of the restored window, kept within the limits (the maximum wins over a
  // larger minimum).
  LogicalSize size;
  // The smallest and largest client size; each only when the settings give both of its values.
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  WindowPlacement placement = WindowPlacement::Restored;
  // Where the restored window's outer top-left goes; only when the settings give both
  // coordinates, and then the window opens restored even when asked to open maximized.
  std::optional<LogicalPosition> position;
  // Centred on its monitor once made, after the position is applied (never in full screen).
  bool centered = false;
  // The window functions the frame offers; maximizing needs resizing.
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool operator==(const WindowPlan&) const = default;
};

// The plan for a window with these settings; supplied by the core.
WindowPlan plan_window(const MainWindowSettings& settings);

}  // namespace oriel
