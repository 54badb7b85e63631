// lumivar-dev scripts: the start-up scripts as Lumivar's settings make them, for the page tests,
// and the native side's page scripts built on request.
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "app_settings.hpp"
#include "dev_verb.hpp"
#include "oriel/testing/page_scripts.hpp"

namespace lumivar::dev {
namespace {

using nlohmann::json;

// Reads one JSON request per line and answers each with one line: the script as a JSON string,
// or {"error": text}.
int serve_builds() {
  // Every non-empty input line gets exactly one answer, in order, so a caller can pair the two by
  // counting. A line that does not parse, or that page_script rejects by throwing, produces an
  // error object and the loop goes on until the input ends.
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    json answer;
    try {
      answer = oriel::testing::page_script(json::parse(line));
    } catch (const std::exception& e) {
      answer = json{{"error", e.what()}};
    }
    // Compact output escapes line breaks inside the script, which keeps the answer on one line.
    // Invalid UTF-8 is replaced because dump would otherwise throw, and this call is outside the
    // try block. The flush lets a caller wait for each answer before sending its next request.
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
  // erase returns the element after the removed one, so the iterator moves forward only when
  // nothing was erased.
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
  // A missing channel is accepted and later behaves like webview2.
  const bool known_channel = !channel || *channel == "webview2" || *channel == "webkit";
  if (!args.empty() || !known_channel) {
    std::fputs(
        "usage: lumivar-dev scripts [--channel webview2|webkit] [--platform NAME] [--with-names] | "
        "--build\n",
        stderr);
    return 2;
  }
  // Building needs no settings, so it branches off before they are assembled; a channel or
  // platform given with it has no effect.
  if (build) return serve_builds();

  auto assembled = assemble_settings();
  if (auto* stop = std::get_if<FatalStop>(&assembled)) {
    std::fprintf(stderr, "%s: %s\n", stop->message.c_str(), stop->error.debug().c_str());
    return 101;
  }
  const auto& settings = std::get<oriel::AppSettings>(assembled);

  // The page tests name the channel by the engine whose pages post that way.
  const bool webkit = channel && *channel == "webkit";
  // The channel also picks the default platform: "--channel webkit" alone gives MessageHandler and
  // the Linux name, while adding "--platform NAME" changes only the name.
  const auto set = oriel::testing::startup_scripts(
      settings, webkit ? oriel::PostChannel::MessageHandler : oriel::PostChannel::HostObject,
      platform ? *platform
               : oriel::testing::platform_name(webkit ? oriel::OperatingSystem::Linux
                                                      : oriel::OperatingSystem::Windows));

  const json scripts = set.scripts;
  json out = scripts;
  // The names come from the same set as the scripts, so they match the ones those scripts use.
  if (with_names) {
    out = json{{"scripts", scripts},
               {"names", {{"dispatch", set.dispatch}, {"registry", set.registry}}},
               {"pageNames", oriel::testing::page_names()}};
  }
  std::cout << out.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  return 0;
}

const Registration registration{Verb{
    "scripts",
    "scripts [--channel webview2|webkit] [--platform NAME] [--with-names] | scripts --build",
    "Prints the four start-up scripts for Lumivar's settings as a JSON array of texts; with "
    "--with-names,\n"
    "      an object with the scripts, this run's two event names and the page names. With "
    "--build, reads\n"
    "      one JSON request per line ({\"kind\": "
    "\"callback\"|\"event\"|\"listen\"|\"unlisten\"|\"removeWindow\"|\n"
    "      \"console\", ...}) and answers each with the native side's script as a JSON text.",
    run_scripts,
}};

}  // namespace
}  // namespace lumivar::dev
