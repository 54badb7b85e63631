#include "command_dispatcher.hpp"

#include <charconv>
#include <cmath>

namespace lumivar {
namespace {

// The shortest text that reads back as the same double, positional between 1e-4 and 1e16
// (with ".0" when whole), with an exponent outside it: 2.5, 1.0, -0.0, 1e20, 1.5e-7.
std::string float_text(double v) {
  if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  std::string out = negative ? "-" : "";
  if (exponent < -4 || exponent >= 16) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(exponent);
  } else if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    const auto int_len = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
      out += ".0";
    } else {
      out += digits.substr(0, int_len);
      out += '.';
      out += digits.substr(int_len);
    }
  }
  return out;
}

}  // namespace

std::string describe_found(const oriel::Json& value) {
  using T = oriel::Json::value_t;
  switch (value.type()) {
    case T::null:
      return "null";
    case T::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case T::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case T::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    case T::string:
      return "string " + value.dump(-1, ' ', false, oriel::Json::error_handler_t::replace);
    default:
      return "unit value";
  }
}

TextArgument read_text_argument(const oriel::Json& arguments, std::string_view command, std::string_view key) {
  const std::string wrapper = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
  if (!arguments.is_object()) {
    return {std::nullopt, wrapper + "command " + std::string(command) + " missing required key " + std::string(key)};
  }
  const auto it = arguments.find(key);
  if (it == arguments.end()) {
    return {std::nullopt, wrapper + "command " + std::string(command) + " missing required key " + std::string(key)};
  }
  if (!it->is_string()) {
    return {std::nullopt, wrapper + "invalid type: " + describe_found(*it) + ", expected a borrowed string"};
  }
  return {std::string_view(it->get_ref<const std::string&>()), {}};
}

std::string greeting(std::string_view name) {
  std::string text;
  text.reserve(name.size() + 64);
  text += "Hello, ";
  text += name;
  text += "! You've been greeted from ";
  text += kNativeLanguage;
  text += "!";
  return text;
}

void CommandDispatcher::operator()(oriel::InvokeRequest request) const {
  if (request.command != "greet") {
    std::move(request.reply).reject(oriel::Json("command " + request.command + " not found"));
    return;
  }
  const TextArgument name = read_text_argument(request.arguments, "greet", "name");
  if (!name.value) {
    std::move(request.reply).reject(oriel::Json(name.failure));
    return;
  }
  std::move(request.reply).resolve(oriel::Json(greeting(*name.value)));
}

}  // namespace lumivar
