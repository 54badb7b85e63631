// lumivar-dev scripts: the start-up scripts as Lumivar's settings make them, for the page tests,
// and the native side's page scripts built on request.
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "app_settings.hpp"
#include "bridge/page_names.hpp"
#include "bridge/scripts.hpp"
#include "bridge/startup_scripts.hpp"
#include "dev_verb.hpp"

namespace lumivar::dev {
namespace {

using nlohmann::json;

json page_names_object() {
  namespace n = oriel::page_names;
  const auto s = [](std::string_view v) { return json(std::string(v)); };
  return json{
      {"messageShim", s(n::kMessageShim)},
      {"postMessage", s(n::kPostMessage)},
      {"windowList", s(n::kWindowList)},
      {"pattern", s(n::kPattern)},
      {"bridgeEntry", s(n::kBridgeEntry)},
      {"globalObject", s(n::kGlobalObject)},
      {"invoke", s(n::kInvoke)},
      {"groupMember", s(n::kGroupMember)},
      {"groupCommand", s(n::kGroupCommand)},
      {"pageLoadCommand", s(n::kPageLoadCommand)},
      {"leftMouseDown", s(n::kLeftMouseDown)},
      {"mouseMove", s(n::kMouseMove)},
      {"dragRegionAttribute", s(n::kDragRegionAttribute)},
      {"eventPrefix", s(n::kEventPrefix)},
      {"shellVersionOperation", s(n::kShellVersionOperation)},
      {"webkitMessageHandler", s(n::kWebKitMessageHandler)},
  };
}

std::optional<std::string> optional_label(const json& request) {
  const auto it = request.find("windowLabel");
  if (it == request.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

// One request of --build: {"kind": ..., arguments}; identifiers must be unsigned 32-bit numbers.
std::string build_script(const json& request) {
  const std::string kind = request.at("kind").get<std::string>();
  const auto id = [&](const char* name) { return request.at(name).get<std::uint32_t>(); };
  const auto text = [&](const char* name) { return request.at(name).get<std::string>(); };
  if (kind == "callback") return oriel::callback_script(id("id"), request.at("value"));
  if (kind == "event") {
    return oriel::event_delivery_script(text("dispatch"), text("event"), optional_label(request),
                                        request.value("payload", json()));
  }
  if (kind == "listen") {
    return oriel::listen_script(text("registry"), text("event"), optional_label(request), id("id"), id("handler"));
  }
  if (kind == "unlisten") return oriel::unlisten_script(text("registry"), text("event"), id("id"));
  if (kind == "removeWindow") return oriel::remove_window_script(text("label"));
  if (kind == "console") return oriel::console_script(text("level"), text("text"));
  throw std::invalid_argument("unknown script kind: " + kind);
}

// Reads one JSON request per line and answers each with one line: the script as a JSON string,
// or {"error": text}.
int serve_builds() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    json answer;
    try {
      answer = build_script(json::parse(line));
    } catch (const std::exception& e) {
      answer = json{{"error", e.what()}};
    }
    std::cout << answer.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
  }
  return 0;
}

int run_scripts(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  std::string channel_storage;
  std::string platform_storage;
  const std::string* channel = take_option(args, "--channel", channel_storage);
  const std::string* platform = take_option(args, "--platform", platform_storage);
  bool with_names = false;
  bool build = false;
  for (auto it = args.begin(); it != args.end();) {
    if (*it == "--with-names") {
      with_names = true;
      it = args.erase(it);
    } else if (*it == "--build") {
      build = true;
      it = args.erase(it);
    } else {
      ++it;
    }
  }
  const bool known_channel = !channel || *channel == "webview2" || *channel == "webkit";
  if (!args.empty() || !known_channel) {
    std::fputs("usage: lumivar-dev scripts [--channel webview2|webkit] [--platform NAME] [--with-names] | --build\n",
               stderr);
    return 2;
  }
  if (build) return serve_builds();

  auto assembled = assemble_settings();
  if (auto* stop = std::get_if<FatalStop>(&assembled)) {
    std::fprintf(stderr, "%s: %s\n", stop->message.c_str(), stop->error.debug().c_str());
    return 101;
  }
  const auto& settings = std::get<oriel::AppSettings>(assembled);

  oriel::StartupScriptInputs inputs;
  const bool webkit = channel && *channel == "webkit";
  inputs.channel = webkit ? oriel::MessageChannel::WebKit : oriel::MessageChannel::WebView2;
  inputs.platform = platform ? *platform : (webkit ? "linux" : "windows");
  inputs.window_label = settings.windows.front().label;
  for (const auto& window : settings.windows) inputs.window_labels.push_back(window.label);
  inputs.freeze_prototype = settings.security.freeze_prototype;
  inputs.with_global_script_object = settings.build.with_global_script_object;
  inputs.names = oriel::EventScriptNames::draw();

  const json scripts = oriel::startup_scripts(inputs);
  json out = scripts;
  if (with_names) {
    out = json{{"scripts", scripts},
               {"names", {{"dispatch", inputs.names.dispatch}, {"registry", inputs.names.registry}}},
               {"pageNames", page_names_object()}};
  }
  std::cout << out.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  return 0;
}

const Registration registration{Verb{
    "scripts",
    "scripts [--channel webview2|webkit] [--platform NAME] [--with-names] | scripts --build",
    "Prints the four start-up scripts for Lumivar's settings as a JSON array of texts; with --with-names,\n"
    "      an object with the scripts, this run's two event names and the page names. With --build, reads\n"
    "      one JSON request per line ({\"kind\": \"callback\"|\"event\"|\"listen\"|\"unlisten\"|\"removeWindow\"|\n"
    "      \"console\", ...}) and answers each with the native side's script as a JSON text.",
    run_scripts,
}};

}  // namespace
}  // namespace lumivar::dev
