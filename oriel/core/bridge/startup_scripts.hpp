#pragma once
// The four start-up scripts that every document of a window receives before its own scripts,
// and the scripts with which the native side reaches the globals that they define. Both are
// built here, from the names in page_names.hpp, so that they cannot disagree.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "oriel/port/platform.hpp"

namespace oriel {

// The per-run names of the event dispatch function and of the listener registry: two random
// version-4 UUIDs, drawn once for each run and the same in every document of that run.
struct EventScriptNames {
  std::string dispatch;
  std::string registry;

  static EventScriptNames draw();
};

// What the start-up scripts of one window depend on.
struct StartupScriptInputs {
  PostChannel channel = PostChannel::HostObject;
  std::string window_label;                // the page's own window
  std::vector<std::string> window_labels;  // the shell's windows
  bool freeze_prototype = false;
  bool with_global_script_object = true;
  EventScriptNames names;
  std::string platform = "windows";  // a platform's name from the protocol's table (platform_name)
};

// The four scripts in the order in which they must run: message shim, post-message function,
// window list, main script. Throws std::logic_error if an embedded script names a placeholder
// that the assembly does not know (a build fault, caught by the unit tests).
std::vector<std::string> startup_scripts(const StartupScriptInputs& inputs);

// The assembly step on one script text (exposed for tests): fills in {{name}} values as JSON
// literals, keeps or drops /*{{#flag}}*/ ... /*{{/flag}}*/ sections and inserts /*{{>name}}*/
// inclusions. Throws std::logic_error on a placeholder, section or inclusion it does not know.
std::string expand_startup_script(std::string_view text, const StartupScriptInputs& inputs);

// Delivers one event to the page: calls the dispatch function, if the page has it, with
// {event, windowLabel, payload}. No label means every listener of the event.
std::string event_delivery_script(std::string_view dispatch_name, std::string_view event,
                                  const std::optional<std::string>& window_label,
                                  const nlohmann::json& payload);

// The same with the event object already built; its members are embedded as JSON.
std::string event_delivery_script(std::string_view dispatch_name, const nlohmann::json& event);

// Adds the page callback "_<handler>" to the registry as listener <listener_id> of the event,
// for the window with the label or, without one, for every window. Does nothing if the
// callback is gone (the page was reloaded).
std::string listen_script(std::string_view registry_name, std::string_view event,
                          const std::optional<std::string>& window_label, std::uint32_t listener_id,
                          std::uint32_t handler);

// Removes listener <listener_id> of the event from the registry.
std::string unlisten_script(std::string_view registry_name, std::string_view event,
                            std::uint32_t listener_id);

// Removes a destroyed window from the page's window list.
std::string remove_window_script(std::string_view label);

}  // namespace oriel
