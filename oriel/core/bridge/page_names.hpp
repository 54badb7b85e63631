#pragma once
// Every name that the shell defines in pages, chosen once. The start-up scripts receive these
// through their placeholders, and the bridge and the event delivery use the same constants.
#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>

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

// Window events' names, after kEventPrefix: the events that backends report, in the order of
// WindowEventKind, and the two that the core raises itself.
inline constexpr std::pair<WindowEventKind, std::string_view> kWindowEventNames[] = {
    {WindowEventKind::Resize, "resize"},
    {WindowEventKind::Move, "move"},
    {WindowEventKind::Focus, "focus"},
    {WindowEventKind::Blur, "blur"},
    {WindowEventKind::ScaleChange, "scale-change"},
    {WindowEventKind::ThemeChanged, "theme-changed"},
    {WindowEventKind::FileDropHover, "file-drop-hover"},
    {WindowEventKind::FileDrop, "file-drop"},
    {WindowEventKind::FileDropCancelled, "file-drop-cancelled"},
};
inline constexpr std::string_view kCloseRequestedEvent = "close-requested";
inline constexpr std::string_view kDestroyedEvent = "destroyed";

constexpr std::string_view window_event_name(WindowEventKind kind) {
  return kWindowEventNames[static_cast<std::size_t>(kind)].second;
}

namespace detail {
// A page tells events apart only by their names: each kind has its own, and none is one of the
// core's own events.
constexpr bool one_name_per_window_event() {
  if (std::size(kWindowEventNames) != kWindowEventKindCount) return false;
  for (std::size_t i = 0; i < std::size(kWindowEventNames); ++i) {
    const auto name = kWindowEventNames[i].second;
    if (kWindowEventNames[i].first != static_cast<WindowEventKind>(i) || name.empty()) return false;
    if (name == kCloseRequestedEvent || name == kDestroyedEvent) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kWindowEventNames[j].second == name) return false;
    }
  }
  return kCloseRequestedEvent != kDestroyedEvent;
}
static_assert(one_name_per_window_event(),
              "every window event kind needs a distinct name, in WindowEventKind's order");
}  // namespace detail

// The shell-version query of the App group.
inline constexpr std::string_view kShellVersionOperation = "getOrielVersion";
inline constexpr std::string_view kShellVersion = "0.9.2";

}  // namespace oriel::page_names
