#pragma once
// lumivar-dev's verbs register themselves here, one file each.
#include <string>
#include <string_view>
#include <vector>

namespace lumivar::dev {

struct Verb {
  std::string_view name;
  std::string_view usage;    // one line: "message --url ADDRESS [--label LABEL] TEXT"
  std::string_view summary;  // what it does, shown by --help
  int (*run)(const std::vector<std::string>& args);  // the arguments after the verb
};

std::vector<Verb>& verbs();

struct Registration {
  explicit Registration(Verb verb) { verbs().push_back(verb); }
};

// Takes "--name VALUE" from args (removing both); nullptr when absent.
const std::string* take_option(std::vector<std::string>& args, std::string_view name,
                               std::string& storage);

}  // namespace lumivar::dev
