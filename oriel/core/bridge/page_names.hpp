#pragma once
// The names that the shell defines in pages and that the protocol's table does not hold, chosen
// once. The start-up scripts receive these through their placeholders, and the bridge and the
// event delivery use the same constants.
#include <string_view>

#include "bridge/protocol_tables.hpp"
#include "oriel/port/backend.hpp"

namespace oriel::page_names {

// Globals of the start-up scripts, in the order they are defined.
inline constexpr std::string_view kMessageShim = "__ORIEL_SHIM__";
inline constexpr std::string_view kPostMessage = "__ORIEL_POST_MESSAGE__";
inline constexpr std::string_view kWindowList = "__ORIEL_WINDOWS__";
inline constexpr std::string_view kPattern = "__ORIEL_PATTERN__";
inline constexpr std::string_view kBridgeEntry = "__ORIEL_BRIDGE__";
inline constexpr std::string_view kGlobalObject = "__ORIEL__";
inline constexpr std::string_view kInvoke = "__ORIEL_INVOKE__";
// The message shim's, where pages post through a host object: runs a script of the shell's only
// in the document that it names.
inline constexpr std::string_view kDocumentGuard = "__ORIEL_DOCUMENT__";

// The script message handler that pages post to where the platform posts through one.
inline constexpr std::string_view kMessageHandler = "oriel";

// The internal origins' schemes, hosts and filters are the protocol's (oriel/protocol.hpp);
// platform_names.hpp picks a platform's.

// Commands that name a plug-in: "plugin:NAME|OPERATION".
inline constexpr std::string_view kPluginPrefix = "plugin:";
inline constexpr char kPluginSeparator = '|';

// Mouse texts of the message shim; they never reach the bridge.
inline constexpr std::string_view kLeftMouseDown = "__WEBVIEW_LEFT_MOUSE_DOWN__";
inline constexpr std::string_view kMouseMove = "__WEBVIEW_MOUSE_MOVE__";

inline constexpr std::string_view kDragRegionAttribute = "data-oriel-drag-region";

// The bridge message's members, the page-load notice, the event prefix and the window events'
// names are the protocol's (bridge/protocol_tables.hpp).

// The themes' names, as window queries and theme events give them.
constexpr std::string_view theme_name(Theme theme) {
  return theme == Theme::Dark ? "dark" : "light";
}

// The shell-version query of the App group.
inline constexpr std::string_view kShellVersionOperation =
    protocol::operation_name(protocol::AppOperation::GetShellVersion);
inline constexpr std::string_view kShellVersion = "0.9.2";

}  // namespace oriel::page_names
