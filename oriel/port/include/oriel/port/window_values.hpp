#pragma once
// What a backend tells about a window and its desktop, as values. The core turns them into what
// pages receive, so every member name and text that pages read is chosen once, not per backend.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "oriel/settings.hpp"

namespace oriel {

// In physical pixels.
struct PhysicalSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct Monitor {
  std::optional<std::string> name;  // none when the system gives none
  PhysicalSize size;
  PhysicalPosition position;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

// The window's new scale factor and, at that scale, its client size.
struct ScaleChange {
  double scale_factor = 1.0;
  PhysicalSize size;
  bool operator==(const ScaleChange&) const = default;
};

// Files' full paths, in UTF-8.
using FilePaths = std::vector<std::string>;

// What a window event carries: nothing (focus, blur, a cancelled drag), the client size (resize),
// the window's position (move), a ScaleChange, the theme now in use, or the dragged or dropped
// files.
using WindowEventPayload =
    std::variant<std::monostate, PhysicalSize, PhysicalPosition, ScaleChange, Theme, FilePaths>;

// The answer to a window query: a flag, the scale factor, the title, a size or position, one
// monitor (none when the system names none), every monitor, or the theme.
using WindowAnswer = std::variant<bool, double, std::string, PhysicalSize, PhysicalPosition,
                                  std::optional<Monitor>, std::vector<Monitor>, Theme>;

}  // namespace oriel
