// lumivar-dev: the developer tool, built with the client and never shipped.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dev_verb.hpp"

namespace lumivar::dev {

// The list is a function-local static, so it is built on first use. The Registration objects in
// other files run during static initialisation in no fixed order, and whichever comes first still
// finds a constructed vector.
std::vector<Verb>& verbs() {
  static std::vector<Verb> all;
  return all;
}

const std::string* take_option(std::vector<std::string>& args, std::string_view name,
                               std::string& storage) {
  // Stopping one short of the end means a name in last place, with no value after it, is not
  // taken. It stays in args, as does a second occurrence, for the caller's count of leftover
  // arguments to reject.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) {
      storage = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      return &storage;
    }
  }
  return nullptr;
}

}  // namespace lumivar::dev

namespace {

void print_help() {
  std::puts(
      "usage: lumivar-dev VERB [OPTIONS]\n\nA developer tool for the Lumivar client; never "
      "shipped.\n\nverbs:");
  // Sorts a copy, since registration order depends on how the files were linked.
  auto sorted = lumivar::dev::verbs();
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& verb : sorted) {
    std::printf("  lumivar-dev %.*s\n      %.*s\n", static_cast<int>(verb.usage.size()),
                verb.usage.data(), static_cast<int>(verb.summary.size()), verb.summary.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    print_help();
    // Help that was asked for succeeds; a missing verb is a usage error.
    return args.empty() ? 2 : 0;
  }
  for (const auto& verb : lumivar::dev::verbs()) {
    if (verb.name == args[0]) {
      args.erase(args.begin());
      return verb.run(args);
    }
  }
  std::fprintf(stderr, "lumivar-dev: unknown verb '%s' (see lumivar-dev --help)\n",
               args[0].c_str());
  return 2;
}
