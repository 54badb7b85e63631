/*
 * Gives page-side tests the scripts that the bridge code builds, by translating settings or a JSON
 * request into calls to its script functions. The start-up set and later requests are tied by
 * names: the dispatch and registry names returned by startup_scripts are what a caller passes back
 * in "event", "listen" and "unlisten" requests. Bad requests surface as exceptions, from the JSON
 * library or from page_script itself.
 */
#include "oriel/testing/page_scripts.hpp"

#include <stdexcept>

#include "bridge/page_names.hpp"
#include "bridge/platform_names.hpp"
#include "bridge/scripts.hpp"
#include "bridge/startup_scripts.hpp"

namespace oriel::testing {

using nlohmann::json;

StartupScriptSet startup_scripts(const AppSettings& settings, PostChannel channel,
                                 const std::string& platform) {
  StartupScriptInputs inputs;
  inputs.channel = channel;
  inputs.platform = platform;
  // The settings must hold at least one window, since front() on an empty list is undefined.
  inputs.window_label = settings.windows.front().label;
  for (const auto& window : settings.windows) inputs.window_labels.push_back(window.label);
  inputs.freeze_prototype = settings.security.freeze_prototype;
  inputs.with_global_script_object = settings.build.with_global_script_object;
  // Drawn once and kept in inputs, so the names returned below are the very ones written into the
  // scripts.
  inputs.names = EventScriptNames::draw();
  return StartupScriptSet{oriel::startup_scripts(inputs), inputs.names.dispatch,
                          inputs.names.registry};
}

std::string platform_name(OperatingSystem system) {
  // Qualified to reach the function of the outer namespace instead of this one; the result is
  // copied into a string of its own.
  return std::string(oriel::platform_name(system));
}

json page_names() {
  namespace n = page_names;
  const auto s = [](std::string_view v) { return json(std::string(v)); };
  return json{
      {"messageShim", s(n::kMessageShim)},
      {"postMessage", s(n::kPostMessage)},
      {"windowList", s(n::kWindowList)},
      {"pattern", s(n::kPattern)},
      {"bridgeEntry", s(n::kBridgeEntry)},
      {"globalObject", s(n::kGlobalObject)},
      {"invoke", s(n::kInvoke)},
      {"groupMember", s(protocol::kGroupMember)},
      {"groupCommand", s(protocol::kGroupCommand)},
      {"pageLoadCommand", s(protocol::kPageLoadCommand)},
      {"leftMouseDown", s(n::kLeftMouseDown)},
      {"mouseMove", s(n::kMouseMove)},
      {"dragRegionAttribute", s(n::kDragRegionAttribute)},
      {"eventPrefix", s(protocol::kEventPrefix)},
      {"shellVersionOperation", s(n::kShellVersionOperation)},
      {"messageHandler", s(n::kMessageHandler)},
      {"documentGuard", s(n::kDocumentGuard)},
  };
}

namespace {

// A missing member and an explicit null both mean no label; a value of another type than string
// makes get throw.
std::optional<std::string> optional_label(const json& request) {
  const auto it = request.find("windowLabel");
  if (it == request.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Identifiers must be unsigned 32-bit numbers.
std::string page_script(const json& request) {
  // For one document alone, as a web view that names no document delivers it.
  if (const auto document = request.find("document"); document != request.end()) {
    // The copy loses "document" so that the recursive call builds the plain script instead of
    // coming back to this branch; the guard is then wrapped around the result.
    json inner = request;
    inner.erase("document");
    return script_for_document(page_names::kDocumentGuard, document->get<std::uint64_t>(),
                               page_script(inner));
  }
  const std::string kind = request.at("kind").get<std::string>();
  const auto id = [&](const char* name) { return request.at(name).get<std::uint32_t>(); };
  // at throws when the member is missing and get throws when it is no string, so no script is
  // built from a partial request.
  const auto text = [&](const char* name) { return request.at(name).get<std::string>(); };
  // "value" is required here, whereas an event without "payload" is delivered with null.
  if (kind == "callback") return callback_script(id("id"), request.at("value"));
  if (kind == "event") {
    return event_delivery_script(text("dispatch"), text("event"), optional_label(request),
                                 request.value("payload", json()));
  }
  if (kind == "listen") {
    return listen_script(text("registry"), text("event"), optional_label(request), id("id"),
                         id("handler"));
  }
  if (kind == "unlisten") return unlisten_script(text("registry"), text("event"), id("id"));
  if (kind == "removeWindow") return remove_window_script(text("label"));
  if (kind == "console") return console_script(text("level"), text("text"));
  throw std::invalid_argument("unknown script kind: " + kind);
}

}  // namespace oriel::testing
