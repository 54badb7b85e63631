#pragma once
// Reading a command's arguments, with the texts a page receives when they are wrong.
#include <string>
#include <string_view>

#include "oriel/invoke.hpp"
#include "oriel/result.hpp"

namespace oriel {

// How a JSON value is named when it has the wrong type: "null", "boolean `true`",
// "integer `-7`", "floating point `2.5`", "sequence", "map", or "string \"…\"".
std::string describe_value(const Json& value);

// The shortest text that reads back as the same double: positional between 1e-4 and 1e16
// (with ".0" when whole), with an exponent outside that range (1e20, 1.5e-7).
std::string float_text(double value);

// Reads member `key` of a command's arguments as text. The error's message is what the page
// receives: "invalid args `{key}` for command `{command}`: {reason}".
Result<std::string_view> text_argument(const Json& arguments, std::string_view command,
                                       std::string_view key);

}  // namespace oriel
