#pragma once
// Every name that the shell defines in pages, chosen once. The start-up scripts receive these
// through their placeholders, and the bridge and the event delivery use the same constants.
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

#include "oriel/port/backend.hpp"

namespace oriel::page_names {

inline constexpr std::string_view kShellName = "Oriel";

// Globals of the start-up scripts, in the order they are defined.
inline constexpr std::string_view kMessageShim = "__ORIEL_SHIM__";
inline constexpr std::string_view kPostMessage = "__ORIEL_POST_MESSAGE__";
inline constexpr std::string_view kWindowList = "__ORIEL_WINDOWS__";
inline constexpr std::string_view kPattern = "__ORIEL_PATTERN__";
inline constexpr std::string_view kBridgeEntry = "__ORIEL_BRIDGE__";
inline constexpr std::string_view kGlobalObject = "__ORIEL__";
inline constexpr std::string_view kInvoke = "__ORIEL_INVOKE__";

// The member of a bridge message that names a built-in operation group, and the "cmd" that
// such messages carry (not used for routing).
inline constexpr std::string_view kGroupMember = "__orielModule";
inline constexpr std::string_view kGroupCommand = "orielGroup";

// The script message handler that pages post to where the platform posts through one.
inline constexpr std::string_view kMessageHandler = "oriel";

// The internal origins are kWindowsInternalOrigin and kLinuxInternalOrigin of
// oriel/internal_origin.hpp.

// The operating system's name as pages see it.
inline constexpr std::string_view kPlatformWindows = "windows";
inline constexpr std::string_view kPlatformLinux = "linux";

// Commands that name a plug-in: "plugin:NAME|OPERATION".
inline constexpr std::string_view kPluginPrefix = "plugin:";
inline constexpr char kPluginSeparator = '|';

// The page-load notice.
inline constexpr std::string_view kPageLoadCommand = "__initialized";

// Mouse texts of the message shim; they never reach the bridge.
inline constexpr std::string_view kLeftMouseDown = "__WEBVIEW_LEFT_MOUSE_DOWN__";
inline constexpr std::string_view kMouseMove = "__WEBVIEW_MOUSE_MOVE__";

inline constexpr std::string_view kDragRegionAttribute = "data-oriel-drag-region";
inline constexpr std::string_view kEventPrefix = "oriel://";

// Every window event that pages hear, in the order of the global script object's list of them:
// its name after kEventPrefix, its member in that list, and the kind that backends report it as
// (none for the two that the core raises itself).
struct WindowEventName {
  std::optional<WindowEventKind> kind;
  std::string_view name;
  std::string_view member;
};
inline constexpr std::string_view kCloseRequestedEvent = "close-requested";
inline constexpr std::string_view kDestroyedEvent = "destroyed";
inline constexpr WindowEventName kWindowEvents[] = {
    {WindowEventKind::Resize, "resize", "RESIZED"},
    {WindowEventKind::Move, "move", "MOVED"},
    {std::nullopt, kCloseRequestedEvent, "CLOSE_REQUESTED"},
    {std::nullopt, kDestroyedEvent, "DESTROYED"},
    {WindowEventKind::Focus, "focus", "FOCUS"},
    {WindowEventKind::Blur, "blur", "BLUR"},
    {WindowEventKind::ScaleChange, "scale-change", "SCALE_CHANGED"},
    {WindowEventKind::FileDropHover, "file-drop-hover", "FILE_DROP_HOVER"},
    {WindowEventKind::FileDrop, "file-drop", "FILE_DROP"},
    {WindowEventKind::FileDropCancelled, "file-drop-cancelled", "FILE_DROP_CANCELLED"},
    {WindowEventKind::ThemeChanged, "theme-changed", "THEME_CHANGED"},
};

constexpr std::string_view window_event_name(WindowEventKind kind) {
  for (const auto& event : kWindowEvents) {
    if (event.kind == kind) return event.name;
  }
  return {};
}

namespace detail {
// A page tells events apart only by their names: every kind that backends report has one name
// of its own, and no two events share a name or a member.
constexpr bool one_name_per_window_event() {
  for (std::size_t k = 0; k < kWindowEventKindCount; ++k) {
    std::size_t named = 0;
    for (const auto& event : kWindowEvents) named += event.kind == static_cast<WindowEventKind>(k);
    if (named != 1) return false;
  }
  for (std::size_t i = 0; i < std::size(kWindowEvents); ++i) {
    if (kWindowEvents[i].name.empty() || kWindowEvents[i].member.empty()) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kWindowEvents[j].name == kWindowEvents[i].name ||
          kWindowEvents[j].member == kWindowEvents[i].member)
        return false;
    }
  }
  return true;
}
static_assert(one_name_per_window_event(),
              "every window event needs a name and a member of its own, and every kind one event");
}  // namespace detail

// The themes' names, as window queries and theme events give them.
constexpr std::string_view theme_name(Theme theme) {
  return theme == Theme::Dark ? "dark" : "light";
}

// The shell-version query of the App group.
inline constexpr std::string_view kShellVersionOperation = "getOrielVersion";
inline constexpr std::string_view kShellVersion = "0.9.2";

}  // namespace oriel::page_names
