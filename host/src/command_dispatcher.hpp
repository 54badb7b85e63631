#pragma once
// The application's command handler: one command, greet.
#include <optional>
#include <string>
#include <string_view>

#include "oriel/invoke.hpp"

namespace lumivar {

// The language the native side is written in, named in the greeting.
inline constexpr std::string_view kNativeLanguage = "C++";

class CommandDispatcher {
 public:
  // Answers the request through its reply channel before returning.
  void operator()(oriel::InvokeRequest request) const;
};

// How a JSON value is named when it has the wrong type: "null", "boolean `true`",
// "integer `-7`", "floating point `2.5`", "sequence", "map" (or "string \"…\"").
std::string describe_found(const oriel::Json& value);

// Reads argument `key` of command `command` as text; on failure, the text the page receives.
struct TextArgument {
  std::optional<std::string_view> value;
  std::string failure;
};
TextArgument read_text_argument(const oriel::Json& arguments, std::string_view command, std::string_view key);

// The greeting for a name.
std::string greeting(std::string_view name);

}  // namespace lumivar
