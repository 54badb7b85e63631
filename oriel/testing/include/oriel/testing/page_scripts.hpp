#pragma once
// The scripts that the shell puts into pages, for the page-side tests: the start-up scripts as
// given settings make them, the names they define, and the native side's scripts on request.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "oriel/port/platform.hpp"
#include "oriel/settings.hpp"

namespace oriel::testing {

struct StartupScriptSet {
  std::vector<std::string> scripts;  // in the order in which they run
  std::string dispatch;              // this run's event dispatch function
  std::string registry;              // this run's listener registry
};

// The start-up scripts of the settings' first window, for pages that post through `channel` and
// are told `platform` as their operating system.
StartupScriptSet startup_scripts(const AppSettings& settings, PostChannel channel,
                                 const std::string& platform);

// The operating system's name as pages see it.
std::string platform_name(OperatingSystem system);

// Every name that the start-up scripts define in pages, by its camel-case key.
nlohmann::json page_names();

// One of the native side's page scripts: request {"kind": "callback"|"event"|"listen"|"unlisten"|
// "removeWindow"|"console", ...}. Throws std::exception on a request it cannot build.
std::string page_script(const nlohmann::json& request);

}  // namespace oriel::testing
