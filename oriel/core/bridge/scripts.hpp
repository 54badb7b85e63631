#pragma once
// Scripts that the shell evaluates in pages: answers to calls and console entries. Every value
// that a page supplied is embedded as JSON, never as script text.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "oriel/invoke.hpp"

namespace oriel {

// Compact JSON that is also a safe script literal: UTF-8 kept, invalid UTF-8 replaced, and the
// line separators U+2028 and U+2029 escaped.
std::string script_literal(const nlohmann::json& value);

// A script_literal as a script expression of the very same value. A script reads JSON as an
// object literal, where a member named "__proto__" would set the object's prototype rather than
// be a member as JSON makes it; each such member is written with a computed name
// (["__proto__"]:), which is a member. Every other text comes back as it is.
std::string script_expression(std::string_view literal);

// callback_script (declared with the answer it delivers) for a value not yet written out.
std::string callback_script(std::uint32_t id, const nlohmann::json& value);

// Writes an entry to the page's console: level is "error" or "warn".
std::string console_script(std::string_view level, std::string_view text);

}  // namespace oriel
